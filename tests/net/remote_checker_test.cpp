// The remote checker against nginx and scripted servers on 127.0.0.1: the outcome of each kind
// of answer, and the requests each server received for it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "net/remote_checker.h"
#include "remote_outcome.h"
#include "support/temp_tree.h"
#include "support/test_servers.h"

namespace {

using Clock = std::chrono::steady_clock;
using Request = ScriptedServer::Request;
using Stop = const std::atomic<bool>&;

// A handler that sends the same answer to every request.
ScriptedServer::Handler Always(std::string answer) {
    // The text is captured by value because the handler is used long after this function has
    // returned.
    return [answer](int fd, const Request&, Stop stop) { SendUnlessStopped(fd, answer, stop); };
}

// The methods of the requests a server received, in order: "HEAD GET".
std::string Methods(ScriptedServer& server) {
    std::string methods;
    // The order is that of arrival at the server, so with one check at a time it shows which
    // request followed which.
    for (const Request& r : server.Received()) methods += (methods.empty() ? "" : " ") + r.method;
    return methods;
}

// The default of 5 seconds is ample for servers on the same machine; tests about time-outs pass
// their own value.
RemoteOptions Options(unsigned timeoutSeconds = 5) {
    RemoteOptions options;
    options.timeoutSeconds = timeoutSeconds;
    return options;
}

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Waits (at most 60 s, far beyond any time-out used here) for a check to end.
// One check per key: the same URL again, with a fragment, or with the host in capitals sends
// nothing more.
TEST(RemoteChecker, OneRequestPerDistinctURL) {
    ScriptedServer server(Always(ScriptedAnswer(200)), KeepAlive());
    ASSERT_NE(server.Port(), 0);
    const std::string port = std::to_string(server.Port());
    RemoteChecker checker(Options());
    RemoteChecker::CheckId a = checker.Submit(server.Url("/same.html"));
    EXPECT_EQ(checker.Submit(server.Url("/same.html")), a);
    EXPECT_EQ(checker.Submit(server.Url("/same.html#part")), a);
    RemoteChecker::CheckId b = checker.Submit("http://localhost:" + port + "/same.html");
    EXPECT_NE(b, a);
    EXPECT_EQ(checker.Submit("http://LocalHost:" + port + "/same.html#x"), b);
    EXPECT_EQ(checker.Submit("HTTP://LOCALHOST:" + port + "/same.html"), b);
    EXPECT_EQ(Outcome(checker, a).finalStatus, 200);
    EXPECT_EQ(Outcome(checker, b).finalStatus, 200);
    EXPECT_EQ(Methods(server), "HEAD HEAD");
    for (const Request& r : server.Received()) EXPECT_EQ(r.target, "/same.html");
    // The default port is the same check as none.
    EXPECT_EQ(checker.Submit("http://Nonexistent.INVALID:80/a#b"),
              checker.Submit("http://nonexistent.invalid/a"));
}

// A HEAD that a server refuses (a status of 400 or more, or no answer) is asked once more with
// a GET, which reads only the header section.
TEST(RemoteChecker, ARefusedHeadIsFollowedByOneGet) {
    auto byMethod = [](std::string head, std::string get) -> ScriptedServer::Handler {
        return [head, get](int fd, const Request& r, Stop stop) {
            const std::string& answer = r.method == "HEAD" ? head : get;
            if (!answer.empty()) SendUnlessStopped(fd, answer, stop);
            // An empty answer closes the connection without a word.
            if (answer.empty()) shutdown(fd, SHUT_RDWR);
        };
    };
    const std::string paris = "Location: Paris\r\n";
    struct Row {
        const char* name;
        ScriptedServer::Handler handler;
        long status;
        const char* note;
        const char* methods;
    } rows[] = {
        {"HEAD answered 405", byMethod(ScriptedAnswer(405), ScriptedAnswer(200)), 200,
         "HTTP status 200 (GET after HEAD answered 405)", "HEAD GET"},
        {"HEAD closed without an answer", byMethod("", ScriptedAnswer(200)), 200,
         "HTTP status 200 (GET after HEAD failed)", "HEAD GET"},
        // Regression: an answer without a status line ended the check with no GET.
        {"HEAD answered without a status line", byMethod("garbled\r\n\r\n", ScriptedAnswer(200)),
         200, "HTTP status 200 (GET after HEAD failed)", "HEAD GET"},
        {"HEAD answered a header line only", byMethod("Server: x\r\n\r\n", ScriptedAnswer(200)),
         200, "HTTP status 200 (GET after HEAD failed)", "HEAD GET"},
        {"HEAD answered a broken status line",
         byMethod("HTTP/1.1 2x0 OK\r\n\r\n", ScriptedAnswer(200)), 200,
         "HTTP status 200 (GET after HEAD failed)", "HEAD GET"},
        {"the GET's body holds a Location line",
         byMethod(ScriptedAnswer(501), ScriptedAnswer(200, "", 17) + paris), 200,
         "HTTP status 200 (GET after HEAD answered 501)", "HEAD GET"},
        {"the GET's body never ends",
         [](int fd, const Request& r, Stop stop) {
             if (r.method == "HEAD") {
                 SendUnlessStopped(fd, ScriptedAnswer(405), stop);
                 return;
             }
             SendUnlessStopped(fd, ScriptedAnswer(200, "", 1000000000), stop);
             while (SendUnlessStopped(fd, std::string(4096, 'x'), stop)) {
             }
         },
         200, "HTTP status 200 (GET after HEAD answered 405)", "HEAD GET"},
        {"both answered 404", byMethod(ScriptedAnswer(404), ScriptedAnswer(404)), 404,
         "HTTP status 404 (GET after HEAD answered 404)", "HEAD GET"},
        {"both closed without an answer", byMethod("", ""), URL_NO_ANSWER,
         "no answer: Empty reply from server", "HEAD GET"},
        {"HEAD answered 200", byMethod(ScriptedAnswer(200), ScriptedAnswer(500)), 200,
         "HTTP status 200", "HEAD"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedServer server(row.handler, KeepAlive());
        RemoteChecker checker(Options());
        const RemoteOutcome& o = Outcome(checker, checker.Submit(server.Url("/page.html")));
        EXPECT_EQ(o.firstStatus, row.status);
        EXPECT_EQ(o.finalStatus, row.status);
        EXPECT_EQ(o.movedTo, "");
        EXPECT_EQ(o.note, row.note);
        EXPECT_EQ(Methods(server), row.methods);
        RemoteChecker::Counters count = checker.Count();
        EXPECT_EQ(count.heads, 1u);
        EXPECT_EQ(count.gets, std::string(row.methods) == "HEAD GET" ? 1u : 0u);
    }
}

// A host that refused HEAD twice (a GET then had an answer below 400) gets GET only for the rest
// of the search, still reading only the header section; HEADs whose GETs agree teach nothing.
// A small body is read to its end, so that the connection stays open; a large one closes it.
TEST(RemoteChecker, AHostThatRefusedHeadTwiceGetsGetOnly) {
    auto byMethod = [](std::string head, std::string get) -> ScriptedServer::Handler {
        return [head, get](int fd, const Request& r, Stop stop) {
            const std::string& answer = r.method == "HEAD" ? head : get;
            if (answer.empty()) {
                shutdown(fd, SHUT_RDWR);  // closes without a word
                return;
            }
            SendUnlessStopped(fd, answer, stop);
            // The body it announced, never ending, for a GET that read past the header section.
            const bool endless = answer.find("Content-Length: 1000000000") != std::string::npos;
            while (endless && SendUnlessStopped(fd, std::string(4096, 'x'), stop)) {
            }
        };
    };
    const std::string endless = ScriptedAnswer(200, "", 1000000000);
    struct Row {
        const char* name;
        ScriptedServer::Handler handler;
        long status;
        const char* lastNote;  // of the fourth URL
        const char* methods;
        int connections;
    } rows[] = {
        {"HEAD answered 405, endless bodies", byMethod(ScriptedAnswer(405), endless), 200,
         "HTTP status 200 (GET, as this host refuses HEAD)", "HEAD GET HEAD GET GET GET", 4},
        {"HEAD answered 405, small bodies",
         byMethod(ScriptedAnswer(405), ScriptedAnswer(200, "", 3000) + std::string(3000, 'x')), 200,
         "HTTP status 200 (GET, as this host refuses HEAD)", "HEAD GET HEAD GET GET GET", 1},
        {"HEAD closed without an answer", byMethod("", endless), 200,
         "HTTP status 200 (GET, as this host refuses HEAD)", "HEAD GET HEAD GET GET GET", 6},
        {"both answered 404", byMethod(ScriptedAnswer(404), ScriptedAnswer(404)), 404,
         "HTTP status 404 (GET after HEAD answered 404)", "HEAD GET HEAD GET HEAD GET HEAD GET", 1},
    };
    DebugLogScope log;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedServer server(row.handler, KeepAlive());
        RemoteOptions options = Options();
        options.perHost = 1;  // one after the other, so that each check knows the ones before
        RemoteChecker checker(options);
        std::vector<RemoteChecker::CheckId> ids;
        for (const char* page : {"/a.html", "/b.html", "/c.html", "/d.html"}) {
            ids.push_back(checker.Submit(server.Url(page)));
        }
        for (RemoteChecker::CheckId id : ids)
            EXPECT_EQ(Outcome(checker, id).finalStatus, row.status);
        EXPECT_EQ(Outcome(checker, ids.back()).note, row.lastNote);
        EXPECT_EQ(Methods(server), row.methods);
        EXPECT_EQ(server.Connections(), row.connections);
        const std::string learned =
            "http://127.0.0.1:" + std::to_string(server.Port()) + " refuses HEAD: GET from now on";
        EXPECT_EQ(log.Log().find(learned) != std::string::npos, row.status == 200) << log.Log();
    }
}

// A 429, or a 503 that names a wait (Retry-After, RateLimit-Reset, X-RateLimit-Reset), is asked
// again after the wait, at most three times; a 429 that names none after 1 s; a 503 that names
// none stands.
TEST(RemoteChecker, RefusalsAreAskedAgainAfterTheirWaitThreeTimesAtMost) {
    // Answers the first `refusals` requests with `status` and the header, the rest with 200.
    auto refusing = [](int refusals, int status, std::string header) {
        auto count = std::make_shared<std::atomic<int>>(0);
        return [=](int fd, const Request&, Stop stop) {
            int n = ++*count;
            SendUnlessStopped(
                fd, n <= refusals ? ScriptedAnswer(status, header) : ScriptedAnswer(200), stop);
        };
    };
    struct Row {
        const char* name;
        ScriptedServer::Handler handler;
        long status;
        const char* note;
        const char* methods;
        double leastSeconds;  // the waits the server asked for
    } rows[] = {
        {"429, Retry-After 1", refusing(1, 429, "Retry-After: 1\r\n"), 200, "HTTP status 200",
         "HEAD HEAD", 1.0},
        {"429, RateLimit-Reset 1", refusing(1, 429, "RateLimit-Reset: 1\r\n"), 200,
         "HTTP status 200", "HEAD HEAD", 1.0},
        {"429, X-RateLimit-Reset as a Unix time",
         [count = std::make_shared<std::atomic<int>>(0)](int fd, const Request&, Stop stop) {
             const std::string reset = std::to_string(time(nullptr) + 2);
             SendUnlessStopped(fd,
                               ++*count == 1
                                   ? ScriptedAnswer(429, "X-RateLimit-Reset: " + reset + "\r\n")
                                   : ScriptedAnswer(200),
                               stop);
         },
         200, "HTTP status 200", "HEAD HEAD", 1.0},
        {"503, X-RateLimit-Reset 1", refusing(1, 503, "X-RateLimit-Reset: 1\r\n"), 200,
         "HTTP status 200", "HEAD HEAD", 1.0},
        {"503, RateLimit in the combined form",
         refusing(1, 503, "RateLimit: limit=10, remaining=0, reset=1\r\n"), 200, "HTTP status 200",
         "HEAD HEAD", 1.0},
        {"429, RateLimit with a negative reset (a 429 that names no wait)",
         refusing(1, 429, "RateLimit: limit=10, remaining=0, reset=-30\r\n"), 200,
         "HTTP status 200", "HEAD HEAD", 1.0},
        {"503, RateLimit with a reset that is not a number: it stands",
         refusing(9, 503, "RateLimit: remaining=0, reset=soon\r\n"), 503,
         "HTTP status 503 (GET after HEAD answered 503)", "HEAD GET", 0},
        {"429 that names no wait", refusing(1, 429, ""), 200, "HTTP status 200", "HEAD HEAD", 1.0},
        {"429, a reset that is not a number", refusing(1, 429, "RateLimit-Reset: soon\r\n"), 200,
         "HTTP status 200", "HEAD HEAD", 1.0},
        {"503, Retry-After as a date in the past",
         refusing(1, 503, "Retry-After: Wed, 21 Oct 2015 07:28:00 GMT\r\n"), 200, "HTTP status 200",
         "HEAD HEAD", 0},
        {"429 four times", refusing(4, 429, "Retry-After: 0\r\n"), 429,
         "HTTP status 429 after 3 retries", "HEAD HEAD HEAD HEAD", 0},
        {"503 without Retry-After", refusing(9, 503, ""), 503,
         "HTTP status 503 (GET after HEAD answered 503)", "HEAD GET", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedServer server(row.handler, KeepAlive());
        RemoteChecker checker(Options());
        auto start = Clock::now();
        const RemoteOutcome& o = Outcome(checker, checker.Submit(server.Url("/busy.html")));
        EXPECT_GE(SecondsSince(start), row.leastSeconds);
        EXPECT_EQ(o.finalStatus, row.status);
        EXPECT_EQ(o.firstStatus, row.status);
        EXPECT_EQ(o.note, row.note);
        EXPECT_EQ(Methods(server), row.methods);
    }
}

// A host that takes 4 requests at a time and 20 a second, answers each after 100 ms, and
// refuses the rest at once with 429 and Retry-After: 1: every link ends 200, never more than
// HTTPPerHost are in flight, and after the first refusal the host still gets requests side by
// side (it once got one at a time for the rest of the search).
TEST(RemoteChecker, ARateLimitedHostIsPacedToWhatItTakes) {
    struct Limiter {
        std::mutex lock;
        std::deque<Clock::time_point> accepted;  // of the last second
        int answering = 0;                       // accepted requests being answered
        int asked = 0;                           // requests being read or answered
        int mostAsked = 0;
        int mostAnsweringAfterRefusal = 0;
        int refusals = 0;
    };
    auto limiter = std::make_shared<Limiter>();
    ScriptedServer server(
        [limiter](int fd, const Request&, Stop stop) {
            bool allow = false;
            {
                std::lock_guard<std::mutex> guard(limiter->lock);
                const auto now = Clock::now();
                while (!limiter->accepted.empty() &&
                       now - limiter->accepted.front() >= std::chrono::seconds(1)) {
                    limiter->accepted.pop_front();
                }
                limiter->mostAsked = std::max(limiter->mostAsked, ++limiter->asked);
                allow = limiter->answering < 4 && limiter->accepted.size() < 20;
                if (allow) {
                    limiter->accepted.push_back(now);
                    ++limiter->answering;
                    if (limiter->refusals > 0) {
                        limiter->mostAnsweringAfterRefusal =
                            std::max(limiter->mostAnsweringAfterRefusal, limiter->answering);
                    }
                } else {
                    ++limiter->refusals;
                }
            }
            if (allow) PauseUnlessClosed(fd, 100, stop);
            SendUnlessStopped(
                fd, allow ? ScriptedAnswer(200) : ScriptedAnswer(429, "Retry-After: 1\r\n"), stop);
            std::lock_guard<std::mutex> guard(limiter->lock);
            --limiter->asked;
            if (allow) --limiter->answering;
        },
        KeepAlive());
    RemoteOptions options = Options();
    options.connections = 16;
    options.perHost = 8;
    RemoteChecker checker(options);
    std::vector<RemoteChecker::CheckId> ids;
    for (int i = 0; i < 60; ++i) {
        std::string path = "/p";
        path += std::to_string(i);
        ids.push_back(checker.Submit(server.Url(path)));
    }
    for (RemoteChecker::CheckId id : ids) {
        const RemoteOutcome& o = Outcome(checker, id);
        EXPECT_EQ(o.finalStatus, 200) << o.note;
        EXPECT_EQ(o.note, "HTTP status 200");
    }
    std::lock_guard<std::mutex> guard(limiter->lock);
    EXPECT_GT(limiter->refusals, 0);
    EXPECT_LE(limiter->mostAsked, 8);
    EXPECT_GE(limiter->mostAnsweringAfterRefusal, 2);
    EXPECT_EQ(checker.Count().gets, 0u);
}

// An answer that says no request is left holds the next request to that host until its
// reset: in the separate fields and in the combined RateLimit field.
TEST(RemoteChecker, AnAnswerWithNoRequestLeftHoldsTheNext) {
    for (const char* fields : {"RateLimit-Remaining: 0\r\nRateLimit-Reset: 1\r\n",
                               "RateLimit: limit=10, remaining=0, reset=1\r\n",
                               "RateLimit: \"default\";q=10;r=0;t=1\r\n"}) {
        SCOPED_TRACE(fields);
        auto arrivals = std::make_shared<std::vector<Clock::time_point>>();
        auto lock = std::make_shared<std::mutex>();
        const std::string answer = ScriptedAnswer(200, fields);
        ScriptedServer server(
            [arrivals, lock, answer](int fd, const Request&, Stop stop) {
                {
                    std::lock_guard<std::mutex> guard(*lock);
                    arrivals->push_back(Clock::now());
                }
                SendUnlessStopped(fd, answer, stop);
            },
            KeepAlive());
        RemoteOptions options = Options();
        options.perHost = 1;
        RemoteChecker checker(options);
        RemoteChecker::CheckId a = checker.Submit(server.Url("/a.html"));
        RemoteChecker::CheckId b = checker.Submit(server.Url("/b.html"));
        EXPECT_EQ(Outcome(checker, a).finalStatus, 200);
        EXPECT_EQ(Outcome(checker, b).finalStatus, 200);
        std::lock_guard<std::mutex> guard(*lock);
        ASSERT_EQ(arrivals->size(), 2u);
        EXPECT_GE(std::chrono::duration<double>((*arrivals)[1] - (*arrivals)[0]).count(), 0.9);
    }
}

// A slot that frees goes to the host with the most checks waiting, not back to the host whose
// request ended: with one connection in all, a quick host of 2 links whose first holds the slot
// while a slow one of 10 waits, the slow one gets the slot each time it frees and the quick
// one's last link waits for its turn (it once took its own slot back at once, again and again,
// while the slow host, which sets the end of the run, waited). One connection, so that the slots
// free one at a time (two that free together go one to each host in turn, as they should) and
// the server sees the requests in the order they start (a new connection is slower than an idle
// one, so with two the server's order was not the checker's).
TEST(RemoteChecker, AFreeSlotGoesToTheHostWithTheMostChecksWaiting) {
    auto order = std::make_shared<std::vector<std::string>>();
    auto lock = std::make_shared<std::mutex>();
    ScriptedServer server(
        [order, lock](int fd, const Request& r, Stop stop) {
            const bool byName = r.text.find("Host: localhost:") != std::string::npos;
            const bool holds = r.text.find(" /hold") != std::string::npos;
            {
                std::lock_guard<std::mutex> guard(*lock);
                order->push_back(byName ? "small" : "big");
            }
            PauseUnlessClosed(fd, holds ? 200 : 10, stop);
            SendUnlessStopped(fd, ScriptedAnswer(200), stop);
        },
        KeepAlive());
    RemoteOptions options = Options();
    options.connections = 1;
    options.perHost = 1;
    RemoteChecker checker(options);
    std::vector<RemoteChecker::CheckId> ids;
    const std::string port = std::to_string(server.Port());
    // The small host's first check takes the slot and holds it while every other check is
    // submitted, so that the order below does not depend on when the checker's thread wakes.
    ids.push_back(checker.Submit("http://localhost:" + port + "/hold"));
    const Clock::time_point start = Clock::now();
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(*lock);
            if (!order->empty()) break;
        }
        ASSERT_LT(SecondsSince(start), 30.0) << "the first check never reached the server";
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (int i = 0; i < 10; ++i) {
        std::string url = "http://127.0.0.1:";
        url += port;
        url += "/";
        url += std::to_string(i);
        ids.push_back(checker.Submit(url));
    }
    ids.push_back(checker.Submit("http://localhost:" + port + "/2"));
    for (RemoteChecker::CheckId id : ids) EXPECT_EQ(Outcome(checker, id).finalStatus, 200);
    std::lock_guard<std::mutex> guard(*lock);
    ASSERT_EQ(order->size(), 12u);
    // The slots the small host frees go to the host with ten checks waiting, not back to the
    // small host's second check: that one comes when the big host has one left at most.
    std::size_t lastSmall = 0;
    for (std::size_t i = 0; i < order->size(); ++i) {
        if ((*order)[i] == "small") lastSmall = i;
    }
    EXPECT_EQ(order->front(), "small") << ::testing::PrintToString(*order);
    EXPECT_GE(lastSmall, 10u) << ::testing::PrintToString(*order);
}

// HTTPInterval spaces the starts of the requests to one host; a host with a pace of its own
// keeps to that one. Both names reach the same server.
TEST(RemoteChecker, TheIntervalSpacesTheRequestsToEachHost) {
    struct Arrival {
        std::string host;
        Clock::time_point at;
    };
    auto arrivals = std::make_shared<std::vector<Arrival>>();
    auto lock = std::make_shared<std::mutex>();
    ScriptedServer server(
        [arrivals, lock](int fd, const Request& r, Stop stop) {
            {
                std::lock_guard<std::mutex> guard(*lock);
                const bool byName = r.text.find("Host: localhost:") != std::string::npos;
                arrivals->push_back(Arrival{byName ? "localhost" : "127.0.0.1", Clock::now()});
            }
            SendUnlessStopped(fd, ScriptedAnswer(200), stop);
        },
        KeepAlive());
    RemoteOptions options = Options();
    options.intervalMs = 100;
    options.hostPaces["localhost"] = HostPace{4, 250};
    RemoteChecker checker(options);
    std::vector<RemoteChecker::CheckId> ids;
    const std::string port = std::to_string(server.Port());
    for (int i = 0; i < 5; ++i) {
        const std::string page = "/" + std::to_string(i) + ".html";
        ids.push_back(checker.Submit("http://127.0.0.1:" + port + page));
        ids.push_back(checker.Submit("http://localhost:" + port + page));
    }
    for (RemoteChecker::CheckId id : ids) EXPECT_EQ(Outcome(checker, id).finalStatus, 200);
    std::lock_guard<std::mutex> guard(*lock);
    ASSERT_EQ(arrivals->size(), 10u);
    for (const auto& [host, leastGap] : {std::pair<std::string, double>{"127.0.0.1", 0.09},
                                         std::pair<std::string, double>{"localhost", 0.24}}) {
        SCOPED_TRACE(host);
        std::vector<Clock::time_point> times;
        for (const Arrival& a : *arrivals) {
            if (a.host == host) times.push_back(a.at);
        }
        ASSERT_EQ(times.size(), 5u);
        for (std::size_t i = 1; i < times.size(); ++i) {
            EXPECT_GE(std::chrono::duration<double>(times[i] - times[i - 1]).count(), leastGap);
        }
    }
}

// Regression: an HTTP/1.1 server that keeps the connection open after its answer must not hold
// the check until the time-out (the old reader waited for the close).
TEST(RemoteChecker, AKeepAliveServerThatNeverClosesAnswersAtOnce) {
    ScriptedServer server(
        [](int fd, const Request& r, Stop stop) {
            if (r.target == "/head.html" || r.method == "HEAD") {
                SendUnlessStopped(
                    fd, ScriptedAnswer(r.target == "/head.html" ? 200 : 405, "", 5000), stop);
                return;
            }
            SendUnlessStopped(fd, ScriptedAnswer(200, "", 5000) + "first bytes", stop);
            PauseUnlessClosed(fd, 60000, stop);
        },
        KeepAlive());
    const unsigned timeout = 30;
    for (const char* path : {"/head.html", "/get.html"}) {
        SCOPED_TRACE(path);
        auto start = Clock::now();
        RemoteOutcome o = CheckURL(server.Url(path), Options(timeout));
        EXPECT_EQ(o.finalStatus, 200) << o.note;
        EXPECT_LT(SecondsSince(start), timeout);
    }
    // The GET after the refused HEAD went over the same connection.
    EXPECT_EQ(Methods(server), "HEAD HEAD GET");
    EXPECT_EQ(server.Connections(), 2);
}

// Regression: a relative Location holding control bytes was neither made absolute nor
// followed. It is escaped as a browser does, and the server sees the escaped target.
TEST(RemoteChecker, ALocationWithControlBytesIsEscapedAndFollowed) {
    struct Row {
        const char* location;
        const char* target;  // the request the redirect leads to
    } rows[] = {
        {"new\x01page.html", "/dir/new%01page.html"},
        {"new page\t\x7F.html?q=a b", "/dir/new%20page%09%7F.html?q=a%20b"},
        {"/top\x1B[31m.html", "/top%1B[31m.html"},
        {"caf\xC3\xA9.html", "/dir/caf%c3%a9.html"},  // escaped by libcurl, in lower case
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.target);
        const std::string location = row.location;
        ScriptedServer server(
            [location](int fd, const Request& r, Stop stop) {
                const bool first = r.target == "/dir/from.html";
                SendUnlessStopped(fd,
                                  first ? ScriptedAnswer(302, "Location: " + location + "\r\n")
                                        : ScriptedAnswer(200),
                                  stop);
            },
            KeepAlive());
        RemoteChecker checker(Options());
        const RemoteOutcome& o = Outcome(checker, checker.Submit(server.Url("/dir/from.html")));
        EXPECT_EQ(o.firstStatus, 302);
        EXPECT_EQ(o.movedTo, server.Url(row.target));
        EXPECT_EQ(o.finalStatus, 200) << o.note;
        EXPECT_EQ(o.redirects, 1);
        std::vector<Request> received = server.Received();
        ASSERT_EQ(received.size(), 2u);
        EXPECT_EQ(received[1].target, row.target);
    }
}

