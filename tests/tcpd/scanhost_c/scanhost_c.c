/* A second stand-in for the engine library libSCANHOST.so, in C, for tests only. It declares
 * nothing of the daemon's: each object starts with a pointer to its table of operations, the
 * tables are written out by hand in the engine's slot order, and the records are read and
 * written at literal byte offsets. So a daemon that swaps two methods, shifts an offset or
 * passes a record the wrong way meets an engine that notices, where the C++ stand-in (built
 * from the daemon's own header) would agree with it.
 *
 * It behaves as the C++ stand-in does, with the same call log and environment switches:
 *   TVL_STANDIN_LOG=<file>        one line per call: the operation, then tab-separated key=value
 *                                 fields; CONTRACT-VIOLATION and USE-AFTER-UNINIT lines on breaches
 *   TVL_STANDIN_FAIL=<op>[,<op>]  those operations return 0x80004005
 *   TVL_STANDIN_START_RC=<n>      result of a successful Start
 *   TVL_STANDIN_DELAY_MS=<n>      pause in every ScanTarget
 *   TVL_STANDIN_LONG_NAME=1       malware names fill all 133 bytes of the record, no terminator
 * A file is infected when it holds "TVL-STANDIN-INFECTED:"; the name follows up to a NUL. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#define E_FAIL ((int32_t)0x80004005u)
#define E_POINTER ((int32_t)0x80000003u)

#define OPTION_SIZE 77
#define RESULT_SIZE 138
#define RESULT_NAME_AT 5
#define RESULT_NAME_ROOM 133

static const char kMarker[] = "TVL-STANDIN-INFECTED:";

/* ---- configuration and call log ---------------------------------------------------------- */

static struct {
    char failing[256];
    int32_t startResult;
    unsigned delayMs;
    int longName;
    int logFd;
} g_config = {"", 0, 0, 0, -1};

static unsigned g_nextId = 1;

static unsigned nextId(void) {
    return __atomic_fetch_add(&g_nextId, 1, __ATOMIC_RELAXED);
}

static int fails(const char* op) {
    const size_t length = strlen(op);
    for (const char* at = g_config.failing; (at = strstr(at, op)) != NULL; at += length) {
        const int starts = at == g_config.failing || at[-1] == ',';
        const int ends = at[length] == '\0' || at[length] == ',';
        if (starts && ends) {
            return 1;
        }
    }
    return 0;
}

/* Appends text to out (of room bytes) with tabs, line ends and backslashes escaped. */
static void escapeInto(char* out, size_t room, const char* text) {
    size_t used = strlen(out);
    for (; *text != '\0' && used + 3 < room; ++text) {
        const char c = *text;
        const char* escape = c == '\t' ? "\\t" : c == '\n' ? "\\n" : c == '\r' ? "\\r" : c == '\\' ? "\\\\" : NULL;
        if (escape != NULL) {
            out[used++] = escape[0];
            out[used++] = escape[1];
        } else {
            out[used++] = c;
        }
    }
    out[used] = '\0';
}

/* One log line, written with one append: the operation, the thread, then the fields that
 * format gives (already "\tkey=value" pieces); text, when not null, ends the line as "path" or
 * "name" field (key given), escaped. */
__attribute__((format(printf, 4, 5))) static void logCall(const char* op, const char* textKey, const char* text,
                                                          const char* format, ...) {
    if (g_config.logFd < 0) {
        return;
    }
    char line[16384];
    int used = snprintf(line, sizeof line, "%s\ttid=%ld", op, (long)syscall(SYS_gettid));
    va_list arguments;
    va_start(arguments, format);
    used += vsnprintf(line + used, sizeof line - (size_t)used, format, arguments);
    va_end(arguments);
    if (textKey != NULL && (size_t)used + 2 < sizeof line) {
        used += snprintf(line + used, sizeof line - (size_t)used, "\t%s=", textKey);
        escapeInto(line, sizeof line - 1, text != NULL ? text : "");
        used = (int)strlen(line);
    }
    line[used++] = '\n';
    ssize_t ignored = write(g_config.logFd, line, (size_t)used);
    (void)ignored;
}

