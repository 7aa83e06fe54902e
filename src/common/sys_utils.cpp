// Process, file and path functions.
#include "sys_utils.h"

#include <dirent.h>
#include <fcntl.h>
#include <glob.h>
#include <regex.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "string_format.h"

namespace {

// The second blank-separated word of a line ("Name:\tbash" gives "bash").
std::string secondWord(const char* line) {
    std::string text(line);
    const char* blanks = " \t\r\n";
    const auto firstEnd = text.find_first_of(blanks);
    if (firstEnd == std::string::npos) {
        return std::string();
    }
    const auto secondStart = text.find_first_not_of(blanks, firstEnd);
    if (secondStart == std::string::npos) {
        return std::string();
    }
    const auto secondEnd = text.find_first_of(blanks, secondStart);
    return text.substr(secondStart, secondEnd == std::string::npos ? std::string::npos : secondEnd - secondStart);
}

bool isFolder(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool IsServiceRunning(const char* name) {
    if (name == nullptr || *name == '\0') {
        return false;
    }
    const std::string self = string_format("/proc/%d", static_cast<int>(getpid()));
    glob_t found{};
    if (glob("/proc/[0-9]*", GLOB_NOSORT, nullptr, &found) != 0) {
        globfree(&found);
        return false;
    }
    bool running = false;
    for (size_t i = 0; i < found.gl_pathc && !running; ++i) {
        const std::string path = found.gl_pathv[i];
        if (path == self) {
            continue;
        }
        FILE* status = std::fopen((path + "/status").c_str(), "r");
        if (!status) {
            continue;
        }
        char line[1024] = {};
        if (std::fgets(line, sizeof(line), status) && secondWord(line) == name) {
            running = true;
        }
        std::fclose(status);
    }
    globfree(&found);
    return running;
}

long* find_pid_by_name(const char* name) {
    if (name == nullptr) {
        name = "";  // matches no process: the {-1, 0} answer
    }
    DIR* dir = opendir("/proc");
    if (!dir) {
        std::fprintf(stderr, "Cannot open /proc\n");
        return nullptr;
    }
    long* pids = nullptr;
    size_t count = 0;
    bool failed = false;
    while (struct dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, "..") == 0 || entry->d_name[0] < '0' || entry->d_name[0] > '9') {
            continue;
        }
        char path[50];
        const int length = std::snprintf(path, sizeof(path), "/proc/%.30s/status", entry->d_name);
        if (length < 0 || static_cast<size_t>(length) >= sizeof(path)) {
            continue;
        }
        FILE* status = std::fopen(path, "r");
        if (!status) {
            continue;
        }
        char line[49] = {};
        char word[49] = {};
        const bool read = std::fgets(line, sizeof(line), status) != nullptr;
        std::fclose(status);
        if (!read || std::sscanf(line, "%*s %48s", word) != 1 || std::strcmp(word, name) != 0) {
            continue;
        }
        // Room for this id and the terminator.
        long* grown = static_cast<long*>(std::realloc(pids, (count + 2) * sizeof(long)));
        if (!grown) {
            failed = true;
            break;
        }
        pids = grown;
        pids[count++] = std::strtol(entry->d_name, nullptr, 0);
    }
    closedir(dir);
    if (failed) {
        std::free(pids);
        return nullptr;
    }
    if (count == 0) {
        // {-1, 0}: callers stop at the first entry that is not positive.
        pids = static_cast<long*>(std::malloc(2 * sizeof(long)));
        if (!pids) {
            return nullptr;
        }
        pids[0] = -1;
        pids[1] = 0;
        return pids;
    }
    pids[count] = 0;
    return pids;
}

bool IsCommandInstalled(const std::string& command) {
    const char* pathEnv = std::getenv("PATH");
    if (!pathEnv) {
        return false;
    }
    const std::string pathList(pathEnv);
    size_t start = 0;
    while (start <= pathList.size()) {
        size_t end = pathList.find(':', start);
        if (end == std::string::npos) {
            end = pathList.size();
        }
        const std::string part = pathList.substr(start, end - start);
        start = end + 1;
        if (part.empty()) {
            continue;
        }
        const std::string folder = cmn::filesystem::absolute(part.c_str());
        if (folder.empty()) {
            continue;
        }
        DIR* dir = opendir(folder.c_str());
        if (!dir) {
            continue;
        }
        // Only an entry of that name is looked at: a dangling link or anything but a folder.
        bool found = false;
        while (!found) {
            const struct dirent* entry = readdir(dir);
            if (!entry) {
                break;
            }
            found = command == entry->d_name && !isFolder(folder + "/" + entry->d_name);
        }
        closedir(dir);
        if (found) {
            return true;
        }
    }
    return false;
}

