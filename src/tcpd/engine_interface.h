// The binary interface of the scan engine library libSCANHOST.so: its exported factory, the four
// interfaces in their table order and the two records, as the daemon and any engine share them.
#pragma once

#include <cstddef>
#include <cstdint>

// Result codes: 32-bit, negative means failure. The two below are produced by the daemon's
// binding itself.
constexpr int32_t VEX_E_FAIL = static_cast<int32_t>(0x80004005u);     // general failure
constexpr int32_t VEX_E_POINTER = static_cast<int32_t>(0x80000003u);  // missing argument

// Values the daemon passes to the engine.
constexpr uint32_t VEX_CREATE_INSTANCE_FLAGS = 0xf0000;
constexpr int32_t VEX_HOST_START_ARG = -1;
constexpr uint32_t VEX_TARGET_FACTORY_ID = 0x20001;
constexpr int32_t VEX_TARGET_PATH_KIND = 1;
constexpr uint32_t VEX_TARGET_PATH_FLAGS = 0x90;
constexpr uint32_t VEX_MAX_SCAN_SIZE = 0x1400000;  // 20 MiB, also the daemon's own file size limit

// The 8-byte record that Initialize takes by value.
struct VexHostArg {
    int32_t value;   // -1
    bool flag;       // false
    uint8_t pad[3];  // no value
};
static_assert(sizeof(VexHostArg) == 8, "VexHostArg is 8 bytes");

#pragma pack(push, 1)
// Scan options, 77 bytes: all 0 but the fields that VexEngine::fillScanOption sets.
struct _SCANOPTION {
    uint8_t bytes[77];
};
static_assert(sizeof(_SCANOPTION) == 77, "_SCANOPTION is 77 bytes");

// Scan result, 138 bytes, zeroed by the caller.
struct _SCANRESULT {
    uint8_t bytes[138];
};
static_assert(sizeof(_SCANRESULT) == 138, "_SCANRESULT is 138 bytes");
#pragma pack(pop)

constexpr size_t VEX_RESULT_INFECTED_OFFSET = 0;
constexpr size_t VEX_RESULT_NAME_OFFSET = 5;
constexpr size_t VEX_RESULT_NAME_MAX = sizeof(_SCANRESULT) - VEX_RESULT_NAME_OFFSET;  // 133, terminator included

constexpr size_t VEX_OPTION_FLAGS_OFFSET = 8;  // four bytes of 1
constexpr size_t VEX_OPTION_MAX_SIZE_OFFSET = 12;
constexpr size_t VEX_OPTION_ZERO1_OFFSET = 16;
constexpr size_t VEX_OPTION_ZERO2_OFFSET = 20;
constexpr size_t VEX_OPTION_LAST_OFFSET = 24;  // -1

// The engine's objects. Each starts with a pointer to its table of operations; the order of the
// declarations below is the order of that table. The interfaces have no virtual destructor:
// objects are never deleted through them.
class ITarget {
public:
    virtual int32_t Release() = 0;
};

class ITargetFactory {
public:
    virtual int32_t CreateTargetByPath(ITarget** target, const char* path, int32_t kind, uint32_t flags,
                                       int32_t reserved) = 0;
};

class IScanner {
public:
    virtual int32_t Release() = 0;
    virtual int32_t Close(int32_t reserved) = 0;
    virtual int32_t ScanTarget(ITarget* target, _SCANOPTION* option, _SCANRESULT* result) = 0;
    virtual int32_t QueryComponent(uint32_t id, void** component) = 0;
    virtual int32_t Stop() = 0;
};

class IScanHost {
public:
    virtual int32_t Initialize(uint32_t folderSize, const char* folder, VexHostArg arg, void* reserved1,
                               void* reserved2, int32_t reserved3) = 0;
    virtual int32_t Uninitialize(int32_t reserved) = 0;
    virtual int32_t Start(int32_t arg) = 0;
    virtual int32_t CreateScanner(IScanner** scanner) = 0;
};

// The library's one exported entry point, looked up by this name.
constexpr const char* VEX_CREATE_INSTANCE_SYMBOL = "CreateInstance";
constexpr const char* VEX_ENGINE_LIBRARY_NAME = "libSCANHOST.so";
extern "C" {
typedef int32_t (*VexCreateInstanceFn)(void* reserved1, void* reserved2, uint32_t flags, IScanHost** host);
}
