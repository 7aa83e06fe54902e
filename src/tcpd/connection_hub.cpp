// The poll loop of the listener: idle connections, command assembly, time-outs and the hand-over
// of whole commands to the workers.
#include "tcpd/connection_hub.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "tcpd/scan_protocol.h"

namespace {

// How often idle connections are checked against their time-outs.
constexpr auto kExpirySweep = std::chrono::milliseconds(500);
// Out of descriptors or memory: the listening socket rests this long rather than spin.
constexpr auto kAcceptRest = std::chrono::milliseconds(100);
// Connections taken per wake-up, so that a flood of new ones cannot starve the idle ones.
constexpr int kAcceptsPerWake = 64;
constexpr int kEventsPerWait = 256;

int millisUntil(ConnectionHub::Clock::time_point now, ConnectionHub::Clock::time_point then) {
    if (then <= now) {
        return 0;
    }
    // Rounded up, so that a wait never ends just before its time and spins.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(then - now).count();
    return static_cast<int>(std::min<long long>(wait, 60000));
}

}  // namespace

ConnectionHub::~ConnectionHub() {
    for (const auto& entry : m_idle) {
        close(entry.first);
    }
    if (m_epollFd >= 0) {
        close(m_epollFd);
    }
    if (m_wakeFd >= 0) {
        close(m_wakeFd);
    }
}

bool ConnectionHub::open(int listenFd) {
    m_epollFd = epoll_create1(EPOLL_CLOEXEC);
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_epollFd < 0 || m_wakeFd < 0) {
        return false;
    }
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.fd = m_wakeFd;
    if (epoll_ctl(m_epollFd, EPOLL_CTL_ADD, m_wakeFd, &wake) != 0) {
        return false;
    }
    m_listenFd = listenFd;
    const int flags = fcntl(listenFd, F_GETFL);
    if (flags < 0 || fcntl(listenFd, F_SETFL, flags | O_NONBLOCK) != 0) {
        return false;
    }
    listenTo(true);
    return m_listening;
}

void ConnectionHub::listenTo(bool on) {
    if (on == m_listening) {
        return;
    }
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = m_listenFd;
    if (epoll_ctl(m_epollFd, on ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, m_listenFd, &event) == 0) {
        m_listening = on;
    }
}

void ConnectionHub::run(std::chrono::milliseconds poolCheckInterval, const std::function<void()>& poolCheck) {
    auto now = Clock::now();
    auto nextPoolCheck = now + poolCheckInterval;
    auto nextSweep = now + kExpirySweep;
    epoll_event events[kEventsPerWait];
    for (;;) {
        bool ending;
        bool stopping;
        Clock::time_point graceEnd;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ending = m_endRequested;
            stopping = m_stopBegun;
            graceEnd = m_graceEnd;
        }
        if (stopping) {
            listenTo(false);
        } else if (!m_listening && now >= m_listenPausedUntil) {
            listenTo(true);
        }
        if (ending && (!stopping || now >= graceEnd || (m_idle.empty() && m_inService == 0))) {
            break;
        }
        if (!ending && now >= nextPoolCheck) {
            poolCheck();
            nextPoolCheck = now + poolCheckInterval;
        }
        if (now >= nextSweep) {
            closeExpired(now);
            nextSweep = now + kExpirySweep;
        }

        auto wakeAt = std::min(nextSweep, ending ? graceEnd : nextPoolCheck);
        if (!m_listening && !stopping) {
            wakeAt = std::min(wakeAt, m_listenPausedUntil);
        }
        if (stopping && !ending) {
            wakeAt = std::min(wakeAt, graceEnd);
        }
        const int ready = epoll_wait(m_epollFd, events, kEventsPerWait, millisUntil(now, wakeAt));
        now = Clock::now();
        for (int i = 0; i < ready; ++i) {
            const int fd = events[i].data.fd;
            if (fd == m_wakeFd) {
                uint64_t count;
                while (read(m_wakeFd, &count, sizeof count) > 0) {
                }
                takeBack(now);
            } else if (fd == m_listenFd) {
                acceptNew(now);
            } else {
                receive(fd, now);
            }
        }
    }
    for (const auto& entry : m_idle) {
        close(entry.first);
    }
    m_idle.clear();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_loopEnded = true;
    for (const GivenBack& back : m_givenBack) {
        if (back.keptOpen) {
            close(back.connection);
        }
    }
    m_givenBack.clear();
}

