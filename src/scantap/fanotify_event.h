// realtime::FanotifyEvent: one file event in flight, from the reader to its answer.
#pragma once

#include <linux/fanotify.h>

#include <cstddef>
#include <cstdint>

namespace realtime {

struct FanotifyEvent {
    int32_t fd = -1;                // owned by the library until writeResponse closes it
    uint32_t response = FAN_ALLOW;  // FAN_ALLOW or FAN_DENY
    bool needsResponse = true;      // false for close-write events, which are only closed
    int64_t num = 0;                // the reader's running event number

    fanotify_response head() const { return fanotify_response{fd, response}; }
};

// The head is the kernel's answer record, handed over unchanged.
static_assert(offsetof(FanotifyEvent, fd) == offsetof(fanotify_response, fd), "fd leads");
static_assert(offsetof(FanotifyEvent, response) == offsetof(fanotify_response, response), "response follows fd");
static_assert(sizeof(fanotify_response) == 8, "the kernel's answer is 8 bytes");

}  // namespace realtime
