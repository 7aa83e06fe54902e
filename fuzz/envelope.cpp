// Fuzz target: one received payload through the envelope checks and the typed dispatch of
// MessageHandler, with a handler for every message type. The first byte picks the form of the
// rest: even, the payload as it came; odd, a type name up to the first LF and the message bytes
// after it, put into a well-formed envelope (so the fuzzer reaches every decoder quickly).
#include <cstddef>
#include <cstdint>
#include <string>

#include "all_messages.h"
#include "ipc/frame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static AllMessagesConnection* connection = new AllMessagesConnection();  // lives for the process
    if (size == 0) {
        return 0;
    }
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if ((data[0] & 1) == 0) {
        connection->deliver(rest.data(), rest.size());
        return 0;
    }
    const std::size_t split = rest.find('\n');
    const std::string name = rest.substr(0, split);
    const std::string body = split == std::string::npos ? std::string() : rest.substr(split + 1);
    std::string payload(communicator::kFrameHeaderSize, '\0');
    communicator::encodeLength(static_cast<std::uint32_t>(name.size()), &payload[0]);
    payload += name;
    payload += body;
    connection->deliver(payload.data(), payload.size());
    return 0;
}
