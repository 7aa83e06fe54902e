// Launching, stopping and talking to the daemon under test, and capturing its syslog lines.
#include "daemon_harness.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "support/child_signal.h"
#include "support/eventually.h"
#include "support/file_text.h"

// Starts the daemon from a folder of its own, finds the process it leaves behind, and lets tests
// drive it over TCP and read what it logged. Daemon::launch sets up the syslog capture before it
// forks and makes this process a subreaper, so the daemonised process becomes a child that can be
// signalled and reaped. A detached reader thread fills the capture's entry list under a mutex, and
// sync() tells a test when that list has caught up. The last functions parse a tab-separated call
// log and query it.
extern char** environ;

namespace tcpd_test {

namespace {

std::string nsLink(const char* path) {
    // readlink() writes no terminator, so the string is built from the returned length. A link
    // that cannot be read gives an empty string, which ownNamespace tests for.
    char buffer[128];
    const ssize_t length = readlink(path, buffer, sizeof buffer);
    return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

void check(bool ok, const std::string& what) {
    if (!ok) {
        // Reads errno here, so the tested call must be the last one that changed it.
        throw std::runtime_error(what + ": " + std::strerror(errno));
    }
}

// Parses "<PRI>Mmm dd hh:mm:ss ident: text" as glibc writes it to /dev/log.
SyslogEntry parseDatagram(const std::string& datagram, pid_t pid) {
    SyslogEntry entry;
    entry.pid = pid;
    const size_t close = datagram.find('>');
    if (datagram.empty() || datagram[0] != '<' || close == std::string::npos) {
        // A datagram without a priority is kept whole; sync() relies on this to find its marker by
        // exact text.
        entry.text = datagram;
        return entry;
    }
    const int pri = std::stoi(datagram.substr(1, close - 1));
    // The low three bits are the severity and the rest the facility, left unshifted like the LOG_
    // constants: 30 gives 6 (LOG_INFO) and 24 (LOG_DAEMON).
    entry.priority = pri & 7;
    entry.facility = pri & ~7;
    // In "<30>Jan  2 03:04:05 tvltcpd: hi" the '>' is at 3, so the ident starts at 20, the colon
    // is at 27 and the text starts at 29.
    const size_t identStart = close + 1 + 16;  // the timestamp and its blank
    const size_t colon = datagram.find(": ", identStart);
    if (identStart > datagram.size() || colon == std::string::npos) {
        entry.text = datagram.substr(std::min(close + 1, datagram.size()));
        return entry;
    }
    entry.ident = datagram.substr(identStart, colon - identStart);
    entry.text = datagram.substr(colon + 2);
    // Trailing newlines go, because waitFor compares the whole text.
    while (!entry.text.empty() && entry.text.back() == '\n') {
        entry.text.pop_back();
    }
    return entry;
}

// The processes this test has already taken as one of its daemons.
std::set<pid_t>& knownDaemons() {
    // Shared by all launches: without it findNewChild could hand back an earlier daemon that is
    // still our child.
    static std::set<pid_t> pids;
    return pids;
}

// A child of ours (adopted as subreaper) that is not yet known: the daemonised process.
pid_t findNewChild() {
    const pid_t self = getpid();
    std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
    if (!proc) {
        return -1;
    }
    while (const dirent* entry = readdir(proc.get())) {
        const pid_t pid = static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10));
        // Entries that are not processes, such as "self", parse as 0 and are skipped here.
        if (pid <= 0 || knownDaemons().count(pid) != 0) {
            continue;
        }
        // The process may end while it is read; its text is then cut short or empty.
        const std::string text = readFile("/proc/" + std::string(entry->d_name) + "/stat");
        // The command name stands in parentheses and may itself hold blanks or ')', so the fields
        // are counted from the last one: "12 (a) b) S 77" leaves " S 77", state S and parent 77.
        const size_t paren = text.rfind(')');
        if (paren == std::string::npos) {
            continue;
        }
        std::istringstream rest(text.substr(paren + 1));
        std::string state;
        long ppid = 0;
        rest >> state >> ppid;
        if (ppid == self) {
            return pid;
        }
    }
    return -1;
}

// Whether this process has a namespace of the kind of its own: not its parent's (the runner
// that started it) and not the machine's, where that can be read.
bool ownNamespace(const std::string& kind) {
    const std::string self = nsLink(("/proc/self/ns/" + kind).c_str());
    const std::string parent = nsLink(("/proc/" + std::to_string(getppid()) + "/ns/" + kind).c_str());
    const std::string init = nsLink(("/proc/1/ns/" + kind).c_str());
    // An unreadable link of process 1 is empty and so differs from ours, which leaves the
    // comparison with the parent to decide. Our own link and the parent's must both be readable.
    return !self.empty() && !parent.empty() && self != parent && self != init;
}

}  // namespace

