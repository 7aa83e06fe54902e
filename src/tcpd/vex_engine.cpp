// The engine binding: library loading, host start and stop, and the per-command scanner.
#include "tcpd/vex_engine.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kFolderLimit = 1024;  // the engine's folder buffer, terminator included

// Copies the value bytewise, so the offset need not be aligned for an int32_t; the caller keeps
// offset plus four bytes inside the option.
void putInt32(_SCANOPTION& option, size_t offset, int32_t value) {
    std::memcpy(option.bytes + offset, &value, sizeof value);
}

}  // namespace

// Cuts the program's own path at its last slash, so "/opt/scan/tcpd" gives "/opt/scan". The folder
// is written only once a slash is found.
bool executableFolder(std::string& folder) {
    char link[32];
    std::snprintf(link, sizeof link, "/proc/%d/exe", static_cast<int>(getpid()));
    char buffer[kFolderLimit];
    const ssize_t length = readlink(link, buffer, sizeof buffer);
    // A result that fills the buffer may have been cut short.
    if (length < 0 || static_cast<size_t>(length) >= sizeof buffer) {
        return false;
    }
    // readlink adds no terminator, so the length it returned bounds the string.
    const std::string path(buffer, static_cast<size_t>(length));
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return false;
    }
    folder = path.substr(0, slash);
    return folder.size() + 1 <= kFolderLimit;
}

// The host's code lives in the library, so the host is shut down before the library is unloaded.
VexEngine::~VexEngine() {
    Shutdown();
    if (m_lib != nullptr) {
        dlclose(m_lib);
        m_lib = nullptr;
    }
}

// Moves the whole process into the program's folder, loads the engine from there and starts a
// host. Negative codes from the engine are passed on unchanged.
int32_t VexEngine::Init() {
    std::string folder;
    if (!executableFolder(folder)) {
        return VEX_E_FAIL;
    }
    if (chdir(folder.c_str()) != 0) {
        return VEX_E_FAIL;
    }
    const std::string library = folder + "/" + VEX_ENGINE_LIBRARY_NAME;
    m_lib = dlopen(library.c_str(), RTLD_LAZY);
    if (m_lib == nullptr) {
        return VEX_E_FAIL;
    }
    m_createInstance = reinterpret_cast<VexCreateInstanceFn>(dlsym(m_lib, VEX_CREATE_INSTANCE_SYMBOL));
    if (m_createInstance == nullptr) {
        return VEX_E_FAIL;
    }
    IScanHost* host = nullptr;
    int32_t rc = m_createInstance(nullptr, nullptr, VEX_CREATE_INSTANCE_FLAGS, &host);
    if (rc < 0) {
        return rc;
    }
    if (host == nullptr) {
        return VEX_E_FAIL;
    }
    VexHostArg arg{};
    arg.value = -1;
    arg.flag = false;
    // The size counts the terminator: "/opt/scan" is passed as 10.
    rc = host->Initialize(static_cast<uint32_t>(folder.size() + 1), folder.c_str(), arg, nullptr, nullptr, 0);
    if (rc < 0) {
        return rc;
    }
    rc = host->Start(VEX_HOST_START_ARG);
    if (rc < 0) {
        // Initialize has already succeeded here, so a failed start is undone before returning.
        host->Uninitialize(0);
        return rc;
    }
    // Published last: until the host has started, a HostLease finds null and takes no lease.
    m_host.store(host);
    return rc;
}

int32_t VexEngine::Shutdown() {
    // The exchange lets just one caller take the host down; a later call gets null and returns 0.
    // From here on new leases find null too, so the count can only fall.
    IScanHost* host = m_host.exchange(nullptr);
    if (host == nullptr) {
        return 0;
    }
    // Scan commands that already hold the host finish before it goes away.
    std::unique_lock<std::mutex> lock(m_leaseMutex);
    m_leaseCond.wait(lock, [this] { return m_leases == 0; });
    lock.unlock();
    host->Uninitialize(0);
    return 0;
}

