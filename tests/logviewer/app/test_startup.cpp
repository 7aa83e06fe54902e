// vexlogviewer's start-up pieces in process: the first tab from the command line and the SIGHUP
// self-pipe that restores or raises the window.
#include <gtest/gtest.h>
#include <signal.h>

#include <QApplication>
#include <QSocketNotifier>
#include <chrono>
#include <thread>

#include "logviewer/app/startup.h"
#include "support/temp_dir.h"

namespace {

TEST(FirstTab, OneArgumentNamesTheKindAnythingElseGivesTheAntivirusEvents) {
    struct Case {
        std::vector<const char*> args;
        int kind;
    };
    const std::vector<Case> cases = {
        {{}, LOG_TABLE_AV_EVENTS},
        {{"4"}, LOG_TABLE_TASKS},
        {{"5"}, LOG_TABLE_CONFIG_CHANGES},
        {{"6"}, LOG_TABLE_ALERTS},
        {{"1"}, LOG_TABLE_AV_EVENTS},
        {{"0"}, 0},
        {{"2"}, 2},
        {{"7"}, 7},
        {{"abc"}, 0},
        {{"4", "5"}, LOG_TABLE_AV_EVENTS},
    };
    for (const Case& c : cases) {
        std::vector<char*> argv{const_cast<char*>("vexlogviewer")};
        for (const char* arg : c.args) {
            argv.push_back(const_cast<char*>(arg));
        }
        argv.push_back(nullptr);
        EXPECT_EQ(c.kind, firstTabKind(static_cast<int>(argv.size()) - 1, argv.data())) << c.args.size();
    }
}

void deliverSighups(int count) {
    for (int i = 0; i < count; ++i) {
        ::kill(::getpid(), SIGHUP);
    }
}

void runEvents() {
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// One window for the process: the handler keeps the first window it is given.
TEST(Sighup, RestoresAMinimizedWindowAsExactlyActiveAndOnlyRaisesAnotherOneWithTheStateOfWhenItRuns) {
    CMainWindow window;
    SetupSignalHandler(window);
    window.show();

    struct Case {
        Qt::WindowStates before;
        Qt::WindowStates after;
        int count;
    };
    const std::vector<Case> cases = {
        {Qt::WindowMinimized, Qt::WindowActive, 1},
        {Qt::WindowMinimized | Qt::WindowMaximized, Qt::WindowActive, 1},
        {Qt::WindowNoState, Qt::WindowNoState, 1},
        {Qt::WindowMaximized, Qt::WindowMaximized, 1},
        // Many signals while the GUI thread is busy act once, with the same result.
        {Qt::WindowMinimized, Qt::WindowActive, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.before));
        window.setWindowState(c.before);
        runEvents();
        deliverSighups(c.count);
        runEvents();
        if (c.before & Qt::WindowMinimized) {
            EXPECT_EQ(Qt::WindowStates(Qt::WindowActive), window.windowState());
        } else {
            EXPECT_EQ(c.after, window.windowState() & ~Qt::WindowActive);
        }
    }

    // A minimise that reaches the window after the signal was taken but before the raise ran (as
    // after a busy moment) is undone: the window's state is read when the raise runs.
    auto* notifier = window.findChild<QSocketNotifier*>();
    ASSERT_NE(nullptr, notifier);
    bool minimise = false;
    // Connected after the handler's own slot: runs right after it, in the same turn.
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&] {
        if (minimise) {
            minimise = false;
            window.setWindowState(Qt::WindowMinimized);
        }
    });
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        window.setWindowState(Qt::WindowNoState);
        runEvents();
        minimise = true;
        deliverSighups(1);
        runEvents();
        EXPECT_FALSE(minimise);
        EXPECT_EQ(Qt::WindowStates(Qt::WindowActive), window.windowState());
    }
}

TEST(RunProgram, RunsWithoutAShellAndGivesTheWaitStatus) {
    TempDir dir;
    const std::string marker = dir.file("marker");
    const char* const touch[] = {marker.c_str(), nullptr};
    const int status = runProgram("/usr/bin/touch", touch);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    EXPECT_EQ(0, ::access(marker.c_str(), F_OK));
    // A shell would run this as a command line; without one it is just a missing program.
    const int missing = runProgram("/bin/true; touch " + marker + "2", nullptr);
    EXPECT_EQ(127, WEXITSTATUS(missing));
    EXPECT_NE(0, ::access((marker + "2").c_str(), F_OK));
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
