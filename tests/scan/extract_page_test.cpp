// The links of a fetched page (ParsePage): the same extraction as on disk, every link resolved
// against the page's URL, or against its first <base href>.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/cancel.h"
#include "paths/link_mapping.h"
#include "scan/extract.h"
#include "support/search_fixture.h"

namespace {

// "kind path" of each link of the page text at url ("R http://..." or "O" for another scheme).
std::vector<std::string> PageLinks(const std::string& text, const std::string& url,
                                   bool allTags = false, bool styleSheet = false) {
    Settings settings = TestSettings();
    settings.allLinkTags = allTags;
    LinkMapper mapper(SiteRoots{}, settings);
    CancelToken cancel;
    ParseSetup setup{settings, mapper, cancel, false};
    ParsedDocument parsed;
    ParsePage(setup, text, url, styleSheet, &parsed);
    std::vector<std::string> out;
    for (const ParsedLink& link : parsed.Links()) {
        EXPECT_FALSE(link.missing);
        if (link.kind == LinkKind::kRemoteWeb) {
            out.push_back("R " + std::string(parsed.PathOf(link)));
        } else {
            EXPECT_EQ(link.kind, LinkKind::kOtherScheme);
            out.push_back("O " + std::string(parsed.TextOf(link)));
        }
    }
    return out;
}

TEST(ParsePage, LinksAreResolvedAgainstThePageURL) {
    struct Row {
        const char* link;
        const char* expected;
    } rows[] = {
        {"b.html", "R http://h.test:8080/dir/b.html"},
        {"../up.html", "R http://h.test:8080/up.html"},
        {"../../../over.html", "R http://h.test:8080/over.html"},
        {"/top.html?x=1", "R http://h.test:8080/top.html?x=1"},
        {"sub/./c.html#part", "R http://h.test:8080/dir/sub/c.html#part"},
        {"", "R http://h.test:8080/dir/page.html?q=1"},
        {"?print=1", "R http://h.test:8080/dir/page.html?print=1"},
        {"//other.test/x", "R http://other.test/x"},
        {"HTTPS://Other.Test/y", "R HTTPS://Other.Test/y"},
        {"#top", "O #top"},
        {"mailto:a@b.test", "O mailto:a@b.test"},
        {"ftp://files.test/f", "O ftp://files.test/f"},
        {"a%20b.html", "R http://h.test:8080/dir/a%20b.html"},
        {"&#47;ref.html", "R http://h.test:8080/ref.html"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.link);
        const std::string page = std::string("<a href=\"") + row.link + "\">x</a>";
        EXPECT_EQ(PageLinks(page, "http://h.test:8080/dir/page.html?q=1#frag"),
                  std::vector<std::string>{row.expected});
    }
}

// The first base with an href counts, itself resolved against the page; the links before it
// have the page's URL as their base, and a fragment after it leads to the base.
TEST(ParsePage, TheFirstBaseResolvesTheLinksAfterIt) {
    const std::string page =
        "<a href=before.html></a><base href=\"../other/\"><base href=/ignored/>"
        "<a href=after.html></a><img src=\"#frag\"><a href=\"http://x.test/abs\"></a>";
    EXPECT_EQ(PageLinks(page, "http://h.test/dir/sub/page.html"),
              (std::vector<std::string>{"R http://h.test/dir/sub/before.html",
                                        "R http://h.test/dir/other/after.html",
                                        "R http://h.test/dir/other/#frag", "R http://x.test/abs"}));
    // A base on another server makes the links after it URLs of that server.
    EXPECT_EQ(PageLinks("<base href=https://cdn.test/a/><a href=b.css></a>", "http://h.test/"),
              std::vector<std::string>{"R https://cdn.test/a/b.css"});
    // A base that cannot hold a path is left alone.
    EXPECT_EQ(PageLinks("<base href=mailto:x@y.test><a href=b.html></a>", "http://h.test/d/"),
              std::vector<std::string>{"R http://h.test/d/b.html"});
}

// Style sheets, in a page (LinkTags=All) and on their own, are resolved the same way.
TEST(ParsePage, StyleSheetLinksAreResolvedAgainstTheirOwnURL) {
    EXPECT_EQ(
        PageLinks("@import 'base.css'; p { background: url(../img/p.png) }",
                  "http://h.test/css/site.css", true, true),
        (std::vector<std::string>{"R http://h.test/css/base.css", "R http://h.test/img/p.png"}));
    EXPECT_EQ(PageLinks("<p style=\"background:url(i.png)\">", "http://h.test/d/p.html", true),
              std::vector<std::string>{"R http://h.test/d/i.png"});
    EXPECT_TRUE(PageLinks("<p style=\"background:url(i.png)\">", "http://h.test/d/p.html").empty());
}

}  // namespace
