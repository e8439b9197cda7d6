// Remote checks against a name server that never answers. The program enters a private mount and
// network namespace of its own before any thread starts (which needs root): only the loopback
// interface, a UDP socket on 127.0.0.1:53 that takes every query and answers none, and an
// /etc/resolv.conf, bind-mounted over the machine's, that names it. Without root every test
// skips and says why.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/remote_checker.h"
#include "support/test_servers.h"

namespace {

using Clock = std::chrono::steady_clock;

// Empty when the namespace is in place, else why not.
std::string gNamespaceProblem = "not set up";

std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

std::string BringLoopbackUp() {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Errno("socket");
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    std::string problem;
    if (ioctl(fd, SIOCGIFFLAGS, &request) != 0) {
        problem = Errno("SIOCGIFFLAGS lo");
    } else {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        if (ioctl(fd, SIOCSIFFLAGS, &request) != 0) problem = Errno("SIOCSIFFLAGS lo");
    }
    close(fd);
    return problem;
}

// A UDP socket on 127.0.0.1:53 that is never read: queries wait in it, no answer, no ICMP error.
// It stays open for the program's life.
std::string SilentNameServer() {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Errno("socket");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(53);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return Errno("bind 127.0.0.1:53");
    return "";
}

// glibc's own defaults, written out so that the wait without a bound is known: 5 s per try,
// two tries.
std::string PointResolverAtIt() {
    char path[] = "/tmp/vexlink-resolv-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return Errno("mkstemp");
    const std::string text = "nameserver 127.0.0.1\noptions timeout:5 attempts:2\n";
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    std::string problem;
    if (!written) {
        problem = Errno("write");
    } else if (mount(path, "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
        problem = Errno("bind mount over /etc/resolv.conf");
    }
    unlink(path);  // the mount keeps the file
    return problem;
}

std::string EnterNamespace() {
    if (geteuid() != 0) return "needs root (a private mount and network namespace)";
    if (unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) return Errno("unshare");
    // Nothing mounted here may reach the machine's namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return Errno("make / private");
    }
    for (auto step : {BringLoopbackUp, SilentNameServer, PointResolverAtIt}) {
        if (std::string problem = step(); !problem.empty()) return problem;
    }
    return "";
}

class UnansweredResolver : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!gNamespaceProblem.empty()) GTEST_SKIP() << gNamespaceProblem;
    }
};

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Regression: each check of a name that got no answer took glibc's 10 s, whatever HTTPTimeout
// said, and held every other check meanwhile. Now each ends within HTTPTimeout (and a second of
// slack), side by side, and a server that can be reached answers meanwhile.
TEST_F(UnansweredResolver, ChecksEndWithinTheTimeOut) {
    ScriptedServer server(
        [](int fd, const ScriptedServer::Request&, const std::atomic<bool>& stop) {
            SendUnlessStopped(fd, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", stop);
        },
        ScriptedServer::HandlerOptions{});
    ASSERT_NE(server.Port(), 0);
    RemoteOptions options;
    options.timeoutSeconds = 2;
    RemoteChecker checker(options);
    const auto start = Clock::now();
    std::vector<RemoteChecker::CheckId> unanswered;
    for (const char* host : {"silent-one.test", "silent-two.test", "silent-three.test"}) {
        unanswered.push_back(checker.Submit(std::string("http://") + host + "/page.html"));
    }
    const RemoteChecker::CheckId reachable = checker.Submit(server.Url("/ok.html"));
    const RemoteOutcome* ok = checker.WaitFor(reachable, std::chrono::seconds(30));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->finalStatus, 200) << ok->note;
    for (RemoteChecker::CheckId id : unanswered) {
        const RemoteOutcome* o = checker.WaitFor(id, std::chrono::seconds(30));
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->finalStatus, URL_NO_HOST);
        EXPECT_EQ(o->note, "host not found");
    }
    EXPECT_LT(SecondsSince(start), options.timeoutSeconds + 1.0);
}

}  // namespace

int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
    // Before anything starts a thread: a process with threads cannot enter a mount namespace.
    if (!listing) gNamespaceProblem = EnterNamespace();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
