// Stand-in for the plog logging library, which Debian 12 does not package. It carries only what
// the cloud file-lookup settings use: severities, a record with a message stream, appenders,
// the default logger (absent until init() sets one up) and PLOG_INFO, which builds no record
// unless a logger exists and accepts the info severity. No program of the product sets a
// logger up, so in production these records are dropped.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace plog {

enum Severity { none = 0, fatal = 1, error = 2, warning = 3, info = 4, debug = 5, verbose = 6 };

class Record {
public:
    Record(Severity severity, const char* func, std::size_t line, const char* file)
        : m_severity(severity), m_func(func), m_line(line), m_file(file) {}

    template <typename T>
    Record& operator<<(const T& value) {
        m_message << value;
        return *this;
    }

    Severity getSeverity() const { return m_severity; }
    const char* getFunc() const { return m_func; }
    std::size_t getLine() const { return m_line; }
    const char* getFile() const { return m_file; }
    std::string getMessage() const { return m_message.str(); }

private:
    Severity m_severity;
    const char* m_func;
    std::size_t m_line;
    const char* m_file;
    std::ostringstream m_message;
};

class IAppender {
public:
    virtual ~IAppender() = default;
    virtual void write(const Record& record) = 0;
};

class Logger {
public:
    explicit Logger(Severity maxSeverity) : m_maxSeverity(maxSeverity) {}

    Logger& addAppender(IAppender* appender) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (appender) {
            m_appenders.push_back(appender);
        }
        return *this;
    }
    void setMaxSeverity(Severity severity) { m_maxSeverity.store(severity); }
    bool checkSeverity(Severity severity) const { return severity <= m_maxSeverity.load(); }

    void operator+=(const Record& record) {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (IAppender* appender : m_appenders) {
            appender->write(record);
        }
    }

private:
    std::atomic<Severity> m_maxSeverity;
    std::mutex m_mutex;
    std::vector<IAppender*> m_appenders;
};

namespace detail {
inline std::atomic<Logger*>& defaultLogger() {
    static std::atomic<Logger*> s_logger{nullptr};
    return s_logger;
}
}  // namespace detail

// The default logger, or null when none has been set up.
inline Logger* get() {
    return detail::defaultLogger().load();
}

// Sets up the default logger on the first call; later calls add the appender to it.
inline Logger& init(Severity maxSeverity, IAppender* appender) {
    static Logger s_logger(maxSeverity);
    s_logger.addAppender(appender);
    detail::defaultLogger().store(&s_logger);
    return s_logger;
}

}  // namespace plog

#define PLOG_INFO                                                        \
    if (!::plog::get() || !::plog::get()->checkSeverity(::plog::info)) { \
    } else                                                               \
        (*::plog::get()) += ::plog::Record(::plog::info, __func__, __LINE__, __FILE__)
