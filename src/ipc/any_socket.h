// AnySocket: the transport's socket abstraction, with the descriptor it owns, its last-error text
// and the loops that move a whole buffer.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <string>

class AnySocket {
public:
    AnySocket();
    AnySocket(const AnySocket&) = delete;
    AnySocket& operator=(const AnySocket&) = delete;
    virtual ~AnySocket();

    virtual bool accept(AnySocket* target) = 0;
    virtual bool bind(const std::string& host, unsigned short port) = 0;
    virtual bool listen(unsigned int backlog) = 0;
    virtual bool connect(const std::string& host, unsigned short port, bool printError) = 0;
    virtual bool isOpen() = 0;
    virtual void close() = 0;
    // Bytes received, 0 when the peer closed, -1 on error.
    virtual int recv(char* buffer, unsigned int size) = 0;
    // Bytes sent, -1 on error.
    virtual int send(const char* data, unsigned int size) = 0;
    virtual int send(const std::string& data) = 0;
    virtual bool createSocket() = 0;
    virtual bool getSockName(sockaddr* address, unsigned int* length) = 0;
    virtual bool configRendezvous() { return false; }
    virtual void init() = 0;
    // The user id of the process at the other end of a connected socket; false when the kind of
    // socket cannot tell.
    virtual bool getPeerUid(uid_t* uid);

    // The current errno as decimal text.
    static std::string lastError();
    // Last-error text = "Socket error: " + lastError().
    void setLastError();
    std::string lastErrorText() const;

    void initInstance();

    // Takes ownership of an open descriptor, closing the one held before.
    void adoptDescriptor(int descriptor);
    int descriptor() const { return m_descriptor.load(); }

    // Receive until size bytes arrived; false as soon as recv gives 0 or less.
    static bool recvData(AnySocket* socket, char* data, int size);
    // Send until size bytes went; false as soon as send gives 0 or less, or throws.
    static bool sendData(AnySocket* socket, const char* data, unsigned int size);
    // The same loop, telling how many bytes went before it stopped.
    static unsigned int sendUntilFailure(AnySocket* socket, const char* data, unsigned int size);
    static bool recvDataFrom(int descriptor, char* data, int size, sockaddr* from);

protected:
    void setLastErrorText(const std::string& text);
    void printLastError() const;

    // Holds off close() while a system call uses the descriptor, so the number is never closed
    // (and perhaps reused by another open) under a call that still uses it.
    class IoScope {
    public:
        explicit IoScope(AnySocket& socket) : m_lock(socket.m_ioMutex), m_fd(socket.m_descriptor.load()) {}
        int fd() const { return m_fd; }

    private:
        std::shared_lock<std::shared_mutex> m_lock;
        int m_fd;
    };

    // Takes the descriptor out (exactly one caller gets it), wakes every call blocked on it, waits
    // for them to leave and closes it.
    void closeDescriptor();
    void storeDescriptor(int descriptor) { m_descriptor.store(descriptor); }

private:
    mutable std::mutex m_errorMutex;
    std::string m_lastError;
    std::atomic<int> m_descriptor{-1};
    std::shared_mutex m_ioMutex;
};
