// The server's connections in one epoll set: the listening socket and every open connection.
// Workers wait in the set themselves and each takes one ready socket at a time, so a connection
// holds a worker only while it has a whole command to run or a reply to send, and an idle one
// holds none.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

// A command must arrive whole within the read time-out of its first byte, and a connection may
// stay idle between commands for the idle time-out; past either it is closed without a reply.
constexpr auto kCommandReadTimeout = std::chrono::seconds(30);
constexpr auto kConnectionIdleTimeout = std::chrono::seconds(30);

class ConnectionHub {
public:
    using Clock = std::chrono::steady_clock;
    // Runs one whole command (the bytes received for it) on the connection; true when the
    // connection stays open for the next one.
    using Serve = std::function<bool(int connection, const std::string& command)>;

    ConnectionHub() = default;
    ~ConnectionHub();
    ConnectionHub(const ConnectionHub&) = delete;
    ConnectionHub& operator=(const ConnectionHub&) = delete;

    // Takes the listening socket (still owned by the caller); false, with errno, when the set
    // cannot be made.
    bool open(int listenFd);

    // Worker side: waits up to wait for one ready socket and handles it: accepts a connection,
    // or reads from one and, once a command is whole, runs it through serve. Returns after that,
    // after the wait, or at once after releaseWorkers.
    void serveNext(std::chrono::milliseconds wait, const Serve& serve);
    // From now on serveNext returns at once, so that waiting workers see the stop flags.
    void releaseWorkers();

    // Listener side: shuts down the idle connections past their time-out (a worker then closes
    // them). Call it often; a connection is closed at most one call late.
    void closeExpired();
    // No new connection is accepted from now on.
    void stopAccepting();
    // Shuts down every open connection, idle or served (its worker closes it).
    void shutDownAll();
    bool empty() const;
    // Closes what is left, once no worker runs.
    void closeAll();

private:
    struct Connection {
        int fd;
        bool watched = false;        // in the epoll set
        bool waiting = false;        // armed in the set, owned by no worker
        std::string received;        // bytes of a command not yet whole
        Clock::time_point deadline;  // idle or read time-out, while waiting
    };

    void accept(const Serve& serve);
    void handle(Connection* connection, const Serve& serve);
    void rearm(Connection* connection);
    void closeConnection(Connection* connection);
    void rearmListener();

    int m_listenFd = -1;
    int m_epollFd = -1;
    int m_releaseFd = -1;

    mutable std::mutex m_mutex;  // guards the table, the flags and every connection's fields
    std::unordered_map<Connection*, std::unique_ptr<Connection>> m_connections;
    bool m_accepting = true;
};
