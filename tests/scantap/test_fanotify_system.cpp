// The fanotify descriptor on a real group, inside a private mount namespace: flags, mount marks
// seen through fdinfo, and answers seen from a held opener. Only a test overlay is marked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "fake_client.h"
#include "opener.h"
#include "overlay_mount.h"
#include "private_namespace.h"
#include "scantap/fanotify_system.h"
#include "scantap/realtime_drvr_imp.h"
#include "support/descriptors.h"
#include "support/log_capture.h"

namespace {

using realtime::FanotifySystem;

// Checks FanotifySystem first without a group, then on a real one that the fixture opens through
// the driver's own instance. As driver.init() is never called, the tests take events from the
// group themselves: an opener blocks on a file of the marked overlay, nextEvent fetches its event,
// and the driver's response sender answers it. The outcome is read back from three sides: the
// kernel's fdinfo, the opener's result and the captured log lines.
std::string fdinfoLine(int fd, const std::string& prefix) {
    std::ifstream in("/proc/self/fdinfo/" + std::to_string(fd));
    std::string line;
    while (std::getline(in, line)) {
        // Searching backwards from position 0 matches only at the start of the line, so a prefix
        // that appears further in does not count.
        if (line.rfind(prefix, 0) == 0) {
            return line;
        }
    }
    return "";
}

TEST(FanotifySystem, WithoutAGroupEveryCallFailsAndSaysSo) {
    LogCapture log;
    FanotifySystem fanotify;
    EXPECT_FALSE(fanotify.mark("", true));
    EXPECT_TRUE(log.texts().empty()) << "an empty path is refused silently";

    // Unlike the empty path, /run gets as far as a mark attempt, which fails with errno 9 (EBADF)
    // because there is no group. The unmount line still comes first in the log, although the
    // removal fails.
    EXPECT_FALSE(fanotify.mark("/run", false));
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"[RT] Filesystem \"/run\" has been unmounted",
                                                     "[RT] fanotify_mark error: errno=9 Bad file descriptor",
                                                     "[RT] fanotify_mark (add/remove) fs: /run, error"}));
    log.clear();
    EXPECT_EQ(fanotify.write(fanotify_response{0, FAN_ALLOW}), -1);
    EXPECT_EQ(log.texts(),
              (std::vector<std::string>{"[RT] Attempting to perform write operation on invalid fanotify descriptor."}));
    fanotify.close();
    fanotify.close();
    EXPECT_EQ(fanotify.fd(), -1);
}

class RealGroup : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) {
            GTEST_SKIP() << "needs root";
        }
        SKIP_UNLESS_PRIVATE_MOUNT_NAMESPACE();
        ASSERT_TRUE(overlay.ready());
        overlay.writeLower("file");
        ASSERT_TRUE(overlay.mount());
        ASSERT_GE(fanotify.init(), 0) << "fanotify_init: " << strerror(errno);
        alarm(60);  // a stuck opener must not hang the run
    }
    // GoogleTest also calls this after a skipped SetUp and after a test that closed the group
    // itself, so close must accept having no group.
    void TearDown() override {
        fanotify.close();  // the kernel allows whatever is still held
        alarm(0);
    }

    // Reads the next event from the group; fills the record as the reader would.
    bool nextEvent(realtime::FanotifyEvent& event, int& pid) {
        // The descriptor is non-blocking, so a read with nothing queued would fail at once; poll
        // gives the event up to five seconds to arrive.
        pollfd p{fanotify.fd(), POLLIN, 0};
        if (::poll(&p, 1, 5000) != 1) {
            return false;
        }
        fanotify_event_metadata meta{};
        // With room for a single record, the kernel hands over one event per read and keeps
        // further ones queued for the next call.
        if (::read(fanotify.fd(), &meta, sizeof(meta)) != static_cast<ssize_t>(sizeof(meta))) {
            return false;
        }
        event.fd = meta.fd;
        // Only a permission event holds its opener: an open (mask 0x10000) gives true, a
        // close-write (0x8) gives false.
        event.needsResponse = (meta.mask & FAN_OPEN_PERM) != 0;
        // Each test has a fresh fixture, so its events count from 1; the log checks for num = 1
        // and num = 2 rely on that.
        event.num = ++m_num;
        pid = meta.pid;
        return true;
    }

    LogCapture log;
    OverlayMount overlay;
    FakeClient client;
    // Must stay between client and fanotify: it is built with the client, is destroyed before it,
    // and owns what the reference below names.
    realtime::RealTimeDrvrImp driver{client};
    FanotifySystem& fanotify = driver.fanotify();
    int64_t m_num = 0;
};

