// The mapping of links and entry names to disk paths, the list test and the file tests.
#include "paths/link_mapping.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "scan/scan_test_job.h"
#include "support/temp_tree.h"

namespace {

struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};

class MappingTest : public ::testing::Test {
  protected:
    MappingTest()
        : tree_({{"docs/index.html", "<html>"},
                 {"docs/page.html", "p"},
                 {"docs/page2.htm", "p2"},
                 {"docs/a b.html", "ab"},
                 {"docs/.hidden.html", "h"},
                 {"docs/sub/index.htm", "s"},
                 {"docs/empty/", ""},
                 {"docs/both/index.html/", ""},
                 {"docs/both/index.htm", "b"},
                 {"server/icons/home.gif", "gif"},
                 {"server/cgi-bin/search", "#!"}}),
          job_(tree_.Path("docs"), tree_.Path("server")) {}

    // "$D", "$S" and "$C" in a row's expected path stand for the document root, the server root
    // and the current location.
    std::string Expand(const std::string& pattern) const {
        std::string out = pattern;
        auto replace = [&](const std::string& key, const std::string& value) {
            for (std::size_t at = out.find(key); at != std::string::npos; at = out.find(key)) {
                out.replace(at, key.size(), value);
            }
        };
        replace("$D", tree_.Path("docs"));
        replace("$S", tree_.Path("server"));
        replace("$C", job_.hib->CurrentLocation);
        return out;
    }

    void SetServerURL(const std::string& url) {
        std::snprintf(job_.hib->ServerURL, sizeof job_.hib->ServerURL, "%s", url.c_str());
        job_.hib->ServerURLLen = static_cast<ULONG>(url.size());
    }

    struct Row {
        const char* link;
        APIRET result;
        const char* path;  // null: no file name handed back
    };

    void Check(const Row& row, bool entry = false) {
        SCOPED_TRACE(row.link);
        char* out = reinterpret_cast<char*>(1);
        APIRET rc = entry ? Cvt2PhysicalEntry(job_.hib, row.link, &out)
                          : Cvt2Physical(job_.hib, row.link, &out);
        std::unique_ptr<char, FreeDeleter> path(out);
        EXPECT_EQ(rc, row.result);
        if (row.path == nullptr) {
            EXPECT_EQ(out, nullptr);
        } else {
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(std::string(out), Expand(row.path));
        }
    }

    ScanSettings settings_;
    TempTree tree_;
    TestJob job_;
};

TEST_F(MappingTest, LinksAreClassifiedAndMapped) {
    const Row rows[] = {
        // Other schemes and anchors never reach the disk.
        {"mailto:info@example.org", CVT_OFFSITE, nullptr},
        {"MAILTO:info@example.org", CVT_OFFSITE, nullptr},
        {"news:comp.infosystems", CVT_OFFSITE, nullptr},
        {"#top", CVT_OFFSITE, nullptr},
        {"telnetfoo.html", CVT_OFFSITE, nullptr},  // the last five words need no colon
        {"Wais.html", CVT_OFFSITE, nullptr},
        // Any scheme name with a colon is another scheme, not a missing local file.
        {"javascript:void(0)", CVT_OFFSITE, nullptr},
        {"tel:+4912345", CVT_OFFSITE, nullptr},
        {"data:image/gif;base64,R0lG", CVT_OFFSITE, nullptr},
        // Other web servers, http and https alike.
        {"http://www.example.net/", CVT_HTTPOFFSITE, nullptr},
        {"HTTPS://www.example.com/x.html", CVT_HTTPOFFSITE, nullptr},
        // A host that merely begins with the site's own host is another server.
        {"http://www.example.org.evil.test/page.html", CVT_HTTPOFFSITE, nullptr},
        // This server's own address.
        {"http://www.example.org/page.html", CVT_LOCAL, "$D/page.html"},
        {"HTTP://WWW.EXAMPLE.ORG/page.html", CVT_LOCAL, "$D/page.html"},
        {"http://www.example.org", CVT_LOCAL, "$D/index.html"},
        {"http://www.example.org/page.html?x=1#y", CVT_LOCAL, "$D/page.html"},
        {"http://www.example.org/icons/home.gif", CVT_SERVERROOT, "$S/icons/home.gif"},
        // Off-root paths go under the server root without their query.
        {"/icons/home.gif", CVT_SERVERROOT, "$S/icons/home.gif"},
        {"/CGI-BIN/search?q=a", CVT_SERVERROOT, "$S/CGI-BIN/search"},
        {"/icons", CVT_LOCAL, "$D/icons"},
        // Site-relative and relative links lose query and fragment; escapes are decoded.
        {"/page.html", CVT_LOCAL, "$D/page.html"},
        {"page.html#sec", CVT_LOCAL, "$C/page.html"},
        {"page.html?x=1", CVT_LOCAL, "$C/page.html"},
        {"/page.html?x=1", CVT_LOCAL, "$D/page.html"},
        {"a%20b.html", CVT_LOCAL, "$C/a b.html"},
        {"a%20b.html#x%20y", CVT_LOCAL, "$C/a b.html"},
        {"bad%zzname", CVT_LOCAL, "$C/bad%zzname"},
        {"nul%00byte", CVT_LOCAL, "$C/nul%00byte"},
        {"100%", CVT_LOCAL, "$C/100%"},
        // Directories: the first index document that exists, else the directory itself.
        {"/", CVT_LOCAL, "$D/index.html"},
        {"", CVT_LOCAL, "$C/index.html"},
        {"sub", CVT_LOCAL, "$D/sub/index.htm"},
        {"sub/", CVT_LOCAL, "$D/sub/index.htm"},
        {"empty/", CVT_LOCAL, "$D/empty/"},
        {"empty", CVT_LOCAL, "$D/empty"},
        {"both", CVT_LOCAL, "$D/both"},  // a directory named index.html stops the search
        // No component is removed from the name.
        {"../docs/page.html", CVT_LOCAL, "$C/../docs/page.html"},
    };
    for (const Row& row : rows) Check(row);
}

