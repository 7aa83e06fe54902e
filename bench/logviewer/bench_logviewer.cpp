// bench_logviewer: the log viewer's paging measured against the floor, the same SQL through the bare
// sqlite3 C API, on generated logs of antivirus events and of alerts (no index on the sort columns):
// a fresh model's first page, pages at several depths sorted by date both ways and by a text column,
// counts under each filter form, record searches (time and peak memory), and the count queries of a
// scroll through a real view.
//
//   bench_logviewer [--rows N] [--repeat R] [--fixtures DIR] [--no-search | --missing-only | --search-only]
//
// --missing-only leaves out the search for an id near the end; --search-only runs the searches alone.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <malloc.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QScrollBar>
#include <QTableView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "log_db_generator.h"
#include "logviewer/date_token.h"
#include "logviewer/db_table_model.h"
#include "logviewer/log_paginations.h"
#include "logviewer/sort_key.h"
#include "side_by_side.h"

namespace {

using sidebyside::Case;
using sidebyside::Clock;
using sidebyside::fixture;
using sidebyside::floorCount;
using sidebyside::msSince;

bool g_searchOnly = false;  // --search-only: the record searches alone

// The peak resident size since the last reset, in MiB. Freed heap goes back to the system first, so
// that one search's leftovers do not hide the next one's peak.
void resetPeakRss() {
    malloc_trim(0);
    // Writing 5 here makes Linux set the process's peak resident size back to its current size, so
    // VmHWM then records only later growth.
    std::ofstream("/proc/self/clear_refs") << "5";
}
// Reads the VmHWM line, which is in kB: "VmHWM: 20480 kB" gives 20.0, as strtod skips the blanks
// and stops before the unit. Returns 0 when the line cannot be found.
double peakRssMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
        }
    }
    return 0;
}

// The floor keeps what a row holds as plain values: numbers and byte strings.
struct FloorValue {
    // Filled for integer columns only; any other type goes to text as bytes, and NULL leaves both
    // members at their defaults.
    int64_t number = 0;
    std::string text;
};
using FloorRow = std::vector<FloorValue>;

// Appends to rows without clearing them, which lets floorSearch gather its chunks in one vector.
// The column count comes from the statement, so it serves any select; a failed prepare ends the
// process.
void floorRead(sqlite3* db, const std::string& sql, std::vector<FloorRow>& rows) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "prepare failed: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
    const int columns = sqlite3_column_count(statement);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        FloorRow row(static_cast<size_t>(columns));
        for (int c = 0; c < columns; ++c) {
            if (sqlite3_column_type(statement, c) == SQLITE_INTEGER) {
                row[static_cast<size_t>(c)].number = sqlite3_column_int64(statement, c);
            } else {
                const char* bytes = static_cast<const char*>(sqlite3_column_blob(statement, c));
                if (bytes) {
                    row[static_cast<size_t>(c)].text.assign(bytes,
                                                            static_cast<size_t>(sqlite3_column_bytes(statement, c)));
                }
            }
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(statement);
}

// A paging source that can be put at any depth and counts its count queries.
template <typename Base>
class BenchSource : public Base {
public:
    using Base::Base;
    // As if `handedOut` rows had been handed out, the last of them with `key`.
    void seek(size_t handedOut, const std::optional<logviewer::SortKey>& key) {
        // Writes the base's paging state directly, so a deep page can be measured without loading
        // the rows before it. seek(10000, key) leaves 10000 zero ids, where only their number
        // matters, no page ends, and key as the last one handed out.
        std::lock_guard<std::mutex> lock(this->m_mutex);
        this->m_loadedIds.assign(handedOut, 0);
        this->m_pageEnds.clear();
        this->m_lastKey = key;
    }
    // Counts the call and passes it on unchanged. The method is const, which is why the counter is
    // mutable.
    bool countRecords(uint64_t& count) const override {
        ++counts;
        return Base::countRecords(count);
    }
    bool readNextPage(unsigned int limit, Page& page) override {
        ++pages;
        return Base::readNextPage(limit, page);
    }
    mutable int counts = 0;
    int pages = 0;
};

