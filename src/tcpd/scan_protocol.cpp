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

// The field separator of a 403 line. Where a path or a name would make another one (with the
// quotes that stand around the field in the line), a character of it is escaped, so a line has
// exactly one and a client can split there.
constexpr const char kSeparator[] = "' infected: '";
constexpr size_t kSeparatorSize = sizeof kSeparator - 1;

// The j-th character of the field as the line holds it: the quote before it, text, the quote after.
char inLine(const std::string& text, size_t j) {
    return j == 0 || j == text.size() + 1 ? '\'' : text[j - 1];
}

bool separatorAt(const std::string& text, size_t j) {
    if (j + kSeparatorSize > text.size() + 2) {
        return false;
    }
    for (size_t k = 0; k < kSeparatorSize; ++k) {
        if (inLine(text, j + k) != kSeparator[k]) {
            return false;
        }
    }
    return true;
}

// Whether text[i] must be escaped to break a separator: a quote of the field that opens one; the
// quote that closes one opened by the line's own quote before the field; or the first character
// of a field that is the separator's inside (" infected: "), both of whose quotes are the line's.
bool breaksSeparator(const std::string& text, size_t i) {
    const size_t at = i + 1;
    if (text[i] == '\'') {
        return separatorAt(text, at) || (at + 1 == kSeparatorSize && separatorAt(text, 0));
    }
    return i == 0 && text.size() + 2 == kSeparatorSize && separatorAt(text, 0);
}

// How text[i] is written in a reply line: the backslash and every control byte are escaped
// ("\\", "\r", "\n", "\xNN"), as is what would make a second separator, so the escaping can be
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
    if (c < 0x20 || c == 0x7f || breaksSeparator(text, i)) {
        static const char digits[] = "0123456789abcdef";
        return std::string{'\\', 'x', digits[c >> 4], digits[c & 0xf]};
    }
    return std::string(1, static_cast<char>(c));
}

std::string escaped(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        out += escapeAt(text, i);
    }
    return out;
}

// The longest start of text whose escaped form fits in budget characters, escaped. Cutting the
// text changes what follows its end, and so the escapes there: the start is escaped on its own.
std::string escapedStart(const std::string& text, size_t budget) {
    size_t length = 0;
    size_t width = 0;
    while (length < text.size() && width + escapeAt(text, length).size() <= budget) {
        width += escapeAt(text, length).size();
        ++length;
    }
    std::string out = escaped(text.substr(0, length));
    while (out.size() > budget) {
        out = escaped(text.substr(0, --length));
    }
    return out;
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

bool isWholeCommand(const std::string& received) {
    if (received.size() >= kCommandBufferSize || received.find_first_of(std::string("\n\0", 2)) != std::string::npos) {
        return true;
    }
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    size_t start = 0;
    while (start < received.size() && isBlank(received[start])) {
        ++start;
    }
    size_t end = start;
    while (end < received.size() && !isBlank(received[end])) {
        ++end;
    }
    const std::string word = received.substr(start, end - start);
    if (word.empty()) {
        return true;  // blank: unrecognised at once
    }
    if (end == received.size()) {
        const auto startsWord = [&](const char* command) {
            return word.size() < std::strlen(command) && strncasecmp(word.c_str(), command, word.size()) == 0;
        };
        return !startsWord("scan") && !startsWord("quit");
    }
    // Only "scan" followed by nothing but blanks waits for its argument.
    const bool argumentStarted = std::any_of(received.begin() + static_cast<std::ptrdiff_t>(end), received.end(),
                                             [&](char c) { return !isBlank(c); });
    return argumentStarted || strcasecmp(word.c_str(), "scan") != 0;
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
    const std::string nameText = escapedStart(name, room);
    return head + escapedStart(path, room - nameText.size()) + middle + nameText + tail;
}

}  // namespace scan_protocol
