// One command of a connection; scan commands borrow the engine's host for their length.
#include "tcpd/connection.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "tcpd/file_scanner.h"
#include "tcpd/scan_protocol.h"
#include "tcpd/server.h"

namespace {

// One send per line; a client that has gone must not raise SIGPIPE. False when the line could
// not be sent whole: the client is gone, or did not read for the send time-out.
bool sendLine(int fd, const std::string& line) {
    ssize_t sent;
    do {
        sent = send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(line.size());
}

// True when the client has closed or reset its end (or shut down its sending side: a client
// cannot be told apart from one that has gone until something is sent).
bool clientGone(int fd) {
    pollfd probe{fd, POLLRDHUP, 0};
    return poll(&probe, 1, 0) > 0 && (probe.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

enum class After { KeepOpen, Close };

After scanCommand(int fd, VexEngine& engine, const std::string& path) {
    if (access(path.c_str(), F_OK) != 0) {
        return sendLine(fd, scan_protocol::statusLine(scan_protocol::kReplyNotFound)) ? After::KeepOpen : After::Close;
    }
    VexEngine::HostLease lease(engine);
    VexEngine::SyncScanner scanner;
    if (scanner.Init(lease.host()) < 0) {
        scanner.Shutdown();
        return After::Close;
    }

    After after = After::KeepOpen;
    struct stat info;
    const bool examined = lstat(path.c_str(), &info) == 0;
    if (examined && S_ISDIR(info.st_mode)) {
        std::string lastPath;
        std::string lastName;
        bool found = false;
        // The walk ends with its client, a failed send or the daemon's stop; then nothing more
        // is sent.
        const file_scanner::WalkOutcome outcome = file_scanner::scanFolder(
            scanner, path,
            [&](const std::string& hitPath, const std::string& hitName) {
                lastPath = hitPath;
                lastName = hitName;
                found = true;
                return sendLine(fd, scan_protocol::infectedLine(scan_protocol::kInfectedMore, hitPath, hitName));
            },
            [&] { return !serverStopping.load() && !clientGone(fd); });
        if (outcome.end == file_scanner::WalkEnd::Complete) {
            // An infected file outweighs files that could not be scanned; neither is "200 ok".
            const char* status = outcome.notScanned > 0 ? scan_protocol::kReplyNotScanned : scan_protocol::kReplyOk;
            sendLine(fd, found ? scan_protocol::infectedLine(scan_protocol::kInfectedFinal, lastPath, lastName)
                               : scan_protocol::statusLine(status));
        }
        after = After::Close;
    } else {
        // A path that can no longer be examined is skipped, as the file rules skip it.
        const file_scanner::Verdict verdict =
            examined ? file_scanner::scanFile(scanner, path, info) : file_scanner::Verdict{};
        const bool sent = sendLine(
            fd, verdict.infected ? scan_protocol::infectedLine(scan_protocol::kInfectedFinal, path, verdict.name)
                                 : scan_protocol::statusLine(scan_protocol::kReplyOk));
        after = sent ? After::KeepOpen : After::Close;
    }
    scanner.Shutdown();
    return after;
}

}  // namespace

bool serveCommand(int fd, const std::string& received, VexEngine& engine) {
    const scan_protocol::Request request = scan_protocol::parseRequest(received.data(), received.size());
    switch (request.command) {
        case scan_protocol::Command::Quit:
            return false;
        case scan_protocol::Command::Scan:
            if (request.argument.empty()) {
                return sendLine(fd, scan_protocol::statusLine(scan_protocol::kReplySyntaxError));
            }
            return scanCommand(fd, engine, request.argument) == After::KeepOpen;
        case scan_protocol::Command::None:
        case scan_protocol::Command::Unknown:
            break;
    }
    return sendLine(fd, scan_protocol::statusLine(scan_protocol::kReplyUnrecognized));
}
