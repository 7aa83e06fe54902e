// The process-wide logging facade: one instance per process, sinks attached by the embedding
// program, no level filtering.
#pragma once

#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

// The logger must be one object per process, also when libScanTap (which carries this code)
// is loaded into a host that has its own copy: keep default visibility for these symbols.
#define TVL_LOGGER_API __attribute__((visibility("default")))

namespace logger {

enum Level : int {
    LEVEL_FATAL = 0,
    LEVEL_ALERT = 1,
    LEVEL_CRIT = 2,
    LEVEL_ERROR = 3,
    LEVEL_WARNING = 4,
    LEVEL_NOTICE = 5,
    LEVEL_INFO = 6,
    LEVEL_DEBUG = 7,
};

// A destination for log entries; owned by the logger once attached.
class TVL_LOGGER_API LogTo {
public:
    virtual ~LogTo();
    virtual void write(int level, const std::string& text) = 0;
    virtual bool wantsFormatted() = 0;
};

class TVL_LOGGER_API Logger {
public:
    // Inline on purpose: g++ gives the function-local static a unique global binding, so every
    // shared object of the process that carries this header ends up on the same instance.
    static Logger& instance() {
        static Logger s_instance;
        return s_instance;
    }

    void log(int level, const std::string& text) const;
    // Whether any sink is attached: a caller may skip composing a line that nobody would get.
    bool hasSinks() const;
    std::string formatMessage(int level, const std::string& text) const;

    // Appends an owned sink. Sinks run with the logger's mutex held and must not log.
    void attach(std::unique_ptr<LogTo> sink);
    // Removes and destroys that one sink, if attached; the others stay.
    void detach(const LogTo* sink);
    // Removes every sink (used by embedding programs when they shut down their outputs).
    void detachAll();

    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;
    ~Logger();

private:
    Logger();

    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<LogTo>> m_sinks;
    std::string m_timeFormat;
    int m_level;
};

const char* levelName(int level);

}  // namespace logger

// A log statement: composes the text in a fresh stream and hands it to the facade.
#define TVL_LOG(level, expr)                                              \
    do {                                                                  \
        std::ostringstream tvl_log_stream_;                               \
        tvl_log_stream_ << expr;                                          \
        ::logger::Logger::instance().log((level), tvl_log_stream_.str()); \
    } while (0)

#define TVL_LOG_ERROR(expr) TVL_LOG(::logger::LEVEL_ERROR, expr)
#define TVL_LOG_WARNING(expr) TVL_LOG(::logger::LEVEL_WARNING, expr)
#define TVL_LOG_INFO(expr) TVL_LOG(::logger::LEVEL_INFO, expr)
#define TVL_LOG_DEBUG(expr) TVL_LOG(::logger::LEVEL_DEBUG, expr)
