// A logger sink for tests that records every entry it receives.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/logger.h"

// The sink and its creator share one record through a shared_ptr, so the lines stay readable after
// the sink is destroyed, and one mutex guards appends against readers.
struct RecordedLines {
    std::mutex mutex;
    std::vector<std::pair<int, std::string>> lines;

    std::vector<std::pair<int, std::string>> snapshot() {
        std::lock_guard<std::mutex> lock(mutex);
        // Copied while the lock is held, so the caller walks it without locking.
        return lines;
    }
};

class RecordingSink : public logger::LogTo {
public:
    RecordingSink(std::shared_ptr<RecordedLines> out, bool formatted) : m_out(std::move(out)), m_formatted(formatted) {}
    void write(int level, const std::string& text) override {
        std::lock_guard<std::mutex> lock(m_out->mutex);
        m_out->lines.emplace_back(level, text);
    }
    bool wantsFormatted() override { return m_formatted; }

private:
    std::shared_ptr<RecordedLines> m_out;
    bool m_formatted;
};
