// The scripted host client: answers per path, the replier thread, and the record of calls.
#include "scantap-host/scripted_client.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace scantap_host {

namespace {
// Answers the library's callbacks from a table of scripts by path and, where a script asks for it,
// sends the verdict to the driver from inside requestVerdict or from a replier thread. One mutex
// guards the scripts, the recorded calls, the serial and the reply queue, which the callbacks and
// that thread share. isInfected stamps the record it is lent, and requestVerdict checks the stamp.
// Without a driver set, verdicts are dropped.
constexpr uint64_t INFO_MAGIC = 0x5343414e54415021ULL;
}

// The thread starts at once, so m_replier must stay the last member: the mutex, queue and stop
// flag it uses are then already built.
ScriptedClient::ScriptedClient() : m_replier([this] { replierLoop(); }) {}

ScriptedClient::~ScriptedClient() {
    stopReplies();
}

void ScriptedClient::setDriver(IRealTimeDrvr* driver) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_driver = driver;
}

void ScriptedClient::script(const std::string& path, const FileScript& script) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_scripts[path] = script;
}

void ScriptedClient::setDefaultScript(const FileScript& script) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_default = script;
}

void ScriptedClient::setBypass(bool bypass) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bypass = bypass;
}

void ScriptedClient::setRecording(bool on) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_recording = on;
}

std::vector<ClientCall> ScriptedClient::calls() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

void ScriptedClient::clearCalls() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.clear();
}

std::vector<std::string> ScriptedClient::callNames(const std::string& path) const {
    std::vector<std::string> names;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const ClientCall& call : m_calls) {
        if (call.path == path) {
            names.push_back(call.name);
        }
    }
    return names;
}

bool ScriptedClient::fileInfoIntact() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_infoIntact;
}

FileScript ScriptedClient::scriptFor(const char* path) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_scripts.find(std::string_view(path));
    return it == m_scripts.end() ? m_default : it->second;
}

void ScriptedClient::record(const char* name, const char* path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_recording) {
        m_calls.push_back(ClientCall{name, path != nullptr ? path : "", gettid()});
    }
}

bool ScriptedClient::isScanBypassed() {
    record("isScanBypassed", nullptr);
    // Locked only after record() has returned, as that takes the same non-recursive mutex.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bypass;
}

bool ScriptedClient::isQuarantined(const char* path) {
    record("isQuarantined", path);
    return scriptFor(path).quarantined;
}

bool ScriptedClient::isExcluded(const char* path) {
    record("isExcluded", path);
    return scriptFor(path).excluded;
}

bool ScriptedClient::isInfected(const char* path, ClientFileInfo* info) {
    record("isInfected", path);
    const FileScript script = scriptFor(path);
    // Sleeps without the mutex, so a slow scan holds up neither other callbacks nor the replier.
    std::this_thread::sleep_for(script.scanDelay);
    // Fill the whole lent record, as a host that keeps scan details would.
    std::memset(static_cast<void*>(info), 0xA5, sizeof(ClientFileInfo));
    info->magic = INFO_MAGIC;
    std::strncpy(info->path, path, sizeof(info->path) - 1);
    // strncpy adds no terminator when the path fills the array, and the bytes there are 0xA5 from
    // the fill.
    info->path[sizeof(info->path) - 1] = '\0';
    std::lock_guard<std::mutex> lock(m_mutex);
    info->serial = ++m_serial;
    if (reinterpret_cast<uintptr_t>(info) % alignof(std::max_align_t) != 0) {
        m_infoIntact = false;
    }
    return script.infected;
}

void ScriptedClient::requestVerdict(const char* path, ClientFileInfo* info) {
    record("requestVerdict", path);
    const FileScript script = scriptFor(path);
    IRealTimeDrvr* driver;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The path comparison stops where isInfected cut it, so a longer path still matches.
        if (info->magic != INFO_MAGIC || info->serial != m_serial ||
            std::strncmp(info->path, path, sizeof(info->path) - 1) != 0) {
            m_infoIntact = false;
        }
        driver = m_driver;
        if (script.reply == FileScript::Reply::FromThread) {
            m_replies.push_back(
                PlannedReply{std::chrono::steady_clock::now() + script.replyDelay, path, script.verdict});
            // Wakes the replier to choose again: if it sleeps towards a reply 500 ms away, one due
            // in 100 ms must go first.
            m_replyWake.notify_one();
        }
    }
    // Replies after the lock is released, so the driver may call back into this client.
    if (script.reply == FileScript::Reply::Inline && driver != nullptr) {
        driver->reply(path, script.verdict);
    }
}

// Waits for a reply already being sent, so none reaches the driver after this returns. A second
// call, as from the destructor, finds nothing to join. Never call it from the replier thread,
// which would join itself.
void ScriptedClient::stopReplies() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopReplier = true;
        m_replies.clear();
    }
    m_replyWake.notify_one();
    if (m_replier.joinable()) {
        m_replier.join();
    }
}

void ScriptedClient::replierLoop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stopReplier) {
        if (m_replies.empty()) {
            m_replyWake.wait(lock);
            continue;
        }
        const auto next = std::min_element(m_replies.begin(), m_replies.end(),
                                           [](const PlannedReply& a, const PlannedReply& b) { return a.due < b.due; });
        if (next->due > std::chrono::steady_clock::now()) {
            m_replyWake.wait_until(lock, next->due);
            // The queue may have changed during the wait, so the stop flag and the earliest reply
            // are looked up afresh.
            continue;
        }
        // Copied because the erase invalidates the iterator, and the queue may change once the
        // lock is released.
        const PlannedReply due = *next;
        m_replies.erase(next);
        IRealTimeDrvr* driver = m_driver;
        lock.unlock();
        if (driver != nullptr) {
            driver->reply(due.path.c_str(), due.verdict);
        }
        lock.lock();
    }
}

}  // namespace scantap_host
