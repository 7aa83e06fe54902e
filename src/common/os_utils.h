// The MIT-SHM rule: whether the X server's shared-memory extension works for a root client
// on the running kernel and distribution.
#pragma once

#include <sys/utsname.h>

#include <functional>
#include <iosfwd>
#include <string>

namespace OsUtils {

// One known distribution, described against the running kernel's uname record.
class COperationSystem {
public:
    // Writes a "could not obtain version strings correctly" line to `out` when the release text
    // is not longer than the last-version text (the description is then unusable).
    COperationSystem(const std::string& name, const std::string& lastVersionSupportedMITSHM, const utsname& systemInfo);
    COperationSystem(const std::string& name, const std::string& lastVersionSupportedMITSHM, const utsname& systemInfo,
                     std::ostream& out);

    // True when the distribution's name occurs in the kernel's version text.
    bool isTheSystemRunningNow() const;

    static std::string takeBeginStringPart(const std::string& text, int count);
    static std::string removeAllDots(std::string text);
    // The leading decimal number of the first `count` characters of `text` without their dots.
    static int parseVersionAsInt(const std::string& text, unsigned long count);

    int getLastSupportedMITSHMVersion() const;
    int realVesrion() const;
    // Compares the two numbers above and writes "turning MITSHM ON |OFF for <name> <release>".
    bool supportsMITSHMOnRoot() const;

private:
    std::string m_name;
    std::string m_lastVersionSupportedMITSHM;
    std::string m_release;
    std::string m_version;
    bool m_usable;
    std::ostream* m_out;
};

using UnameFunction = std::function<int(utsname*)>;

// True when MIT-SHM may be used by root on this system; false when uname fails.
// Reports its decision on standard output.
bool osSupportsMITSHMFromRoot();
// The same rule over an injected uname and output stream.
bool osSupportsMITSHMFromRoot(const UnameFunction& unameFunction, std::ostream& out);

}  // namespace OsUtils
