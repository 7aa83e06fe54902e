// The write queue on a full disk: a tiny tmpfs of its own (the test runs in a private mount
// namespace) is filled up while records are queued, then space is freed.
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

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
    ~Logs() override { CloseDB(); }
    using CVexSqliteDB::connection;
    using CVexSqliteDB::QueuedCount;
};

// A tmpfs of `size` mounted over a fresh folder for as long as it lives.
class TinyDisk {
public:
    explicit TinyDisk(const char* size) : m_folder("/run") {
        m_mounted = ::mount("tmpfs", m_folder.path().c_str(), "tmpfs", 0, size) == 0;
    }
    ~TinyDisk() {
        if (m_mounted) {
            ::umount2(m_folder.path().c_str(), MNT_DETACH);
        }
    }
    bool mounted() const { return m_mounted; }
    std::string file(const std::string& name) const { return m_folder.file(name); }

    // Writes `name` until the disk has no room left; returns the bytes written.
    size_t fill(const std::string& name) const {
        std::ofstream out(file(name), std::ios::binary);
        const std::string block(4096, 'x');
        size_t written = 0;
        while (out.write(block.data(), block.size()) && out.flush()) {
            written += block.size();
        }
        return written;
    }

private:
    TempDir m_folder;
    bool m_mounted = false;
};

TEST(QueueOnFullDisk, RecordsWaitForSpaceAndAllAreWrittenInOrder) {
    TinyDisk disk("size=1m");
    ASSERT_TRUE(disk.mounted()) << "mount: " << errno;
    LogCapture log;
    Logs logs;
    const std::string path = disk.file("vexlogs.sdb");
    ASSERT_TRUE(logs.CreateDB(path.c_str()));
    ASSERT_GT(disk.fill("filler"), 0u);

    constexpr int kRecords = 300;
    for (int i = 0; i < kRecords; ++i) {
        logs.InsertDeffered(CLogDbClear("job " + std::to_string(i)));
    }
    ASSERT_TRUE(eventually([&] { return log.mentions("database or disk is full"); }, 20s, 5ms));
    EXPECT_GT(logs.QueuedCount(), 0u);

    ASSERT_EQ(::unlink(disk.file("filler").c_str()), 0);
    ASSERT_TRUE(eventually([&] { return logs.QueuedCount() == 0; }, 30s, 10ms));
    logs.CloseDB();
    SQLite::Database db(path);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM Jobs"), kRecords);
    SQLite::Statement names(db, "SELECT Name FROM Jobs ORDER BY Id");
    for (int i = 0; names.executeStep(); ++i) {
        EXPECT_EQ(names.getColumn(0).getString(), "job " + std::to_string(i));
    }
    EXPECT_FALSE(log.mentions("are lost"));
}

}  // namespace