TEST_F(MappingTest, ServerAddressWithoutHostMatchesNothing) {
    // Regression: the default address "http://" used to take every http link for a local one,
    // so that every remote link was reported as a missing file below the document root.
    SetServerURL("http://");
    Check({"http://www.example.net/x.html", CVT_HTTPOFFSITE, nullptr});
    SetServerURL("");
    Check({"http://www.example.net/x.html", CVT_HTTPOFFSITE, nullptr});
    Check({"page.html", CVT_LOCAL, "$C/page.html"});
    Check({"/page.html", CVT_LOCAL, "$D/page.html"});
}

TEST_F(MappingTest, TrailingSlashOfServerAddressIsNotPartOfTheMatch) {
    SetServerURL("http://www.example.org/");
    Check({"http://www.example.org/page.html", CVT_LOCAL, "$D/page.html"});
    Check({"http://www.example.org", CVT_LOCAL, "$D/index.html"});
    SetServerURL("https://www.example.org");
    Check({"https://www.example.org/page.html", CVT_LOCAL, "$D/page.html"});
    Check({"http://www.example.org/page.html", CVT_HTTPOFFSITE, nullptr});
}

TEST_F(MappingTest, OffRootItemWithoutSlashJoinsWithoutSeparator) {
    std::snprintf(gOffRoot, sizeof gOffRoot, "%s", "icons/");
    Check({"icons/home.gif", CVT_SERVERROOT, "$Sicons/home.gif"});
}

TEST_F(MappingTest, EntryNamesKeepTheClassicRules) {
    const Row rows[] = {
        {"TELNET.HTML", CVT_OFFSITE, nullptr},      {"#notes#", CVT_OFFSITE, nullptr},
        {"a%20b.html", CVT_LOCAL, "$C/a%20b.html"},  // no decoding: a name on disk already
        {"q?x.html", CVT_LOCAL, "$C/q?x.html"},      // no query cut
        {"tel:x", CVT_LOCAL, "$C/tel:x"},            // no generic scheme rule
        {"sub", CVT_LOCAL, "$C/sub/index.htm"},     {"page.html", CVT_LOCAL, "$C/page.html"},
    };
    for (const Row& row : rows) Check(row, true);
}

TEST_F(MappingTest, RelativeLinksUseTheCurrentLocation) {
    std::snprintf(job_.hib->CurrentLocation, sizeof job_.hib->CurrentLocation, "%s",
                  tree_.Path("docs/sub").c_str());
    Check({"", CVT_LOCAL, "$D/sub/index.htm"});
    Check({"index.htm", CVT_LOCAL, "$D/sub/index.htm"});
    Check({"../page.html", CVT_LOCAL, "$D/sub/../page.html"});
}

TEST_F(MappingTest, VeryLongLinkIsMappedWithoutHarm) {
    std::string link(5000, 'x');
    link += ".html";
    char* out = nullptr;
    EXPECT_EQ(Cvt2Physical(job_.hib, link.c_str(), &out), CVT_LOCAL);
    std::unique_ptr<char, FreeDeleter> path(out);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(out), std::string(job_.hib->CurrentLocation) + "/" + link);
    EXPECT_EQ(FindFileDir(out), FFD_NONE);
    EXPECT_EQ(CheckHTMLFile(out), FFD_NONE);
}

