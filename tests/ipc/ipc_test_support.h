// Fixtures of the transport tests: socket and connection factories that record what happens, a
// recording logger and delegate, raw-socket peers (a listener with a full backlog among them) and
// a guard that ends a test whose step hangs.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ipc/connection.h"
#include "ipc/connection_factory.h"
#include "ipc/delegates.h"
#include "ipc/frame.h"
#include "ipc/ilogger.h"
#include "ipc/socket_factory.h"
#include "ipc/unix_socket.h"
#include "support/eventually.h"

namespace ipctest {

using namespace std::chrono_literals;

// Makes UnixSockets; can be told to fail.
class TestSocketFactory final : public ISocketFactory {
public:
    // With returnsNull set, createSocket() hands out a null pointer, so a test can drive the path
    // where no socket could be made. The type string is free, so a test can pose as a different
    // kind of factory.
    explicit TestSocketFactory(std::string type = "UNIX_Socket", bool returnsNull = false)
        : m_type(std::move(type)), m_returnsNull(returnsNull) {}
    // Each call makes a fresh socket and keeps no pointer to it, so its lifetime is entirely the
    // receiver's business.
    AnySocket* createSocket() override { return m_returnsNull ? nullptr : new UnixSocket(); }
    std::string getType() const override { return m_type; }

private:
    std::string m_type;
    bool m_returnsNull;
};

class RecordingLogger final : public ILogger {
public:
    void logText(const std::string& text) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(text);
    }
    // Returns a copy taken under the lock. has() and hasPrefix() loop over that copy without
    // holding the mutex, so threads can go on logging during a search, and a line added meanwhile
    // is seen only by the next call.
    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    bool has(const std::string& text) const {
        for (const auto& line : lines()) {
            if (line == text) {
                return true;
            }
        }
        return false;
    }
    bool hasPrefix(const std::string& prefix) const {
        for (const auto& line : lines()) {
            // rfind with start position 0 can match only at the very beginning, so this is a
            // prefix test that does not scan the rest of the line. An empty prefix matches as soon
            // as one line exists.
            if (line.rfind(prefix, 0) == 0) {
                return true;
            }
        }
        return false;
    }
    // Takes a new copy of the lines on each try and matches whole lines, so text that is only part
    // of a line does not end the wait.
    bool waitFor(const std::string& text, std::chrono::milliseconds limit = 5000ms) const {
        return eventually([&] { return has(text); }, limit);
    }

private:
    // Mutable because the const readers lock it too.
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// Callback names in the order they came, from any thread.
class EventLog {
public:
    std::vector<std::string> events() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    // Looks through everything recorded so far, so an event that came before the call satisfies it
    // at once. To wait for a second "Connected", a test has to count the entries of events()
    // instead.
    bool waitFor(const std::string& event, std::chrono::milliseconds limit = 5000ms) const {
        return eventually(
            [&] {
                const auto all = events();
                return std::find(all.begin(), all.end(), event) != all.end();
            },
            limit);
    }

protected:
    // Repeated names are kept as separate entries, which lets a test compare both the order and
    // the number of callbacks.
    void add(const char* event) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.emplace_back(event);
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;
};

// The address argument is dropped, so connectors that share one delegate also share one undivided
// event list. Use a delegate for each connector when their events must be told apart.
class RecordingConnectorDelegate final : public communicator::ConnectorDelegate, public EventLog {
public:
    void onConnectorStarted(const communicator::ExtAddress&) override { add("Started"); }
    void onConnectorConnected(const communicator::ExtAddress&) override { add("Connected"); }
    void onConnectorFailure(const communicator::ExtAddress&) override { add("Failure"); }
    void onConnectorFinished(const communicator::ExtAddress&) override { add("Finished"); }
    // Finished says nothing about the outcome; look for "Connected" or "Failure" in events() to
    // learn that.
    bool waitFinished(std::chrono::milliseconds limit = 5000ms) const { return waitFor("Finished", limit); }
};

class RecordingListenerDelegate final : public communicator::ListenerDelegate, public EventLog {
public:
    void onListenerStarted(const communicator::ExtAddress&) override { add("Started"); }
    void onListenerNewConnection(const communicator::ExtAddress&) override { add("NewConnection"); }
    void onListenerFailure(const communicator::ExtAddress&) override { add("Failure"); }
    void onListenerFinished(const communicator::ExtAddress&) override { add("Finished"); }
};

// What one connection saw; outlives the connection, which the transport owns.
struct ConnectionProbe {
    // Guards every field below. Transport threads write while the test thread reads, so go through
    // the locking accessors rather than the fields.
    std::mutex mutex;
    std::vector<std::string> payloads;
    int connected = 0;
    int disconnected = 0;
    bool destroyed = false;
    std::string name;  // the connection's name when it came up

