// GetURL against scripted servers on 127.0.0.1: the request bytes, answers in pieces, answers
// nginx never gives, and every failure code.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "log/debug_log.h"
#include "net/http_request.h"
#include "net/response.h"
#include "support/test_servers.h"

namespace {

// Ends with the empty line that closes the header section and carries no body, so the expected
// answer is exactly this text.
constexpr const char* kOK = "HTTP/1.0 200 OK\r\nServer: scripted\r\n\r\n";

// Outcome of one GetURL call; the answer string keeps its sentinel unless the call succeeded.
struct Fetch {
    // 0 when an answer arrived, otherwise one of the URL_ failure codes.
    int rc;
    std::string answer;
    // True when GetURL changed the string at all, which it must not do on failure.
    bool touched;
};

// What the answer string holds before each call: longer than any answer, so that an answer
// that were written over it instead of replacing it would keep its tail.
const std::string& Sentinel() {
    // Built once and kept for the whole run, since each fetch both copies it and compares with it.
    static const std::string sentinel(kAnswerBufferSize + 1000, '#');
    return sentinel;
}

Fetch FetchURL(const std::string& url, const RemoteOptions& options) {
    std::string answer = Sentinel();
    int rc = GetURL(url.c_str(), options, &answer);
    // The comparison with the sentinel comes first and is made on failures too; the text itself is
    // handed on only after a success, so a failed fetch shows an empty answer.
    Fetch f{rc, "", answer != Sentinel()};
    if (rc == 0) f.answer = answer;
    return f;
}

TEST(GetURL, SendsTheHeadRequestAndReturnsTheAnswer) {
    ScriptedServer server(SendText(kOK));
    ASSERT_NE(server.Port(), 0);
    Fetch f = FetchURL(server.Url("/a/b.html?x=1#frag"), RemoteOptions{2, ""});
    ASSERT_EQ(f.rc, 0);
    // The whole answer and nothing of what the string held before.
    EXPECT_EQ(f.answer, kOK);
    EXPECT_EQ(f.answer.size(), std::string(kOK).size());
    ASSERT_EQ(server.Requests().size(), 1u);
    // The query is sent but the fragment is not, and the Host line names the port because it is
    // not the default one.
    EXPECT_EQ(server.Requests()[0],
              "HEAD /a/b.html?x=1 HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) +
                  "\r\nUser-Agent: Vexlink/1.11\r\n\r\n");
}

TEST(GetURL, APortWithoutAPathAsksForTheRootAndTheLinkStaysUnchanged) {
    ScriptedServer server(SendText(kOK));
    std::string url = server.Url("");
    const std::string before = url;
    std::string answer;
    ASSERT_EQ(GetURL(url.c_str(), RemoteOptions{2, ""}, &answer), 0);
    EXPECT_EQ(url, before);
    ASSERT_EQ(server.Requests().size(), 1u);
    // The 17 characters are the whole request line with its CR LF: 4 for HEAD, a blank, the slash,
    // a blank, 8 for the version and 2 for the line end.
    EXPECT_EQ(server.Requests()[0].substr(0, 17), "HEAD / HTTP/1.0\r\n");
}

TEST(GetURL, JoinsAnAnswerThatArrivesInPieces) {
    // The cuts fall inside a word, inside a header value and before the final empty line, so a
    // reader that took one read for the whole answer would fail.
    ScriptedServer server(
        SendPieces({"HTTP/1.0 301 Mo", "ved\r\nLocation: /n", "ew/page.html\r\n", "\r\n"}));
    Fetch f = FetchURL(server.Url("/old.html"), RemoteOptions{2, ""});
    ASSERT_EQ(f.rc, 0);
    EXPECT_EQ(f.answer, "HTTP/1.0 301 Moved\r\nLocation: /new/page.html\r\n\r\n");
    EXPECT_EQ(f.answer.size(), 48u);
    int len = static_cast<int>(f.answer.size());
    EXPECT_EQ(GetHTTPStatus(f.answer.c_str(), &len), 301);
}

TEST(GetURL, AnswersNginxNeverGives) {
    // Here GetURL must hand the bytes on unchanged whatever they look like; making sense of them
    // is left to GetHTTPStatus and MovedLocation. A first line without a status gives code 0 and
    // not a failure of the fetch, header names match in lower case, and a status line needs no
    // line end.
    struct Row {
        const char* name;
        std::string answer;
        int code;
        const char* moved;  // null: none
    } rows[] = {
        {"first line without a status", "<html>no status line here</html>\r\n", 0, nullptr},
        {"Location without a blank", "HTTP/1.0 302 Found\r\nLocation:/new/page.html\r\n\r\n", 302,
         "new/page.html"},
        {"lower-case header, LF only", "HTTP/1.0 301 Moved\nlocation: http://b/\n\n", 301,
         "http://b/"},
        {"status line only", "HTTP/1.0 404", 404, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedServer server(SendText(row.answer));
        Fetch f = FetchURL(server.Url("/x"), RemoteOptions{2, ""});
        ASSERT_EQ(f.rc, 0);
        EXPECT_EQ(f.answer, row.answer);
        int len = static_cast<int>(f.answer.size());
        EXPECT_EQ(GetHTTPStatus(f.answer.c_str(), &len), row.code);
        std::optional<std::string> moved = MovedLocation(f.answer.c_str());
        if (row.moved == nullptr) {
            // The streamed value is evaluated only when the expectation fails, that is, when there
            // is a value to read.
            EXPECT_FALSE(moved.has_value()) << *moved;
        } else {
            ASSERT_TRUE(moved.has_value());
            EXPECT_EQ(*moved, row.moved);
        }
    }
}

TEST(GetURL, KeepsALargeAnswerNulTerminated) {
    // The status line adds 17 bytes to the 40,000, so 40,017 are offered, and the test needs a
    // buffer smaller than that.
    std::string big = "HTTP/1.0 200 OK\r\n" + std::string(40000, 'b');
    ScriptedServer server(SendPieces({big.substr(0, 1000), big.substr(1000)}));
    // The answer is cut at the buffer's size less one and ends there even when the string
    // held a longer text before (FetchURL fills it with one).
    Fetch f = FetchURL(server.Url("/big"), RemoteOptions{2, ""});
    ASSERT_EQ(f.rc, 0);
    EXPECT_EQ(f.answer.size(), static_cast<std::size_t>(kAnswerBufferSize - 1));
    EXPECT_EQ(f.answer, big.substr(0, kAnswerBufferSize - 1));
}

TEST(GetURL, ACloseWithoutAnAnswerGives5AndLeavesTheOutputsAlone) {
    ScriptedServer server(CloseAtOnce());
    Fetch f = FetchURL(server.Url("/"), RemoteOptions{2, ""});
    EXPECT_EQ(f.rc, URL_NO_ANSWER);
    EXPECT_FALSE(f.touched);
    // The server did get the request, so the failure lies in the missing answer, and GetURL did
    // not ask a second time.
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST(GetURL, AServerThatNeverAnswersTimesOutWith5) {
    ScriptedServer server(NeverAnswer());
    auto start = std::chrono::steady_clock::now();
    // One second is the time-out in the options; the generous bound below leaves room for a slow
    // machine.
    Fetch f = FetchURL(server.Url("/slow"), RemoteOptions{1, ""});
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(f.rc, URL_NO_ANSWER);
    EXPECT_FALSE(f.touched);
    // Ends through the 1 s time-out, not by the server going away (it lives 20 s).
    EXPECT_LT(took, std::chrono::seconds(10));
}

TEST(GetURL, AHandshakeThatNeverHappensGives6) {
    // Four ways for a peer to fail a TLS handshake: silence, an early close, plain HTTP and
    // meaningless bytes. They all have to end in the same code.
    struct Row {
        const char* name;
        ScriptedServer::Script script;
    } rows[] = {{"silent", NeverAnswer()},
                {"closes", CloseAtOnce()},
                {"plain answer", SendText(kOK)},
                {"garbage", SendRepeated(std::string(4096, '\x16'), 64)}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The server must not wait for an HTTP request, because the client opens with TLS bytes
        // and never gets as far as sending one.
        ScriptedServer server(row.script, ScriptedServer::Reads::Nothing);
        auto start = std::chrono::steady_clock::now();
        Fetch f = FetchURL("https://127.0.0.1:" + std::to_string(server.Port()) + "/",
                           RemoteOptions{1, ""});
        EXPECT_EQ(f.rc, URL_TLS_FAILED);
        EXPECT_FALSE(f.touched);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    }
}

// Connects a non-blocking socket to port; true when the connection was made within waitMs.
bool ConnectsWithin(int fd, int port, int waitMs) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
    // A non-blocking connect normally returns before it is finished, and the socket turns writable
    // when it ends. A poll result of 0 means that nothing happened in time, which is what the
    // caller is looking for.
    pollfd p{fd, POLLOUT, 0};
    return poll(&p, 1, waitMs) > 0;
}

TEST(GetURL, AConnectThatNeverCompletesTimesOutWith3) {
    // A listener whose queue is full and that never accepts: further connects hang unanswered.
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The port is left at 0, so the system picks a free one and getsockname below tells which.
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
    const int port = ntohs(a.sin_port);
    std::vector<int> fillers;
    bool full = false;
    // A backlog of 0 may still admit some connections, so sockets are added until one hangs for
    // 300 ms. Sixteen tries bound the loop at about five seconds.
    for (int i = 0; i < 16 && !full; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        fillers.push_back(fd);
        full = !ConnectsWithin(fd, port, 300);
    }
    // Without a full queue the connect below would succeed and the test would prove nothing.
    ASSERT_TRUE(full) << "the listen queue never filled; the time-out cannot be shown here";

    auto start = std::chrono::steady_clock::now();
    Fetch f = FetchURL("http://127.0.0.1:" + std::to_string(port) + "/", RemoteOptions{1, ""});
    EXPECT_EQ(f.rc, URL_NO_CONNECTION);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // The fillers have to stay open until the fetch is over, because they are what keeps the queue
    // full.
    for (int fd : fillers) close(fd);
    close(listener);
}

TEST(GetURL, ALaterSilenceEndsTheAnswerWithWhatArrived) {
    ScriptedServer server([](int fd, const std::atomic<bool>& stopping) {
        SendText("HTTP/1.0 200 OK\r\n")(fd, stopping);  // sends, but keeps the line open
        NeverAnswer()(fd, stopping);
    });
    Fetch f = FetchURL(server.Url("/"), RemoteOptions{1, ""});
    // Silence before the first byte is a failure, but after some bytes it merely ends the answer.
    EXPECT_EQ(f.rc, 0);
    EXPECT_EQ(f.answer, "HTTP/1.0 200 OK\r\n");
}

TEST(GetURL, FailureCodes) {
    int refused = FreePort();  // nobody listens there
    ASSERT_NE(refused, 0);
    // The rows cover a failure in each stage before a request is sent: the scheme, the host name
    // and the connection. Port 70000 must be refused as it is; cut to 16 bits it would become
    // 70000 - 65536 = 4464 and reach some other service.
    struct Row {
        std::string url;
        int rc;
    } rows[] = {
        {"ftp://127.0.0.1/", URL_NOT_HTTP},
        {"mailto:someone@example.org", URL_NOT_HTTP},
        // A label longer than 63 characters can never be resolved, with or without a network.
        {"http://" + std::string(70, 'a') + ".invalid/", URL_NO_HOST},
        {"http:///x", URL_NO_HOST},
        {"http://127.0.0.1:" + std::to_string(refused) + "/", URL_NO_CONNECTION},
        {"http://127.0.0.1:/x", URL_NO_CONNECTION},      // port 0
        {"http://127.0.0.1:70000/", URL_NO_CONNECTION},  // not cut down to port 4464
        {"http://localhost:" + std::to_string(refused) + "/", URL_NO_CONNECTION},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        Fetch f = FetchURL(row.url, RemoteOptions{2, ""});
        EXPECT_EQ(f.rc, row.rc);
        EXPECT_FALSE(f.touched);
    }
}

// Answers meant to break a reader: the check still ends with a result and a bounded answer.
TEST(GetURL, HostileAnswersEndCleanly) {
    std::string binary;
    // Since 7 and 256 share no factor, each run of 256 steps yields every byte value once, zero
    // included: at i = 73 the sum is 512, which leaves 0. A reader that stops at a NUL or trips
    // over high bytes is therefore put to the test.
    for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 7 + 1) % 256);
    struct Row {
        const char* name;
        ScriptedServer::Script script;
        int code;
    } rows[] = {
        {"binary bytes", SendRepeated(binary, 20), 0},
        {"no line ends", SendRepeated(std::string(1000, 'A') + " 200 ", 100), 0},
        {"100,000 headers",
         [](int fd, const std::atomic<bool>& stopping) {
             // The status line goes first, so code 200 must be found even though the headers
             // overrun the buffer.
             SendText("HTTP/1.0 200 OK\r\n")(fd, stopping);
             SendRepeated("X-Header: value\r\n", 100000)(fd, stopping);
         },
         200},
        {"Location without an end",
         SendText("HTTP/1.0 301 M\r\nLocation: " + std::string(40000, 'L')), 301},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedServer server(row.script);
        Fetch f = FetchURL(server.Url("/"), RemoteOptions{1, ""});
        // The time-out is a second, yet an answer that is too long counts as a success, cut to
        // size.
        ASSERT_EQ(f.rc, 0);
        EXPECT_GT(f.answer.size(), 0u);
        EXPECT_LE(f.answer.size(), static_cast<std::size_t>(kAnswerBufferSize - 1));
        int len = static_cast<int>(f.answer.size());
        EXPECT_EQ(GetHTTPStatus(f.answer.c_str(), &len), row.code);
        if (std::optional<std::string> moved = MovedLocation(f.answer.c_str())) {
            // The 40,000 character target in the last row must come out shortened to this limit.
            EXPECT_LE(moved->size(), 2047u);
        }
    }
}

