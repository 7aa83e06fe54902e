// The host's own copy of libScanTap's boundary, written apart from the library's headers as the
// agent daemon's would be: if the library's slot order drifted, a host built on this breaks.
#pragma once

#include <cstddef>
#include <cstdint>

// What this host keeps per file while the library asks about it. The library lends 152 bytes.
struct ClientFileInfo {
    uint64_t magic;
    uint64_t serial;
    char path[136];
};
static_assert(sizeof(ClientFileInfo) <= 152, "the library lends 152 bytes");

class IRealTimeDrvr {
public:
    enum EnReply { Allow = 0, Deny = 1 };

    virtual ~IRealTimeDrvr() {}
    virtual int init() = 0;
    virtual int deinit() = 0;
    virtual void reply(const char* path, EnReply answer) = 0;
    virtual int initTrusted() = 0;
    virtual int deinitTrusted() = 0;
};

class IRealTimeDrvClient {
public:
    virtual bool isScanBypassed() = 0;
    virtual bool isQuarantined(const char* path) = 0;
    virtual bool isExcluded(const char* path) = 0;
    virtual bool isInfected(const char* path, ClientFileInfo* info) = 0;
    virtual void requestVerdict(const char* path, ClientFileInfo* info) = 0;
};

using GetScanTapFn = IRealTimeDrvr* (*)(IRealTimeDrvClient*);
using ReleaseRealTimeDrvrFn = void (*)();
