// The mapping of links and entry names to disk paths, the list test and the file tests.
#include "paths/link_mapping.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"
#include "support/search_fixture.h"
#include "support/temp_tree.h"

namespace {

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
          roots_{"http://www.example.org", tree_.Path("server"), tree_.Path("docs")},
          settings_(TestSettings()) {
        Rebuild();
    }

    // A fresh job with the roots and settings as they are now; its current location is the
    // document root.
    void Rebuild() { job_.emplace(roots_, settings_); }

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
        replace("$C", job_->scan.currentLocation);
        return out;
    }

    void SetServerURL(const std::string& url) {
        roots_.serverURL = url;
        Rebuild();
    }

    struct Row {
        const char* link;
        LinkKind kind;
        const char* path;  // null: no file name handed back
    };

    void Check(const Row& row, bool entry = false) {
        SCOPED_TRACE(row.link);
        const LinkMapper& mapper = job_->mapper;
        const std::string& currentDir = job_->scan.currentLocation;
        MappedLink mapped = entry ? mapper.MapEntryName(row.link, currentDir)
                                  : mapper.MapLink(row.link, currentDir);
        EXPECT_EQ(mapped.kind, row.kind);
        EXPECT_EQ(mapped.IsLocal(), row.path != nullptr);
        if (row.path == nullptr) {
            EXPECT_EQ(mapped.path, "");
        } else {
            EXPECT_EQ(mapped.path, Expand(row.path));
        }
    }

    TempTree tree_;
    SiteRoots roots_;
    Settings settings_;
    std::optional<ScanFixture> job_;
};

TEST_F(MappingTest, LinksAreClassifiedAndMapped) {
    const Row rows[] = {
        // Other schemes and anchors never reach the disk.
        {"mailto:info@example.org", LinkKind::kOtherScheme, nullptr},
        {"MAILTO:info@example.org", LinkKind::kOtherScheme, nullptr},
        {"news:comp.infosystems", LinkKind::kOtherScheme, nullptr},
        {"#top", LinkKind::kOtherScheme, nullptr},
        {"telnetfoo.html", LinkKind::kOtherScheme, nullptr},  // the last five words need no colon
        {"Wais.html", LinkKind::kOtherScheme, nullptr},
        // Any scheme name with a colon is another scheme, not a missing local file.
        {"javascript:void(0)", LinkKind::kOtherScheme, nullptr},
        {"tel:+4912345", LinkKind::kOtherScheme, nullptr},
        {"data:image/gif;base64,R0lG", LinkKind::kOtherScheme, nullptr},
        // Other web servers, http and https alike.
        {"http://www.example.net/", LinkKind::kRemoteWeb, nullptr},
        {"HTTPS://www.example.com/x.html", LinkKind::kRemoteWeb, nullptr},
        // A host that merely begins with the site's own host is another server.
        {"http://www.example.org.evil.test/page.html", LinkKind::kRemoteWeb, nullptr},
        // This server's own address.
        {"http://www.example.org/page.html", LinkKind::kLocal, "$D/page.html"},
        {"HTTP://WWW.EXAMPLE.ORG/page.html", LinkKind::kLocal, "$D/page.html"},
        {"http://www.example.org", LinkKind::kLocal, "$D/index.html"},
        {"http://www.example.org/page.html?x=1#y", LinkKind::kLocal, "$D/page.html"},
        {"http://www.example.org/icons/home.gif", LinkKind::kServerRoot, "$S/icons/home.gif"},
        // Off-root paths go under the server root without their query.
        {"/icons/home.gif", LinkKind::kServerRoot, "$S/icons/home.gif"},
        {"/CGI-BIN/search?q=a", LinkKind::kServerRoot, "$S/CGI-BIN/search"},
        {"/icons", LinkKind::kLocal, "$D/icons"},
        // Site-relative and relative links lose query and fragment; escapes are decoded.
        {"/page.html", LinkKind::kLocal, "$D/page.html"},
        {"page.html#sec", LinkKind::kLocal, "$C/page.html"},
        {"page.html?x=1", LinkKind::kLocal, "$C/page.html"},
        {"/page.html?x=1", LinkKind::kLocal, "$D/page.html"},
        {"a%20b.html", LinkKind::kLocal, "$C/a b.html"},
        {"a%20b.html#x%20y", LinkKind::kLocal, "$C/a b.html"},
        {"bad%zzname", LinkKind::kLocal, "$C/bad%zzname"},
        {"nul%00byte", LinkKind::kLocal, "$C/nul%00byte"},
        {"100%", LinkKind::kLocal, "$C/100%"},
        // Directories: the first index document that exists, else the directory itself.
        {"/", LinkKind::kLocal, "$D/index.html"},
        {"", LinkKind::kLocal, "$C/index.html"},
        {"sub", LinkKind::kLocal, "$D/sub/index.htm"},
        {"sub/", LinkKind::kLocal, "$D/sub/index.htm"},
        {"empty/", LinkKind::kLocal, "$D/empty/"},
        {"empty", LinkKind::kLocal, "$D/empty"},
        {"both", LinkKind::kLocal, "$D/both"},  // a directory named index.html stops the search
        // No component is removed from the name.
        {"../docs/page.html", LinkKind::kLocal, "$C/../docs/page.html"},
    };
    for (const Row& row : rows) Check(row);
}