// Returns the reason why the tests cannot run here, or an empty string. The mount namespace keeps
// the overlay on /dev to this process tree, and the network namespace does the same for the
// daemon's port.
std::string isolationProblem() {
    if (geteuid() != 0) {
        return "needs root";
    }
    if (!ownNamespace("mnt") || !ownNamespace("net")) {
        return "not in private mount and network namespaces (run it through ctest)";
    }
    return {};
}

// If the constructor throws, the static stays unset and the next call tries again from the start.
SyslogCapture& SyslogCapture::instance() {
    // Never destroyed: its reader runs until the process ends.
    static SyslogCapture* capture = new SyslogCapture();
    return *capture;
}

SyslogCapture::SyslogCapture() {
    // /dev is the machine's: lay an overlay over it, whose upper layer lives on this namespace's
    // private /run, so that our /dev/log exists only here.
    const std::string base = "/run/tcpd-test-dev";
    // The mkdir results are ignored: a folder that already exists will do, and a missing one makes
    // the checked mount below fail.
    mkdir(base.c_str(), 0700);
    mkdir((base + "/upper").c_str(), 0755);
    mkdir((base + "/work").c_str(), 0755);
    const std::string options = "lowerdir=/dev,upperdir=" + base + "/upper,workdir=" + base + "/work";
    check(mount("overlay", "/dev", "overlay", 0, options.c_str()) == 0, "overlay over /dev");

    m_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    check(m_fd >= 0, "syslog socket");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, "/dev/log");
    // bind() fails on a name that exists. Removing it through the overlay only hides it in the
    // upper layer; the lower /dev keeps its own.
    unlink(address.sun_path);
    check(bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "bind /dev/log");
    const int on = 1;
    // Makes the kernel attach the sender's credentials to each datagram; without them entries
    // could not be told apart by process.
    check(setsockopt(m_fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) == 0, "SO_PASSCRED");
    const int size = 4 << 20;
    setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    // Started last, since receive() uses the bound socket at once.
    m_reader = std::thread([this] { receive(); });
    m_reader.detach();
}

void SyslogCapture::receive() {
    std::vector<char> buffer(65536);
    for (;;) {
        iovec io{buffer.data(), buffer.size()};
        // Set up anew for each datagram, because recvmsg() overwrites the control length in the
        // message. The alignment is what the CMSG macros need to read headers from it.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
        msghdr message{};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t received = recvmsg(m_fd, &message, 0);
        if (received < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // Stays 0 when no credentials came with the datagram.
        pid_t pid = 0;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
                ucred credentials;
                std::memcpy(&credentials, CMSG_DATA(c), sizeof credentials);
                pid = credentials.pid;
            }
        }
        SyslogEntry entry = parseDatagram(std::string(buffer.data(), static_cast<size_t>(received)), pid);
        {
            // Parsing is done before the lock is taken, so readers are held up only for the
            // append.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_entries.push_back(std::move(entry));
        }
        m_changed.notify_all();
    }
}

// Returns copies in order of arrival, and only of what the reader has taken in so far; call sync()
// first when lines may still be queued.
std::vector<SyslogEntry> SyslogCapture::entries(pid_t pid) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<SyslogEntry> result;
    for (const auto& entry : m_entries) {
        if (entry.pid == pid) {
            result.push_back(entry);
        }
    }
    return result;
}

// Matches the whole text, not a part of it, and pid 0 accepts any sender. The list is searched
// before the first sleep, so an entry that arrived earlier counts too. On success `found` gets a
// copy of the first match, and on a timeout it is left alone.
bool SyslogCapture::waitFor(pid_t pid, const std::string& text, Millis timeout, SyslogEntry* found) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] {
        for (const auto& entry : m_entries) {
            if ((pid == 0 || entry.pid == pid) && entry.text == text) {
                if (found != nullptr) {
                    *found = entry;
                }
                return true;
            }
        }
        return false;
    });
}

// The socket delivers datagrams in order, so once the marker is in the list, everything queued
// before it is there as well. The counter makes each marker new ("sync 1", "sync 2"), so an old
// one cannot end the wait. Markers carry this process's pid and stay out of a daemon's entries.
void SyslogCapture::sync() {
    const std::string marker = "sync " + std::to_string(++m_syncs);
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, "/dev/log");
    sendto(fd, marker.data(), marker.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
    close(fd);
    waitFor(getpid(), marker, 5s);
}

// A copy that fails throws, so no test goes on with a half-filled folder. Without the engine, the
// folder holds the daemon alone.
DaemonFolder::DaemonFolder(bool withEngine) {
    namespace fs = std::filesystem;
    fs::copy_file(TVLTCPD_PATH, m_dir.file("tvltcpd"));
    if (withEngine) {
        // TVL_TEST_ENGINE names another stand-in to run the same tests against.
        const char* engine = getenv("TVL_TEST_ENGINE");
        fs::copy_file(engine != nullptr && *engine != '\0' ? engine : STANDIN_PATH, m_dir.file("libSCANHOST.so"));
    }
}

