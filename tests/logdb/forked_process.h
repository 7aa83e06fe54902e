// A real second process for the log database tests: another writer or reader of the same file,
// with its own connection and its own file locks. Fork it before the test starts threads.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>

#include "support/child_signal.h"

class ForkedProcess {
public:
    // Runs `body` in a child process, which ends with its result as exit status. The child says
    // ready() once it holds what the test needs and may wait in awaitRelease() for the parent.
    explicit ForkedProcess(const std::function<int(ForkedProcess&)>& body) {
        if (::pipe(m_toParent) != 0 || ::pipe(m_toChild) != 0) {
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(m_toParent[0]);
            ::close(m_toChild[1]);
            m_child = true;
            ::_exit(body(*this));  // no atexit handlers or test destructors in the child
        }
        ::close(m_toParent[1]);
        ::close(m_toChild[0]);
    }
    ~ForkedProcess() {
        if (m_pid > 0 && !m_child) {
            release();
            signalChild(m_pid, SIGKILL);
            wait();
        }
    }
    ForkedProcess(const ForkedProcess&) = delete;
    ForkedProcess& operator=(const ForkedProcess&) = delete;

    bool started() const { return m_pid > 0; }

    // In the child.
    void ready() { (void)!::write(m_toParent[1], "r", 1); }
    // Waits for the parent's release(), at most `timeout`.
    void awaitRelease(std::chrono::milliseconds timeout = std::chrono::seconds(20)) { readOne(m_toChild[0], timeout); }

    // In the parent.
    bool awaitReady(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return readOne(m_toParent[0], timeout);
    }
    void release() {
        if (m_toChild[1] >= 0) {
            (void)!::write(m_toChild[1], "g", 1);
            ::close(m_toChild[1]);
            m_toChild[1] = -1;
        }
    }
    // The child's exit status once it ended; -1 when it was killed or never started.
    int wait() {
        if (m_pid <= 0) {
            return m_status;
        }
        int status = 0;
        if (::waitpid(m_pid, &status, 0) == m_pid) {
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        m_pid = -1;
        ::close(m_toParent[0]);
        return m_status;
    }

private:
    static bool readOne(int fd, std::chrono::milliseconds timeout) {
        pollfd poller{fd, POLLIN, 0};
        char byte = 0;
        return ::poll(&poller, 1, static_cast<int>(timeout.count())) == 1 && ::read(fd, &byte, 1) == 1;
    }

    pid_t m_pid = -1;
    bool m_child = false;
    int m_status = -1;
    int m_toParent[2] = {-1, -1};
    int m_toChild[2] = {-1, -1};
};
