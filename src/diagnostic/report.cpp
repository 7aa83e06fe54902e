// Builds the report document from the item tree and writes its text directly, so that every
// attribute value is escaped as XML requires (the Qt DOM serialiser leaves '>' raw); the file is
// written whole or not at all.
#include "diagnostic/report.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <QDomDocument>
#include <QDomElement>
#include <QDomNamedNodeMap>
#include <QDomProcessingInstruction>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "diagnostic/diag_item.h"
#include "diagnostic/install_entries.h"

namespace diag {

namespace {

constexpr int kIndent = 1;
constexpr size_t kVersionBytes = 128;

void appendEscaped(QString& out, const QString& value) {
    for (const QChar c : value) {
        switch (c.unicode()) {
            case '&':
                out += QLatin1String("&amp;");
                break;
            case '<':
                out += QLatin1String("&lt;");
                break;
            case '>':
                out += QLatin1String("&gt;");
                break;
            case '"':
                out += QLatin1String("&quot;");
                break;
            case '\n':
                out += QLatin1String("&#xa;");
                break;
            case '\r':
                out += QLatin1String("&#xd;");
                break;
            case '\t':
                out += QLatin1String("&#x9;");
                break;
            default:
                // Other control characters cannot stand in XML 1.0 at all, not even as references;
                // they are shown as the replacement character so the report stays readable.
                out += c.unicode() < 0x20 ? QChar(QChar::ReplacementCharacter) : c;
        }
    }
}

// Status first (every element has it), then the others by name: a fixed order for a free one.
QStringList attributeNames(const QDomElement& element) {
    QStringList names;
    const QDomNamedNodeMap attributes = element.attributes();
    for (int i = 0; i < attributes.length(); ++i) {
        names << attributes.item(i).nodeName();
    }
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const bool aStatus = a == QLatin1String("Status");
        const bool bStatus = b == QLatin1String("Status");
        return aStatus != bStatus ? aStatus : a < b;
    });
    return names;
}

void writeElement(QString& out, const QDomElement& element, int level) {
    const QString indent(level * kIndent, QLatin1Char(' '));
    out += indent + QLatin1Char('<') + element.tagName();
    for (const QString& name : attributeNames(element)) {
        out += QLatin1Char(' ') + name + QLatin1String("=\"");
        appendEscaped(out, element.attribute(name));
        out += QLatin1Char('"');
    }
    QDomElement child = element.firstChildElement();
    if (child.isNull()) {
        out += QLatin1String("/>\n");
        return;
    }
    out += QLatin1String(">\n");
    for (; !child.isNull(); child = child.nextSiblingElement()) {
        writeElement(out, child, level + 1);
    }
    out += indent + QLatin1String("</") + element.tagName() + QLatin1String(">\n");
}

}  // namespace

QDomDocument buildReport(const CDiagItem& root) {
    QDomDocument document;
    document.appendChild(document.createProcessingInstruction(QStringLiteral("xml version=\"1.0\""),
                                                              QStringLiteral("encoding=\"UTF-8\"")));
    QDomElement top = document.createElement(QStringLiteral("ROOT"));
    document.appendChild(top);
    root.writeReport(top);
    return document;
}

QByteArray serializeReport(const QDomDocument& document) {
    QString out;
    for (QDomNode node = document.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (node.isProcessingInstruction()) {
            const QDomProcessingInstruction pi = node.toProcessingInstruction();
            out += QLatin1String("<?") + pi.target() + QLatin1Char(' ') + pi.data() + QLatin1String("?>\n");
        } else if (node.isElement()) {
            writeElement(out, node.toElement(), 0);
        }
    }
    return out.toUtf8();
}

bool saveReport(const CDiagItem& root, const QString& path) {
    const QByteArray text = serializeReport(buildReport(root));
    const std::string target = path.toUtf8().toStdString();
    // The folder may be one others can write: a link there is refused, and the report is built in
    // a new file and renamed over the path, so nothing is ever written through a link.
    struct stat existing;
    const bool exists = ::lstat(target.c_str(), &existing) == 0;
    if (exists && S_ISLNK(existing.st_mode)) {
        errno = ELOOP;
        return false;
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // Only the permission bits carry over: a set-id or sticky bit on a file another user left there
    // must not reach root's report.
    const mode_t mode = exists && S_ISREG(existing.st_mode) ? (existing.st_mode & 0777) : (0666 & ~mask);
    StagedFile staged(target);
    return staged.valid() && staged.write(text.constData(), static_cast<size_t>(text.size())) &&
           ::fchmod(staged.fd(), mode) == 0 && staged.finish() && staged.commit();
}

QString readProductVersion() {
    const int fd = ::open("qvsver.dat", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return QString();
    }
    char buffer[kVersionBytes];
    size_t length = 0;
    while (length < kVersionBytes) {
        const ssize_t n = ::read(fd, buffer + length, kVersionBytes - length);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ::close(fd);
            return QString();
        }
        if (n == 0) {
            break;
        }
        length += static_cast<size_t>(n);
    }
    ::close(fd);
    const void* nul = std::memchr(buffer, '\0', length);
    if (nul != nullptr) {
        length = static_cast<size_t>(static_cast<const char*>(nul) - buffer);
    }
    return QString::fromLatin1(buffer, static_cast<int>(length));
}

QString operatingSystemText() {
    struct utsname names;
    if (::uname(&names) != 0) {
        return QString();
    }
    char text[300];
    std::snprintf(text, sizeof(text), "%s %s %s %s", names.sysname, names.release, names.version, names.machine);
    return QString::fromLatin1(text);
}

}  // namespace diag
