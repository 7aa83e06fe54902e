// IPCModule::stop: it is final, so these tests have an executable of their own.
#include <gtest/gtest.h>

#include "ipc/messages/ipc_common.pb.h"
#include "ipc_module_fixture.h"
#include "support/own_process.h"

namespace {

using namespace ipctest;

// One call has to end two different things: an established connection whose peer is open, and a
// connect attempt still blocked in the kernel. The checks after it run in order: both ended, a
// repeated stop does nothing, the logged order of the steps, then the result codes a stopped
// module gives.
TEST(IPCModuleStop, StopEndsConnectionsAndWaitingAttemptsOnceAndRefusesLaterSends) {
    runInOwnProcess([] {
        SyslogCapture syslog;
        FakeAgentSocket agent;
        ASSERT_GE(agent.listening, 0);
        IPCModule& module = *IPCModule::Instance();
        auto factory = std::make_shared<RecordingConnectionFactory>();
        int peer = -1;
        const auto probe = connectModule(agent, factory, peer);
        ASSERT_TRUE(probe);
        EXPECT_FALSE(module.isStopped());
        // A second agent whose backlog is full keeps an attempt waiting in connect.
        const std::string busyPath = agent.dir.file("busy");
        FullBacklogListener busy(busyPath);
        ASSERT_TRUE(busy.filled);
        const auto waiting = std::make_shared<RecordingConnectorDelegate>();
        ASSERT_EQ(module.connect(communicator::ExtAddress(busyPath, 0, std::make_shared<TestSocketFactory>()), factory,
                                 waiting),
                  0);
        ASSERT_TRUE(waiting->waitFor("Started"));

        {
            HangGuard guard("IPCModule::stop with an attempt waiting on a full backlog");
            module.stop();
        }
        // Compared without waiting, so stop must not return before the attempt has reported
        // Finished.
        EXPECT_EQ(waiting->events(), (std::vector<std::string>{"Started", "Failure", "Finished"}));
        EXPECT_TRUE(module.isStopped());
        EXPECT_TRUE(waitPeerClosed(peer));
        EXPECT_TRUE(probe->isDestroyed());
        module.stop();
        EXPECT_EQ(SyslogCapture::count("IPCModule::stop()"), 1);
        const auto lines = SyslogCapture::lines();
        // Gives the index of the first line equal to the text, or lines.size() when it was not
        // logged.
        const auto at = [&](const std::string& text) {
            return std::find(lines.begin(), lines.end(), text) - lines.begin();
        };
        // The sources of new connections, connectors and then listeners, end before the existing
        // connections are closed.
        EXPECT_LT(at("Communicator::stopAllConnectors()"), at("Communicator::stopAllListeners()"));
        EXPECT_LT(at("Communicator::stopAllListeners()"), at("Communicator::closeAllConnections()"));

        qvs_ipc::Ping ping;
        // The connection with this id is gone too, which alone would give 8; getting 9 shows that
        // the stop is checked before the id is looked up.
        EXPECT_EQ(module.sendMessage(&ping, probe->nameSeen()), 9);
        EXPECT_EQ(module.sendMessage(nullptr, probe->nameSeen()), 3);  // checked before the stop
        // connect does not look at the flag: it still starts an attempt.
        EXPECT_EQ(module.connect(agent.address(), factory, nullptr), 0);
        ::close(peer);
    });
}

}  // namespace
