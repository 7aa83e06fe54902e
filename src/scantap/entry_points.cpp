// The library's exported entry points: the one driver of the process.
#include "scantap/realtime_drvr.h"
#include "scantap/realtime_drvr_imp.h"
#include "scantap/rt_log.h"

namespace {
IRealTimeDrvr* realTimeDrvr = nullptr;
}

extern "C" {

SCANTAP_API IRealTimeDrvr* getScanTap(IRealTimeDrvClient* client) {
    if (realTimeDrvr == nullptr && client != nullptr) {
        // No exception may cross into the host: a driver that cannot be built is none.
        try {
            realTimeDrvr = new realtime::RealTimeDrvrImp(*client);
        } catch (...) {
            realtime::logError(
                realtime::MSGFMT("[RT] Could not create the driver: %s", realtime::currentExceptionText()));
        }
    }
    return realTimeDrvr;
}

SCANTAP_API void releaseRealTimeDrvr() {
    delete realTimeDrvr;  // the driver's destructor stops what still runs
    realTimeDrvr = nullptr;
}
}
