// Typed paged queries over a real log file: the statements they build, failures, counts, and
// several threads paging one engine while its queue drains.
#include <atomic>
#include <thread>

#include "log_db_generator.h"
#include "logdb/log_records.h"
#include "logdb/vex_logs.h"
#include "logdb_test_support.h"
#include "support/eventually.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

using logdbtest::scalar;

namespace {

using namespace std::chrono_literals;

class TypedQueries : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_logs.CreateDB(m_path.c_str())); }

    void insertEvent(const std::string& path) {
        CLogMalwareEventBase event(path.c_str(), "M", CLogMalwareEventBase::ACTION_DELETE, true, {}, nullptr);
        m_logs.InsertDeffered(event);
    }
    // The statement of the last Select, from its DEBUG line.
    std::string lastStatement() {
        const auto lines = m_log.starting("SELECT ", logger::LEVEL_DEBUG);
        return lines.empty() ? std::string() : lines.back();
    }

    TempDir m_dir;
    const std::string m_path = m_dir.file("vexlogs.sdb");
    LogCapture m_log;
    CVexLogs m_logs;
};

TEST_F(TypedQueries, StatementClauses) {
    struct Case {
        const char* where;
        const char* order;
        const char* limit;
        const char* offset;
        const char* suffix;
    };
    const Case cases[] = {
        {"", "", "", "", ""},
        {"", "LogDate ASC", "250", "500", " ORDER BY LogDate ASC LIMIT 250 OFFSET 500"},
        {"", "", "", "500", ""},  // an offset without a limit is ignored
        {"", "", "250", "", " LIMIT 250"},
        {"(Status = 2) AND Path LIKE '%a%'", "Path DESC", "", "",
         " WHERE (Status = 2) AND Path LIKE '%a%' ORDER BY Path DESC"},
    };
    const std::string select = CLogMalwareEventBase::GetTableDef()->GetSelectSql();
    for (const Case& c : cases) {
        CDbRecords<CLogMalwareEventBase> records;
        EXPECT_TRUE(m_logs.Select<CLogMalwareEventBase>(records, c.where, c.order, c.limit, c.offset));
        EXPECT_EQ(lastStatement(), select + c.suffix);
    }
    EXPECT_TRUE(m_log.errors().empty());
}

TEST_F(TypedQueries, PagesComeInOrderAndKeepEveryRowLoaded) {
    for (const char* path : {"/c", "/a", "/b", "/d"}) {
        insertEvent(path);
    }
    m_logs.CloseDB();
    ASSERT_TRUE(m_logs.OpenDB(m_path.c_str()));
    CDbRecords<CLogMalwareEventBase> all;
    ASSERT_TRUE(m_logs.Select<CLogMalwareEventBase>(all, "", "", "", ""));
    std::vector<std::string> natural;
    for (const auto& record : all) {
        natural.push_back(record->m_path);
    }
    EXPECT_EQ(natural, (std::vector<std::string>{"/c", "/a", "/b", "/d"}));

    CDbRecords<CLogMalwareEventBase> page;
    ASSERT_TRUE(m_logs.Select<CLogMalwareEventBase>(page, "", "Path ASC", "2", "1"));
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page.front()->m_path, "/b");
    EXPECT_EQ(page.back()->m_path, "/c");
    EXPECT_NE(page.front()->m_id, 0u);
}

// A fragment with quotes and LIKE wildcards, escaped as the filters must write them, reaches the
// statement unchanged and finds exactly the rows it names.
TEST_F(TypedQueries, EscapedLiteralsInTheFilter) {
    for (const char* path : {"/home/o'brien/100%_done.exe", "/home/obrien/100x done.exe", "/home/o'brien/100%.exe"}) {
        insertEvent(path);
    }
    m_logs.CloseDB();
    ASSERT_TRUE(m_logs.OpenDB(m_path.c_str()));
    const std::string where = "Path LIKE '%o''brien/100\\%\\_%' ESCAPE '\\'";
    CDbRecords<CLogMalwareEventBase> found;
    ASSERT_TRUE(m_logs.Select<CLogMalwareEventBase>(found, where, "", "", ""));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front()->m_path, "/home/o'brien/100%_done.exe");
    EXPECT_EQ(m_logs.GetTableRowCount<CLogMalwareEventBase>(where), 1u);
}

