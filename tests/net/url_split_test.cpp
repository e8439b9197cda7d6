// Splitting links and the request text made from the pieces.
#include <gtest/gtest.h>

#include <string>

#include "net/http_request.h"

namespace {

// Turns a null piece into "(null)", so that a missing piece stays distinct from an empty one,
// which is shown as "".
const char* Show(const char* piece) { return piece != nullptr ? piece : "(null)"; }

struct SplitRow {
    const char* url;
    int result;
    const char* key;
    const char* host;
    const char* port;
    const char* file;
    const char* anchor;
    const char* requestLine;  // null when no request is made
};

// The rows of the classic splitting rules first, then https and links too short for them.
const SplitRow kSplitRows[] = {
    {"http://host/a/b.html#top", 0, "http:", "host", nullptr, "a/b.html", "top",
     "HEAD /a/b.html HTTP/1.0"},
    {"HTTP://host:8080/x?y=1", 0, "HTTP:", "host", "8080", "x?y=1", nullptr,
     "HEAD /x?y=1 HTTP/1.0"},
    {"http://host", 0, "http:", "host", nullptr, nullptr, nullptr, "HEAD // HTTP/1.0"},
    {"http://host/", 0, "http:", "host", nullptr, "", nullptr, "HEAD / HTTP/1.0"},
    {"http://host:81", 0, "http:", "host", "81", "", nullptr, "HEAD / HTTP/1.0"},
    {"http://host/a:b", 0, "http:", "host/a", "b", "b", nullptr, "HEAD /b HTTP/1.0"},
    {"ftp://host/", -1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"hTtP://Host/Page.HTML", 0, "hTtP:", "Host", nullptr, "Page.HTML", nullptr,
     "HEAD /Page.HTML HTTP/1.0"},
    {"http://host:81?q", 0, "http:", "host", "81?q", "?q", nullptr, "HEAD /?q HTTP/1.0"},
    {"http://host:/x", 0, "http:", "host", "", "x", nullptr, "HEAD /x HTTP/1.0"},
    {"http://host/#", 0, "http:", "host", nullptr, "", "", "HEAD / HTTP/1.0"},
    {"https://host/a#b", 0, "https:", "host", nullptr, "a", "b", "HEAD /a HTTP/1.0"},
    {"HTTPS://host:8443/", 0, "HTTPS:", "host", "8443", "", nullptr, "HEAD / HTTP/1.0"},
    {"https://host", 0, "https:", "host", nullptr, nullptr, nullptr, "HEAD // HTTP/1.0"},
    // Shorter than "http://": an empty host, never a read past the end of the link.
    {"http", 0, "http", "", nullptr, nullptr, nullptr, "HEAD // HTTP/1.0"},
    {"http:/", 0, "http:", "", nullptr, nullptr, nullptr, "HEAD // HTTP/1.0"},
    {"", -1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"htt", -1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

TEST(BreakURL, SplitsTheLinkIntoItsPieces) {
    for (const SplitRow& row : kSplitRows) {
        SCOPED_TRACE(row.url);
        std::string url = row.url;
        char* pieces[5] = {url.data(), url.data(), url.data(), url.data(), url.data()};
        int rc = BreakURL(url.data(), &pieces[0], &pieces[1], &pieces[2], &pieces[3], &pieces[4]);
        EXPECT_EQ(rc, row.result);
        const char* expected[5] = {row.key, row.host, row.port, row.file, row.anchor};
        const char* names[5] = {"Key", "Host", "Port", "File", "Anchor"};
        for (int i = 0; i < 5; ++i) {
            EXPECT_STREQ(Show(pieces[i]), Show(expected[i])) << names[i];
        }
        if (row.requestLine != nullptr) {
            std::string request = HeadRequest(pieces[1], pieces[2], pieces[3]);
            EXPECT_EQ(request.substr(0, request.find("\r\n")), row.requestLine);
        }
    }
}

TEST(HeadRequest, CarriesHostAndUserAgentWithCrLf) {
    EXPECT_EQ(HeadRequest("example.org", nullptr, "a/b.html"),
              "HEAD /a/b.html HTTP/1.0\r\nHost: example.org\r\n"
              "User-Agent: Vexlink/1.11\r\n\r\n");
    // The port goes into the Host line only when the link wrote one, as its number.
    EXPECT_EQ(HeadRequest("example.org", "8080", ""),
              "HEAD / HTTP/1.0\r\nHost: example.org:8080\r\nUser-Agent: Vexlink/1.11\r\n\r\n");
    EXPECT_EQ(HeadRequest("h", "81?q", "?q"),
              "HEAD /?q HTTP/1.0\r\nHost: h:81\r\nUser-Agent: Vexlink/1.11\r\n\r\n");
    EXPECT_EQ(HeadRequest("h", nullptr, nullptr),
              "HEAD // HTTP/1.0\r\nHost: h\r\nUser-Agent: Vexlink/1.11\r\n\r\n");
}

// Regression: a link value may hold blanks and line ends (a quoted value runs to its quote);
// sent as written they split the request line and add header lines of the document's making.
TEST(HeadRequest, BytesThatCannotStandInARequestLineGoAsEscapes) {
    EXPECT_EQ(HeadRequest("h", nullptr, "a b.html\r\nX-Injected: 1"),
              "HEAD /a%20b.html%0D%0AX-Injected:%201 HTTP/1.0\r\nHost: h\r\n"
              "User-Agent: Vexlink/1.11\r\n\r\n");
    EXPECT_EQ(
        HeadRequest("h", nullptr, "caf\xC3\xA9\t\x7F?q=1%20"),
        "HEAD /caf%C3%A9%09%7F?q=1%20 HTTP/1.0\r\nHost: h\r\nUser-Agent: Vexlink/1.11\r\n\r\n");
}

TEST(HeadRequest, LongPathsGrowTheRequest) {
    std::string path(10000, 'p');
    std::string request = HeadRequest(std::string(3000, 'h').c_str(), nullptr, path.c_str());
    EXPECT_EQ(request.substr(0, 6 + path.size()), "HEAD /" + path);
    EXPECT_NE(request.find("Host: " + std::string(3000, 'h') + "\r\n"), std::string::npos);
}

TEST(PortNumber, ReadsLeadingDigitsAndRefusesImpossiblePorts) {
    struct Row {
        const char* text;
        long port;
    } rows[] = {{"8080", 8080},   {"81?q", 81},  {"", 0},
                {"x", 0},         {" 42", 42},   {"+7", 7},
                {"65535", 65535}, {"65536", -1}, {"99999999999999999999", -1},
                {"-1", -1},       {"-0", 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(PortNumber(row.text), row.port);
    }
}

}  // namespace
