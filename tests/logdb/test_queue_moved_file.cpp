// The write queue when the log file is removed or replaced under the open engine (a rotation, a
// restore, a clear through the agent, an administrator's rm): later records go to the file now at
// the path, none is kept from it for ever, and what no file can take is bounded.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "logdb/log_records.h"
#include "logdb/vex_logs.h"
#include "logdb_test_support.h"
#include "support/eventually.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

using logdbtest::scalar;
using namespace std::chrono_literals;

namespace {

class Logs : public CVexLogs {
public:
    explicit Logs(size_t bound = kQueueBoundWithoutFile) { m_queueBoundWithoutFile = bound; }
    using CVexSqliteDB::QueuedCount;
};

// The immutable attribute: not even root may write the file while it is set. Cleared again when
// this goes, so the test's folder can be removed.
class Immutable {
public:
    explicit Immutable(const std::string& path) : m_path(path) { m_set = change(true); }
    ~Immutable() { clear(); }
    Immutable(const Immutable&) = delete;
    Immutable& operator=(const Immutable&) = delete;
    bool set() const { return m_set; }
    void clear() {
        if (m_set) {
            m_set = !change(false);
        }
    }

private:
    bool change(bool on) const {
        const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
        int flags = 0;
        bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        if (fd >= 0) {
            ::close(fd);
        }
        return done;
    }
    std::string m_path;
    bool m_set = false;
};

// Public: the cases' steps reach the fixture through a reference.
class MovedFile : public ::testing::Test {
public:
    static constexpr int kPatienceMs = 10000;  // the test's reads wait out the engine's commits
    void SetUp() override { ASSERT_TRUE(m_logs.CreateDB(m_path.c_str())); }

    void queue(Logs& logs, const std::string& prefix, int count) {
        for (int i = 0; i < count; ++i) {
            logs.InsertDeffered(CLogDbClear(prefix + std::to_string(i)));
        }
    }
    void queue(const std::string& prefix, int count) { queue(m_logs, prefix, count); }
    // The job names in the file now at `path`, in the order they were written.
    static std::vector<std::string> names(const std::string& path) {
        std::vector<std::string> out;
        SQLite::Database db(path, SQLite::OPEN_READONLY, kPatienceMs);
        SQLite::Statement query(db, "SELECT Name FROM Jobs ORDER BY Id");
        while (query.executeStep()) {
            out.push_back(query.getColumn(0).getString());
        }
        return out;
    }
    static std::vector<std::string> sequence(const std::string& prefix, int from, int to) {
        std::vector<std::string> out;
        for (int i = from; i < to; ++i) {
            out.push_back(prefix + std::to_string(i));
        }
        return out;
    }
    // The records in the file now at `path`; -1 while there is no log file there.
    static int64_t jobs(const std::string& path) {
        try {
            return scalar(SQLite::Database(path, SQLite::OPEN_READONLY, kPatienceMs), "SELECT count(*) FROM Jobs");
        } catch (const SQLite::Exception&) {
            return -1;
        }
    }
    // Ten records written to the file the engine opened, before anything happens to it.
    void writeTenFirst() {
        queue("before ", 10);
        ASSERT_TRUE(eventually([&] { return m_logs.QueuedCount() == 0 && jobs(m_path) == 10; }, 10s, 2ms));
    }
    // A log file with the schema at a path of its own, to be renamed over the engine's.
    std::string logFileElsewhere(const std::string& name) {
        const std::string other = m_dir.file(name);
        logdbtest::createLogFile(other);
        return other;
    }
    bool warnedOfTheMove() const {
        return !m_log
                    .starting("[CVexSqliteDB::HandleQueue] Warning: the database file " + m_path +
                                  " was removed or replaced while open",
                              logger::LEVEL_WARNING)
                    .empty();
    }