    std::vector<std::string> snapshot() {
        std::lock_guard<std::mutex> lock(mutex);
        return payloads;
    }
    int disconnects() {
        std::lock_guard<std::mutex> lock(mutex);
        return disconnected;
    }
    int connects() {
        std::lock_guard<std::mutex> lock(mutex);
        return connected;
    }
    bool isDestroyed() {
        std::lock_guard<std::mutex> lock(mutex);
        return destroyed;
    }
    std::string nameSeen() {
        std::lock_guard<std::mutex> lock(mutex);
        return name;
    }
};

class RecordingConnection : public communicator::IConnection {
public:
    explicit RecordingConnection(std::shared_ptr<ConnectionProbe> probe = std::make_shared<ConnectionProbe>())
        : m_probe(std::move(probe)) {}
    ~RecordingConnection() override {
        // Closing here, while this class's overrides are still in place, lets a resulting
        // onDisconnected() reach the probe; from the base destructor it no longer could. It also
        // comes before the lock, because onDisconnected() takes the same non-recursive mutex and
        // would deadlock.
        close();
        std::lock_guard<std::mutex> lock(m_probe->mutex);
        m_probe->destroyed = true;
    }
    const std::shared_ptr<ConnectionProbe>& probe() const { return m_probe; }

protected:
    void onData(char* data, const unsigned int& size) override {
        std::lock_guard<std::mutex> lock(m_probe->mutex);
        // Built from pointer and size, so payloads with embedded NUL bytes are kept whole. One
        // entry is added for each onData() call.
        m_probe->payloads.emplace_back(data, size);
    }
    void onConnected() override {
        std::lock_guard<std::mutex> lock(m_probe->mutex);
        ++m_probe->connected;
        m_probe->name = name();
    }
    void onDisconnected() override {
        std::lock_guard<std::mutex> lock(m_probe->mutex);
        ++m_probe->disconnected;
    }

private:
    std::shared_ptr<ConnectionProbe> m_probe;
};

// Creates RecordingConnections and keeps the probe of each, in creation order.
class RecordingConnectionFactory final : public communicator::IConnectionFactory {
public:
    communicator::IConnection* createConnection() override {
        auto probe = std::make_shared<ConnectionProbe>();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The probe is stored before the connection exists, so a test can find it in probes()
            // by the time any callback runs. Sharing it keeps the results readable after the
            // connection is deleted.
            m_probes.push_back(probe);
        }
        return new RecordingConnection(probe);
    }
    std::vector<std::shared_ptr<ConnectionProbe>> probes() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_probes;
    }
    size_t created() const { return probes().size(); }

private:
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<ConnectionProbe>> m_probes;
};

// ---- raw sockets for the far end ----

inline std::string header(std::int32_t length) {
    // The length is signed so that tests can build invalid headers too: header(-1) encodes
    // 0xFFFFFFFF. The string is made with an explicit size of 4 because small lengths contain zero
    // bytes.
    char bytes[4];
    communicator::encodeLength(static_cast<std::uint32_t>(length), bytes);
    return std::string(bytes, 4);
}

inline std::string frame(const std::string& payload) {
    // For example, frame("abc") is 7 bytes: a 4-byte header holding 3, then the payload. An empty
    // payload gives a bare header holding 0.
    return header(static_cast<std::int32_t>(payload.size())) + payload;
}

inline bool writeAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // send() may take only part of the bytes: if 6 of 10 go out, the next turn starts at
        // offset 6 with 4 left. MSG_NOSIGNAL turns a write to a closed peer into an error return;
        // otherwise SIGPIPE at its default action would kill the whole test process.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Reads exactly n bytes, waiting at most `limit` overall; returns what arrived.