TEST(RemoteChecker, HostsThatCannotBeReachedAreAskedOnce) {
    const int refused = FreePort();  // nobody listens there
    ASSERT_NE(refused, 0);
    const std::string closedPort = "http://127.0.0.1:" + std::to_string(refused);
    // The two links of a row go to one checker in turn. In the first two rows the second link must
    // be settled by what was learnt from the first, in spite of capitals and a default port. The
    // last two rows fail on the link itself, so nothing is sent for either.
    struct Row {
        std::string first;
        std::string second;  // another URL on the same host
        long status;
        const char* note;     // the start of the note
        unsigned long heads;  // requests sent for both
    } rows[] = {
        {"http://nonexistent.invalid/a.html", "http://NONEXISTENT.invalid:80/b.html", URL_NO_HOST,
         "host not found", 1},
        {closedPort + "/a.html", closedPort + "/b.html", URL_NO_CONNECTION,
         "connection failed: ", 1},
        {"ftp://127.0.0.1/a", "mailto:someone@example.org", URL_NOT_HTTP,
         "not an http or https URL", 0},
        {"http://127.0.0.1:70000/", "http://exa mple.org/", URL_NO_HOST, "malformed URL", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.first);
        // One checker serves both links, since it is the checker that remembers an unreachable
        // host.
        RemoteChecker checker(Options());
        const RemoteOutcome& first = Outcome(checker, checker.Submit(row.first));
        EXPECT_EQ(first.firstStatus, row.status);
        EXPECT_EQ(first.finalStatus, row.status);
        EXPECT_TRUE(first.Failed());
        // A search backwards from position 0 can match only at the very start, so this tests a
        // prefix. The rest of the note is the library's wording and may vary.
        EXPECT_EQ(first.note.rfind(row.note, 0), 0u) << first.note;
        // Ends at once, with the same outcome, nothing sent.
        const RemoteOutcome* second = checker.Find(checker.Submit(row.second));
        // Find does not wait, so a result straight after Submit shows that the check ended without
        // touching the network.
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second->finalStatus, row.status);
        EXPECT_EQ(second->note.rfind(row.note, 0), 0u) << second->note;
        EXPECT_EQ(checker.Count().heads, row.heads);
    }
}

