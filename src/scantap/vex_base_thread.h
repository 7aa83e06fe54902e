// VexBaseThread: the base of the library's worker threads. It owns one thread at a time, names
// it, runs the derived class's run() on it and refuses a second start while that thread runs.
// How a thread is asked to stop belongs to each derived class.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class VexBaseThread {
public:
    VexBaseThread() = default;
    VexBaseThread(const VexBaseThread&) = delete;
    VexBaseThread& operator=(const VexBaseThread&) = delete;
    // Detaches a thread that was never joined. Derived classes stop and join their thread
    // before they are destroyed.
    virtual ~VexBaseThread();

    // Starts a thread running _run() unless one runs already; with join, waits for it to end.
    // A failure to create the thread is raised to the caller as std::system_error.
    virtual void start(bool join);

    void setName(const std::string& name);
    const std::string& name() const { return m_name; }
    // Waits for the current thread to end, if there is one to wait for.
    void join();
    bool isRunning() const { return m_isRunning.load(); }

protected:
    virtual void run() {}
    // The thread's entry: names the thread, runs run(), then clears the running flag.
    virtual void _run();

private:
    void applyName();

    std::unique_ptr<std::thread> m_thread;
    std::recursive_mutex m_mutex;
    std::string m_name;
    std::atomic<bool> m_isRunning{false};
};
