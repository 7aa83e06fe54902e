// The HTML log report's literals and its row loop.
#include "logviewer/window/html_report.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QEventLoop>
#include <QSqlQuery>
#include <QTextStream>
#include <QTimer>
#include <QVariant>
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "logviewer/db_table_model.h"

namespace {

QStringList headerCells(std::initializer_list<const char*> names) {
    QStringList cells;
    for (const char* name : names) {
        cells << QStringLiteral("<th>%1</th>").arg(QLatin1String(name));
    }
    return cells;
}

void writeInfoRow(QTextStream& stream, const char* label, const QString& value) {
    stream << "<tr>" << Qt::endl;
    stream << "<td width=\"0\" bgcolor=\"#EDEDF5\">  </td>" << Qt::endl;
    stream << "<td width=\"0\" bgcolor=\"#FFFFFF\">  </td>" << Qt::endl;
    stream << "<td width=\"20%\">\n<h4>" << label << "</h4>\n</td>" << Qt::endl;
    stream << "<td width=\"0\">\n<h4>:</h4>\n</td>" << Qt::endl;
    stream << QStringLiteral("<td width=\"*\">\n<h4>%1</h4>\n</td>").arg(value);
    stream << "</tr>" << Qt::endl;
}

int countRecords(const QSqlDatabase& database, const QString& table, const QString& filter) {
    const QString sql = filter.trimmed().isEmpty()
                            ? QStringLiteral("select count(*) from %1").arg(table)
                            : QStringLiteral("select count(*) from %1 where %2").arg(table, filter);
    QSqlQuery query(database);
    if (!query.exec(sql) || !query.next()) {
        return 0;
    }
    return query.value(0).toInt();
}

// One record row, as the report's rows are written: the row number, then each exported column.
void appendRecord(QByteArray& out, const TableRow& record, int row, int lastColumn) {
    out += "<tr>\n<td>";
    out += QByteArray::number(row);
    out += " </td>";
    // One walk over the packed cells: column 0 (the id) is skipped, absent columns write empty cells.
    auto cell = record.cells.begin();
    if (cell != record.cells.end()) {
        ++cell;
    }
    for (int column = 1; column <= lastColumn; ++column) {
        out += "<td>";
        if (cell != record.cells.end()) {
            out += (*cell).value(Qt::DisplayRole).toString().toHtmlEscaped().toUtf8();
            ++cell;
        }
        out += " </td>";
    }
    out += "</tr>\n";
}

constexpr size_t kFlushBytes = 256 * 1024;
constexpr int kProgressIntervalMs = 20;

// The report's file. A fresh file beside the chosen name takes the report and replaces the chosen
// name once complete: a cancelled or failed report leaves that name as it was, and no link found
// there is written through. A chosen name that is a device or another special file is written
// directly.
class ReportFile {
public:
    explicit ReportFile(std::string target) : m_target(std::move(target)) {}
    ~ReportFile() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        if (!m_temporary.empty()) {
            ::unlink(m_temporary.c_str());
        }
    }
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;

    bool open() {
        struct stat info {};
        const bool exists = ::lstat(m_target.c_str(), &info) == 0;
        if (exists && !S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) {
            // A device is written in place. Not blocking on a FIFO without a reader, and never a
            // regular file swapped in (a hard link) since the look above: that one is not ours.
            m_fd = ::open(m_target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            struct stat opened {};
            if (m_fd >= 0 && (::fstat(m_fd, &opened) != 0 || S_ISREG(opened.st_mode) ||
                              ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK) != 0)) {
                ::close(m_fd);
                m_fd = -1;
            }
            return m_fd >= 0;
        }
        const size_t slash = m_target.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string(".") : m_target.substr(0, slash);
        const std::string name = slash == std::string::npos ? m_target : m_target.substr(slash + 1);
        std::string pattern = folder + "/." + name + ".XXXXXX";
        m_fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (m_fd < 0) {
            return false;
        }
        m_temporary = pattern;
        // The file it replaces keeps its mode and owner; a new one gets the usual mode.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        if (exists && S_ISREG(info.st_mode)) {
            ::fchmod(m_fd, info.st_mode & 0777);  // never a set-id or sticky bit of a planted file
            if (::geteuid() == 0) {
                (void)::fchown(m_fd, info.st_uid, info.st_gid);
            }
        } else {
            ::fchmod(m_fd, 0666 & ~mask);
        }
        return true;
    }

    bool write(const char* data, size_t size) {
        while (size > 0) {
            const ssize_t done = ::write(m_fd, data, size);
            if (done < 0 && errno == EINTR) {
                continue;
            }
            if (done <= 0) {
                return false;
            }
            data += done;
            size -= static_cast<size_t>(done);
        }
        return true;
    }

    // Makes the complete report the chosen file.
    bool commit() {
        if (m_temporary.empty()) {
            const bool closed = ::close(m_fd) == 0;
            m_fd = -1;
            return closed;
        }
        const bool synced = ::fdatasync(m_fd) == 0;
        const bool closed = ::close(m_fd) == 0;
        m_fd = -1;
        if (!synced || !closed || ::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
            return false;
        }
        m_temporary.clear();
        return true;
    }

private:
    std::string m_target;
    std::string m_temporary;  // empty when writing the target directly, or once renamed
    int m_fd = -1;
};

}  // namespace

const HtmlReportKind& antivirusReportKind() {
    static const HtmlReportKind kind{QStringLiteral("Antivirus Events"), QStringLiteral("AvEvents"), 5,
                                     headerCells({"Date", "Location", "Malware", "Action", "Status"})};
    return kind;
}

