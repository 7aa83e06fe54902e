// A stand-in for the engine library libSCANHOST.so, for tests and benchmarks only: it implements
// the engine's interfaces as the daemon uses them, reports a file infected when it holds the
// marker text, checks the daemon's side of the contract and logs every call.
//
// Environment, read when the host is created:
//   TVL_STANDIN_LOG=<file>        one line per call, tab-separated fields; contract breaches are
//                                 logged as CONTRACT-VIOLATION, engine calls after the host was
//                                 uninitialised as USE-AFTER-UNINIT
//   TVL_STANDIN_FAIL=<op>[,<op>]  those operations return 0x80004005 (CreateInstance, Initialize,
//                                 Start, CreateScanner, QueryComponent, CreateTargetByPath, ScanTarget)
//   TVL_STANDIN_START_RC=<n>      result of a successful Start (default 0)
//   TVL_STANDIN_DELAY_MS=<n>      pause in every ScanTarget
//   TVL_STANDIN_LONG_NAME=1       malware names fill all 133 bytes of the record, no terminator
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "scanhost_stub/marker.h"
#include "tcpd/engine_interface.h"

namespace {

// Plays the engine's side of the scanning interface. CreateInstance reads the settings and makes a
// host, the host makes scanners, a scanner hands out its built-in factory, the factory opens files
// as targets, and the scanner searches a target for the marker. The expected order is Initialize,
// Start, CreateScanner, QueryComponent, CreateTargetByPath, ScanTarget, then Stop, Close and
// Release, with Uninitialize last. Some breaches are only logged and the call goes on; others also
// fail the call. Scanners and targets use the host's Config by reference, so the host must outlive
// them.
struct Config {
    std::set<std::string> failing;
    int32_t startResult = 0;
    unsigned delayMs = 0;
    bool longName = false;
    int logFd = -1;

    // Unset variables leave the defaults in place. Each call opens its own log descriptor and
    // Config has no destructor, so whoever ends up with the result must close logFd: the host's
    // destructor, or CreateInstance when it fails.
    static Config fromEnvironment() {
        Config config;
        if (const char* fail = getenv("TVL_STANDIN_FAIL")) {
            std::stringstream list(fail);
            std::string op;
            // Splits at commas without trimming: "Start,ScanTarget" gives two operations, but
            // "Start, ScanTarget" stores the second with a leading space, which matches no
            // operation.
            while (std::getline(list, op, ',')) {
                config.failing.insert(op);
            }
        }
        if (const char* rc = getenv("TVL_STANDIN_START_RC")) {
            // Base 0 takes decimal, hexadecimal and octal, so "0x10" gives 16 and "010" gives 8.
            // Text that is not a number gives 0.
            config.startResult = static_cast<int32_t>(std::strtol(rc, nullptr, 0));
        }
        if (const char* delay = getenv("TVL_STANDIN_DELAY_MS")) {
            config.delayMs = static_cast<unsigned>(std::strtoul(delay, nullptr, 10));
        }
        const char* longName = getenv("TVL_STANDIN_LONG_NAME");
        config.longName = longName != nullptr && std::strcmp(longName, "1") == 0;
        if (const char* log = getenv("TVL_STANDIN_LOG")) {
            // O_APPEND puts each write at the current end of the file, so hosts with separate
            // descriptors do not overwrite each other's lines. A failed open leaves -1, which
            // simply turns logging off.
            config.logFd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        }
        return config;
    }