void ConnectionHub::acceptNew(Clock::time_point now) {
    for (int i = 0; i < kAcceptsPerWake; ++i) {
        const int connection = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                listenTo(false);
                m_listenPausedUntil = now + kAcceptRest;
            }
            return;
        }
        keep(connection, now);
        // The command usually comes with the connection: read it now rather than a wake later.
        if (m_idle.count(connection) != 0) {
            receive(connection, now);
        }
    }
}

void ConnectionHub::keep(int connection, Clock::time_point now) {
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.fd = connection;
    if (epoll_ctl(m_epollFd, EPOLL_CTL_ADD, connection, &event) != 0) {
        close(connection);
        return;
    }
    m_idle[connection] = Idle{std::string(), now + kConnectionIdleTimeout};
}

void ConnectionHub::receive(int connection, Clock::time_point now) {
    const auto found = m_idle.find(connection);
    if (found == m_idle.end()) {
        return;
    }
    Idle& idle = found->second;
    char buffer[scan_protocol::kCommandBufferSize];
    const size_t room = scan_protocol::kCommandBufferSize - idle.received.size();
    const ssize_t received = recv(connection, buffer, room, MSG_DONTWAIT);
    if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        return;
    }
    if (received <= 0) {
        drop(connection);  // closed by the peer, or a read error
        return;
    }
    if (idle.received.empty()) {
        idle.deadline = now + kCommandReadTimeout;  // the command must be whole within this
    }
    idle.received.append(buffer, static_cast<size_t>(received));
    if (!scan_protocol::isWholeCommand(idle.received)) {
        return;
    }
    // The worker owns the connection until it gives it back; meanwhile the loop does not watch it.
    epoll_ctl(m_epollFd, EPOLL_CTL_DEL, connection, nullptr);
    ReceivedCommand command{connection, std::move(idle.received)};
    m_idle.erase(found);
    ++m_inService;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_commands.push_back(std::move(command));
    }
    m_commandReady.notify_one();
}

void ConnectionHub::drop(int connection) {
    epoll_ctl(m_epollFd, EPOLL_CTL_DEL, connection, nullptr);
    close(connection);
    m_idle.erase(connection);
}

void ConnectionHub::takeBack(Clock::time_point now) {
    std::vector<GivenBack> givenBack;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        givenBack.swap(m_givenBack);
    }
    for (const GivenBack& back : givenBack) {
        if (m_inService > 0) {
            --m_inService;
        }
        if (back.keptOpen) {
            keep(back.connection, now);
        }
    }
}

void ConnectionHub::closeExpired(Clock::time_point now) {
    for (auto it = m_idle.begin(); it != m_idle.end();) {
        if (it->second.deadline <= now) {
            epoll_ctl(m_epollFd, EPOLL_CTL_DEL, it->first, nullptr);
            close(it->first);
            it = m_idle.erase(it);
        } else {
            ++it;
        }
    }
}

void ConnectionHub::wakeLoop() {
    const uint64_t one = 1;
    // A full counter already means a pending wake-up.
    (void)!write(m_wakeFd, &one, sizeof one);
}

void ConnectionHub::beginStop(std::chrono::milliseconds grace) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopBegun) {
            return;
        }
        m_stopBegun = true;
        m_graceEnd = Clock::now() + grace;
    }
    wakeLoop();
}

void ConnectionHub::end() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_endRequested = true;
    }
    wakeLoop();
}

bool ConnectionHub::takeCommand(ReceivedCommand& command, std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_commandReady.wait_for(lock, wait, [this] { return !m_commands.empty() || m_workersReleased; }) ||
        m_commands.empty()) {
        return false;
    }
    command = std::move(m_commands.front());
    m_commands.pop_front();
    return true;
}

void ConnectionHub::giveBack(int connection, bool keptOpen) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_loopEnded) {
            if (keptOpen) {
                close(connection);
            }
            return;
        }
        m_givenBack.push_back(GivenBack{connection, keptOpen});
    }
    wakeLoop();
}

void ConnectionHub::releaseWorkers() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_workersReleased = true;
    }
    m_commandReady.notify_all();
}

void ConnectionHub::closeUntaken() {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const ReceivedCommand& command : m_commands) {
        close(command.connection);
    }
    m_commands.clear();
}
