// The keys and the scope of a crawl: the spellings of one URL share one key, and the scope holds
// the start URL's folder on its origin and nothing else.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crawl/crawl_url.h"

namespace {

// Each row pairs a spelling with the exact key it must give. An escape is decoded only where the
// plain character means the same: %66 becomes f, while %2f stays escaped, in upper case, because a
// bare slash would split the segment. Dots are decoded before dot segments are resolved, so
// /a/%2E%2E/x gives /x, but a%2E%2E is just a segment named "a..".
TEST(CrawlKey, TheSpellingsOfOneURLShareOneKey) {
    struct Row {
        const char* url;
        const char* key;
    } rows[] = {
        {"HTTP://Host.Test:80/a/b.html#frag", "http://host.test/a/b.html"},
        {"http://host.test", "http://host.test/"},
        {"http://host.test?x=1", "http://host.test/?x=1"},
        {"https://host.test:443/a/./b/../c.html", "https://host.test/a/c.html"},
        {"http://host.test:8080/%66unctions.html", "http://host.test:8080/functions.html"},
        {"http://host.test/a%2fb%7e?q=%41%3d", "http://host.test/a%2Fb~?q=A%3D"},
        {"http://host.test/a%2E%2E/x", "http://host.test/a../x"},
        {"http://host.test/a/%2E%2E/x", "http://host.test/x"},
        {"http://host.test/a b.html", "http://host.test/a%20b.html"},
        {"http://host.test/%zz%4", "http://host.test/%zz%4"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        EXPECT_EQ(CrawlKey(row.url), row.key);
    }
}

TEST(CrawlScope, TheStartURLsFolderOnItsOrigin) {
    // The base ends at the last slash of the path, so index.html and the query drop out.
    const CrawlScope docs("http://Host.Test/docs/index.html?x=1", false);
    EXPECT_EQ(docs.Base(), "http://host.test/docs/");
    EXPECT_EQ(docs.Origin(), "http://host.test");
    struct Row {
        const char* url;
        bool in;
    } rows[] = {
        {"http://host.test/docs/", true},
        {"http://host.test/docs/a/b.html?q", true},
        {"http://HOST.test:80/docs/x.html", true},
        {"http://host.test/docsx.html", false},
        {"http://host.test/other/", false},
        {"https://host.test/docs/", false},
        {"http://host.test:8080/docs/", false},
        {"http://other.test/docs/", false},
        {"http://host.test/docs/%2E%2E/private.html", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        // Contains gets the key, not the raw URL: /docs/%2E%2E/private.html has become
        // /private.html by then and falls outside.
        EXPECT_EQ(docs.Contains(CrawlKey(row.url)), row.in);
    }
    // The folders are counted below the base, so docs is not among them, and the slash in the
    // query adds none.
    EXPECT_EQ(docs.FoldersOf(CrawlKey("http://host.test/docs/a/b/c.html?x=/y")),
              (std::vector<std::string_view>{"a", "b"}));
    EXPECT_TRUE(docs.FoldersOf(CrawlKey("http://host.test/docs/c.html")).empty());
    // Without a folder in the URL, and for the whole host, the scope is the host.
    EXPECT_EQ(CrawlScope("http://host.test/docs", false).Base(), "http://host.test/");
    // With true, the start URL's own folder no longer narrows the scope.
    EXPECT_EQ(CrawlScope("http://host.test/docs/a.html", true).Base(), "http://host.test/");
    EXPECT_TRUE(IsCrawlURL("https://host.test"));
    EXPECT_FALSE(IsCrawlURL("http://"));
    EXPECT_FALSE(IsCrawlURL("/var/www"));
    // Starting with "http" is not enough without the "://".
    EXPECT_FALSE(IsCrawlURL("httpdocs"));
}

}  // namespace
