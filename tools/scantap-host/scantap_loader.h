// Loads libScanTap at run time and binds its two entry points, as the agent daemon does.
#pragma once

#include <string>

#include "scantap-host/host_interfaces.h"

namespace scantap_host {

class ScanTapLibrary {
public:
    // Loads the library; ok() tells whether it and both entry points were found.
    explicit ScanTapLibrary(const std::string& path);
    ~ScanTapLibrary();
    ScanTapLibrary(const ScanTapLibrary&) = delete;
    ScanTapLibrary& operator=(const ScanTapLibrary&) = delete;

    bool ok() const { return m_getScanTap != nullptr && m_release != nullptr; }
    const std::string& error() const { return m_error; }

    IRealTimeDrvr* getScanTap(IRealTimeDrvClient* client) { return m_getScanTap(client); }
    void releaseRealTimeDrvr() { m_release(); }

private:
    void* m_handle = nullptr;
    GetScanTapFn m_getScanTap = nullptr;
    ReleaseRealTimeDrvrFn m_release = nullptr;
    std::string m_error;
};

// Where the build put the library.
const char* builtLibraryPath();

}  // namespace scantap_host
