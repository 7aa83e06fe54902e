// UnixSocket: a Unix-domain stream socket, named by a file-system path.
#pragma once

#include <sys/un.h>

#include <chrono>

#include "ipc/any_socket.h"

class UnixSocket : public AnySocket {
public:
    // The longest path that fits the address record with its terminator.
    static constexpr size_t kMaxPathLength = sizeof(sockaddr_un::sun_path) - 1;
    // How long connect waits for room in a listener's backlog before it fails with ETIMEDOUT.
    static constexpr std::chrono::milliseconds kConnectTimeout{1000};
    // How long a send may wait for room in the peer's buffer (a peer that reads nothing) before it
    // fails with EAGAIN.
    static constexpr std::chrono::milliseconds kSendTimeout{3000};

    // Creates the socket at once.
    UnixSocket();
    // Adopts an open descriptor without creating a socket.
    explicit UnixSocket(int descriptor);
    ~UnixSocket() override;

    bool accept(AnySocket* target) override;
    // Binds to the path, first removing a stale socket file there (never any other kind of file).
    bool bind(const std::string& path, unsigned short port) override;
    bool listen(unsigned int backlog) override;
    // Makes a new socket first when this one is not open. Never blocks for long: a full backlog is
    // retried until kConnectTimeout, and close() from another thread ends the attempt at once.
    bool connect(const std::string& path, unsigned short port, bool printError) override;
    bool isOpen() override;
    // Shuts the socket down, which wakes a thread blocked on it, then closes it. Safe from any
    // thread and any number of times: the descriptor is closed once.
    void close() override;
    int recv(char* buffer, unsigned int size) override;
    // Never raises SIGPIPE: a peer that has gone gives -1. A peer that reads nothing for
    // kSendTimeout gives -1 with errno EAGAIN.
    int send(const char* data, unsigned int size) override;
    int send(const std::string& data) override;
    bool createSocket() override;
    bool getSockName(sockaddr* address, unsigned int* length) override;
    void init() override;
    bool getPeerUid(uid_t* uid) override;

private:
    static bool fillAddress(const std::string& path, sockaddr_un* address);
    // One send of what fits, waiting at most kSendTimeout for room; -1 with EAGAIN when none came.
    static ssize_t sendWithin(int fd, const char* data, size_t size);
    // One non-blocking connect call; 0 or the errno it failed with.
    int tryConnect(const sockaddr_un& address);
    // One system call on the descriptor, repeated when a signal interrupts it; false when the
    // socket is not open.
    template <typename Call>
    bool transfer(Call call, ssize_t* result, int* error);
    void reportInvalid(const char* text, bool print);

    sockaddr_un m_address;
};
