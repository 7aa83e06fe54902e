// Building, comparing and splitting message payloads.
#include "ipc/message_envelope.h"

#include <google/protobuf/message_lite.h>

#include <climits>
#include <cstring>
#include <memory>

#include "ipc/frame.h"

// Lays a message out as one flat payload and takes a received payload apart again. byteSize gives
// the space a caller must provide, serializeToArray fills it using encodeLength for the prefix,
// and splitEnvelope reads that prefix back and leaves the body as raw bytes for the caller to
// parse. isEqual sends both messages through the same writer, so type name and content are
// compared together. No state is kept between calls.
std::string getMsgType(google::protobuf::MessageLite* message) {
    return message ? message->GetTypeName() : std::string();
}

unsigned int byteSize(google::protobuf::MessageLite* message) {
    if (!message) {
        return 0;
    }
    return static_cast<unsigned int>(4 + message->GetTypeName().size() + message->ByteSizeLong());
}

bool serializeToArray(google::protobuf::MessageLite* message, char* out, unsigned int& size) {
    size = 0;
    if (!message || !out) {
        return false;
    }
    const std::string name = message->GetTypeName();
    const size_t bodySize = message->ByteSizeLong();
    // SerializePartialToArray takes the body size as an int, hence the INT_MAX limit; the second
    // test keeps 4 + name + body within the unsigned int that size reports.
    if (bodySize > static_cast<size_t>(INT_MAX) || name.size() + bodySize > UINT_MAX - 4) {
        return false;
    }
    communicator::encodeLength(static_cast<std::uint32_t>(name.size()), out);
    std::memcpy(out + 4, name.data(), name.size());
    // Partial: a message with an unset required field is still written (the receiver's full
    // parse refuses it); this runtime's SerializeToArray would abort instead.
    if (!message->SerializePartialToArray(out + 4 + name.size(), static_cast<int>(bodySize))) {
        return false;
    }
    size = static_cast<unsigned int>(4 + name.size() + bodySize);
    return true;
}

bool isEqual(google::protobuf::MessageLite* a, google::protobuf::MessageLite* b) {
    const unsigned int sizeA = byteSize(a);
    // Equal sizes let one length serve both buffers. Two nulls also agree on size (0 each), so the
    // pointer tests are what rejects them.
    if (!a || !b || sizeA != byteSize(b)) {
        return false;
    }
    std::unique_ptr<char[]> bufferA(new char[sizeA]);
    std::unique_ptr<char[]> bufferB(new char[sizeA]);
    unsigned int writtenA = 0;
    unsigned int writtenB = 0;
    if (!serializeToArray(a, bufferA.get(), writtenA) || !serializeToArray(b, bufferB.get(), writtenB)) {
        return false;
    }
    return writtenA == writtenB && std::memcmp(bufferA.get(), bufferB.get(), writtenA) == 0;
}

bool splitEnvelope(const char* payload, unsigned long size, EnvelopeView& view) {
    if (!payload || size < 4) {
        return false;
    }
    const std::uint32_t nameLength = communicator::decodeLength(payload);
    // Widened before adding: a length of 0xFFFFFFFF gives 4294967299 here, where 32-bit arithmetic
    // would wrap to 3 and pass the size checks below.
    const std::uint64_t nameEnd = static_cast<std::uint64_t>(nameLength) + 4;
    if (nameLength == 0 || nameEnd > size || nameEnd > kMaxEnvelopeNameEnd) {
        return false;
    }
    view.name.assign(payload + 4, nameLength);
    // The name is copied but the body is not, so the view is valid only as long as the payload's
    // buffer. For a 20-byte payload with a 10-byte name, body starts at offset 14 and bodySize is
    // 6; a nameEnd equal to size is accepted as an empty body.
    view.body = payload + nameEnd;
    view.bodySize = size - static_cast<unsigned long>(nameEnd);
    return true;
}
