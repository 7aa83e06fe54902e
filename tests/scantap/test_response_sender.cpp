// The response writer and the descriptor-to-path lookup, with no fanotify group held.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "fake_client.h"
#include "scantap/fd_path.h"
#include "scantap/realtime_drvr_imp.h"
#include "support/descriptors.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

using realtime::FanotifyEvent;

class ResponseSender : public ::testing::Test {
protected:
    FanotifyEvent openEvent(const std::string& path, uint32_t response, bool needsResponse) {
        FanotifyEvent e;
        e.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        e.response = response;
        e.needsResponse = needsResponse;
        e.num = 42;
        return e;
    }

    LogCapture log;
    TempDir dir;
    FakeClient client;
    realtime::RealTimeDrvrImp driver{client};
};

TEST_F(ResponseSender, EventWithoutAnAnswerDueIsOnlyClosed) {
    const std::string path = dir.write("f");
    const FanotifyEvent e = openEvent(path, FAN_ALLOW, false);
    driver.responseSender().writeResponse(e);
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"[RT][writeResponse] [allowed] : num = 42: " + path}));
    EXPECT_FALSE(isOpenDescriptor(e.fd));
    EXPECT_EQ(errno, EBADF);
}

// With no group the answer cannot be sent: both failures are logged, the descriptor is closed.
TEST_F(ResponseSender, AnswerWithoutAGroupLogsBothErrorsAndStillCloses) {
    const std::string path = dir.write("f");
    const FanotifyEvent e = openEvent(path, FAN_DENY, true);
    driver.responseSender().writeResponse(e);
    const auto entries = log.entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], std::make_pair(7, "[RT][writeResponse] [denied] : num = 42: " + path));
    EXPECT_EQ(entries[1], std::make_pair(3, std::string("[RT] Attempting to perform write operation on invalid "
                                                        "fanotify descriptor.")));
    EXPECT_EQ(entries[2], std::make_pair(3, std::string("[RT][RS] num = 42 - Write of fanotify response failed, "
                                                        "err: 9, strerr: Bad file descriptor")));
    EXPECT_FALSE(isOpenDescriptor(e.fd));
}

// Builds a path of exactly `length` bytes below base out of nested folders; returns a
// descriptor of the file at its end (paths this long cannot be opened in one call).
int openDeepFile(const std::string& base, size_t length, std::string& fullPath) {
    fullPath = base;
    int dirFd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (dirFd >= 0) {
        const size_t left = length - fullPath.size() - 1;  // minus the slash
        if (left <= 200) {
            const std::string name(left, 'f');
            const int fd = ::openat(dirFd, name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            ::close(dirFd);
            fullPath += "/" + name;
            return fd;
        }
        const std::string name(std::min<size_t>(left - 2, 200), 'd');  // leaves room for "/" and a name
        ::mkdirat(dirFd, name.c_str(), 0755);
        const int next = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(dirFd);
        dirFd = next;
        fullPath += "/" + name;
    }
    return -1;
}

TEST_F(ResponseSender, PathLookupKeepsTheLongestPathWholeAndFailsBeyondIt) {
    std::string path;
    const int fd = openDeepFile(dir.path(), 4095, path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(path.size(), 4095u);
    realtime::PathBuffer buffer;
    realtime::fd2filename(fd, buffer);
    EXPECT_EQ(std::string(buffer.data()), path);
    EXPECT_TRUE(log.texts().empty());
    ::close(fd);

    // The kernel cannot show a longer path at all: readlink fails, the text is empty.
    std::string longer;
    const int fd3 = openDeepFile(dir.path(), 4097, longer);
    ASSERT_GE(fd3, 0);
    ASSERT_EQ(longer.size(), 4097u);
    buffer.fill('z');
    realtime::fd2filename(fd3, buffer);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"[RT][fd2filename] readlink failed! err: 36, strerr: File name "
                                                     "too long"}));
    ::close(fd3);
}

TEST(MessageFormat, FormatsPrintfStyle) {
    EXPECT_EQ(realtime::MSGFMT("[RT] %s FS: %s", "added", "/mnt/a b"), "[RT] added FS: /mnt/a b");
    EXPECT_EQ(realtime::MSGFMT("num = %lld", -5LL), "num = -5");
    EXPECT_EQ(realtime::MSGFMT("%s", std::string(5000, 'x').c_str()).size(), 5000u);
    EXPECT_EQ(realtime::MSGFMT("%s", ""), "");
}

}  // namespace
