// A host client for libScanTap whose answers are scripted per path: quarantined, excluded,
// infected (with a verdict replied from another thread after a delay, from inside
// requestVerdict, or never), or clean. It records every callback with its thread id.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "scantap-host/host_interfaces.h"

namespace scantap_host {

struct FileScript {
    enum class Reply { Never, FromThread, Inline };

    bool quarantined = false;
    bool excluded = false;
    bool infected = false;
    Reply reply = Reply::Never;
    IRealTimeDrvr::EnReply verdict = IRealTimeDrvr::Deny;
    std::chrono::milliseconds replyDelay{0};  // for FromThread
    std::chrono::milliseconds scanDelay{0};   // how long isInfected takes, as a real scan would

    static FileScript infectedReplied(IRealTimeDrvr::EnReply verdict, std::chrono::milliseconds delay) {
        FileScript s;
        s.infected = true;
        s.reply = Reply::FromThread;
        s.verdict = verdict;
        s.replyDelay = delay;
        return s;
    }
};

struct ClientCall {
    std::string name;  // the callback's name, e.g. "isQuarantined"
    std::string path;  // empty for isScanBypassed
    pid_t tid;
};

class ScriptedClient : public IRealTimeDrvClient {
public:
    ScriptedClient();
    ~ScriptedClient();
    ScriptedClient(const ScriptedClient&) = delete;
    ScriptedClient& operator=(const ScriptedClient&) = delete;

    // The driver that verdicts are replied to; set before init.
    void setDriver(IRealTimeDrvr* driver);
    void script(const std::string& path, const FileScript& script);
    void setDefaultScript(const FileScript& script);
    void setBypass(bool bypass);
    void setRecording(bool on);

    std::vector<ClientCall> calls() const;
    void clearCalls();
    // The calls about one path, by name only, in order.
    std::vector<std::string> callNames(const std::string& path) const;
    // False once requestVerdict saw another record, address or alignment than isInfected gave.
    bool fileInfoIntact() const;
    // Drops the replies not yet sent and stops the replier thread.
    void stopReplies();

    bool isScanBypassed() override;
    bool isQuarantined(const char* path) override;
    bool isExcluded(const char* path) override;
    bool isInfected(const char* path, ClientFileInfo* info) override;
    void requestVerdict(const char* path, ClientFileInfo* info) override;

private:
    struct PlannedReply {
        std::chrono::steady_clock::time_point due;
        std::string path;
        IRealTimeDrvr::EnReply verdict;
    };

    FileScript scriptFor(const char* path) const;
    void record(const char* name, const char* path);
    void replierLoop();

    mutable std::mutex m_mutex;
    std::map<std::string, FileScript, std::less<>> m_scripts;  // looked up without a copy
    FileScript m_default;
    bool m_bypass = false;
    bool m_recording = true;
    std::vector<ClientCall> m_calls;
    uint64_t m_serial = 0;
    bool m_infoIntact = true;
    IRealTimeDrvr* m_driver = nullptr;

    std::condition_variable m_replyWake;
    std::vector<PlannedReply> m_replies;
    bool m_stopReplier = false;
    std::thread m_replier;
};

}  // namespace scantap_host
