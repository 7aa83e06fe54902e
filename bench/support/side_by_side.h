// side_by_side.h: what the log benchmarks share to time our code beside the floor (the same SQL
// through the bare sqlite3 C API): the clock, the median of runs, the alternating run of cases and
// its table, the floor's count query and the generated fixtures they read.
#pragma once

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "log_db_generator.h"

namespace sidebyside {

using Clock = std::chrono::steady_clock;

inline double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One operation, as our code does it and as the floor does it; each returns the rows it got.
struct Case {
    std::string name;
    std::function<size_t()> measured;
    std::function<size_t()> floor;
};

// How a benchmark's table looks: its first column's label and width, the label of the measured
// side's column, the width of both time columns and their decimals.
struct Columns {
    const char* operation;
    int nameWidth;
    const char* measured;
    int msWidth;
    int decimals;
};

// The measured side and the floor alternate, so that both meet the same page cache.
inline void runCases(const std::vector<Case>& cases, int repeat, const Columns& columns) {
    std::printf("  %-*s %*s %*s %7s %8s\n", columns.nameWidth, columns.operation, columns.msWidth, columns.measured,
                columns.msWidth, "floor ms", "ratio", "rows");
    for (const Case& c : cases) {
        c.measured();  // warm-up
        c.floor();
        std::vector<double> measured, floor;
        size_t rows = 0, floorRows = 0;
        for (int i = 0; i < repeat; ++i) {
            auto start = Clock::now();
            rows = c.measured();
            measured.push_back(msSince(start));
            start = Clock::now();
            floorRows = c.floor();
            floor.push_back(msSince(start));
        }
        const double m = median(measured), f = median(floor);
        std::printf("  %-*s %*.*f %*.*f %7.3f %8zu%s\n", columns.nameWidth, c.name.c_str(), columns.msWidth,
                    columns.decimals, m, columns.msWidth, columns.decimals, f, f > 0 ? m / f : 0.0, rows,
                    rows == floorRows ? "" : "  (row counts differ!)");
        std::fflush(stdout);
    }
}

// The floor's count: the first column of the first row of a COUNT query.
inline size_t floorCount(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
    sqlite3_step(statement);
    const size_t count = static_cast<size_t>(sqlite3_column_int64(statement, 0));
    sqlite3_finalize(statement);
    return count;
}

inline bool exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// The generated log at fixtures/KIND_N.sdb, made on first use and kept for later runs.
inline std::string fixture(const std::string& fixtures, const char* kind, uint64_t n, const logdbgen::Mix& mix) {
    const std::string path = fixtures + "/" + kind + "_" + std::to_string(n) + ".sdb";
    if (!exists(path)) {
        std::printf("generating %s ...\n", path.c_str());
        std::fflush(stdout);
        const auto start = Clock::now();
        logdbgen::Options options;
        options.path = path;
        options.rows = n;
        options.mix = mix;
        logdbgen::generate(options);
        std::printf("  generated in %.1f s\n", msSince(start) / 1000);
    }
    return path;
}

}  // namespace sidebyside