TEST_F(MappingTest, ServerAddressWithoutHostMatchesNothing) {
    // Regression: the default address "http://" used to take every http link for a local one,
    // so that every remote link was reported as a missing file below the document root.
    SetServerURL("http://");
    Check({"http://www.example.net/x.html", LinkKind::kRemoteWeb, nullptr});
    SetServerURL("");
    Check({"http://www.example.net/x.html", LinkKind::kRemoteWeb, nullptr});
    Check({"page.html", LinkKind::kLocal, "$C/page.html"});
    Check({"/page.html", LinkKind::kLocal, "$D/page.html"});
}

TEST_F(MappingTest, TrailingSlashOfServerAddressIsNotPartOfTheMatch) {
    SetServerURL("http://www.example.org/");
    Check({"http://www.example.org/page.html", LinkKind::kLocal, "$D/page.html"});
    Check({"http://www.example.org", LinkKind::kLocal, "$D/index.html"});
    SetServerURL("https://www.example.org");
    Check({"https://www.example.org/page.html", LinkKind::kLocal, "$D/page.html"});
    Check({"http://www.example.org/page.html", LinkKind::kRemoteWeb, nullptr});
}

TEST_F(MappingTest, OffRootItemWithoutSlashJoinsWithoutSeparator) {
    settings_.offRoot = {"icons/"};
    Rebuild();
    Check({"icons/home.gif", LinkKind::kServerRoot, "$Sicons/home.gif"});
}

TEST_F(MappingTest, EntryNamesKeepTheClassicRules) {
    const Row rows[] = {
        {"TELNET.HTML", LinkKind::kOtherScheme, nullptr},
        {"#notes#", LinkKind::kOtherScheme, nullptr},
        {"a%20b.html", LinkKind::kLocal, "$C/a%20b.html"},  // no decoding: a name on disk already
        {"q?x.html", LinkKind::kLocal, "$C/q?x.html"},      // no query cut
        {"tel:x", LinkKind::kLocal, "$C/tel:x"},            // no generic scheme rule
        {"sub", LinkKind::kLocal, "$C/sub/index.htm"},
        {"page.html", LinkKind::kLocal, "$C/page.html"},
    };
    for (const Row& row : rows) Check(row, true);
}

TEST_F(MappingTest, RelativeLinksUseTheCurrentLocation) {
    job_->scan.currentLocation = tree_.Path("docs/sub");
    Check({"", LinkKind::kLocal, "$D/sub/index.htm"});
    Check({"index.htm", LinkKind::kLocal, "$D/sub/index.htm"});
    Check({"../page.html", LinkKind::kLocal, "$D/sub/../page.html"});
}

TEST_F(MappingTest, VeryLongLinkIsMappedWithoutHarm) {
    std::string link(5000, 'x');
    link += ".html";
    MappedLink mapped = job_->mapper.MapLink(link, job_->scan.currentLocation);
    EXPECT_EQ(mapped.kind, LinkKind::kLocal);
    EXPECT_EQ(mapped.path, job_->scan.currentLocation + "/" + link);
    EXPECT_EQ(FindFileDir(mapped.path), FileKind::kNone);
    EXPECT_EQ(job_->mapper.FindHTMLFile(mapped.path), FileKind::kNone);
}

