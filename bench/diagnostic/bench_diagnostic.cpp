// bench_diagnostic: the check pass of vexdiagnostic over an intact staged installation (every row
// of the file table at the real install path, in a private mount namespace of its own), split
// into its parts: the Qt application, building the tree, the file table's check alone, the whole
// tree's check, and the check on a worker thread with its progress signals delivered queued as
// the dialog receives them. Beside it, in the same run, `dpkg --verify` of the installed package
// whose path count is closest to the table's, as a floor per path. Time is the median of the
// runs; peak memory is each side's own process (the check runs in a forked child).
//
//   bench_diagnostic [--repeat R]   (as root)
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDomDocument>
#include <QDomElement>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/package_info.h"
#include "diagnostic/diag_files.h"
#include "diagnostic/diag_root.h"
#include "diagnostic/diagnose_thread.h"
#include "diagnostic/dlg_diagnostics.h"
#include "diagnostic/file_items.h"

// The program's resource bundle, linked from a static library (at global scope, as Qt requires).
static void initResources() {
    Q_INIT_RESOURCE(ksvconfig);
}

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

const char* const kSystemFolders[] = {"/opt", "/etc/systemd/system", "/usr/share/polkit-1/actions", "/etc/udev/rules.d",
                                      "/etc/init.d"};

// A private mount namespace with fresh tmpfs folders over the install path's parent and the
// system folders the table names, so the staged install touches nothing of the machine's.
bool isolate() {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        std::perror("bench_diagnostic: private mount namespace");
        return false;
    }
    for (const char* folder : kSystemFolders) {
        fs::create_directories(folder);
        if (mount("tmpfs", folder, "tmpfs", 0, "mode=0755") != 0) {
            std::perror(folder);
            return false;
        }
    }
    return true;
}

std::string valueOf(const CDiagItem& item) {
    QDomDocument document;
    QDomElement element = document.createElement("x");
    item.xmlWriteSelf(element);
    return element.attribute("Value").toStdString();
}

void putEntry(const std::string& path, unsigned mode, size_t size) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
    chmod(path.c_str(), mode & 07777);
}

// An intact installation of every row: folders 0755, each file and its repair copy with the
// row's mode and some content. Returns the number of paths the check looks at.
size_t stageInstall(const CDiagFiles& table) {
    size_t paths = 0;
    const auto& items = table.childItems();
    for (size_t i = 0; i < items.size(); ++i) {
        const CDiagItem& item = *items[i];
        if (dynamic_cast<const CDiagFolder*>(&item) != nullptr) {
            fs::create_directories(valueOf(item));
            chmod(valueOf(item).c_str(), 0755);
            ++paths;
        } else if (dynamic_cast<const CDiagRepairFile*>(&item) != nullptr && i + 1 < items.size()) {
            const CDiagItem& file = *items[i + 1];
            const std::string repair = valueOf(*item.childItems()[0]);
            const std::string path = valueOf(*file.childItems()[0]);
            const unsigned mode = static_cast<unsigned>(std::stoul(valueOf(*file.childItems()[1])));
            putEntry(repair, mode, 4096);
            putEntry(path, mode, 4096);
            paths += 2;
            ++i;
        } else if (dynamic_cast<const CDiagTmpFolder*>(&item) != nullptr) {
            ++paths;
        }
    }
    // The repair tree's own folders are made with the umask's mode; they must be root's alone.
    for (const auto& entry : fs::recursive_directory_iterator(PackageInfo::g_installPath)) {
        if (entry.is_directory()) {
            chmod(entry.path().c_str(), 0755);
        }
    }
    return paths;
}

// Counts the progress messages, as the dialog's slot receives them on the GUI thread.
class ProgressCounter : public QObject {
public:
    int messages = 0;
    bool done = false;
    void onProgress(const QString&) { ++messages; }
    void onComplete(DiagnoseThread::Mode) { done = true; }
};

struct Measure {
    double ms;
    double peakMiB;
    int count;
};

