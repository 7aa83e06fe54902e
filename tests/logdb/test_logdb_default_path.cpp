// The log database on its fixed path under the install folder (run in a private mount namespace).
#include "common/logdb_names.h"
#include "logdb/log_job.h"
#include "logdb/vex_logs.h"
#include "logdb_test_support.h"

using logdbtest::fileMode;

TEST(LogDatabaseDefaultPath, LoadCreatesTheInstalledLog) {
    const std::string path = HRNLOGS_PATH.toStdString();
    ASSERT_FALSE(logdbtest::exists(path));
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
