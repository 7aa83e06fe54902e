// The logger facade: delivery of entries to sinks, formatting, and the closing line at exit.
#include "logger.h"

#include <cstring>
#include <ctime>

namespace logger {

// Entries pass from log through one list of owned sinks, and each sink chooses between the raw
// text and a line carrying time and level. One mutex guards that list in log, hasSinks, attach,
// detach, detachAll and the destructor, so a sink being written to cannot be removed halfway. The
// entry's level selects its tag but filters nothing.
LogTo::~LogTo() = default;

const char* levelName(int level) {
    switch (level) {
        case LEVEL_FATAL:
            return "FATAL";
        case LEVEL_ALERT:
            return "ALERT";
        case LEVEL_CRIT:
            return "CRIT";
        case LEVEL_ERROR:
            return "ERROR";
        case LEVEL_WARNING:
            return "WARNING";
        case LEVEL_NOTICE:
            return "NOTICE";
        case LEVEL_INFO:
            return "INFO";
        case LEVEL_DEBUG:
            return "DEBUG";
        default:
            return "TEST";
    }
}

Logger::Logger() : m_timeFormat("%Y-%m-%d %X"), m_level(LEVEL_INFO) {}

Logger::~Logger() {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& sink : m_sinks) {
        if (!sink) {
            continue;
        }
        // This runs during static destruction, where an escaping exception ends the process:
        // a sink that fails loses its closing line and the others still get theirs.
        try {
            sink->write(LEVEL_DEBUG, "LOGGER CLOSED");
        } catch (...) {
        }
    }
}

// The mutex stays locked through every write, so entries reach the sinks whole and in one order,
// and a slow sink holds up other threads that log.
void Logger::log(int level, const std::string& text) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& sink : m_sinks) {
        if (!sink) {
            continue;
        }
        if (sink->wantsFormatted()) {
            sink->write(level, formatMessage(level, text));
        } else {
            sink->write(level, text);
        }
    }
}

bool Logger::hasSinks() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_sinks.empty();
}

// Takes no lock, because log calls it with the non-recursive mutex already held. An error entry
// "disk full" ends up as the time text followed by " [ERROR] disk full".
std::string Logger::formatMessage(int level, const std::string& text) const {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char timeText[100];
    std::memset(timeText, 0, sizeof(timeText));
    std::strftime(timeText, sizeof(timeText), m_timeFormat.c_str(), &local);

    std::string line(timeText);
    line += " [";
    line += levelName(level);
    line += "] ";
    line += text;
    return line;
}

void Logger::attach(std::unique_ptr<LogTo> sink) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sinks.push_back(std::move(sink));
}

void Logger::detach(const LogTo* sink) {
    // Declared outside the locked block so that the sink's destructor runs after the mutex is
    // released.
    std::unique_ptr<LogTo> removed;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_sinks.begin(); it != m_sinks.end(); ++it) {
            if (it->get() == sink) {
                removed = std::move(*it);
                m_sinks.erase(it);
                break;
            }
        }
    }
}

void Logger::detachAll() {
    std::vector<std::unique_ptr<LogTo>> old;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The swap empties the list under the lock; the old sinks are destroyed after it, when
        // `old` goes out of scope.
        old.swap(m_sinks);
    }
}

}  // namespace logger
