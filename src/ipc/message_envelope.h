// The payload of an IPC frame that carries a qvs_ipc message: the type name's length (u32,
// little-endian), the protobuf full type name, then the message's encoding.
#pragma once

#include <cstdint>
#include <string>

namespace google {
namespace protobuf {
class MessageLite;
}
}  // namespace google

// The longest payload prefix a receiver accepts: 4 length bytes plus the type name.
constexpr std::uint64_t kMaxEnvelopeNameEnd = 65535;

// The message's full type name ("qvs_ipc.Data.ClearTableRequest"); "" for null.
std::string getMsgType(google::protobuf::MessageLite* message);
// 4 + name length + encoded size; 0 for null.
unsigned int byteSize(google::protobuf::MessageLite* message);
// Writes the payload into out, which holds at least byteSize(message) bytes; false (and size 0)
// for null or when the message does not encode.
bool serializeToArray(google::protobuf::MessageLite* message, char* out, unsigned int& size);
// Both messages give byte-identical payloads; false when either is null.
bool isEqual(google::protobuf::MessageLite* a, google::protobuf::MessageLite* b);

// The parts of a received payload, when it passes the receiver's checks: at least 4 bytes, a
// name length L that is not 0, and L + 4 (computed without wrap-around) within the payload and
// within kMaxEnvelopeNameEnd.
struct EnvelopeView {
    std::string name;
    const char* body = nullptr;
    unsigned long bodySize = 0;
};
bool splitEnvelope(const char* payload, unsigned long size, EnvelopeView& view);
