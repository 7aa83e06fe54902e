// The scan-event processor and the driver's verdicts, on events made from ordinary descriptors
// with no fanotify group held: the answers are read from the writer's log lines.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "driver_test_access.h"
#include "failing_sink.h"
#include "fake_client.h"
#include "scantap/realtime_drvr_imp.h"
#include "support/descriptors.h"
#include "support/eventually.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "threadless_child.h"

namespace {

using namespace std::chrono_literals;
using realtime::FanotifyEvent;
using realtime::RealTimeDrvrImp;

// Drives the scan processor from a pushed event to the answer the response writer logs. A test
// writes a file, tells the fake client what to say about it, pushes an event holding an open
// descriptor and then looks for that event's line in the captured log. The event number ties the
// two together, so numbers must not repeat within a test. A file reported as infected is parked
// after the client is asked for a verdict, and stays open until reply() or deinit() answers it.
// Tests that reply from outside therefore wait for the parking first, since the processor works on
// its own thread.
class ScanProcessor : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        // Taken once the fixture's members exist but before the processor starts, so a later count
        // differs by what the events and the driver left open. The descriptor that the counting
        // itself opens on /proc/self/fd is in both counts and cancels out.
        baselineDescriptors = openDescriptorCount();
        realtime::DriverTestAccess::startProcessorOnly(*driver);
    }
    // Also runs after tests that have already called deinit(), so a repeated call has to be
    // harmless.
    void TearDown() override { driver->deinit(); }

    // Opens path and hands it to the processor as the reader would; returns the event.
    FanotifyEvent queue(const std::string& path, bool needsResponse = true) {
        // The descriptor goes over with the event and is closed once the event is answered, so the
        // tests do not close it. The returned copy keeps the descriptor number for later
        // open-or-closed checks.
        FanotifyEvent event;
        event.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        event.needsResponse = needsResponse;
        event.num = ++lastNum;
        driver->scanProcessor().push(event);
        return event;
    }
    // Takes a bare number and opens nothing, so a test can push an event whose descriptor does not
    // exist. needsResponse keeps its default.
    FanotifyEvent queueDescriptor(int fd) {
        FanotifyEvent event;
        event.fd = fd;
        event.num = ++lastNum;
        driver->scanProcessor().push(event);
        return event;
    }

    // The closing ": " keeps numbers apart: ": num = 1: " is not found in a line for event 10. The
    // writer's failure line, which reads "num = 42 - ", does not match either.
    static std::string answerPrefix(int64_t num) { return ": num = " + std::to_string(num) + ": "; }

    // "allowed", "denied", or "" when no answer line came for the event within the timeout.
    std::string answerOf(int64_t num, std::chrono::milliseconds timeout = 5000ms) {
        const std::string tail = answerPrefix(num);
        // Absence can only be shown up to the timeout. Callers pass 0ms where the answer must
        // already be logged, such as after reply() has returned, and a short wait where they
        // expect none.
        if (!log.waitFor(tail, 1, timeout)) {
            return "";
        }
        const std::string line = log.matching(tail).front();
        // rfind with position 0 can match only at the start of the line, so this is a prefix test.
        // A line with neither prefix gives "?", which equals no expected answer and fails the
        // comparison.
        if (line.rfind("[RT][writeResponse] [allowed]", 0) == 0) {
            return "allowed";
        }
        return line.rfind("[RT][writeResponse] [denied]", 0) == 0 ? "denied" : "?";
    }
    // The log line alone does not show that the client has been asked, so both are awaited. An
    // event is already parked when requestVerdict is called, which makes n such calls proof that n
    // opens of the path can be answered by reply().
    bool waitParked(const std::string& path, size_t n = 1) {
        return log.waitFor("[RT][SE] [infected] : " + path, n) &&
               eventually([&] { return count(client.calls(path), "requestVerdict") >= n; });
    }
    static size_t count(const std::vector<std::string>& v, const std::string& x) {
        return static_cast<size_t>(std::count(v.begin(), v.end(), x));
    }
    LogCapture log;
    TempDir dir;
    FakeClient client;
    // Declared after the log, the directory and the client, so it is destroyed before them; it is
    // built on a reference to the client.
    std::unique_ptr<RealTimeDrvrImp> driver = std::make_unique<RealTimeDrvrImp>(client);
    int64_t lastNum = 0;
    size_t baselineDescriptors = 0;
};

using Calls = std::vector<std::string>;

