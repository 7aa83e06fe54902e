// bench_scantap: the cost libScanTap adds to opening a file. Opener processes open and close one
// file on a fresh overlay as fast as they can, while nothing listens, while a minimal fanotify
// listener answers every permission event at once, and while libScanTap answers them with the
// host's client bypassing scans, finding the file clean, or finding it infected and replying at
// once from another host thread. Reports opens per second, the median and 99th percentile open()
// latency, the listener's CPU time per open, and the slowdown against the minimal listener and
// against no listener. The "paced" mode measures the minimal listener and the clean library with
// openers that pause 1 ms after each open, as opens come on most machines: one at a time.
//
// Runs as root in a private mount namespace of its own, so the library marks only that
// namespace's mounts:  bench_scantap [seconds-per-run [opener-counts [library-modes]]]
// e.g. "bench_scantap 3 1,16" measures 1 and 16 openers for 3 s each (default: 2 s, 1,4,16);
// "bench_scantap 2 1 clean" measures only the clean library mode beside the two references
// (handy under a profiler); library modes: bypassed, clean, infected, paced.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/fanotify.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "scantap-host/scantap_loader.h"
#include "scantap-host/scripted_client.h"

namespace {

constexpr size_t MAX_SAMPLES_PER_OPENER = 1 << 20;
constexpr auto PACED_PAUSE = std::chrono::milliseconds(1);

struct Result {
    double opensPerSecond = 0;
    double p50us = 0;
    double p99us = 0;
    long failures = 0;
    double listenerCpuUsPerOpen = 0;  // CPU time of this process (the listener's threads) per open
};

// CPU time this process has used (all its threads, not its children), in microseconds. Less
// sensitive to a loaded machine than opens per second: waiting for a CPU costs none.
double processCpuUs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

uint64_t nowNs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000000000ULL + static_cast<uint64_t>(t.tv_nsec);
}

// Forks `openers` processes that open and close `path` for `seconds`, timing every open(), and
// pausing `pause` after each.
Result runOpeners(const std::string& path, int openers, double seconds,
                  std::chrono::microseconds pause = std::chrono::microseconds(0)) {
    struct Slot {
        uint64_t count;
        uint64_t failures;
        uint32_t samplesNs[MAX_SAMPLES_PER_OPENER];
    };
    const size_t bytes = sizeof(Slot) * static_cast<size_t>(openers);
    void* shared = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        std::perror("mmap");
        std::exit(1);
    }
    auto* slots = static_cast<Slot*>(shared);
    int startPipe[2];
    if (pipe(startPipe) != 0) {
        std::exit(1);
    }
    std::vector<pid_t> children;
    for (int i = 0; i < openers; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            close(startPipe[1]);
            alarm(static_cast<unsigned>(seconds) + 30);
            char go;
            if (read(startPipe[0], &go, 1) != 1) {
                _exit(1);
            }
            Slot& slot = slots[i];
            const uint64_t end = nowNs() + static_cast<uint64_t>(seconds * 1e9);
            while (nowNs() < end && slot.count < MAX_SAMPLES_PER_OPENER) {
                const uint64_t before = nowNs();
                const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
                const uint64_t took = nowNs() - before;
                if (fd < 0) {
                    ++slot.failures;
                    continue;
                }
                close(fd);
                slot.samplesNs[slot.count++] = static_cast<uint32_t>(std::min<uint64_t>(took, UINT32_MAX));
                if (pause.count() > 0) {
                    std::this_thread::sleep_for(pause);
                }
            }
            _exit(0);
        }
        children.push_back(pid);
    }
    close(startPipe[0]);
    const std::string go(static_cast<size_t>(openers), 'g');
    const double cpuBefore = processCpuUs();
    const uint64_t started = nowNs();
    if (write(startPipe[1], go.data(), go.size()) != static_cast<ssize_t>(go.size())) {
        std::exit(1);
    }
    for (pid_t pid : children) {
        waitpid(pid, nullptr, 0);
    }
    const double elapsed = static_cast<double>(nowNs() - started) / 1e9;
    const double cpuUsed = processCpuUs() - cpuBefore;
    close(startPipe[1]);

    std::vector<uint32_t> all;
    Result result;
    for (int i = 0; i < openers; ++i) {
        all.insert(all.end(), slots[i].samplesNs, slots[i].samplesNs + slots[i].count);
        result.failures += static_cast<long>(slots[i].failures);
    }
    munmap(shared, bytes);
    if (!all.empty()) {
        std::sort(all.begin(), all.end());
        result.opensPerSecond = static_cast<double>(all.size()) / std::min(elapsed, seconds);
        result.p50us = all[all.size() / 2] / 1000.0;
        result.p99us = all[std::min(all.size() - 1, all.size() * 99 / 100)] / 1000.0;
        result.listenerCpuUsPerOpen = cpuUsed / static_cast<double>(all.size());
    }
    return result;
}

