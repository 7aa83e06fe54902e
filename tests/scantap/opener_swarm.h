// Many openers of one file at once, all in a child process of their own, so that the host holds
// none of their descriptors and its own descriptor count stays what the library makes it. Each
// opener is a grandchild that opens the file read-only once; the child tallies how they fared.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "support/child_signal.h"

class OpenerSwarm {
public:
    struct Outcome {
        int allowed = -1;  // opens that succeeded
        int denied = -1;   // opens that failed with EPERM
        int other = -1;    // any other failure, or an opener that never ended
    };

    OpenerSwarm(const std::string& path, int count) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            return;
        }
        m_pid = fork();
        if (m_pid == 0) {
            if (::dup2(fds[1], 3) != 3) {
                _exit(1);
            }
            close_range(4, ~0U, 0);
            alarm(60);
            Outcome outcome{0, 0, 0};
            for (int i = 0; i < count; ++i) {
                if (fork() == 0) {
                    alarm(50);
                    const int fd = ::open(path.c_str(), O_RDONLY);
                    _exit(fd >= 0 ? 0 : (errno == EPERM ? 1 : 2));
                }
            }
            for (int status; ::wait(&status) > 0;) {
                const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 2;
                (code == 0 ? outcome.allowed : code == 1 ? outcome.denied : outcome.other) += 1;
            }
            (void)!::write(3, &outcome, sizeof(outcome));
            _exit(0);
        }
        ::close(fds[1]);
        m_pipe = fds[0];
    }
    ~OpenerSwarm() {
        if (m_pipe >= 0) {
            ::close(m_pipe);
        }
        if (m_pid > 0) {
            signalChild(m_pid, SIGKILL);  // its openers end by their alarm
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    OpenerSwarm(const OpenerSwarm&) = delete;
    OpenerSwarm& operator=(const OpenerSwarm&) = delete;

    // How the openers fared, once all have ended; all fields -1 when that took too long.
    Outcome result(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        pollfd p{m_pipe, POLLIN, 0};
        if (!m_done && ::poll(&p, 1, static_cast<int>(timeout.count())) == 1 &&
            ::read(m_pipe, &m_outcome, sizeof(m_outcome)) == sizeof(m_outcome)) {
            m_done = true;
        }
        return m_outcome;
    }

private:
    pid_t m_pid = -1;
    int m_pipe = -1;
    bool m_done = false;
    Outcome m_outcome;
};
