// A child process that opens one file and reports the outcome over a pipe, so a test can see
// what an opener held by the kernel gets: success or EPERM. The child holds no descriptor of
// its parent's but the pipe, as an unrelated process would.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "support/child_signal.h"

class Opener {
public:
    // Forks a child that opens path (read-only, or for writing with write = true, writing a byte
    // and closing). A writer stays alive after reporting, until the test ends it: the library
    // lets events of processes that are gone through unscanned. The child ends itself after 20 s
    // whatever happens.
    // With gated, the child opens only once release() is called.
    explicit Opener(const std::string& path, bool write = false, bool gated = false) {
        int fds[2];
        int gate[2];
        if (pipe2(fds, O_CLOEXEC) != 0 || pipe2(gate, O_CLOEXEC) != 0) {
            return;
        }
        m_pid = fork();
        if (m_pid == 0) {
            // Keep only the pipes: an inherited fanotify group would keep the group alive.
            if (::dup2(fds[1], 3) != 3 || ::dup2(gate[0], 4) != 4) {
                _exit(1);
            }
            close_range(5, ~0U, 0);
            fds[1] = 3;
            alarm(20);
            char go;
            if (gated && ::read(4, &go, 1) != 1) {
                _exit(1);
            }
            const int fd = ::open(path.c_str(), write ? (O_WRONLY | O_CREAT | O_TRUNC) : O_RDONLY, 0644);
            const int err = fd < 0 ? errno : 0;
            if (fd >= 0 && write) {
                (void)!::write(fd, "x", 1);
            }
            if (fd >= 0) {
                ::close(fd);
            }
            (void)!::write(fds[1], &err, sizeof(err));
            if (write) {
                pause();
            }
            _exit(0);
        }
        ::close(fds[1]);
        ::close(gate[0]);
        m_pipe = fds[0];
        m_gate = gate[1];
    }
    ~Opener() {
        if (m_pipe >= 0) {
            ::close(m_pipe);
        }
        if (m_gate >= 0) {
            ::close(m_gate);
        }
        if (m_pid > 0) {
            signalChild(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    Opener(const Opener&) = delete;
    Opener& operator=(const Opener&) = delete;

    pid_t pid() const { return m_pid; }
    // Lets a gated child open; needs no new descriptor.
    void release() { (void)!::write(m_gate, "g", 1); }

    // The open's result, 0 or an errno value; -1 when none came within the timeout.
    int result(std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) {
        if (m_result != -1) {
            return m_result;
        }
        pollfd p{m_pipe, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(timeout.count())) == 1) {
            int err = -1;
            if (::read(m_pipe, &err, sizeof(err)) == sizeof(err)) {
                m_result = err;
            }
        }
        return m_result;
    }

private:
    pid_t m_pid = -1;
    int m_pipe = -1;
    int m_gate = -1;
    int m_result = -1;
};
