// realtime::MountEventsProcessorThread: follows changes of the mount table. It marks the mounts
// that appear, unmarks those that go away, marks the whole set again (a mount may have been
// replaced under the same directory), and unmarks the whole set when it stops.
#pragma once

#include <atomic>

#include "scantap/vex_base_thread.h"

namespace realtime {

class RealTimeDrvrImp;

class MountEventsProcessorThread : public VexBaseThread {
public:
    explicit MountEventsProcessorThread(RealTimeDrvrImp& drvr);
    ~MountEventsProcessorThread() override;

    // Sets the watch flag and starts the thread without waiting for it.
    void start();
    // Clears the watch flag; the loop ends within one poll time-out. The driver then joins.
    void deactivate() { m_active.store(false); }

protected:
    void run() override;

private:
    RealTimeDrvrImp& m_drvr;
    std::atomic<bool> m_active{false};
};

}  // namespace realtime
