// The agent service item and the service control, against stand-in agents (real processes of a
// real binary at the install path) and recording stand-ins for systemctl, update-rc.d and the
// init script, in private mount and pid namespaces.
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "agent_support.h"
#include "diag_test_support.h"
#include "diagnostic/agent_processes.h"
#include "diagnostic/diag_components.h"
#include "diagnostic/diag_root.h"
#include "support/log_capture.h"

using namespace diagtest;
using Strings = std::vector<std::string>;

namespace {

// TearDown ends agents that a failed test left running before the next test begins, because one
// survivor would turn that test's first check from Failed into Ok.
class DiagService : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_UNLESS_ISOLATED();
        clearInstall();
        placeAgentBinary();
    }
    void TearDown() override {
        killStrayAgents();
        // googletest calls TearDown for a test that SetUp skipped as well, so the isolation is
        // asked for again here. Without this condition a run outside the private namespace would
        // empty the real install folder.
        if (isolateSystemFolders()) {
            clearInstall();
        }
    }
    // The first name is the process the check looks for. The second names the service: the
    // commands expected below use it as tvlavd.service and as /etc/init.d/tvlavd.
    CDiagServiceComponent m_item{"tvlagent", "tvlavd"};
};

}  // namespace

TEST_F(DiagService, CheckIsOkOnlyForARootProcessOfTheInstallsAgentBinary) {
    EXPECT_EQ(m_item.doSelfCheck(), CDiagItem::Failed);
    {
        // A process that calls itself tvlagent from elsewhere, and the real binary run by a user.
        TempDir elsewhere;
        const std::string impostor = elsewhere.file("tvlagent");
        placeAgentBinary(impostor);
        RunningAgent named(impostor);
        // Right path but wrong user, uid 65534 instead of root, while the impostor has the name
        // but another path. Both run at once, so a check content with either trait alone would
        // answer Ok.
        RunningAgent byUser(agentPath(), false, 65534);
        EXPECT_EQ(m_item.doSelfCheck(), CDiagItem::Failed);
    }
    RunningAgent agent;
    EXPECT_EQ(m_item.doSelfCheck(), CDiagItem::Ok);
    EXPECT_EQ(attribute(m_item, "Name"), "tvlagent");
    EXPECT_FALSE(m_item.isCritical());
}

TEST_F(DiagService, SystemdRepairRunsTheFourCommandsAndFollowsOnlyTheStart) {
    struct Case {
        int otherRc;
        int startRc;
        bool result;
    };
    for (const Case& c : {Case{0, 0, true}, Case{1, 0, true}, Case{0, 1, false}, Case{3, 5, false}}) {
        SCOPED_TRACE(testing::Message() << "others " << c.otherRc << ", start " << c.startRc);
        // Both tools are on offer and the expected calls hold no update-rc.d, so systemctl wins
        // whenever it is found.
        ServiceCommands commands({"systemctl", "update-rc.d"});
        commands.setExitCode("systemctl", c.otherRc);
        // The code set without a verb covers stop, daemon-reload and enable; this one overrides it
        // for start. With {1, 0} those three fail and the repair still returns true; with {0, 1}
        // they succeed and it returns false.
        commands.setExitCode("systemctl", c.startRc, "start");
        LogCapture log;
        EXPECT_EQ(m_item.doSelfRepair(), c.result);
        EXPECT_EQ(commands.calls(), Strings({"systemctl stop tvlavd.service", "systemctl daemon-reload",
                                             "systemctl enable tvlavd.service", "systemctl start tvlavd.service"}));
        // The log shows the wait status, not the exit code. The code sits in the second byte, so 1
        // is logged as 256, 3 as 768 and 5 as 1280.
        const std::string other = std::to_string(c.otherRc << 8);
        EXPECT_EQ(log.texts(logger::LEVEL_DEBUG),
                  Strings({"USE SYSTEMD", "Execute: systemctl stop tvlavd.service :Result: " + other,
                           "Execute: systemctl daemon-reload :Result: " + other,
                           "Execute: systemctl enable tvlavd.service :Result: " + other,
                           "Execute: systemctl start tvlavd.service :Result: " + std::to_string(c.startRc << 8)}));
    }
}