    TempDir m_dir;
    const std::string m_path = m_dir.file("vexlogs.sdb");
    LogCapture m_log;
    Logs m_logs;
};

// The reported case and its kin: whatever takes the place of the open file, the records queued
// after it go into the file at the path, in order, and nothing is lost at the close.
TEST_F(MovedFile, RecordsQueuedAfterTheFileIsReplacedGoToTheFileNowAtThePath) {
    struct Case {
        const char* what;
        std::function<void(MovedFile&)> replace;
        bool madeByTheEngine;
    };
    const Case cases[] = {
        {"unlinked, then made again by another engine",
         [](MovedFile& t) {
             ASSERT_EQ(::unlink(t.m_path.c_str()), 0);
             CVexLogs other;
             ASSERT_TRUE(other.CreateDB(t.m_path.c_str()));
         },
         false},
        {"renamed over by another log file",
         [](MovedFile& t) { ASSERT_EQ(::rename(t.logFileElsewhere("restored.sdb").c_str(), t.m_path.c_str()), 0); },
         false},
        {"unlinked, nothing in its place", [](MovedFile& t) { ASSERT_EQ(::unlink(t.m_path.c_str()), 0); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(m_logs.CreateDB(m_path.c_str()));
        m_log.clear();
        writeTenFirst();
        c.replace(*this);
        queue("after ", 10);
        ASSERT_TRUE(eventually([&] { return jobs(m_path) == 10; }, 10s, 2ms));
        EXPECT_EQ(names(m_path), sequence("after ", 0, 10));
        EXPECT_TRUE(warnedOfTheMove());
        if (c.madeByTheEngine) {
            EXPECT_EQ(logdbtest::fileMode(m_path), 0644u);
        }

        queue("later ", 3);  // the reopened file is the engine's file now
        m_logs.CloseDB();
        EXPECT_EQ(names(m_path).size(), 13u);
        EXPECT_FALSE(m_log.mentions("are lost"));
        EXPECT_FALSE(m_log.mentions("cannot reopen"));
        ::unlink(m_path.c_str());
    }
}

// Records queued before the first open are written only by the close: a file removed meanwhile is
// made again for them. With nothing queued the close makes no file.
TEST_F(MovedFile, CloseWritesWhatIsQueuedToTheFileAtThePath) {
    m_logs.CloseDB();
    Logs logs;  // never opened: what it queues signals no drain
    queue(logs, "queued ", 3);
    ASSERT_TRUE(logs.OpenDB(m_path.c_str()));
    ASSERT_EQ(::unlink(m_path.c_str()), 0);
    logs.CloseDB();
    EXPECT_EQ(names(m_path), sequence("queued ", 0, 3));
    EXPECT_FALSE(m_log.mentions("are lost"));

    ASSERT_TRUE(m_logs.OpenDB(m_path.c_str()));
    ASSERT_EQ(::unlink(m_path.c_str()), 0);
    m_logs.CloseDB();
    EXPECT_FALSE(logdbtest::exists(m_path));
}

// What takes the file's place but cannot take the records (a file no one may write, one that is
// not a database or not a log, a link planted there) keeps them queued, says why, and leaves that
// file as it is; a usable log file at the path then gets them all, in order.
TEST_F(MovedFile, UnusableReplacementKeepsTheRecordsUntilAUsableFileIsThere) {
    struct Case {
        const char* what;
        const char* why;
        std::function<std::string(MovedFile&)> make;  // the replacement, at a path of its own
    };
    const Case cases[] = {
        {"not a database", "file is not a database",
         [](MovedFile& t) { return t.m_dir.write("garbage.sdb", std::string(8192, 'x')); }},
        {"another database", "does not hold this database's schema",
         [](MovedFile& t) {
             const std::string other = t.m_dir.file("other.sdb");
             SQLite::Database(other, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE)
                 .exec("CREATE TABLE Jobs (Something TEXT)");
             return other;
         }},
        {"a link to a log file", "the path is a symbolic link",
         [](MovedFile& t) {
             const std::string link = t.m_dir.file("link.sdb");
             EXPECT_EQ(::symlink(t.logFileElsewhere("target.sdb").c_str(), link.c_str()), 0);
             return link;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(m_logs.CreateDB(m_path.c_str()));
        m_log.clear();
        writeTenFirst();
        const std::string replacement = c.make(*this);
        ASSERT_EQ(::rename(replacement.c_str(), m_path.c_str()), 0);
        queue("kept ", 10);
        ASSERT_TRUE(eventually([&] { return m_log.mentions(c.why); }, 10s, 2ms));
        EXPECT_EQ(m_log.starting("[CVexSqliteDB::HandleQueue] Error: cannot reopen " + m_path + ": ").size(), 1u);
        EXPECT_EQ(m_logs.QueuedCount(), 10u);
        if (std::string(c.what) == "a link to a log file") {
            EXPECT_EQ(jobs(m_dir.file("target.sdb")), 0);
        }

        ASSERT_EQ(::rename(logFileElsewhere("good.sdb").c_str(), m_path.c_str()), 0);
        ASSERT_TRUE(eventually([&] { return jobs(m_path) == 10; }, 10s, 2ms));
        EXPECT_EQ(names(m_path), sequence("kept ", 0, 10));
        m_logs.CloseDB();
        ::unlink(m_path.c_str());
    }
}

// A log file put in place that even root may not write: the records wait for it to become
// writable, then go into it.
TEST_F(MovedFile, ReadOnlyReplacementKeepsTheRecordsUntilItMayBeWritten) {
    writeTenFirst();
    ASSERT_EQ(::rename(logFileElsewhere("restored.sdb").c_str(), m_path.c_str()), 0);
    Immutable readOnly(m_path);
    if (!readOnly.set()) {
        GTEST_SKIP() << "the file system or this process cannot make a file immutable";
    }
    queue("waits ", 10);
    ASSERT_TRUE(eventually([&] { return m_log.mentions(m_path + ": the file is read-only"); }, 10s, 2ms));
    EXPECT_TRUE(warnedOfTheMove());
    EXPECT_EQ(m_logs.QueuedCount(), 10u);
    EXPECT_EQ(jobs(m_path), 0);

    readOnly.clear();
    ASSERT_TRUE(eventually([&] { return jobs(m_path) == 10; }, 10s, 2ms));
    EXPECT_EQ(names(m_path), sequence("waits ", 0, 10));
}

// While no file at all can be opened at the path (its folder is gone), the queue keeps its bound:
// the oldest records go first, and how many is logged; the rest are written once the folder is
// back.
TEST_F(MovedFile, WithoutAFileTheQueueKeepsItsBoundAndDropsTheOldest) {
    TempDir parent;
    const std::string folder = parent.file("db");
    const std::string path = folder + "/vexlogs.sdb";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    Logs logs(20);
    ASSERT_TRUE(logs.CreateDB(path.c_str()));
    ASSERT_EQ(::unlink(path.c_str()), 0);
    ASSERT_EQ(::rmdir(folder.c_str()), 0);

    queue(logs, "job ", 25);
    // The drops may be told over more than one line, as the drain's passes meet them.
    const auto dropped = [&] {
        unsigned long total = 0;
        for (const std::string& line :
             m_log.starting("[CVexSqliteDB::HandleQueue] Error: no file at " + path + " can be written; the ")) {
            unsigned long count = 0;
            EXPECT_EQ(std::sscanf(line.c_str() + line.find("; the ") + 6, "%lu", &count), 1) << line;
            EXPECT_NE(line.find("oldest queued records are dropped, at most 20 are kept"), std::string::npos) << line;
            total += count;
        }
        return total;
    };
    ASSERT_TRUE(eventually([&] { return dropped() == 5; }, 10s, 2ms)) << dropped();
    EXPECT_EQ(logs.QueuedCount(), 20u);

    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ASSERT_TRUE(eventually([&] { return jobs(path) == 20; }, 10s, 2ms));
    EXPECT_EQ(names(path), sequence("job ", 5, 25));
    logs.CloseDB();
    EXPECT_FALSE(m_log.mentions("are lost"));
}

}  // namespace
