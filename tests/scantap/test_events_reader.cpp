// The reader's handling of a batch of kernel records, on records built by hand from ordinary
// descriptors; the processor runs alone and no fanotify group is held.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver_test_access.h"
#include "failing_sink.h"
#include "fake_client.h"
#include "scantap/realtime_drvr_imp.h"
#include "scantap/system_events_reader.h"
#include "support/child_signal.h"
#include "support/descriptors.h"
#include "support/eventually.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

// A live process that is neither the host, its parent nor a product process.
class OtherProcess {
public:
    OtherProcess() : m_pid(fork()) {
        if (m_pid == 0) {
            alarm(30);
            pause();
            _exit(0);
        }
    }
    ~OtherProcess() {
        signalChild(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid;
};

fanotify_event_metadata record(uint64_t mask, int fd, pid_t pid) {
    fanotify_event_metadata m{};
    m.event_len = sizeof(m);
    m.vers = FANOTIFY_METADATA_VERSION;
    m.metadata_len = sizeof(m);
    m.mask = mask;
    m.fd = fd;
    m.pid = pid;
    return m;
}

class EventsReader : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        realtime::DriverTestAccess::startProcessorOnly(driver);
    }
    void TearDown() override { driver.deinit(); }

    int openFile(const std::string& name) { return ::open(dir.write(name).c_str(), O_RDONLY | O_CLOEXEC); }
    void handle(const std::vector<fanotify_event_metadata>& batch, size_t cutBytes = 0) {
        driver.eventsReader().handleFanotifyEvent(
            getppid(), getpid(), static_cast<int>(batch.size() * sizeof(batch[0]) - cutBytes), batch.data());
    }

    LogCapture log;
    TempDir dir;
    FakeClient client;
    realtime::RealTimeDrvrImp driver{client};
    OtherProcess other;
};

TEST_F(EventsReader, WalksABatchByTheRecordRules) {
    const int own = openFile("own");
    const int both = openFile("both");
    const int access = openFile("access");
    const int written = openFile("written");
    const int cut = openFile("cut");
    const pid_t pid = other.pid();
    handle({record(FAN_OPEN_PERM, own, getpid()), record(FAN_Q_OVERFLOW, FAN_NOFD, 0),
            record(FAN_OPEN_PERM | FAN_CLOSE_WRITE, both, pid), record(FAN_ACCESS | FAN_MODIFY, access, pid),
            record(FAN_CLOSE_WRITE, written, pid), record(FAN_OPEN_PERM, cut, pid)},
           8);
    ASSERT_TRUE(log.waitFor("[RT][writeResponse]", 3));

    const std::string p = std::to_string(pid);
    EXPECT_EQ(log.matching("[RT][SER]"),
              (std::vector<std::string>{
                  "[RT][SER] [FAN_OPEN_PERM] num = 1,  File " + dir.path() +
                      "/own mask=0x10000 pid=" + std::to_string(getpid()),
                  "[RT][SER] tvlagent event, always allow",
                  "[RT][SER] [FAN_OPEN_PERM] num = 2,  File " + dir.path() + "/both mask=0x10008 pid=" + p,
                  "[RT][SER] [FAN_ACCESS FAN_MODIFY ] File " + dir.path() + "/access mask=0x3 pid=" + p,
                  "[RT][SER] [FAN_CLOSE_WRITE] num = 3,  File " + dir.path() + "/written mask=0x8 pid=" + p,
              }));
    // The host's own open never reaches the client; the other two ask about bypass, then scan.
    EXPECT_TRUE(client.calls(dir.path() + "/own").empty());
    EXPECT_EQ(client.calls(dir.path() + "/both"),
              (std::vector<std::string>{"isQuarantined", "isExcluded", "isInfected"}));
    EXPECT_EQ(client.calls(""), (std::vector<std::string>{"isScanBypassed", "isScanBypassed"}));
    EXPECT_EQ(log.count("[RT] Attempting to perform write operation"), 2u) << "answers due for 1 and 2 only";
    for (int fd : {own, both, access, written}) {
        EXPECT_FALSE(isOpenDescriptor(fd)) << fd;
    }
    EXPECT_TRUE(isOpenDescriptor(cut)) << "a record cut short ends the walk untouched";
    ::close(cut);
}

