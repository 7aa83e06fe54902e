// Captures the logger's raw lines for one test and waits for expected lines with a deadline.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/recording_sink.h"

class LogCapture {
public:
    LogCapture() : m_lines(std::make_shared<RecordedLines>()) {
        logger::Logger::instance().attach(std::make_unique<RecordingSink>(m_lines, false));
    }
    ~LogCapture() { logger::Logger::instance().detachAll(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::pair<int, std::string>> entries() const { return m_lines->snapshot(); }

    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& entry : entries()) {
            out.push_back(entry.second);
        }
        return out;
    }

    // The lines that contain needle, in order.
    std::vector<std::string> matching(const std::string& needle) const {
        std::vector<std::string> out;
        for (const auto& text : texts()) {
            if (text.find(needle) != std::string::npos) {
                out.push_back(text);
            }
        }
        return out;
    }

    size_t count(const std::string& needle) const { return matching(needle).size(); }

    // Index of the first line equal to text, or -1.
    int indexOf(const std::string& text) const {
        const auto all = texts();
        for (size_t i = 0; i < all.size(); ++i) {
            if (all[i] == text) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    // Waits until at least n lines contain needle; false when the deadline passes first.
    bool waitFor(const std::string& needle, size_t n = 1,
                 std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (count(needle) < n) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    void clear() {
        std::lock_guard<std::mutex> lock(m_lines->mutex);
        m_lines->lines.clear();
    }

private:
    std::shared_ptr<RecordedLines> m_lines;
};
