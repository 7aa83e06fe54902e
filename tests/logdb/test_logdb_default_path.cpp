// The log database on its fixed path under the install folder (run in a private mount namespace).
#include <unistd.h>

#include <string>
#include <utility>

#include "common/logdb_names.h"
#include "logdb/log_job.h"
#include "logdb/vex_logs.h"
#include "logdb_test_support.h"

using logdbtest::fileMode;

// Removes the log and its folder again, however the test ends: a repeated run in the same private
// namespace starts from a fresh install as the first did.
class RemovedAtTheEnd {
public:
    RemovedAtTheEnd(std::string file, std::string folder) : m_file(std::move(file)), m_folder(std::move(folder)) {}
    ~RemovedAtTheEnd() {
        ::unlink(m_file.c_str());
        ::rmdir(m_folder.c_str());
    }
    RemovedAtTheEnd(const RemovedAtTheEnd&) = delete;
    RemovedAtTheEnd& operator=(const RemovedAtTheEnd&) = delete;

private:
    std::string m_file;
    std::string m_folder;
};

TEST(LogDatabaseDefaultPath, LoadCreatesTheInstalledLog) {
    const std::string path = HRNLOGS_PATH.toStdString();
    ASSERT_FALSE(logdbtest::exists(path));
    ASSERT_FALSE(logdbtest::exists(CVexSqliteDB::GetDefaultDatabaseFolderPath()));
    const RemovedAtTheEnd cleanUp(path, CVexSqliteDB::GetDefaultDatabaseFolderPath());
    {
        CVexLogs logs;
        ASSERT_TRUE(CVexSqliteDB::LoadDatabase(&logs, ""));
        logs.InsertDeffered(CLogDbClear());
    }
    EXPECT_EQ(fileMode(path), 0644u);
    EXPECT_EQ(fileMode(CVexSqliteDB::GetDefaultDatabaseFolderPath()), 0755u);

    CVexLogs again;  // now the file exists: opened and checked
    ASSERT_TRUE(CVexSqliteDB::LoadDatabase(&again, ""));
    EXPECT_EQ(again.GetTableRowCount<CLogJobBase>("JobType = 2 AND OutParam1 = 2"), 1u);
}
