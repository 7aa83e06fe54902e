// The save thread on the product's fixed path (inside a private mount namespace): saves on
// request, keeps a request made while a write runs, always writes once more on stop, and
// starts and stops promptly, also with setters running on other threads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "config_facade_support.h"
#include "support/eventually.h"
#include "support/file_text.h"
#include "support/log_capture.h"

namespace {

using namespace std::chrono_literals;

::testing::Environment* const kSettingsFile =
    ::testing::AddGlobalTestEnvironment(new cfgtest::SettingsFileEnvironment(cfgtest::goldenForThisBuild()));

Config& config() {
    return *Config::Instance();
}

bool fileHas(const std::string& text) {
    return readFile(g_tarvelXmlPath).find(text) != std::string::npos;
}

class SaveThread : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(cfgtest::readIntoConfig(cfgtest::goldenForThisBuild())); }
    void TearDown() override { config().stopSaveConfigThread(); }
};

TEST_F(SaveThread, SavesOnRequestAndWritesOnceMoreOnStop) {
    config().stopSaveConfigThread();  // no thread yet: nothing happens
    config().writeNow();
    ASSERT_TRUE(config().startSaveConfigThread());
    config().setComputerID("saved-by-the-thread");
    EXPECT_TRUE(eventually([] { return fileHas("<ComputerID>saved-by-the-thread</ComputerID>"); }, 10s, 5ms));

    // Stored in memory only; the last write on stop takes it along.
    KSVSettings settings = config().getKSVSettingsCopy();
    settings.MaxLogSize = 77;
    ASSERT_TRUE(config().setKSVSettings(settings, false));
    config().stopSaveConfigThread();
    EXPECT_TRUE(fileHas("<MaxLogSize>77</MaxLogSize>"));
}

TEST_F(SaveThread, SaveFalseWaitsForTheNextNotification) {
    ASSERT_TRUE(config().startSaveConfigThread());
    LogCapture log;
    config().writeNow();
    ASSERT_TRUE(eventually([&log] { return cfgtest::countLines(log, "Configuration has been saved") == 1; }, 10s, 5ms));
    AVManualSettings manual = config().getAVManualSettingsCopy();
    manual.MaxScanFileSize = 123;
    ASSERT_TRUE(config().setAVManualSettings(manual, false));
    // No notification: nothing is written (this wait can only hide a fault, never invent one).
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(cfgtest::countLines(log, "Configuration has been saved"), 1u);
    EXPECT_FALSE(fileHas("<MaxScanFileSize>123</MaxScanFileSize>"));
    config().writeNow();
    EXPECT_TRUE(eventually([] { return fileHas("<MaxScanFileSize>123</MaxScanFileSize>"); }, 10s, 5ms));
}

// True once a lock request waits in the kernel for the settings file (a "->" line of
// /proc/locks naming its device and inode; waiters of open file description locks show no pid).
bool aLockRequestWaitsForTheSettingsFile() {
    struct stat info;
    if (stat(g_tarvelXmlPath.c_str(), &info) != 0) {
        return false;
    }
    char file[64];
    snprintf(file, sizeof(file), " %02x:%02x:%lu ", major(info.st_dev), minor(info.st_dev),
             static_cast<unsigned long>(info.st_ino));
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        if (line.find("->") != std::string::npos && line.find(file) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// A request that arrives while a write runs leads to one more write; it is not lost.
TEST_F(SaveThread, RequestDuringAWriteIsKept) {
    int locked[2];
    int release[2];
    ASSERT_EQ(pipe(locked), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        // Another process of the product holding the file's write lock.
        const int fd = open(g_tarvelXmlPath.c_str(), O_RDWR);
        struct flock request = {};
        request.l_type = F_WRLCK;
        request.l_whence = SEEK_SET;
        if (fd < 0 || fcntl(fd, F_SETLKW, &request) != 0) {
            _exit(1);
        }
        char byte = 'L';
        if (write(locked[1], &byte, 1) != 1 || read(release[0], &byte, 1) != 1) {
            _exit(2);
        }
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(locked[0], &byte, 1), 1);

    ASSERT_TRUE(config().startSaveConfigThread());
    LogCapture log;
    config().setComputerID("first");  // the thread's write now waits for the file lock
    const bool waiting = eventually(aLockRequestWaitsForTheSettingsFile, 10s, 5ms);
    config().setComputerID("second");
    ASSERT_EQ(write(release[1], "x", 1), 1);
    int status = 0;
    waitpid(holder, &status, 0);
    ASSERT_TRUE(waiting);
    EXPECT_TRUE(eventually([&log] { return cfgtest::countLines(log, "Configuration has been saved") >= 2; }, 10s, 5ms));
    EXPECT_TRUE(fileHas("<ComputerID>second</ComputerID>"));
    for (int fd : {locked[0], locked[1], release[0], release[1]}) {
        close(fd);
    }
}

TEST_F(SaveThread, StartAndStopPromptly) {
    auto loop = std::async(std::launch::async, [] {
        for (int i = 0; i < 100; ++i) {
            config().startSaveConfigThread();
            config().stopSaveConfigThread();
        }
        config().startSaveConfigThread();
        config().startSaveConfigThread();  // replaces (stops and joins) the running thread
    });
    ASSERT_EQ(loop.wait_for(std::chrono::seconds(60)), std::future_status::ready);
}

TEST_F(SaveThread, SettersOnSeveralThreadsWhileSaving) {
    ASSERT_TRUE(config().startSaveConfigThread());
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([t] {
            for (int i = 0; i < 100; ++i) {
                config().setComputerID("worker-" + std::to_string(t) + "-" + std::to_string(i));
                config().setLastUpdate(static_cast<unsigned long>(i));
                StateData state = config().getStateDataCopy();
                state.LastMessageID = std::to_string(i);
                config().setStateData(state);
                (void)config().getOptionsCopy();
                (void)config().getKSVConfigurationsCopy();
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    config().stopSaveConfigThread();
    EXPECT_TRUE(fileHas("<ComputerID>" + config().getComputerID() + "</ComputerID>"));
}

}  // namespace
