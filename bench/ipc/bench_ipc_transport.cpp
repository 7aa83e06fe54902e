// Throughput of one transport connection (IConnection::sendData to a reading IConnection) against
// the floor: a plain blocking write/read loop carrying the same frames over a socketpair.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ipc/connection.h"
#include "ipc/frame.h"
#include "ipc/unix_socket.h"

namespace {

using Clock = std::chrono::steady_clock;

// Counts delivered payloads and wakes the waiter when the expected number arrived.
class CountingConnection final : public communicator::IConnection {
public:
    explicit CountingConnection(long expected) : m_expected(expected) {}
    ~CountingConnection() override { close(); }

    void waitAll() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait(lock, [&] { return m_count.load() >= m_expected; });
    }

protected:
    void onData(char*, const unsigned int&) override {
        if (++m_count >= m_expected) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done.notify_all();
        }
    }
    void onConnected() override {}
    void onDisconnected() override {}

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    std::atomic<long> m_count{0};
    long m_expected;
};

class SendingConnection final : public communicator::IConnection {
protected:
    void onData(char*, const unsigned int&) override {}
    void onConnected() override {}
    void onDisconnected() override {}
};

bool makePair(int fds[2]) {
    return ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0;
}

double transportSeconds(size_t payloadSize, long frames) {
    int fds[2];
    if (!makePair(fds)) {
        return -1;
    }
    const std::string payload(payloadSize, 'p');
    SendingConnection sender;
    sender.setSocket(std::make_shared<UnixSocket>(fds[0]));
    CountingConnection receiver(frames);
    receiver.setSocket(std::make_shared<UnixSocket>(fds[1]));
    receiver.setCanRecv(true);
    receiver.start();
    const auto started = Clock::now();
    std::thread writer([&] {
        for (long i = 0; i < frames; ++i) {
            sender.sendData(payload.data(), static_cast<unsigned int>(payload.size()));
        }
    });
    receiver.waitAll();
    const auto elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    writer.join();
    return elapsed;
}

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool readAll(int fd, char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::read(fd, data, size);
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

double floorSeconds(size_t payloadSize, long frames) {
    int fds[2];
    if (!makePair(fds)) {
        return -1;
    }
    std::string wire(communicator::kFrameHeaderSize + payloadSize, 'p');
    communicator::encodeLength(static_cast<std::uint32_t>(payloadSize), &wire[0]);
    const auto started = Clock::now();
    std::thread writer([&] {
        for (long i = 0; i < frames; ++i) {
            writeAll(fds[0], wire.data(), wire.size());
        }
    });
    std::vector<char> buffer(payloadSize);
    for (long i = 0; i < frames; ++i) {
        char header[communicator::kFrameHeaderSize];
        if (!readAll(fds[1], header, sizeof(header)) ||
            !readAll(fds[1], buffer.data(), communicator::decodeLength(header))) {
            break;
        }
    }
    const auto elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    writer.join();
    ::close(fds[0]);
    ::close(fds[1]);
    return elapsed;
}

template <typename Run>
double bestOf(int runs, Run run) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        best = std::min(best, run());
    }
    return best;
}

}  // namespace

int main() {
    struct Case {
        size_t payload;
        long frames;
    };
    std::printf("%-10s %14s %10s %14s %10s %8s\n", "payload", "frames/s", "MB/s", "floor fr/s", "floor MB/s", "ratio");
    for (const Case c : {Case{100, 300000}, Case{64 * 1024, 30000}}) {
        const double transport = bestOf(3, [&] { return transportSeconds(c.payload, c.frames); });
        const double floor = bestOf(3, [&] { return floorSeconds(c.payload, c.frames); });
        const double bytes = static_cast<double>(c.payload) * static_cast<double>(c.frames);
        std::printf("%-10zu %14.0f %10.1f %14.0f %10.1f %8.2f\n", c.payload, c.frames / transport,
                    bytes / transport / 1e6, c.frames / floor, bytes / floor / 1e6, floor / transport);
    }
    std::printf("ratio = transport throughput / floor throughput (1.00 = as fast as the plain loop)\n");
    return 0;
}
