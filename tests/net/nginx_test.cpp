// GetURL, GetHTTPStatus and MovedLocation against nginx on 127.0.0.1, plain and over TLS.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/http_request.h"
#include "net/response.h"
#include "support/test_servers.h"

namespace {

// All tests of this fixture talk to one shared nginx. The helpers build links from its ports and
// run GetURL together with both parsers, so that a row in a table can state the complete expected
// result.
class NginxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Kept in a static member because the static helpers below read the ports through it; it
        // has to be set before any of them runs.
        sServer = &SharedNginx();
        // Never skipped: a missing nginx is a broken test set-up (scripts/setup.sh installs it).
        ASSERT_TRUE(sServer->Error().empty()) << sServer->Error();
    }

    static std::string Http(const std::string& path) {
        return "http://127.0.0.1:" + std::to_string(sServer->HttpPort()) + path;
    }
    // The host is a parameter because the certificate is checked against the name written in the
    // link.
    static std::string Https(const std::string& host, int port, const std::string& path) {
        return "https://" + host + ":" + std::to_string(port) + path;
    }

    struct Checked {
        int rc = -99;
        int code = 0;
        std::string moved;  // "(none)" when there is none
    };
    // The parsers run only when GetURL returned 0. After a failure the code stays 0 and the target
    // "(none)", so a failing row cannot pick up values from an answer that never came.
    static Checked Check(const std::string& url, const RemoteOptions& options) {
        Checked c;
        std::string answer;
        c.rc = GetURL(url.c_str(), options, &answer);
        c.moved = "(none)";
        if (c.rc != 0) return c;
        int len = static_cast<int>(answer.size());
        c.code = GetHTTPStatus(answer.c_str(), &len);
        if (std::optional<std::string> moved = MovedLocation(answer.c_str())) c.moved = *moved;
        return c;
    }

    static inline NginxServer* sServer = nullptr;
};

struct Row {
    std::string url;
    int rc;
    int code;
    std::string moved;
};

// The check returns the result code and fills in the other two values. Expectations rather than
// assertions are used, so one bad row does not hide those after it.
void CheckRows(const std::vector<Row>& rows,
               const std::function<int(const std::string&, int*, std::string*)>& check) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        int code = 0;
        std::string moved;
        EXPECT_EQ(check(row.url, &code, &moved), row.rc);
        EXPECT_EQ(code, row.code);
        EXPECT_EQ(moved, row.moved);
    }
}

TEST_F(NginxTest, PlainHttpAnswers200And404And301) {
    const RemoteOptions options{2, ""};
    // The expected target is the Location text as the server sent it, "/new/page.html", not a full
    // link, and it is not followed: the code stays 301.
    const std::vector<Row> rows = {
        {Http("/ok.html"), 0, 200, "(none)"},
        {Http("/ok.html#part"), 0, 200, "(none)"},
        {Http("/missing.html"), 0, 404, "(none)"},
        {Http("/old.html"), 0, 301, "/new/page.html"},
        {Http("/new/page.html?from=old"), 0, 200, "(none)"},
        {"http://localhost:" + std::to_string(sServer->HttpPort()) + "/ok.html", 0, 200, "(none)"},
    };
    // CheckRows is outside the fixture and cannot call its protected helper; a lambda made in the
    // test body can.
    CheckRows(rows, [&options](const std::string& url, int* code, std::string* moved) {
        Checked c = Check(url, options);
        *code = c.code;
        *moved = c.moved;
        return c.rc;
    });
}

TEST_F(NginxTest, HttpsWithTheTestAuthority) {
    const RemoteOptions options{2, sServer->CAFile()};
    const int port = sServer->HttpsPort();
    // The certificate has to hold for the address and for the name localhost, and the last row
    // shows that the scheme is matched without regard to case.
    const std::vector<Row> rows = {
        {Https("127.0.0.1", port, "/ok.html"), 0, 200, "(none)"},
        {Https("localhost", port, "/missing.html"), 0, 404, "(none)"},
        {Https("127.0.0.1", port, "/old.html"), 0, 301, "/new/page.html"},
        {"HTTPS://localhost:" + std::to_string(port) + "/ok.html", 0, 200, "(none)"},
    };
    CheckRows(rows, [&options](const std::string& url, int* code, std::string* moved) {
        Checked c = Check(url, options);
        *code = c.code;
        *moved = c.moved;
        return c.rc;
    });
}

TEST_F(NginxTest, TlsFailuresGive6) {
    // The result code is 6 for every row, so the logged reason is what tells the causes apart. It
    // is searched for as a part of the log, which lets the last row leave the library's wording
    // open.
    struct TlsRow {
        const char* name;
        std::string caFile;
        std::string url;
        const char* logged;  // the reason in the debug log
    };
    const int port = sServer->HttpsPort();
    const TlsRow rows[] = {
        {"untrusted authority", sServer->OtherCAFile(), Https("127.0.0.1", port, "/ok.html"),
         "TLS failure: handshake: unable to get local issuer certificate"},
        {"system store does not know the test authority", "", Https("127.0.0.1", port, "/ok.html"),
         "TLS failure: handshake: unable to get local issuer certificate"},
        {"certificate for another name", sServer->CAFile(),
         Https("127.0.0.1", sServer->WrongNamePort(), "/ok.html"),
         "TLS failure: handshake: IP address mismatch"},
        {"certificate for another name, by name", sServer->CAFile(),
         Https("localhost", sServer->WrongNamePort(), "/ok.html"),
         "TLS failure: handshake: hostname mismatch"},
        {"authority file missing", sServer->CAFile() + ".missing",
         Https("127.0.0.1", port, "/ok.html"), "TLS failure: no trusted certificates"},
        {"plain http server spoken to with TLS", sServer->CAFile(),
         Https("127.0.0.1", sServer->HttpPort(), "/ok.html"), "TLS failure: handshake: "},
    };
    for (const TlsRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Opened for each row and before the check, so that a reason logged by an earlier row
        // cannot satisfy this one.
        DebugLogScope log;
        EXPECT_EQ(Check(row.url, RemoteOptions{2, row.caFile}).rc, URL_TLS_FAILED);
        EXPECT_NE(log.Log().find(row.logged), std::string::npos) << log.Log();
    }
}

TEST_F(NginxTest, PlainRequestToTheTlsPortGetsNginxs400) {
    // An http link to the TLS port: nginx answers the plain request with its 400 page.
    Checked c = Check("http://127.0.0.1:" + std::to_string(sServer->HttpsPort()) + "/ok.html",
                      RemoteOptions{2, sServer->CAFile()});
    // An error page is still an answer: the fetch succeeds and the refusal shows only in the
    // status.
    EXPECT_EQ(c.rc, 0);
    EXPECT_EQ(c.code, 400);
}

}  // namespace
