// Remote checks against servers that misbehave: answers that trickle, that never end, that are
// binary, that stop in the middle of a header, and servers that never answer. Every check, and
// a whole scan of links to all of them, must end within its time-outs.
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "hostile_support.h"
#include "net/remote_checker.h"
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
    long status;       // the check's final status, or its result code
    const char* note;  // the start of its note
    std::size_t gets;  // GET requests after a refused HEAD (0 or 1)
};

// The status line is enough for an answer; what follows it in pieces, or never, is cut off by
// the time-outs. What is not HTTP at all, or ends before its status line does, is no answer (and
// the HEAD that got it is asked again as a GET).
const Row kRows[] = {
    {"trickle one byte a second", Trickle, 200, "HTTP status 200", 0},
    {"never-ending answer", Endless, 200, "HTTP status 200", 0},
    {"binary answer", Binary, URL_NO_ANSWER, "no answer: ", 1},
    {"close in the status line", CloseInStatusLine, URL_NO_ANSWER, "no answer: ", 1},
    {"close in a header", CloseInLocationHeader, 302, "HTTP status 302", 0},
    {"silent server", Silent, URL_NO_ANSWER, "no answer: ", 0},
    {"close at once", CloseStraightAway, URL_NO_ANSWER, "no answer: Empty reply from server", 1},
};

constexpr unsigned kTimeoutSeconds = 2;  // HTTPTimeout of these tests
constexpr double kBoundSeconds = 30;     // far beyond any sound use of that time-out

TEST(HostileServer, EveryRequestEndsWithinItsTimeOuts) {
    RemoteOptions options;
    options.timeoutSeconds = kTimeoutSeconds;
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        auto server = Serve(row.script);
        ASSERT_NE(server->Port(), 0);
        auto start = std::chrono::steady_clock::now();
        RemoteOutcome outcome = CheckURL(server->Url("/x.html"), options);
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, kBoundSeconds);
        EXPECT_EQ(outcome.finalStatus, row.status) << outcome.note;
        EXPECT_EQ(outcome.firstStatus, row.status);
        EXPECT_EQ(outcome.note.rfind(row.note, 0), 0u) << outcome.note;
        // A Location cut off by the close is no Location.
        EXPECT_EQ(outcome.movedTo, "");
        // One HEAD, and one GET only after a HEAD that got no answer or one that is not HTTP.
        std::vector<ScriptedServer::Request> received = server->Received();
        ASSERT_EQ(received.size(), 1 + row.gets);
        EXPECT_EQ(received[0].method, "HEAD");
        if (row.gets == 1) {
            EXPECT_EQ(received[1].method, "GET");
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
    // A Location cut off by the close is no Location: no MOVED line for it.
    EXPECT_EQ(out.find("MOVED Location:->"), std::string::npos) << out;
    EXPECT_EQ(SummaryCount(out, "links"), 7) << out;
    // One connection each, and one more for the GET where the HEAD got no answer at all.
    for (const auto& s : servers) {
        EXPECT_GE(s->Requests().size(), 1u);
        EXPECT_LE(s->Requests().size(), 2u);
    }
}

}  // namespace