// Decision: a throwing bypass callback must not leave the opener waiting or stop the batch.
TEST_F(EventsReader, ThrowingBypassCallbackAnswersTheOpenAndGoesOn) {
    client.throwIn("isScanBypassed", "");
    const int first = openFile("first");
    const int second = openFile("second");
    handle({record(FAN_OPEN_PERM, first, other.pid()), record(FAN_OPEN_PERM, second, other.pid())});
    EXPECT_EQ(log.count("[RT][writeResponse] [allowed] : num = 1: " + dir.path() + "/first"), 1u);
    EXPECT_EQ(log.count("[RT][writeResponse] [allowed] : num = 2: " + dir.path() + "/second"), 1u);
    EXPECT_EQ(log.count("[RT][SER] num = 1 - event handling failed"), 1u);
    EXPECT_FALSE(isOpenDescriptor(first));
    EXPECT_FALSE(isOpenDescriptor(second));
}

// Regression: a line that could not be logged made the reader allow an open unscanned.
TEST_F(EventsReader, ALineThatCannotBeLoggedStillSendsTheOpenToScanning) {
    const std::string path = dir.write("quarantined");
    client.answer(path, {true, false, false});
    // Attached after the capture's sink, which still records every line.
    const ScopedSink failing(std::make_unique<FailingSink>());
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    handle({record(FAN_OPEN_PERM, fd, other.pid())});
    EXPECT_TRUE(log.waitFor("[RT][writeResponse] [denied] : num = 1: " + path));
    EXPECT_FALSE(isOpenDescriptor(fd));
}

// Without a sink the reader reads an event's link only for the events it sends on: those still
// reach the client under their path, and those it answers at once are answered all the same.
TEST(EventsReaderWithoutSink, OpensSentToScanningCarryTheirPath) {
    ASSERT_FALSE(realtime::logWanted()) << "another sink is attached";
    TempDir dir;
    FakeClient client;
    realtime::RealTimeDrvrImp driver{client};
    realtime::DriverTestAccess::startProcessorOnly(driver);
    OtherProcess other;
    const std::string quarantined = dir.write("quarantined");
    client.answer(quarantined, {true, false, false});
    const int scanned = ::open(quarantined.c_str(), O_RDONLY | O_CLOEXEC);
    const int own = ::open(dir.write("own").c_str(), O_RDONLY | O_CLOEXEC);
    const std::vector<fanotify_event_metadata> batch{record(FAN_OPEN_PERM, own, getpid()),
                                                     record(FAN_OPEN_PERM, scanned, other.pid())};
    driver.eventsReader().handleFanotifyEvent(getppid(), getpid(), static_cast<int>(batch.size() * sizeof(batch[0])),
                                              batch.data());
    EXPECT_FALSE(isOpenDescriptor(own)) << "answered at once";
    EXPECT_TRUE(eventually([&] { return !isOpenDescriptor(scanned); }));
    driver.deinit();
    EXPECT_EQ(client.calls(quarantined), (std::vector<std::string>{"isQuarantined"}));
    EXPECT_EQ(client.calls(""), (std::vector<std::string>{"isScanBypassed"}));
    EXPECT_TRUE(client.calls(dir.path() + "/own").empty());
}

// Regression (found by fuzz_event_buffer): a record whose length is no multiple of 8 made the
// walk read the next record at a misaligned address. That record is still handled; the rest of
// the batch is not read.
TEST(EventBufferWalk, MisalignedRecordLengthEndsTheWalkAfterThatRecord) {
    LogCapture log;
    alignas(fanotify_event_metadata) char buffer[3 * sizeof(fanotify_event_metadata)] = {};
    fanotify_event_metadata first = record(FAN_OPEN_PERM, 7, 1);
    first.event_len = sizeof(first) + 4;
    const fanotify_event_metadata second = record(FAN_CLOSE_WRITE, 8, 1);
    std::memcpy(buffer, &first, sizeof(first));
    std::memcpy(buffer + first.event_len, &second, sizeof(second));
    std::vector<int> handed;
    realtime::walkEventBuffer(reinterpret_cast<const fanotify_event_metadata*>(buffer),
                              static_cast<int>(first.event_len + sizeof(second)),
                              [&](const fanotify_event_metadata& event) { handed.push_back(event.fd); });
    EXPECT_EQ(handed, std::vector<int>{7});
    EXPECT_EQ(log.matching("[RT][SER] event record of 28 bytes").size(), 1u);
}

TEST_F(EventsReader, ProductProcessesAreToldByTheirExecutable) {
    auto& reader = driver.eventsReader();
    EXPECT_FALSE(reader.isVexLinuxProcess(getpid())) << "the test binary does not live below /opt/TARVEL/";
    EXPECT_FALSE(reader.isVexLinuxProcess(other.pid()));
    const pid_t gone = fork();
    if (gone == 0) {
        _exit(0);
    }
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    EXPECT_TRUE(reader.isVexLinuxProcess(gone)) << "a process that is gone is let through";
}

}  // namespace
