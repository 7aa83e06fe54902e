// Runs the driver's scan-event processor on its own, without the reader and the mount watcher,
// so decisions and verdicts can be tested on events made from ordinary descriptors.
#pragma once

#include <fcntl.h>

#include <string>

#include "scantap/realtime_drvr_imp.h"

namespace realtime {

class DriverTestAccess {
public:
    // What init does for the processor: the driver counts as running and the processor waits.
    static void startProcessorOnly(RealTimeDrvrImp& driver) {
        driver.m_running.store(true);
        driver.m_scanProcessor.start();
    }
    // What deinit does once the reader has stopped: the driver no longer counts as running,
    // while the processor still holds its parked events.
    static void markStopped(RealTimeDrvrImp& driver) { driver.m_running.store(false); }
    // Opens path and hands it to the processor as the reader would; returns the event.
    static FanotifyEvent pushOpenedFile(RealTimeDrvrImp& driver, const std::string& path, int64_t num) {
        FanotifyEvent event;
        event.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        event.num = num;
        driver.m_scanProcessor.push(event);
        return event;
    }
};

}  // namespace realtime
