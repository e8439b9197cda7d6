// Fetches of the remote checker (RemoteChecker::Fetch) against scripted servers on 127.0.0.1:
// which bodies are read and which are not, the bound of a body, redirects followed as fetches or
// checked, and the cache, which keeps only the answers whose body is not read.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "net/remote_checker.h"
#include "remote_outcome.h"
#include "support/site_server.h"
#include "support/temp_tree.h"
#include "support/test_servers.h"

namespace {

using Request = ScriptedServer::Request;
using Stop = const std::atomic<bool>&;

RemoteOptions Options() {
    RemoteOptions options;
    options.timeoutSeconds = 2;
    return options;
}

std::shared_ptr<const FetchOptions> ReadHtml(std::size_t maxBody = 1000) {
    auto how = std::make_shared<FetchOptions>();
    how->maxBody = maxBody;
    how->bodyTypes = {"text/html"};
    return how;
}

std::string Answer(int status, const std::string& type, const std::string& body,
                   const std::string& headers = "") {
    return ScriptedAnswer(status, "Content-Type: " + type + "\r\n" + headers, body.size()) + body;
}

// The requests of a server as "METHOD target" lines.
std::vector<std::string> Asked(ScriptedServer& server) {
    std::vector<std::string> lines;
    for (const Request& r : server.Received()) lines.push_back(r.method + " " + r.target);
    return lines;
}

// A site of a few answers, by path.
ScriptedServer::Handler Site(int otherPort) {
    return [otherPort](int fd, const Request& r, Stop stop) {
        std::string answer;
        if (r.target == "/page.html") {
            answer = Answer(200, "Text/HTML; charset=utf-8", "<a href=x.html>x</a>");
        } else if (r.target == "/picture.png") {
            answer = Answer(200, "image/png", std::string(5000, 'p'));
        } else if (r.target == "/missing.html") {
            answer = Answer(404, "text/html", "<h1>not here</h1>");
        } else if (r.target == "/big.html") {
            answer = Answer(200, "text/html", std::string(1001, 'b'));
        } else if (r.target == "/chunked.html") {
            std::string chunk(600, 'c');
            char size[16];
            std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
            answer =
                "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                "Transfer-Encoding: chunked\r\n\r\n" +
                std::string(size) + chunk + "\r\n" + size + chunk + "\r\n0\r\n\r\n";
        } else if (r.target == "/cut.html") {
            // The answer promises more than it sends, then the connection closes.
            answer = ScriptedAnswer(200, "Content-Type: text/html\r\nConnection: close\r\n", 500) +
                     std::string(100, 'x');
        } else if (r.target == "/moved.html") {
            answer = ScriptedAnswer(301, "Location: /page.html\r\n");
        } else if (r.target == "/away.html") {
            answer = ScriptedAnswer(302, "Location: http://localhost:" + std::to_string(otherPort) +
                                             "/elsewhere.html\r\n");
        } else {
            answer = Answer(404, "text/plain", "no");
        }
        SendUnlessStopped(fd, answer, stop);
    };
}

// An HTML answer's body is read whole, with one GET; a picture's is not, and neither is the body
// of an answer that is not a 2xx.
TEST(RemoteFetch, ReadsTheBodiesOfHtmlAnswersOnly) {
    ScriptedServer server(Site(0), KeepAlive());
    ASSERT_NE(server.Port(), 0);
    RemoteChecker checker(Options());
    const RemoteChecker::CheckId page = checker.Fetch(server.Url("/page.html"), ReadHtml());
    const RemoteOutcome& o = Outcome(checker, page);
    EXPECT_TRUE(o.fetched);
    EXPECT_EQ(o.finalStatus, 200);
    EXPECT_EQ(o.verdict, RemoteVerdict::kOK);
    EXPECT_EQ(o.finalURL, server.Url("/page.html"));
    EXPECT_EQ(o.contentType, "Text/HTML; charset=utf-8");
    EXPECT_EQ(MediaTypeOf(o.contentType), "text/html");
    EXPECT_TRUE(o.typeRead);
    EXPECT_TRUE(o.bodyRead);
    EXPECT_EQ(checker.TakeBody(page), "<a href=x.html>x</a>");
    EXPECT_EQ(checker.TakeBody(page), "");  // taken once

    const RemoteOutcome& picture =
        Outcome(checker, checker.Fetch(server.Url("/picture.png"), ReadHtml()));
    EXPECT_EQ(picture.finalStatus, 200);
    EXPECT_FALSE(picture.typeRead);
    EXPECT_FALSE(picture.bodyRead);
    EXPECT_EQ(picture.contentLength, 5000);
    EXPECT_TRUE(picture.body.empty());

    const RemoteOutcome& missing =
        Outcome(checker, checker.Fetch(server.Url("/missing.html"), ReadHtml()));
    EXPECT_EQ(missing.finalStatus, 404);
    EXPECT_EQ(missing.verdict, RemoteVerdict::kBroken);
    EXPECT_FALSE(missing.typeRead);
    EXPECT_TRUE(missing.body.empty());
    EXPECT_EQ(missing.note, "HTTP status 404");

    EXPECT_EQ(Asked(server), (std::vector<std::string>{"GET /page.html", "GET /picture.png",
                                                       "GET /missing.html"}));
    EXPECT_EQ(checker.Count().fetches, 3u);
    EXPECT_EQ(checker.Count().heads + checker.Count().gets, 0u);
}

// A body longer than the bound is not kept, whether its length is announced or it comes in
// chunks; a body that stops before its end is not kept either, and says why.
TEST(RemoteFetch, BodiesBeyondTheBoundOrCutShortAreNotKept) {
    ScriptedServer server(Site(0), KeepAlive());
    ASSERT_NE(server.Port(), 0);
    RemoteChecker checker(Options());
    for (const char* path : {"/big.html", "/chunked.html"}) {
        SCOPED_TRACE(path);
        const RemoteChecker::CheckId id = checker.Fetch(server.Url(path), ReadHtml(1000));
        const RemoteOutcome& o = Outcome(checker, id);
        EXPECT_EQ(o.finalStatus, 200);
        EXPECT_TRUE(o.typeRead);
        EXPECT_TRUE(o.bodyTooLarge);
        EXPECT_FALSE(o.bodyRead);
        EXPECT_EQ(checker.TakeBody(id), "");
    }
    // Exactly the bound is kept (another checker: the same URL is one fetch per checker).
    RemoteChecker second(Options());
    const RemoteChecker::CheckId fits = second.Fetch(server.Url("/big.html"), ReadHtml(1001));
    EXPECT_TRUE(Outcome(second, fits).bodyRead);
    EXPECT_EQ(second.TakeBody(fits).size(), 1001u);

    // A server that closes each connection after its answer.
    ScriptedServer closing(Site(0), ScriptedServer::HandlerOptions{});
    const RemoteOutcome& cut =
        Outcome(checker, checker.Fetch(closing.Url("/cut.html"), ReadHtml()));
    EXPECT_EQ(cut.finalStatus, 200);
    EXPECT_FALSE(cut.bodyRead);
    EXPECT_FALSE(cut.bodyProblem.empty());
}

// A redirect that the fetch follows is fetched in turn; one that leads where it does not follow
// is checked (HEAD), its body never read, and the outcome says the fetch left its scope.
TEST(RemoteFetch, RedirectsOutOfScopeAreCheckedNotFetched) {
    ScriptedServer other(
        [](int fd, const Request&, Stop stop) {
            SendUnlessStopped(fd, Answer(200, "text/html", "<p>elsewhere</p>"), stop);
        },
        KeepAlive());
    ScriptedServer server(Site(other.Port()), KeepAlive());
    ASSERT_NE(server.Port(), 0);
    ASSERT_NE(other.Port(), 0);
    auto how = std::make_shared<FetchOptions>(*ReadHtml());
    const std::string own = server.Url("/");
    how->follow = [own](std::string_view url) { return url.substr(0, own.size()) == own; };
    RemoteChecker checker(Options());

    const RemoteChecker::CheckId moved = checker.Fetch(server.Url("/moved.html"), how);
    const RemoteOutcome& in = Outcome(checker, moved);
    EXPECT_EQ(in.firstStatus, 301);
    EXPECT_EQ(in.finalStatus, 200);
    EXPECT_EQ(in.finalURL, server.Url("/page.html"));
    EXPECT_FALSE(in.leftScope);
    EXPECT_TRUE(in.bodyRead);
    EXPECT_EQ(checker.TakeBody(moved), "<a href=x.html>x</a>");

    const RemoteChecker::CheckId away = checker.Fetch(server.Url("/away.html"), how);
    const RemoteOutcome& out = Outcome(checker, away);
    EXPECT_EQ(out.firstStatus, 302);
    EXPECT_EQ(out.finalStatus, 200);
    EXPECT_TRUE(out.leftScope);
    EXPECT_FALSE(out.typeRead);
    EXPECT_EQ(out.finalURL, "http://localhost:" + std::to_string(other.Port()) + "/elsewhere.html");
    EXPECT_EQ(checker.TakeBody(away), "");
    std::vector<Request> asked = other.Received();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].method, "HEAD");
}

