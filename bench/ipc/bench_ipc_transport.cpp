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

    // False when the frames did not all arrive within the limit.
    bool waitAll(std::chrono::seconds limit) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_done.wait_for(lock, limit, [&] { return m_count.load() >= m_expected; });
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

// No run of this benchmark comes near this; a run that does has lost frames or hangs.
constexpr std::chrono::seconds kDeliveryLimit(120);

// Seconds to deliver the frames through the transport; -1 when a send failed or delivery did not
// finish in time.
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
    std::atomic<int> failed{0};
    std::thread writer([&] {
        for (long i = 0; i < frames; ++i) {
            const int result = sender.sendData(payload.data(), static_cast<unsigned int>(payload.size()));
            if (result != 0) {
                failed = result;
                return;
            }
        }
    });
    const bool delivered = receiver.waitAll(kDeliveryLimit);
    const auto elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    if (!delivered) {
        sender.close();  // ends a writer that still waits on a full buffer
    }
    writer.join();
    if (failed.load() != 0 || !delivered) {
        std::fprintf(stderr, "transport run failed: send result %d, %s\n", failed.load(),
                     delivered ? "all frames delivered" : "frames missing after the limit");
        return -1;
    }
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

// Seconds for the plain loop to carry the frames; -1 when it could not.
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
            if (!writeAll(fds[0], wire.data(), wire.size())) {
                ::shutdown(fds[1], SHUT_RDWR);  // wakes the reader below
                return;
            }
        }
    });
    std::vector<char> buffer(payloadSize);
    long received = 0;
    for (; received < frames; ++received) {
        char header[communicator::kFrameHeaderSize];
        if (!readAll(fds[1], header, sizeof(header)) ||
            !readAll(fds[1], buffer.data(), communicator::decodeLength(header))) {
            break;
        }
    }
    const auto elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    if (received < frames) {
        ::shutdown(fds[0], SHUT_RDWR);  // ends a writer that still waits on a full buffer
    }
    writer.join();
    ::close(fds[0]);
    ::close(fds[1]);
    if (received < frames) {
        std::fprintf(stderr, "floor run failed after %ld of %ld frames\n", received, frames);
        return -1;
    }
    return elapsed;
}

// The fastest of the runs; -1 when any run failed.
template <typename Run>
double bestOf(int runs, Run run) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const double seconds = run();
        if (seconds < 0) {
            return -1;
        }
        best = std::min(best, seconds);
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
        if (transport < 0 || floor < 0) {
            std::fprintf(stderr, "payload %zu: a run failed\n", c.payload);
            return 1;
        }
        const double bytes = static_cast<double>(c.payload) * static_cast<double>(c.frames);
        std::printf("%-10zu %14.0f %10.1f %14.0f %10.1f %8.2f\n", c.payload, c.frames / transport,
                    bytes / transport / 1e6, c.frames / floor, bytes / floor / 1e6, floor / transport);
    }
    std::printf("ratio = transport throughput / floor throughput (1.00 = as fast as the plain loop)\n");
    return 0;
}
