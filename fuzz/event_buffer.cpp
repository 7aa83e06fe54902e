// Fuzz target: libScanTap's walk over a buffer read from the fanotify group. The bytes are the
// buffer (in the reader's aligned buffer). What the walk hands on must be exactly what a reference
// walk over the raw bytes finds from the kernel's record layout: the same records, in order, at the
// same offsets, with the same lengths, descriptors, masks and pids.
#include <linux/fanotify.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "scantap/system_events_reader.h"

namespace {

struct Record {
    std::size_t offset;
    std::uint32_t length;
    std::uint64_t mask;
    std::int32_t fd;
    std::int32_t pid;
    bool operator==(const Record& other) const {
        return offset == other.offset && length == other.length && mask == other.mask && fd == other.fd &&
               pid == other.pid;
    }
};

template <typename T>
T fieldAt(const std::uint8_t* record, std::size_t offset) {
    T value;
    std::memcpy(&value, record + offset, sizeof(value));
    return value;
}

// The kernel's layout of a record (linux/fanotify.h): event_len u32 at 0, vers u8 at 4, reserved u8
// at 5, metadata_len u16 at 6, mask u64 at 8, fd s32 at 16, pid s32 at 20; 24 bytes of metadata.
// A record is whole when its metadata fits in what is left and its length covers the metadata and
// fits too; the walk ends at the first one that is not. A length that is no multiple of 8 would put
// the next record where it cannot be read: that record is the batch's last.
std::vector<Record> referenceWalk(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kMetadata = 24;
    std::vector<Record> records;
    std::size_t offset = 0;
    while (size - offset >= kMetadata) {
        const std::uint8_t* record = data + offset;
        const std::uint32_t length = fieldAt<std::uint32_t>(record, 0);
        if (length < kMetadata || length > size - offset) {
            break;
        }
        records.push_back(Record{offset, length, fieldAt<std::uint64_t>(record, 8), fieldAt<std::int32_t>(record, 16),
                                 fieldAt<std::int32_t>(record, 20)});
        if (length % 8 != 0) {
            break;
        }
        offset += length;
    }
    return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static_assert(FAN_EVENT_METADATA_LEN == 24 && offsetof(fanotify_event_metadata, mask) == 8 &&
                      offsetof(fanotify_event_metadata, fd) == 16 && offsetof(fanotify_event_metadata, pid) == 20,
                  "the reference walk's layout is the kernel's");
    alignas(fanotify_event_metadata) static char buffer[4096];  // the reader reads at most this much
    if (size > sizeof(buffer)) {
        return 0;
    }
    std::memcpy(buffer, data, size);
    std::vector<Record> walked;
    realtime::walkEventBuffer(reinterpret_cast<const fanotify_event_metadata*>(buffer), static_cast<int>(size),
                              [&](const fanotify_event_metadata& event) {
                                  const char* start = reinterpret_cast<const char*>(&event);
                                  if (start < buffer || start >= buffer + size) {
                                      std::abort();  // a record outside what was read
                                  }
                                  walked.push_back(Record{static_cast<std::size_t>(start - buffer), event.event_len,
                                                          event.mask, event.fd, event.pid});
                              });
    if (!(walked == referenceWalk(data, size))) {
        std::abort();
    }
    return 0;
}
