// Whether this process runs in a mount namespace of its own. libScanTap marks every suitable
// mount it sees, so its hosts and end-to-end tests run only away from the machine's namespace.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

namespace scantap_host {

namespace detail {
inline std::string mountNamespaceOf(long pid) {
    char link[64];
    std::snprintf(link, sizeof(link), "/proc/%ld/ns/mnt", pid);
    char target[64] = {};
    return readlink(link, target, sizeof(target) - 1) > 0 ? target : "";
}

inline long parentOf(long pid) {
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/%ld/stat", pid);
    FILE* stat = std::fopen(path, "r");
    if (stat == nullptr) {
        return 0;
    }
    // "pid (comm) state ppid ...": comm may hold blanks and parentheses, so skip to the last ')'.
    char buffer[1024] = {};
    const size_t n = std::fread(buffer, 1, sizeof(buffer) - 1, stat);
    std::fclose(stat);
    const std::string text(buffer, n);
    const size_t close = text.rfind(')');
    long ppid = 0;
    if (close == std::string::npos || std::sscanf(text.c_str() + close + 1, " %*c %ld", &ppid) != 1) {
        return 0;
    }
    return ppid;
}
}  // namespace detail

// True when some ancestor process (one whose namespace can be read) runs in another mount
// namespace: this process was moved into a private one, as tools/run-isolated does.
inline bool inPrivateMountNamespace() {
    const std::string mine = detail::mountNamespaceOf(getpid());
    if (mine.empty()) {
        return false;
    }
    for (long pid = getppid(); pid > 1; pid = detail::parentOf(pid)) {
        const std::string theirs = detail::mountNamespaceOf(pid);
        if (!theirs.empty() && theirs != mine) {
            return true;
        }
    }
    const std::string init = detail::mountNamespaceOf(1);
    return !init.empty() && init != mine;
}

}  // namespace scantap_host