// Connects a non-blocking socket to port; true when the connection was made within waitMs.
bool ConnectsWithin(int fd, int port, int waitMs) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The socket is non-blocking, so a connect still under way returns an error here and is waited
    // for below.
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
    pollfd p{fd, POLLOUT, 0};
    // Zero means that the time ran out with the connection still pending, the sign of a full
    // queue.
    return poll(&p, 1, waitMs) > 0;
}

// Time-outs while connecting, before and during the TLS handshake.
TEST(RemoteChecker, ConnectsThatNeverEndFailInTime) {
    // A listener whose queue is full and that never accepts: further connects hang unanswered.
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    // Port 0 was bound, so the number the system chose has to be read back.
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
    const int port = ntohs(a.sin_port);
    std::vector<int> fillers;
    bool full = false;
    // Each socket takes a place in the queue; the first one that hangs for 300 ms proves it full.
    for (int i = 0; i < 16 && !full; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        fillers.push_back(fd);
        full = !ConnectsWithin(fd, port, 300);
    }
    // If the system never fills the queue, the test fails here with its reason and not later with
    // a confusing status.
    ASSERT_TRUE(full) << "the listen queue never filled; the time-out cannot be shown here";
    // A server that takes the connection and never says a word of TLS.
    ScriptedServer silent(NeverAnswer(), ScriptedServer::Reads::Nothing);

    // The two rows stop at different stages. The first never gets a connection, the second gets
    // one but no handshake, and the status has to tell them apart although both end by the same
    // time-out.
    struct Row {
        std::string url;
        long status;
        const char* note;
    } rows[] = {
        {"http://127.0.0.1:" + std::to_string(port) + "/", URL_NO_CONNECTION,
         "connection failed: "},
        {"https://127.0.0.1:" + std::to_string(silent.Port()) + "/", URL_TLS_FAILED, "TLS: "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        auto start = Clock::now();
        RemoteOutcome o = CheckURL(row.url, Options(1));
        EXPECT_EQ(o.finalStatus, row.status) << o.note;
        EXPECT_EQ(o.note.rfind(row.note, 0), 0u) << o.note;
        // The time-out is 1 s, so ten leave a wide margin and still catch a check that hangs.
        EXPECT_LT(SecondsSince(start), 10.0);
    }
    // Closed only now, because closing the fillers earlier could let the connect under test go
    // through.
    for (int fd : fillers) close(fd);
    close(listener);
}

// The request line and headers for the forms a link may take.
TEST(RemoteChecker, URLFormsReachTheServerAsWritten) {
    ScriptedServer server(Always(ScriptedAnswer(200)), KeepAlive());
    const std::string port = std::to_string(server.Port());
    struct Row {
        std::string url;
        const char* target;
        const char* header;  // a header line the request must carry
    } rows[] = {
        {server.Url("/wiki/Special:Search"), "/wiki/Special:Search", "Host: 127.0.0.1:"},
        {"http://user:pw@127.0.0.1:" + port + "/private.html", "/private.html",
         "Authorization: Basic dXNlcjpwdw==\r\n"},
        {"http://127.0.0.1:" + port, "/", "User-Agent: Checker/2.0\r\n"},
        {server.Url("/a/../b.html?q=1"), "/a/../b.html?q=1", "Host: 127.0.0.1:"},
        // Regression: blanks and line ends of a link must not split the request line.
        {server.Url("/a b.html\r\nX-Injected: 1"), "/a%20b.html%0D%0AX-Injected:%201",
         "Host: 127.0.0.1:"},
        {server.Url("/caf\xC3\xA9\t\x7F?q=1%20"), "/caf%C3%A9%09%7F?q=1%20", "Host: 127.0.0.1:"},
    };
    RemoteOptions options = Options();
    options.userAgent = "Checker/2.0";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        const std::size_t before = server.Received().size();
        RemoteOutcome o = CheckURL(row.url, options);
        EXPECT_EQ(o.finalStatus, 200) << o.note;
        std::vector<Request> received = server.Received();
        ASSERT_EQ(received.size(), before + 1);
        EXPECT_EQ(received.back().method, "HEAD");
        EXPECT_EQ(received.back().target, row.target);
        EXPECT_NE(received.back().text.find(row.header), std::string::npos) << received.back().text;
    }

    ScriptedServer::HandlerOptions v6 = KeepAlive();
    v6.ipv6 = true;
    ScriptedServer server6(Always(ScriptedAnswer(200)), v6);
    if (server6.Port() == 0) GTEST_SKIP() << "no IPv6 loopback address ::1 on this machine";
    RemoteOutcome o = CheckURL(server6.Url("/v6.html"), Options());
    EXPECT_EQ(o.finalStatus, 200) << o.note;
    ASSERT_EQ(server6.Received().size(), 1u);
    EXPECT_NE(server6.Received()[0].text.find("Host: [::1]:"), std::string::npos);
}

