// Growth and shrink decisions of the worker pool.
#include "tcpd/pool_policy.h"

// Moves the pool by one whole step or not at all: with limits 20 and 40 and step 10, 20 busy
// workers grow to 30, and 30 with 11 idle shrink to 20.
PoolAdjustment adjustPool(uint64_t running, uint64_t handling, const WorkingThreads& sizes) {
    PoolAdjustment adjustment;
    if (sizes.step == 0) {
        return adjustment;
    }
    if (handling >= running) {
        if (running + sizes.step <= sizes.maximum) {
            adjustment.grow = sizes.step;
        }
        return adjustment;
    }
    const uint64_t idle = running - handling;
    if (idle > sizes.step && running >= static_cast<uint64_t>(sizes.minimum) + sizes.step) {
        adjustment.retire = sizes.step;
    }
    return adjustment;
}
