// The tests' second process: whatever its body throws ends the child alone, and the parent's test
// fails with what was thrown.
#include <SQLiteCpp/Exception.h>
#include <gtest/gtest-spi.h>

#include "forked_process.h"

namespace {

TEST(ForkedProcess, BodyThatThrowsEndsOnlyTheChildAndFailsTheParentsTest) {
    struct Case {
        bool readyFirst;
        bool standardException;
    };
    for (const Case c : {Case{false, true}, Case{true, true}, Case{true, false}}) {
        SCOPED_TRACE(std::string(c.readyFirst ? "after ready" : "before ready") +
                     (c.standardException ? "" : ", not a std::exception"));
        EXPECT_NONFATAL_FAILURE(
            {
                ForkedProcess child([&](ForkedProcess& self) -> int {
                    if (c.readyFirst) {
                        self.ready();
                    }
                    if (c.standardException) {
                        throw SQLite::Exception("database is locked");
                    }
                    throw 42;
                });
                EXPECT_EQ(child.awaitReady(), c.readyFirst);
                // The child's copy of the suite ran no further: it ended with the code at once.
                EXPECT_EQ(child.wait(), ForkedProcess::kBodyThrew);
            },
            c.standardException ? "the forked process ended by an exception: database is locked"
                                : "the forked process ended by an exception: not a std::exception");
    }
}

TEST(ForkedProcess, BodysResultIsTheExitStatus) {
    ForkedProcess child([](ForkedProcess& self) {
        self.ready();
        self.awaitRelease();
        return 7;
    });
    ASSERT_TRUE(child.awaitReady());
    child.release();
    EXPECT_EQ(child.wait(), 7);
}

}  // namespace
