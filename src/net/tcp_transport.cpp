// Name resolution, the time-bounded connect and the plain (unencrypted) transport.
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "net/request_result.h"
#include "net/transport.h"

// The source is left with -1, so one handle at a time owns the descriptor. Without the self-check,
// a move onto itself would close the descriptor and lose it.
SocketHandle& SocketHandle::operator=(SocketHandle&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

void SocketHandle::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        // Resetting to -1 makes a second Close do nothing, so a descriptor number the system has
        // since reused is not closed by mistake.
        fd_ = -1;
    }
}

// Returns true as soon as poll reports anything, errors and hang-ups included, so the caller must
// learn the real state from its next socket call.
bool WaitForSocket(int fd, short events, Deadline deadline) {
    for (;;) {
        // The time left is worked out anew on each pass, so interrupted polls do not extend the
        // wait. Less than a millisecond rounds down to 0 and counts as expired.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, events, 0};
        int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return false;
    }
}

namespace {

Deadline After(int timeoutMs) {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
}

struct AddrInfoFree {
    void operator()(addrinfo* a) const { freeaddrinfo(a); }
};

// Connects the non-blocking socket to one address; true when the connection stands.
bool ConnectOne(int fd, const addrinfo* ai, Deadline deadline) {
    if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) return true;
    // After either error the connection attempt goes on in the background, and the socket turns
    // writable once it is decided.
    if (errno != EINPROGRESS && errno != EINTR) return false;
    if (!WaitForSocket(fd, POLLOUT, deadline)) return false;
    int err = 0;
    socklen_t len = sizeof err;
    // Writable does not mean connected: a refused connection also wakes the poll, and SO_ERROR
    // tells the two apart.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return false;
    return err == 0;
}

class PlainTransport : public Transport {
  public:
    explicit PlainTransport(SocketHandle sock) : sock_(std::move(sock)) {}

    bool SendAll(const char* data, std::size_t len, int timeoutMs) override {
        // One deadline covers the whole buffer, however many partial sends it takes.
        Deadline deadline = After(timeoutMs);
        while (len > 0) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
            // SIGPIPE, which would by default end the process.
            ssize_t n = ::send(sock_.Get(), data, len, MSG_NOSIGNAL);
            if (n > 0) {
                data += n;
                len -= static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
                WaitForSocket(sock_.Get(), POLLOUT, deadline)) {
                continue;
            }
            return false;
        }
        return true;
    }

    long Receive(char* buf, std::size_t len, int timeoutMs) override {
        Deadline deadline = After(timeoutMs);
        for (;;) {
            ssize_t n = ::recv(sock_.Get(), buf, len, 0);
            // 0 means the peer closed its side; errors and an expired deadline give -1.
            if (n >= 0) return static_cast<long>(n);
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
            if (!WaitForSocket(sock_.Get(), POLLIN, deadline)) return -1;
        }
    }

  private:
    SocketHandle sock_;
};

}  // namespace

int ConnectTCP(const char* host, long port, int timeoutMs, SocketHandle* sock) {
    const bool validPort = port >= 0 && port <= 65535;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    char service[16];
    // An out-of-range port is looked up as 0, so that an unknown host is still reported as
    // URL_NO_HOST before the port is refused.
    std::snprintf(service, sizeof service, "%ld", validPort ? port : 0L);
    addrinfo* found = nullptr;
    if (::getaddrinfo(host, service, &hints, &found) != 0 || found == nullptr) return URL_NO_HOST;
    std::unique_ptr<addrinfo, AddrInfoFree> list(found);
    if (!validPort) return URL_NO_CONNECTION;

    // The clock starts after the lookup, and all addresses share this one deadline.
    Deadline deadline = After(timeoutMs);
    bool madeSocket = false;
    for (const addrinfo* ai = list.get(); ai != nullptr; ai = ai->ai_next) {
        // SOCK_NONBLOCK is what lets ConnectOne and the transport bound their waits with poll.
        SocketHandle s(::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                ai->ai_protocol));
        // A family the system does not support is skipped, and the next address gets its turn.
        if (!s.Valid()) continue;
        madeSocket = true;
        if (ConnectOne(s.Get(), ai, deadline)) {
            *sock = std::move(s);
            return 0;
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
    }
    // URL_NO_SOCKET is returned only when no address yielded a socket; one failed connect is
    // enough for URL_NO_CONNECTION.
    return madeSocket ? URL_NO_CONNECTION : URL_NO_SOCKET;
}

std::unique_ptr<Transport> MakePlainTransport(SocketHandle sock) {
    return std::make_unique<PlainTransport>(std::move(sock));
}