static void violation(const char* what) {
    logCall("CONTRACT-VIOLATION", "what", what, "%s", "");
}

/* ---- the objects -------------------------------------------------------------------------- */

struct Target;
struct Factory;
struct Scanner;
struct Host;

/* Operation tables, in slot order. Every operation takes its object first. */
struct TargetOps {
    int32_t (*Release)(struct Target*); /* slot 0 */
};
struct FactoryOps {
    int32_t (*CreateTargetByPath)(struct Factory*, struct Target**, const char* path, int32_t kind, uint32_t flags,
                                  int32_t reserved); /* slot 0 */
};
struct ScannerOps {
    int32_t (*Release)(struct Scanner*);                                                      /* slot 0 */
    int32_t (*Close)(struct Scanner*, int32_t reserved);                                      /* slot 1 */
    int32_t (*ScanTarget)(struct Scanner*, struct Target*, uint8_t* option, uint8_t* result); /* slot 2 */
    int32_t (*QueryComponent)(struct Scanner*, uint32_t id, void** component);                /* slot 3 */
    int32_t (*Stop)(struct Scanner*);                                                         /* slot 4 */
};
/* Initialize's fourth argument is the 8-byte record {int32 value; bool flag; 3 bytes}, passed
 * by value: in one integer register, taken here as 64 bits (value: bytes 0-3, flag: byte 4). */
struct HostOps {
    int32_t (*Initialize)(struct Host*, uint32_t folderSize, const char* folder, uint64_t arg, void* reserved1,
                          void* reserved2, int32_t reserved3); /* slot 0 */
    int32_t (*Uninitialize)(struct Host*, int32_t reserved);   /* slot 1 */
    int32_t (*Start)(struct Host*, int32_t arg);               /* slot 2 */
    int32_t (*CreateScanner)(struct Host*, struct Scanner**);  /* slot 3 */
};

struct Target {
    const struct TargetOps* ops;
    unsigned id;
    int fd;
    off_t size;
};
struct Factory {
    const struct FactoryOps* ops;
    struct Scanner* scanner;
};
struct Scanner {
    const struct ScannerOps* ops;
    struct Host* host;
    struct Factory factory;
    unsigned id;
    int factoryGiven, stopped, closed;
};
struct Host {
    const struct HostOps* ops;
    unsigned id;
    int initialized, started, uninitialized;
    int alive; /* scanners not yet released */
};

static int hostGone(const struct Host* host) {
    return __atomic_load_n(&host->uninitialized, __ATOMIC_SEQ_CST);
}

static void checkHost(const struct Scanner* scanner, const char* op) {
    if (hostGone(scanner->host)) {
        logCall("USE-AFTER-UNINIT", NULL, NULL, "\top=%s\tscanner=%u", op, scanner->id);
    }
}

/* Target */

static int32_t targetRelease(struct Target* target) {
    logCall("TargetRelease", NULL, NULL, "\ttarget=%u", target->id);
    close(target->fd);
    free(target);
    return 0;
}
static const struct TargetOps kTargetOps = {targetRelease};

/* The malware name after the marker, into name (of room bytes); 0 when there is no marker. */
static int findMarker(const struct Target* target, char* name, size_t room) {
    name[0] = '\0';
    if (target->size <= 0) {
        return 0;
    }
    const size_t size = (size_t)target->size;
    const char* data = mmap(NULL, size, PROT_READ, MAP_PRIVATE, target->fd, 0);
    if (data == MAP_FAILED) {
        return 0;
    }
    const size_t markerLength = sizeof kMarker - 1;
    const char* hit = memmem(data, size, kMarker, markerLength);
    if (hit != NULL) {
        const char* start = hit + markerLength;
        size_t length = strnlen(start, size - (size_t)(start - data));
        if (length >= room) {
            length = room - 1;
        }
        memcpy(name, start, length);
        name[length] = '\0';
    }
    munmap((void*)data, size);
    return hit != NULL;
}

