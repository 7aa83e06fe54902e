// The response writer: the answer to the kernel and the closing of the event's descriptor.
#include "scantap/response_sender.h"

#include <unistd.h>

#include <cerrno>

#include "scantap/fd_path.h"
#include "scantap/realtime_drvr_imp.h"
#include "scantap/rt_log.h"

namespace realtime {

void ResponseSender::writeResponse(const FanotifyEvent& event) noexcept {
    writeResponse(event, "");
}

void ResponseSender::writeResponse(const FanotifyEvent& event, const char* resolvedPath) noexcept {
    if (logWanted()) {
        // The path is looked up for the log line only.
        PathBuffer buffer;
        const char* path = resolvedPath;
        if (path[0] == '\0') {
            fd2filename(event.fd, buffer);
            path = buffer.data();
        }
        logDebug(MSGFMT("[RT][writeResponse] [%s] : num = %lld: %s", event.response == FAN_ALLOW ? "allowed" : "denied",
                        static_cast<long long>(event.num), path));
    }
    if (event.needsResponse && m_drvr.fanotify().write(event.head()) == -1) {
        const int err = errno;
        logError(MSGFMT("[RT][RS] num = %lld - Write of fanotify response failed, err: %d, strerr: %s",
                        static_cast<long long>(event.num), err, errnoText(err).c_str()));
    }
    ::close(event.fd);
    m_held.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace realtime
