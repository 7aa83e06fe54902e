// Scan requests per second and latency (median, 99th percentile) of tvltcpd with the stand-in
// engine, side by side with ClamAV's clamd on the same small clean file, for 1, 8 and 32
// concurrent clients; each request is one command that scans one file. Two ways of asking:
// a new connection per request (tvltcpd "scan", clamd "CONTSCAN"), and requests on a connection
// that stays open (tvltcpd's own connection, clamd's IDSESSION with SCAN).
// The servers take turns in five alternating slices per point, so both meet the same load.
// The point "under siege" measures 8 clients while 1000 idle connections and 40 that sent one
// byte are held open to the server being measured (opened afresh for each slice).
//
// Runs as root in private mount and network namespaces (it re-runs itself through
// tools/run-isolated). Installs Debian's clamav-daemon when clamd is missing, unless
// TVL_BENCH_NO_CLAMD=1. TVL_BENCH_SECONDS sets the time per point (default 3).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint16_t kTcpdPort = 65432;
constexpr uint16_t kClamdPort = 3310;
constexpr int kSlices = 5;  // turns each server takes per point
const std::string kBase = "/run/tcpd-bench";
const char* kClamd = "/usr/sbin/clamd";

int connectTo(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
        close(fd);
        return -1;
    }
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // A client the server never takes gives up in the end instead of hanging the run.
    timeval patience{30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    return fd;
}

