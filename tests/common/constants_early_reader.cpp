// A global object of another translation unit that reads the shared constants during its own
// static initialisation.
#include <string>

#include "common/ipc_names.h"
#include "common/logdb_names.h"
#include "common/package_info.h"

struct EarlyReader {
    std::string logsPath = HRNLOGS_PATH.toStdString();
    std::string dataPath = VEXDATADB_PATH;
    std::string agentSocket = ipc::TVL_AGENT_IPC_NAME;
};

EarlyReader g_earlyReader;

std::string earlyLogsPath() { return g_earlyReader.logsPath; }
std::string earlyDataPath() { return g_earlyReader.dataPath; }
std::string earlyAgentSocket() { return g_earlyReader.agentSocket; }
