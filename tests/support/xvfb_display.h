// XvfbDisplay: an X server of a test's or tool's own (Xvfb), on a display number it picks itself.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/child_signal.h"
#include "support/eventually.h"

class XvfbDisplay {
public:
    // Starts Xvfb with `options` (e.g. {"-screen", "0", "640x400x24"}) and `-displayfd`: the server
    // takes the first free display and writes its number once it accepts clients, so there is no
    // fixed number to clash with another server and no socket to poll for. Waits for that number at
    // most `limit`. Xvfb's own output goes to this process's standard error (the test's log).
    // The server is ended when the thread that started it ends: start it on one that outlives it.
    explicit XvfbDisplay(const std::vector<std::string>& options,
                         std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        int number[2];
        if (::pipe2(number, O_CLOEXEC) != 0) {
            ::perror("XvfbDisplay: pipe");
            return;
        }
        const std::string fd = std::to_string(number[1]);
        std::vector<const char*> argv{"Xvfb", "-displayfd", fd.c_str()};
        for (const std::string& option : options) {
            argv.push_back(option.c_str());
        }
        argv.push_back(nullptr);
        const pid_t parent = ::getpid();
        m_pid = ::fork();
        if (m_pid == 0) {
            // The server ends with the one who started it, even when that one is killed.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent) {
                ::_exit(1);
            }
            ::dup2(STDERR_FILENO, STDOUT_FILENO);
            ::fcntl(number[1], F_SETFD, 0);  // the one descriptor Xvfb keeps across exec
            ::execvp(argv[0], const_cast<char* const*>(argv.data()));
            ::_exit(127);
        }
        ::close(number[1]);
        if (m_pid < 0) {
            ::perror("XvfbDisplay: fork");
        } else {
            m_name = readDisplayNumber(number[0], limit);
        }
        ::close(number[0]);
    }

    ~XvfbDisplay() { stop(); }

    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // True once the server has said it accepts clients.
    bool ready() const { return !m_name.empty(); }
    // The display's name for DISPLAY (":N"); empty when the server never became ready.
    const std::string& name() const { return m_name; }

    // Ends the server and reaps it.
    void stop() {
        if (m_pid <= 0) {
            return;
        }
        signalChild(m_pid, SIGTERM);
        if (!eventually([&] { return ::waitpid(m_pid, nullptr, WNOHANG) == m_pid; }, std::chrono::seconds(10),
                        std::chrono::milliseconds(5))) {
            signalChild(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
        m_name.clear();
    }

private:
    // ":N" from the line Xvfb writes; empty when it ended, wrote something else or took too long.
    static std::string readDisplayNumber(int fd, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::string line;
        while (line.find('\n') == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{fd, POLLIN, 0};
            const int polled = left.count() > 0 ? ::poll(&p, 1, static_cast<int>(left.count())) : 0;
            if (polled < 0 && errno == EINTR) {
                continue;
            }
            if (polled <= 0) {
                ::fprintf(stderr, "XvfbDisplay: Xvfb gave no display number within %lld ms\n",
                          static_cast<long long>(limit.count()));
                return std::string();
            }
            char chunk[32];
            const ssize_t n = ::read(fd, chunk, sizeof(chunk));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                ::fprintf(stderr, "XvfbDisplay: Xvfb ended before it gave a display number\n");
                return std::string();
            }
            line.append(chunk, static_cast<size_t>(n));
        }
        line.erase(line.find('\n'));
        if (line.empty() || line.find_first_not_of("0123456789") != std::string::npos) {
            ::fprintf(stderr, "XvfbDisplay: unexpected display number '%s'\n", line.c_str());
            return std::string();
        }
        return ":" + line;
    }

    pid_t m_pid = -1;
    std::string m_name;
};
