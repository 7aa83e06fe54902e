// The listener's poll loop: it accepts connections, keeps every idle one, assembles commands and
// hands each whole command to a worker, so a connection holds a worker only while it has one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// A command must arrive whole within the read time-out of its first byte, and a connection may
// stay idle between commands for the idle time-out; past either it is closed without a reply.
constexpr auto kCommandReadTimeout = std::chrono::seconds(30);
constexpr auto kConnectionIdleTimeout = std::chrono::seconds(30);

struct ReceivedCommand {
    int connection = -1;
    std::string bytes;  // what arrived up to and with the command (see scan_protocol::isWholeCommand)
};

class ConnectionHub {
public:
    using Clock = std::chrono::steady_clock;

    ConnectionHub() = default;
    ~ConnectionHub();
    ConnectionHub(const ConnectionHub&) = delete;
    ConnectionHub& operator=(const ConnectionHub&) = delete;

    // Takes the listening socket (still owned by the caller); false, with errno, when the loop's
    // descriptors cannot be made.
    bool open(int listenFd);
    // The loop, on the listener thread: calls poolCheck every interval until end() and returns
    // once the end has come (see end()). Idle connections left then are closed.
    void run(std::chrono::milliseconds poolCheckInterval, const std::function<void()>& poolCheck);

    // The daemon begins to stop: no new connection is accepted; those open are still served
    // until the grace period after this call is over.
    void beginStop(std::chrono::milliseconds grace);
    // Ends the loop: at once without connections (or when no stop was begun), otherwise when
    // they have all gone or the grace period is over.
    void end();

    // Worker side. Waits up to wait for a command; false when none came or the workers were
    // released.
    bool takeCommand(ReceivedCommand& command, std::chrono::milliseconds wait);
    // Hands a served connection back: kept open, it waits for its next command (or is closed
    // when the loop has ended); otherwise the worker has closed it.
    void giveBack(int connection, bool keptOpen);
    // From now on takeCommand returns at once, so that waiting workers see the stop flags.
    void releaseWorkers();
    // Closes the connections of commands that no worker took (after the workers have left).
    void closeUntaken();

private:
    struct Idle {
        std::string received;        // bytes of a command not yet whole
        Clock::time_point deadline;  // idle or read time-out
    };
    struct GivenBack {
        int connection;
        bool keptOpen;
    };

    void wakeLoop();
    void acceptNew(Clock::time_point now);
    void keep(int connection, Clock::time_point now);
    void receive(int connection, Clock::time_point now);
    void drop(int connection);
    void takeBack(Clock::time_point now);
    void closeExpired(Clock::time_point now);
    void listenTo(bool on);

    int m_listenFd = -1;
    int m_epollFd = -1;
    int m_wakeFd = -1;
    bool m_listening = false;
    Clock::time_point m_listenPausedUntil{};
    size_t m_inService = 0;                // commands handed to workers and not yet given back
    std::unordered_map<int, Idle> m_idle;  // loop thread only: the idle connections

    std::mutex m_mutex;  // guards what follows
    std::condition_variable m_commandReady;
    std::deque<ReceivedCommand> m_commands;
    std::vector<GivenBack> m_givenBack;
    bool m_stopBegun = false;
    Clock::time_point m_graceEnd{};
    bool m_endRequested = false;
    bool m_loopEnded = false;
    bool m_workersReleased = false;
};