// The bodies held at once keep to the checker's bound: twenty pages of 100 KiB (every other one
// in chunks, without a length), taken in order behind a first one that comes late, are held a
// few at a time, each whole; without a bound, most of them at once. Over TLS and HTTP/2 (one
// connection for all, nginx) too.
TEST(RemoteFetch, TheBodiesHeldAtOnceKeepToTheirBound) {
    constexpr std::size_t kPage = 100 * 1024;
    constexpr int kPages = 20;
    auto body = [](int n) { return std::string(kPage, static_cast<char>('a' + n % 26)); };
    // "/N" and "/N.html", piece by piece (GCC 12's -O3 warns wrongly on "/" + std::to_string).
    auto path = [](int n, const char* suffix) {
        std::string p = "/";
        p += std::to_string(n);
        p += suffix;
        return p;
    };
    ScriptedServer server(
        [body](int fd, const Request& r, Stop stop) {
            const int n = std::atoi(r.target.c_str() + 1);
            if (n == 0 && !PauseUnlessClosed(fd, 300, stop)) return;
            const std::string page = body(n);
            std::string answer;
            if (n % 2 == 1) {
                answer = Answer(200, "text/html", page);
            } else {
                answer =
                    "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                    "Transfer-Encoding: chunked\r\n\r\n";
                for (std::size_t at = 0; at < page.size(); at += 16384) {
                    const std::string chunk = page.substr(at, 16384);
                    char size[16];
                    std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
                    answer += size + chunk + "\r\n";
                }
                answer += "0\r\n\r\n";
            }
            SendUnlessStopped(fd, answer, stop);
        },
        KeepAlive());
    ASSERT_NE(server.Port(), 0);
    struct Row {
        const char* name;
        std::size_t bound;
    } rows[] = {{"bound", 3 * kPage}, {"none", 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RemoteChecker checker(Options());
        checker.BoundHeldBodies(row.bound);
        std::vector<RemoteChecker::CheckId> ids;
        for (int n = 0; n < kPages; ++n) {
            ids.push_back(checker.Fetch(server.Url(path(n, "")), ReadHtml(kPage)));
        }
        for (int n = 0; n < kPages; ++n) {
            const RemoteOutcome& o = Outcome(checker, ids[static_cast<std::size_t>(n)]);
            EXPECT_TRUE(o.bodyRead) << n << ": " << o.note;
            EXPECT_EQ(checker.TakeBody(ids[static_cast<std::size_t>(n)]), body(n)) << n;
        }
        const std::size_t most = checker.Count().mostBodyBytes;
        if (row.bound > 0) {
            // The late first page and two more in flight, or their bodies waiting; one more
            // only when none is in flight (the late page ended, its body not yet taken).
            EXPECT_LE(most, row.bound + kPage) << most;
            EXPECT_GE(most, row.bound) << most;
            EXPECT_EQ(checker.Count().fetches, static_cast<unsigned long>(kPages));
        } else {
            EXPECT_GT(most, 6 * kPage) << most;
        }
    }
    EXPECT_EQ(server.Received().size(), 2u * kPages);

    // nginx over TLS: every page on one HTTP/2 connection, the bound held as well.
    TempTree site;
    for (int n = 0; n < kPages; ++n) site.Write(std::to_string(n) + ".html", body(n));
    SiteServer tls(site.Root(), "", SiteServer::Scheme::kHttps);
    ASSERT_EQ(tls.Error(), "");
    RemoteOptions options = Options();
    options.caFile = tls.CAFile();
    RemoteChecker checker(options);
    checker.BoundHeldBodies(3 * kPage);
    std::vector<RemoteChecker::CheckId> ids;
    for (int n = 0; n < kPages; ++n) {
        ids.push_back(checker.Fetch(tls.Url(path(n, ".html")), ReadHtml(kPage)));
    }
    for (int n = 0; n < kPages; ++n) {
        const RemoteOutcome& o = Outcome(checker, ids[static_cast<std::size_t>(n)]);
        EXPECT_TRUE(o.bodyRead) << n << ": " << o.note;
        EXPECT_EQ(checker.TakeBody(ids[static_cast<std::size_t>(n)]), body(n)) << n;
    }
    EXPECT_LE(checker.Count().mostBodyBytes, 4 * kPage);
    EXPECT_EQ(checker.Count().connections, 1u);
}

// Only answers whose body is not read go into the cache: a second checker on the same cache
// fetches the page again and takes the picture's outcome from the cache.
TEST(RemoteFetch, TheCacheKeepsOnlyAnswersWhoseBodyIsNotRead) {
    TempTree dir;
    ScriptedServer server(Site(0), KeepAlive());
    ASSERT_NE(server.Port(), 0);
    RemoteOptions options = Options();
    std::string warning;
    options.cache = OutcomeCache::Open(dir.Path("cache.sqlite"), &warning);
    ASSERT_NE(options.cache, nullptr) << warning;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        {
            // The checker records an outcome after it has published it: the cache holds
            // everything once the checker is gone.
            RemoteChecker checker(options);
            const RemoteOutcome& page =
                Outcome(checker, checker.Fetch(server.Url("/page.html"), ReadHtml()));
            const RemoteOutcome& picture =
                Outcome(checker, checker.Fetch(server.Url("/picture.png"), ReadHtml()));
            EXPECT_FALSE(page.cached);
            EXPECT_TRUE(page.bodyRead);
            EXPECT_EQ(picture.cached, run == 1);
            EXPECT_EQ(picture.verdict, RemoteVerdict::kOK);
            EXPECT_EQ(picture.finalURL, server.Url("/picture.png"));
            // A check of the same URL is an entry of its own, cached as checks are.
            EXPECT_EQ(Outcome(checker, checker.Submit(server.Url("/picture.png"))).cached,
                      run == 1);
        }
        options.cache->Flush();
    }
    EXPECT_EQ(Asked(server), (std::vector<std::string>{"GET /page.html", "GET /picture.png",
                                                       "HEAD /picture.png", "GET /page.html"}));
}

}  // namespace
