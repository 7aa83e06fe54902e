// The worker pool's periodic adjustment: grow when every worker is busy, shrink when many idle.
#pragma once

#include <cstdint>

struct WorkingThreads {
    uint32_t minimum;
    uint32_t maximum;
    uint32_t step;
};

struct PoolAdjustment {
    uint32_t grow = 0;    // workers to create
    uint32_t retire = 0;  // idle workers to retire
};

// running: workers in the pool; handling: connections being served. handling can exceed running
// for a moment (a retired worker may still take one last connection), so the pool counts as
// fully busy when handling >= running and idle workers never go below zero.
PoolAdjustment adjustPool(uint64_t running, uint64_t handling, const WorkingThreads& sizes);