// The sort key of the row at `position` in `order`, read straight from the file.
std::optional<logviewer::SortKey> keyAt(const std::string& path, const std::string& table, const std::string& column,
                                        const std::string& order, uint64_t position) {
    // Uses a connection of its own that closes on return. The position counts from zero, and the
    // order should include Id: with equal sort values the row at a position would otherwise be
    // undefined.
    SQLite::Database db(path, SQLite::OPEN_READONLY);
    SQLite::Statement query(db, "SELECT " + column + ", Id FROM " + table + " ORDER BY " + order + " LIMIT 1 OFFSET " +
                                    std::to_string(position));
    // A position past the last row has no key.
    if (!query.executeStep()) {
        return std::nullopt;
    }
    return logviewer::SortKey::fromColumn(query.getColumn(0), static_cast<uint64_t>(query.getColumn(1).getInt64()));
}

// The model beside the floor, in this benchmark's columns.
void runCases(const std::vector<Case>& cases, int repeat) {
    sidebyside::runCases(cases, repeat, sidebyside::Columns{"operation", 40, "model ms", 11, 2});
}

// Runs the event loop until the search calls back; returns the rows the model then holds.
size_t modelSearch(const std::shared_ptr<IPagination>& source, const std::vector<QString>& headers, uint64_t id,
                   bool& found) {
    CDBTableModel model(nullptr, source, headers);
    bool done = false;
    // The callback writes to found and done by reference, so this function must not return before
    // it has run; the loop below ensures that.
    model.fetchMoreAndFindRecordIdAsync(id, [&](bool f, QModelIndex) {
        found = f;
        done = true;
    });
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return static_cast<size_t>(model.rowCount());
}

// The same questions straight of SQLite: is the id there, how many rows precede it, then the rows
// up to it in chunks of at most 100,000, each continuing after the last key.
size_t floorSearch(sqlite3* db, const std::string& table, const std::string& select, uint64_t id, bool& found) {
    std::vector<FloorRow> rows;
    found = false;
    std::vector<FloorRow> target;
    floorRead(db, "SELECT LogDate, Id FROM " + table + " WHERE Id = " + std::to_string(id), target);
    // A missing id is settled by this one lookup, with no rows read.
    if (target.empty()) {
        return 0;
    }
    // The pair is compared as a row value, first by date and then by id, which matches the ORDER
    // BY used below. Date 1709251199 and id 42 give "(1709251199, 42)".
    const std::string key = "(" + std::to_string(target[0][0].number) + ", " + std::to_string(id) + ")";
    const uint64_t before = floorCount(db, "SELECT Count(*) FROM " + table + " WHERE (LogDate, Id) < " + key);
    while (!found) {
        const size_t had = rows.size();
        // The rows still needed to reach the target, held between 2000 and 100000. With 250000
        // rows before it the chunks are 100000, 100000 and 50001; with 100 before it, 2000. The
        // inner min keeps the unsigned subtraction from wrapping once more rows are held than
        // needed.
        const uint64_t wanted = std::clamp<uint64_t>(before + 1 - std::min<uint64_t>(had, before + 1), 2000, 100000);
        std::string where;
        // The first chunk starts at the top. Later ones follow the last row held, whose date is
        // column 1 and id column 0, so the two are swapped to fit the comparison.
        if (had > 0) {
            where = " WHERE (LogDate, Id) > (" + std::to_string(rows.back()[1].number) + ", " +
                    std::to_string(rows.back()[0].number) + ")";
        }
        floorRead(db, select + where + " ORDER BY LogDate ASC, Id ASC LIMIT " + std::to_string(wanted), rows);
        // No new rows means the table has ended; without this stop the loop would repeat the same
        // query forever.
        if (rows.size() == had) {
            break;
        }
        // Only the new chunk is scanned, but to its end, so the returned count includes rows after
        // the target.
        for (size_t r = had; r < rows.size(); ++r) {
            found = found || static_cast<uint64_t>(rows[r][0].number) == id;
        }
    }
    return rows.size();
}