inline std::string readExact(int fd, size_t n, std::chrono::milliseconds limit = 5000ms) {
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (out.size() < n) {
        // Recomputed on every turn against one fixed deadline, so a peer that trickles single
        // bytes cannot stretch the limit.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            break;
        }
        char buffer[65536];
        // Never asks for more than is still missing, so bytes of a following frame stay in the
        // socket for the next call. With n = 100000 the first request is 65536, and if that is
        // filled the second is 34464.
        const ssize_t got = ::recv(fd, buffer, std::min(sizeof(buffer), n - out.size()), 0);
        // End of stream and errors both end the read early, so callers must compare the size or
        // content of the result with what they expected.
        if (got <= 0) {
            break;
        }
        out.append(buffer, static_cast<size_t>(got));
    }
    return out;
}

// True when the peer closed within the limit (reads and discards what comes before).
inline bool waitPeerClosed(int fd, std::chrono::milliseconds limit = 5000ms) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        char buffer[4096];
        const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
        // Zero is an orderly close; an error such as ECONNRESET, which Linux reports when the peer
        // closed with unread data, counts as closed as well.
        if (got <= 0) {
            return true;
        }
    }
}

inline sockaddr_un unixAddress(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the array holds. Since the struct was zeroed, the last
    // byte stays NUL even when a long path is cut.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    return address;
}

// A listening Unix socket at path; -1 on failure.
inline int listenRaw(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = unixAddress(path);
    // The checks short-circuit, so bind() and listen() are not tried on a failed descriptor.
    // bind() creates the socket file and fails if the path already exists, so each listener needs
    // an unused path.
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(fd, 16) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    return fd;
}

// Accepts one connection, waiting at most `limit`; -1 when none came.
inline int acceptRaw(int listening, std::chrono::milliseconds limit = 5000ms) {
    pollfd p{listening, POLLIN, 0};
    // Polling first bounds the wait, since accept4() on this blocking socket would otherwise hang
    // when no client comes.
    if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) {
        return -1;
    }
    return ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
}

inline int connectRaw(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = unixAddress(path);
    // The connect is blocking: against a listener with a full backlog it waits until a place is
    // freed.
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    return fd;
}

// Both ends of a connected stream pair: `socket` for the transport, `peer` as a raw descriptor.
struct SocketPair {
    std::shared_ptr<UnixSocket> socket;
    int peer = -1;

    SocketPair() {
        int fds[2];
        // If the pair cannot be made, socket stays null and peer stays -1.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
            socket = std::make_shared<UnixSocket>(fds[0]);
            peer = fds[1];
        }
    }
    ~SocketPair() { closePeer(); }
    void closePeer() {
        if (peer >= 0) {
            ::close(peer);
            // Reset so that the destructor, or a second call, does not close a descriptor number
            // the process has since reused for something else.
            peer = -1;
        }
    }
};

inline bool allOf(const std::string& text, const char* set) {
    // Empty text is rejected, so "_0123456789" is not taken for an id with a valid seconds part.
    return !text.empty() && text.find_first_not_of(set) == std::string::npos;
}

// "<seconds>_<ten digits>", the name every thread starts with.
inline bool isGeneratedId(const std::string& id) {
    const auto cut = id.find('_');
    // For "17_0123456789" the cut is at 2 and the size is 13, so 13 - 2 - 1 = 10 digits follow. A
    // second underscore fails the digit check on the tail.
    return cut != std::string::npos && allOf(id.substr(0, cut), "0123456789") && id.size() - cut - 1 == 10 &&
           allOf(id.substr(cut + 1), "0123456789");
}

}  // namespace ipctest

