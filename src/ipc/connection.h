// communicator::IConnection: one live connection: a thread that reads frames off its socket and
// hands each payload to the subclass, and writes frames for any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "common/base_thread.h"
#include "ipc/any_socket.h"

namespace communicator {

class Communicator;

class IConnection : public runnable::IBaseThread {
public:
    IConnection();
    // The connection's thread must have ended, or its socket be closed, before the subclass parts
    // go: a subclass calls close() first in its own destructor.
    ~IConnection() override;

    // Writes one frame: 0 written, 11 no open socket, 3 null data or size 0 (or a size the frame
    // header cannot carry), 2 a write failed (the socket is then closed; a peer that reads nothing
    // for the socket's send deadline is a failed write too). Any thread.
    virtual int sendData(const char* data, const unsigned int& size);

    // Closes the socket (waking the reader) and waits for the thread to end.
    void close();
    // Keeps an open socket it already holds; otherwise takes the given one, empty included.
    void setSocket(const std::shared_ptr<AnySocket>& socket);
    void setCommunicator(Communicator* communicator);
    void setCanRecv(bool canRecv);
    bool canRecv() const;
    bool isSocketAlive() const;
    // The largest frame accepted from the peer (at most, and by default, kMaxFrameLength); a
    // larger header closes the connection. A peer that only receives small messages sets less.
    void setMaxFrameLength(std::int32_t length);
    // On this connection when id is its name, else through the communicator; 1 without one.
    int sendDataTo(const char* data, const unsigned int& size, const std::string& id);
    bool isActiveConnection(const std::string& id);

protected:
    bool run() override;
    // Reads one frame and delivers its payload.
    virtual void read();
    // One complete payload; data is valid only until the call returns.
    virtual void onData(char* data, const unsigned int& size) = 0;
    virtual void onConnected() = 0;
    virtual void onDisconnected() = 0;

    Communicator* communicator() const { return m_communicator.load(); }
    std::shared_ptr<AnySocket> socket() const;
    void toLog(const std::string& text) const;

private:
    void waitForCanRecv();
    // Logs a failed write and gives 2.
    int writeFailed(const char* text, int error);

    mutable std::mutex m_socketMutex;
    std::shared_ptr<AnySocket> m_socket;
    std::atomic<Communicator*> m_communicator{nullptr};
    std::mutex m_sendMutex;
    std::atomic<bool> m_canRecv{false};
    std::atomic<std::int32_t> m_maxFrameLength;
};

}  // namespace communicator
