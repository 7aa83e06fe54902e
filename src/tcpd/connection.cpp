// One connection: a read is a command; scan commands borrow the engine's host for their length.
#include "tcpd/connection.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "tcpd/file_scanner.h"
#include "tcpd/scan_protocol.h"

namespace {

// One send per line; a client that has gone must not raise SIGPIPE. The result is not needed:
// a lost client shows on the next read.
void sendLine(int fd, const std::string& line) {
    ssize_t ignored = send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    (void)ignored;
}

enum class After { KeepOpen, Close };

After scanCommand(int fd, VexEngine& engine, const std::string& path) {
    if (access(path.c_str(), F_OK) != 0) {
        sendLine(fd, scan_protocol::statusLine(scan_protocol::kReplyNotFound));
        return After::KeepOpen;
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
        file_scanner::scanFolder(scanner, path, [&](const std::string& hitPath, const std::string& hitName) {
            sendLine(fd, scan_protocol::infectedLine(scan_protocol::kInfectedMore, hitPath, hitName));
            lastPath = hitPath;
            lastName = hitName;
            found = true;
        });
        sendLine(fd, found ? scan_protocol::infectedLine(scan_protocol::kInfectedFinal, lastPath, lastName)
                           : scan_protocol::statusLine(scan_protocol::kReplyOk));
        after = After::Close;
    } else {
        // A path that can no longer be examined is skipped, as the file rules skip it.
        const file_scanner::Verdict verdict =
            examined ? file_scanner::scanFile(scanner, path, info) : file_scanner::Verdict{};
        sendLine(fd, verdict.infected ? scan_protocol::infectedLine(scan_protocol::kInfectedFinal, path, verdict.name)
                                      : scan_protocol::statusLine(scan_protocol::kReplyOk));
    }
    scanner.Shutdown();
    return after;
}

}  // namespace

void serveConnection(int fd, VexEngine& engine) {
    char buffer[scan_protocol::kCommandBufferSize + 1];
    for (;;) {
        ssize_t received;
        do {
            received = recv(fd, buffer, scan_protocol::kCommandBufferSize, 0);
        } while (received < 0 && errno == EINTR);
        if (received <= 0) {
            return;
        }
        buffer[received] = '\0';

        const scan_protocol::Request request = scan_protocol::parseRequest(buffer, static_cast<size_t>(received));
        switch (request.command) {
            case scan_protocol::Command::Quit:
                return;
            case scan_protocol::Command::Scan:
                if (request.argument.empty()) {
                    sendLine(fd, scan_protocol::statusLine(scan_protocol::kReplySyntaxError));
                } else if (scanCommand(fd, engine, request.argument) == After::Close) {
                    return;
                }
                break;
            case scan_protocol::Command::None:
            case scan_protocol::Command::Unknown:
                sendLine(fd, scan_protocol::statusLine(scan_protocol::kReplyUnrecognized));
                break;
        }
    }
}
