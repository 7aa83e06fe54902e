// The notify queue between reader and processor, and the table of parked events.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "scantap/notify_events_queue.h"
#include "scantap/pending_events.h"

namespace {

using namespace std::chrono_literals;
using realtime::FanotifyEvent;

// Checks that events pass through two stores without loss or reordering: a queue that hands a
// consumer everything waiting as one batch, and a table that parks events under a path until they
// are taken. Events are told apart by their number; the descriptors are made-up values that the
// tests never open. The queue tests turn blocking on with lockOnWait and end it with unlockOnWait,
// while the table tests run on a single thread.
FanotifyEvent eventNumbered(int64_t num) {
    FanotifyEvent e;
    e.fd = static_cast<int32_t>(100 + num);
    e.num = num;
    return e;
}

std::vector<int64_t> numbers(const std::list<FanotifyEvent>& events) {
    std::vector<int64_t> out;
    for (const auto& e : events) {
        out.push_back(e.num);
    }
    return out;
}

TEST(NotifyEventsQueue, WaitingOffNeverBlocks) {
    realtime::NotifyEventsQueue queue;
    EXPECT_TRUE(queue.waitPopAll().empty());
    queue.push(eventNumbered(1));
    EXPECT_EQ(numbers(queue.waitPopAll()), (std::vector<int64_t>{1}));
    EXPECT_TRUE(queue.waitPopAll().empty());
}

TEST(NotifyEventsQueue, WaitingOnBlocksUntilPushOrUnlock) {
    realtime::NotifyEventsQueue queue;
    queue.lockOnWait();
    auto consumer = std::async(std::launch::async, [&] { return queue.waitPopAll(); });
    EXPECT_EQ(consumer.wait_for(50ms), std::future_status::timeout);
    queue.push(eventNumbered(7));
    ASSERT_EQ(consumer.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(numbers(consumer.get()), (std::vector<int64_t>{7}));

    // Taking a batch does not switch waiting off, so this second call blocks again until
    // unlockOnWait releases it with an empty batch.
    auto second = std::async(std::launch::async, [&] { return queue.waitPopAll(); });
    EXPECT_EQ(second.wait_for(50ms), std::future_status::timeout);
    queue.unlockOnWait();
    ASSERT_EQ(second.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(second.get().empty());
    EXPECT_FALSE(queue.isWaiting());
}

// unlockOnWait racing a consumer that is about to wait must never leave it blocked.
TEST(NotifyEventsQueue, UnlockRacingTheWaitNeverHangs) {
    realtime::NotifyEventsQueue queue;
    std::atomic<int> round{0};
    std::atomic<int> consumed{0};
    constexpr int ROUNDS = 20000;
    std::thread consumer([&] {
        for (int r = 1; r <= ROUNDS; ++r) {
            // The consumer holds back until the round is published, so its wait starts close to
            // the unlockOnWait that follows on the other thread.
            while (round.load() < r) {
                std::this_thread::yield();
            }
            queue.waitPopAll();
            consumed.store(r);
        }
    });
    // A hang is a round that makes no progress for long; the rounds as a whole may take their
    // time on a loaded machine, where every yield can give the processor away for a while.
    bool stuck = false;
    for (int r = 1; r <= ROUNDS && !stuck; ++r) {
        queue.lockOnWait();
        round.store(r);
        queue.unlockOnWait();
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        // The next lockOnWait comes only after this round's wait has returned, so a hang belongs
        // to the round that caused it.
        while (consumed.load() < r && !stuck) {
            std::this_thread::yield();
            stuck = std::chrono::steady_clock::now() > deadline;
        }
    }
    const bool finished = consumed.load() == ROUNDS;
    if (!finished) {
        queue.unlockOnWait();
        consumer.detach();  // the test fails below; do not hang on it
    } else {
        consumer.join();
    }
    EXPECT_TRUE(finished) << "consumer stuck after round " << consumed.load();
}

TEST(NotifyEventsQueue, PushesDuringABatchFormTheNextBatchInOrder) {
    realtime::NotifyEventsQueue queue;
    queue.lockOnWait();
    std::atomic<bool> done{false};
    // Needs no lock: only the consumer writes it, and the test reads it after the join.
    std::vector<int64_t> seen;
    std::thread consumer([&] {
        while (queue.isWaiting()) {
            for (const auto& e : queue.waitPopAll()) {
                seen.push_back(e.num);
            }
        }
        // Events can arrive after the last batch but before waiting goes off. If 4999 and 5000 do,
        // the loop ends with both still queued, and this final call, which no longer blocks,
        // collects them.
        for (const auto& e : queue.waitPopAll()) {
            seen.push_back(e.num);
        }
        done = true;
    });
    for (int64_t n = 1; n <= 5000; ++n) {
        queue.push(eventNumbered(n));
    }
    // Must follow the last push: without it the consumer would block on an empty queue and the
    // join would never return.
    queue.unlockOnWait();
    consumer.join();
    ASSERT_TRUE(done);
    ASSERT_EQ(seen.size(), 5000u);
    // Position i must hold number i + 1, so a lost, repeated or swapped event shows at the first
    // wrong place.
    for (size_t i = 0; i < seen.size(); ++i) {
        ASSERT_EQ(seen[i], static_cast<int64_t>(i + 1));
    }
}

TEST(PendingEvents, ParksPerExactPathInOrder) {
    realtime::PendingEvents pending;
    // The result tells whether the path already had parked events: false for the first one, true
    // for those after it.
    EXPECT_FALSE(pending.insertEvent("/a/file", eventNumbered(1)));
    EXPECT_TRUE(pending.insertEvent("/a/file", eventNumbered(2)));
    EXPECT_FALSE(pending.insertEvent("/a/b", eventNumbered(3)));
    EXPECT_TRUE(pending.insertEvent("/a/file", eventNumbered(4)));

    // A trailing slash or a shortened name is a different path, and such a miss must leave the
    // parked events in place.
    EXPECT_TRUE(pending.popEvents("/a/file/").empty());
    EXPECT_TRUE(pending.popEvents("/a/fil").empty());
    EXPECT_EQ(numbers(pending.popEvents("/a/file")), (std::vector<int64_t>{1, 2, 4}));
    EXPECT_TRUE(pending.popEvents("/a/file").empty());
    EXPECT_EQ(numbers(pending.popAllEvents()), (std::vector<int64_t>{3}));
}

TEST(PendingEvents, PopAllGoesByPathThenParkingOrder) {
    realtime::PendingEvents pending;
    EXPECT_TRUE(pending.popAllEvents().empty());
    pending.insertEvent("/z", eventNumbered(1));
    pending.insertEvent("/a", eventNumbered(2));
    pending.insertEvent("/z", eventNumbered(3));
    pending.insertEvent("/a", eventNumbered(4));
    // Although /z was parked first, /a sorts before it, so 2 and 4 come out ahead of 1 and 3.
    EXPECT_EQ(numbers(pending.popAllEvents()), (std::vector<int64_t>{2, 4, 1, 3}));
    EXPECT_TRUE(pending.popAllEvents().empty());
}

TEST(PendingEvents, TakeEventRemovesOnlyThatEvent) {
    realtime::PendingEvents pending;
    pending.insertEvent("/p", eventNumbered(1));
    pending.insertEvent("/p", eventNumbered(2));
    FanotifyEvent taken;
    // Path and number must both match: 9 is not parked at all, and 2 is parked under /p, not /q.
    EXPECT_FALSE(pending.takeEvent("/p", 9, taken));
    EXPECT_FALSE(pending.takeEvent("/q", 2, taken));
    ASSERT_TRUE(pending.takeEvent("/p", 2, taken));
    EXPECT_EQ(taken.num, 2);
    EXPECT_EQ(numbers(pending.popEvents("/p")), (std::vector<int64_t>{1}));
}

}  // namespace
