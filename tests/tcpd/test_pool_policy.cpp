// The worker pool's periodic decision, including counters that are momentarily inconsistent.
#include <gtest/gtest.h>

#include "tcpd/pool_policy.h"

namespace {

TEST(PoolPolicy, GrowsWhenAllBusyShrinksWhenManyIdle) {
    const WorkingThreads sizes{20, 40, 10};
    struct Case {
        uint64_t running;
        uint64_t handling;
        uint32_t grow;
        uint32_t retire;
    };
    const Case cases[] = {
        {20, 20, 10, 0},  // every worker busy
        {30, 30, 10, 0},
        {40, 40, 0, 0},   // at the maximum
        {35, 35, 0, 0},   // a step would pass the maximum
        {20, 0, 0, 0},    // never below the minimum
        {30, 19, 0, 10},  // 11 idle
        {30, 20, 0, 0},   // 10 idle is not more than a step
        {40, 0, 0, 10},
        {29, 0, 0, 0},  // a step would go below the minimum
        // A retired worker may still accept one last connection: more connections than
        // workers means every worker is busy, and idle never wraps around.
        {20, 21, 10, 0},
        {30, 31, 10, 0},
        {40, 41, 0, 0},
    };
    for (const auto& c : cases) {
        const PoolAdjustment adjustment = adjustPool(c.running, c.handling, sizes);
        EXPECT_EQ(adjustment.grow, c.grow) << c.running << "/" << c.handling;
        EXPECT_EQ(adjustment.retire, c.retire) << c.running << "/" << c.handling;
    }
}

TEST(PoolPolicy, ZeroStepNeverChangesThePool) {
    const WorkingThreads sizes{20, 40, 0};
    for (uint64_t handling : {0u, 20u, 25u}) {
        const PoolAdjustment adjustment = adjustPool(20, handling, sizes);
        EXPECT_EQ(adjustment.grow, 0u);
        EXPECT_EQ(adjustment.retire, 0u);
    }
}

}  // namespace