// Measures one kind of record on one file: Record supplies the SQL and table name, Converter the
// model's headers. Paging and count cases come first, then the searches if asked for. The n passed
// in must match the file's row count, because page depths and the search target are worked out
// from it.
template <typename Record, typename Converter>
void benchKind(const char* kind, const std::string& path, uint64_t n, int repeat, bool search, bool nearEnd) {
    using Source = BenchSource<CPagination<Record, Converter>>;
    auto logs = std::make_shared<CVexLogs>();
    if (!logs->OpenDB(path.c_str())) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        std::exit(1);
    }
    sqlite3* floorDb = nullptr;
    sqlite3_open_v2(path.c_str(), &floorDb, SQLITE_OPEN_READONLY, nullptr);
    const std::string select = Record::GetTableDef()->GetSelectSql();
    const std::string count = Record::GetTableDef()->GetRowCountSql();
    // Id breaks ties between equal dates. Without it, rows sharing a date could change places
    // between queries, and a page that continues after a key could skip or repeat them.
    const std::string order = "LogDate ASC, Id ASC";
    const std::vector<QString> headers = Converter::getColumnMap()->modelColumns;
    const QString db = QStringLiteral("vexlogs.sdb");

    std::printf("\n%llu %s (%s), sorted by Date, median of %d runs:\n", static_cast<unsigned long long>(n), kind,
                path.c_str(), repeat);
    std::vector<Case> cases;
    cases.push_back(Case{"first page of a fresh model",
                         [&] {
                             // Source and model are made anew on every call, so no run finds rows
                             // loaded by the one before; their construction is part of the cost.
                             auto source = std::make_shared<Source>(db, logs);
                             CDBTableModel model(nullptr, source, headers);
                             model.sort(1, Qt::AscendingOrder);
                             if (model.canFetchMore(QModelIndex())) {
                                 model.fetchMore(QModelIndex());
                             }
                             return static_cast<size_t>(model.rowCount());
                         },
                         [&] {
                             std::vector<FloorRow> rows;
                             if (floorCount(floorDb, count) > 0) {
                                 floorRead(floorDb, select + " ORDER BY " + order + " LIMIT 250 OFFSET 0", rows);
                             }
                             return rows.size();
                         }});
    const std::string table = Record::GetTableDef()->GetTableName();
    // The first two letters tell the kinds apart: "antivirus events" starts with "an", "alerts"
    // with "al". A new kind starting with "an" would need a Malware column here and a Path column
    // in the filters below.
    const std::string textColumn = kind[0] == 'a' && kind[1] == 'n' ? "Malware" : "Question";
    struct Sort {
        const char* name;
        QString header;
        std::string column;
        Qt::SortOrder order;
    };
    // The header goes to the source and the column into the floor's SQL. Both must mean the same
    // column, including the header at index 3 and textColumn, or the two sides would sort
    // differently.
    const Sort sorts[] = {
        {"Date ASC", QStringLiteral("Date"), "LogDate", Qt::AscendingOrder},
        {"Date DESC", QStringLiteral("Date"), "LogDate", Qt::DescendingOrder},
        {"text ASC", Converter::getColumnMap()->modelColumns[3], textColumn, Qt::AscendingOrder},
    };
    for (const Sort& sort : sorts) {
        const bool down = sort.order == Qt::DescendingOrder;
        const char* direction = down ? "DESC" : "ASC";
        // Id takes the direction of the sort column, as in "LogDate DESC, Id DESC", so one row
        // comparison can express the rows after a key.
        const std::string sortOrder = sort.column + " " + direction + ", Id " + direction;
        for (uint64_t depth : {uint64_t{0}, uint64_t{10000}, uint64_t{100000}, uint64_t{500000}, n - 250}) {
            // Leaves out depths without a full page, and 500000 when the last page starts there
            // too. With n = 1000 depths 0 and 750 remain; with n = 1000000 all five do.
            if (depth + 250 > n || (depth == 500000 && n - 250 == 500000)) {
                continue;
            }
            auto source = std::make_shared<Source>(db, logs);
            source->setSortingOptions(sort.header, sort.order);
            // The page starts after this key, so it belongs to the row just before: depth 10000
            // needs the key at position 9999. Depth 0 has no row before it.
            const auto key = depth == 0 ? std::nullopt : keyAt(path, table, sort.column, sortOrder, depth - 1);
            const std::string after = key ? " WHERE " + logviewer::rowsAfter(sort.column, down, *key) : "";
            cases.push_back(Case{"page of 250 at " + std::to_string(depth) + ", " + sort.name,
                                 [source, depth, key] {
                                     // Fetching a page moves the source on, so each run first puts
                                     // it back to the same depth.
                                     source->seek(depth, key);
                                     return source->getNextPage(false).size();
                                 },
                                 [&, after, sortOrder] {
                                     std::vector<FloorRow> rows;
                                     // The floor also continues from a key instead of using
                                     // OFFSET. The condition and order are copied into the
                                     // callable because the loop's own strings are gone when it
                                     // runs.
                                     floorRead(floorDb, select + after + " ORDER BY " + sortOrder + " LIMIT 250", rows);
                                     return rows.size();
                                 }});
        }
    }
    // The BETWEEN bounds are the first and last second of February 2024 in UTC, 29 days; the day
    // form asks for a single day by its text.
    const std::vector<std::pair<std::string, std::string>> filters = {
        {"none", ""},
        {"BETWEEN", " LogDate BETWEEN 1706745600 AND 1709251199 "},
        {"the day form", " FormatLogDate LIKE '02/15/2024%' "},
        {"a text LIKE",
         std::string("(") + (kind[0] == 'a' && kind[1] == 'n' ? "Path" : "Question") + " LIKE '%a%' ESCAPE '\\')"},
    };
    // With --search-only an empty list takes the place of the filters, so no count is run.
    for (const auto& [name, fragment] : g_searchOnly ? decltype(filters){} : filters) {
        auto source = std::make_shared<Source>(db, logs);
        CDBTableModel model(nullptr, source, headers);
        model.setFilter(QString::fromStdString(fragment));
        // The floor takes the condition back from the model after setFilter, not the fragment
        // above, so both sides count under the same condition.
        const std::string expanded = model.filter().toStdString();
        cases.push_back(Case{
            "count, filter " + name, [source] { return size_t{source->getTotalRecordCount()}; },
            [&, expanded] { return floorCount(floorDb, expanded.empty() ? count : count + " WHERE " + expanded); }});
        runCases({cases.back()}, repeat);  // the model lives only in this scope
        // Taken off again, so that the batch below does not run it a second time, after its model
        // is gone.
        cases.pop_back();
    }
    if (!g_searchOnly) {
        runCases(cases, repeat);
    }

    if (search) {
        std::vector<FloorRow> all;
        // Every id in sort order, so that a target can be picked by its position.
        std::vector<uint64_t> orderIds;
        {
            sqlite3_stmt* statement = nullptr;
            sqlite3_prepare_v2(
                floorDb,
                ("SELECT Id FROM " + std::string(Record::GetTableDef()->GetTableName()) + " ORDER BY " + order).c_str(),
                -1, &statement, nullptr);
            while (sqlite3_step(statement) == SQLITE_ROW) {
                orderIds.push_back(static_cast<uint64_t>(sqlite3_column_int64(statement, 0)));
            }
            sqlite3_finalize(statement);
        }
        std::printf("  %-40s %11s %11s %7s %9s %9s\n", "record search (one run)", "model ms", "floor ms", "ratio",
                    "model MiB", "floor MiB");
        std::vector<std::pair<std::string, uint64_t>> targets;
        if (nearEnd) {
            // Position n - 100 has 99 rows after it, so a search in date order must pass nearly
            // the whole table to reach it.
            targets.emplace_back("an id near the end", orderIds[n - 100]);
        }
        targets.emplace_back("a missing id", uint64_t{999999999999});
        for (const auto& [name, id] : targets) {
            bool modelFound = false, floorFound = false;
            resetPeakRss();
            // Taken right after the reset, so subtracting it leaves only the growth during the
            // search and not what the process already held.
            const double before = peakRssMiB();
            auto start = Clock::now();
            auto source = std::make_shared<Source>(db, logs);
            source->setSortingOptions(QStringLiteral("Date"), Qt::AscendingOrder);
            const size_t rows = modelSearch(source, headers, id, modelFound);
            // Drops this reference before the clock is read, so releasing the source's rows counts
            // towards the model's time, and the memory can be given back before the floor's turn.
            source.reset();
            const double modelMs = msSince(start);
            const double modelPeak = peakRssMiB() - before;
            resetPeakRss();
            const double floorBefore = peakRssMiB();
            start = Clock::now();
            const size_t floorRows = floorSearch(floorDb, table, select, id, floorFound);
            const double floorMs = msSince(start);
            const double floorPeak = peakRssMiB() - floorBefore;
            // The line ends in "differs!" when the two sides disagree on the rows held or on
            // whether the id was found; the times then do not describe equal work.
            std::printf("  %-40s %11.0f %11.0f %7.3f %9.0f %9.0f  (%zu rows, found %d%s)\n",
                        ("search for " + name).c_str(), modelMs, floorMs, modelMs / floorMs, modelPeak, floorPeak, rows,
                        modelFound ? 1 : 0, rows == floorRows && modelFound == floorFound ? "" : "; differs!");
            std::fflush(stdout);
        }
    }
    sqlite3_close(floorDb);
    logs->CloseDB();
}

