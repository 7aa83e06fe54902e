// Process, file and path functions against real processes, folders and semaphores.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/sem.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <random>
#include <stdexcept>
#include <thread>

#include "common/sys_utils.h"
#include "support/child_signal.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// A child process that renames itself and sleeps until killed.
class NamedChild {
public:
    // Returns only after the child has reported through the pipe that its new name is set, so a
    // lookup right after construction cannot come too early.
    explicit NamedChild(const char* name) {
        int fds[2];
        if (pipe(fds) != 0) {
            return;
        }
        m_pid = fork();
        if (m_pid == 0) {
            // The kernel keeps at most 15 bytes of the name and cuts the rest. "tvl-probe-ps" has
            // 12, so a lookup by the full name can match.
            prctl(PR_SET_NAME, name);
            char ready = 1;
            ssize_t ignored = write(fds[1], &ready, 1);
            (void)ignored;
            // The sleep is bounded at about ten minutes, so a child whose parent died without
            // killing it still goes away by itself.
            for (int i = 0; i < 600; ++i) {
                sleep(1);
            }
            // _exit leaves out the exit handlers and the buffered output copied from the test
            // program by fork, which must run only in the parent.
            _exit(0);
        }
        char ready = 0;
        ssize_t ignored = read(fds[0], &ready, 1);
        (void)ignored;
        close(fds[0]);
        close(fds[1]);
    }
    ~NamedChild() {
        if (m_pid > 0) {
            signalChild(m_pid, SIGKILL);
            // Without the wait the killed child would stay in the process table as a zombie, still
            // listed under its name, and could be found by a later lookup.
            waitpid(m_pid, nullptr, 0);
        }
    }
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};

// The first line of the status file is "Name:" followed by the name, so the first word read is the
// label and the second the name. A name containing a blank would be cut there.
std::string ownName() {
    std::ifstream status("/proc/self/status");
    std::string label, name;
    status >> label >> name;
    return name;
}

TEST(SysUtils, ValidPaths) {
    const std::string component255(255, 'c');
    std::string pairs4096;
    // Adds two bytes at a time, so it stops at exactly 4096, the longest path accepted. The case
    // with one more "x" has 4097 bytes and short components, so only its total length can be the
    // reason for the refusal.
    while (pairs4096.size() < 4096) {
        pairs4096 += "/x";
    }
    struct Case {
        std::string path;
        bool valid;
    };
    const Case cases[] = {
        {"/", true},
        {"/opt/TARVEL/QVS/logs", true},
        {"/opt/TARVEL/", true},
        {"/a b/.. /line\nend", true},  // blanks, "..", line ends are ordinary characters
        {"/" + component255, true},
        {"/" + component255 + "c", false},
        {pairs4096, true},
        {pairs4096 + "x", false},
        {"", false},
        {"relative/path", false},
        {"//", false},
        {"/a//b", false},
        {"/a\\b", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isValidPath(c.path), c.valid) << c.path.substr(0, 40);
    }
}

