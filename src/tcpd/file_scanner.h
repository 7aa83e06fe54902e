// Which files go to the engine, the scan of one file and the breadth-first folder walk.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <functional>
#include <string>

#include "tcpd/vex_engine.h"

namespace file_scanner {

struct Verdict {
    bool infected = false;
    std::string name;  // the malware name when infected
};

// True for what the engine is given: regular files of 1 byte to 20 MiB with allocated blocks.
// Devices, links, sockets, FIFOs, empty and wholly sparse files are left alone.
bool isScannable(const struct stat& info);

// Applies the file rules to what lstat (links not followed) reported for path and scans it when
// they allow. Target creation or scan failures count as clean.
Verdict scanFile(VexEngine::SyncScanner& scanner, const std::string& path, const struct stat& info);

// Walks the folder breadth first, in the order the system lists entries, without following
// links, and calls onInfected for each infected file as it is found. Folders that cannot be
// opened and entries that cannot be examined are passed over. Each folder is read through its
// own descriptor, so entries below paths longer than PATH_MAX are still found; a file whose
// path is that long goes to the engine as /proc/self/fd/<folder>/<name> and is reported by its
// real path. Files that cannot be handed over even so are counted in one LOG_ERR line.
void scanFolder(VexEngine::SyncScanner& scanner, const std::string& folder,
                const std::function<void(const std::string& path, const std::string& name)>& onInfected);

enum class WalkEnd { Complete, Stopped };
struct WalkOutcome {
    WalkEnd end = WalkEnd::Complete;
    size_t notScanned = 0;  // files the rules let through that could not be handed to the engine
};
// How many entries the walk takes between two calls of proceed.
constexpr size_t kEntriesBetweenChecks = 256;

// The same walk, ended early (Stopped) when onInfected returns false or when proceed, asked
// before each folder and every kEntriesBetweenChecks entries, returns false.
WalkOutcome scanFolder(VexEngine::SyncScanner& scanner, const std::string& folder,
                       const std::function<bool(const std::string& path, const std::string& name)>& onInfected,
                       const std::function<bool()>& proceed);

}  // namespace file_scanner