TEST_F(RealGroup, GroupFlagsAndMountMarksAsTheKernelShowsThem) {
    const int fd = fanotify.fd();
    // The space after the number keeps a longer value with the same first digits from matching.
    EXPECT_NE(fdinfoLine(fd, "fanotify flags:37 "), "");
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_NE(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);

    const long overlayId = mountIdOf(overlay.merged());
    ASSERT_GT(overlayId, 0);
    EXPECT_EQ(markMaskOfMount(fd, overlayId), "");
    EXPECT_TRUE(fanotify.mark(overlay.merged(), true));
    EXPECT_TRUE(fanotify.mark(overlay.merged() + "/file", true)) << "marking a marked mount again succeeds";
    // This is 0x10000 (FAN_OPEN_PERM) plus 0x8 (FAN_CLOSE_WRITE); the second mark has not changed
    // the mask.
    EXPECT_EQ(markMaskOfMount(fd, overlayId), "10008");
    EXPECT_EQ(markMaskOfMount(fd, mountIdOf("/run")), "") << "only the mount that holds the path";
    EXPECT_EQ(log.matching("[RT] Filesystem").front(), "[RT] Filesystem \"" + overlay.merged() + "\" has been mounted");
    // The comma straight after the folder keeps out the call for /file, so only the first call is
    // counted.
    EXPECT_EQ(log.count("fs: " + overlay.merged() + ", success"), 1u);

    EXPECT_TRUE(fanotify.mark(overlay.merged(), false));
    EXPECT_EQ(markMaskOfMount(fd, overlayId), "");
}

TEST_F(RealGroup, HeldOpensGetTheAnswersWritten) {
    ASSERT_TRUE(fanotify.mark(overlay.merged(), true));
    // Round one is event 1, answered with FAN_ALLOW; round two is event 2, answered with FAN_DENY,
    // which the opener sees as EPERM.
    for (const uint32_t answer : {FAN_ALLOW, FAN_DENY}) {
        SCOPED_TRACE(answer);
        Opener opener(overlay.merged() + "/file");
        realtime::FanotifyEvent event;
        int pid = 0;
        ASSERT_TRUE(nextEvent(event, pid));
        EXPECT_EQ(pid, opener.pid());
        ASSERT_TRUE(event.needsResponse);
        EXPECT_EQ(fcntl(event.fd, F_GETFL) & O_ACCMODE, O_RDONLY) << "event descriptors are read-only";
        EXPECT_EQ(opener.result(std::chrono::milliseconds(100)), -1) << "held until answered";

        event.response = answer;
        driver.responseSender().writeResponse(event);
        EXPECT_EQ(opener.result(), answer == FAN_ALLOW ? 0 : EPERM);
        EXPECT_FALSE(isOpenDescriptor(event.fd));
    }
    EXPECT_EQ(log.count("[RT][writeResponse] [allowed] : num = 1: " + overlay.merged() + "/file"), 1u);
    EXPECT_EQ(log.count("[RT][writeResponse] [denied] : num = 2: " + overlay.merged() + "/file"), 1u);
    // The sender reports a failed write under this tag, as the next test shows, so none may appear
    // here.
    EXPECT_EQ(log.count("[RT][RS]"), 0u);
}

TEST_F(RealGroup, ClosingReleasesHeldOpensAndLaterAnswersFail) {
    ASSERT_TRUE(fanotify.mark(overlay.merged(), true));
    Opener opener(overlay.merged() + "/file");
    realtime::FanotifyEvent event;
    int pid = 0;
    ASSERT_TRUE(nextEvent(event, pid));
    fanotify.close();
    EXPECT_EQ(opener.result(), 0) << "the kernel allows what a closed group held";
    // The event's descriptor belongs to this process and outlives the group. The answer can no
    // longer be delivered (errno 9, EBADF), yet writeResponse must still close the descriptor or
    // it would leak.
    driver.responseSender().writeResponse(event);
    EXPECT_EQ(log.count("[RT] Attempting to perform write operation on invalid fanotify descriptor."), 1u);
    EXPECT_EQ(log.count("[RT][RS] num = 1 - Write of fanotify response failed, err: 9"), 1u);
    EXPECT_FALSE(isOpenDescriptor(event.fd));
}

}  // namespace