TEST(GetURL, LogsTheConnectionTheRequestAndTheAnswer) {
    DebugLogScope log;
    ScriptedServer server(SendText(kOK));
    Fetch f = FetchURL(server.Url("/logged.html"), RemoteOptions{2, ""});
    ASSERT_EQ(f.rc, 0);
    int len = static_cast<int>(f.answer.size());
    // This call is part of the set-up as well as a check: parsing the status writes the "Ver:"
    // line looked for below.
    EXPECT_EQ(GetHTTPStatus(f.answer.c_str(), &len), 200);
    std::string text = log.Log();
    EXPECT_NE(text.find(" Connection Made to 127.0.0.1\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" HEAD /logged.html HTTP/1.0\r\nHost: 127.0.0.1:"), std::string::npos);
    EXPECT_NE(text.find(" " + std::to_string(f.answer.size()) + " characters Received!\r\n"),
              std::string::npos);
    EXPECT_NE(text.find(" HTTP/1.0 200 OK\r\nServer: scripted"), std::string::npos);
    // The status text keeps the carriage return of its line.
    EXPECT_NE(text.find(" Ver:HTTP/1.0 Code:200 Status:OK\r\r\n"), std::string::npos);
}

TEST(GetURL, FailuresWriteNothingToTheLog) {
    DebugLogScope log;
    int refused = FreePort();
    EXPECT_EQ(
        FetchURL("http://127.0.0.1:" + std::to_string(refused) + "/", RemoteOptions{2, ""}).rc,
        URL_NO_CONNECTION);
    // The refused connection leaves no trace, so the "Connection Made" line stands for a
    // connection that was really made.
    EXPECT_EQ(log.Log(), "");
}

}  // namespace
