// Shared constants: derived paths and freedom from static initialisation order.
#include <gtest/gtest.h>

#include "common/byte_order.h"
#include "common/ipc_names.h"
#include "common/logdb_names.h"
#include "common/package_info.h"

// Compares the shared constants with the paths expected from them. These three functions, defined
// in another translation unit, return copies taken during static initialisation, so they show what
// the constants held before main ran.
std::string earlyLogsPath();
std::string earlyDataPath();
std::string earlyAgentSocket();

TEST(Constants, ReadDuringAnotherFilesStaticInitialisationAreComplete) {
    EXPECT_EQ(earlyLogsPath(), "/opt/TARVEL/QVS/db/vexlogs.sdb");
    EXPECT_EQ(earlyDataPath(), "/opt/TARVEL/QVS/db/vexdata.sdb");
    EXPECT_EQ(earlyAgentSocket(), "/var/run/tarvel/tvlagent_ipc");
}

TEST(Constants, DerivedPaths) {
    EXPECT_EQ(QVS_LOG_PATH, PackageInfo::g_installPath + "/logs/");
    // A doubled slash would mean that two joined parts both supplied the separator.
    EXPECT_EQ(VEXDATADB_PATH.find("//"), std::string::npos);
    EXPECT_EQ(HRNLOGS_PATH.toStdString(), PackageInfo::g_installPath + "/db/vexlogs.sdb");
    EXPECT_EQ(agentIPCName, ipc::agentIPCName);
}

TEST(Constants, ByteOrderFlagMatchesTheHost) {
    EXPECT_EQ(datarw::kIsBigEndian, __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__);
}