// Runs `work` (which returns a count) `repeat` times in a forked child; the median time and the
// child's peak resident size.
template <typename Work>
Measure inChild(int repeat, Work work) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return {0, 0, 0};
    }
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        std::vector<double> times;
        int count = 0;
        for (int i = 0; i < repeat; ++i) {
            const auto start = Clock::now();
            count = work();
            times.push_back(msSince(start));
        }
        const double ms = median(times);
        (void)!write(pipeFds[1], &ms, sizeof(ms));
        (void)!write(pipeFds[1], &count, sizeof(count));
        _exit(0);
    }
    close(pipeFds[1]);
    Measure measure{0, 0, 0};
    (void)!read(pipeFds[0], &measure.ms, sizeof(measure.ms));
    (void)!read(pipeFds[0], &measure.count, sizeof(measure.count));
    close(pipeFds[0]);
    int status = 0;
    struct rusage usage = {};
    if (child > 0) {
        wait4(child, &status, 0, &usage);
    }
    measure.peakMiB = usage.ru_maxrss / 1024.0;
    return measure;
}

// The installed package whose file list is closest in length to `paths`, and that length.
std::pair<std::string, size_t> packageWithPaths(size_t paths) {
    std::pair<std::string, size_t> best{"", 0};
    size_t bestDistance = SIZE_MAX;
    DIR* info = opendir("/var/lib/dpkg/info");
    if (info == nullptr) {
        return best;
    }
    while (const struct dirent* entry = readdir(info)) {
        const std::string name = entry->d_name;
        if (name.size() < 6 || name.compare(name.size() - 5, 5, ".list") != 0 ||
            !fs::exists("/var/lib/dpkg/info/" + name.substr(0, name.size() - 5) + ".md5sums")) {
            continue;
        }
        std::ifstream list("/var/lib/dpkg/info/" + name);
        size_t lines = static_cast<size_t>(std::count(std::istreambuf_iterator<char>(list), {}, '\n'));
        const size_t distance = lines > paths ? lines - paths : paths - lines;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = {name.substr(0, name.size() - 5), lines};
        }
    }
    closedir(info);
    return best;
}

// `dpkg --verify package`, `repeat` times: the median time and the peak resident size.
Measure dpkgVerify(const std::string& package, int repeat) {
    std::vector<double> times;
    double peak = 0;
    for (int i = 0; i < repeat; ++i) {
        const auto start = Clock::now();
        const pid_t child = fork();
        if (child == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execlp("dpkg", "dpkg", "--verify", package.c_str(), nullptr);
            _exit(127);
        }
        int status = 0;
        struct rusage usage = {};
        if (child > 0) {
            wait4(child, &status, 0, &usage);
        }
        times.push_back(msSince(start));
        peak = std::max(peak, usage.ru_maxrss / 1024.0);
    }
    return {median(times), peak, 0};
}

// The dialog as the program runs it, offscreen: from its construction (which builds the tree and
// starts the check) until the first result box shows, with a repaint and an event pass for every
// progress message. Each run is a fresh child process.
Measure dialogToFirstBox(int argc0, char* argv0, int repeat) {
    std::vector<double> times;
    double peak = 0;
    for (int i = 0; i < repeat; ++i) {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) {
            break;
        }
        const pid_t child = fork();
        if (child == 0) {
            close(pipeFds[0]);
            const int null = open("/dev/null", O_WRONLY);  // the offscreen platform's warnings
            dup2(null, 2);
            int n = argc0;
            char* args[] = {argv0, nullptr};
            QApplication app(n, args);
            initResources();
            const auto start = Clock::now();
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if (qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr) {
                    const double ms = msSince(start);
                    (void)!write(pipeFds[1], &ms, sizeof(ms));
                    _exit(0);
                }
            });
            poll.start(1);
            DlgDiagnostics dialog;
            dialog.show();
            app.exec();
            _exit(1);
        }
        close(pipeFds[1]);
        double ms = 0;
        if (read(pipeFds[0], &ms, sizeof(ms)) == static_cast<ssize_t>(sizeof(ms))) {
            times.push_back(ms);
        }
        close(pipeFds[0]);
        int status = 0;
        struct rusage usage = {};
        if (child > 0) {
            wait4(child, &status, 0, &usage);
        }
        peak = std::max(peak, usage.ru_maxrss / 1024.0);
    }
    return {times.empty() ? 0 : median(times), peak, 0};
}

}  // namespace