// Regression: the regular expression counted characters under a UTF-8 locale and bytes under
// C, and refused invalid UTF-8 under UTF-8 only, so one path was judged two ways.
TEST(SysUtils, ValidPathsAreJudgedByTheBytesWhateverTheLocale) {
    std::string twoByte;  // 128 characters of two bytes each: 256 bytes
    for (int i = 0; i < 128; ++i) {
        twoByte += "\xc3\xa9";
    }
    // Cut at an even count so that no character is split: 127 characters of two bytes fit the
    // limit of 255 bytes for a component, while the full 128 characters make 256 and do not.
    const std::string twoByteShort = twoByte.substr(0, 254);  // 127 characters, 254 bytes
    struct Case {
        std::string path;
        bool valid;
    };
    // The path with the zero byte is built with its explicit length of 9, because a plain literal
    // would end at that byte and the case would test "/nul" instead.
    const Case cases[] = {
        {"/" + twoByte, false},
        {"/" + twoByteShort, true},
        {"/bad\xff\xfeutf8", true},
        {"/caf\xc3\xa9/x", true},
        {std::string("/nul\0byte", 9), false},
    };
    // Called with a null name, setlocale only reports the current locale. The text is copied,
    // since the calls below may overwrite the storage it points to.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    for (const char* locale : {"C", "C.UTF-8"}) {
        if (std::setlocale(LC_ALL, locale) == nullptr) {
            // A system without this locale skips the round instead of failing; the "C" locale
            // exists everywhere.
            continue;
        }
        for (const auto& c : cases) {
            EXPECT_EQ(isValidPath(c.path), c.valid) << locale << ": " << c.path.substr(0, 20);
        }
    }
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(SysUtils, NullAndEmptyNamesAreRefusedNotCrashedOn) {
    EXPECT_FALSE(IsServiceRunning(nullptr));
    EXPECT_FALSE(IsServiceRunning(""));
    // The list is allocated for the caller, who must release it with std::free. Even a refused
    // name gives a list, with -1 as its first entry, not a null pointer.
    long* pids = find_pid_by_name(nullptr);
    ASSERT_NE(pids, nullptr);
    EXPECT_EQ(pids[0], -1);
    std::free(pids);
    EXPECT_EQ(cmn::filesystem::absolute(nullptr), "");
    // pgrep with an empty pattern matches every process.
    EXPECT_FALSE(isProcessRunning(""));
    EXPECT_FALSE(isProcessRunning(nullptr));
    EXPECT_THROW(execCmd(nullptr, 16), std::runtime_error);
}

TEST(SysUtils, ProcessCheckRunsTheSystemPgrepWhateverThePath) {
    TempDir dir;
    // A pgrep of the caller's that finds everything.
    std::ofstream(dir.path() + "/pgrep") << "#!/bin/sh\nexit 0\n";
    ASSERT_EQ(chmod((dir.path() + "/pgrep").c_str(), 0755), 0);
    const char* saved = std::getenv("PATH");
    // A copy is needed because the pointer from getenv may no longer be valid once setenv has
    // replaced the value.
    const std::string savedPath = saved ? saved : "";
    // PATH now holds nothing but the folder with the fake pgrep, which reports success for any
    // name. A lookup through PATH would therefore claim that the unknown process is running.
    setenv("PATH", dir.path().c_str(), 1);
    const bool found = isProcessRunning("tvl-none-such");
    setenv("PATH", savedPath.c_str(), 1);
    EXPECT_FALSE(found);
}

TEST(SysUtils, ProcessLookups) {
    NamedChild child("tvl-probe-ps");
    ASSERT_GT(child.pid(), 0);
    EXPECT_TRUE(IsServiceRunning("tvl-probe-ps"));
    EXPECT_FALSE(IsServiceRunning("tvl-none-such"));

    long* pids = find_pid_by_name("tvl-probe-ps");
    ASSERT_NE(pids, nullptr);
    // Exactly one match is expected: the child's id, then the 0 that ends the list.
    EXPECT_EQ(pids[0], child.pid());
    EXPECT_EQ(pids[1], 0);
    std::free(pids);

    pids = find_pid_by_name("tvl-none-such");
    ASSERT_NE(pids, nullptr);
    EXPECT_EQ(pids[0], -1);
    EXPECT_EQ(pids[1], 0);  // terminated, so a scan for 0 cannot run off the end
    std::free(pids);

    // The caller itself: skipped by IsServiceRunning, included by find_pid_by_name.
    const std::string self = ownName();
    EXPECT_FALSE(IsServiceRunning(self.c_str()));
    pids = find_pid_by_name(self.c_str());
    ASSERT_NE(pids, nullptr);
    bool found = false;
    // The condition *p > 0 ends the scan at the closing 0 and also at the -1 that stands for no
    // match.
    for (long* p = pids; *p > 0; ++p) {
        found = found || *p == getpid();
    }
    EXPECT_TRUE(found);
    std::free(pids);

    EXPECT_TRUE(isProcessRunning("tvl-probe-ps"));
    EXPECT_FALSE(isProcessRunning("tvl-none-such"));
    NamedChild dashed("-tvlprobe");
    EXPECT_TRUE(isProcessRunning("-tvlprobe"));  // read as a name, not as options
}

