// runnable::IBaseThread: one owned thread that calls run() after each wake-up (at most 10 ms
// apart) until run() returns false or the thread is told to stop.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace runnable {

class IBaseThread {
public:
    enum class State { NotStarted, Running, Finished };

    IBaseThread();
    IBaseThread(const IBaseThread&) = delete;
    IBaseThread& operator=(const IBaseThread&) = delete;
    virtual ~IBaseThread();

    // Creates the thread on the first call; every call wakes it.
    void start();
    // Asks the thread to end after its current cycle; returns at once.
    void stop();
    // Waits for the thread to end. Returns at once when there is no thread, when called from the
    // thread itself, or when the thread has already been joined.
    void join();

    std::string name() const;
    void setName(const std::string& name);

    // True from start() until the thread's loop has ended, so a thread that was just started is
    // never taken for a dead one.
    bool isRunning() const { return m_shared->state.load() == State::Running; }
    State state() const { return m_shared->state.load(); }
    bool isStopRequested() const { return m_shared->stop.load(); }

protected:
    // One cycle of the thread's work; false ends the thread.
    virtual bool run() = 0;

    // Derived classes call this first in their destructor: the base destructor runs after the
    // derived members are gone, so the thread must have ended before that.
    void stopAndJoin();

private:
    // What the thread function touches besides run(). The thread holds its own reference, so
    // when the last owner lets go of the object inside run(), the loop's remaining steps use
    // this block and never the freed object.
    struct Shared {
        std::atomic<bool> running{false};  // set by the thread itself while its loop runs
        std::atomic<bool> stop{false};
        std::atomic<bool> destroyed{false};  // the object is gone: call run() no more
        std::mutex runMutex;
        std::condition_variable wake;
        mutable std::mutex nameMutex;
        std::string name;
        std::atomic<State> state{State::NotStarted};
        std::atomic<std::thread::id> threadId{};  // set by the thread itself, to refuse self-joins
    };

    static void threadFunc(IBaseThread* self, std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> m_shared;
    std::thread* m_thread = nullptr;
    std::mutex m_startMutex;  // guards creation of m_thread
    std::mutex m_joinMutex;   // serialises joins
};

}  // namespace runnable