const HtmlReportKind& alertReportKind() {
    static const HtmlReportKind kind{
        QStringLiteral("Alerts Displayed"), QStringLiteral("Alerts"), 8,
        headerCells({"Date", "Type", "Description", "Advice", "Answered", "Answer", "Flags", "Treat As"})};
    return kind;
}

const HtmlReportKind& taskReportKind() {
    static const HtmlReportKind kind{QStringLiteral("Tasks Launched"), QStringLiteral("Jobs"), 7,
                                     headerCells({"Date", "Type", "Parameter", "Completed", "Code", "Info1", "Info2"})};
    return kind;
}

const HtmlReportKind& configReportKind() {
    static const HtmlReportKind kind{
        QStringLiteral("Configuration Changes"), QStringLiteral("ConfigChanges"), 7,
        headerCells({"Date", "Action", "Modifier", "Object", "Name", "Old Value", "New Value"})};
    return kind;
}

const HtmlReportKind& deviceReportKind() {
    static const HtmlReportKind kind{QStringLiteral("Device Control Events"), QStringLiteral("DeviceEvents"), 4,
                                     headerCells({"Date", "Name", "Identifier", "State"})};
    return kind;
}

void writeHeaderToStream(QTextStream& stream, const QString& title, int count, const QDateTime& created) {
    stream << "<html>\n<head>\n<META http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\n";
    stream << QStringLiteral("<title>%1</title>\n").arg(title);
    stream << "</head>\n<body>" << Qt::endl;
    stream << "<table width=\"100%\" bgcolor=\"#CFCFE5\" border=\"0\">" << Qt::endl;
    stream << "<tr>\n<td>\n<font face=\"Arial\" size=\"+1\">Log Viewer Logs</font>\n</td>\n</tr>" << Qt::endl;
    stream << "</table>\n<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" border=\"0\">" << Qt::endl;
    writeInfoRow(stream, "Table", title);
    writeInfoRow(stream, "Date Created", created.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    writeInfoRow(stream, "Records count", QString::number(count));
    stream << "</table>" << Qt::endl;
    stream << "<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" border=\"1\">" << Qt::endl;
}

void writeTailerToStream(QTextStream& stream) {
    stream << "<table width=\"100%\" bgcolor=\"#CFCFE5\" border=\"0\">" << Qt::endl;
    stream << "<tr>\n<td>\n<font face=\"Arial\" size=\"+1\">End of The Report</font>" << Qt::endl;
    stream << "</td>\n</tr>\n</table>\n</body>\n</html>" << Qt::endl;
}

HtmlReportResult writeHtmlReport(const QString& fileName, const HtmlReportKind& kind, CDBTableModel* model,
                                 const QSqlDatabase* database, const QDateTime& created,
                                 const HtmlReportProgress& progress) {
    ReportFile file(fileName.toStdString());
    if (!file.open()) {
        return HtmlReportResult::NotOpened;
    }
    if (!database || !model) {
        return file.commit() ? HtmlReportResult::NoDatabase : HtmlReportResult::WriteFailed;
    }
    const int count = countRecords(*database, kind.table, model->filter());
    QByteArray head;
    {
        QTextStream stream(&head);
        stream.setCodec("UTF-8");
        writeHeaderToStream(stream, kind.title, count, created);
        stream << "<tr>" << Qt::endl;
        stream << "<th>Num</th>" << Qt::endl;
        for (const QString& cell : kind.headers) {
            stream << cell << Qt::endl;
        }
        stream << "</tr>" << Qt::endl;
    }
    QByteArray tail;
    {
        QTextStream stream(&tail);
        stream.setCodec("UTF-8");
        writeTailerToStream(stream);
    }

    // The worker owns everything it touches: the reader, the file and the buffer. This thread only
    // reads the counters and sets `cancel`.
    struct Shared {
        std::atomic<int> written{0};
        std::atomic<bool> cancel{false};
        std::atomic<bool> done{false};
        bool read = false;
        bool wrote = false;
    } shared;
    // The rows are those of this moment, whatever becomes of the model from here on.
    const IPagination::RowReader readRows = model->pagination()->allRowsReader();
    // The caller hears the count before any row is read, and may cancel there already.
    if (progress && !progress(0, count)) {
        return HtmlReportResult::Cancelled;
    }
    const int lastColumn = kind.lastColumn;
    std::thread worker([&shared, &file, &head, &tail, &readRows, lastColumn] {
        QByteArray buffer = head;
        bool wrote = true;
        int row = 0;
        const auto flush = [&](size_t above) {
            if (static_cast<size_t>(buffer.size()) > above) {
                wrote = wrote && file.write(buffer.constData(), static_cast<size_t>(buffer.size()));
                buffer.clear();
            }
        };
        shared.read = readRows([&](const TableRow& record) {
            appendRecord(buffer, record, row++, lastColumn);
            shared.written.store(row, std::memory_order_relaxed);
            flush(kFlushBytes);
            return wrote && !shared.cancel.load(std::memory_order_relaxed);
        });
        buffer += tail;
        flush(0);
        shared.wrote = wrote;
        shared.done.store(true);
    });
    // The event loop runs while the worker works; at each tick the progress is asked and the end
    // looked for. The worker only sets atomics: nothing of Qt's event queue is shared with it.
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (progress && !shared.cancel.load() && !progress(shared.written.load(), count)) {
            shared.cancel.store(true);
        }
        if (shared.done.load()) {
            loop.quit();
        }
    });
    tick.start(kProgressIntervalMs);
    loop.exec();
    worker.join();
    if (shared.cancel.load()) {
        return HtmlReportResult::Cancelled;
    }
    if (!shared.wrote) {
        return HtmlReportResult::WriteFailed;
    }
    if (!shared.read) {
        return HtmlReportResult::ReadFailed;
    }
    return file.commit() ? HtmlReportResult::Written : HtmlReportResult::WriteFailed;
}
