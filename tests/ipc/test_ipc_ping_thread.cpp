// IPCPingThread against a real communicator and connection: the bytes of a ping, its cadence
// (exact lower bounds, generous upper ones so a loaded machine cannot break them but a slowed pass
// does), targets coming and going, a stalled target, stopping.
#include <gtest/gtest.h>

#include "ipc/communicator.h"
#include "ipc/ping_thread.h"
#include "ipc_module_fixture.h"
#include "support/eventually.h"

namespace {

using namespace ipctest;
using Clock = std::chrono::steady_clock;
using communicator::Communicator;

// What a loaded machine may add to a ping's time beyond its interval and the 20 ms pass.
constexpr auto kSlack = 250ms;

const std::string kPingFrame =
    std::string("\x1f\x00\x00\x00\x0c\x00\x00\x00", 8) + "qvs_ipc.Ping" + "\x0a\x0d" + "IPCPingThread";

// Reads the far end of the pinged connection on a thread of its own and notes each ping's arrival.
class PingRecorder {
public:
    explicit PingRecorder(int fd)
        : m_reader([this, fd] {
              while (!m_stop.load()) {
                  const std::string bytes = readExact(fd, kPingFrame.size(), 50ms);
                  if (bytes.empty()) {
                      continue;
                  }
                  std::lock_guard<std::mutex> lock(m_mutex);
                  m_frames.push_back(bytes);
                  m_arrivals.push_back(Clock::now());
              }
          }) {}
    ~PingRecorder() {
        m_stop = true;
        m_reader.join();
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_arrivals.size();
    }
    bool waitCount(size_t n, std::chrono::milliseconds limit = 5000ms) {
        return eventually([&] { return count() >= n; }, limit);
    }
    std::vector<Clock::time_point> arrivals() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_arrivals;
    }
    std::vector<std::string> frames() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_frames;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_frames;
    std::vector<Clock::time_point> m_arrivals;
    std::atomic<bool> m_stop{false};
    std::thread m_reader;
};

class PingThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        comm.setLogger(log);
        comm.addConnection(pair.socket, factory, "target");
        ASSERT_TRUE(comm.isActiveConnection("target"));
    }
    void TearDown() override {
        comm.closeAllConnections();
        comm.resetLogger();
    }

    SyslogCapture syslog;
    RecordingLogger log;
    Communicator comm;
    std::shared_ptr<RecordingConnectionFactory> factory = std::make_shared<RecordingConnectionFactory>();
    SocketPair pair;
    PingRecorder pings{pair.peer};
};

TEST_F(PingThreadTest, ThePingIsOneFixedFramedPayload) {
    IPCPingThread thread(&comm);
    EXPECT_EQ(thread.name(), "IPCPingThread");
    EXPECT_EQ(IPCPingThread::s_defaultTimeout, 1000ms);
    thread.start();
    thread.addPingTarget("target", 30ms);
    ASSERT_TRUE(pings.waitCount(2));
    thread.stopThread();
    for (const std::string& frame : pings.frames()) {
        EXPECT_EQ(frame, kPingFrame);
    }
    EXPECT_TRUE(log.has("IPCPingThread RUN"));
    EXPECT_TRUE(log.has("IPCPingThread FINISH"));
}

TEST_F(PingThreadTest, PingsComeOneIntervalApartNeitherSoonerNorMuchLater) {
    IPCPingThread thread(&comm);
    thread.start();
    const auto added = Clock::now();
    thread.addPingTarget("target", 100ms);
    ASSERT_TRUE(pings.waitCount(4));
    thread.stopThread();
    const auto at = pings.arrivals();
    EXPECT_GE(at[0] - added, 100ms);
    EXPECT_LE(at[0] - added, 100ms + 20ms + kSlack);
    // Each ping leaves at least an interval after the one before, and at most one pass later;
    // only the first arrival's own delay (allowed 50 ms here) can make the later ones look early.
    for (size_t k = 1; k < at.size(); ++k) {
        EXPECT_GE(at[k] - at[0], k * 100ms - 50ms) << "ping " << k;
        EXPECT_LE(at[k] - at[0], k * (100ms + 20ms) + kSlack) << "ping " << k;
    }
}

TEST_F(PingThreadTest, AddingATargetAgainPostponesItsNextPing) {
    IPCPingThread thread(&comm);
    thread.start();
    thread.addPingTarget("target", 200ms);
    std::this_thread::sleep_for(100ms);
    const auto readded = Clock::now();
    thread.addPingTarget("target", 200ms);
    ASSERT_TRUE(pings.waitCount(1));
    thread.stopThread();
    EXPECT_GE(pings.arrivals()[0] - readded, 200ms);
    EXPECT_LE(pings.arrivals()[0] - readded, 200ms + 20ms + kSlack);
}