namespace ipctest {

// Ends the process with a message when a step that must not block has not finished in time.
class HangGuard {
public:
    // Only the pointer is captured, so the text must outlive the guard; a string literal does.
    explicit HangGuard(const char* what, std::chrono::seconds limit = std::chrono::seconds(20))
        : m_thread([this, what, limit] {
              std::unique_lock<std::mutex> lock(m_mutex);
              // The predicate covers a guard destroyed before this thread starts waiting, when the
              // notification would be missed, as well as spurious wakeups. A stuck thread cannot
              // be unwound from here, hence the abort.
              if (!m_done.wait_for(lock, limit, [&] { return m_finished; })) {
                  std::fprintf(stderr, "HANG: %s did not finish\n", what);
                  std::abort();
              }
          }) {}
    ~HangGuard() {
        {
            // The lock is released before join(), because the waiting thread must take the mutex
            // again to leave wait_for(). Without the join, destroying a running std::thread would
            // terminate the process.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    // Declared last so that the mutex, condition and flag are already constructed when the thread
    // starts using them.
    std::thread m_thread;
};

// A listener at `path` whose backlog is full: listen(fd, 0), then raw clients connect without
// blocking until the kernel refuses the next one. A connect to it waits until someone accepts.
struct FullBacklogListener {
    int listening = -1;
    std::vector<int> queued;  // the clients that fill the backlog

    explicit FullBacklogListener(const std::string& path) {
        listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un address = unixAddress(path);
        if (listening < 0 || ::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(listening, 0) != 0) {
            // Leaves filled false, which is how a test notices that setup failed. The destructor
            // still closes the listening descriptor if there is one.
            return;
        }
        // On Linux a backlog of 0 still lets one client queue, so the second connect is normally
        // refused. The bound of 64 only keeps the loop finite where the kernel allows more.
        for (int i = 0; i < 64; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (fd < 0) {
                break;
            }
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
                // Read before close(), which may overwrite errno. EAGAIN is what a non-blocking
                // Unix connect gets when the queue is full; other errors leave filled false.
                const bool full = errno == EAGAIN;
                ::close(fd);
                filled = full;
                break;
            }
            queued.push_back(fd);
        }
    }
    ~FullBacklogListener() {
        for (const int fd : queued) {
            ::close(fd);
        }
        if (listening >= 0) {
            ::close(listening);
        }
    }
    // Accepts one queued client (freeing a place in the backlog) and closes it.
    bool acceptOne() {
        // Only the accepted end is closed. The client's own descriptor stays in queued until the
        // destructor.
        const int fd = acceptRaw(listening, 1000ms);
        if (fd < 0) {
            return false;
        }
        ::close(fd);
        return true;
    }
    bool filled = false;  // the kernel refused a further client
};

// A gate that threads wait at until it is opened (or a generous limit passes).
class Latch {
public:
    // There is no way to shut the gate again: later waits return true immediately, so the order of
    // open() and wait() does not matter.
    void open() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    bool wait(std::chrono::milliseconds limit = 10000ms) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // False means the limit passed with the gate still shut.
        return m_changed.wait_for(lock, limit, [&] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

// A socket whose connect blocks until its latch opens (or it is closed), then fails: keeps a
// connector running for as long as a test needs.
class LatchSocket final : public AnySocket {
public:
    LatchSocket(std::shared_ptr<Latch> latch, std::shared_ptr<Latch> entered)
        : m_latch(std::move(latch)), m_entered(std::move(entered)) {}
    bool accept(AnySocket*) override { return false; }
    bool bind(const std::string&, unsigned short) override { return false; }
    bool listen(unsigned int) override { return false; }
    bool connect(const std::string&, unsigned short, bool) override {
        // Signals first, then blocks, so a test that waits on entered knows that the connector is
        // inside connect().
        m_entered->open();
        // The result is ignored: after the default 10 seconds the connect fails anyway, so a
        // forgotten latch cannot block the thread forever.
        m_latch->wait();
        // Set after the wait, since the calls inside it could change errno, and the caller should
        // find a refused connection there.
        errno = ECONNREFUSED;
        return false;
    }
    bool isOpen() override { return !m_closed.load(); }
    void close() override {
        m_closed = true;
        // Releases a connect() blocked in another thread. The latch is shared by every socket of
        // one factory, so closing one socket also lets the others go, and later connects fail
        // without waiting.
        m_latch->open();
    }
    int recv(char*, unsigned int) override { return -1; }
    int send(const char*, unsigned int) override { return -1; }
    int send(const std::string&) override { return -1; }
    bool createSocket() override { return true; }
    bool getSockName(sockaddr*, unsigned int*) override { return false; }
    void init() override {}

private:
    std::shared_ptr<Latch> m_latch;
    std::shared_ptr<Latch> m_entered;
    // Atomic because close() may come from a different thread than the one calling isOpen().
    std::atomic<bool> m_closed{false};
};

class LatchSocketFactory final : public ISocketFactory {
public:
    AnySocket* createSocket() override { return new LatchSocket(latch, entered); }
    std::string getType() const override { return "LATCH_Socket"; }
    // Public so that tests can open or await the latches directly. Shared ownership keeps them
    // valid for sockets that outlive the factory.
    std::shared_ptr<Latch> latch = std::make_shared<Latch>();
    std::shared_ptr<Latch> entered = std::make_shared<Latch>();  // opened once a connect waits
};

}  // namespace ipctest