std::unique_ptr<Daemon> Daemon::launch(const DaemonFolder& folder, const Environment& extra) {
    // Must come before the fork: the capture's /dev/log has to exist when the daemon writes its
    // first line.
    SyslogCapture::instance();
    // When the launcher exits, the daemon it forked is handed to this process instead of init,
    // which is what findNewChild looks for and waitpid() needs.
    prctl(PR_SET_CHILD_SUBREAPER, 1);

    Environment environment = extra;
    // emplace() keeps a value the caller has already given, so a test can send the log elsewhere.
    environment.emplace("TVL_STANDIN_LOG", folder.callLogPath());
    std::vector<std::string> strings;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        // An inherited variable that is also in `environment` is dropped here, so no name appears
        // twice in the result.
        if (environment.count(text.substr(0, text.find('='))) == 0) {
            strings.push_back(text);
        }
    }
    for (const auto& [key, value] : environment) {
        strings.push_back(key + "=" + value);
    }
    std::vector<char*> envp;
    // Pointers are taken only after `strings` has its final size; growing it would move the
    // strings and leave them dangling.
    for (auto& text : strings) {
        envp.push_back(text.data());
    }
    envp.push_back(nullptr);
    std::string program = folder.path() + "/tvltcpd";
    char* argv[] = {program.data(), nullptr};

    auto daemon = std::unique_ptr<Daemon>(new Daemon());
    const pid_t launcher = fork();
    check(launcher >= 0, "fork");
    if (launcher == 0) {
        // The reader thread may hold the heap's lock at the moment of the fork, so the child
        // allocates nothing and uses only what was prepared above.
        execve(program.c_str(), argv, envp.data());
        _exit(127);
    }
    // The launcher ends as soon as daemon() has forked; the daemon is found within the same time.
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    auto left = [&] { return std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now()); };
    if (!eventually([&] { return waitpid(launcher, &status, WNOHANG) == launcher; }, left(), 5ms)) {
        signalChild(launcher, SIGKILL);
        waitpid(launcher, &status, 0);
        throw std::runtime_error("the launcher did not return");
    }
    // A launcher ended by a signal reports 128 plus its number, so SIGSEGV (11) gives 139; a
    // failed execve gives 127.
    daemon->m_launcherStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (daemon->m_launcherStatus != 0) {
        // A refused start still returns a Daemon, without a pid, and its log lines are complete by
        // then.
        SyslogCapture::instance().sync();
        return daemon;
    }
    // The launcher is already reaped, so it cannot be taken for the daemon. If none turns up in
    // time, m_pid is left at -1 and waitReady returns false.
    if (eventually([&] { return (daemon->m_pid = findNewChild()) > 0; }, left(), 5ms)) {
        knownDaemons().insert(daemon->m_pid);
    }
    return daemon;
}

