// Temporary folders for tests: made fresh for each one and removed with everything in them.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

// $TMPDIR, or /tmp when it is unset or empty.
inline std::string tempParent() {
    const char* base = getenv("TMPDIR");
    return base != nullptr && *base != '\0' ? base : "/tmp";
}

class TempDir {
public:
    // Makes `<parent>/tvl-test-XXXXXX`; throws when it cannot, so no test runs on a missing folder.
    explicit TempDir(const std::string& parent = tempParent()) {
        std::string pattern = parent + "/tvl-test-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a temporary folder from " + pattern);
        }
        m_path = pattern;
    }
    // Gives the owner its rights back first, so that a test that took them away leaves nothing behind.
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ignored);
        std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    // The path of `name` inside the folder; creates nothing.
    std::string file(const std::string& name) const { return m_path + "/" + name; }
    // Creates (or truncates) `name` inside the folder with `content`; returns its path. Throws
    // when the file cannot be opened or written whole, so no test goes on without its fixture.
    std::string write(const std::string& name, const std::string& content = "data") const {
        const std::string full = file(name);
        const int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            throw std::runtime_error("cannot create " + full);
        }
        const ssize_t written = ::write(fd, content.data(), content.size());
        ::close(fd);
        if (written != static_cast<ssize_t>(content.size())) {
            throw std::runtime_error("cannot write " + full);
        }
        return full;
    }
    // Whether `name` exists inside the folder (a dangling link counts).
    bool has(const std::string& name) const {
        struct stat info;
        return ::lstat(file(name).c_str(), &info) == 0;
    }

private:
    std::string m_path;
};

// A TempDir straight under /tmp whatever TMPDIR says, for folders that hold Unix sockets: a
// socket's whole path must fit in the 108 bytes of sockaddr_un.
class SocketTempDir : public TempDir {
public:
    SocketTempDir() : TempDir("/tmp") {}
};
