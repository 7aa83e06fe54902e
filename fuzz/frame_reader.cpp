// Fuzz target: a byte stream from a peer through the connection's frame reader, the envelope
// checks and the typed dispatch. The first byte seeds the sizes of the reads the stream is cut
// into (1 to 64 bytes each), as a socket hands over whatever has arrived.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "all_messages.h"
#include "ipc/any_socket.h"

namespace {

// A connected socket whose peer sends `stream` and then closes.
class StreamSocket : public AnySocket {
public:
    StreamSocket(std::string stream, std::uint32_t seed) : m_stream(std::move(stream)), m_state(seed | 1u) {}

    int recv(char* buffer, unsigned int size) override {
        if (m_pos == m_stream.size()) {
            m_open = false;  // the peer closed
            return 0;
        }
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        std::size_t n = 1 + m_state % 64;
        n = std::min({n, static_cast<std::size_t>(size), m_stream.size() - m_pos});
        m_stream.copy(buffer, n, m_pos);
        m_pos += n;
        return static_cast<int>(n);
    }
    bool isOpen() override { return m_open; }
    void close() override { m_open = false; }

    bool accept(AnySocket*) override { return false; }
    bool bind(const std::string&, unsigned short) override { return false; }
    bool listen(unsigned int) override { return false; }
    bool connect(const std::string&, unsigned short, bool) override { return false; }
    int send(const char*, unsigned int) override { return -1; }
    int send(const std::string&) override { return -1; }
    bool createSocket() override { return false; }
    bool getSockName(sockaddr*, unsigned int*) override { return false; }
    void init() override {}

private:
    std::string m_stream;
    std::size_t m_pos = 0;
    std::uint32_t m_state;
    bool m_open = true;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    static AllMessagesConnection* connection = new AllMessagesConnection();  // lives for the process
    // The previous stream's socket is closed, so this one takes its place.
    connection->setSocket(std::make_shared<StreamSocket>(std::string(reinterpret_cast<const char*>(data) + 1, size - 1),
                                                         data[0] * 2654435761u));
    connection->readAll();
    return 0;
}
