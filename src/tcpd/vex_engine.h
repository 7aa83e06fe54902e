// VexEngine: loads the engine library from the daemon's own folder, creates and starts its host,
// and lends the host to scan commands; SyncScanner: one engine scanner for one scan command.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "tcpd/engine_interface.h"

class VexEngine {
public:
    class SyncScanner {
    public:
        SyncScanner() = default;
        SyncScanner(const SyncScanner&) = delete;
        SyncScanner& operator=(const SyncScanner&) = delete;

        int32_t Init(IScanHost* host);
        int32_t Shutdown();
        int32_t CreateTargetByPath(const char* path, ITarget** target);
        int32_t ScanTarget(ITarget* target, _SCANOPTION* option, _SCANRESULT* result);

    private:
        IScanner* m_scanner = nullptr;
        ITargetFactory* m_factory = nullptr;
    };

    // Holds the host for the length of one scan command. While any lease is held, Shutdown
    // waits before it uninitialises the host; once Shutdown has begun, new leases carry null.
    class HostLease {
    public:
        explicit HostLease(VexEngine& engine);
        ~HostLease();
        HostLease(const HostLease&) = delete;
        HostLease& operator=(const HostLease&) = delete;
        IScanHost* host() const { return m_host; }

    private:
        VexEngine& m_engine;
        IScanHost* m_host;
    };

    VexEngine() = default;
    virtual ~VexEngine();
    VexEngine(const VexEngine&) = delete;
    VexEngine& operator=(const VexEngine&) = delete;

    int32_t Init();
    int32_t Shutdown();

    // The options record handed to the engine with every file.
    static void fillScanOption(_SCANOPTION& option);

private:
    void* m_lib = nullptr;
    VexCreateInstanceFn m_createInstance = nullptr;
    std::atomic<IScanHost*> m_host{nullptr};

    std::mutex m_leaseMutex;
    std::condition_variable m_leaseCond;
    unsigned m_leases = 0;
};

// The folder of the running executable, without a trailing "/", read from /proc; false when the
// link cannot be read or does not fit the engine's 1024-byte folder limit.
bool executableFolder(std::string& folder);
