// The boundary between libScanTap and its host: the driver interface the host calls, the client
// interface the host implements, and the two exported entry points. Hosts are compiled against
// their own copy of these declarations, so the order of the virtual slots is part of the ABI.
#pragma once

#include <cstddef>

// The host's own per-file record. The library never looks inside it: for every event it asks
// about, it lends the host CLIENT_FILE_INFO_SIZE bytes aligned for any fundamental type.
struct ClientFileInfo;
constexpr std::size_t CLIENT_FILE_INFO_SIZE = 152;

class IRealTimeDrvr {
public:
    // The host's verdict on a path: 0 allows the held opens, every other value denies them.
    enum EnReply { REPLY_ALLOW = 0, REPLY_DENY = 1 };

    virtual ~IRealTimeDrvr() = default;
    virtual int init() = 0;
    virtual int deinit() = 0;
    virtual void reply(const char* path, EnReply answer) = 0;
    virtual int initTrusted() = 0;
    virtual int deinitTrusted() = 0;
};

// Implemented by the host. There is no virtual destructor: the library never destroys the
// client, and the host's table starts with these five slots.
class IRealTimeDrvClient {
public:
    virtual bool isScanBypassed() = 0;
    virtual bool isQuarantined(const char* path) = 0;
    virtual bool isExcluded(const char* path) = 0;
    virtual bool isInfected(const char* path, ClientFileInfo* info) = 0;
    virtual void requestVerdict(const char* path, ClientFileInfo* info) = 0;

protected:
    ~IRealTimeDrvClient() = default;
};

#define SCANTAP_API __attribute__((visibility("default")))

extern "C" {
// Returns the one driver, creating it on the first call with a non-null client.
SCANTAP_API IRealTimeDrvr* getScanTap(IRealTimeDrvClient* client);
// Stops the driver if it still runs, then destroys it.
SCANTAP_API void releaseRealTimeDrvr();
}
