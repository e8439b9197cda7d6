// Link verification: class bits, existence tests on disk, and the remote check against a real
// server on 127.0.0.1.
#include "scan/verify.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/search_fixture.h"
#include "support/temp_tree.h"

namespace {

// tree_ is declared before job_ because job_ takes its roots from tree_.Path(), and members are
// built in order of declaration. The tree is also destroyed last, so the files outlive the job
// that tests them.
class VerifyTest : public ::testing::Test {
  protected:
    VerifyTest()
        : tree_({{"docs/page.htm", "p"},
                 {"docs/img/logo.gif", "g"},
                 {"docs/dir/", ""},
                 {"server/icons/home.gif", "g"}}),
          job_(tree_.Path("docs"), tree_.Path("server")) {
        // Takes the messages written during setup, so that a later Lines() holds only what
        // verification adds.
        job_.Lines();
    }

    // A job on the same roots that checks remote links.
    std::unique_ptr<ScanFixture> CheckingJob() {
        Settings settings = TestSettings();
        settings.checkLinks = true;
        // SiteRoots takes the server root before the document root, the reverse of the two-path
        // constructor used for job_. Swapped, both paths would still compile and the links would
        // be tested in the wrong folder.
        auto job = std::make_unique<ScanFixture>(
            SiteRoots{"http://www.example.org", tree_.Path("server"), tree_.Path("docs")},
            settings);
        job->Lines();
        return job;
    }

    // The link goes in as a new record of the job's tree. FinishChecks() runs before the return,
    // so the tests read a settled status and the full list of messages.
    static LinkRecord* Verify(ScanFixture& job, const std::string& link) {
        LinkRecord* r = job.tree.Append(link.c_str(), "");
        VerifyLink(job.scan, r);
        job.FinishChecks();
        return r;
    }
    LinkRecord* Verify(const std::string& link) { return Verify(job_, link); }

    TempTree tree_;
    ScanFixture job_;
};

TEST_F(VerifyTest, ClassAndExistence) {
    // The whole status is compared, so a stray extra bit fails a row; 0 means a link on this site
    // whose target exists. The query and fragment play no part in the test on disk:
    // "page.htm?x=1#y" is looked up as page.htm. LLS_SERVERROOT tells where a path was looked up,
    // not that it was found, so "/icons/none.gif" carries both bits.
    const struct {
        const char* link;
        ULONG status;
    } rows[] = {
        {"mailto:info@example.org", LLS_OFFSITE},
        {"#top", LLS_OFFSITE},
        {"javascript:go()", LLS_OFFSITE},
        {"http://www.example.net/x.html", LLS_HTTPOFFSITE},
        {"https://www.example.net/x.html", LLS_HTTPOFFSITE},
        // Only page.htm exists: page.html is broken, as a server answers 404 (no
        // EquivalentHTMLTypes).
        {"http://www.example.org/page.html", LLS_NOTFOUND},
        {"http://www.example.org/page.htm", 0},  // own address: tested on disk
        {"http://www.example.org/gone.html", LLS_NOTFOUND},
        {"page.html", LLS_NOTFOUND},
        {"page.htm", 0},
        {"page.html?x=1#y", LLS_NOTFOUND},
        {"page.htm?x=1#y", 0},
        {"img/logo.gif", 0},
        {"img/missing.gif", LLS_NOTFOUND},
        {"dir", 0},  // a directory without an index document exists
        {"dir/", 0},
        {"nodir/", LLS_NOTFOUND},
        {"/icons/home.gif", LLS_SERVERROOT},
        {"/icons/none.gif", LLS_SERVERROOT | LLS_NOTFOUND},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.link);
        LinkRecord* r = Verify(row.link);
        EXPECT_EQ(r->status, row.status);
        EXPECT_EQ(r->HttpStatus(), 0);
        EXPECT_EQ(r->MovedTo(), nullptr);
    }
    EXPECT_TRUE(job_.Lines().empty());  // remote checks are off: no messages
}

