// What the IPCModule tests share: a raw listener in a temporary folder standing in for the agent,
// and capture of the IPC library's system-log lines.
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "ipc/ipc_module.h"
#include "ipc/ipc_syslog.h"
#include "ipc_test_support.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace ipctest {

// System-log lines written while capture is on.
class SyslogCapture {
public:
    SyslogCapture() {
        {
            std::lock_guard<std::mutex> lock(mutex());
            store().clear();
        }
        ipclog::setHook(&SyslogCapture::record);
    }
    ~SyslogCapture() { ipclog::setHook(nullptr); }
    static std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(mutex());
        return store();
    }
    static int count(const std::string& text) {
        int n = 0;
        for (const auto& line : lines()) {
            n += line == text ? 1 : 0;
        }
        return n;
    }

private:
    static void record(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex());
        store().push_back(text);
    }
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& store() {
        static std::vector<std::string> lines;
        return lines;
    }
};

// A listening socket at <temp>/agent that the module connects to.
struct FakeAgentSocket {
    SocketTempDir dir;
    std::string path = dir.file("agent");
    int listening = listenRaw(path);
    ~FakeAgentSocket() {
        if (listening >= 0) {
            ::close(listening);
        }
    }
    communicator::ExtAddress address() const {
        return communicator::ExtAddress(path, 0, std::make_shared<TestSocketFactory>());
    }
};

// Connects the module to the socket and waits for the connection; returns its probe, with the
// accepted far end in `peer`.
inline std::shared_ptr<ConnectionProbe> connectModule(FakeAgentSocket& agent,
                                                      const std::shared_ptr<RecordingConnectionFactory>& factory,
                                                      int& peer) {
    IPCModule::Instance()->setRequiredPeerUid(::getuid());
    if (IPCModule::Instance()->connect(agent.address(), factory, nullptr) != 0) {
        return nullptr;
    }
    peer = acceptRaw(agent.listening);
    if (peer < 0 ||
        !eventually([&] { return !factory->probes().empty() && factory->probes().back()->connects() == 1; })) {
        return nullptr;
    }
    return factory->probes().back();
}

}  // namespace ipctest
