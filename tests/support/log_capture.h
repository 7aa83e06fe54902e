// Captures what the logger receives while a test runs, with queries over the lines and a
// bounded wait for lines still to come.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/logger.h"
#include "support/eventually.h"
#include "support/recording_sink.h"

// Attaches a sink of the test's own for as long as it lives, then detaches that sink only.
class ScopedSink {
public:
    explicit ScopedSink(std::unique_ptr<logger::LogTo> sink) : m_sink(sink.get()) {
        logger::Logger::instance().attach(std::move(sink));
    }
    ~ScopedSink() { logger::Logger::instance().detach(m_sink); }
    ScopedSink(const ScopedSink&) = delete;
    ScopedSink& operator=(const ScopedSink&) = delete;

private:
    const logger::LogTo* m_sink;
};

// Attaches a recording sink for as long as it lives and detaches that sink (only) when it goes.
class LogCapture {
public:
    LogCapture() : m_lines(std::make_shared<RecordedLines>()) {
        auto sink = std::make_unique<RecordingSink>(m_lines, false);
        m_sink = sink.get();
        logger::Logger::instance().attach(std::move(sink));
    }
    ~LogCapture() { logger::Logger::instance().detach(m_sink); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Level and raw text of every line, in order.
    std::vector<std::pair<int, std::string>> entries() const { return m_lines->snapshot(); }

    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& entry : entries()) {
            out.push_back(entry.second);
        }
        return out;
    }
    // The lines of one level, in order.
    std::vector<std::string> texts(int level) const {
        std::vector<std::string> out;
        for (const auto& [lineLevel, text] : entries()) {
            if (lineLevel == level) {
                out.push_back(text);
            }
        }
        return out;
    }
    std::vector<std::string> errors() const { return texts(logger::LEVEL_ERROR); }

    // The lines that contain `needle`, in order.
    std::vector<std::string> matching(const std::string& needle) const {
        std::vector<std::string> out;
        for (const auto& text : texts()) {
            if (text.find(needle) != std::string::npos) {
                out.push_back(text);
            }
        }
        return out;
    }
    std::size_t count(const std::string& needle) const { return matching(needle).size(); }
    bool mentions(const std::string& needle) const { return count(needle) > 0; }

    // The lines of `level` that begin with `prefix`.
    std::vector<std::string> starting(const std::string& prefix, int level = logger::LEVEL_ERROR) const {
        std::vector<std::string> out;
        for (const std::string& line : texts(level)) {
            if (line.compare(0, prefix.size(), prefix) == 0) {
                out.push_back(line);
            }
        }
        return out;
    }

    // Whether a line of `level` reads exactly `text`.
    bool contains(int level, const std::string& text) const {
        for (const auto& entry : entries()) {
            if (entry.first == level && entry.second == text) {
                return true;
            }
        }
        return false;
    }
    // Index of the first line equal to `text`, or -1.
    int indexOf(const std::string& text) const {
        const auto all = texts();
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (all[i] == text) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    // Waits until at least `n` lines contain `needle`; false when the deadline passes first.
    bool waitFor(const std::string& needle, std::size_t n = 1,
                 std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) const {
        return eventually([&] { return count(needle) >= n; }, timeout, std::chrono::milliseconds(2));
    }

    void clear() {
        std::lock_guard<std::mutex> lock(m_lines->mutex);
        m_lines->lines.clear();
    }

private:
    std::shared_ptr<RecordedLines> m_lines;
    const logger::LogTo* m_sink = nullptr;
};