// A server on 127.0.0.1 that answers each connection with one fixed text and closes.
class FixedServer {
  public:
    // Listens on a port of the system's choice and serves exactly the given number of connections
    // on its own thread. When setup fails, port() stays 0 and no thread starts, so a test must
    // check the port first.
    explicit FixedServer(std::string answer, int connections) : answer_(std::move(answer)) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The zeroed address leaves sin_port at 0, which asks the system for a free port;
        // getsockname() below reads back which one it was.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            listen(fd_, 4) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            return;
        }
        port_ = ntohs(addr.sin_port);
        // The thread starts after listen() has succeeded. A client may connect as soon as the
        // constructor returns, since the backlog holds it until accept() runs.
        thread_ = std::thread([this, connections] {
            for (int i = 0; i < connections; ++i) {
                int c = accept(fd_, nullptr, nullptr);
                if (c < 0) return;
                std::string request;
                char buf[1024];
                // TCP may deliver the header in pieces, so reading goes on until a blank line,
                // with either kind of line end. Closing with unread input could reset the
                // connection and lose the answer.
                while (request.find("\r\n\r\n") == std::string::npos &&
                       request.find("\n\n") == std::string::npos) {
                    ssize_t n = recv(c, buf, sizeof buf, 0);
                    if (n <= 0) break;
                    request.append(buf, static_cast<std::size_t>(n));
                }
                requests_.push_back(request);
                (void)!send(c, answer_.data(), answer_.size(), MSG_NOSIGNAL);
                close(c);
            }
        });
    }
    ~FixedServer() {
        // Waits until all the expected connections were served, so a test must make as many as it
        // announced or it hangs here. The socket is closed after the join because the thread still
        // calls accept() on it.
        if (thread_.joinable()) thread_.join();
        close(fd_);
    }
    int port() const { return port_; }
    const std::vector<std::string>& requests() const { return requests_; }

  private:
    std::string answer_;
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::vector<std::string> requests_;
};

TEST_F(VerifyTest, RemoteCheckStoresStatusAndMovedLocation) {
    std::unique_ptr<ScanFixture> job = CheckingJob();
    FixedServer server("HTTP/1.0 301 Moved Permanently\r\nLocation: http://new.example/x\r\n\r\n",
                       1);
    ASSERT_NE(server.port(), 0);
    std::string link = "http://127.0.0.1:" + std::to_string(server.port()) + "/old.html";
    LinkRecord* r = Verify(*job, link);
    // The redirect leaves the class bits alone: 301 is kept apart and read through HttpStatus().
    EXPECT_EQ(r->status, LLS_HTTPOFFSITE);
    EXPECT_EQ(r->HttpStatus(), 301);
    ASSERT_NE(r->MovedTo(), nullptr);
    EXPECT_STREQ(r->MovedTo(), "http://new.example/x");
    std::vector<std::string> lines = job->Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Checking: [" + link + "]");
    EXPECT_EQ(lines[1], "Status=301 [" + link + "]");
    EXPECT_EQ(lines[2], "MOVED Location:->http://new.example/x");
}

TEST_F(VerifyTest, RemoteFailureShowsItsCodeAndLongLinksAreCut) {
    std::unique_ptr<ScanFixture> job = CheckingJob();
    // A port that nobody listens on: bind one, note it, close it again.
    int port = 0;
    {
        // With no connections to serve the thread ends at once, so the destructor at the end of
        // this scope frees the port straight away.
        FixedServer probe("", 0);
        port = probe.port();
    }
    // With a five-digit port the link has 23 + 200 = 223 characters. The messages show the first
    // 128, which leaves 105 of the 200 letters.
    std::string link = "http://127.0.0.1:" + std::to_string(port) + "/" + std::string(200, 'a');
    LinkRecord* r = Verify(*job, link);
    // No server answered, so the number here is the code of the failure. Its value is left open;
    // the test asks that it is not 0 and that the message shows the same one.
    EXPECT_NE(r->HttpStatus(), 0);
    EXPECT_EQ(r->MovedTo(), nullptr);
    std::vector<std::string> lines = job->Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Checking: [" + link.substr(0, 128) + "]");
    EXPECT_EQ(lines[1],
              "Status=" + std::to_string(r->HttpStatus()) + " [" + link.substr(0, 128) + "]");
}

}  // namespace
