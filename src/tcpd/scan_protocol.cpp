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

// The text written in place of a character that must not appear raw in a reply line, or null.
const char* escapeOf(char c) {
    switch (c) {
        case '\r':
            return "\\r";
        case '\n':
            return "\\n";
        default:
            return nullptr;
    }
}

// Characters that c takes in a reply line.
size_t widthOf(char c) {
    return escapeOf(c) != nullptr ? 2 : 1;
}

size_t escapedWidth(const std::string& text) {
    size_t width = 0;
    for (char c : text) {
        width += widthOf(c);
    }
    return width;
}

// Appends text escaped, at most budget characters, never half an escape.
void appendEscaped(std::string& out, const std::string& text, size_t budget) {
    for (char c : text) {
        const size_t width = widthOf(c);
        if (width > budget) {
            return;
        }
        budget -= width;
        if (const char* escape = escapeOf(c)) {
            out += escape;
        } else {
            out += c;
        }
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