/* Factory */

static int32_t factoryCreateTargetByPath(struct Factory* factory, struct Target** target, const char* path,
                                         int32_t kind, uint32_t flags, int32_t reserved) {
    struct Scanner* scanner = factory->scanner;
    checkHost(scanner, "CreateTargetByPath");
    if (target == NULL || path == NULL || kind != 1 || flags != 0x90 || reserved != 0) {
        violation("CreateTargetByPath arguments");
        return E_POINTER;
    }
    if (fails("CreateTargetByPath")) {
        logCall("CreateTargetByPath", "path", path, "\tscanner=%u\trc=fail", scanner->id);
        return E_FAIL;
    }
    const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (fd >= 0) {
            close(fd);
        }
        logCall("CreateTargetByPath", "path", path, "\tscanner=%u\trc=open", scanner->id);
        return E_FAIL;
    }
    struct Target* created = calloc(1, sizeof *created);
    if (created == NULL) {
        close(fd);
        return E_FAIL;
    }
    created->ops = &kTargetOps;
    created->id = nextId();
    created->fd = fd;
    created->size = info.st_size;
    logCall("CreateTargetByPath", "path", path, "\tscanner=%u\ttarget=%u\trc=0", scanner->id, created->id);
    *target = created;
    return 0;
}
static const struct FactoryOps kFactoryOps = {factoryCreateTargetByPath};

/* Scanner */

static int32_t scannerRelease(struct Scanner* scanner) {
    checkHost(scanner, "Release");
    logCall("Release", NULL, NULL, "\tscanner=%u", scanner->id);
    if (scanner->factoryGiven && !(scanner->stopped && scanner->closed)) {
        violation("scanner released before Stop and Close");
    }
    __atomic_fetch_sub(&scanner->host->alive, 1, __ATOMIC_SEQ_CST);
    free(scanner);
    return 0;
}

static int32_t scannerClose(struct Scanner* scanner, int32_t reserved) {
    checkHost(scanner, "Close");
    logCall("Close", NULL, NULL, "\tscanner=%u\targ=%d", scanner->id, reserved);
    if (reserved != 0) {
        violation("Close argument");
    }
    if (!scanner->stopped || scanner->closed) {
        violation("Close out of order");
    }
    scanner->closed = 1;
    return 0;
}

/* The options record: all 0 but four bytes of 1 at 8, the 20 MiB limit at 12 and -1 at 24. */
static int optionIsAsAgreed(const uint8_t* option) {
    uint8_t expected[OPTION_SIZE];
    memset(expected, 0, sizeof expected);
    expected[8] = expected[9] = expected[10] = expected[11] = 1;
    expected[12] = 0x00; /* 0x01400000, little-endian */
    expected[13] = 0x00;
    expected[14] = 0x40;
    expected[15] = 0x01;
    expected[24] = expected[25] = expected[26] = expected[27] = 0xff;
    return memcmp(expected, option, sizeof expected) == 0;
}

