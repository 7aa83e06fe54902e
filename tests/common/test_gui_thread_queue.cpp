// The GUI thread's hand-over queue: work from other threads runs on the GUI thread, in order and
// once, plain data written before a post is seen by the work (the thread checker follows the
// queue's lock), and forgotten owners' work never runs.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/gui_thread_queue.h"

namespace {

using syncobject::GuiThreadQueue;

// Runs the GUI thread's events until `done` holds, for at most 5 s.
template <typename Predicate>
bool pumpUntil(Predicate done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// The regression case of the viewer's link and search threads: data that is not atomic, made by
// a worker thread and read by the GUI thread's work, with nothing but the queue between them.
TEST(GuiThreadQueue, PlainDataFromManyThreadsReachesTheGuiThreadWholeAndInPostingOrder) {
    constexpr int kThreads = 4;
    constexpr int kPosts = 200;
    const std::thread::id gui = std::this_thread::get_id();
    std::vector<std::vector<int>> seen(kThreads);  // touched on the GUI thread only
    int onOtherThreads = 0;
    int done = 0;
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < kPosts; ++i) {
                auto* text = new std::string(std::to_string(i));
                GuiThreadQueue::instance().post(nullptr, [&, t, text, gui] {
                    onOtherThreads += std::this_thread::get_id() != gui;
                    seen[t].push_back(std::stoi(*text));
                    delete text;
                    ++done;
                });
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    ASSERT_TRUE(pumpUntil([&] { return done == kThreads * kPosts; }));
    EXPECT_EQ(onOtherThreads, 0);
    for (const auto& numbers : seen) {
        ASSERT_EQ(numbers.size(), static_cast<size_t>(kPosts));
        for (int i = 0; i < kPosts; ++i) {
            EXPECT_EQ(numbers[i], i);
        }
    }
}

TEST(GuiThreadQueue, ForgottenOwnersWorkNeverRunsAndWorkMayPostAndForgetWhileItRuns) {
    GuiThreadQueue& queue = GuiThreadQueue::instance();
    int owner = 0;
    int other = 0;
    std::vector<std::string> ran;  // touched on the GUI thread only
    const auto fromWorker = [](const std::function<void()>& posts) { std::thread(posts).join(); };

    fromWorker([&] { queue.post(&owner, [&] { ran.push_back("forgotten"); }); });
    queue.forget(&owner);
    fromWorker([&] {
        queue.post(&other, [&] {
            ran.push_back("other");
            queue.post(&other, [&] { ran.push_back("posted by work"); });
            queue.forget(&owner);
        });
        queue.post(&owner, [&] { ran.push_back("forgotten by work"); });
    });
    ASSERT_TRUE(pumpUntil([&] { return ran.size() >= 2; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, (std::vector<std::string>{"other", "posted by work"}));

    // Forgetting drops what is queued, not what the owner posts later.
    fromWorker([&] { queue.post(&owner, [&] { ran.push_back("later"); }); });
    ASSERT_TRUE(pumpUntil([&] { return ran.size() == 3; }));
    EXPECT_EQ(ran.back(), "later");
}

// A wake-up is an ordinary posted event: whatever delivers posted events drains the queue.
TEST(GuiThreadQueue, SendPostedEventsAloneDrainsTheQueue) {
    std::atomic<bool> ran{false};
    std::thread([&] { GuiThreadQueue::instance().post(nullptr, [&] { ran = true; }); }).join();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(ran.load());
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
