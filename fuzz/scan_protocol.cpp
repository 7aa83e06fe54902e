// Fuzz target: tvltcpd's scan line protocol. The first byte picks the part: even, the rest is
// one read of a client's request; odd, it is a path and an engine's malware name (split at the
// first NUL) for the infected reply line, whose escaping must be reversible: the line holds no
// raw control byte before its LF, stays within the line limit, and unescapes to the name whole
// and the start of the path.
#include "tcpd/scan_protocol.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

bool isSeparator(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

void checkRequest(const std::string& read) {
    const scan_protocol::Request request = scan_protocol::parseRequest(read.data(), read.size());
    const std::string text = read.substr(0, read.find('\0'));
    if (request.command == scan_protocol::Command::None) {
        for (char c : text) {
            if (!isSeparator(c)) {
                std::abort();  // a read with a word in it is a command
            }
        }
        return;
    }
    for (char c : request.argument) {
        if (isSeparator(c)) {
            std::abort();
        }
    }
    if (!request.argument.empty() && text.find(request.argument) == std::string::npos) {
        std::abort();
    }
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The reply's escapes undone: \\ \r \n and \xNN; aborts on any other use of the backslash.
std::string unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size()) {
            std::abort();
        }
        switch (text[i]) {
            case '\\':
                out += '\\';
                break;
            case 'r':
                out += '\r';
                break;
            case 'n':
                out += '\n';
                break;
            case 'x': {
                if (i + 2 >= text.size() || hexDigit(text[i + 1]) < 0 || hexDigit(text[i + 2]) < 0) {
                    std::abort();
                }
                out += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
                i += 2;
                break;
            }
            default:
                std::abort();
        }
    }
    return out;
}

void checkInfectedLine(bool final, const std::string& input) {
    const std::size_t split = input.find('\0');
    const std::string path = input.substr(0, split);
    const std::string name = split == std::string::npos ? std::string() : input.substr(split + 1);
    const char* prefix = final ? scan_protocol::kInfectedFinal : scan_protocol::kInfectedMore;
    const std::string line = scan_protocol::infectedLine(prefix, path, name);
    const std::string head = std::string(prefix) + " '";
    const std::string middle = "' infected: '";
    if (line.size() > scan_protocol::kReplyLineMax || line.compare(0, head.size(), head) != 0 ||
        line.size() < head.size() + middle.size() + 2 || line.compare(line.size() - 2, 2, "'\n") != 0) {
        std::abort();
    }
    if (line.find(middle) != line.rfind(middle)) {
        std::abort();  // a client could not tell the path from the name
    }
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if (c < 0x20 || c == 0x7F) {
            std::abort();  // a raw control byte could end or break the line
        }
    }
    // Every byte escapes to at most four characters: a name that short always fits whole.
    const bool nameFits = head.size() + middle.size() + 2 + 4 * name.size() <= scan_protocol::kReplyLineMax;
    if (!nameFits) {
        return;
    }
    const std::string fields = unescape(line.substr(head.size(), line.size() - head.size() - 2));
    const std::string tail = middle + name;
    if (fields.size() < tail.size() || fields.compare(fields.size() - tail.size(), tail.size(), tail) != 0 ||
        path.compare(0, fields.size() - tail.size(), fields, 0, fields.size() - tail.size()) != 0) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if ((data[0] & 1) == 0) {
        checkRequest(rest.substr(0, scan_protocol::kCommandBufferSize));
    } else {
        checkInfectedLine((data[0] & 2) != 0, rest);
    }
    return 0;
}