static int32_t scannerScanTarget(struct Scanner* scanner, struct Target* target, uint8_t* option, uint8_t* result) {
    checkHost(scanner, "ScanTarget");
    if (target == NULL || target->ops != &kTargetOps) {
        violation("ScanTarget target is not one of ours");
        return E_POINTER;
    }
    if (option == NULL || !optionIsAsAgreed(option)) {
        violation("ScanTarget options");
    }
    if (result == NULL) {
        violation("ScanTarget without result");
        return E_POINTER;
    }
    for (size_t i = 0; i < RESULT_SIZE; ++i) {
        if (result[i] != 0) {
            violation("ScanTarget result not zeroed");
            break;
        }
    }
    if (g_config.delayMs > 0) {
        usleep(g_config.delayMs * 1000);
    }
    if (fails("ScanTarget")) {
        logCall("ScanTarget", NULL, NULL, "\tscanner=%u\ttarget=%u\trc=fail", scanner->id, target->id);
        return E_FAIL;
    }
    char name[4096];
    const int infected = findMarker(target, name, sizeof name);
    logCall("ScanTarget", "name", name, "\tscanner=%u\ttarget=%u\tinfected=%d", scanner->id, target->id, infected);
    if (infected) {
        result[0] = 1;
        char* out = (char*)result + RESULT_NAME_AT;
        size_t length = strlen(name);
        if (g_config.longName) {
            memset(out, 'X', RESULT_NAME_ROOM);
            memcpy(out, name, length < RESULT_NAME_ROOM ? length : RESULT_NAME_ROOM);
        } else {
            if (length > RESULT_NAME_ROOM - 1) {
                length = RESULT_NAME_ROOM - 1;
            }
            memcpy(out, name, length);
            out[length] = '\0';
        }
    }
    return 0;
}

static int32_t scannerQueryComponent(struct Scanner* scanner, uint32_t id, void** component) {
    checkHost(scanner, "QueryComponent");
    logCall("QueryComponent", NULL, NULL, "\tscanner=%u\tid=0x%x", scanner->id, id);
    if (id != 0x20001 || component == NULL) {
        violation("QueryComponent arguments");
        return E_FAIL;
    }
    if (fails("QueryComponent")) {
        return E_FAIL;
    }
    *component = &scanner->factory;
    scanner->factoryGiven = 1;
    return 0;
}

static int32_t scannerStop(struct Scanner* scanner) {
    checkHost(scanner, "Stop");
    logCall("Stop", NULL, NULL, "\tscanner=%u", scanner->id);
    if (scanner->stopped) {
        violation("Stop twice");
    }
    scanner->stopped = 1;
    return 0;
}

static const struct ScannerOps kScannerOps = {scannerRelease, scannerClose, scannerScanTarget, scannerQueryComponent,
                                              scannerStop};

/* Host */

static int ownFolder(char* folder, size_t room) {
    const ssize_t length = readlink("/proc/self/exe", folder, room - 1);
    if (length <= 0) {
        return 0;
    }
    folder[length] = '\0';
    char* slash = strrchr(folder, '/');
    if (slash == NULL) {
        return 0;
    }
    *slash = '\0';
    return 1;
}

static int32_t hostInitialize(struct Host* host, uint32_t folderSize, const char* folder, uint64_t arg, void* reserved1,
                              void* reserved2, int32_t reserved3) {
    const int32_t value = (int32_t)(uint32_t)(arg & 0xffffffffu);
    const unsigned flag = (unsigned)((arg >> 32) & 0xffu);
    logCall("Initialize", "folder", folder, "\thost=%u\tsize=%u\tvalue=%d\tflag=%u", host->id, folderSize, value, flag);
    if (folder == NULL || folderSize != strlen(folder) + 1) {
        violation("Initialize folder size");
    }
    char own[4096];
    if (folder == NULL || !ownFolder(own, sizeof own) || strcmp(own, folder) != 0) {
        violation("Initialize folder is not the program's folder");
    }
    if (value != -1 || flag != 0 || reserved1 != NULL || reserved2 != NULL || reserved3 != 0) {
        violation("Initialize arguments");
    }
    if (fails("Initialize")) {
        return E_FAIL;
    }
    host->initialized = 1;
    return 0;
}