// Cancel ends the checks in flight, those waiting for a slot and those waiting for a
// Retry-After within a second; the destructor of a checker with checks in flight likewise.
TEST(RemoteChecker, CancelEndsEveryCheck) {
    ScriptedServer silent(
        [](int fd, const Request&, Stop stop) { PauseUnlessClosed(fd, 60000, stop); },
        ScriptedServer::HandlerOptions{});
    ScriptedServer busy(Always(ScriptedAnswer(429, "Retry-After: 30\r\n")), KeepAlive());
    RemoteOptions options = Options(30);
    options.connections = 4;
    options.perHost = 2;
    auto checker = std::make_unique<RemoteChecker>(options);
    std::vector<RemoteChecker::CheckId> ids;
    ids.push_back(checker->Submit(busy.Url("/wait.html")));
    for (int i = 0; i < 20; ++i) {
        ids.push_back(checker->Submit(silent.Url("/s" + std::to_string(i))));
    }
    auto until = Clock::now() + std::chrono::seconds(10);
    while ((silent.Received().size() < 2 || busy.Received().empty()) && Clock::now() < until) {
        usleep(20000);
    }
    ASSERT_EQ(silent.Received().size(), 2u);  // two in flight, the rest waiting
    usleep(100000);                           // the 429 has been read
    auto start = Clock::now();
    checker->Cancel();
    for (RemoteChecker::CheckId id : ids) {
        const RemoteOutcome* o = checker->WaitFor(id, std::chrono::seconds(5));
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->finalStatus, URL_NO_ANSWER);
        EXPECT_EQ(o->note, "cancelled");
    }
    EXPECT_LT(SecondsSince(start), 5.0);
    // Checks submitted after the cancel end at once.
    const RemoteOutcome* later = checker->Find(checker->Submit(silent.Url("/later.html")));
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(later->note, "cancelled");

    checker = std::make_unique<RemoteChecker>(options);
    checker->Submit(silent.Url("/in-flight.html"));
    until = Clock::now() + std::chrono::seconds(10);
    while (silent.Received().size() < 3 && Clock::now() < until) usleep(20000);
    start = Clock::now();
    checker.reset();
    EXPECT_LT(SecondsSince(start), 5.0);
}

