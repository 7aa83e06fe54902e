// A client for unit tests, built on the library's own declarations: answers per path, a record
// of every call, and optional throwing or replying inside a callback.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "scantap/realtime_drvr.h"

// Plays the client's part in unit tests: it answers callbacks from tables the test fills per path
// and logs each call for later checks. The callbacks share one recording step, which logs the
// call, then throws if told to, then looks up the answer. One mutex guards the tables and the log,
// so a test can change or read them while another thread runs callbacks.
struct FakeFileAnswers {
    bool quarantined = false;
    bool excluded = false;
    bool infected = false;
};

class FakeClient : public IRealTimeDrvClient {
public:
    void answer(const std::string& path, FakeFileAnswers answers) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_answers[path] = answers;
    }
    // Called inside requestVerdict (on the processor's thread), e.g. to reply at once.
    void onRequestVerdict(std::function<void(const char*)> action) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_onVerdict = std::move(action);
    }
    // The named callback throws for this path.
    void throwIn(const std::string& callback, const std::string& path) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Holds one callback name per path, so a second throwIn for the same path replaces the
        // first.
        m_throwing[path] = callback;
    }

    std::vector<std::string> calls(const std::string& path) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> out;
        for (const auto& c : m_calls) {
            if (c.second == path) {
                out.push_back(c.first);
            }
        }
        return out;
    }
    size_t callCount() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls.size();
    }

    // Atomic because it is set outside the mutex. Once true it stays true, so one misaligned
    // record among many calls is enough.
    std::atomic<bool> misalignedInfo{false};

    bool isScanBypassed() override {
        record("isScanBypassed", "");
        return false;
    }
    bool isQuarantined(const char* path) override { return record("isQuarantined", path).quarantined; }
    bool isExcluded(const char* path) override { return record("isExcluded", path).excluded; }
    bool isInfected(const char* path, ClientFileInfo* info) override {
        const FakeFileAnswers a = record("isInfected", path);
        std::memset(static_cast<void*>(info), 0x5A, CLIENT_FILE_INFO_SIZE);  // the whole lent record
        // With a max_align_t alignment of 16, an address ending in 0x8 leaves a remainder of 8 and
        // raises the flag.
        if (reinterpret_cast<uintptr_t>(info) % alignof(std::max_align_t) != 0) {
            misalignedInfo = true;
        }
        return a.infected;
    }
    void requestVerdict(const char* path, ClientFileInfo*) override {
        record("requestVerdict", path);
        std::function<void(const char*)> action;
        {
            // The action is copied under the lock but run after it is released, because it may
            // call back into this client, and locking the mutex twice on one thread would
            // deadlock.
            std::lock_guard<std::mutex> lock(m_mutex);
            action = m_onVerdict;
        }
        if (action) {
            action(path);
        }
    }

private:
    FakeFileAnswers record(const char* name, const std::string& path) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Logged before the throw check, so a callback that throws still shows up in calls and
        // callCount.
        m_calls.emplace_back(name, path);
        const auto t = m_throwing.find(path);
        if (t != m_throwing.end() && t->second == name) {
            throw std::runtime_error(std::string(name) + " broke");
        }
        const auto it = m_answers.find(path);
        // A path without an answer counts as not quarantined, not excluded and not infected.
        return it == m_answers.end() ? FakeFileAnswers{} : it->second;
    }

    mutable std::mutex m_mutex;
    std::map<std::string, FakeFileAnswers> m_answers;
    std::map<std::string, std::string> m_throwing;
    std::function<void(const char*)> m_onVerdict;
    std::vector<std::pair<std::string, std::string>> m_calls;
};