    bool fails(const char* op) const { return failing.count(op) != 0; }
};

// One counter serves hosts, scanners and targets, so an id is not reused between kinds within a
// process. It is atomic because objects may be created on several threads.
std::atomic<unsigned> g_nextId{1};

// Keeps an entry on one line and its fields separable. A tab inside a path becomes a backslash and
// a "t"; the backslash itself is doubled, so the escaping can be undone without ambiguity.
std::string escapeField(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// One log line: the operation, then key=value fields, written with one append. Without a log
// nothing is formatted, so that benchmarks measure the daemon rather than the stand-in's log.
class Line {
public:
    // A null m_text is the "log off" state that every other method tests.
    Line(const Config& config, const char* op) : m_fd(config.logFd) {
        if (m_fd >= 0) {
            m_text = std::make_unique<std::ostringstream>();
            *m_text << op << "\ttid=" << syscall(SYS_gettid);
        }
    }
    // The line is written when the temporary dies, at the end of the full statement, so all
    // chained fields are in it by then and lines from one thread keep the order of its statements.
    ~Line() {
        if (!m_text) {
            return;
        }
        const std::string text = m_text->str() + "\n";
        ssize_t ignored = write(m_fd, text.data(), text.size());
        (void)ignored;
    }
    // Writes the value unescaped, so use it for numbers and fixed words. Strings from outside,
    // such as paths and names, must go through text().
    template <typename T>
    Line& field(const char* key, const T& value) {
        if (m_text) {
            *m_text << '\t' << key << '=' << value;
        }
        return *this;
    }
    Line& text(const char* key, const std::string& value) { return m_text ? field(key, escapeField(value)) : *this; }

private:
    int m_fd;
    std::unique_ptr<std::ostringstream> m_text;
};

// Only logs; the caller decides whether the operation also fails.
void violation(const Config& config, const std::string& what) {
    Line(config, "CONTRACT-VIOLATION").text("what", what);
}

std::string hex(uint32_t value) {
    std::ostringstream out;
    out << "0x" << std::hex << value;
    return out.str();
}

// Takes the folder from the running program's path: "/run/abc/daemon" gives "/run/abc". readlink
// adds no terminator, hence the explicit length, and a completely filled buffer may mean a cut
// path, so it counts as failure and gives an empty string.
std::string ownFolder() {
    char buffer[4096];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer) {
        return {};
    }
    std::string path(buffer, static_cast<size_t>(length));
    return path.substr(0, path.rfind('/'));
}

class StubHost;

// Owns the open descriptor and remembers the file size from when it was opened. Created by
// StubFactory and ended by its own Release.
class StubTarget final : public ITarget {
public:
    StubTarget(const Config& config, int fd, off_t size) : m_config(config), m_fd(fd), m_size(size) {}
    int32_t Release() override {
        // Must come before the delete, since it reads m_id and the config reference.
        Line(m_config, "TargetRelease").field("target", m_id);
        close(m_fd);
        delete this;
        return 0;
    }
    unsigned id() const { return m_id; }

    // Looks for the marker; the name runs to the first NUL or the end of the file.
    bool findMarker(std::string& name) const {
        // mmap refuses a length of 0, and an empty file cannot hold the marker.
        if (m_size <= 0) {
            return false;
        }
        void* map = mmap(nullptr, static_cast<size_t>(m_size), PROT_READ, MAP_PRIVATE, m_fd, 0);
        if (map == MAP_FAILED) {
            return false;
        }
        const char* data = static_cast<const char*>(map);
        const size_t size = static_cast<size_t>(m_size);
        const size_t markerLength = std::strlen(kStandInMarker);
        // memmem works on a length, so NUL bytes ahead of the marker do not end the search.
        const void* hit = memmem(data, size, kStandInMarker, markerLength);
        if (hit != nullptr) {
            const char* start = static_cast<const char*>(hit) + markerLength;
            // Bytes left after the marker, which is 21 characters long. In a 30-byte file with the
            // marker at offset 4, the name starts at 25 and rest is 5. strnlen needs this bound
            // because the mapping has no terminator of its own.
            const size_t rest = size - static_cast<size_t>(start - data);
            name.assign(start, strnlen(start, rest));
        }
        munmap(map, size);
        // After munmap the pointer is only compared with null, not read; the name was copied out
        // earlier. Without a marker, name stays as the caller passed it.
        return hit != nullptr;
    }

private:
    const Config& m_config;
    const unsigned m_id = g_nextId++;
    int m_fd;
    off_t m_size;
};

class StubScanner;

// Lives inside its scanner as m_factory, so a factory pointer is valid only until that scanner's
// Release.
class StubFactory final : public ITargetFactory {
public:
    explicit StubFactory(StubScanner& scanner) : m_scanner(scanner) {}
    int32_t CreateTargetByPath(ITarget** target, const char* path, int32_t kind, uint32_t flags,
                               int32_t reserved) override;

private:
    StubScanner& m_scanner;
};

// Holds the state shared by its scanners. The flags and the count are atomic because scanners may
// run on different threads.
class StubHost final : public IScanHost {
public:
    explicit StubHost(Config config) : m_config(std::move(config)) {}
    ~StubHost() {
        if (m_config.logFd >= 0) {
            close(m_config.logFd);
        }
    }