TEST(SysUtils, CommandLookupOnAGivenPath) {
    TempDir dir;
    const std::string bin = dir.path() + "/bin";
    mkdir(bin.c_str(), 0755);
    // Created without execute permission, and still expected to be found below: the lookup goes by
    // the name in the folder and does not ask whether the file can be run.
    std::ofstream(bin + "/plainfile") << "#!/bin/sh\n";
    // The link's target does not exist, so finding it shows that the entry itself counts and links
    // are not followed to a real file.
    symlink("/nonexistent/target", (bin + "/dangling").c_str());
    mkdir((bin + "/afolder").c_str(), 0755);

    const char* saved = std::getenv("PATH");
    const std::string savedPath = saved ? saved : "";
    // The surrounding colons add empty entries before and after the real folder. They must neither
    // stop the search nor hide the folder between them.
    setenv("PATH", ("::" + bin + ":").c_str(), 1);
    EXPECT_TRUE(IsCommandInstalled("plainfile"));
    EXPECT_TRUE(IsCommandInstalled("dangling"));
    EXPECT_FALSE(IsCommandInstalled("afolder"));
    // "plain" is only the beginning of an existing name, so the whole name has to match.
    EXPECT_FALSE(IsCommandInstalled("plain"));
    unsetenv("PATH");
    EXPECT_FALSE(IsCommandInstalled("plainfile"));
    setenv("PATH", savedPath.c_str(), 1);
}

TEST(SysUtils, FileListGoesOneLevelDown) {
    TempDir dir;
    dir.write("top");
    mkdir((dir.path() + "/one").c_str(), 0755);
    dir.write("one/mid");
    mkdir((dir.path() + "/one/two").c_str(), 0755);
    dir.write("one/two/deep");

    const auto flat = cmn::filesystem::file_list(dir.path(), false);
    // The subfolder "one" is missing from the result: folders are not listed themselves, only the
    // files in them.
    EXPECT_EQ(flat, std::list<std::string>{dir.path() + "/top"});
    auto recursive = cmn::filesystem::file_list(dir.path(), true);
    // The order of directory entries is not defined, so the list is sorted before it is compared.
    recursive.sort();
    // "one/two/deep" is absent, so even the recursive listing enters the direct subfolders and
    // stops there.
    EXPECT_EQ(recursive, (std::list<std::string>{dir.path() + "/one/mid", dir.path() + "/top"}));
    EXPECT_TRUE(cmn::filesystem::file_list(dir.path() + "/missing", true).empty());
    EXPECT_EQ(cmn::filesystem::absolute("/nonexistent/x"), "/nonexistent/x");
}

TEST(SysUtils, FileTypes) {
    SocketTempDir dir;  // it holds a socket
    const std::string file = dir.write("f");
    const std::string fifo = dir.path() + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = dir.path() + "/link";
    // The link points to a folder and is expected to have type 1 below, like the folder itself, so
    // the type is that of the target.
    ASSERT_EQ(symlink(dir.path().c_str(), link.c_str()), 0);
    const std::string sockPath = dir.path() + "/sock";
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", sockPath.c_str());
    // bind is what creates the socket file at this path; the descriptor stays open until the
    // checks are done.
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);

    // The expected numbers are 0 for a regular file, 1 for a folder, 2 for a character device, 4
    // for a FIFO, 6 for a socket and 7 for a path that does not exist.
    const std::pair<std::string, int> cases[] = {{file, 0}, {dir.path(), 1}, {"/dev/null", 2},         {fifo, 4},
                                                 {link, 1}, {sockPath, 6},   {dir.path() + "/none", 7}};
    for (const auto& [path, type] : cases) {
        EXPECT_EQ(getFileType(path), type) << path;
    }
    close(sock);
}