bool isValidPath(const std::string& path) {
    // Byte by byte, so the result never depends on the process locale: the regular expression
    // "(/[^/]{1,255})*/?" counted characters under a UTF-8 locale and rejected invalid UTF-8
    // there only. A component holds neither "/" nor a backslash (the bracket expression took the
    // backslash literally) nor a NUL byte (where the C text ended).
    constexpr size_t kMaxPath = 4096;
    constexpr size_t kMaxComponent = 255;
    if (path.empty() || path.size() > kMaxPath || path[0] != '/') {
        return false;
    }
    size_t pos = 0;
    while (pos < path.size()) {
        // path[pos] is a slash; the component runs to the next one.
        const size_t start = pos + 1;
        size_t end = start;
        while (end < path.size() && path[end] != '/') {
            if (path[end] == '\\' || path[end] == '\0') {
                return false;
            }
            ++end;
        }
        const size_t length = end - start;
        if (length > kMaxComponent) {
            return false;
        }
        if (length == 0) {
            // Only the last slash may stand alone.
            return end == path.size();
        }
        pos = end;
    }
    return true;
}

int ChkWorkedInstance(int key) {
    const int id = semget(key, 1, IPC_CREAT | 0666);
    if (id < 0) {
        std::printf("semget return error: %s!\n", std::strerror(errno));
        return 1;
    }
    struct sembuf ops[2] = {{0, 0, IPC_NOWAIT}, {0, 1, SEM_UNDO}};
    return semop(id, ops, 2) == 0 ? 0 : 2;
}

int FreeWorkedInstance(int key) {
    const int id = semget(key, 1, IPC_CREAT | 0666);
    if (id < 0) {
        std::puts("semget error");
        return 1;
    }
    // Only the holder releases: the set is taken when its value is 1 and the last process that
    // changed it (the holder's increment; failed attempts change nothing) is this one. The
    // decrement never waits, so a call without the lock returns at once.
    if (semctl(id, 0, GETVAL) != 1 || semctl(id, 0, GETPID) != getpid()) {
        return 2;
    }
    struct sembuf op = {0, -1, SEM_UNDO | IPC_NOWAIT};
    return semop(id, &op, 1) == 0 ? 0 : 2;
}

bool IsDriverLoaded(const char* name) {
    FILE* modules = std::fopen("/proc/modules", "r");
    if (!modules) {
        return false;
    }
    bool loaded = false;
    char line[1024];
    while (!loaded && std::fgets(line, sizeof(line), modules)) {
        const std::string text(line);
        loaded = text.substr(0, text.find_first_of(" \t\r\n")) == name;
    }
    std::fclose(modules);
    return loaded;
}

bool IsReleaseVersionLessThan(const std::string& kernelRelease, const std::string& version) {
    std::string kernel = kernelRelease.substr(0, kernelRelease.find_first_not_of("0123456789."));
    std::string wanted = version;
    // Align dot by dot: a shorter component gets zeros appended, so components compare as text.
    size_t from = 0;
    while (true) {
        size_t kernelDot = kernel.find('.', from);
        if (kernelDot == std::string::npos) {
            break;
        }
        size_t wantedDot = wanted.find('.', from);
        if (wantedDot == std::string::npos) {
            break;  // the argument has fewer components: align no further
        }
        while (kernelDot < wantedDot) {
            kernel.insert(kernelDot, "0");
            ++kernelDot;
        }
        while (wantedDot < kernelDot) {
            wanted.insert(wantedDot, "0");
            ++wantedDot;
        }
        from = kernelDot + 1;
    }
    while (kernel.size() < wanted.size()) {
        kernel += "0";
    }
    while (wanted.size() < kernel.size()) {
        wanted += "0";
    }
    return kernel.compare(wanted) < 0;
}

bool IsKernelVersionLessThan(const std::string& version) {
    struct utsname info {};
    if (uname(&info) != 0) {
        return false;
    }
    return IsReleaseVersionLessThan(info.release, version);
}