    int32_t Initialize(uint32_t folderSize, const char* folder, VexHostArg arg, void* reserved1, void* reserved2,
                       int32_t reserved3) override {
        const std::string text = folder != nullptr ? folder : "";
        Line(m_config, "Initialize")
            .field("host", m_id)
            .field("size", folderSize)
            .text("folder", text)
            .field("value", arg.value)
            .field("flag", arg.flag ? 1 : 0);
        // The size counts the terminator: "/run/x" has 6 characters, so 7 is expected.
        if (folder == nullptr || folderSize != text.size() + 1) {
            violation(m_config, "Initialize folder size " + std::to_string(folderSize));
        }
        if (text != ownFolder()) {
            violation(m_config, "Initialize folder is not the program's folder: " + text);
        }
        if (arg.value != -1 || arg.flag || reserved1 != nullptr || reserved2 != nullptr || reserved3 != 0) {
            violation(m_config, "Initialize arguments");
        }
        // A forced failure leaves m_initialized false, so a later Start or Uninitialize is logged
        // as a breach.
        if (m_config.fails("Initialize")) {
            return VEX_E_FAIL;
        }
        m_initialized = true;
        return 0;
    }

    int32_t Uninitialize(int32_t reserved) override {
        Line(m_config, "Uninitialize").field("host", m_id).field("arg", reserved).field("alive", m_alive.load());
        if (reserved != 0) {
            violation(m_config, "Uninitialize argument");
        }
        // exchange sets the flag and returns its old value in one step, so of two simultaneous
        // calls exactly one is reported as the second. Without a prior Initialize the exchange is
        // skipped and the host does not count as uninitialised.
        if (!m_initialized || m_uninitialized.exchange(true)) {
            violation(m_config, "Uninitialize without Initialize, or twice");
        }
        return 0;
    }

    int32_t Start(int32_t arg) override {
        Line(m_config, "Start").field("host", m_id).field("arg", arg);
        if (arg != VEX_HOST_START_ARG) {
            violation(m_config, "Start argument");
        }
        if (!m_initialized) {
            violation(m_config, "Start before Initialize");
        }
        if (m_config.fails("Start")) {
            return VEX_E_FAIL;
        }
        // Set even when startResult is not 0, so CreateScanner still works after a Start that
        // returns a configured code. A forced failure returns earlier and leaves it false.
        m_started = true;
        return m_config.startResult;
    }

    int32_t CreateScanner(IScanner** scanner) override;

    bool uninitialized() const { return m_uninitialized; }
    const Config& config() const { return m_config; }
    void scannerGone() { --m_alive; }
    unsigned id() const { return m_id; }

private:
    Config m_config;
    const unsigned m_id = g_nextId++;
    std::atomic<bool> m_initialized{false};
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_uninitialized{false};
    // Scanners created and not yet released. CreateScanner raises it, scannerGone lowers it, and
    // Uninitialize logs what is left.
    std::atomic<int> m_alive{0};
};

// The three state flags are plain bools, so one scanner must not be used by two threads at once;
// separate scanners on one host can run in parallel.
class StubScanner final : public IScanner {
public:
    explicit StubScanner(StubHost& host) : m_host(host), m_factory(*this) {}

    int32_t Release() override {
        const Config& config = m_host.config();
        checkHost("Release");
        Line(config, "Release").field("scanner", m_id);
        // Stop and Close are required only once QueryComponent has succeeded. A scanner whose
        // QueryComponent failed may be released directly.
        if (m_factoryGiven && !(m_stopped && m_closed)) {
            violation(config, "scanner released before Stop and Close");
        }
        m_host.scannerGone();
        delete this;
        return 0;
    }

    int32_t Close(int32_t reserved) override {
        checkHost("Close");
        Line(m_host.config(), "Close").field("scanner", m_id).field("arg", reserved);
        if (reserved != 0) {
            violation(m_host.config(), "Close argument");
        }
        // Close must follow Stop and happen once. A breach is logged, yet the scanner is still
        // marked closed.
        if (!m_stopped || m_closed) {
            violation(m_host.config(), "Close out of order");
        }
        m_closed = true;
        return 0;
    }

