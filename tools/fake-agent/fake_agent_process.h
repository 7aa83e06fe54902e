// FakeAgentProcess: runs fake-agent as a child process for a test and talks to it over its
// standard input and output (see fake_agent.cpp for the commands and event lines). Its output is
// read only inside waitLine: a test that lets it run for hours without reading lets the pipe fill,
// and the agent then waits.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/child_signal.h"
#include "support/eventually.h"

class FakeAgentProcess {
public:
    FakeAgentProcess(const std::string& program, const std::vector<std::string>& args) {
        int toChild[2];
        int fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0) {
            return;
        }
        if (::pipe2(fromChild, O_CLOEXEC) != 0) {
            closeBoth(toChild);
            return;
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(toChild[0], STDIN_FILENO);
            ::dup2(fromChild[1], STDOUT_FILENO);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        m_input = toChild[1];
        m_output = fromChild[0];
        if (m_pid < 0) {
            closeInput();
        }
    }

    ~FakeAgentProcess() {
        if (quit(std::chrono::seconds(5)) == -1 && m_pid > 0) {
            signalChild(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_output >= 0) {
            ::close(m_output);
        }
    }

    FakeAgentProcess(const FakeAgentProcess&) = delete;
    FakeAgentProcess& operator=(const FakeAgentProcess&) = delete;

    bool started() const { return m_pid > 0; }

    // Sends one command line. An agent that has already gone gives false, not SIGPIPE.
    bool send(const std::string& command) {
        if (m_input < 0) {
            return false;
        }
        const std::string line = command + "\n";
        sigset_t pipeSignal;
        sigset_t previous;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
        const bool written = ::write(m_input, line.data(), line.size()) == static_cast<ssize_t>(line.size());
        if (!written) {
            const timespec none{0, 0};
            ::sigtimedwait(&pipeSignal, nullptr, &none);  // take the SIGPIPE that write raised
        }
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return written;
    }

    // The next line, after the one last returned, that starts with `prefix`; "" when none came
    // within `limit`.
    std::string waitLine(const std::string& prefix, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            for (; m_next < m_lines.size(); ++m_next) {
                if (m_lines[m_next].rfind(prefix, 0) == 0) {
                    return m_lines[m_next++];
                }
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !readSome(left)) {
                return std::string();
            }
        }
    }

    // Every line read so far.
    const std::vector<std::string>& lines() const { return m_lines; }

    // Asks the agent to quit and waits for it: its exit status, or -1 when it did not end in time.
    int quit(std::chrono::milliseconds limit) {
        if (m_pid <= 0) {
            return -1;
        }
        if (m_exitStatus >= 0) {
            return m_exitStatus;
        }
        send("quit");
        closeInput();
        int status = 0;
        if (!eventually([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; }, limit,
                        std::chrono::milliseconds(10))) {
            return -1;
        }
        m_exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return m_exitStatus;
    }

private:
    static void closeBoth(int fds[2]) {
        ::close(fds[0]);
        ::close(fds[1]);
    }

    void closeInput() {
        if (m_input >= 0) {
            ::close(m_input);
            m_input = -1;
        }
    }

    bool readSome(std::chrono::milliseconds limit) {
        pollfd p{m_output, POLLIN, 0};
        if (m_output < 0 || ::poll(&p, 1, static_cast<int>(limit.count())) <= 0) {
            return false;
        }
        char chunk[4096];
        const ssize_t n = ::read(m_output, chunk, sizeof(chunk));
        if (n <= 0) {
            return false;
        }
        m_pending.append(chunk, static_cast<size_t>(n));
        for (size_t end; (end = m_pending.find('\n')) != std::string::npos;) {
            m_lines.push_back(m_pending.substr(0, end));
            m_pending.erase(0, end + 1);
        }
        return true;
    }

    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    int m_exitStatus = -1;
    std::string m_pending;
    std::vector<std::string> m_lines;
    size_t m_next = 0;
};