TEST_F(TypedQueries, FailuresReturnFalseAndLogTheStatement) {
    insertEvent("/a");
    m_logs.CloseDB();
    ASSERT_TRUE(m_logs.OpenDB(m_path.c_str()));
    CDbRecords<CLogMalwareEventBase> records;
    EXPECT_FALSE(m_logs.Select<CLogMalwareEventBase>(records, "NoSuchColumn = 1", "", "250", "0"));
    EXPECT_TRUE(records.empty());
    const std::string statement =
        std::string(CLogMalwareEventBase::GetTableDef()->GetSelectSql()) + " WHERE NoSuchColumn = 1 LIMIT 250 OFFSET 0";
    EXPECT_EQ(m_log.starting("[CVexSqliteDB::Select] Select failed. stm: " + statement + "; Error: ").size(), 1u);

    // An unterminated literal (a filter that did not escape a quote) fails the same way.
    EXPECT_FALSE(m_logs.Select<CLogMalwareEventBase>(records, "Path = 'o'brien'", "", "", ""));
    EXPECT_EQ(m_log.starting("[CVexSqliteDB::Select] Select failed.").size(), 2u);

    m_logs.CloseDB();
    const size_t errors = m_log.errors().size();
    EXPECT_FALSE(m_logs.Select<CLogMalwareEventBase>(records, "", "", "", ""));
    EXPECT_EQ(m_logs.GetTableRowCount<CLogMalwareEventBase>(""), 0u);
    EXPECT_EQ(m_log.errors().size(), errors);  // closed: no log
}

// SQLite prepares only a text's first statement: a fragment that ends it early would drop the page
// limit (every row comes back) and leave the rest unread. Such a text is refused.
TEST_F(TypedQueries, FragmentWithASecondStatementIsRefused) {
    for (const char* path : {"/a", "/b", "/c"}) {
        insertEvent(path);
    }
    m_logs.CloseDB();
    ASSERT_TRUE(m_logs.OpenDB(m_path.c_str()));
    const std::string fragment = "1=1; DROP TABLE Jobs";
    CDbRecords<CLogMalwareEventBase> records;
    EXPECT_FALSE(m_logs.Select<CLogMalwareEventBase>(records, fragment, "", "1", "0"));
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(m_log
                  .starting("[CVexSqliteDB::Select] Select failed. stm: " +
                            std::string(CLogMalwareEventBase::GetTableDef()->GetSelectSql()) + " WHERE " + fragment +
                            " LIMIT 1 OFFSET 0; Error: the text holds more than one statement")
                  .size(),
              1u);
    EXPECT_EQ(m_logs.GetTableRowCount<CLogMalwareEventBase>("1=1; SELECT 1"), 0u);
    EXPECT_EQ(m_log.starting("[CVexSqliteDB::GettableRowCount] Select Count(*) failed.").size(), 1u);
    EXPECT_EQ(m_logs.GetTableRowCount<CLogJobBase>(""), 0u);  // the table is still there
    EXPECT_EQ(m_log.starting("[CVexSqliteDB::GettableRowCount]").size(), 1u);
    EXPECT_EQ(m_logs.GetTableRowCount<CLogMalwareEventBase>("1=1 "), 3u);  // blanks at the end are no statement
}

TEST_F(TypedQueries, FragmentWithACommentIsRefusedAndQuotedMarksAreNot) {
    for (const char* path : {"/a--b", "/c/*d", "/e"}) {
        insertEvent(path);
    }
    m_logs.CloseDB();
    ASSERT_TRUE(m_logs.OpenDB(m_path.c_str()));
    for (const char* fragment : {"1=1 --", "1=1 /*", "1=1 /* */", "Path = '/e' -- '"}) {
        SCOPED_TRACE(fragment);
        CDbRecords<CLogMalwareEventBase> records;
        EXPECT_FALSE(m_logs.Select<CLogMalwareEventBase>(records, fragment, "", "1", "0"));
        EXPECT_TRUE(records.empty());
        EXPECT_EQ(m_logs.GetTableRowCount<CLogMalwareEventBase>(fragment), 0u);
    }
    EXPECT_EQ(m_log.starting("[CVexSqliteDB::Select] Select failed.").size(), 4u);
    // Comment marks inside quoted text are data, not comments.
    CDbRecords<CLogMalwareEventBase> records;
    EXPECT_TRUE(m_logs.Select<CLogMalwareEventBase>(records, "Path = '/a--b' OR \"Path\" = '/c/*d'", "", "5", "0"));
    EXPECT_EQ(records.size(), 2u);
    EXPECT_EQ(m_logs.GetTableRowCount<CLogMalwareEventBase>("Path LIKE '%--%' OR [Path] LIKE '%/*%'"), 2u);
}

TEST_F(TypedQueries, RowCounts) {
    for (const char* path : {"/a", "/b", "/c"}) {
        insertEvent(path);
    }
    m_logs.CloseDB();
    ASSERT_TRUE(m_logs.OpenDB(m_path.c_str()));
    EXPECT_EQ(m_logs.GetTableRowCount<CLogMalwareEventBase>(""), 3u);
    EXPECT_EQ(m_logs.GetTableRowCount<CLogMalwareEventBase>("Path > '/a'"), 2u);
    EXPECT_EQ(m_logs.GetTableRowCount<CLogMalwareEventBase>("Path = '/none'"), 0u);
    EXPECT_TRUE(m_log.errors().empty());
    EXPECT_EQ(m_logs.GetTableRowCount<CLogMalwareEventBase>("Path = "), 0u);
    EXPECT_EQ(
        m_log
            .starting("[CVexSqliteDB::GettableRowCount] Select Count(*) failed. stm: SELECT Count(*) FROM AvEvents "
                      "WHERE Path = ; Error: ")
            .size(),
        1u);
}