// The three flags are quarantined, excluded and infected, in that order, and the eight rows cover
// all their combinations. The first "yes" ends the questions: {false, true, true} is allowed after
// isExcluded, so isInfected is never called, while a quarantined file is denied after one call
// whatever the other flags say.
TEST_F(ScanProcessor, AnswersAndCallbackOrderForEveryCombination) {
    struct Case {
        FakeFileAnswers answers;
        std::string answer;  // "parked" for a file whose verdict is asked for
        Calls calls;
    };
    const Calls qOnly{"isQuarantined"};
    const Calls qe{"isQuarantined", "isExcluded"};
    const Calls qei{"isQuarantined", "isExcluded", "isInfected"};
    const Calls qeiv{"isQuarantined", "isExcluded", "isInfected", "requestVerdict"};
    const std::vector<Case> cases{
        {{false, false, false}, "allowed", qei}, {{false, false, true}, "parked", qeiv},
        {{false, true, false}, "allowed", qe},   {{false, true, true}, "allowed", qe},
        {{true, false, false}, "denied", qOnly}, {{true, false, true}, "denied", qOnly},
        {{true, true, false}, "denied", qOnly},  {{true, true, true}, "denied", qOnly},
    };
    std::vector<std::pair<std::string, FanotifyEvent>> queued;
    // All eight events are queued before any answer is checked, so the parked one at index 1 must
    // not hold up the six behind it.
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string path = dir.write("case" + std::to_string(i));
        client.answer(path, cases[i].answers);
        queued.emplace_back(path, queue(path));
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        const auto& [path, event] = queued[i];
        if (cases[i].answer == "parked") {
            ASSERT_TRUE(waitParked(path));
            // By now the client has been asked, so an answer given without a verdict would show up
            // within this short wait.
            EXPECT_EQ(answerOf(event.num, 100ms), "");
            EXPECT_TRUE(isOpenDescriptor(event.fd));
        } else {
            EXPECT_EQ(answerOf(event.num), cases[i].answer);
        }
        EXPECT_EQ(client.calls(path), cases[i].calls);
    }
    EXPECT_FALSE(client.misalignedInfo);
    driver->deinit();  // denies the parked one
    // Index 1 is the {false, false, true} row, the one left without a reply.
    EXPECT_EQ(answerOf(queued[1].second.num), "denied");
    EXPECT_EQ(openDescriptorCount(), baselineDescriptors) << "every answered descriptor is closed";
}

// The opens are numbered 1 for p, 2 for q and 3 for p again, so the two that belong together are
// not neighbours in the queue.
TEST_F(ScanProcessor, AVerdictAnswersEveryParkedOpenOfExactlyThatPath) {
    const std::string p = dir.write("infected");
    const std::string q = dir.write("other");
    client.answer(p, {false, false, true});
    client.answer(q, {false, false, true});
    const FanotifyEvent first = queue(p);
    const FanotifyEvent other = queue(q);
    const FanotifyEvent second = queue(p);
    ASSERT_TRUE(waitParked(p, 2));
    ASSERT_TRUE(waitParked(q));

    // Near misses on both sides: the path with a slash added and the path with its last character
    // cut off. Neither may match by prefix or after normalising.
    driver->reply((p + "/").c_str(), IRealTimeDrvr::REPLY_ALLOW);
    driver->reply(p.substr(0, p.size() - 1).c_str(), IRealTimeDrvr::REPLY_ALLOW);
    EXPECT_EQ(log.count("[RT][writeResponse]"), 0u);

    driver->reply(p.c_str(), IRealTimeDrvr::REPLY_ALLOW);
    const auto answers = log.matching("[RT][writeResponse]");
    ASSERT_EQ(answers.size(), 2u) << "reply answers before it returns";
    // The parked opens of one path are answered in the order they were queued.
    EXPECT_NE(answers[0].find(answerPrefix(first.num)), std::string::npos);
    EXPECT_NE(answers[1].find(answerPrefix(second.num)), std::string::npos);
    EXPECT_EQ(log.count("[RT] File " + p + " allowed"), 2u);
    EXPECT_FALSE(isOpenDescriptor(first.fd));
    EXPECT_TRUE(isOpenDescriptor(other.fd));

    // The first reply took both opens of p out of the queue, so the opposite verdict finds nothing
    // and the line count stays at 2.
    driver->reply(p.c_str(), IRealTimeDrvr::REPLY_DENY);  // nothing parked any more
    EXPECT_EQ(log.count("[RT][writeResponse]"), 2u);
    EXPECT_EQ(answerOf(other.num, 0ms), "");
}