int getFileType(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        return 7;
    }
    if (S_ISREG(st.st_mode))
        return 0;
    if (S_ISDIR(st.st_mode))
        return 1;
    if (S_ISCHR(st.st_mode))
        return 2;
    if (S_ISBLK(st.st_mode))
        return 3;
    if (S_ISFIFO(st.st_mode))
        return 4;
    if (S_ISLNK(st.st_mode))
        return 5;
    if (S_ISSOCK(st.st_mode))
        return 6;
    return 7;
}

std::string execCmd(const char* command, unsigned long size) {
    // fgets needs room for one character and the terminator to make progress.
    const int lineSize = static_cast<int>(size < 2 ? 2 : (size > INT_MAX ? INT_MAX : size));
    std::vector<char> buffer(static_cast<size_t>(lineSize));
    if (command == nullptr) {
        throw std::runtime_error("popen() failed!");
    }
    // "e": the pipe is close-on-exec, so no other child of the program inherits it.
    FILE* pipe = popen(command, "re");
    if (!pipe) {
        throw std::runtime_error("popen() failed!");
    }
    std::string result;
    while (std::fgets(buffer.data(), lineSize, pipe)) {
        result += buffer.data();
    }
    pclose(pipe);
    return result;
}

bool isProcessRunning(const char* name) {
    // An empty pattern would match every process.
    if (name == nullptr || *name == '\0') {
        return false;
    }
    const char* pgrep = nullptr;
    for (const char* candidate : {"/usr/bin/pgrep", "/bin/pgrep"}) {
        if (access(candidate, X_OK) == 0) {
            pgrep = candidate;
            break;
        }
    }
    if (pgrep == nullptr) {
        return false;
    }
    const pid_t child = fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        const int devNull = open("/dev/null", O_WRONLY);
        if (devNull >= 0) {
            dup2(devNull, STDOUT_FILENO);
            dup2(devNull, STDERR_FILENO);
        }
        // The child keeps only its standard streams: descriptors the caller opened without
        // close-on-exec do not reach pgrep.
        if (close_range(STDERR_FILENO + 1, ~0u, 0) != 0) {
            _exit(127);
        }
        // Run by its absolute path, never through the caller's PATH; "--" keeps a name that
        // starts with '-' from being read as an option.
        execl(pgrep, "pgrep", "--", name, static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

unsigned int readDiskIdentifier(int fd) {
    // The disk signature's bytes in reverse order: offset 443 is the least significant.
    unsigned int id = 0;
    for (off_t offset = 443; offset >= 440; --offset) {
        unsigned char byte = 0;
        if (pread(fd, &byte, 1, offset) != 1) {
            byte = 0;
        }
        id |= static_cast<unsigned int>(byte) << (8 * (443 - offset));
    }
    return id;
}

std::string getExePathFromPid(int pid) {
    char target[4096] = {};
    const std::string link = string_format("/proc/%d/exe", pid);
    const ssize_t n = readlink(link.c_str(), target, sizeof(target));
    if (n <= 0 || static_cast<size_t>(n) >= sizeof(target)) {
        return std::string();
    }
    return std::string(target, static_cast<size_t>(n));
}

long getExePathFromPid(char (&buffer)[4096], int pid) {
    const std::string link = string_format("/proc/%d/exe", pid);
    const ssize_t n = readlink(link.c_str(), buffer, sizeof(buffer) - 1);
    buffer[n > 0 ? n : 0] = '\0';
    return n;
}

namespace cmn {
namespace filesystem {

std::string absolute(const char* path) {
    if (path == nullptr) {
        return std::string();
    }
    char resolved[4096];
    std::memset(resolved, 0, sizeof(resolved));
    if (!realpath(path, resolved)) {
        return std::string(path);
    }
    return std::string(resolved);
}

std::list<std::string> file_list(const std::string& folder, bool recursive) {
    std::list<std::string> files;
    const std::string base = absolute(folder.c_str());
    if (base.empty()) {
        return files;
    }
    DIR* dir = opendir(base.c_str());
    if (!dir) {
        return files;
    }
    while (struct dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        const std::string path = base + "/" + entry->d_name;
        if (!isFolder(path)) {
            files.push_back(path);
        } else if (recursive) {
            files.splice(files.end(), file_list(path, false));
        }
    }
    closedir(dir);
    return files;
}

}  // namespace filesystem
}  // namespace cmn
