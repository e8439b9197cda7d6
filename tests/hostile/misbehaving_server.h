// A web server on 127.0.0.1 that follows a script, for the hostile tests: a real listening
// socket whose every connection is handed to a script on a thread of its own. Every wait in it
// is bounded, so a client that never ends cannot hold a test forever either.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class MisbehavingServer {
  public:
    // The script serves one connection; it returns when it is done or stop is set. The
    // connection is closed after it returns.
    using Script = std::function<void(int fd, const std::atomic<bool>& stop)>;

    explicit MisbehavingServer(Script script) : script_(std::move(script)) {
        listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        if (listen_ < 0 || bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            listen(listen_, 16) != 0) {
            return;
        }
        socklen_t len = sizeof addr;
        getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        acceptor_ = std::thread([this] { AcceptLoop(); });
    }
    ~MisbehavingServer() {
        stop_ = true;
        if (acceptor_.joinable()) acceptor_.join();
        std::lock_guard<std::mutex> guard(lock_);
        for (auto& t : handlers_) t.join();
        if (listen_ >= 0) close(listen_);
    }
    MisbehavingServer(const MisbehavingServer&) = delete;
    MisbehavingServer& operator=(const MisbehavingServer&) = delete;

    int Port() const { return port_; }
    std::string Url(const std::string& path = "/x.html") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    int Connections() const { return connections_; }

    // Reads the request up to its empty line (or 2 s, or the peer's close).
    static std::string ReadRequest(int fd, const std::atomic<bool>& stop) {
        std::string request;
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!stop && request.find("\r\n\r\n") == std::string::npos &&
               request.find("\n\n") == std::string::npos &&
               std::chrono::steady_clock::now() < limit) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[1024];
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            request.append(buf, static_cast<std::size_t>(n));
        }
        return request;
    }
    // Sends all of data unless the peer goes away or stop is set. False when not all went out.
    static bool Send(int fd, const std::string& data, const std::atomic<bool>& stop) {
        std::size_t done = 0;
        while (done < data.size() && !stop) {
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            if (p.revents & (POLLERR | POLLHUP)) return false;
            ssize_t n =
                send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return done == data.size();
    }
    // True when the peer has closed the connection (or it failed).
    static bool PeerClosed(int fd) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) return false;
        if (p.revents & (POLLERR | POLLHUP)) return true;
        char c;
        return recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
    }
    // Sleeps ms milliseconds unless stop is set or the peer closes first; false then.
    static bool Pause(int fd, int ms, const std::atomic<bool>& stop) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            if (stop || PeerClosed(fd)) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

  private:
    void AcceptLoop() {
        while (!stop_) {
            pollfd p{listen_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            ++connections_;
            std::lock_guard<std::mutex> guard(lock_);
            handlers_.emplace_back([this, fd] {
                script_(fd, stop_);
                close(fd);
            });
        }
    }

    Script script_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread acceptor_;
    std::mutex lock_;
    std::vector<std::thread> handlers_;
};