TEST_F(DiagService, InitScriptRepairRegistersThenStartsAndFollowsOnlyTheRegistration) {
    struct Case {
        int registerRc;
        int scriptRc;
        bool result;
    };
    for (const Case& c : {Case{0, 0, true}, Case{0, 1, true}, Case{2, 0, false}}) {
        SCOPED_TRACE(testing::Message() << "update-rc.d " << c.registerRc << ", script " << c.scriptRc);
        ServiceCommands commands({"update-rc.d"});
        commands.install("/etc/init.d/tvlavd", "tvlavd");
        commands.setExitCode("update-rc.d", c.registerRc);
        commands.setExitCode("tvlavd", c.scriptRc);
        LogCapture log;
        EXPECT_EQ(m_item.doSelfRepair(), c.result);
        // Both calls are expected in the failing case too: a registration that exits with 2 does
        // not keep the script from being started. The script's own exit code reaches neither the
        // result nor the log.
        EXPECT_EQ(commands.calls(), Strings({"update-rc.d tvlavd defaults", "tvlavd start"}));
        EXPECT_EQ(log.texts(logger::LEVEL_DEBUG),
                  Strings({"USE INITD", "Execute: update-rc.d tvlavd defaults >/dev/null 2>&1 :Result: " +
                                            std::to_string(c.registerRc << 8)}));
    }
    // Without an init script the start cannot happen, yet the registration decides.
    ServiceCommands commands({"update-rc.d"});
    // The loop put a script at this path; removing it makes sure that none is found here.
    unlink("/etc/init.d/tvlavd");
    EXPECT_TRUE(m_item.doSelfRepair());
}

TEST_F(DiagService, StopServicesWithoutAnAgentReturnsAtOnce) {
    LogCapture log;
    CDiagnostics diagnostics;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(diagnostics.stopServices());
    // The pause between TERM and KILL lasts about five seconds, as the next test measures, so
    // staying below four proves that it was left out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(DiagService, StopServicesTermsEachAgentPausesThenKillsAndSparesOtherProcesses) {
    TempDir elsewhere;
    const std::string impostor = elsewhere.file("tvlagent");
    placeAgentBinary(impostor);
    RunningAgent named(impostor);
    RunningAgent byUser(agentPath(), false, 65534);
    RunningAgent polite;
    // The second argument makes this agent outlive TERM, so that KILL has to end it.
    RunningAgent stubborn(agentPath(), true);
    // The log is expected in ascending pid order. Pids can wrap around, so the order in which the
    // agents were started does not tell which comes first.
    const pid_t first = std::min(polite.pid(), stubborn.pid());
    const pid_t second = std::max(polite.pid(), stubborn.pid());
    LogCapture log;
    CDiagnostics diagnostics;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(diagnostics.stopServices());
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4900));

    // Signals take effect asynchronously, so the end of both agents is awaited before endedBy is
    // compared.
    EXPECT_TRUE(eventually([&] { return !polite.alive() && !stubborn.alive(); }));
    EXPECT_EQ(polite.endedBy(), SIGTERM);
    EXPECT_EQ(stubborn.endedBy(), SIGKILL);
    EXPECT_TRUE(named.alive());
    EXPECT_TRUE(byUser.alive());

    // Both agents in /proc order; the lines name them, TERM for each before KILL for each.
    const Strings lines = log.texts(logger::LEVEL_DEBUG);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "USE KILL");
    // The polite agent gets a KILL line although TERM ended it, so a line in this log does not
    // tell which signal ended a process.
    EXPECT_EQ(Strings(lines.begin() + 1, lines.end()), Strings({"Sending TERM to process " + std::to_string(first),
                                                                "Sending TERM to process " + std::to_string(second),
                                                                "Sending KILL to process " + std::to_string(first),
                                                                "Sending KILL to process " + std::to_string(second)}));
}

