// The scan-event processor: the per-event questions to the host, parking, and the drain at stop.
#include "scantap/scan_events_processor.h"

#include <sys/stat.h>

#include "scantap/realtime_drvr_imp.h"
#include "scantap/rt_log.h"

namespace realtime {

namespace {

bool fileExists(const char* path) {
    struct stat info;
    return ::stat(path, &info) == 0;
}

}  // namespace

ScanEventsProcessorThread::ScanEventsProcessorThread(RealTimeDrvrImp& drvr) : m_drvr(drvr) {
    setName("ScanEventsProcessorThread");
}

ScanEventsProcessorThread::~ScanEventsProcessorThread() {
    // The driver has stopped the thread already; this only keeps a lone instance from hanging.
    stop();
    join();
}

void ScanEventsProcessorThread::start() {
    m_queue.lockOnWait();
    VexBaseThread::start(false);
}

void ScanEventsProcessorThread::stop() {
    m_queue.unlockOnWait();
}

std::list<FanotifyEvent> ScanEventsProcessorThread::popPendingEvents(const std::string& path) {
    return m_pending.popEvents(path);
}

void ScanEventsProcessorThread::run() {
    logDebug("[RT][SE] RUNNING");
    PathBuffer buffer;
    while (m_queue.isWaiting()) {
        processEvents(buffer);
    }
    if (m_flushOnStop) {
        processEvents(buffer);
        processPendingEvents();
    }
    logDebug("[RT][SE] STOP");
}

template <std::size_t N>
void ScanEventsProcessorThread::processEvents(std::array<char, N>& buffer) {
    m_queue.waitTakeAll(m_batch);
    ResponseSender& sender = m_drvr.responseSender();
    for (std::size_t i = 0; i < m_batch.size(); ++i) {
        FanotifyEvent& event = m_batch.event(i);
        try {
            // The reader resolved the path when it took the event; an event handed over without
            // one is resolved here.
            const char* path = m_batch.path(i);
            if (path == nullptr) {
                fd2filename(event.fd, buffer);
                path = buffer.data();
            }
            if (!fileExists(path) || processEvent(event, path)) {
                sender.writeResponse(event, path);
            }
        } catch (...) {
            // A throwing callback or a failed allocation must not leave the opener waiting:
            // answer with what the event carries and go on with the batch.
            sender.writeResponse(event);
            logError(MSGFMT("[RT][SE] num = %lld - processing failed, answered as %s: %s",
                            static_cast<long long>(event.num), event.response == FAN_ALLOW ? "allowed" : "denied",
                            currentExceptionText()));
        }
    }
    m_batch.clear();
}

bool ScanEventsProcessorThread::processEvent(FanotifyEvent& event, const char* path) {
    RT_LOG_DEBUG("[RT][SE] [ProcessEvent] : num = %lld  : %s", static_cast<long long>(event.num), path);
    event.response = FAN_ALLOW;
    // processEvents has just found the file at path; it is not looked up a second time.
    IRealTimeDrvClient& client = m_drvr.client();
    if (client.isQuarantined(path)) {
        event.response = FAN_DENY;
        RT_LOG_DEBUG("[RT][SE] [quarantined] : %s", path);
        return true;
    }
    if (client.isExcluded(path)) {
        RT_LOG_DEBUG("[RT][SE] [excluded] : %s", path);
        return true;
    }
    // The host's own record for this file, never read or written by the library.
    alignas(std::max_align_t) unsigned char scratch[CLIENT_FILE_INFO_SIZE];
    ClientFileInfo* info = reinterpret_cast<ClientFileInfo*>(scratch);
    if (!client.isInfected(path, info)) {
        return true;
    }
    RT_LOG_DEBUG("[RT][SE] [infected] : %s", path);
    // Parked before the host is asked, so a verdict that comes at once still finds it.
    m_pending.insertEvent(path, event);
    askForVerdict(event, path, info);
    return false;
}

void ScanEventsProcessorThread::askForVerdict(const FanotifyEvent& event, const char* path, ClientFileInfo* info) {
    try {
        m_drvr.client().requestVerdict(path, info);
    } catch (...) {
        // No verdict will come for this open: take it back, unless a reply already answered it.
        FanotifyEvent parked;
        if (m_pending.takeEvent(path, event.num, parked)) {
            m_drvr.responseSender().writeResponse(parked, path);
        }
        logError(MSGFMT("[RT][SE] num = %lld - requestVerdict failed for %s: %s", static_cast<long long>(event.num),
                        path, currentExceptionText()));
    }
}

void ScanEventsProcessorThread::processPendingEvents() {
    // Nothing else takes parked events any more: the reader has stopped and reply is refused.
    RT_LOG_DEBUG("[RT][SE] Pending queue ready [%d].", static_cast<int>(m_pending.size()));
    ResponseSender& sender = m_drvr.responseSender();
    m_pending.drainAll([&sender](FanotifyEvent& event) {
        event.response = FAN_DENY;
        sender.writeResponse(event);
    });
}

}  // namespace realtime