// How many count queries (and pages) one scroll through 10,000 rows of a real view issues.
void benchScroll(const std::string& path) {
    auto logs = std::make_shared<CVexLogs>();
    logs->OpenDB(path.c_str());
    auto source = std::make_shared<BenchSource<CAvEventsPagination>>(QStringLiteral("vexlogs.sdb"), logs);
    CDBTableModel model(nullptr, source, EventLogRecordConverer::getColumnMap()->modelColumns);
    QTableView view;
    view.resize(1000, 700);
    view.setModel(&model);
    model.sort(1, Qt::AscendingOrder);
    view.show();
    // Lets the view lay itself out and handle its first events before the clock starts.
    QApplication::processEvents();
    const auto start = Clock::now();
    const int step = 20;  // rows per scroll step, as a mouse wheel moves
    // Stops at 10000 rows, or after 100000 steps if the model stops growing, so a smaller table
    // cannot keep the loop running.
    for (int guard = 0; guard < 100000 && model.rowCount() < 10000; ++guard) {
        QScrollBar* bar = view.verticalScrollBar();
        // The maximum is read again at each step because it grows as the model adds rows; the step
        // is cut short at the current end.
        bar->setValue(std::min(bar->maximum(), bar->value() + step));
        QApplication::processEvents();
    }
    // Both counters run from the creation of the source, so they include the sort and the first
    // display, while the time covers the scrolling alone.
    std::printf("\nscroll through %d rows in steps of %d: %d count queries, %d pages, %.0f ms\n", model.rowCount(),
                step, source->counts, source->pages, msSince(start));
    logs->CloseDB();
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before the QApplication, which picks its platform when it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    uint64_t n = 1000000;
    int repeat = 5;
    bool search = true;
    bool nearEnd = true;
    std::string fixtures = BENCH_FIXTURES_DIR;
    // QApplication has already removed the arguments it knows from argc and argv. An option that
    // lacks its value falls through to the usage text.
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--search-only") {
            g_searchOnly = true;
        } else if (option == "--no-search") {
            search = false;
        } else if (option == "--missing-only") {
            nearEnd = false;
        } else if (i + 1 < argc && option == "--rows") {
            n = std::strtoull(argv[++i], nullptr, 10);
        } else if (i + 1 < argc && option == "--repeat") {
            repeat = std::max(1, std::atoi(argv[++i]));
        } else if (i + 1 < argc && option == "--fixtures") {
            fixtures = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: bench_logviewer [--rows N] [--repeat R] [--fixtures DIR] [--no-search | "
                         "--missing-only | --search-only]\n");
            return 2;
        }
    }
    // Keeps the unsigned n - 250 and n - 100 in benchKind from wrapping, and rejects text that
    // strtoull reads as 0.
    if (n < 1000) {
        std::fprintf(stderr, "--rows: at least 1000\n");
        return 2;
    }
    ::mkdir(fixtures.c_str(), 0755);
    const std::string av = fixture(fixtures, "avevents", n, logdbgen::Mix{0, 1, 0, 0, 0});
    const std::string alerts = fixture(fixtures, "alerts", n, logdbgen::Mix{0, 0, 0, 1, 0});
    benchKind<CLogMalwareEventBase, EventLogRecordConverer>("antivirus events", av, n, repeat, search, nearEnd);
    benchKind<CLogAvAlert, AlertLogRecordConverer>("alerts", alerts, n, repeat, search, nearEnd);
    if (!g_searchOnly) {
        benchScroll(av);
    }
    return 0;
}