    int32_t ScanTarget(ITarget* target, _SCANOPTION* option, _SCANRESULT* result) override {
        const Config& config = m_host.config();
        checkHost("ScanTarget");
        // The cast is unchecked, so target must be one that this library's factory created.
        auto* stubTarget = static_cast<StubTarget*>(target);
        checkOption(option);
        checkResultZeroed(result);
        // Comes before the forced failure, so failing scans take the delay too. usleep counts
        // microseconds: a setting of 50 becomes 50000.
        if (config.delayMs > 0) {
            usleep(config.delayMs * 1000);
        }
        if (config.fails("ScanTarget")) {
            Line(config, "ScanTarget").field("scanner", m_id).field("target", stubTarget->id()).field("rc", "fail");
            return VEX_E_FAIL;
        }
        std::string name;
        const bool infected = stubTarget->findMarker(name);
        Line(config, "ScanTarget")
            .field("scanner", m_id)
            .field("target", stubTarget->id())
            .field("infected", infected ? 1 : 0)
            .text("name", name);
        // Both outcomes return 0; the caller learns of an infection only from the record, which is
        // left untouched when there is no marker.
        if (infected) {
            writeName(result, name);
        }
        return 0;
    }

    // Hands out the embedded factory without giving up ownership. The pointer is converted to
    // ITargetFactory before it becomes void*, because the caller can only cast it back correctly
    // to that same type.
    int32_t QueryComponent(uint32_t id, void** component) override {
        checkHost("QueryComponent");
        Line(m_host.config(), "QueryComponent").field("scanner", m_id).field("id", hex(id));
        if (id != VEX_TARGET_FACTORY_ID || component == nullptr) {
            violation(m_host.config(), "QueryComponent arguments");
            return VEX_E_FAIL;
        }
        if (m_host.config().fails("QueryComponent")) {
            return VEX_E_FAIL;
        }
        *component = static_cast<ITargetFactory*>(&m_factory);
        m_factoryGiven = true;
        return 0;
    }

    int32_t Stop() override {
        checkHost("Stop");
        Line(m_host.config(), "Stop").field("scanner", m_id);
        if (m_stopped) {
            violation(m_host.config(), "Stop twice");
        }
        m_stopped = true;
        return 0;
    }

    StubHost& host() { return m_host; }
    unsigned id() const { return m_id; }
    // Logs the breach but does not stop the operation. It can still ask the host because hosts are
    // kept after Uninitialize.
    void checkHost(const char* op) const {
        if (m_host.uninitialized()) {
            Line(m_host.config(), "USE-AFTER-UNINIT").field("op", op).field("scanner", m_id);
        }
    }

private:
    void checkOption(const _SCANOPTION* option) const {
        if (option == nullptr) {
            violation(m_host.config(), "ScanTarget without options");
            return;
        }
        // Starts from all zeros and fills in the three agreed fields, so comparing the whole
        // record also catches a stray value in a byte that should be 0.
        _SCANOPTION expected{};
        for (size_t i = 0; i < 4; ++i) {
            expected.bytes[VEX_OPTION_FLAGS_OFFSET + i] = 1;
        }
        const int32_t maxSize = static_cast<int32_t>(VEX_MAX_SCAN_SIZE);
        const int32_t last = -1;
        // memcpy places the integers at byte offsets without needing alignment.
        std::memcpy(expected.bytes + VEX_OPTION_MAX_SIZE_OFFSET, &maxSize, sizeof maxSize);
        std::memcpy(expected.bytes + VEX_OPTION_LAST_OFFSET, &last, sizeof last);
        if (std::memcmp(expected.bytes, option->bytes, sizeof expected.bytes) != 0) {
            violation(m_host.config(), "ScanTarget options");
        }
    }

    void checkResultZeroed(const _SCANRESULT* result) const {
        if (result == nullptr) {
            violation(m_host.config(), "ScanTarget without result");
            return;
        }
        for (uint8_t byte : result->bytes) {
            if (byte != 0) {
                violation(m_host.config(), "ScanTarget result not zeroed");
                // One report per record is enough, however many bytes are set.
                return;
            }
        }
    }

    void writeName(_SCANRESULT* result, const std::string& name) const {
        result->bytes[VEX_RESULT_INFECTED_OFFSET] = 1;
        char* out = reinterpret_cast<char*>(result->bytes + VEX_RESULT_NAME_OFFSET);
        // The long form fills the whole field with X and lays the name over its start: "Eicar" is
        // followed by 128 X and no NUL. Otherwise one byte is kept for the terminator, so a
        // 200-character name is cut to 132.
        if (m_host.config().longName) {
            std::memset(out, 'X', VEX_RESULT_NAME_MAX);
            std::memcpy(out, name.data(), std::min(name.size(), VEX_RESULT_NAME_MAX));
        } else {
            const size_t length = std::min(name.size(), VEX_RESULT_NAME_MAX - 1);
            std::memcpy(out, name.data(), length);
            out[length] = '\0';
        }
    }