TEST_F(PingThreadTest, IntervalZeroPingsOnEveryPass) {
    IPCPingThread thread(&comm);
    thread.start();
    thread.addPingTarget("target", 0ms);
    ASSERT_TRUE(pings.waitCount(5));
    thread.stopThread();
    const auto at = pings.arrivals();
    EXPECT_GE(at[4] - at[0], 4 * 20ms - 30ms);  // passes are 20 ms apart
    EXPECT_LE(at[4] - at[0], 4 * 20ms + kSlack);
}

TEST_F(PingThreadTest, RemovingTheLastTargetStopsThePingsAndAddingOneResumesThem) {
    IPCPingThread thread(&comm);
    thread.start();
    thread.addPingTarget("target", 0ms);
    ASSERT_TRUE(pings.waitCount(2));
    thread.removePingTarget("target");
    thread.removePingTarget("never added");
    std::this_thread::sleep_for(100ms);  // let the reader take what was already sent
    const size_t afterRemoval = pings.count();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(pings.count(), afterRemoval);
    thread.addPingTarget("target", 0ms);
    EXPECT_TRUE(pings.waitCount(afterRemoval + 2));
    thread.stopThread();
}

TEST_F(PingThreadTest, StoppingAnIdleThreadIsPromptAndLogged) {
    IPCPingThread thread(&comm);
    thread.start();
    ASSERT_TRUE(log.waitFor("IPCPingThread RUN"));
    thread.stopThread();  // a loop waiting for targets is woken, not left waiting
    EXPECT_FALSE(thread.isRunning());
    const auto lines = SyslogCapture::lines();
    const auto at = [&](const std::string& text) {
        return std::find(lines.begin(), lines.end(), text) - lines.begin();
    };
    ASSERT_LT(at("IPCPingThread::stopThread() FINISH"), static_cast<long>(lines.size()));
    EXPECT_LT(at("IPCPingThread::stopThread() START"), at("IPCPingThread FINISH"));
    EXPECT_LT(at("IPCPingThread FINISH"), at("IPCPingThread::stopThread() FINISH"));
}

TEST_F(PingThreadTest, DestroyingAThreadWithTargetsLeftReturns) {
    auto thread = std::make_unique<IPCPingThread>(&comm);
    thread->start();
    thread->addPingTarget("target", 0ms);
    thread->addPingTarget("other", 50ms);
    ASSERT_TRUE(pings.waitCount(1));
    thread.reset();
    EXPECT_EQ(SyslogCapture::count("~IPCPingThread() START"), 1);
    EXPECT_EQ(SyslogCapture::count("~IPCPingThread() FINISH"), 1);
}

TEST_F(PingThreadTest, PingingAClosedConnectionHarmsNothing) {
    IPCPingThread thread(&comm);
    thread.start();
    thread.addPingTarget("target", 0ms);
    ASSERT_TRUE(pings.waitCount(1));
    EXPECT_EQ(comm.closeConnection("target"), 0);
    EXPECT_TRUE(log.waitFor("Connection with id: target not found"));
    thread.stopThread();
}

// A ping to a peer that stopped reading waits for the send's deadline; adding and removing
// targets, and the pings of other targets after it, must not wait with it.
TEST_F(PingThreadTest, AStalledTargetHoldsUpNeitherTheTargetCallsNorTheThreadsLock) {
    SocketPair stalled;
    comm.addConnection(stalled.socket, factory, "stalled");
    ASSERT_TRUE(comm.isActiveConnection("stalled"));
    const std::string filler(64 * 1024, 'f');
    while (::send(stalled.socket->descriptor(), filler.data(), filler.size(), MSG_DONTWAIT | MSG_NOSIGNAL) > 0) {
    }
    IPCPingThread thread(&comm);
    thread.start();
    thread.addPingTarget("stalled", 0ms);
    std::this_thread::sleep_for(100ms);  // the ping to "stalled" now waits for room
    const auto before = Clock::now();
    thread.addPingTarget("target", 0ms);
    thread.removePingTarget("target");
    thread.addPingTarget("target", 0ms);
    EXPECT_LT(Clock::now() - before, UnixSocket::kSendTimeout / 3);
    // The stalled send gives up at its deadline and the pings to the live target go on.
    EXPECT_TRUE(pings.waitCount(2, 4 * UnixSocket::kSendTimeout));
    EXPECT_FALSE(comm.isActiveConnection("stalled"));
    thread.stopThread();
}

TEST(PingThreadWithoutCommunicator, RunsAndSendsNothing) {
    IPCPingThread thread(nullptr);
    thread.start();
    thread.addPingTarget("target", 0ms);
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(thread.isRunning());
    thread.stopThread();
    EXPECT_FALSE(thread.isRunning());
}

}  // namespace
