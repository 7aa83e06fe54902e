// XvfbDisplay and with-xvfb on real Xvfb servers: the display number the server writes, servers
// side by side, a server that cannot start, and a command run on the display.
#include "support/xvfb_display.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace {

const std::vector<std::string> kSmallScreen{"-screen", "0", "320x200x24"};

// Whether an X client could connect to the display's local socket now.
bool accepts(const std::string& display) {
    const std::string path = "/tmp/.X11-unix/X" + display.substr(1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof(address.sun_path) - 1);
    const bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    return connected;
}

}  // namespace

TEST(XvfbDisplay, TwoServersTakeTheirOwnDisplaysAndAcceptClientsOnceReady) {
    XvfbDisplay first(kSmallScreen);
    XvfbDisplay second(kSmallScreen);
    ASSERT_TRUE(first.ready());
    ASSERT_TRUE(second.ready());
    EXPECT_NE(first.name(), second.name());
    for (const XvfbDisplay* display : {&first, &second}) {
        ASSERT_EQ(display->name().rfind(':', 0), 0u) << display->name();
        EXPECT_TRUE(accepts(display->name())) << display->name();
    }
    // stop() returns once the server is reaped. Its display is free then, and another server on
    // the machine may take it at once, so nobody's answer there says anything about this one.
    first.stop();
    EXPECT_FALSE(first.ready());
    EXPECT_TRUE(accepts(second.name()));
}

TEST(XvfbDisplay, AServerThatCannotStartIsNotReadyWithoutWaitingOutTheLimit) {
    const auto start = std::chrono::steady_clock::now();
    XvfbDisplay display({"-screen", "0", "not-a-size"}, std::chrono::seconds(60));
    EXPECT_FALSE(display.ready());
    EXPECT_EQ(display.name(), "");
    // It ended: the wait stopped at its end of the pipe, not at the limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(50));
}

TEST(WithXvfb, RunsTheCommandOnItsDisplayAndReturnsItsStatus) {
    const std::string tool = WITH_XVFB_PATH;
    const std::string check = tool + " -screen 0 320x200x24 -- sh -c " +
                              "'case \"$DISPLAY\" in :[0-9]*) test -S /tmp/.X11-unix/X${DISPLAY#:} && exit 3;; esac; "
                              "exit 1'";
    const int status = std::system(check.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    const int bad = std::system((tool + " -screen 0 not-a-size -- true").c_str());
    ASSERT_TRUE(WIFEXITED(bad));
    EXPECT_EQ(WEXITSTATUS(bad), 125);
    const int usage = std::system((tool + " -screen 0 320x200x24").c_str());
    ASSERT_TRUE(WIFEXITED(usage));
    EXPECT_EQ(WEXITSTATUS(usage), 2);
}
