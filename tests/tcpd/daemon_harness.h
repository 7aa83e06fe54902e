// Runs the real tvltcpd from a temporary folder beside the stand-in engine, inside the test's
// private mount and network namespaces, and talks to it over loopback. Also captures the
// daemon's syslog lines through a /dev/log socket of the test's own.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace tcpd_test {

using namespace std::chrono_literals;
using Millis = std::chrono::milliseconds;

// The daemon's TCP port.
constexpr uint16_t kPort = 65432;

// Empty when the test runs in private mount and network namespaces; otherwise why not, and
// the test must skip rather than touch the machine's /dev, /run or port.
std::string isolationProblem();

struct SyslogEntry {
    pid_t pid = 0;
    int priority = -1;  // LOG_ERR, LOG_INFO, ...
    int facility = -1;  // LOG_USER, ...
    std::string ident;
    std::string text;
};

// Receives the datagrams that syslog sends to /dev/log, with each sender's process id.
class SyslogCapture {
public:
    static SyslogCapture& instance();
    std::vector<SyslogEntry> entries(pid_t pid) const;
    // Waits for an entry from pid (0: any) whose text equals text.
    bool waitFor(pid_t pid, const std::string& text, Millis timeout, SyslogEntry* found = nullptr) const;
    // Returns once every line sent so far has been taken in (datagrams arrive in order).
    void sync();

private:
    SyslogCapture();
    void receive();

    int m_fd = -1;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<SyslogEntry> m_entries;
    std::thread m_reader;
    unsigned m_syncs = 0;
};

// A temporary folder on the namespace's private /run holding a copy of the daemon (copies, not
// links: the engine is loaded from the folder that /proc/self/exe names) and, unless told
// otherwise, of the stand-in engine (the C++ one, or the library that TVL_TEST_ENGINE names).
class DaemonFolder {
public:
    explicit DaemonFolder(bool withEngine = true);
    const std::string& path() const { return m_dir.path(); }
    std::string callLogPath() const { return m_dir.file("calls.log"); }

private:
    TempDir m_dir{"/run"};
};

using Environment = std::map<std::string, std::string>;

// One run of the daemon. The launcher returns at once (daemon() forks); this test process is the
// child subreaper, so the daemon becomes its child and its real exit status can be read.
class Daemon {
public:
    // Starts the daemon with the call log in the folder and the extra environment; does not wait
    // for it to be ready.
    static std::unique_ptr<Daemon> launch(const DaemonFolder& folder, const Environment& extra = {});
    ~Daemon();

    pid_t pid() const { return m_pid; }
    int launcherStatus() const { return m_launcherStatus; }
    // Waits for "starting tvltcpd" and for the port to take connections; the probe connection
    // is closed on both sides when it returns true.
    bool waitReady(Millis timeout = 10s);
    bool running();
    void terminate();
    // The exit status, or -1 when the daemon is still running after timeout.
    int waitExit(Millis timeout = 10s);
    std::vector<SyslogEntry> syslog() const { return SyslogCapture::instance().entries(m_pid); }
    bool waitForLog(const std::string& text, Millis timeout = 10s) const {
        return SyslogCapture::instance().waitFor(m_pid, text, timeout);
    }

private:
    pid_t m_pid = -1;
    int m_launcherStatus = -1;
    int m_status = -1;
};

// A blocking loopback client with a deadline on every call.
class Client {
public:
    static std::unique_ptr<Client> connect(const char* address = "127.0.0.1", Millis timeout = 5s);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // One send of the whole text: one command.
    bool send(const std::string& text);
    // The next line, LF included; empty when the connection closed or the time ran out first.
    std::string readLine(Millis timeout = 10s);
    // Everything until the daemon closes; closed tells whether it did within the time.
    std::string readUntilClosed(Millis timeout, bool& closed);
    // Resets the connection on close (no TIME_WAIT, and the daemon's next write fails).
    void abort();
    int fd() const { return m_fd; }

private:
    explicit Client(int fd) : m_fd(fd) {}
    int m_fd;
    std::string m_pending;
};

// Sends one command and returns the one reply line.
std::string ask(Client& client, const std::string& command);

// The stand-in engine's call log: one entry per line, tab-separated "op" and "key=value" fields.
struct Call {
    std::string op;
    std::map<std::string, std::string> fields;
    std::string get(const std::string& key) const {
        auto it = fields.find(key);
        return it == fields.end() ? std::string() : it->second;
    }
};
std::vector<Call> readCallLog(const std::string& path);
// The operation of each call, in order.
std::vector<std::string> opsOf(const std::vector<Call>& calls);
// Lines that report a breach of the engine's contract or a call after Uninitialize.
std::vector<std::string> contractBreaches(const std::vector<Call>& calls);
// How many targets were created for path.
int targetsCreatedFor(const std::vector<Call>& calls, const std::string& path);

// Files for the daemon to scan.
std::string infectedContent(const std::string& name);
void makeFolder(const std::string& path);

}  // namespace tcpd_test
