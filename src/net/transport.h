// The byte stream of one remote check: a connected TCP socket, plain or wrapped in TLS.
// GetURL talks to both through the same two calls; only tls_transport.cpp knows OpenSSL.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

// Owns one socket descriptor and closes it when it goes.
class SocketHandle {
  public:
    SocketHandle() = default;
    explicit SocketHandle(int fd) : fd_(fd) {}
    ~SocketHandle() { Close(); }
    SocketHandle(SocketHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    SocketHandle& operator=(SocketHandle&& other) noexcept;
    SocketHandle(const SocketHandle&) = delete;
    SocketHandle& operator=(const SocketHandle&) = delete;

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    void Close();

  private:
    int fd_ = -1;
};

using Deadline = std::chrono::steady_clock::time_point;

// Waits until fd is ready for events (POLLIN, POLLOUT) or the deadline passes. True when ready
// (an error or hang-up on the socket also counts as ready: the next call reports it).
bool WaitForSocket(int fd, short events, Deadline deadline);

class Transport {
  public:
    virtual ~Transport() = default;
    // Sends every byte of data, waiting at most timeoutMs in all. True when all went out.
    virtual bool SendAll(const char* data, std::size_t len, int timeoutMs) = 0;
    // Receives at most len bytes, waiting at most timeoutMs for the first of them. Returns the
    // count (> 0), 0 at the end of the stream, or -1 on an error or a time-out.
    virtual long Receive(char* buf, std::size_t len, int timeoutMs) = 0;
};

// Resolves host (getaddrinfo: IPv4 and IPv6, names and numeric addresses) and connects to
// port, trying each address in turn, all within timeoutMs. The socket is left non-blocking.
// Returns 0, or the GetURL result URL_NO_HOST, URL_NO_SOCKET or URL_NO_CONNECTION (also for a
// port outside 0 to 65535, which no server can listen on).
int ConnectTCP(const char* host, long port, int timeoutMs, SocketHandle* sock);

// The plain transport over a connected socket.
std::unique_ptr<Transport> MakePlainTransport(SocketHandle sock);
