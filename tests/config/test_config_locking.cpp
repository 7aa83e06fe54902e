// The settings file's lock between processes and between documents of one process: two
// processes converting their read locks at once both end up holding the write lock in turn,
// and a second document on the file, or any other descriptor of it, never drops the lock the
// first one holds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "config/xml_document.h"
#include "config_test_support.h"
#include "support/eventually.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace {

using VEXConfig::XmlDocument;

// Both hold the read lock, then both convert it. The kernel once refused one of them with
// EDEADLK, which went unnoticed: that process wrote under its read lock while a third could read.
TEST(ConfigLocking, TwoProcessesConvertingTheirReadLocksEachGetTheWriteLock) {
    TempDir dir;
    const std::string path = dir.write("TARVEL.xml", "<TARVEL />");
    int ready[2];
    int go[2];
    int inside[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(inside), 0);
    int release[2][2];
    pid_t children[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(pipe(release[i]), 0);
        children[i] = fork();
        if (children[i] == 0) {
            alarm(20);  // never outlives a hung test
            FileLock lock(path.c_str());
            char byte = static_cast<char>('0' + i);
            if (!lock.LockRead() || write(ready[1], &byte, 1) != 1 || read(go[0], &byte, 1) != 1) {
                _exit(1);
            }
            if (!lock.LockWrite()) {
                _exit(2);
            }
            byte = static_cast<char>('0' + i);
            if (write(inside[1], &byte, 1) != 1 || read(release[i][0], &byte, 1) != 1) {
                _exit(3);
            }
            lock.Unlock();
            _exit(0);
        }
    }
    char byte = 0;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
    }
    EXPECT_EQ(cfgtest::lockSeenByAnotherProcess(path), F_RDLCK);
    ASSERT_EQ(write(go[1], "gg", 2), 2);
    for (int turn = 0; turn < 2; ++turn) {
        ASSERT_EQ(read(inside[0], &byte, 1), 1);
        const int who = byte - '0';
        ASSERT_TRUE(who == 0 || who == 1);
        EXPECT_EQ(cfgtest::lockSeenByAnotherProcess(path), F_WRLCK)
            << "process " << who << " is inside without the write lock";
        ASSERT_EQ(write(release[who][1], "x", 1), 1);
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_EQ(cfgtest::lockSeenByAnotherProcess(path), F_UNLCK);
    for (int* fds : {ready, go, inside, release[0], release[1]}) {
        close(fds[0]);
        close(fds[1]);
    }
}

// The diagnostics program checks the file through a document of its own while the Config's
// document holds the lock: unlocking or destroying the second one used to release the first
// one's lock, as did closing any other descriptor of the file.
TEST(ConfigLocking, ASecondDocumentOnTheFileNeverDropsTheFirstOnesLock) {
    TempDir dir;
    const std::string path = dir.write("TARVEL.xml", "<TARVEL><Selvaris /></TARVEL>");
    XmlDocument first(path);
    ASSERT_TRUE(first.XMLFileLock().LockWrite());
    {
        XmlDocument second(path);  // loads under the read lock it shares with the first
        EXPECT_TRUE(second.parsed());
        ASSERT_TRUE(second.XMLFileLock().LockRead());
        second.XMLFileLock().Unlock();
        EXPECT_EQ(cfgtest::lockSeenByAnotherProcess(path), F_WRLCK);
        EXPECT_TRUE(second.reload());
    }
    EXPECT_EQ(cfgtest::lockSeenByAnotherProcess(path), F_WRLCK);
    (void)readFile(path);  // another descriptor, opened and closed
    EXPECT_EQ(cfgtest::lockSeenByAnotherProcess(path), F_WRLCK);

    // Another thread of the process waits for its turn through either document.
    XmlDocument third(path);
    std::atomic<bool> locked{false};
    std::thread other([&third, &locked] {
        third.XMLFileLock().LockRead();
        locked.store(true);
        third.XMLFileLock().Unlock();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // can only hide a fault
    EXPECT_FALSE(locked.load());
    first.XMLFileLock().Unlock();
    EXPECT_TRUE(eventually([&locked] { return locked.load(); }));
    other.join();
    EXPECT_EQ(cfgtest::lockSeenByAnotherProcess(path), F_UNLCK);
}

}  // namespace