    StubHost& m_host;
    const unsigned m_id = g_nextId++;
    StubFactory m_factory;
    bool m_factoryGiven = false;
    bool m_stopped = false;
    bool m_closed = false;
};

int32_t StubHost::CreateScanner(IScanner** scanner) {
    // The count including the scanner asked for, so the first logs 1. It is logged even when the
    // call is then refused.
    const int alive = m_alive + 1;
    Line(m_config, "CreateScanner").field("host", m_id).field("alive", alive);
    if (m_uninitialized) {
        Line(m_config, "USE-AFTER-UNINIT").field("op", "CreateScanner");
        return VEX_E_FAIL;
    }
    if (!m_started) {
        violation(m_config, "CreateScanner before Start");
        return VEX_E_FAIL;
    }
    if (scanner == nullptr) {
        violation(m_config, "CreateScanner without an out pointer");
        return VEX_E_POINTER;
    }
    if (m_config.fails("CreateScanner")) {
        return VEX_E_FAIL;
    }
    // Raised only after every refusal, so that each increment is matched by the one decrement in
    // the scanner's Release.
    ++m_alive;
    *scanner = new StubScanner(*this);
    return 0;
}

int32_t StubFactory::CreateTargetByPath(ITarget** target, const char* path, int32_t kind, uint32_t flags,
                                        int32_t reserved) {
    StubHost& host = m_scanner.host();
    const Config& config = host.config();
    m_scanner.checkHost("CreateTargetByPath");
    // A std::string cannot be built from null, so a missing path becomes empty text until the
    // argument check below rejects it.
    const std::string text = path != nullptr ? path : "";
    if (target == nullptr || path == nullptr || kind != VEX_TARGET_PATH_KIND || flags != VEX_TARGET_PATH_FLAGS ||
        reserved != 0) {
        violation(config, "CreateTargetByPath arguments");
        return VEX_E_POINTER;
    }
    if (config.fails("CreateTargetByPath")) {
        Line(config, "CreateTargetByPath").field("scanner", m_scanner.id()).field("rc", "fail").text("path", text);
        return VEX_E_FAIL;
    }
    // The file may have been swapped since the daemon looked at it: never follow a link and
    // never wait on a FIFO.
    const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat info;
    // The order matters: fstat needs a valid descriptor, and info may be read only after fstat has
    // succeeded.
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        // The descriptor is open here when fstat failed or the path names a folder, FIFO or
        // device; it would leak without this close.
        if (fd >= 0) {
            close(fd);
        }
        Line(config, "CreateTargetByPath").field("scanner", m_scanner.id()).field("rc", "open").text("path", text);
        return VEX_E_FAIL;
    }
    // The descriptor now belongs to the target, whose Release closes it.
    auto* created = new StubTarget(config, fd, info.st_size);
    Line(config, "CreateTargetByPath")
        .field("scanner", m_scanner.id())
        .field("target", created->id())
        .field("rc", 0)
        .text("path", text);
    *target = created;
    return 0;
}

// Hosts stay until the library is unloaded: the engine's interface has no call that frees one.
std::mutex g_hostsMutex;
// Holding pointers keeps each host at a fixed address when the vector grows, so the pointers
// already given to callers stay valid.
std::vector<std::unique_ptr<StubHost>> g_hosts;

}  // namespace

// Reads the environment anew on each call, so every host has its own settings and log descriptor.
// Wrong arguments are only logged, except a null host, which also fails the call.
extern "C" __attribute__((visibility("default"))) int32_t CreateInstance(void* reserved1, void* reserved2,
                                                                         uint32_t flags, IScanHost** host) {
    Config config = Config::fromEnvironment();
    Line(config, "CreateInstance").field("flags", hex(flags));
    if (reserved1 != nullptr || reserved2 != nullptr || flags != VEX_CREATE_INSTANCE_FLAGS || host == nullptr) {
        violation(config, "CreateInstance arguments");
    }
    if (config.fails("CreateInstance") || host == nullptr) {
        // No host has taken over the config on this path, so its descriptor must be closed here.
        if (config.logFd >= 0) {
            close(config.logFd);
        }
        return VEX_E_FAIL;
    }
    // Held until the return, so back() is the host this call added and not one from another
    // thread.
    std::lock_guard<std::mutex> lock(g_hostsMutex);
    g_hosts.push_back(std::make_unique<StubHost>(std::move(config)));
    *host = g_hosts.back().get();
    return 0;
}