TEST_F(TypedQueries, AlertsLoadAsAntivirusAlerts) {
    m_logs.InsertDeffered(CLogAvAlert("advice", "question", 7));
    m_logs.CloseDB();
    ASSERT_TRUE(m_logs.OpenDB(m_path.c_str()));
    CDbRecords<CLogAvAlert> alerts;
    ASSERT_TRUE(m_logs.Select<CLogAvAlert>(alerts, "", "", "", ""));
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts.front()->m_eventId, 7u);
    EXPECT_EQ(alerts.front()->m_question, "question");
    EXPECT_EQ(m_logs.GetTableRowCount<CLogAvAlert>(""), 1u);
}

// A row another writer filled with a bad number is handed on: the page stays whole, so a paging
// source's offset (the rows it was given) stays exact.
TEST_F(TypedQueries, BadNumericConfigRowKeepsThePageWhole) {
    m_logs.ExecuteSql(
        "INSERT INTO ConfigChanges (LogDate, Action, ObjectType, OldValue, NewValue) VALUES "
        "(1, 3, 38, '1', '2'), (2, 3, 38, 'one', '2'), (3, 3, 38, '3', '4')",
        false);
    CDbRecords<CLogConfigChangedBase> page;
    EXPECT_TRUE(m_logs.Select<CLogConfigChangedBase>(page, "", "LogDate ASC", "250", "0"));
    ASSERT_EQ(page.size(), 3u);
    EXPECT_EQ(page.back()->m_newInt, 4);
    EXPECT_EQ(m_log.starting("[CLogConfigChangedBase::Load] Error: ").size(), 1u);
}

// The viewer pages on its GUI thread and its record-search thread at once while the engine's
// queue drains: every page must come back whole.
TEST_F(TypedQueries, ThreadsPagingOneEngineGetFullPages) {
    m_logs.CloseDB();
    std::remove(m_path.c_str());
    logdbgen::Options options;
    options.path = m_path;
    options.rows = 3000;
    options.mix = logdbgen::Mix{0, 1, 0, 0, 0};
    logdbgen::generate(options);
    ASSERT_TRUE(m_logs.OpenDB(m_path.c_str()));

    std::atomic<bool> writing{true};
    std::atomic<int> queued{0};
    std::thread writer([&] {
        for (int i = 0; writing && i < 2000; ++i, ++queued) {
            m_logs.InsertDeffered(CLogDbClear("writer"));
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::atomic<int> shortPages{0}, failures{0};
    auto reader = [&](int pageSize) {
        for (int round = 0; round < 3; ++round) {
            for (int offset = 0; offset < 3000; offset += pageSize) {
                CDbRecords<CLogMalwareEventBase> page;
                if (!m_logs.Select<CLogMalwareEventBase>(page, "", "Id ASC", std::to_string(pageSize),
                                                         std::to_string(offset))) {
                    ++failures;
                }
                if (page.size() != static_cast<size_t>(std::min(pageSize, 3000 - offset))) {
                    ++shortPages;
                }
                m_logs.GetTableRowCount<CLogMalwareEventBase>("Status = 1");
            }
        }
    };
    std::thread gui(reader, 250);
    std::thread search(reader, 2000);
    gui.join();
    search.join();
    writing = false;
    writer.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(shortPages, 0);
    m_logs.CloseDB();
    EXPECT_GT(queued, 0);
    EXPECT_EQ(scalar(*std::make_unique<SQLite::Database>(m_path), "SELECT count(*) FROM Jobs WHERE Name = 'writer'"),
              queued);
}

// The viewer reloads its log on the GUI thread: a query running on another thread keeps its own
// hold on the connection and simply ends, true or false, never touching a freed one.
TEST_F(TypedQueries, CloseAndReopenWhileAnotherThreadPages) {
    for (int i = 0; i < 300; ++i) {
        insertEvent("/p" + std::to_string(i));
    }
    m_logs.CloseDB();
    ASSERT_TRUE(m_logs.OpenDB(m_path.c_str()));
    std::atomic<bool> done{false};
    std::atomic<int> pages{0};
    std::thread reader([&] {
        while (!done) {
            CDbRecords<CLogMalwareEventBase> page;
            if (m_logs.Select<CLogMalwareEventBase>(page, "", "Path ASC", "250", "0")) {
                EXPECT_EQ(page.size(), 250u);
                ++pages;
            }
        }
    });
    for (int i = 0; i < 20; ++i) {
        m_logs.CloseDB();
        ASSERT_TRUE(m_logs.OpenDB(m_path.c_str()));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(eventually([&] { return pages > 0; }, 10s, 2ms));
    done = true;
    reader.join();
}

}  // namespace