static int32_t hostUninitialize(struct Host* host, int32_t reserved) {
    logCall("Uninitialize", NULL, NULL, "\thost=%u\targ=%d\talive=%d", host->id, reserved,
            __atomic_load_n(&host->alive, __ATOMIC_SEQ_CST));
    if (reserved != 0) {
        violation("Uninitialize argument");
    }
    if (!host->initialized || __atomic_exchange_n(&host->uninitialized, 1, __ATOMIC_SEQ_CST)) {
        violation("Uninitialize without Initialize, or twice");
    }
    return 0;
}

static int32_t hostStart(struct Host* host, int32_t arg) {
    logCall("Start", NULL, NULL, "\thost=%u\targ=%d", host->id, arg);
    if (arg != -1) {
        violation("Start argument");
    }
    if (!host->initialized) {
        violation("Start before Initialize");
    }
    if (fails("Start")) {
        return E_FAIL;
    }
    host->started = 1;
    return g_config.startResult;
}

static int32_t hostCreateScanner(struct Host* host, struct Scanner** scanner) {
    logCall("CreateScanner", NULL, NULL, "\thost=%u\talive=%d", host->id,
            __atomic_load_n(&host->alive, __ATOMIC_SEQ_CST) + 1);
    if (hostGone(host)) {
        logCall("USE-AFTER-UNINIT", NULL, NULL, "\top=CreateScanner");
        return E_FAIL;
    }
    if (!host->started) {
        violation("CreateScanner before Start");
        return E_FAIL;
    }
    if (scanner == NULL) {
        violation("CreateScanner without an out pointer");
        return E_POINTER;
    }
    if (fails("CreateScanner")) {
        return E_FAIL;
    }
    struct Scanner* created = calloc(1, sizeof *created);
    if (created == NULL) {
        return E_FAIL;
    }
    created->ops = &kScannerOps;
    created->host = host;
    created->factory.ops = &kFactoryOps;
    created->factory.scanner = created;
    created->id = nextId();
    __atomic_fetch_add(&host->alive, 1, __ATOMIC_SEQ_CST);
    *scanner = created;
    return 0;
}

static const struct HostOps kHostOps = {hostInitialize, hostUninitialize, hostStart, hostCreateScanner};

/* Hosts stay until the library is unloaded: the interface has no call that frees one. */
static struct Host g_hosts[16];
static unsigned g_hostCount = 0;

/* The one exported entry point. */
__attribute__((visibility("default"))) int32_t CreateInstance(void* reserved1, void* reserved2, uint32_t flags,
                                                              struct Host** host) {
    const char* fail = getenv("TVL_STANDIN_FAIL");
    snprintf(g_config.failing, sizeof g_config.failing, "%s", fail != NULL ? fail : "");
    const char* rc = getenv("TVL_STANDIN_START_RC");
    g_config.startResult = rc != NULL ? (int32_t)strtol(rc, NULL, 0) : 0;
    const char* delay = getenv("TVL_STANDIN_DELAY_MS");
    g_config.delayMs = delay != NULL ? (unsigned)strtoul(delay, NULL, 10) : 0;
    const char* longName = getenv("TVL_STANDIN_LONG_NAME");
    g_config.longName = longName != NULL && strcmp(longName, "1") == 0;
    const char* log = getenv("TVL_STANDIN_LOG");
    if (g_config.logFd < 0 && log != NULL) {
        g_config.logFd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    }

    logCall("CreateInstance", NULL, NULL, "\tflags=0x%x", flags);
    if (reserved1 != NULL || reserved2 != NULL || flags != 0xf0000 || host == NULL) {
        violation("CreateInstance arguments");
    }
    if (fails("CreateInstance") || host == NULL) {
        return E_FAIL;
    }
    const unsigned slot = __atomic_fetch_add(&g_hostCount, 1, __ATOMIC_SEQ_CST);
    if (slot >= sizeof g_hosts / sizeof g_hosts[0]) {
        return E_FAIL;
    }
    struct Host* created = &g_hosts[slot];
    created->ops = &kHostOps;
    created->id = nextId();
    *host = created;
    return 0;
}