// 0 allows, while 1 and 7 deny, so a value outside the expected ones does not let a file through.
TEST_F(ScanProcessor, EveryNonZeroVerdictDenies) {
    for (int verdict : {0, 1, 7}) {
        SCOPED_TRACE(verdict);
        const std::string path = dir.write("verdict" + std::to_string(verdict));
        client.answer(path, {false, false, true});
        const FanotifyEvent event = queue(path);
        ASSERT_TRUE(waitParked(path));
        driver->reply(path.c_str(), static_cast<IRealTimeDrvr::EnReply>(verdict));
        const std::string expected = verdict == 0 ? "allowed" : "denied";
        EXPECT_EQ(answerOf(event.num, 0ms), expected);
        EXPECT_EQ(log.count("[RT] File " + path + " " + expected), 1u);
    }
}

// The callback runs while the processor is still handling the event and calls back into the
// driver. This works only if the event is parked before requestVerdict is called and no lock that
// reply() would block on is held across the call.
TEST_F(ScanProcessor, ReplyFromInsideRequestVerdictAnswersAtOnce) {
    const std::string path = dir.write("inline");
    client.answer(path, {false, false, true});
    client.onRequestVerdict([&](const char* p) { driver->reply(p, IRealTimeDrvr::REPLY_DENY); });
    const FanotifyEvent event = queue(path);
    EXPECT_EQ(answerOf(event.num), "denied");
    // Waited for rather than counted, because reply() runs on the processor's side here and its
    // line may come after the answer seen above.
    EXPECT_TRUE(log.waitFor("[RT] File " + path + " denied"));
}

TEST_F(ScanProcessor, UnresolvableOrVanishedFilesAreAllowedWithoutAsking) {
    const std::string gone = dir.write("gone");
    // The file is opened before it is unlinked, so the descriptor stays valid while the path it
    // resolves to no longer names a file.
    const FanotifyEvent unlinked = [&] {
        FanotifyEvent e;
        e.fd = ::open(gone.c_str(), O_RDONLY | O_CLOEXEC);
        ::unlink(gone.c_str());  // the link now reads "... (deleted)"
        e.num = ++lastNum;
        driver->scanProcessor().push(e);
        return e;
    }();
    const FanotifyEvent unreadable = queueDescriptor(1 << 20);  // no such descriptor
    EXPECT_EQ(answerOf(unlinked.num), "allowed");
    EXPECT_EQ(answerOf(unreadable.num), "allowed");
    // Both failures belong to the event with no descriptor: one lookup to decide and one for the
    // answer's log line. The unlinked file's link can still be read.
    EXPECT_EQ(log.count("[RT][fd2filename] readlink failed! err: 2"), 2u) << "processor and writer both look";
    EXPECT_EQ(client.callCount(), 0u);
}

// The reader resolves each path once and hands it over with the event: the processor asks about
// that path and does not read the descriptor's link again, not even when the reader could not.
TEST_F(ScanProcessor, DecidesOnThePathHandedOverWithoutResolvingItAgain) {
    // The descriptor and the path handed over name different files on purpose. Only the second is
    // set up as quarantined, so a denial shows which one was asked about.
    const std::string opened = dir.write("opened");
    const std::string named = dir.write("named-by-the-reader");
    client.answer(named, {true, false, false});
    FanotifyEvent carried;
    carried.fd = ::open(opened.c_str(), O_RDONLY | O_CLOEXEC);
    carried.num = ++lastNum;
    driver->scanProcessor().push(carried, named.c_str());
    // A copy with its own descriptor number and event number, so that answering it cannot close
    // the first event's descriptor.
    FanotifyEvent unresolved = carried;
    unresolved.fd = 1 << 20;  // no such descriptor: the reader's link read failed too
    unresolved.num = ++lastNum;
    driver->scanProcessor().push(unresolved, "");

    EXPECT_EQ(answerOf(carried.num), "denied");
    EXPECT_EQ(log.count("[RT][writeResponse] [denied] : num = " + std::to_string(carried.num) + ": " + named), 1u);
    EXPECT_EQ(client.calls(named), (Calls{"isQuarantined"}));
    EXPECT_TRUE(client.calls(opened).empty());
    EXPECT_EQ(answerOf(unresolved.num), "allowed");
    EXPECT_EQ(client.callCount(), 1u) << "an unresolved path is allowed without asking";
    EXPECT_EQ(log.count("[RT][fd2filename] readlink failed!"), 1u) << "only the writer's, for its line";
    EXPECT_FALSE(isOpenDescriptor(carried.fd));
}

