// The shared epoll set of the server: accepting, command assembly, time-outs and the stop. Every
// socket is armed one-shot, so exactly one worker handles it at a time; the mutex hands its state
// from one worker to the next.
#include "tcpd/connection_hub.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <thread>

#include "tcpd/scan_protocol.h"

namespace {

// Out of descriptors or memory: the listening socket rests this long rather than spin.
constexpr auto kAcceptRest = std::chrono::milliseconds(100);

constexpr uint32_t kConnectionEvents = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;

}  // namespace

ConnectionHub::~ConnectionHub() {
    closeAll();
    if (m_epollFd >= 0) {
        close(m_epollFd);
    }
    if (m_releaseFd >= 0) {
        close(m_releaseFd);
    }
}

bool ConnectionHub::open(int listenFd) {
    // The stop may begin on another thread while the set is being made.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_epollFd = epoll_create1(EPOLL_CLOEXEC);
    m_releaseFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_epollFd < 0 || m_releaseFd < 0) {
        return false;
    }
    m_listenFd = listenFd;
    // The release stays readable once written: it wakes every waiting worker, now and later.
    epoll_event release{};
    release.events = EPOLLIN;
    release.data.ptr = &m_releaseFd;
    if (epoll_ctl(m_epollFd, EPOLL_CTL_ADD, m_releaseFd, &release) != 0) {
        return false;
    }
    epoll_event listen{};
    listen.events = EPOLLIN | EPOLLONESHOT;
    listen.data.ptr = nullptr;
    return !m_accepting || epoll_ctl(m_epollFd, EPOLL_CTL_ADD, m_listenFd, &listen) == 0;
}

void ConnectionHub::serveNext(std::chrono::milliseconds wait, const Serve& serve) {
    epoll_event event{};
    if (epoll_wait(m_epollFd, &event, 1, static_cast<int>(wait.count())) != 1) {
        return;
    }
    if (event.data.ptr == &m_releaseFd) {
        return;
    }
    if (event.data.ptr == nullptr) {
        accept(serve);
        return;
    }
    auto* connection = static_cast<Connection*>(event.data.ptr);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        connection->waiting = false;
    }
    handle(connection, serve);
}

void ConnectionHub::accept(const Serve& serve) {
    const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            std::this_thread::sleep_for(kAcceptRest);
        }
        rearmListener();
        return;
    }
    // Another worker may take the next connection while this one reads the first command.
    rearmListener();
    auto owned = std::make_unique<Connection>();
    owned->fd = fd;
    owned->deadline = Clock::now() + kConnectionIdleTimeout;
    Connection* connection = owned.get();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_connections.emplace(connection, std::move(owned));
    }
    // The command often comes with the connection: reading (and serving) it now saves a wake-up.
    handle(connection, serve);
}

void ConnectionHub::rearmListener() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_accepting) {
        return;
    }
    epoll_event listen{};
    listen.events = EPOLLIN | EPOLLONESHOT;
    listen.data.ptr = nullptr;
    epoll_ctl(m_epollFd, EPOLL_CTL_MOD, m_listenFd, &listen);
}

void ConnectionHub::handle(Connection* connection, const Serve& serve) {
    const auto now = Clock::now();
    char buffer[scan_protocol::kCommandBufferSize];
    const size_t room = scan_protocol::kCommandBufferSize - connection->received.size();
    const ssize_t received = recv(connection->fd, buffer, room, MSG_DONTWAIT);
    if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        rearm(connection);
        return;
    }
    if (received <= 0) {
        closeConnection(connection);  // closed by the peer, shut down, or a read error
        return;
    }
    if (connection->received.empty()) {
        connection->deadline = now + kCommandReadTimeout;  // the command must be whole by then
    }
    connection->received.append(buffer, static_cast<size_t>(received));
    if (!scan_protocol::isWholeCommand(connection->received)) {
        rearm(connection);
        return;
    }
    const std::string command = std::move(connection->received);
    connection->received.clear();
    if (!serve(connection->fd, command)) {
        closeConnection(connection);
        return;
    }
    connection->deadline = Clock::now() + kConnectionIdleTimeout;
    rearm(connection);
}

void ConnectionHub::rearm(Connection* connection) {
    epoll_event event{};
    event.events = kConnectionEvents;
    event.data.ptr = connection;
    std::lock_guard<std::mutex> lock(m_mutex);
    connection->waiting = true;
    const int operation = connection->watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
    if (epoll_ctl(m_epollFd, operation, connection->fd, &event) != 0) {
        connection->waiting = false;
        shutdown(connection->fd, SHUT_RDWR);
        close(connection->fd);
        m_connections.erase(connection);
        return;
    }
    connection->watched = true;
}

void ConnectionHub::closeConnection(Connection* connection) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (connection->watched) {
        epoll_ctl(m_epollFd, EPOLL_CTL_DEL, connection->fd, nullptr);
    }
    close(connection->fd);
    m_connections.erase(connection);
}

void ConnectionHub::releaseWorkers() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_releaseFd < 0) {
        return;
    }
    const uint64_t one = 1;
    // A counter that cannot take more is readable already.
    (void)!write(m_releaseFd, &one, sizeof one);
}

void ConnectionHub::closeExpired() {
    const auto now = Clock::now();
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& entry : m_connections) {
        const Connection& connection = *entry.second;
        if (connection.waiting && connection.deadline <= now) {
            // The socket becomes ready; the worker that takes it reads the end and closes it.
            shutdown(connection.fd, SHUT_RDWR);
        }
    }
}

void ConnectionHub::stopAccepting() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_accepting = false;
    if (m_epollFd >= 0) {
        epoll_ctl(m_epollFd, EPOLL_CTL_DEL, m_listenFd, nullptr);
    }
}

void ConnectionHub::shutDownAll() {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& entry : m_connections) {
        shutdown(entry.second->fd, SHUT_RDWR);
    }
}

bool ConnectionHub::empty() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connections.empty();
}

void ConnectionHub::closeAll() {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& entry : m_connections) {
        close(entry.second->fd);
    }
    m_connections.clear();
}
