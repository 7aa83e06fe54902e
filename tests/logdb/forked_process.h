// A real second process for the log database tests: another writer or reader of the same file,
// with its own connection and its own file locks. Fork it before the test starts threads.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <exception>
#include <functional>
#include <string>

#include "support/child_signal.h"

class ForkedProcess {
public:
    // The child's exit status when `body` threw; the parent then fails the test with the text.
    static constexpr int kBodyThrew = 99;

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
            // Nothing may unwind out of here: the child is a copy of the test runner and would run
            // the rest of the suite. No atexit handlers or test destructors in the child either.
            ::_exit(runChild(body));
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
    void awaitRelease(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        (void)readOne(m_toChild[0], timeout);
    }

    // In the parent.
    bool awaitReady(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return readOne(m_toParent[0], timeout) == 'r';  // not the marker of a body that threw
    }
    void release() {
        if (m_toChild[1] >= 0) {
            (void)!::write(m_toChild[1], "g", 1);
            ::close(m_toChild[1]);
            m_toChild[1] = -1;
        }
    }
    // The child's exit status once it ended; -1 when it was killed or never started. A body that
    // threw fails the test here, with what it threw.
    int wait() {
        if (m_pid <= 0) {
            return m_status;
        }
        int status = 0;
        if (::waitpid(m_pid, &status, 0) == m_pid) {
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        m_pid = -1;
        if (m_status == kBodyThrew) {
            ADD_FAILURE() << "the forked process ended by an exception: " << readRest(m_toParent[0]);
        }
        ::close(m_toParent[0]);
        return m_status;
    }

private:
    int runChild(const std::function<int(ForkedProcess&)>& body) {
        try {
            return body(*this);
        } catch (const std::exception& e) {
            sayWhy(e.what());
        } catch (...) {
            sayWhy("not a std::exception");
        }
        return kBodyThrew;
    }
    // After the ready byte, if any: the parent reads the text once the child has ended.
    void sayWhy(const char* what) {
        const std::string text = std::string("\x01") + what;
        (void)!::write(m_toParent[1], text.data(), text.size());
    }
    // What the ended child left in the pipe after its marker.
    static std::string readRest(int fd) {
        std::string text;
        char buffer[512];
        ssize_t got = 0;
        pollfd poller{fd, POLLIN, 0};
        while (::poll(&poller, 1, 1000) == 1 && (got = ::read(fd, buffer, sizeof buffer)) > 0) {
            text.append(buffer, static_cast<size_t>(got));
        }
        const size_t marker = text.find('\x01');
        return marker == std::string::npos ? text : text.substr(marker + 1);
    }

    // The next byte, or 0 when none came within `timeout` (or the other side closed).
    static char readOne(int fd, std::chrono::milliseconds timeout) {
        pollfd poller{fd, POLLIN, 0};
        char byte = 0;
        if (::poll(&poller, 1, static_cast<int>(timeout.count())) != 1 || ::read(fd, &byte, 1) != 1) {
            return 0;
        }
        return byte;
    }

    pid_t m_pid = -1;
    bool m_child = false;
    int m_status = -1;
    int m_toParent[2] = {-1, -1};
    int m_toChild[2] = {-1, -1};
};