// The least a permission listener can do: read each event, allow it, close its descriptor.
class MinimalListener {
public:
    explicit MinimalListener(const std::string& mountDir) {
        m_fd = fanotify_init(FAN_CLOEXEC | FAN_NONBLOCK | FAN_CLASS_CONTENT, O_RDONLY);
        if (m_fd < 0 || fanotify_mark(m_fd, FAN_MARK_ADD | FAN_MARK_MOUNT, FAN_OPEN_PERM, -1, mountDir.c_str()) != 0) {
            std::perror("fanotify");
            std::exit(1);
        }
        m_thread = std::thread([this] { loop(); });
    }
    ~MinimalListener() {
        m_stop = true;
        m_thread.join();
        close(m_fd);
    }

private:
    void loop() {
        alignas(fanotify_event_metadata) char buffer[4096];
        pollfd p{m_fd, POLLIN, 0};
        while (!m_stop) {
            if (poll(&p, 1, 100) <= 0) {
                continue;
            }
            ssize_t len = read(m_fd, buffer, sizeof(buffer));
            auto* meta = reinterpret_cast<fanotify_event_metadata*>(buffer);
            while (len > 0 && FAN_EVENT_OK(meta, len)) {
                if (meta->fd >= 0) {
                    const fanotify_response answer{meta->fd, FAN_ALLOW};
                    if (write(m_fd, &answer, sizeof(answer)) != sizeof(answer)) {
                        std::perror("answer");
                    }
                    close(meta->fd);
                }
                meta = FAN_EVENT_NEXT(meta, len);
            }
        }
    }

    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

struct Row {
    std::string mode;
    int openers;
    Result result;
};

void printTable(const std::vector<Row>& rows) {
    auto find = [&](const std::string& mode, int openers) {
        for (const Row& r : rows) {
            if (r.mode == mode && r.openers == openers) {
                return r.result;
            }
        }
        return Result{};
    };
    std::printf("\n%-24s %7s %12s %10s %10s %12s %12s %8s %10s\n", "mode", "openers", "opens/s", "p50 us", "p99 us",
                "x listener", "x none", "failed", "cpu us/op");
    for (const Row& r : rows) {
        const bool paced = r.mode.size() > 6 && r.mode.compare(r.mode.size() - 6, 6, " paced") == 0;
        const Result floor = find(paced ? "minimal listener paced" : "minimal listener", r.openers);
        const Result none = find("no listener", r.openers);
        const double vsFloor = r.result.opensPerSecond > 0 ? floor.opensPerSecond / r.result.opensPerSecond : 0;
        // Paced openers have no unpaced counterpart: their opens per second are set by the pause.
        const double vsNone = r.result.opensPerSecond > 0 && !paced ? none.opensPerSecond / r.result.opensPerSecond : 0;
        std::printf("%-24s %7d %12.0f %10.1f %10.1f %12.2f %12.2f %8ld %10.2f\n", r.mode.c_str(), r.openers,
                    r.result.opensPerSecond, r.result.p50us, r.result.p99us, vsFloor, vsNone, r.result.failures,
                    r.result.listenerCpuUsPerOpen);
    }
    std::printf(
        "\n'x listener' and 'x none' are slowdowns in opens per second (higher is slower); 'cpu us/op'\n"
        "is the listener's own CPU time per open (libScanTap's includes the stand-in host's callbacks).\n"
        "Paced openers pause after each open: their opens/s are set by the pause, so compare p50 and cpu.\n");
}

// A private mount namespace with an overlay over a fresh tmpfs; returns the overlay's folder.
std::string isolateAndMountOverlay(std::string& base) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        std::perror("private mount namespace");
        std::exit(1);
    }
    char pattern[] = "/tmp/scantap-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr || mount("tmpfs", pattern, "tmpfs", 0, "mode=0755") != 0) {
        std::perror("tmpfs");
        std::exit(1);
    }
    base = pattern;
    for (const char* sub : {"/lower", "/upper", "/work", "/merged"}) {
        mkdir((base + sub).c_str(), 0755);
    }
    FILE* f = std::fopen((base + "/lower/target").c_str(), "w");
    std::fputs("benchmark target\n", f);
    std::fclose(f);
    const std::string options = "lowerdir=" + base + "/lower,upperdir=" + base + "/upper,workdir=" + base + "/work";
    if (mount("overlay", (base + "/merged").c_str(), "overlay", 0, options.c_str()) != 0) {
        std::perror("overlay");
        std::exit(1);
    }
    return base + "/merged";
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    std::vector<int> openerCounts{1, 4, 16};
    if (argc > 2) {
        openerCounts.clear();
        for (const char* p = argv[2]; *p != '\0';) {
            char* end;
            openerCounts.push_back(static_cast<int>(std::strtol(p, &end, 10)));
            p = *end == ',' ? end + 1 : end + std::strlen(end);
        }
    }
    if (geteuid() != 0) {
        std::printf("bench_scantap: needs root (fanotify and a private mount namespace); skipped\n");
        return 0;
    }
    std::string base;
    const std::string dir = isolateAndMountOverlay(base);
    const std::string target = dir + "/target";
    const std::string libraryModes = argc > 3 ? argv[3] : "bypassed,clean,infected";
    std::vector<Row> rows;
    auto measure = [&](const std::string& mode) {
        const std::string last = mode.substr(mode.rfind(' ') + 1);
        if ((mode.rfind("libScanTap ", 0) == 0 || last == "paced") && libraryModes.find(last) == std::string::npos) {
            return;
        }
        const auto pause = last == "paced" ? std::chrono::microseconds(PACED_PAUSE) : std::chrono::microseconds(0);
        for (int openers : openerCounts) {
            rows.push_back({mode, openers, runOpeners(target, openers, seconds, pause)});
            std::fprintf(stderr, "  %s, %d openers: %.0f opens/s\n", mode.c_str(), openers,
                         rows.back().result.opensPerSecond);
        }
    };

    measure("no listener");
    {
        MinimalListener listener(dir);
        measure("minimal listener");
        measure("minimal listener paced");
    }
    {
        scantap_host::ScanTapLibrary library(scantap_host::builtLibraryPath());
        if (!library.ok()) {
            std::fprintf(stderr, "cannot load libScanTap: %s\n", library.error().c_str());
            return 1;
        }
        scantap_host::ScriptedClient client;
        client.setRecording(false);
        IRealTimeDrvr* driver = library.getScanTap(&client);
        client.setDriver(driver);
        const auto initStart = std::chrono::steady_clock::now();
        if (driver->init() != 0) {
            std::fprintf(stderr, "init failed\n");
            return 1;
        }
        // Interception starts after the reader's start-up delay: wait until an open is scanned,
        // but not for ever (the reader may have failed to open or mark the group).
        client.setRecording(true);
        const auto interceptDeadline = initStart + std::chrono::seconds(30);
        while (client.callNames(target).empty()) {
            if (std::chrono::steady_clock::now() > interceptDeadline) {
                std::fprintf(stderr, "libScanTap did not intercept within 30 s\n");
                driver->deinit();
                client.stopReplies();
                library.releaseRealTimeDrvr();
                return 1;
            }
            runOpeners(target, 1, 0.05);
        }
        const double interceptAfter =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - initStart).count();
        client.setRecording(false);

        client.setBypass(true);
        measure("libScanTap bypassed");
        client.setBypass(false);
        measure("libScanTap clean");
        measure("libScanTap clean paced");
        client.setDefaultScript(
            scantap_host::FileScript::infectedReplied(IRealTimeDrvr::Allow, std::chrono::milliseconds(0)));
        measure("libScanTap infected");

        const auto deinitStart = std::chrono::steady_clock::now();
        driver->deinit();
        const double deinitTook = std::chrono::duration<double>(std::chrono::steady_clock::now() - deinitStart).count();
        client.stopReplies();
        library.releaseRealTimeDrvr();
        std::printf("libScanTap: init to interception %.2f s, deinit %.3f s\n", interceptAfter, deinitTook);
    }
    printTable(rows);
    umount2(dir.c_str(), MNT_DETACH);
    umount2(base.c_str(), MNT_DETACH);
    rmdir(base.c_str());
    return 0;
}
