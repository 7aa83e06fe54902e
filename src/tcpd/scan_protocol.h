// The scan line protocol: how one read becomes a command, and the reply lines.
#pragma once

#include <cstddef>
#include <string>

namespace scan_protocol {

constexpr size_t kCommandBufferSize = 1024;  // one read, one command
constexpr size_t kReplyLineMax = 1023;       // characters of a reply line, its LF included

constexpr const char* kReplyUnrecognized = "500 command unrecognized";
constexpr const char* kReplySyntaxError = "501 syntax error in arguments";
constexpr const char* kReplyNotFound = "404 file not found";
constexpr const char* kReplyOk = "200 ok";
constexpr const char* kInfectedMore = "403-File";  // more lines follow
constexpr const char* kInfectedFinal = "403 File";

enum class Command { None, Unknown, Quit, Scan };

struct Request {
    Command command = Command::None;
    std::string argument;  // empty when the command came without one
};

// Takes the bytes of one read: the text up to the first NUL, trimmed of spaces, split at spaces,
// tabs, CR and LF; the first token is the command (any case), the second its argument.
Request parseRequest(const char* data, size_t size);

// "<status>\n", cut to the line limit.
std::string statusLine(const char* status);

// "<prefix> '<path>' infected: '<name>'\n". CR and LF in the path or the name are written as
// "\r" and "\n" so that a file name cannot start a line of its own; a line over the limit keeps
// its shape and its name and loses the end of the path.
std::string infectedLine(const char* prefix, const std::string& path, const std::string& name);

}  // namespace scan_protocol