// Many links to one server run side by side within the limits, over kept-alive connections.
TEST(RemoteChecker, HundredLinksRunSideBySide) {
    ScriptedServer server(
        [](int fd, const Request&, Stop stop) {
            PauseUnlessClosed(fd, 50, stop);
            SendUnlessStopped(fd, ScriptedAnswer(200), stop);
        },
        KeepAlive());
    RemoteOptions options = Options();
    options.connections = 16;
    options.perHost = 6;
    RemoteChecker checker(options);
    std::vector<RemoteChecker::CheckId> ids;
    for (int i = 0; i < 100; ++i) {
        std::string path = "/";  // in steps: GCC 12's Release build warns wrongly on "/" + ...
        path += std::to_string(i);
        ids.push_back(checker.Submit(server.Url(path)));
    }
    for (RemoteChecker::CheckId id : ids) EXPECT_EQ(Outcome(checker, id).finalStatus, 200);
    EXPECT_EQ(server.Received().size(), 100u);
    EXPECT_GT(server.MostAtOnce(), 1);
    EXPECT_LE(server.MostAtOnce(), 6);
    RemoteChecker::Counters count = checker.Count();
    EXPECT_EQ(count.heads, 100u);
    EXPECT_EQ(count.gets, 0u);
    EXPECT_EQ(count.connections, static_cast<unsigned long>(server.Connections()));
    EXPECT_LE(count.connections, 6u);
}