// Closes with a reset, so that a million short connections leave no TIME_WAIT behind.
void closeReset(int fd) {
    linger reset{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(fd);
}

bool waitForPort(uint16_t port, std::chrono::seconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        const int fd = connectTo(port);
        if (fd >= 0) {
            closeReset(fd);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Reads up to and including the delimiter; false if the connection ended first.
bool readReply(int fd, char delimiter, std::string& reply) {
    reply.clear();
    char buffer[512];
    for (;;) {
        const ssize_t received = recv(fd, buffer, sizeof buffer, 0);
        if (received <= 0) {
            return false;
        }
        reply.append(buffer, static_cast<size_t>(received));
        if (reply.back() == delimiter) {
            return true;
        }
    }
}

bool sendAll(int fd, const std::string& text) {
    return send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// One client's way of asking a server for a scan of the file.
class Asker {
public:
    virtual ~Asker() = default;
    virtual bool ask() = 0;  // true when the server answered that the file is clean
};

class TcpdPerRequest : public Asker {
public:
    explicit TcpdPerRequest(std::string file) : m_command("scan " + file) {}
    bool ask() override {
        const int fd = connectTo(kTcpdPort);
        std::string reply;
        const bool ok = fd >= 0 && sendAll(fd, m_command) && readReply(fd, '\n', reply) && reply == "200 ok\n";
        if (fd >= 0) {
            closeReset(fd);
        }
        return ok;
    }

private:
    std::string m_command;
};

class TcpdPersistent : public Asker {
public:
    explicit TcpdPersistent(std::string file) : m_command("scan " + file), m_fd(connectTo(kTcpdPort)) {}
    ~TcpdPersistent() override {
        if (m_fd >= 0) {
            sendAll(m_fd, "quit");
            close(m_fd);
        }
    }
    bool ask() override {
        std::string reply;
        return m_fd >= 0 && sendAll(m_fd, m_command) && readReply(m_fd, '\n', reply) && reply == "200 ok\n";
    }

private:
    std::string m_command;
    int m_fd;
};

bool clamdClean(const std::string& reply) {
    return reply.size() >= 3 && reply.compare(reply.size() - 3, 3, "OK\n") == 0;
}

class ClamdPerRequest : public Asker {
public:
    explicit ClamdPerRequest(std::string file) : m_command("nCONTSCAN " + file + "\n") {}
    bool ask() override {
        const int fd = connectTo(kClamdPort);
        std::string reply;
        const bool ok = fd >= 0 && sendAll(fd, m_command) && readReply(fd, '\n', reply) && clamdClean(reply);
        if (fd >= 0) {
            closeReset(fd);
        }
        return ok;
    }

private:
    std::string m_command;
};

class ClamdSession : public Asker {
public:
    // clamd takes SCAN but not CONTSCAN inside a session; for one file they do the same.
    explicit ClamdSession(std::string file) : m_command("nSCAN " + file + "\n"), m_fd(connectTo(kClamdPort)) {
        if (m_fd >= 0 && !sendAll(m_fd, "nIDSESSION\n")) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~ClamdSession() override {
        if (m_fd >= 0) {
            sendAll(m_fd, "nEND\n");
            close(m_fd);
        }
    }
    bool ask() override {
        std::string reply;
        return m_fd >= 0 && sendAll(m_fd, m_command) && readReply(m_fd, '\n', reply) && clamdClean(reply);
    }

private:
    std::string m_command;
    int m_fd;
};

struct Result {
    double perSecond = 0;
    double p50 = 0;  // microseconds
    double p99 = 0;
    long failures = 0;
};

// What one or more measuring slices gathered.
struct Sample {
    std::vector<double> latencies;  // microseconds, answered requests only
    double seconds = 0;
    long failures = 0;

    void add(const Sample& other) {
        latencies.insert(latencies.end(), other.latencies.begin(), other.latencies.end());
        seconds += other.seconds;
        failures += other.failures;
    }
    Result result() {
        std::sort(latencies.begin(), latencies.end());
        Result out;
        out.failures = failures;
        out.perSecond = seconds > 0 ? static_cast<double>(latencies.size()) / seconds : 0;
        if (!latencies.empty()) {
            out.p50 = latencies[latencies.size() / 2];
            out.p99 = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
        }
        return out;
    }
};

template <typename AskerType>
Sample measure(const std::string& file, unsigned clients, std::chrono::milliseconds duration) {
    // Warm-up lasts until every client has had an answer: with more than 20 open connections the
    // extra ones wait for tvltcpd's pool to grow at its next 10-second check.
    const auto minimumWarmUp = std::chrono::milliseconds(500);
    const auto maximumWarmUp = std::chrono::seconds(25);
    std::atomic<unsigned> warm{0};
    std::atomic<bool> measuring{false};
    std::atomic<bool> stop{false};
    std::vector<std::vector<double>> latencies(clients);
    std::vector<long> failures(clients, 0);
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < clients; ++i) {
        threads.emplace_back([&, i] {
            AskerType asker(file);
            bool first = true;
            while (!stop) {
                // A request counts when it was asked during the measuring, however late its
                // answer (or its failure) comes: a server that stalls shows as failures.
                const bool counted = measuring;
                const auto start = Clock::now();
                const bool ok = asker.ask();
                if (first) {
                    first = false;
                    ++warm;
                }
                const auto took = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
                if (!counted) {
                    continue;
                }
                if (ok) {
                    latencies[i].push_back(took);
                } else {
                    ++failures[i];
                }
            }
        });
    }
    const auto warmUpStart = Clock::now();
    std::this_thread::sleep_for(minimumWarmUp);
    while (warm < clients && Clock::now() - warmUpStart < maximumWarmUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A client still without its first answer after the whole warm-up counts as one failure.
    const unsigned neverAnswered = clients - warm.load();
    measuring = true;
    const auto start = Clock::now();
    std::this_thread::sleep_for(duration);
    measuring = false;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    stop = true;
    for (auto& thread : threads) {
        thread.join();
    }
    Sample sample;
    sample.seconds = seconds;
    sample.failures = neverAnswered;
    for (unsigned i = 0; i < clients; ++i) {
        sample.latencies.insert(sample.latencies.end(), latencies[i].begin(), latencies[i].end());
        sample.failures += failures[i];
    }
    return sample;
}

pid_t spawn(const std::vector<std::string>& args, bool quiet = false) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (quiet) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        std::vector<char*> argv;
        for (const auto& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

std::string nsOf(const std::string& pid, const char* kind) {
    char buffer[128];
    const ssize_t length = readlink(("/proc/" + pid + "/ns/" + kind).c_str(), buffer, sizeof buffer);
    return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

// In namespaces of its own: not its parent's, and not the machine's where that can be read.
bool isolated() {
    for (const char* kind : {"mnt", "net"}) {
        const std::string self = nsOf("self", kind);
        const std::string parent = nsOf(std::to_string(getppid()), kind);
        if (self.empty() || parent.empty() || self == parent || self == nsOf("1", kind)) {
            return false;
        }
    }
    return true;
}

bool wantClamd() {
    const char* skip = getenv("TVL_BENCH_NO_CLAMD");
    return skip == nullptr || std::strcmp(skip, "1") != 0;
}

// Debian's clamav-daemon, installed for this benchmark only (its services are not started).
void ensureClamd() {
    if (!wantClamd() || access(kClamd, X_OK) == 0) {
        return;
    }
    std::printf("Installing clamav-daemon for the comparison...\n");
    std::fflush(stdout);
    if (std::system("DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends clamav-daemon "
                    ">/dev/null") != 0) {
        std::printf("Could not install clamav-daemon: measuring tvltcpd alone.\n");
    }
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

pid_t startClamd() {
    namespace fs = std::filesystem;
    fs::create_directories(kBase + "/db");
    fs::create_directories(kBase + "/tmp");
    // One signature (no network here for the official databases, and clamd needs one).
    writeText(kBase + "/db/bench.ndb", "TvlBench.Marker:0:*:54564c2d5354414e44494e2d494e464543544544\n");
    writeText(kBase + "/clamd.conf", "TCPSocket " + std::to_string(kClamdPort) +
                                         "\nTCPAddr 127.0.0.1\nMaxThreads 40\nMaxConnectionQueueLength 1024\n"
                                         "DatabaseDirectory " +
                                         kBase + "/db\nTemporaryDirectory " + kBase + "/tmp\nLogFile " + kBase +
                                         "/clamd.log\nForeground yes\nBytecode no\n");
    const pid_t pid = spawn({kClamd, "--config-file=" + kBase + "/clamd.conf"}, true);
    if (!waitForPort(kClamdPort, std::chrono::seconds(60))) {
        std::printf("clamd did not start (see %s/clamd.log): measuring tvltcpd alone.\n", kBase.c_str());
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

pid_t startTcpd() {
    namespace fs = std::filesystem;
    fs::create_directories(kBase + "/tcpd");
    fs::copy_file(TVLTCPD_PATH, kBase + "/tcpd/tvltcpd", fs::copy_options::overwrite_existing);
    fs::copy_file(STANDIN_PATH, kBase + "/tcpd/libSCANHOST.so", fs::copy_options::overwrite_existing);
    const pid_t launcher = spawn({kBase + "/tcpd/tvltcpd"});
    waitpid(launcher, nullptr, 0);  // returns once the daemon is in the background
    if (!waitForPort(kTcpdPort, std::chrono::seconds(10))) {
        return -1;
    }
    std::ifstream pidFile("/var/run/tvltcpd.pid");
    long pid = -1;
    pidFile >> pid;
    return static_cast<pid_t>(pid);
}

void stop(pid_t pid) {
    if (pid <= 0) {
        return;
    }
    kill(pid, SIGTERM);
    for (int i = 0; i < 1000 && kill(pid, 0) == 0; ++i) {
        waitpid(pid, nullptr, WNOHANG);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

constexpr size_t kSiegeIdle = 1000;
constexpr size_t kSiegeOneByte = 40;
constexpr unsigned kSiegeClients = 8;

// Connections that send nothing, or one byte, held open for the length of one slice.
class Siege {
public:
    explicit Siege(uint16_t port) {
        for (size_t i = 0; i < kSiegeIdle + kSiegeOneByte; ++i) {
            const int fd = connectTo(port);
            if (fd < 0) {
                break;
            }
            if (i >= kSiegeIdle) {
                sendAll(fd, "S");
            }
            m_fds.push_back(fd);
        }
        // Lets the server take the last of them in before the measuring starts.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ~Siege() {
        for (const int fd : m_fds) {
            closeReset(fd);
        }
    }
    size_t held() const { return m_fds.size(); }

private:
    std::vector<int> m_fds;
};

template <typename AskerType>
Sample measureUnderSiege(uint16_t port, const std::string& file, std::chrono::milliseconds duration, size_t& held) {
    Siege siege(port);
    held = std::min(held, siege.held());
    return measure<AskerType>(file, kSiegeClients, duration);
}

void printRow(unsigned clients, const char* server, Result result, const Result* against) {
    std::printf("%-8u %-8s %12.0f %10.1f %10.1f %9ld", clients, server, result.perSecond, result.p50, result.p99,
                result.failures);
    if (against != nullptr) {
        std::printf(" %11.2f",
                    result.perSecond > 0 && against->perSecond > 0 ? against->perSecond / result.perSecond : 0.0);
    }
    std::printf("\n");
}

template <typename Tcpd, typename Clamd>
void siegeTable(const char* title, const std::string& file, bool withClamd, std::chrono::milliseconds duration) {
    std::printf("\n%s, under siege (%zu idle and %zu one-byte connections held)\n", title, kSiegeIdle, kSiegeOneByte);
    std::printf("%-8s %-8s %12s %10s %10s %9s %11s\n", "clients", "server", "requests/s", "p50 us", "p99 us",
                "failures", "tcpd/clamd");
    Sample tcpdSample;
    Sample clamdSample;
    size_t tcpdHeld = kSiegeIdle + kSiegeOneByte;
    size_t clamdHeld = tcpdHeld;
    for (int slice = 0; slice < kSlices; ++slice) {
        tcpdSample.add(measureUnderSiege<Tcpd>(kTcpdPort, file, duration / kSlices, tcpdHeld));
        if (withClamd) {
            clamdSample.add(measureUnderSiege<Clamd>(kClamdPort, file, duration / kSlices, clamdHeld));
        }
    }
    const Result tcpd = tcpdSample.result();
    printRow(kSiegeClients, "tvltcpd", tcpd, nullptr);
    if (withClamd) {
        const Result clamd = clamdSample.result();
        printRow(kSiegeClients, "clamd", clamd, &tcpd);
    }
    if (tcpdHeld < kSiegeIdle + kSiegeOneByte || (withClamd && clamdHeld < kSiegeIdle + kSiegeOneByte)) {
        std::printf("(fewer siege connections could be opened: tvltcpd %zu, clamd %zu)\n", tcpdHeld, clamdHeld);
    }
    std::fflush(stdout);
}

template <typename Tcpd, typename Clamd>
void table(const char* title, const std::string& file, bool withClamd, std::chrono::milliseconds duration) {
    std::printf("\n%s\n", title);
    std::printf("%-8s %-8s %12s %10s %10s %9s %11s\n", "clients", "server", "requests/s", "p50 us", "p99 us",
                "failures", "tcpd/clamd");
    for (unsigned clients : {1u, 8u, 32u}) {
        // The two servers take turns in short slices, so that both meet the same machine: on a
        // shared machine the load changes faster than one point takes.
        Sample tcpdSample;
        Sample clamdSample;
        for (int slice = 0; slice < kSlices; ++slice) {
            tcpdSample.add(measure<Tcpd>(file, clients, duration / kSlices));
            if (withClamd) {
                clamdSample.add(measure<Clamd>(file, clients, duration / kSlices));
            }
        }
        const Result tcpd = tcpdSample.result();
        std::printf("%-8u %-8s %12.0f %10.1f %10.1f %9ld\n", clients, "tvltcpd", tcpd.perSecond, tcpd.p50, tcpd.p99,
                    tcpd.failures);
        if (withClamd) {
            const Result clamd = clamdSample.result();
            std::printf("%-8u %-8s %12.0f %10.1f %10.1f %9ld %11.2f\n", clients, "clamd", clamd.perSecond, clamd.p50,
                        clamd.p99, clamd.failures, clamd.perSecond > 0 ? tcpd.perSecond / clamd.perSecond : 0.0);
        }
        std::fflush(stdout);
    }
}

}  // namespace

int main() {
    if (geteuid() != 0) {
        std::printf("bench_tcpd needs root (namespaces, the daemon's pid file): skipped\n");
        return 0;
    }
    if (!isolated()) {
        ensureClamd();
        const std::string self = std::filesystem::canonical("/proc/self/exe").string();
        execl(RUN_ISOLATED_PATH, RUN_ISOLATED_PATH, "--net", "--", self.c_str(), static_cast<char*>(nullptr));
        std::perror("run-isolated");
        return 1;
    }
    const char* secondsText = getenv("TVL_BENCH_SECONDS");
    const auto duration =
        std::chrono::milliseconds(static_cast<long>(1000 * (secondsText != nullptr ? std::atof(secondsText) : 3.0)));

    std::filesystem::create_directories(kBase + "/data");
    const std::string file = kBase + "/data/clean.txt";
    writeText(file, std::string(4096, 'a'));
    // The siege holds over a thousand connections at once.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }

    const pid_t tcpd = startTcpd();
    if (tcpd <= 0) {
        std::printf("tvltcpd did not start\n");
        return 1;
    }
    const pid_t clamd = wantClamd() && access(kClamd, X_OK) == 0 ? startClamd() : -1;
    std::printf(
        "scan of one 4 KiB clean file per request, %.1f s per point and server, in %d alternating slices "
        "each after a warm-up\n",
        static_cast<double>(duration.count()) / 1000, kSlices);

    table<TcpdPerRequest, ClamdPerRequest>("A new connection per request (tvltcpd scan; clamd CONTSCAN)", file,
                                           clamd > 0, duration);
    table<TcpdPersistent, ClamdSession>("Requests on an open connection (tvltcpd scan; clamd IDSESSION + SCAN)", file,
                                        clamd > 0, duration);
    siegeTable<TcpdPerRequest, ClamdPerRequest>("A new connection per request", file, clamd > 0, duration);
    siegeTable<TcpdPersistent, ClamdSession>("Requests on an open connection", file, clamd > 0, duration);
    stop(clamd);
    stop(tcpd);
    std::filesystem::remove_all(kBase);
    return 0;
}