Daemon::~Daemon() {
    // A negative m_status means the process has not been reaped yet. Killing and reaping it here
    // keeps it from outliving its test.
    if (m_pid > 0 && m_status < 0) {
        signalChild(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
}

bool Daemon::waitReady(Millis timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The log line and the probe share one time limit: what this wait uses up is taken from the
    // probe's.
    if (m_pid <= 0 || !waitForLog("starting tvltcpd", timeout)) {
        return false;
    }
    const auto left = std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
    // The probe ends its side and waits for the daemon to close its own: once ready, the daemon
    // holds no descriptor for it, so a test can take its descriptor count as the idle baseline.
    return eventually(
        [] {
            auto probe = Client::connect("127.0.0.1", 1s);
            bool closed = false;
            return probe && shutdown(probe->fd(), SHUT_WR) == 0 && (probe->readUntilClosed(1s, closed), closed);
        },
        left, 10ms);
}

bool Daemon::running() {
    // A call that finds the process ended also reaps it and stores its status, as waitExit does.
    return waitExit(0ms) < 0;
}

void Daemon::terminate() {
    // Only asks the daemon to end; waitExit collects the result.
    if (m_pid > 0 && m_status < 0) {
        signalChild(m_pid, SIGTERM);
    }
}

int Daemon::waitExit(Millis timeout) {
    // A child can be reaped only once, so later calls answer from the stored status.
    if (m_status >= 0 || m_pid <= 0) {
        return m_status;
    }
    int status = 0;
    if (!eventually([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }, timeout, 5ms)) {
        return -1;
    }
    m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // The daemon can send nothing more, so after this its entries are complete.
    SyslogCapture::instance().sync();
    return m_status;
}

std::unique_ptr<Client> Client::connect(const char* address, Millis timeout) {
    // Non-blocking for the connection attempt only, so that poll() can hold it to `timeout`.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return nullptr;
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(kPort);
    inet_pton(AF_INET, address, &peer.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
        pollfd waiter{fd, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof error;
        // POLLOUT says only that the attempt has ended; SO_ERROR says whether it succeeded.
        if (errno != EINPROGRESS || poll(&waiter, 1, static_cast<int>(timeout.count())) != 1 ||
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
            close(fd);
            return nullptr;
        }
    }
    // Blocking again, so that send() takes the whole text; the reads are bounded by poll()
    // instead.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return std::unique_ptr<Client>(new Client(fd));
}

Client::~Client() {
    if (m_fd >= 0) {
        close(m_fd);
    }
}

bool Client::send(const std::string& text) {
    // With MSG_NOSIGNAL a closed peer makes this return false, where SIGPIPE would end the test
    // program.
    return ::send(m_fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// Returns the line with its newline, or an empty string on timeout, close or error. Bytes past the
// newline wait in m_pending: after "a\nb" arrives, this returns "a\n" and keeps "b" for the next
// read.
std::string Client::readLine(Millis timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const size_t end = m_pending.find('\n');
        if (end != std::string::npos) {
            std::string line = m_pending.substr(0, end + 1);
            m_pending.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
        pollfd waiter{m_fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&waiter, 1, static_cast<int>(left.count())) != 1) {
            return {};
        }
        char buffer[4096];
        const ssize_t received = recv(m_fd, buffer, sizeof buffer, 0);
        if (received <= 0) {
            return {};
        }
        m_pending.append(buffer, static_cast<size_t>(received));
    }
}

std::string Client::readUntilClosed(Millis timeout, bool& closed) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    closed = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
        pollfd waiter{m_fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&waiter, 1, static_cast<int>(left.count())) != 1) {
            break;
        }
        char buffer[65536];
        const ssize_t received = recv(m_fd, buffer, sizeof buffer, 0);
        // A connection reset counts as closed too, not just an orderly end.
        if (received <= 0) {
            closed = true;
            break;
        }
        m_pending.append(buffer, static_cast<size_t>(received));
    }
    std::string all;
    // Includes what an earlier readLine left over, and after a timeout whatever had arrived by
    // then.
    all.swap(m_pending);
    return all;
}

void Client::abort() {
    // Lingering with a time of zero makes close() reset the connection instead of ending it in the
    // normal way.
    linger reset{1, 0};
    setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(m_fd);
    // Keeps the destructor from closing a descriptor number that may have been reused.
    m_fd = -1;
}

// The command is sent as it stands, so the caller supplies any line ending. A failed send has its
// own answer, distinct from the empty one for no reply.
std::string ask(Client& client, const std::string& command) {
    if (!client.send(command)) {
        return "<send failed>";
    }
    return client.readLine();
}

// A line "Open<tab>path=/a=b<tab>flag" gives op "Open", path "/a=b" (split at the first '=') and
// flag with an empty value. A file that cannot be opened gives an empty list.
std::vector<Call> readCallLog(const std::string& path) {
    std::vector<Call> calls;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        Call call;
        std::getline(fields, call.op, '\t');
        std::string field;
        while (std::getline(fields, field, '\t')) {
            const size_t equals = field.find('=');
            call.fields[field.substr(0, equals)] = equals == std::string::npos ? "" : field.substr(equals + 1);
        }
        calls.push_back(std::move(call));
    }
    return calls;
}

std::vector<std::string> opsOf(const std::vector<Call>& calls) {
    std::vector<std::string> ops;
    for (const auto& call : calls) {
        ops.push_back(call.op);
    }
    return ops;
}

// An empty result means that neither kind of record is among the calls.
std::vector<std::string> contractBreaches(const std::vector<Call>& calls) {
    std::vector<std::string> breaches;
    for (const auto& call : calls) {
        if (call.op == "CONTRACT-VIOLATION" || call.op == "USE-AFTER-UNINIT") {
            breaches.push_back(call.op + " " + call.get("what") + call.get("op"));
        }
    }
    return breaches;
}

int targetsCreatedFor(const std::vector<Call>& calls, const std::string& path) {
    int count = 0;
    for (const auto& call : calls) {
        if (call.op == "CreateTargetByPath" && call.get("path") == path) {
            ++count;
        }
    }
    return count;
}

std::string infectedContent(const std::string& name) {
    return "some data TVL-STANDIN-INFECTED:" + name;
}

void makeFolder(const std::string& path) {
    // A name that already exists is accepted, but missing parent folders are not created.
    check(mkdir(path.c_str(), 0755) == 0 || errno == EEXIST, "mkdir " + path);
}

}  // namespace tcpd_test
