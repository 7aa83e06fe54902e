// The scan line protocol: how one read becomes a command, and the reply lines.
#pragma once

#include <cstddef>
#include <string>

namespace scan_protocol {

constexpr size_t kCommandBufferSize = 1024;  // the most a command takes
constexpr size_t kReplyLineMax = 1023;       // characters of a reply line, its LF included

constexpr const char* kReplyUnrecognized = "500 command unrecognized";
constexpr const char* kReplySyntaxError = "501 syntax error in arguments";
constexpr const char* kReplyNotFound = "404 file not found";
constexpr const char* kReplyOk = "200 ok";
constexpr const char* kInfectedMore = "403-File";  // more lines follow
constexpr const char* kInfectedFinal = "403 File";
// The final line of a folder scan that met files the engine could not be given.
constexpr const char* kReplyNotScanned = "451 some files could not be scanned";

enum class Command { None, Unknown, Quit, Scan };

struct Request {
    Command command = Command::None;
    std::string argument;  // empty when the command came without one
};

// Takes the bytes of one read: the text up to the first NUL, trimmed of spaces, split at spaces,
// tabs, CR and LF; the first token is the command (any case), the second its argument.
Request parseRequest(const char* data, size_t size);

// Whether the bytes received so far on a connection (since its last command) are a whole
// command: they hold a line end or a NUL, fill the command buffer, or can no longer grow into
// another command. Only the start of a command word ("S", "qu") and "scan" with the blanks
// before its argument wait for more, so a command that arrives in pieces runs once, as a whole.
bool isWholeCommand(const std::string& received);

// "<status>\n", cut to the line limit.
std::string statusLine(const char* status);

// "<prefix> '<path>' infected: '<name>'\n". In the path and the name a backslash is written as
// "\\\\", CR and LF as "\\r" and "\\n", every other control byte (below 0x20, and 0x7F) as "\\xNN"
// (two lower-case hex digits), and the quote that opens a "' infected: '" inside them as "\\x27":
// the escaping can be undone, a file name cannot start a line of its own, and the line holds
// exactly one separator. Ordinary names go out unchanged. A line over the limit keeps its shape
// and its name and loses the end of the path, never half an escape.
std::string infectedLine(const char* prefix, const std::string& path, const std::string& name);

}  // namespace scan_protocol
