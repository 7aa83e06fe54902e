// The agent daemon's socket and the IPC names of the product's peers.
#pragma once

#include <string>

#ifndef TARVEL_SOCKET_DIR
#define TARVEL_SOCKET_DIR "/var/run/tarvel"
#endif

namespace ipc {
static const std::string TVL_SOCKET_DIR = TARVEL_SOCKET_DIR;
static const std::string TVL_AGENT_IPC_NAME = TVL_SOCKET_DIR + "/tvlagent_ipc";
static const std::string agentIPCName = "Agent";
static const std::string torqIPCName = "Torq";
}  // namespace ipc

static const std::string agentIPCName = ipc::agentIPCName;
static const std::string uiClientIPCName = "UIClient";
static const std::string uiLogViwerIPCName = "LogViwerClient";
