// Bounded polling for tests: waits until a condition holds, never past its deadline.
#pragma once

#include <chrono>
#include <thread>

// Calls `done` every `poll` until it returns true (true) or `timeout` has passed (false).
template <typename Predicate>
bool eventually(Predicate done, std::chrono::milliseconds timeout = std::chrono::seconds(5),
                std::chrono::milliseconds poll = std::chrono::milliseconds(1)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(poll);
    }
    return true;
}