TEST_F(MappingTest, FindFileDir) {
    const struct {
        const char* name;
        FileKind expected;
    } rows[] = {
        {"$D/page.html", FileKind::kFile},    {"$D/sub", FileKind::kDirectory},
        {"$D/sub/", FileKind::kDirectory},    {"$D/sub/.", FileKind::kDirectory},
        {"$D/sub/..", FileKind::kDirectory},  {"$D/missing.html", FileKind::kNone},
        {"$D/.hidden.html", FileKind::kNone},  // a hidden name is not found
        {"$D/pa*", FileKind::kNone},           // no wildcards
        {"$D/page?html", FileKind::kNone},    {"", FileKind::kNone},
        {"/", FileKind::kDirectory},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FindFileDir(Expand(row.name)), row.expected);
    }
    EXPECT_EQ(FindFileDir(std::string_view()), FileKind::kNone);  // no name at all
}

TEST_F(MappingTest, HtmlTests) {
    const struct {
        const char* name;
        bool html;
        FileKind exists;
    } rows[] = {
        {"$D/page.html", true, FileKind::kFile},
        {"$D/page.htm", true, FileKind::kFile},    // satisfied by page.html
        {"$D/page2.html", true, FileKind::kFile},  // satisfied by page2.htm
        {"$D/PAGE.HTML", true, FileKind::kNone},   // lookups on disk are exact
        {"$D/missing.html", true, FileKind::kNone},
        {"$D/page", false, FileKind::kFile},      // no extension: the HTML ones are added
        {"$D/page.htmx", true, FileKind::kFile},  // a prefix of the list's item counts as HTML
        {"$D/both.d/x", false, FileKind::kNone},  // the extension is taken from the last component
        {"$D/a b.html", true, FileKind::kFile},
        {"$D/x.txt", false, FileKind::kNone},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string name = Expand(row.name);
        EXPECT_EQ(job_->mapper.IsHTMLName(name), row.html);
        EXPECT_EQ(job_->mapper.FindHTMLFile(name), row.exists);
    }
}

TEST_F(MappingTest, LookupScopeAnswersFromItsCacheUntilItEnds) {
    std::string name = tree_.Path("docs/late.html");
    {
        FileLookupScope scope;
        EXPECT_EQ(FindFileDir(name), FileKind::kNone);
        tree_.Write("docs/late.html", "now");
        EXPECT_EQ(FindFileDir(name), FileKind::kNone);  // the answer of this walk
    }
    EXPECT_EQ(FindFileDir(name), FileKind::kFile);  // nothing remembered past the scope
}

TEST(PrefixListTest, TextBeginsWithAnItemOfTheList) {
    // The lists of the profile (OffRoot, HTMLTypes, IgnoreDir...) as the settings split them.
    const struct {
        const char* find;
        const char* list;
        bool expected;
    } rows[] = {
        {"/ICONS/home.gif", "/icons/,/cgi-bin/", true},
        {"/cgi-bin/search", "/icons/,/cgi-bin/", true},
        {"/cgi-binx", "/icons/,/cgi-bin/", false},
        {".htmlx", ".html,.htm", true},
        {".ht", ".html,.htm", false},  // an item longer than the text never matches
        {".HTM", ",,.htm,", true},     // empty items are skipped
        {"abc", ", abc", false},       // blanks are kept
        {" abc", ", abc", true},
        {"anything", "", false},
        {"", "", false},
        {"", ",", false},
        {"\xc3\xa9t\xc3\xa9", "\xc3\x89T\xc3\x89", false},  // only ASCII letters are folded
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.find) + " in " + row.list);
        EXPECT_EQ(StartsWithAnyPrefix(row.find, SplitList(row.list)), row.expected);
    }
    EXPECT_FALSE(StartsWithAnyPrefix(std::string_view(), SplitList(".html")));  // no text
    EXPECT_FALSE(StartsWithAnyPrefix("x", {}));                                 // no list
}

TEST_F(MappingTest, QueryAndFragmentAreCutInEitherOrder) {
    // A link loses everything from the first "#" or "?", whichever comes first.
    const Row rows[] = {
        {"a.html#b?c", LinkKind::kLocal, "$C/a.html"},
        {"a.html?b#c", LinkKind::kLocal, "$C/a.html"},
        {"a.html", LinkKind::kLocal, "$C/a.html"},
        {"#x", LinkKind::kOtherScheme, nullptr},   // a fragment alone is never looked up
        {"?", LinkKind::kLocal, "$C/index.html"},  // nothing left: the directory's index
        {"", LinkKind::kLocal, "$C/index.html"},
    };
    for (const Row& row : rows) Check(row);
}

}  // namespace
