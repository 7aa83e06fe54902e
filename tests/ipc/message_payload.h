// The payload a qvs_ipc message travels as, for tests that send messages or check their bytes.
#pragma once

#include <google/protobuf/message_lite.h>
#include <gtest/gtest.h>

#include <string>

#include "ipc/message_envelope.h"

namespace ipctest {

// The message's envelope: name length, type name, encoding.
inline std::string payloadOf(google::protobuf::MessageLite& message) {
    std::string out(byteSize(&message), '\0');
    unsigned int size = 0;
    EXPECT_TRUE(serializeToArray(&message, &out[0], size));
    out.resize(size);
    return out;
}

}  // namespace ipctest
