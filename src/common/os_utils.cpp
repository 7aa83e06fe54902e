// The MIT-SHM rule over uname's release and version texts.
#include "os_utils.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace OsUtils {

namespace {

// A uname field as text; the fields are NUL-terminated, the bound only guards the array.
template <std::size_t N>
std::string fieldText(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

}  // namespace

COperationSystem::COperationSystem(const std::string& name, const std::string& lastVersionSupportedMITSHM,
                                   const utsname& systemInfo)
    : COperationSystem(name, lastVersionSupportedMITSHM, systemInfo, std::cout) {}

// The stream is kept as a pointer, so `out` must outlive this object. The usability test reads the
// two strings initialised before it, which relies on the members' declaration order.
COperationSystem::COperationSystem(const std::string& name, const std::string& lastVersionSupportedMITSHM,
                                   const utsname& systemInfo, std::ostream& out)
    : m_name(name),
      m_lastVersionSupportedMITSHM(lastVersionSupportedMITSHM),
      m_release(fieldText(systemInfo.release)),
      m_version(fieldText(systemInfo.version)),
      m_usable(m_lastVersionSupportedMITSHM.size() < m_release.size()),
      m_out(&out) {
    // Equal lengths count as unusable too: against "4.13.0" the release text needs at least seven
    // characters.
    if (!m_usable) {
        *m_out << "could not obtain version strings correctly. lastVersionSupportedMITSHM: "
               << m_lastVersionSupportedMITSHM << " systemInfo.release: " << m_release << std::endl;
    }
}

bool COperationSystem::isTheSystemRunningNow() const {
    return m_version.find(m_name) != std::string::npos;
}

std::string COperationSystem::takeBeginStringPart(const std::string& text, int count) {
    if (count <= 0) {
        return std::string();
    }
    // A count beyond the end of the text yields the whole text.
    return text.substr(0, static_cast<std::size_t>(count));
}

std::string COperationSystem::removeAllDots(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '.'), text.end());
    return text;
}

int COperationSystem::parseVersionAsInt(const std::string& text, unsigned long count) {
    // The cut comes before the dots are removed, so `count` includes the dots: six characters of
    // "4.15.0-20-generic" give "4.15.0", then 4150. Parsing stops at the first character that is
    // not a digit, and text without leading digits gives 0.
    const std::string digits = removeAllDots(text.substr(0, count));
    return static_cast<int>(std::strtol(digits.c_str(), nullptr, 10));
}

int COperationSystem::getLastSupportedMITSHMVersion() const {
    return parseVersionAsInt(m_lastVersionSupportedMITSHM, m_lastVersionSupportedMITSHM.size());
}

int COperationSystem::realVesrion() const {
    // The release is cut to the length of the last supported version, which leaves the build
    // suffix out of the number when both have the same layout.
    return parseVersionAsInt(m_release, m_lastVersionSupportedMITSHM.size());
}

bool COperationSystem::supportsMITSHMOnRoot() const {
    // The constructor has already reported this case, so no ON or OFF line follows.
    if (!m_usable) {
        return false;
    }
    const int running = realVesrion();
    const int limit = getLastSupportedMITSHMVersion();
    // The limit itself still counts as supported. With "4.8.4" as the limit, release
    // "4.9.0-8-amd64" is cut to "4.9.0", and 490 against 484 turns the extension off.
    const bool supported = running <= limit;
    *m_out << "turning MITSHM " << (supported ? "ON " : "OFF ") << "for " << m_name << " " << m_release << std::endl;
    return supported;
}

bool osSupportsMITSHMFromRoot() {
    return osSupportsMITSHMFromRoot(::uname, std::cout);
}

bool osSupportsMITSHMFromRoot(const UnameFunction& unameFunction, std::ostream& out) {
    utsname systemInfo;
    std::memset(&systemInfo, 0, sizeof(systemInfo));
    if (unameFunction(&systemInfo) != 0) {
        const int error = errno;  // taken before the stream can change it
        out << "could not determine OS version. errno Code: " << error << std::endl;
        return false;
    }
    const COperationSystem ubuntu("Ubuntu", "4.13.0", systemInfo, out);
    // The first name found in the version text decides alone; Debian is tried only when "Ubuntu"
    // does not occur there.
    if (ubuntu.isTheSystemRunningNow()) {
        return ubuntu.supportsMITSHMOnRoot();
    }
    const COperationSystem debian("Debian", "4.8.4", systemInfo, out);
    if (debian.isTheSystemRunningNow()) {
        return debian.supportsMITSHMOnRoot();
    }
    // A system matching neither name has no version limit here, so the answer is yes.
    return true;
}

}  // namespace OsUtils
