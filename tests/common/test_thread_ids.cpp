// Id texts and the lazily created singletons.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <regex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/singleton.h"
#include "common/thread_ids.h"
#include "support/own_process.h"

namespace {

// Checks the id helpers by their exact text and the lazily built singletons by counting
// constructor runs. The id tests depend on nothing but their arguments and the clock. The
// singleton tests depend on process-wide state: each constructor raises a global counter, and a
// built instance is handed out again afterwards, so the expected counts hold only for the first
// use in a process.
TEST(ThreadIds, GeneratedIdsHaveTheirForm) {
    for (const std::string prefix : {"p", ""}) {
        // Clock readings on both sides of the call bound the seconds in the id, so a second that
        // ticks over in between does no harm.
        const long before = static_cast<long>(std::time(nullptr));
        const std::string id = generateId(prefix);
        const long after = static_cast<long>(std::time(nullptr));
        // The match keeps iterators into id, so id has to stay a named string while m is read.
        std::smatch m;
        ASSERT_TRUE(std::regex_match(id, m, std::regex(R"(^(p__)?(\d+)_(\d{10})$)"))) << id;
        EXPECT_EQ(m[1].matched, !prefix.empty());
        const long seconds = std::stol(m[2]);
        EXPECT_GE(seconds, before);
        EXPECT_LE(seconds, after);
    }
    EXPECT_EQ(generateNumericString(0), "");
    EXPECT_EQ(generateNumericString(25).size(), 25u);
}

TEST(ThreadIds, ComposeAndSplit) {
    struct Case {
        const char* id;
        const char* parent;
        const char* child;
    };
    // The split is at the last separator: "a__b__c" gives "a__b" and "c". With nothing before it,
    // as in "__x", both halves come back empty.
    const Case cases[] = {{"a__b__c", "a__b", "c"}, {"abc", "", ""}, {"__x", "", ""}, {"a__", "a", ""}, {"", "", ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(getParentId(c.id), c.parent) << c.id;
        EXPECT_EQ(getChildId(c.id), c.child) << c.id;
    }
    EXPECT_EQ(createId("a", "b"), "a__b");
    EXPECT_EQ(createId("", "b"), "b");
}

std::atomic<int> g_constructions{0};

class SlowSingleton : public syncobject::CSingleton<SlowSingleton>, public std::enable_shared_from_this<SlowSingleton> {
    friend class syncobject::CSingleton<SlowSingleton>;
    SlowSingleton() {
        ++g_constructions;
        // Keeps the construction open for 50 ms so the other threads ask while it is unfinished.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
};

TEST(Singleton, ConcurrentFirstUseBuildsOneInstance) {
    std::atomic<int> ready{0};
    std::vector<SlowSingleton*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            ++ready;
            // Holds each thread until all eight run, so that their first calls overlap.
            while (ready.load() < 8) {
            }
            // Each thread writes its own element of a vector sized beforehand, so no lock is
            // needed.
            seen[i] = SlowSingleton::Instance();
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(g_constructions.load(), 1);
    for (auto* p : seen) {
        EXPECT_EQ(p, seen[0]);
    }
    // shared_from_this() works only if a shared_ptr owns the object.
    EXPECT_EQ(seen[0]->shared_from_this().get(), seen[0]);
}

std::atomic<int> g_attempts{0};

class FlakySingleton : public syncobject::CSingleton<FlakySingleton> {
    friend class syncobject::CSingleton<FlakySingleton>;
    FlakySingleton() {
        // The count stays raised after the throw, so the second attempt sees 1 and succeeds.
        if (g_attempts++ == 0) {
            throw std::runtime_error("not yet");
        }
    }
};

// The first construction happens once per process.
TEST(Singleton, ConstructorThatThrowsIsRetried) {
    runInOwnProcess([] {
        EXPECT_THROW(FlakySingleton::Instance(), std::runtime_error);
        FlakySingleton* instance = FlakySingleton::Instance();
        EXPECT_NE(instance, nullptr);
        EXPECT_EQ(FlakySingleton::Instance(), instance);
        EXPECT_EQ(g_attempts.load(), 2);
    });
}

}  // namespace
