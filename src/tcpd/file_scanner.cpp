// File rules, single file scans and folder walks through the engine's scanner.
#include "tcpd/file_scanner.h"

#include <dirent.h>

#include <cstring>
#include <deque>
#include <memory>

namespace file_scanner {

bool isScannable(const struct stat& info) {
    if (!S_ISREG(info.st_mode)) {
        return false;
    }
    return info.st_size > 0 && info.st_blocks > 0 && static_cast<uint64_t>(info.st_size) <= VEX_MAX_SCAN_SIZE;
}

Verdict scanFile(VexEngine::SyncScanner& scanner, const std::string& path, const struct stat& info) {
    Verdict verdict;
    if (!isScannable(info)) {
        return verdict;
    }
    _SCANRESULT result{};
    _SCANOPTION option;
    VexEngine::fillScanOption(option);

    ITarget* target = nullptr;
    if (scanner.CreateTargetByPath(path.c_str(), &target) >= 0 && target != nullptr) {
        scanner.ScanTarget(target, &option, &result);
        target->Release();
    }
    if (result.bytes[VEX_RESULT_INFECTED_OFFSET] != 0) {
        verdict.infected = true;
        const char* name = reinterpret_cast<const char*>(result.bytes + VEX_RESULT_NAME_OFFSET);
        verdict.name.assign(name, strnlen(name, VEX_RESULT_NAME_MAX));
    }
    return verdict;
}

void scanFolder(VexEngine::SyncScanner& scanner, const std::string& folder,
                const std::function<void(const std::string& path, const std::string& name)>& onInfected) {
    std::deque<std::string> pending{folder};
    while (!pending.empty()) {
        const std::string current = std::move(pending.front());
        pending.pop_front();
        std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(current.c_str()), closedir);
        if (!dir) {
            continue;
        }
        while (const struct dirent* entry = readdir(dir.get())) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
                continue;
            }
            std::string path = current + "/" + entry->d_name;
            struct stat info;
            if (lstat(path.c_str(), &info) != 0) {
                continue;
            }
            if (S_ISDIR(info.st_mode)) {
                pending.push_back(std::move(path));
                continue;
            }
            const Verdict verdict = scanFile(scanner, path, info);
            if (verdict.infected) {
                onInfected(path, verdict.name);
            }
        }
    }
}

}  // namespace file_scanner
