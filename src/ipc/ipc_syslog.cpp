// System-log lines of the IPC library.
#include "ipc/ipc_syslog.h"

#include <syslog.h>

#include <atomic>

namespace ipclog {

namespace {
std::atomic<Hook> s_hook{nullptr};
}

void debug(const std::string& text) {
    if (const Hook hook = s_hook.load()) {
        hook(text);
        return;
    }
    ::syslog(LOG_DEBUG, "%s", text.c_str());
}

void setHook(Hook hook) {
    s_hook.store(hook);
}

}  // namespace ipclog