TEST(SysUtils, KernelVersionComparison) {
    struct Case {
        const char* kernel;
        const char* version;
        bool less;
    };
    const Case cases[] = {
        {"4.9.0-8-amd64", "4.13.0", false},  // components compare as text: 4.90.0 against 4.13.0
        {"4.15.0-20-generic", "5.0.0", true}, {"5.4.0", "5.4.0", false}, {"5.4.0", "5.4.1", true},
        {"6.1.0-13-amd64", "5", false},  // fewer dots in the argument: must still end
    };
    for (const auto& c : cases) {
        // launch::async is required here: a deferred call would not start until get(), and
        // wait_for would answer "deferred" instead of "ready".
        auto result = std::async(std::launch::async, [&] { return IsReleaseVersionLessThan(c.kernel, c.version); });
        ASSERT_EQ(result.wait_for(5s), std::future_status::ready) << c.kernel << " vs " << c.version;
        EXPECT_EQ(result.get(), c.less) << c.kernel << " vs " << c.version;
    }
}

// A child process that takes the semaphore lock of key and holds it until released.
class SemaphoreHolder {
public:
    explicit SemaphoreHolder(int key) {
        if (pipe(m_toParent) != 0 || pipe(m_toChild) != 0) {
            return;
        }
        m_pid = fork();
        if (m_pid == 0) {
            // The lock is taken in a separate process because the kernel undoes semaphore
            // operations when the process that made them ends. The constructor returns only after
            // this result has arrived, so the lock's state is settled by then.
            const char result = static_cast<char>(ChkWorkedInstance(key));
            ssize_t ignored = write(m_toParent[1], &result, 1);
            char go;
            // Holds the lock by blocking here until release() sends its byte.
            ignored = read(m_toChild[0], &go, 1);
            (void)ignored;
            _exit(0);
        }
        if (m_pid > 0 && read(m_toParent[0], &m_result, 1) != 1) {
            // -1 is none of the codes ChkWorkedInstance is expected to give, so a child that sent
            // no answer is not mistaken for one that took the lock.
            m_result = -1;
        }
    }
    ~SemaphoreHolder() {
        release();
        for (int fd : {m_toParent[0], m_toParent[1], m_toChild[0], m_toChild[1]}) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }
    // What ChkWorkedInstance gave the child: 0 taken, 2 held elsewhere, 1 no semaphores.
    int result() const { return m_result; }
    // Lets the child end (the kernel then undoes its hold) and waits for it.
    void release() {
        if (m_pid > 0) {
            const char go = 1;
            ssize_t ignored = write(m_toChild[1], &go, 1);
            (void)ignored;
            // Once the wait returns, the child has ended and its hold is undone, so the caller may
            // try the lock at once. Setting m_pid to -1 then makes a second release(), such as the
            // one in the destructor, do nothing.
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

private:
    // -1 marks an end that was never opened, and the destructor skips it.
    int m_toParent[2] = {-1, -1};
    int m_toChild[2] = {-1, -1};
    pid_t m_pid = -1;
    char m_result = -1;
};

int randomSemaphoreKey(unsigned prefix) {
    std::random_device rd;
    // The prefix fixes the upper 16 bits and the random part the lower ones: 0x54560000 with
    // 0x1234 gives 0x54561234. Each test passes its own prefix, so their keys cannot meet, and a
    // clash with a set left by another run is unlikely.
    return static_cast<int>(prefix | (rd() & 0xFFFFu));
}

TEST(SysUtils, SemaphoreLockIsHeldUntilTheHolderEnds) {
    const int key = randomSemaphoreKey(0x54560000u);
    SemaphoreHolder holder(key);
    if (holder.result() == 1) {
        GTEST_SKIP() << "System V semaphores are not available";
    }
    EXPECT_EQ(holder.result(), 0);
    // Asked from the test process while the child holds the lock, hence 2. After the release the
    // same call gives 0 and makes the test process the holder, which is why it must free the lock
    // afterwards.
    EXPECT_EQ(ChkWorkedInstance(key), 2);
    holder.release();
    EXPECT_EQ(ChkWorkedInstance(key), 0);  // released by the kernel when the holder ended
    EXPECT_EQ(FreeWorkedInstance(key), 0);
    const int id = semget(key, 1, 0);
    if (id >= 0) {
        // System V semaphore sets outlive the processes that use them, so each run would leave one
        // behind without this removal.
        semctl(id, 0, IPC_RMID);
    }
}

TEST(SysUtils, ReleasingALockNotHeldFailsAtOnceAndLeavesTheHolderItsLock) {
    const int key = randomSemaphoreKey(0x54570000u);
    // No one has taken this lock yet. The release runs on another thread so that a call which
    // waits for the semaphore shows up as a timeout.
    auto release = std::async(std::launch::async, [key] { return FreeWorkedInstance(key); });
    ASSERT_EQ(release.wait_for(5s), std::future_status::ready) << "the release waited";
    const int notHeld = release.get();
    // Without IPC_CREAT this only finds an existing set. The id is kept to read the semaphore's
    // value and to remove the set at the end.
    const int id = semget(key, 1, 0);
    if (notHeld == 1 || id < 0) {
        GTEST_SKIP() << "System V semaphores are not available";
    }
    EXPECT_EQ(notHeld, 2);

    SemaphoreHolder holder(key);
    EXPECT_EQ(holder.result(), 0);
    EXPECT_EQ(FreeWorkedInstance(key), 2);  // not ours to release
    EXPECT_EQ(ChkWorkedInstance(key), 2);   // still held by the child
    // The value is 1 while the lock is held, so neither the refused release nor the refused
    // attempt to take it has changed the count.
    EXPECT_EQ(semctl(id, 0, GETVAL), 1);
    holder.release();
    EXPECT_EQ(ChkWorkedInstance(key), 0);
    EXPECT_EQ(FreeWorkedInstance(key), 0);  // the holder's own release still works
    semctl(id, 0, IPC_RMID);
}

TEST(SysUtils, CommandOutputDiskIdentifierAndExePath) {
    // The output is far longer than the four-byte buffer, so it must be joined from many reads,
    // with its line ends kept.
    EXPECT_EQ(execCmd("printf 'a long line of output\\nsecond\\n'", 4), "a long line of output\nsecond\n");
    EXPECT_EQ(execCmd("printf abc", 1), "abc");  // a one-byte buffer must still make progress

    TempDir dir;
    const std::string disk = dir.path() + "/disk";
    {
        std::string image(512, '\0');
        image[440] = 0x11;
        image[441] = 0x22;
        image[442] = 0x33;
        image[443] = 0x44;
        // The temporary stream is closed at the end of this statement, so the image is completely
        // written before open() below.
        std::ofstream(disk, std::ios::binary) << image;
    }
    const int fd = open(disk.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // The bytes 0x11 to 0x44 at offsets 440 to 443 must give 0x11223344: the first byte is the
    // highest, whatever the byte order of the machine.
    EXPECT_EQ(readDiskIdentifier(fd), 0x11223344u);
    close(fd);

    // readlink adds no terminator. The zeroed array and the size less one make sure the text ends.
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof(self) - 1), 0);
    EXPECT_EQ(getExePathFromPid(getpid()), self);
    char buffer[4096];
    EXPECT_EQ(getExePathFromPid(buffer, getpid()), static_cast<long>(std::strlen(self)));
    EXPECT_STREQ(buffer, self);
    EXPECT_EQ(getExePathFromPid(-5), "");
    EXPECT_LT(getExePathFromPid(buffer, -5), 0);
    // The buffer still held the path from the successful call, so finding it empty shows that a
    // failure clears it and leaves no old result behind.
    EXPECT_STREQ(buffer, "");
}

TEST(SysUtils, DriverLookup) {
    EXPECT_FALSE(IsDriverLoaded("tvl_no_such_module"));
    std::ifstream modules("/proc/modules");
    std::string first;
    // Each line of /proc/modules begins with a module's name, so the first word is one that is
    // surely loaded. The read fails when the file is missing or empty, and the test is skipped.
    if (!(modules >> first)) {
        GTEST_SKIP() << "no loadable modules on this kernel";
    }
    EXPECT_TRUE(IsDriverLoaded(first.c_str()));
}

}  // namespace
