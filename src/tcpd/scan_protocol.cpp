// Parsing of commands and formatting of reply lines of the scan line protocol.
#include "tcpd/scan_protocol.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

namespace scan_protocol {

namespace {

bool isSeparator(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The field separator of a 403 line. Its opening quote is escaped where a path or a name holds
// it, so a line has exactly one and a client can split there.
constexpr const char kSeparator[] = "' infected: '";
constexpr size_t kSeparatorSize = sizeof kSeparator - 1;

// How text[i] is written in a reply line: the backslash and every control byte are escaped
// ("\\", "\r", "\n", "\xNN"), as is the quote that opens a separator, so the escaping can be
// undone and a name cannot start a line or a field of its own. Anything else goes out as it is.
std::string escapeAt(const std::string& text, size_t i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
        case '\\':
            return "\\\\";
        case '\r':
            return "\\r";
        case '\n':
            return "\\n";
        default:
            break;
    }
    if (c < 0x20 || c == 0x7f || (c == '\'' && text.compare(i, kSeparatorSize, kSeparator) == 0)) {
        static const char digits[] = "0123456789abcdef";
        return std::string{'\\', 'x', digits[c >> 4], digits[c & 0xf]};
    }
    return std::string(1, static_cast<char>(c));
}

size_t escapedWidth(const std::string& text) {
    size_t width = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        width += escapeAt(text, i).size();
    }
    return width;
}

// Appends text escaped, at most budget characters, never half an escape.
void appendEscaped(std::string& out, const std::string& text, size_t budget) {
    for (size_t i = 0; i < text.size(); ++i) {
        const std::string piece = escapeAt(text, i);
        if (piece.size() > budget) {
            return;
        }
        budget -= piece.size();
        out += piece;
    }
}

}  // namespace

Request parseRequest(const char* data, size_t size) {
    const char* end = static_cast<const char*>(std::memchr(data, '\0', size));
    std::string text(data, end != nullptr ? static_cast<size_t>(end - data) : size);

    std::string tokens[2];
    size_t count = 0;
    size_t pos = 0;
    while (count < 2) {
        while (pos < text.size() && isSeparator(text[pos])) {
            ++pos;
        }
        if (pos == text.size()) {
            break;
        }
        const size_t start = pos;
        while (pos < text.size() && !isSeparator(text[pos])) {
            ++pos;
        }
        tokens[count++] = text.substr(start, pos - start);
    }

    Request request;
    if (count == 0) {
        return request;
    }
    if (strcasecmp(tokens[0].c_str(), "quit") == 0) {
        request.command = Command::Quit;
    } else if (strcasecmp(tokens[0].c_str(), "scan") == 0) {
        request.command = Command::Scan;
    } else {
        request.command = Command::Unknown;
    }
    request.argument = tokens[1];
    return request;
}

std::string statusLine(const char* status) {
    std::string line(status, strnlen(status, kReplyLineMax - 1));
    line += '\n';
    return line;
}

std::string infectedLine(const char* prefix, const std::string& path, const std::string& name) {
    const std::string head = std::string(prefix) + " '";
    const std::string middle = "' infected: '";
    const std::string tail = "'\n";
    const size_t fixed = head.size() + middle.size() + tail.size();
    const size_t room = kReplyLineMax > fixed ? kReplyLineMax - fixed : 0;

    // The name is short (the engine's record holds at most 132 characters); the path gives way.
    const size_t nameWidth = std::min(escapedWidth(name), room);
    const size_t pathWidth = room - nameWidth;

    std::string line = head;
    appendEscaped(line, path, pathWidth);
    line += middle;
    appendEscaped(line, name, nameWidth);
    line += tail;
    return line;
}

}  // namespace scan_protocol