// Connections are kept alive and reused: each host gets no more connections than two plus the
// requests it had in flight at once, also when there are more hosts than connections in all and
// the links to a host come in rounds, as a walk finds them.
TEST(RemoteChecker, EachHostUsesFewConnections) {
    std::vector<std::unique_ptr<ScriptedServer>> servers;
    for (int i = 0; i < 6; ++i) {
        servers.push_back(std::make_unique<ScriptedServer>(
            [](int fd, const Request&, Stop stop) {
                PauseUnlessClosed(fd, 20, stop);
                SendUnlessStopped(fd, ScriptedAnswer(200), stop);
            },
            KeepAlive()));
    }
    RemoteOptions options = Options();
    options.connections = 4;
    options.perHost = 2;
    RemoteChecker checker(options);
    for (int round = 0; round < 4; ++round) {
        std::vector<RemoteChecker::CheckId> ids;
        for (int page = 0; page < 3; ++page) {
            for (auto& server : servers) {
                // Appended piece by piece: "/" + std::to_string(...) makes GCC 12's -O3 warn
                // (-Wrestrict) about the copy inside the library.
                std::string path(1, '/');
                path += std::to_string(round);
                path += '-';
                path += std::to_string(page);
                ids.push_back(checker.Submit(server->Url(path)));
            }
        }
        for (RemoteChecker::CheckId id : ids) EXPECT_EQ(Outcome(checker, id).finalStatus, 200);
    }
    for (auto& server : servers) {
        EXPECT_EQ(server->Received().size(), 12u);
        EXPECT_LE(server->MostAtOnce(), 2);
        EXPECT_LE(server->Connections(), 2 + server->MostAtOnce()) << server->Connections();
    }
}

