// The fixture of the tests that run a communicator's connector and listener threads against real
// Unix sockets: it logs to a recording logger, accepts peers of this test's own uid, and stops every
// thread and connection before the next test.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <memory>

#include "ipc/communicator.h"
#include "ipc_test_support.h"
#include "support/temp_dir.h"

namespace ipctest {

class CommunicatorThreadsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::signal(SIGPIPE, SIG_DFL);
        comm.setLogger(log);
        comm.setRequiredPeerUid(::getuid());
    }
    void TearDown() override {
        comm.stopAllListeners();
        comm.stopAllConnectors();
        comm.closeAllConnections();
        comm.resetLogger();
    }

    SocketTempDir dir;
    RecordingLogger log;
    communicator::Communicator comm;
    std::shared_ptr<RecordingConnectionFactory> factory = std::make_shared<RecordingConnectionFactory>();
};

}  // namespace ipctest