// With needsResponse false the decision is still made and logged as allowed or denied, but nothing
// is sent; the infected file is parked and needs a verdict like any other.
TEST_F(ScanProcessor, CloseWriteEventsTakeTheSameRoadButAreOnlyClosed) {
    const std::string clean = dir.write("written");
    const std::string infected = dir.write("written-infected");
    client.answer(infected, {false, false, true});
    const FanotifyEvent a = queue(clean, false);
    const FanotifyEvent b = queue(infected, false);
    EXPECT_EQ(answerOf(a.num), "allowed");
    ASSERT_TRUE(waitParked(infected));
    driver->reply(infected.c_str(), IRealTimeDrvr::REPLY_DENY);
    EXPECT_EQ(answerOf(b.num, 0ms), "denied");
    EXPECT_FALSE(isOpenDescriptor(a.fd));
    EXPECT_FALSE(isOpenDescriptor(b.fd));
    // No answer was due, so the writer never touched the (absent) group.
    EXPECT_EQ(log.count("invalid fanotify descriptor"), 0u);
}

// Decision: a throwing callback must not leave the opener waiting or end the thread.
TEST_F(ScanProcessor, ThrowingCallbacksAnswerTheEventAndTheLoopGoesOn) {
    // The file is set up as infected so that all four callbacks are reached. A throw in
    // requestVerdict comes when the event is already parked, so it must also be taken out of the
    // queue; otherwise deinit() would find it there.
    for (const std::string callback : {"isQuarantined", "isExcluded", "isInfected", "requestVerdict"}) {
        SCOPED_TRACE(callback);
        log.clear();
        const std::string path = dir.write("throw-" + callback);
        client.answer(path, {false, false, true});
        client.throwIn(callback, path);
        const FanotifyEvent broken = queue(path);
        EXPECT_EQ(answerOf(broken.num), "allowed");
        EXPECT_TRUE(log.waitFor(callback + " broke"));
        EXPECT_FALSE(isOpenDescriptor(broken.fd));

        // A second file that is denied shows that the thread survived and still decides, since
        // "allowed" could also come from the error path.
        const std::string next = dir.write("after-" + callback);
        client.answer(next, {true, false, false});
        EXPECT_EQ(answerOf(queue(next).num), "denied");
    }
    driver->deinit();
    EXPECT_EQ(log.count("[RT][SE] Pending queue ready [0]."), 1u) << "nothing was left parked";
}

// Regression: a line that could not be logged cut the handling short. The processor then allowed
// a quarantined file without deciding, and a verdict answered only the first parked open of its
// path: the others stayed held with their descriptors open.
TEST_F(ScanProcessor, ALineThatCannotBeLoggedChangesNoAnswer) {
    const std::string quarantined = dir.write("unlogged-quarantined");
    const std::string infected = dir.write("unlogged-infected");
    client.answer(quarantined, {true, false, false});
    client.answer(infected, {false, false, true});
    // Attached after the capture's sink, which still records every line.
    const ScopedSink failing(std::make_unique<FailingSink>());

    // Quarantined is the telling case: if a logging failure cut the decision short, the fallback
    // answer would be "allowed".
    EXPECT_EQ(answerOf(queue(quarantined).num), "denied");
    const FanotifyEvent first = queue(infected);
    const FanotifyEvent second = queue(infected);
    ASSERT_TRUE(waitParked(infected, 2));
    driver->reply(infected.c_str(), IRealTimeDrvr::REPLY_DENY);
    EXPECT_EQ(answerOf(first.num, 0ms), "denied");
    EXPECT_EQ(answerOf(second.num, 0ms), "denied");
    EXPECT_FALSE(isOpenDescriptor(first.fd));
    EXPECT_FALSE(isOpenDescriptor(second.fd));
}

// Runs with an empty queue and with three parked events. For three, i % 2 gives the files p0, p1
// and p0, so one path is parked twice and both of its opens must be denied.
TEST(ScanProcessorStop, DeinitDeniesEveryParkedEventBeforeItReturns) {
    for (int parked : {0, 3}) {
        SCOPED_TRACE(parked);
        LogCapture log;
        TempDir dir;
        FakeClient client;
        RealTimeDrvrImp driver(client);
        realtime::DriverTestAccess::startProcessorOnly(driver);
        std::vector<int> fds;
        for (int i = 0; i < parked; ++i) {
            const std::string path = dir.write("p" + std::to_string(i % 2));
            client.answer(path, {false, false, true});
            fds.push_back(realtime::DriverTestAccess::pushOpenedFile(driver, path, i + 1).fd);
        }
        ASSERT_TRUE(log.waitFor("[RT][SE] [infected]", static_cast<size_t>(parked)));
        EXPECT_EQ(driver.deinit(), 0);

        EXPECT_EQ(log.count("[RT][writeResponse] [denied]"), static_cast<size_t>(parked));
        // The bracketed number is the count of events still parked at stop. It must be logged
        // before the STOP line, which the two index checks establish.
        const int ready = log.indexOf("[RT][SE] Pending queue ready [" + std::to_string(parked) + "].");
        const int stop = log.indexOf("[RT][SE] STOP");
        ASSERT_GE(ready, 0);
        EXPECT_GT(stop, ready);
        for (int fd : fds) {
            EXPECT_FALSE(isOpenDescriptor(fd));
        }
        EXPECT_EQ(driver.deinit(), 0) << "a second deinit is harmless";
    }
}

