// The hostile site that the crawl's tests run against (tests/fixtures/hostile_site.py): each
// path answers as the script's description says, read over real sockets, the sitemaps and the
// robots.txt read back by the parsers the crawl uses. Only a few bytes of the huge and the
// drip pages are read.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "hostile/hostile_process.h"
#include "net/robots_rules.h"
#include "net/sitemap.h"

namespace {

using Clock = std::chrono::steady_clock;

// The macro has to expand to a string literal, because the compiler joins it to the path beside
// it.
const std::string kScript = VEXLINK_SOURCE_DIR "/tests/fixtures/hostile_site.py";

// The script running, with the port it printed.
struct Site {
    // Whatever goes wrong at the start leaves port at 0, so a test asserts on the port before it
    // fetches anything. The child is set in either case, which lets that assertion print the
    // script's error output.
    explicit Site(std::vector<std::string> options = {}) {
        std::vector<std::string> args = {"python3", kScript, "--port", "0"};
        args.insert(args.end(), options.begin(), options.end());
        child = std::make_unique<ChildRun>("/usr/bin/env", args);
        // Waiting for the line end keeps a half-written number from being parsed. From "PORT
        // 40123\n", substr(5) gives the digits, and stoi stops at the line end.
        if (child->Started() && child->WaitFor("\n", 20) && child->out.starts_with("PORT ")) {
            port = std::stoi(child->out.substr(5));
        }
    }
    std::string Origin() const { return "http://127.0.0.1:" + std::to_string(port); }