TEST(RemoteChecker, LogsEachRequestAndEachAnswer) {
    DebugLogScope log;
    ScriptedServer server(Always(ScriptedAnswer(301, "Location: /new.html\r\n")),
                          ScriptedServer::HandlerOptions{});
    const int refused = FreePort();
    RemoteChecker checker(Options());
    RemoteChecker::CheckId moved = checker.Submit(server.Url("/old.html"));
    const std::string closed = "http://127.0.0.1:" + std::to_string(refused) + "/x.html";
    RemoteChecker::CheckId failed = checker.Submit(closed);
    const RemoteOutcome& o = Outcome(checker, moved);
    Outcome(checker, failed);
    EXPECT_EQ(o.note, "redirect loop at " + server.Url("/new.html"));
    const std::string text = log.Log();
    EXPECT_NE(text.find(" HEAD " + server.Url("/old.html") + "\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" " + server.Url("/old.html") +
                        " -> 301 Location: " + server.Url("/new.html") + "\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(" " + closed + " -> failure 3: connection failed: "), std::string::npos)
        << text;
}

// ---------------------------------------------------------------------------------------------
// Against nginx

class NginxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The server is shared and its access log grows across tests, so tests must not count on
        // finding it empty.
        server_ = &SharedNginx();
        // Never skipped: a missing nginx is a broken test set-up (scripts/setup.sh installs it).
        ASSERT_TRUE(server_->Error().empty()) << server_->Error();
    }
    std::string Http(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(server_->HttpPort()) + path;
    }
    std::string Https(const std::string& host, int port, const std::string& path) const {
        return "https://" + host + ":" + std::to_string(port) + path;
    }
    // A text no other request of the run carries, to find this test's lines in the access log.
    static std::string Token() {
        // The counter separates the tests of one process, and the process number separates runs
        // that write to the same log.
        static int sCounter = 0;
        return "t" + std::to_string(getpid()) + "x" + std::to_string(++sCounter);
    }
    NginxServer* server_ = nullptr;
};

