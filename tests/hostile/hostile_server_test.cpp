// Remote checks against servers that misbehave: answers that trickle, that never end, that are
// binary, that stop in the middle of a header, and servers that never answer. Every request,
// and a whole scan of links to all of them, must end within its time-outs.
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "hostile_support.h"
#include "net/http_request.h"
#include "net/response.h"
#include "support/test_servers.h"

namespace {

using Stop = const std::atomic<bool>&;

// Every script ends on its own after this long, so that a client that never gives up fails
// the test instead of hanging it; the servers live as long.
constexpr int kScriptCapMs = 60000;
constexpr int kServerLifetimeSeconds = kScriptCapMs / 1000;

// A server that takes each request and then runs the script on the connection.
std::unique_ptr<ScriptedServer> Serve(void (*script)(int, Stop)) {
    return std::make_unique<ScriptedServer>(script, ScriptedServer::Reads::Request, 4,
                                            kServerLifetimeSeconds);
}

// Answers with a status line and then a header one byte per second, each byte well within
// the receive time-out, for as long as the client listens.
void Trickle(int fd, Stop stop) {
    if (!SendUnlessStopped(fd, "HTTP/1.0 200 OK\r\n", stop)) return;
    for (int ms = 0; ms < kScriptCapMs; ms += 1000) {
        if (!SendUnlessStopped(fd, "X", stop)) return;
        if (!PauseUnlessClosed(fd, 1000, stop)) return;
    }
}

// A header, then a body that never ends, as fast as the client takes it.
void Endless(int fd, Stop stop) {
    if (!SendUnlessStopped(fd, "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n", stop)) {
        return;
    }
    std::string chunk(4096, 'x');
    auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kScriptCapMs);
    while (std::chrono::steady_clock::now() < limit) {
        if (!SendUnlessStopped(fd, chunk, stop)) return;
    }
}

// Bytes of every value, NULs and line ends among them, then the end of the connection.
void Binary(int fd, Stop stop) {
    std::mt19937 random(7);
    std::string junk(5000, '\0');
    for (char& c : junk) c = static_cast<char>(random() & 0xFF);
    SendUnlessStopped(fd, junk, stop);
}

void CloseInStatusLine(int fd, Stop stop) { SendUnlessStopped(fd, "HTTP/1.0 301 Mo", stop); }

void CloseInLocationHeader(int fd, Stop stop) {
    SendUnlessStopped(fd, "HTTP/1.0 302 Found\r\nServer: t\r\nLocation: http://elsewh", stop);
}

// Takes the request and says nothing until the client gives up.
void Silent(int fd, Stop stop) { PauseUnlessClosed(fd, kScriptCapMs, stop); }

void CloseStraightAway(int, Stop) {}

struct Row {
    const char* name;
    void (*script)(int, Stop);
    int result;         // expected result of GetURL
    int status;         // expected status code of the answer, -1 when any will do
    int minimumLength;  // bytes that must have arrived on result 0
};

const Row kRows[] = {
    {"trickle one byte a second", Trickle, 0, 200, 18},
    {"never-ending answer", Endless, 0, 200, kAnswerBufferSize - 1},
    {"binary answer", Binary, 0, -1, 1},
    {"close in the status line", CloseInStatusLine, 0, 301, 15},
    {"close in a header", CloseInLocationHeader, 0, 302, 30},
    {"silent server", Silent, URL_NO_ANSWER, -1, 0},
    {"close at once", CloseStraightAway, URL_NO_ANSWER, -1, 0},
};

constexpr unsigned kTimeoutSeconds = 2;  // HTTPTimeout of these tests
constexpr double kBoundSeconds = 30;     // far beyond any sound use of that time-out

TEST(HostileServer, EveryRequestEndsWithinItsTimeOuts) {
    const RemoteOptions options{kTimeoutSeconds, ""};
    const std::string untouched = "(untouched)";
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        auto server = Serve(row.script);
        ASSERT_NE(server->Port(), 0);
        std::string answer = untouched;
        auto start = std::chrono::steady_clock::now();
        int rc = GetURL(server->Url("/x.html").c_str(), options, &answer);
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, kBoundSeconds);
        EXPECT_EQ(rc, row.result);
        if (rc != 0) {
            EXPECT_EQ(answer, untouched);  // left untouched
            continue;
        }
        int length = static_cast<int>(answer.size());
        EXPECT_GE(length, row.minimumLength);
        EXPECT_LT(length, kAnswerBufferSize);
        int code = GetHTTPStatus(answer.c_str(), &length);
        if (row.status >= 0) {
            EXPECT_EQ(code, row.status);
        }
    }
}

TEST(HostileServer, ScanOfLinksToEveryHostileServerFinishes) {
    std::vector<std::unique_ptr<ScriptedServer>> servers;
    std::string links;
    for (const Row& row : kRows) {
        servers.push_back(Serve(row.script));
        ASSERT_NE(servers.back()->Port(), 0);
        links += "<a href=\"" + servers.back()->Url("/x.html") + "\">" + row.name + "</a>\n";
    }
    TempTree tree({{"docs/index.html", links}});
    ScanRun run =
        ScanTree(tree, "CheckLinks=Yes\nHTTPTimeout=" + std::to_string(kTimeoutSeconds) + "\n", {},
                 false, 180);
    ExpectFinished(run);
    EXPECT_LT(run.seconds, kBoundSeconds) << run.result.out;
    const std::string& out = run.result.out;
    EXPECT_EQ(Occurrences(out, "Checking: ["), 7) << out;
    EXPECT_EQ(Occurrences(out, "Status="), 7) << out;
    EXPECT_NE(out.find("MOVED Location:->http://elsewh\n"), std::string::npos) << out;
    EXPECT_EQ(SummaryCount(out, "links"), 7) << out;
    for (const auto& s : servers) EXPECT_EQ(s->Requests().size(), 1u);  // one connection each
}

}  // namespace