    std::unique_ptr<ChildRun> child;
    int port = 0;
};

// A status of 0 means that no whole head came: the connection failed, closed early or ran out of
// time.
struct Reply {
    int status = 0;
    std::string head;       // status line and header lines
    std::string body;       // at most the bytes asked for
    bool complete = false;  // the whole body as its Content-Length gives it
    // The name is matched with its case, and only at the start of a line. A missing header and an
    // empty one both give an empty string.
    std::string Header(const std::string& name) const {
        std::size_t at = head.find("\r\n" + name + ": ");
        if (at == std::string::npos) return {};
        // Steps over the line end, the name, the colon and the blank: for Location, 8 + 4 = 12
        // characters. The value then runs to the next line end, so head must keep the one after
        // its last header.
        at += name.size() + 4;
        return head.substr(at, head.find("\r\n", at) - at);
    }
};

// One request on a connection of its own: the answer's head and at most maxBody bytes of its
// body, within the time limit.
Reply Fetch(int port, const std::string& target, std::size_t maxBody = 1 << 20, double seconds = 10,
            const char* address = "127.0.0.1", const std::string& method = "GET") {
    Reply reply;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, address, &to.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(fd);
        return reply;
    }
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: ";
    request += address;
    request += "\r\nConnection: close\r\n\r\n";
    // With MSG_NOSIGNAL a connection the server has closed gives an error here instead of a
    // SIGPIPE that would end the test program.
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    // One deadline covers the whole answer. A limit per read would be renewed by every byte of the
    // drip page.
    auto end = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    std::string got;
    std::size_t bodyStart = std::string::npos;
    // npos stands for a length not known, either because the head is still incomplete or because
    // it has no Content-Length.
    std::size_t length = std::string::npos;
    for (;;) {
        // The search runs again after each read until the blank line is there, since the head may
        // arrive in pieces.
        if (bodyStart == std::string::npos && (bodyStart = got.find("\r\n\r\n")) != got.npos) {
            bodyStart += 4;
            // Drops only the second of the two closing line ends, as Header() needs the first to
            // find the end of the last value.
            reply.head = got.substr(0, bodyStart - 2);
            // "HTTP/1.1 " takes 9 characters, so the three digits of the status start at index 9.
            reply.status = std::stoi(reply.head.substr(9, 3));
            std::string value = reply.Header("Content-Length");
            if (!value.empty()) length = std::stoull(value);
            // An answer to HEAD gives the length of a body that is not sent. Waiting for that body
            // would last until the server closes or the time is up.
            if (method == "HEAD") length = 0;
        }
        if (bodyStart != std::string::npos) {
            std::size_t body = got.size() - bodyStart;
            // Tested before the next poll, so a maxBody of 0 ends as soon as the head is in, and a
            // whole body does not wait for the server to close.
            if (body >= maxBody || (length != std::string::npos && body >= length)) break;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        pollfd p{fd, POLLIN, 0};
        // The time left is checked first because a negative time-out would make poll wait without
        // limit.
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[65536];
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    if (bodyStart != std::string::npos) {
        // The last read can bring more than was asked for, so the body is cut to maxBody.
        // Completeness is judged by the bytes received, not by the cut body.
        reply.body = got.substr(bodyStart, maxBody);
        reply.complete = length != std::string::npos && got.size() - bodyStart == length;
    }
    return reply;
}

TEST(HostileSite, EachPathAnswersAsDescribed) {
    Site site;
    ASSERT_NE(site.port, 0) << site.child->err;
    // Same port but another loopback address, so the redirect leads to a different host.
    std::string elsewhere = "http://127.0.0.2:" + std::to_string(site.port) + "/elsewhere";
    struct Row {
        const char* target;
        int status;
        std::vector<std::string> holds;  // in the body
        std::string location;
    };
    // The endless rows show links both one level deeper and to the next page, 41 leading to 42.
    // The soft404 rows expect status 200 with a body that says the page was not found.
    const Row rows[] = {
        {"/", 200, {"href=\"/site/index.html\""}, ""},
        {"/site/index.html", 200, {"href=\"/site/a.html\"", "href=\"/site/b.html\""}, ""},
        {"/site/orphan.html", 200, {}, ""},
        {"/site/orphan2.html", 200, {}, ""},
        {"/endless/", 200, {"\"/endless/0/\"", "\"/endless/1/\"", "\"/endless/?page=1\""}, ""},
        {"/endless/0/1/?page=41",
         200,
         {"\"/endless/0/1/0/\"", "\"/endless/0/1/1/\"", "\"/endless/0/1/?page=42\""},
         ""},
        {"/calendar/?month=7", 200, {"\"/calendar/?month=8\""}, ""},
        {"/calendar/", 200, {"\"/calendar/?month=1\""}, ""},
        {"/huge/index.html", 200, {"href=\"/huge/big.html\""}, ""},
        {"/loop/", 200, {"href=\"/loop/a\""}, ""},
        {"/loop/a", 302, {}, "/loop/b"},
        {"/loop/b", 302, {}, "/loop/a"},
        {"/out/", 200, {"href=\"/out/go\""}, ""},
        {"/out/go", 301, {}, elsewhere},
        {"/soft404/", 200, {"href=\"/soft404/missing.html\""}, ""},
        {"/soft404/missing.html", 200, {"Page not found"}, ""},
        {"/soft404/any/depth/at/all?x=1", 200, {"Page not found"}, ""},
        {"/no/such/page", 404, {}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.target);
        Reply reply = Fetch(site.port, row.target);
        EXPECT_EQ(reply.status, row.status);
        EXPECT_TRUE(reply.complete);
        // Rows with an empty location also check that no redirect target was sent, as Header()
        // gives an empty string for a missing header.
        EXPECT_EQ(reply.Header("Location"), row.location);
        if (row.status == 200) {
            EXPECT_EQ(reply.Header("Content-Type"), "text/html");
        }
        for (const std::string& part : row.holds) {
            EXPECT_NE(reply.body.find(part), std::string::npos) << part << "\n" << reply.body;
        }
    }
    // The redirect's target answers: the site listens on 127.0.0.2 as well.
    Reply there = Fetch(site.port, "/elsewhere", 1 << 20, 10, "127.0.0.2");
    EXPECT_EQ(there.status, 200);

    // One access log line per request.
    site.child->Signal(SIGTERM);
    // The log is searched only once the script has ended.
    EXPECT_EQ(site.child->Finish(10), 0);
    EXPECT_NE(site.child->err.find("GET /loop/a 302\n"), std::string::npos) << site.child->err;
    EXPECT_NE(site.child->err.find("GET /no/such/page 404\n"), std::string::npos);
}

TEST(HostileSite, RobotsAndSitemapsReadBackByTheCrawlsParsers) {
    Site site;
    ASSERT_NE(site.port, 0) << site.child->err;
    Reply robots = Fetch(site.port, "/robots.txt");
    ASSERT_EQ(robots.status, 200);
    RobotsRules rules = RobotsRules::Parse(robots.body, "Vexlink");
    EXPECT_TRUE(rules.Allows("/site/index.html"));
    EXPECT_EQ(rules.Sitemaps(), std::vector<std::string>{site.Origin() + "/sitemap.xml"});

    SitemapContent normal = ParseSitemap(Fetch(site.port, "/sitemap.xml").body, {});
    EXPECT_EQ(normal.error, "");
    std::vector<std::string> pages;
    for (const char* page : {"index.html", "a.html", "orphan.html", "orphan2.html"}) {
        pages.push_back(site.Origin() + "/site/" + page);
    }
    EXPECT_EQ(normal.pages, pages);

    // The bomb: an index nesting ten deep, and a gzip that inflates past the bound.
    SitemapContent top = ParseSitemap(Fetch(site.port, "/sitemap-bomb.xml").body, {});
    ASSERT_EQ(top.sitemaps.size(), 2u);
    std::string next = top.sitemaps[0];
    // The index just read counts as level one. Each further index adds one, and the loop breaks
    // before counting the sitemap that lists pages, so ten nested indexes leave depth at 10.
    int depth = 1;
    // The bound of 20 stops a nest that does not end, and the check for 10 then fails.
    for (; depth < 20; ++depth) {
        ASSERT_TRUE(next.starts_with(site.Origin()));
        // Fetch takes a path, so the origin is cut off the URL. The assertion before it makes sure
        // the URL begins with that origin.
        SitemapContent level =
            ParseSitemap(Fetch(site.port, next.substr(site.Origin().size())).body, {});
        ASSERT_EQ(level.error, "");
        if (level.sitemaps.empty()) {
            EXPECT_EQ(level.pages, std::vector<std::string>{site.Origin() + "/site/orphan.html"});
            break;
        }
        next = level.sitemaps[0];
    }
    EXPECT_EQ(depth, 10);
    Reply bomb = Fetch(site.port, top.sitemaps[1].substr(site.Origin().size()), 50u << 20, 60);
    ASSERT_TRUE(bomb.complete);
    EXPECT_LT(bomb.body.size(), 100u * 1024);
    SitemapContent inflated = ParseSitemap(bomb.body, {});
    // Reaching the bound is not an error: the page read before the cut is still returned.
    EXPECT_TRUE(inflated.truncated);
    EXPECT_EQ(inflated.error, "");
    EXPECT_EQ(inflated.pages, std::vector<std::string>{site.Origin() + "/site/orphan2.html"});
    SitemapLimits roomy;
    // A bound above the inflated size reads the same bytes to their end, which shows that the
    // default bound caused the cut.
    roomy.maxBytes = 70u << 20;
    EXPECT_FALSE(ParseSitemap(bomb.body, roomy).truncated);  // 60 MiB and a little
}

TEST(HostileSite, TheHugeAndTheDripPagesAreReadOnlyAFewBytes) {
    Site site;
    ASSERT_NE(site.port, 0) << site.child->err;
    Reply huge = Fetch(site.port, "/huge/big.html", 100000);
    EXPECT_EQ(huge.status, 200);
    EXPECT_EQ(huge.Header("Content-Length"), "1073741824");
    EXPECT_EQ(huge.body.size(), 100000u);
    EXPECT_TRUE(huge.body.starts_with("<!DOCTYPE html>"));
    // The head alone satisfies a maxBody of 0, and the header still gives the full 1 GiB.
    Reply head = Fetch(site.port, "/huge/big.html", 0, 10, "127.0.0.1", "HEAD");
    EXPECT_EQ(head.Header("Content-Length"), "1073741824");

    // A byte a second: in 1.5 s the first byte, perhaps the second, never the whole page.
    Reply drip = Fetch(site.port, "/drip/", 1 << 20, 1.5);
    EXPECT_EQ(drip.status, 200);
    ASSERT_FALSE(drip.Header("Content-Length").empty());
    // More than ten bytes at one a second cannot finish within the 1.5 s given, so the short body
    // below comes from the deadline.
    EXPECT_GT(std::stoul(drip.Header("Content-Length")), 10u);
    EXPECT_GE(drip.body.size(), 1u);
    EXPECT_LE(drip.body.size(), 3u);
}

TEST(HostileSite, RobotsThatForbidEverythingAndAQuickEndOnSigterm) {
    Site site({"--robots-deny-all", "--robots-sitemap", "/sitemap-bomb.xml"});
    ASSERT_NE(site.port, 0) << site.child->err;
    Reply robots = Fetch(site.port, "/robots.txt");
    EXPECT_EQ(robots.body,
              "User-agent: *\nDisallow: /\nSitemap: " + site.Origin() + "/sitemap-bomb.xml\n");
    EXPECT_FALSE(RobotsRules::Parse(robots.body, "Vexlink").Allows("/site/index.html"));

    // A drip in progress and a huge page nobody reads do not hold the end.
    std::vector<int> clients;
    for (const char* target : {"/drip/", "/huge/big.html"}) {
        // Opened by hand because Fetch closes its connection before it returns, and these two must
        // still be open when the signal arrives.
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(site.port));
        inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        std::string request = "GET ";
        request += target;
        request += " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        pollfd p{fd, POLLIN, 0};
        // Waits up to 5 s for the first bytes, so that both answers are under way before SIGTERM
        // is sent.
        EXPECT_EQ(poll(&p, 1, 5000), 1);
        clients.push_back(fd);
    }
    site.child->Signal(SIGTERM);
    EXPECT_EQ(site.child->Finish(5), 0);
    // Closed only after the script has ended; closing sooner could end the two answers by itself
    // and prove nothing about the signal.
    for (int fd : clients) close(fd);
}

}  // namespace