TEST_F(MappingTest, FindFileDir) {
    const struct {
        const char* name;
        APIRET expected;
    } rows[] = {
        {"$D/page.html", FFD_FILE},    {"$D/sub", FFD_DIRECTORY},
        {"$D/sub/", FFD_DIRECTORY},    {"$D/sub/.", FFD_DIRECTORY},
        {"$D/sub/..", FFD_DIRECTORY},  {"$D/missing.html", FFD_NONE},
        {"$D/.hidden.html", FFD_NONE},  // a hidden name is not found
        {"$D/pa*", FFD_NONE},           // no wildcards
        {"$D/page?html", FFD_NONE},    {"", FFD_NONE},
        {"/", FFD_DIRECTORY},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FindFileDir(Expand(row.name).c_str()), row.expected);
    }
    EXPECT_EQ(FindFileDir(nullptr), FFD_NONE);
}

TEST_F(MappingTest, HtmlTests) {
    const struct {
        const char* name;
        APIRET html;
        APIRET exists;
    } rows[] = {
        {"$D/page.html", 1, FFD_FILE},
        {"$D/page.htm", 1, FFD_FILE},    // satisfied by page.html
        {"$D/page2.html", 1, FFD_FILE},  // satisfied by page2.htm
        {"$D/PAGE.HTML", 1, FFD_NONE},   // lookups on disk are exact
        {"$D/missing.html", 1, FFD_NONE},
        {"$D/page", 0, FFD_FILE},       // no extension: the HTML ones are added
        {"$D/page.htmx", 1, FFD_FILE},  // a prefix of the list's item counts as HTML
        {"$D/both.d/x", 0, FFD_NONE},   // the extension is taken from the last component
        {"$D/a b.html", 1, FFD_FILE},
        {"$D/x.txt", 0, FFD_NONE},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string name = Expand(row.name);
        EXPECT_EQ(CheckHTML(name.c_str()), row.html);
        EXPECT_EQ(CheckHTMLFile(name.c_str()), row.exists);
    }
}

TEST_F(MappingTest, LookupScopeAnswersFromItsCacheUntilItEnds) {
    std::string name = tree_.Path("docs/late.html");
    {
        FileLookupScope scope;
        EXPECT_EQ(FindFileDir(name.c_str()), FFD_NONE);
        tree_.Write("docs/late.html", "now");
        EXPECT_EQ(FindFileDir(name.c_str()), FFD_NONE);  // the answer of this walk
    }
    EXPECT_EQ(FindFileDir(name.c_str()), FFD_FILE);  // nothing remembered past the scope
}

TEST(CheckInStringTest, PrefixListTest) {
    const struct {
        const char* find;
        const char* list;
        APIRET expected;
    } rows[] = {
        {"/ICONS/home.gif", "/icons/,/cgi-bin/", 1},
        {"/cgi-bin/search", "/icons/,/cgi-bin/", 1},
        {"/cgi-binx", "/icons/,/cgi-bin/", 0},
        {".htmlx", ".html,.htm", 1},
        {".ht", ".html,.htm", 0},  // an item longer than the text never matches
        {".HTM", ",,.htm,", 1},    // empty items are skipped
        {"abc", ", abc", 0},       // blanks are kept
        {" abc", ", abc", 1},
        {"anything", "", 0},
        {"", "", 0},
        {"", ",", 0},
        {"\xc3\xa9t\xc3\xa9", "\xc3\x89T\xc3\x89", 0},  // only ASCII letters are folded
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.find) + " in " + row.list);
        EXPECT_EQ(CheckInString(row.find, row.list), row.expected);
    }
    EXPECT_EQ(CheckInString(nullptr, ".html"), 0);
    EXPECT_EQ(CheckInString("x", nullptr), 0);
}

TEST(RemovePQTest, CutsAtFragmentThenQuery) {
    const struct {
        const char* in;
        const char* out;
    } rows[] = {{"a.html#b?c", "a.html"},
                {"a.html?b#c", "a.html"},
                {"a.html", "a.html"},
                {"#x", ""},
                {"?", ""},
                {"", ""}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.in);
        std::string text = row.in;
        RemovePQ(text.data());
        EXPECT_STREQ(text.c_str(), row.out);
    }
}

}  // namespace
