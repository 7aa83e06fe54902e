// An overlay mount over tmpfs folders, for tests that run in a private mount namespace: the
// library skips tmpfs mounts but watches overlays.
#pragma once

#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

class OverlayMount {
public:
    // Builds base/{lower,upper,work,merged} under a fresh tmpfs and mounts merged. Files given
    // by writeLower() before mount() appear in merged without any open on the overlay.
    explicit OverlayMount(const std::string& parent = "/run") {
        std::string pattern = parent + "/scantap-ovl-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            return;
        }
        m_base = pattern;
        if (::mount("tmpfs", m_base.c_str(), "tmpfs", 0, "mode=0755") != 0) {
            m_base.clear();
            return;
        }
        for (const char* sub : {"lower", "upper", "work", "merged"}) {
            ::mkdir((m_base + "/" + sub).c_str(), 0755);
        }
    }
    ~OverlayMount() {
        unmount();
        if (!m_base.empty()) {
            ::umount2(m_base.c_str(), MNT_DETACH);
            ::rmdir(m_base.c_str());
        }
    }
    OverlayMount(const OverlayMount&) = delete;
    OverlayMount& operator=(const OverlayMount&) = delete;

    bool ready() const { return !m_base.empty(); }
    std::string merged() const { return m_base + "/merged"; }

    void writeLower(const std::string& name, const std::string& content = "data") const {
        std::ofstream(m_base + "/lower/" + name) << content;
    }

    // The overlay's mount options; tests also mount its layers at other places with them.
    std::string options() const {
        return "lowerdir=" + m_base + "/lower,upperdir=" + m_base + "/upper,workdir=" + m_base + "/work";
    }

    bool mount() {
        m_mounted = ::mount("overlay", merged().c_str(), "overlay", 0, options().c_str()) == 0;
        return m_mounted;
    }
    void unmount() {
        if (m_mounted) {
            ::umount2(merged().c_str(), MNT_DETACH);
            m_mounted = false;
        }
    }

private:
    std::string m_base;
    bool m_mounted = false;
};

// The kernel's id of the mount that holds path (as /proc/PID/mountinfo and fdinfo show it).
inline long mountIdOf(const std::string& path) {
    struct statx info {};
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_MNT_ID, &info) != 0 || !(info.stx_mask & STATX_MNT_ID)) {
        return -1;
    }
    return static_cast<long>(info.stx_mnt_id);
}

// The mask fdinfo shows for the mount mark with this id, or "" when the mount is not marked.
inline std::string markMaskOfMount(int fanotifyFd, long mountId, pid_t pid = getpid()) {
    char idText[32];
    std::snprintf(idText, sizeof(idText), "mnt_id:%lx ", mountId);
    std::ifstream in("/proc/" + std::to_string(pid) + "/fdinfo/" + std::to_string(fanotifyFd));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("fanotify ", 0) == 0 && line.find(idText) != std::string::npos) {
            const size_t mask = line.find("mask:");
            return mask == std::string::npos ? "?" : line.substr(mask + 5, line.find(' ', mask) - mask - 5);
        }
    }
    return "";
}
