// The library's exported entry points: the one driver of the process.
#include <new>

#include "scantap/realtime_drvr.h"
#include "scantap/realtime_drvr_imp.h"

namespace {
IRealTimeDrvr* realTimeDrvr = nullptr;
}

extern "C" {

SCANTAP_API IRealTimeDrvr* getScanTap(IRealTimeDrvClient* client) {
    if (realTimeDrvr == nullptr && client != nullptr) {
        realTimeDrvr = new (std::nothrow) realtime::RealTimeDrvrImp(*client);
    }
    return realTimeDrvr;
}

SCANTAP_API void releaseRealTimeDrvr() {
    delete realTimeDrvr;  // the driver's destructor stops what still runs
    realTimeDrvr = nullptr;
}
}