TEST_F(DiagService, StartServicesRunsTheOneStartCommandOnlyWhenTheAgentIsDown) {
    CDiagnostics diagnostics;
    {
        RunningAgent agent;
        ServiceCommands commands({"systemctl"});
        EXPECT_TRUE(diagnostics.startServices());
        EXPECT_TRUE(commands.calls().empty());
    }
    {
        ServiceCommands commands({"systemctl"});
        // Exit code 4 appears in the log as the wait status 1024, which is 4 << 8.
        commands.setExitCode("systemctl", 4);
        LogCapture log;
        EXPECT_FALSE(diagnostics.startServices());
        EXPECT_EQ(commands.calls(), Strings({"systemctl start tvlavd.service"}));
        EXPECT_EQ(log.texts(), Strings({"Start tvlavd service: 1024"}));
    }
    {
        // An empty command set hides systemctl, which leaves the init script as the way to start
        // the service.
        ServiceCommands commands({});
        commands.install("/etc/init.d/tvlavd", "tvlavd");
        LogCapture log;
        EXPECT_FALSE(diagnostics.startServices());
        EXPECT_EQ(commands.calls(), Strings({"tvlavd start"}));
        EXPECT_EQ(log.texts(), Strings({"Start tvlavd service: 0"}));
    }
}

TEST_F(DiagService, RepairedServiceIsOkOnTheNextCheck) {
    ServiceCommands commands({"systemctl"});
    commands.startAgentOnStart();
    CDiagComponents components;
    EXPECT_EQ(components.check(nullptr), CDiagItem::Failed);
    EXPECT_TRUE(components.repair(nullptr));
    EXPECT_TRUE(eventually([&] { return components.check(nullptr) == CDiagItem::Ok; }));
}

// An agent started through a link to a versioned binary, and one still running a binary that an
// update replaced at its path, are the install's agent: recognised, and stopped before a repair.
TEST_F(DiagService, AgentRunningALinkedOrAReplacedBinaryIsRecognisedAndStopped) {
    const std::string versioned = agentPath() + "-1.2";
    struct Case {
        const char* name;
        std::string startFrom;
        void (*afterStart)(const std::string& versioned);
    };
    const Case cases[] = {
        {"linked to a versioned binary", versioned, [](const std::string&) {}},
        {"binary replaced while it runs", agentPath(),
         [](const std::string&) {
             // As an update or a repair does: a new file renamed over the running binary.
             placeAgentBinary(agentPath() + ".new");
             // The running process keeps the old file when the name moves to the new one. Linux
             // then shows its /proc exe link with " (deleted)" appended, so a plain comparison of
             // paths would miss this agent.
             ASSERT_EQ(rename((agentPath() + ".new").c_str(), agentPath().c_str()), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(agentPath().c_str());
        placeAgentBinary(versioned);
        // A relative target is resolved in the link's own folder, so this leads to the versioned
        // binary. In the first case the process shows the versioned path, and the check has to
        // follow the link to match it.
        ASSERT_EQ(symlink("tvlagent-1.2", agentPath().c_str()), 0);
        if (c.startFrom == agentPath()) {
            unlink(agentPath().c_str());
            placeAgentBinary();
        }
        RunningAgent agent(c.startFrom);
        c.afterStart(versioned);
        EXPECT_EQ(m_item.doSelfCheck(), CDiagItem::Ok);
        CDiagnostics diagnostics;
        // One millisecond instead of the default pause keeps the rounds short. It also leaves open
        // whether TERM or KILL ends the agent, which is why any nonzero signal is accepted below.
        EXPECT_TRUE(diagnostics.stopServices(std::chrono::milliseconds(1)));
        EXPECT_TRUE(eventually([&] { return !agent.alive(); }));
        EXPECT_NE(agent.endedBy(), 0);
        EXPECT_EQ(m_item.doSelfCheck(), CDiagItem::Failed);
    }
}

int main(int argc, char** argv) {
    // The namespace is entered before googletest starts, so the agents started by the tests live
    // inside it. By convention exit code 77 reports a skipped test, not a failed one.
    if (!enterPrivatePidNamespace(argc, argv)) {
        return 77;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
