// Writes a realistic log database: every log table, every kind of record, times spread over months,
// NULLs where the schema allows them and texts with quotes, percent signs, underscores and non-ASCII.
#pragma once

#include <cstdint>
#include <string>

namespace logdbgen {

// Relative weights of the five record kinds among the generated rows.
struct Mix {
    unsigned jobs = 10;
    unsigned avEvents = 60;
    unsigned configChanges = 10;
    unsigned alerts = 15;
    unsigned deviceEvents = 5;
};

struct Options {
    std::string path;  // a new file; an existing one is refused
    uint64_t rows = 0;
    uint64_t seed = 1;
    Mix mix;
    int64_t firstLogDate = 1704067200;  // 2024-01-01 00:00:00 UTC
    int64_t spanSeconds = 180 * 86400;  // the records' times spread over this span, oldest first
};

struct Counts {
    uint64_t jobs = 0;
    uint64_t avEvents = 0;
    uint64_t configChanges = 0;
    uint64_t alerts = 0;
    uint64_t deviceEvents = 0;
    uint64_t total() const { return jobs + avEvents + configChanges + alerts + deviceEvents; }
};

// Parses "J:A:C:L:D" (jobs, antivirus events, configuration changes, alerts, device events).
bool parseMix(const std::string& text, Mix& mix);

// Creates the file with the log schema and writes the rows in one transaction. The same options
// give the same file. Throws std::runtime_error (or SQLite::Exception) on failure.
Counts generate(const Options& options);

}  // namespace logdbgen
