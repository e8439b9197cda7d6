// The classic splitting of an http link into its pieces.
#include <gtest/gtest.h>

#include <string>

#include "url/break_url.h"

namespace {

const char* Show(const char* piece) { return piece != nullptr ? piece : "(null)"; }

// A link, the value BreakURL must return for it and the five pieces expected: nullptr where the
// pointer must come back null, "" where it must point to an empty text.
struct SplitRow {
    const char* url;
    int result;
    const char* key;
    const char* host;
    const char* port;
    const char* file;
    const char* anchor;
};

// The rows of the classic splitting rules first, then https and links too short for them.
const SplitRow kSplitRows[] = {
    {"http://host/a/b.html#top", 0, "http:", "host", nullptr, "a/b.html", "top"},
    {"HTTP://host:8080/x?y=1", 0, "HTTP:", "host", "8080", "x?y=1", nullptr},
    {"http://host", 0, "http:", "host", nullptr, nullptr, nullptr},
    {"http://host/", 0, "http:", "host", nullptr, "", nullptr},
    {"http://host:81", 0, "http:", "host", "81", "", nullptr},
    {"http://host/a:b", 0, "http:", "host/a", "b", "b", nullptr},
    {"ftp://host/", -1, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"hTtP://Host/Page.HTML", 0, "hTtP:", "Host", nullptr, "Page.HTML", nullptr},
    {"http://host:81?q", 0, "http:", "host", "81?q", "?q", nullptr},
    {"http://host:/x", 0, "http:", "host", "", "x", nullptr},
    {"http://host/#", 0, "http:", "host", nullptr, "", ""},
    {"https://host/a#b", 0, "https:", "host", nullptr, "a", "b"},
    {"HTTPS://host:8443/", 0, "HTTPS:", "host", "8443", "", nullptr},
    {"https://host", 0, "https:", "host", nullptr, nullptr, nullptr},
    // Shorter than "http://": an empty host, never a read past the end of the link.
    {"http", 0, "http", "", nullptr, nullptr, nullptr},
    {"http:/", 0, "http:", "", nullptr, nullptr, nullptr},
    {"", -1, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"htt", -1, nullptr, nullptr, nullptr, nullptr, nullptr},
};

TEST(BreakURL, SplitsTheLinkIntoItsPieces) {
    for (const SplitRow& row : kSplitRows) {
        SCOPED_TRACE(row.url);
        // BreakURL takes a char*, which the table's literals cannot give; a fresh copy for each
        // row also keeps one call's writes from the next.
        std::string url = row.url;
        char* pieces[5] = {url.data(), url.data(), url.data(), url.data(), url.data()};
        int rc = BreakURL(url.data(), &pieces[0], &pieces[1], &pieces[2], &pieces[3], &pieces[4]);
        EXPECT_EQ(rc, row.result);
        // The index i ties three arrays together, so pieces, expected and names must keep the same
        // order.
        const char* expected[5] = {row.key, row.host, row.port, row.file, row.anchor};
        const char* names[5] = {"Key", "Host", "Port", "File", "Anchor"};
        for (int i = 0; i < 5; ++i) {
            EXPECT_STREQ(Show(pieces[i]), Show(expected[i])) << names[i];
        }
    }
}

}  // namespace
