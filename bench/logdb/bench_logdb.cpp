// bench_logdb: the log database's typed queries measured against the floor, the same SQL through
// the bare sqlite3 C API, on generated logs of antivirus events; and the write queue's drain rate.
//
//   bench_logdb [--rows N[,N...]] [--repeat R] [--fixtures DIR]
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "log_db_generator.h"
#include "logdb/log_records.h"
#include "logdb/vex_logs.h"
#include "side_by_side.h"

namespace {

using sidebyside::Case;
using sidebyside::Clock;
using sidebyside::floorCount;
using sidebyside::msSince;

// What a row costs at the floor: the same columns read into plain values and kept.
struct FloorRow {
    // The fields are grouped by type, not by column: floorSelect fills them from columns 0 to 8 in
    // the order id, logDate, path, malware, action, status, scanId, alertId, sha1.
    int64_t id, logDate, alertId;
    int action, status;
    std::string path, malware, scanId;
    unsigned char sha1[20];
};

// Copies by byte count, so a zero byte inside the value is kept. SQLite returns a null pointer for
// NULL and for an empty blob, and both become an empty string.
std::string text(sqlite3_stmt* statement, int column) {
    const char* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
    const int size = sqlite3_column_bytes(statement, column);
    return bytes ? std::string(bytes, static_cast<size_t>(size)) : std::string();
}

// Steps through the whole result and keeps each row until the end, so the floor pays for copying
// and memory as well as for the query. The SQL must yield the nine columns in the order read
// below; a failed prepare ends the process.
size_t floorSelect(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "prepare failed: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
    std::vector<FloorRow> rows;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        FloorRow row;
        row.id = sqlite3_column_int64(statement, 0);
        row.logDate = sqlite3_column_int64(statement, 1);
        row.path = text(statement, 2);
        row.malware = text(statement, 3);
        row.action = sqlite3_column_int(statement, 4);
        row.status = sqlite3_column_int(statement, 5);
        row.scanId = text(statement, 6);
        row.alertId = sqlite3_column_int64(statement, 7);
        const void* blob = sqlite3_column_blob(statement, 8);
        // The copy is capped at the 20 bytes of sha1. A 32-byte blob gives its first 20, a 16-byte
        // one leaves the last four at the zero set below.
        const int size = std::min(sqlite3_column_bytes(statement, 8), 20);
        std::memset(row.sha1, 0, sizeof(row.sha1));
        if (blob && size > 0) {
            std::memcpy(row.sha1, blob, static_cast<size_t>(size));
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(statement);
    return rows.size();
}

// Turns LogDate from Unix seconds into local time text and compares the day at its start: in a UTC
// zone 1709640000 becomes "03/05/2024 12:00:00" and matches. The column sits inside a function
// call, so the text has to be computed for the rows tested.
const char kDateFilter[] =
    "strftime('%m/%d/%Y %H:%M:%S', datetime([LogDate], 'unixepoch'), 'localtime') LIKE '03/05/2024%'";

// Opens one generated file through CVexLogs and again through a bare read-only connection, then
// pairs each query with its floor. The caller must pass n of at least 250, since n - 250 is
// unsigned and would wrap.
void benchQueries(const std::string& fixtures, uint64_t n, int repeat) {
    const std::string path = sidebyside::fixture(fixtures, "avevents", n, logdbgen::Mix{0, 1, 0, 0, 0});
    CVexLogs logs;
    if (!logs.OpenDB(path.c_str())) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        std::exit(1);
    }
    sqlite3* floorDb = nullptr;
    sqlite3_open_v2(path.c_str(), &floorDb, SQLITE_OPEN_READONLY, nullptr);
    // Keeps temporary sort data in memory, so the floor's sorts do not write temporary files.
    sqlite3_exec(floorDb, "PRAGMA temp_store = MEMORY;", nullptr, nullptr, nullptr);

    const std::string select = CLogMalwareEventBase::GetTableDef()->GetSelectSql();
    const std::string count = CLogMalwareEventBase::GetTableDef()->GetRowCountSql();
    // Builds one query for both sides. For "LogDate ASC", 250, 500 the label is "LogDate ASC 250
    // @500" and the floor's SQL ends in "ORDER BY LogDate ASC LIMIT 250 OFFSET 500". The strings
    // are captured by value because the case outlives this call.
    auto page = [&](const std::string& order, uint64_t limit, uint64_t offset) {
        const std::string limitText = std::to_string(limit), offsetText = std::to_string(offset);
        const std::string sql = select + " ORDER BY " + order + " LIMIT " + limitText + " OFFSET " + offsetText;
        return Case{order + " " + limitText + " @" + offsetText,
                    [&logs, order, limitText, offsetText] {
                        CDbRecords<CLogMalwareEventBase> records;
                        logs.Select<CLogMalwareEventBase>(records, "", order, limitText, offsetText);
                        return records.size();
                    },
                    [floorDb, sql] { return floorSelect(floorDb, sql); }};
    };
    std::vector<Case> cases;
    // SQLite steps over the rows an OFFSET skips, so depth has a cost of its own. For n = 100000
    // the offsets are 0, 10000, 50000 and 99750, the last page ending on the last row.
    for (uint64_t offset : {uint64_t{0}, n / 10, n / 2, n - 250}) {
        cases.push_back(page("LogDate ASC", 250, offset));
    }
    cases.push_back(page("Path DESC", 250, n / 2));
    cases.push_back(page("LogDate ASC", 2000, n / 2));
    cases.push_back(Case{"count", [&logs] { return size_t{logs.GetTableRowCount<CLogMalwareEventBase>("")}; },
                         [floorDb, count] { return floorCount(floorDb, count); }});
    cases.push_back(Case{"count with the date filter",
                         [&logs] { return size_t{logs.GetTableRowCount<CLogMalwareEventBase>(kDateFilter)}; },
                         [floorDb, count] { return floorCount(floorDb, count + " WHERE " + kDateFilter); }});

    std::printf("\n%llu antivirus events (%s), median of %d runs:\n", static_cast<unsigned long long>(n), path.c_str(),
                repeat);
    sidebyside::runCases(cases, repeat, sidebyside::Columns{"query", 34, "engine ms", 12, 3});
    // The floor callables hold this raw handle, so it is closed only after the cases have run.
    sqlite3_close(floorDb);
}

// False when the queue did not drain in ten times the time its pauses allow.
bool benchDrain(const std::string& fixtures, int records) {
    const std::string path = fixtures + "/drain.sdb";
    // Rows left from an earlier run would count towards the total awaited below and end the wait
    // too soon.
    std::remove(path.c_str());
    CVexLogs logs;
    if (!logs.CreateDB(path.c_str())) {
        std::fprintf(stderr, "cannot create %s\n", path.c_str());
        std::exit(1);
    }
    const CLogDbClear record("/var/backups");
    const auto start = Clock::now();
    for (int i = 0; i < records; ++i) {
        logs.InsertDeffered(record);
    }
    // Read before the wait, so it covers only what the calls cost the caller, not the writing.
    const double queued = msSince(start);
    // Batches of 100 with 100 ms pauses need records / 1000 seconds of pausing; this allows ten
    // times that plus 10 s. For 10000 records that is 110 s against 10 s.
    const auto deadline = start + std::chrono::seconds(10 + records / 100);
    bool drained = true;
    // Progress is seen only by polling the row count, so the elapsed time can run over by one 5 ms
    // sleep and the count itself.
    while (drained && logs.GetTableRowCount<CLogJobBase>("") < static_cast<unsigned>(records)) {
        drained = Clock::now() < deadline;
        usleep(5000);
    }
    const double elapsed = msSince(start);
    if (drained) {
        std::printf("\nwrite queue, %d records: InsertDeffered %.2f us per call; drained in %.2f s, %.0f records/s\n",
                    records, queued * 1000 / records, elapsed / 1000, records / (elapsed / 1000));
        std::printf("  (batches of 100 with a 100 ms pause after each: at most about 1000 records/s)\n");
    } else {
        std::fprintf(stderr, "the write queue did not drain %d records in %.0f s\n", records, elapsed / 1000);
    }
    // Closed first, so that the file is no longer in use by this object when it is removed.
    logs.CloseDB();
    std::remove(path.c_str());
    return drained;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<uint64_t> sizes = {100000, 1000000};
    int repeat = 5;
    std::string fixtures = BENCH_FIXTURES_DIR;
    // Options are taken in pairs of name and value; a last argument without a partner is not
    // looked at.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--rows") {
            sizes.clear();
            // strtok cuts the argument in place: "1000,5000" gives two sizes, which replace the
            // defaults.
            for (char* part = std::strtok(argv[i + 1], ","); part; part = std::strtok(nullptr, ",")) {
                sizes.push_back(std::strtoull(part, nullptr, 10));
            }
        } else if (option == "--repeat") {
            repeat = std::max(1, std::atoi(argv[i + 1]));
        } else if (option == "--fixtures") {
            fixtures = argv[i + 1];
        } else {
            std::fprintf(stderr, "usage: bench_logdb [--rows N[,N...]] [--repeat R] [--fixtures DIR]\n");
            return 2;
        }
    }
    ::mkdir(fixtures.c_str(), 0755);
    for (uint64_t n : sizes) {
        // Also stops text that is not a number, which strtoull turns into 0.
        if (n < 250) {
            std::fprintf(stderr, "--rows: at least 250\n");
            return 2;
        }
        benchQueries(fixtures, n, repeat);
    }
    if (!benchDrain(fixtures, 10000)) {
        return 1;
    }
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("\npeak RSS: %.1f MiB\n", usage.ru_maxrss / 1024.0);
    return 0;
}