// There is deliberately no wait between the pushes and deinit(), so stopping has to work through
// what is queued. Event 1 is denied by the quarantine rule; event 2 goes through all four
// callbacks, is parked, and is then denied by the stop.
TEST_F(ScanProcessor, AnEventQueuedJustBeforeStopIsStillDecided) {
    const std::string quarantined = dir.write("q");
    const std::string infected = dir.write("i");
    client.answer(quarantined, {true, false, false});
    client.answer(infected, {false, false, true});
    queue(quarantined);  // num 1
    queue(infected);     // num 2
    driver->deinit();
    EXPECT_EQ(log.count("[RT][writeResponse] [denied] : num = 1: " + quarantined), 1u);
    EXPECT_EQ(client.calls(infected), (Calls{"isQuarantined", "isExcluded", "isInfected", "requestVerdict"}));
    EXPECT_EQ(log.count("[RT][writeResponse] [denied] : num = 2: " + infected), 1u);
    EXPECT_GT(log.indexOf("[RT][SE] Pending queue ready [1]."), log.indexOf("[RT][SE] [infected] : " + infected));
}

// Covers the three times a reply must have no effect: before the start, after the driver is marked
// stopped, and after deinit().
TEST(DriverReply, IgnoredWhileTheDriverDoesNotRun) {
    LogCapture log;
    TempDir dir;
    FakeClient client;
    RealTimeDrvrImp driver(client);
    const std::string infected = dir.write("infected");
    client.answer(infected, {false, false, true});
    driver.reply(infected.c_str(), IRealTimeDrvr::REPLY_DENY);  // before init
    realtime::DriverTestAccess::startProcessorOnly(driver);
    const FanotifyEvent event = realtime::DriverTestAccess::pushOpenedFile(driver, infected, 1);
    ASSERT_TRUE(log.waitFor("[RT][SE] [infected] : " + infected));

    // Marks the driver stopped while an event is still parked, so a reply has something it could
    // wrongly answer.
    realtime::DriverTestAccess::markStopped(driver);
    driver.reply(infected.c_str(), IRealTimeDrvr::REPLY_ALLOW);
    driver.reply(nullptr, IRealTimeDrvr::REPLY_ALLOW);
    EXPECT_EQ(log.count("[RT] File "), 0u);
    EXPECT_EQ(log.count("[RT][writeResponse]"), 0u) << "the parked event was answered";
    EXPECT_TRUE(isOpenDescriptor(event.fd));

    // Ignoring the replies did not lose the event: deinit() still finds it parked and denies it.
    driver.deinit();
    EXPECT_EQ(log.count("[RT][writeResponse] [denied] : num = 1: " + infected), 1u) << "still parked at stop";
    log.clear();
    driver.reply(infected.c_str(), IRealTimeDrvr::REPLY_ALLOW);  // after deinit
    EXPECT_TRUE(log.texts().empty());
}

}  // namespace

namespace {

TEST(DriverInit, AThreadThatCannotBeCreatedFailsInitAndStopsTheRest) {
    // The child changes its user and group to an unprivileged one, which needs root in the parent.
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to run the child as another user";
    }
    // No worker thread of the driver can start.
    const int exitCode = exitCodeWithoutThreads([] {
        LogCapture log;
        FakeClient client;
        RealTimeDrvrImp driver(client);
        const int initResult = driver.init();
        const bool reported = log.count("[RT] Could not start: ") == 1;
        // Counted before the explicit deinit() below, so the single DEINIT line comes from init()
        // cleaning up after its own failure.
        const bool stopped = !driver.isRunning() && log.count("[RT] DEINIT") == 1;
        return initResult == -1 && reported && stopped && driver.deinit() == 0 ? 0 : 11;
    });
    EXPECT_EQ(exitCode, 0);
}

}  // namespace