TEST_F(NginxTest, StatusesRedirectsAndRefusedHeads) {
    struct Row {
        std::string path;
        long first;
        std::string movedTo;
        long final;
        int redirects;
        std::string note;
        unsigned long heads;
        unsigned long gets;
    } rows[] = {
        {"/ok.html", 200, "", 200, 0, "HTTP status 200", 1, 0},
        {"/missing.html", 404, "", 404, 0, "HTTP status 404 (GET after HEAD answered 404)", 1, 1},
        {"/old.html", 301, Http("/new/page.html"), 200, 1,
         "redirected 1 time to " + Http("/new/page.html") + ", 200", 2, 0},
        {"/two-hops.html", 301, Http("/old.html"), 200, 2,
         "redirected 2 times to " + Http("/new/page.html") + ", 200", 3, 0},
        {"/to-missing.html", 301, Http("/missing.html"), 404, 1,
         "redirected 1 time to " + Http("/missing.html") + ", 404", 2, 1},
        {"/new/relative.html", 302, Http("/new/page.html"), 200, 1,
         "redirected 1 time to " + Http("/new/page.html") + ", 200", 2, 0},
        {"/loop/a.html", 302, Http("/loop/b.html"), URL_TOO_MANY_REDIRECTS, 1,
         "redirect loop at " + Http("/loop/a.html"), 2, 0},
        {"/deep/", 302, Http("/deep/x"), URL_TOO_MANY_REDIRECTS, kMaxRedirects,
         "too many redirects: more than 10, 302 to " + Http("/deep/" + std::string(11, 'x')),
         kMaxRedirects + 1, 0},
        {"/created.html", 201, Http("/new/page.html"), 201, 0, "HTTP status 201", 1, 0},
        {"/paris.html", 200, "", 200, 0, "HTTP status 200", 1, 0},
        {"/head-405.html", 200, "", 200, 0, "HTTP status 200 (GET after HEAD answered 405)", 1, 1},
        {"/head-501.html", 200, "", 200, 0, "HTTP status 200 (GET after HEAD answered 501)", 1, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        // A fresh checker for each row, since the counters and the already checked links would
        // otherwise carry over.
        RemoteChecker checker(Options());
        const RemoteOutcome& o = Outcome(checker, checker.Submit(Http(row.path)));
        EXPECT_EQ(o.firstStatus, row.first);
        EXPECT_EQ(o.movedTo, row.movedTo);
        EXPECT_EQ(o.finalStatus, row.final);
        EXPECT_EQ(o.redirects, row.redirects);
        EXPECT_EQ(o.note, row.note);
        // Anything from 400 up failed at the server, anything below 100 is a URL_ code; a redirect
        // by itself is no failure.
        EXPECT_EQ(o.Failed(), row.final >= 400 || row.final < 100);
        EXPECT_EQ(checker.Count().heads, row.heads);
        EXPECT_EQ(checker.Count().gets, row.gets);
    }
}

// Where a link moved for good: the redirects that open the chain while they are permanent, and
// only when the chain ends in a success.
TEST_F(NginxTest, PermanentRedirectsGiveWhereTheLinkMovedForGood) {
    const struct {
        std::string path;
        std::string permanentURL;
    } rows[] = {
        {"/old.html", Http("/new/page.html")},
        {"/two-hops.html", Http("/new/page.html")},
        {"/permanent-then-found.html", Http("/found-then-new.html")},  // 308, then 302
        {"/new/relative.html", ""},                                    // 302 only
        {"/to-missing.html", ""},                                      // ends in 404
        {"/ok.html", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        RemoteChecker checker(Options());
        const RemoteOutcome& o = Outcome(checker, checker.Submit(Http(row.path)));
        EXPECT_EQ(o.permanentURL, row.permanentURL);
    }
}

TEST_F(NginxTest, TheServerSeesOneHeadAndOneGetAfterARefusal) {
    const std::string token = Token();
    RemoteOutcome o = CheckURL(Http("/head-405.html?" + token), Options());
    EXPECT_EQ(o.finalStatus, 200);
    const std::string log = server_->AccessLogHolding(token, 2);
    std::vector<std::string> lines;
    for (std::size_t at = log.find(token); at != std::string::npos; at = log.find(token, at + 1)) {
        std::size_t start = log.rfind('\n', at);
        std::size_t end = log.find('\n', at);
        lines.push_back(log.substr(start + 1, end - start - 1));
    }
    ASSERT_EQ(lines.size(), 2u) << log;
    EXPECT_NE(lines[0].find("\"HEAD /head-405.html?" + token + " HTTP/1.1\" 405"),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find("\"GET /head-405.html?" + token + " HTTP/1.1\" 200"), std::string::npos)
        << lines[1];
    EXPECT_NE(lines[1].find("\"Vexlink/1.11\""), std::string::npos) << lines[1];
}

// Over HTTP/2 the requests to one host share one connection, side by side.
TEST_F(NginxTest, Http2RequestsShareAConnection) {
    RemoteOptions options = Options();
    options.caFile = server_->CAFile();
    options.perHost = 8;
    RemoteChecker checker(options);
    const std::string token = Token();
    std::vector<RemoteChecker::CheckId> ids;
    for (int i = 0; i < 40; ++i) {
        ids.push_back(checker.Submit(Https("127.0.0.1", server_->HttpsPort(),
                                           "/ok.html?" + token + "=" + std::to_string(i))));
    }
    for (RemoteChecker::CheckId id : ids) EXPECT_EQ(Outcome(checker, id).finalStatus, 200);
    EXPECT_LE(checker.Count().connections, 2u);
    const std::string log = server_->AccessLogHolding("?" + token + "=39 ");
    EXPECT_NE(log.find("\"HEAD /ok.html?" + token + "=0 HTTP/2.0\" 200"), std::string::npos);
}

TEST_F(NginxTest, Https) {
    TempTree files({{"authorities/", ""}});
    const std::string fifo = files.Path("fifo.pem");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string missing = files.Path("missing.pem");
    const std::string folder = files.Path("authorities");
    const int port = server_->HttpsPort();
    const std::string ca = server_->CAFile();
    struct Row {
        const char* name;
        std::string caFile;
        std::string url;
        long status;
        std::string note;  // the start of the note
        unsigned long heads;
    } rows[] = {
        {"test authority", ca, Https("127.0.0.1", port, "/ok.html"), 200, "HTTP status 200", 1},
        {"redirect by name", ca, Https("localhost", port, "/old.html"), 200,
         "redirected 1 time to " + Https("localhost", port, "/new/page.html") + ", 200", 2},
        {"untrusted authority", server_->OtherCAFile(), Https("127.0.0.1", port, "/ok.html"),
         URL_TLS_FAILED, "TLS: unable to get local issuer certificate", 1},
        {"the system's store", "", Https("127.0.0.1", port, "/ok.html"), URL_TLS_FAILED,
         "TLS: ", 1},
        {"certificate for another name", ca,
         Https("127.0.0.1", server_->WrongNamePort(), "/ok.html"), URL_TLS_FAILED,
         "TLS: no alternative certificate subject name matches target host name '127.0.0.1'", 1},
        {"plain http server spoken to with TLS", ca,
         Https("127.0.0.1", server_->HttpPort(), "/ok.html"), URL_TLS_FAILED, "TLS: ", 1},
        {"authority file missing", missing, Https("127.0.0.1", port, "/ok.html"), URL_TLS_FAILED,
         "TLS: cannot read HTTPCAFile: " + missing, 0},
        // Regression: opening a FIFO as the authority file blocked the check for good.
        {"authority file a FIFO", fifo, Https("127.0.0.1", port, "/ok.html"), URL_TLS_FAILED,
         "TLS: HTTPCAFile is not a regular file: " + fifo, 0},
        {"authority file a folder", folder, Https("127.0.0.1", port, "/ok.html"), URL_TLS_FAILED,
         "TLS: HTTPCAFile is not a regular file: " + folder, 0},
        {"plain request to the TLS port", ca,
         "http://127.0.0.1:" + std::to_string(port) + "/ok.html", 400,
         "HTTP status 400 (GET after HEAD answered 400)", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RemoteOptions options = Options();
        options.caFile = row.caFile;
        RemoteChecker checker(options);
        const RemoteOutcome& o = Outcome(checker, checker.Submit(row.url));
        EXPECT_EQ(o.finalStatus, row.status);
        EXPECT_EQ(o.note.rfind(row.note, 0), 0u) << o.note;
        EXPECT_EQ(checker.Count().heads, row.heads);
    }
    // HTTP/2 where nginx offers it over TLS.
    const std::string token = Token();
    RemoteOptions options = Options();
    options.caFile = ca;
    EXPECT_EQ(CheckURL(Https("127.0.0.1", port, "/ok.html?" + token), options).finalStatus, 200);
    const std::string line = "\"HEAD /ok.html?" + token + " HTTP/2.0\" 200";
    EXPECT_NE(server_->AccessLogHolding(line).find(line), std::string::npos);
}

}  // namespace
