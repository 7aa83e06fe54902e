// dlopen of libScanTap and the binding of its entry points.
#include "scantap-host/scantap_loader.h"

#include <dlfcn.h>

namespace scantap_host {

// Resolves all the library's symbols up front and then looks up both entry points; on either
// failure error() holds the reason and ok() stays false, so test ok() before calling through the
// pointers.
ScanTapLibrary::ScanTapLibrary(const std::string& path) {
    m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_handle == nullptr) {
        m_error = dlerror();
        return;
    }
    m_getScanTap = reinterpret_cast<GetScanTapFn>(dlsym(m_handle, "getScanTap"));
    m_release = reinterpret_cast<ReleaseRealTimeDrvrFn>(dlsym(m_handle, "releaseRealTimeDrvr"));
    if (!ok()) {
        m_error = "entry points missing";
    }
}

ScanTapLibrary::~ScanTapLibrary() {
    if (m_handle != nullptr) {
        dlclose(m_handle);
    }
}

const char* builtLibraryPath() {
    return SCANTAP_LIBRARY_PATH;
}

}  // namespace scantap_host
