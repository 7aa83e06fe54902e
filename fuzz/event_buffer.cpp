// Fuzz target: libScanTap's walk over a buffer read from the fanotify group. The bytes are the
// buffer (in the reader's aligned buffer); every record handed on must be a whole record that
// starts where the one before ended and lies inside what was read.
#include <linux/fanotify.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "scantap/system_events_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    alignas(fanotify_event_metadata) static char buffer[4096];  // the reader reads at most this much
    if (size > sizeof(buffer)) {
        return 0;
    }
    std::memcpy(buffer, data, size);
    const char* next = buffer;
    realtime::walkEventBuffer(reinterpret_cast<const fanotify_event_metadata*>(buffer), static_cast<int>(size),
                              [&](const fanotify_event_metadata& event) {
                                  const char* start = reinterpret_cast<const char*>(&event);
                                  if (start != next || event.event_len < FAN_EVENT_METADATA_LEN ||
                                      event.event_len > static_cast<std::size_t>(buffer + size - start)) {
                                      std::abort();
                                  }
                                  next = start + event.event_len;
                              });
    return 0;
}