// Bytes that no line below sets stay zero because the whole option is cleared first.
void VexEngine::fillScanOption(_SCANOPTION& option) {
    std::memset(&option, 0, sizeof option);
    for (size_t i = 0; i < 4; ++i) {
        option.bytes[VEX_OPTION_FLAGS_OFFSET + i] = 1;
    }
    putInt32(option, VEX_OPTION_MAX_SIZE_OFFSET, static_cast<int32_t>(VEX_MAX_SCAN_SIZE));
    putInt32(option, VEX_OPTION_ZERO1_OFFSET, 0);
    putInt32(option, VEX_OPTION_ZERO2_OFFSET, 0);
    putInt32(option, VEX_OPTION_LAST_OFFSET, -1);
}

VexEngine::HostLease::HostLease(VexEngine& engine) : m_engine(engine) {
    // Reading the host and counting the lease under one lock means Shutdown, which takes the same
    // lock after clearing the host, sees every lease that got it.
    std::lock_guard<std::mutex> lock(engine.m_leaseMutex);
    m_host = engine.m_host.load();
    if (m_host != nullptr) {
        ++engine.m_leases;
    }
}

VexEngine::HostLease::~HostLease() {
    // A lease that found no host was never counted, so it must not lower the count.
    if (m_host == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_engine.m_leaseMutex);
    if (--m_engine.m_leases == 0) {
        m_engine.m_leaseCond.notify_all();
    }
}

// Both members are set only after the scanner and its factory were obtained, so a failed call
// leaves the object empty. A second call without Shutdown between is refused with VEX_E_FAIL.
int32_t VexEngine::SyncScanner::Init(IScanHost* host) {
    if (host == nullptr) {
        return VEX_E_POINTER;
    }
    if (m_scanner != nullptr) {
        return VEX_E_FAIL;
    }
    IScanner* scanner = nullptr;
    int32_t rc = host->CreateScanner(&scanner);
    if (rc < 0) {
        return rc;
    }
    if (scanner == nullptr) {
        return VEX_E_FAIL;
    }
    void* factory = nullptr;
    rc = scanner->QueryComponent(VEX_TARGET_FACTORY_ID, &factory);
    if (rc < 0 || factory == nullptr) {
        // The scanner is not kept, so it is given back to the engine here.
        scanner->Release();
        // A success code with a null factory becomes VEX_E_FAIL, so callers need only test the
        // code.
        return rc < 0 ? rc : VEX_E_FAIL;
    }
    m_scanner = scanner;
    m_factory = static_cast<ITargetFactory*>(factory);
    return rc;
}

// May be called repeatedly or without Init; afterwards Init can be used again.
int32_t VexEngine::SyncScanner::Shutdown() {
    m_factory = nullptr;
    if (m_scanner != nullptr) {
        m_scanner->Stop();
        m_scanner->Close(0);
        m_scanner->Release();
        m_scanner = nullptr;
    }
    return 0;
}

int32_t VexEngine::SyncScanner::CreateTargetByPath(const char* path, ITarget** target) {
    if (path == nullptr || target == nullptr) {
        return VEX_E_POINTER;
    }
    if (m_factory == nullptr) {
        return VEX_E_FAIL;
    }
    return m_factory->CreateTargetByPath(target, path, VEX_TARGET_PATH_KIND, VEX_TARGET_PATH_FLAGS, 0);
}

// Only the target is checked for null; option and result reach the engine as given.
int32_t VexEngine::SyncScanner::ScanTarget(ITarget* target, _SCANOPTION* option, _SCANRESULT* result) {
    if (target == nullptr) {
        return VEX_E_POINTER;
    }
    if (m_scanner == nullptr) {
        return VEX_E_FAIL;
    }
    return m_scanner->ScanTarget(target, option, result);
}
