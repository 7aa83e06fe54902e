// The driver: start and stop orders of the worker threads, and the host's verdicts.
#include "scantap/realtime_drvr_imp.h"

#include "scantap/rt_log.h"

namespace realtime {

RealTimeDrvrImp::RealTimeDrvrImp(IRealTimeDrvClient& client)
    : m_client(client), m_eventsReader(*this), m_responseSender(*this), m_scanProcessor(*this), m_mountWatcher(*this) {}

RealTimeDrvrImp::~RealTimeDrvrImp() {
    if (m_running.load()) {
        deinit();
    }
}

int RealTimeDrvrImp::init() {
    // No exception may cross into the host: a failure is -1, with whatever this call started
    // stopped again.
    bool starting = false;
    try {
        logDebug("[RT] INIT");
        if (m_running.load()) {
            // Refilling the mount set under running threads would race with them.
            logWarning("[RT] INIT ignored: already running");
            return 0;
        }
        if (!m_mountPoints.init()) {
            logWarning("[RT] Could not get initially mounted FS");
            return -1;
        }
        starting = true;
        m_running.store(true);
        m_scanProcessor.start();
        m_eventsReader.start();
        m_mountWatcher.start();
        return 0;
    } catch (...) {
        logError(MSGFMT("[RT] Could not start: %s", currentExceptionText()));
    }
    if (starting) {
        deinit();
    }
    return -1;
}

int RealTimeDrvrImp::deinit() {
    logDebug("[RT] DEINIT");
    m_mountWatcher.deactivate();
    m_mountWatcher.join();
    m_eventsReader.stop();
    m_eventsReader.join();  // from here on no new event enters the library
    {
        // Waits for the replies in progress; later ones see m_running false and take nothing.
        std::unique_lock<std::shared_mutex> guard(m_replyGuard);
        m_running.store(false);
    }
    // Final batch, then a deny for every event still parked, before the group closes.
    m_scanProcessor.stop();
    m_scanProcessor.join();
    m_fanotify.close();
    return 0;
}

void RealTimeDrvrImp::reply(const char* path, EnReply answer) {
    if (path == nullptr) {
        return;
    }
    std::shared_lock<std::shared_mutex> guard(m_replyGuard);
    if (!m_running.load()) {
        return;
    }
    const uint32_t response = answer == 0 ? FAN_ALLOW : FAN_DENY;
    try {
        for (FanotifyEvent& event : m_scanProcessor.popPendingEvents(path)) {
            event.response = response;
            m_responseSender.writeResponse(event, path);
            RT_LOG_DEBUG("[RT] File %s %s", path, response == FAN_ALLOW ? "allowed" : "denied");
        }
    } catch (...) {
        // No memory to take the events: they stay parked for a later verdict or the deny at
        // stop. No exception crosses into the host.
    }
}

}  // namespace realtime
