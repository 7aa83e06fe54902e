// Runs a test's body in a fresh process of its own, for cases that change process-wide state for
// good (a singleton's first construction, the process IPC name, the IPC module's final stop): each
// run of such a case, under --gtest_repeat too, starts from a clean process.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace owntest {

// In the child: its failures go to standard error, which the parent shows when the child fails.
inline int reportChildFailures() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const ::testing::TestResult* result = test ? test->result() : nullptr;
    if (result == nullptr || !result->Failed()) {
        return 0;
    }
    for (int i = 0; i < result->total_part_count(); ++i) {
        const ::testing::TestPartResult& part = result->GetTestPartResult(i);
        if (part.failed()) {
            std::fprintf(stderr, "%s:%d: %s\n", part.file_name() ? part.file_name() : "?", part.line_number(),
                         part.message());
        }
    }
    return 1;
}

}  // namespace owntest

// Call it first in the test, with the whole body. The program is started again with only this
// test selected (GoogleTest's threadsafe death-test style) and `body` runs there; that process
// exits 1 after any failure, which fails the test here with the child's messages.
inline void runInOwnProcess(const std::function<void()>& body) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            body();
            std::exit(owntest::reportChildFailures());
        },
        ::testing::ExitedWithCode(0), "");
}