int main(int argc, char** argv) {
    int repeat = 21;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--repeat") == 0) {
            repeat = std::max(1, std::atoi(argv[++i]));
        }
    }
    if (geteuid() != 0) {
        std::printf("bench_diagnostic: needs root (a private mount namespace over the install path); skipped\n");
        return 0;
    }
    if (!isolate()) {
        return 1;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // A runtime folder of the process's own, on the namespace's /opt tmpfs.
    mkdir("/opt/runtime", 0700);
    setenv("XDG_RUNTIME_DIR", "/opt/runtime", 1);
    size_t paths = 0;
    {
        CDiagFiles table;
        paths = stageInstall(table);
    }
    // Real settings, so the settings item reads a whole file; no agent runs (its row fails).
    fs::copy_file(TARVEL_GOLDEN_SETTINGS, PackageInfo::g_installPath + "/etc/TARVEL.xml",
                  fs::copy_options::overwrite_existing);
    std::printf("vexdiagnostic check pass over an intact staged install: %zu table paths, median of %d\n", paths,
                repeat);
    std::printf("  %-44s %9s %9s %9s\n", "part", "ms", "peak MiB", "messages");
    const auto row = [](const char* name, const Measure& m) {
        std::printf("  %-44s %9.2f %9.1f %9d\n", name, m.ms, m.peakMiB, m.count);
        std::fflush(stdout);
    };

    row("Qt application (QApplication, offscreen)", inChild(1, [&] {
            static int n = 1;
            static char* args[] = {argv[0], nullptr};
            QApplication app(n, args);
            return 0;
        }));
    row("build the tree", inChild(repeat, [] {
            CDiagnostics diagnostics;
            return diagnostics.getCountItems();
        }));
    // The tree is built once per child (the first, slower run does not move the median).
    row("file table check, no progress", inChild(repeat, [] {
            static CDiagFiles* table = new CDiagFiles;
            return table->check(nullptr) == CDiagItem::Ok ? 1 : 0;
        }));
    row("whole tree check (scan), no progress", inChild(repeat, [] {
            static CDiagnostics* diagnostics = new CDiagnostics;
            diagnostics->scan(nullptr);
            return diagnostics->getCheckSucceeded() ? 1 : 0;
        }));
    row("check on the worker, queued progress signals", inChild(repeat, [&] {
            static int n = 1;
            static char* args[] = {argv[0], nullptr};
            static QCoreApplication* app = new QCoreApplication(n, args);
            (void)app;
            qRegisterMetaType<DiagnoseThread::Mode>("DiagnoseThread::Mode");
            static CDiagnostics* diagnostics = new CDiagnostics;
            ProgressCounter counter;
            DiagnoseThread thread(diagnostics);
            QObject::connect(&thread, &DiagnoseThread::progressMessage, &counter, &ProgressCounter::onProgress);
            QObject::connect(&thread, &DiagnoseThread::completeMessage, &counter, &ProgressCounter::onComplete);
            thread.setMode(DiagnoseThread::Check);
            thread.start();
            while (!counter.done) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            }
            thread.wait();
            return counter.messages;
        }));

    row("dialog: construction to the result box", dialogToFirstBox(1, argv[0], std::max(3, repeat / 4)));

    const auto [package, packagePaths] = packageWithPaths(paths);
    if (package.empty()) {
        std::printf("  (no dpkg package lists here: no floor)\n");
        return 0;
    }
    const Measure floor = dpkgVerify(package, repeat);
    const Measure table = inChild(repeat, [] {
        static CDiagFiles* files = new CDiagFiles;
        return files->check(nullptr) == CDiagItem::Ok ? 1 : 0;
    });
    std::printf("\nper path, beside dpkg --verify %s (%zu paths, a digest of each)\n", package.c_str(), packagePaths);
    std::printf("  %-44s %9s %9s %9s\n", "", "ms", "peak MiB", "us/path");
    std::printf("  %-44s %9.2f %9.1f %9.2f\n", "file table check", table.ms, table.peakMiB,
                table.ms * 1000.0 / static_cast<double>(paths));
    std::printf("  %-44s %9.2f %9.1f %9.2f\n", ("dpkg --verify " + package).c_str(), floor.ms, floor.peakMiB,
                floor.ms * 1000.0 / static_cast<double>(packagePaths));
    std::printf("  ratio per path: %.2f\n",
                (table.ms / static_cast<double>(paths)) / (floor.ms / static_cast<double>(packagePaths)));
    return 0;
}
