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
                 {"server/cgi-bin/search", "#!"},
                 {"secret.html", "beside both roots"},
                 {"secret.txt", "beside both roots"}}),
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
        const char* path;  // null: no name handed back (a file name, or a remote link's URL)
    };

    MappedLink Check(const Row& row, bool entry = false) {
        SCOPED_TRACE(row.link);
        const LinkMapper& mapper = job_->mapper;
        const std::string& currentDir = job_->scan.currentLocation;
        MappedLink mapped = entry ? mapper.MapEntryName(row.link, currentDir)
                                  : mapper.MapLink(row.link, currentDir);
        EXPECT_EQ(mapped.kind, row.kind);
        EXPECT_EQ(mapped.IsLocal(),
                  row.kind == LinkKind::kLocal || row.kind == LinkKind::kServerRoot);
        EXPECT_EQ(mapped.path, row.path == nullptr ? std::string() : Expand(row.path));
        return mapped;
    }

    // Whether a mapped local name is found as verification tests it.
    FileKind Found(const MappedLink& mapped) const {
        return job_->mapper.IsHTMLName(mapped.path) ? job_->mapper.FindHTMLFile(mapped.path)
                                                    : FindFileDir(mapped.path);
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
        // Any scheme name with a colon is another scheme, not a missing local file.
        {"javascript:void(0)", LinkKind::kOtherScheme, nullptr},
        {"tel:+4912345", LinkKind::kOtherScheme, nullptr},
        {"data:image/gif;base64,R0lG", LinkKind::kOtherScheme, nullptr},
        // Other web servers, http and https alike: the URL to request is the link as written.
        {"http://www.example.net/", LinkKind::kRemoteWeb, "http://www.example.net/"},
        {"HTTPS://www.example.com/x.html#s", LinkKind::kRemoteWeb,
         "HTTPS://www.example.com/x.html#s"},
        // A host that merely begins with the site's own host is another server.
        {"http://www.example.org.evil.test/page.html", LinkKind::kRemoteWeb,
         "http://www.example.org.evil.test/page.html"},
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
    };
    for (const Row& row : rows) Check(row);
}

TEST_F(MappingTest, ServerAddressWithoutHostMatchesNothing) {
    // Regression: the default address "http://" used to take every http link for a local one,
    // so that every remote link was reported as a missing file below the document root.
    SetServerURL("http://");
    Check({"http://www.example.net/x.html", LinkKind::kRemoteWeb, "http://www.example.net/x.html"});
    SetServerURL("");
    Check({"http://www.example.net/x.html", LinkKind::kRemoteWeb, "http://www.example.net/x.html"});
    Check({"page.html", LinkKind::kLocal, "$C/page.html"});
    Check({"/page.html", LinkKind::kLocal, "$D/page.html"});
}

TEST_F(MappingTest, TrailingSlashOfServerAddressIsNotPartOfTheMatch) {
    SetServerURL("http://www.example.org/");
    Check({"http://www.example.org/page.html", LinkKind::kLocal, "$D/page.html"});
    Check({"http://www.example.org", LinkKind::kLocal, "$D/index.html"});
    SetServerURL("https://www.example.org");
    Check({"https://www.example.org/page.html", LinkKind::kLocal, "$D/page.html"});
    Check({"http://www.example.org/page.html", LinkKind::kRemoteWeb,
           "http://www.example.org/page.html"});
}

TEST_F(MappingTest, OffRootItemWithoutSlashJoinsWithoutSeparator) {
    settings_.offRoot = {"icons/"};
    Rebuild();
    Check({"icons/home.gif", LinkKind::kServerRoot, "$Sicons/home.gif"});
}

TEST_F(MappingTest, EntryNamesKeepTheClassicRules) {
    const Row rows[] = {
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
    Check({"../page.html", LinkKind::kLocal, "$D/page.html"});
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
    // Regression: a link to page.htm was found as page.html (and page2.html as page2.htm),
    // where a web server answers 404; the other HTML types count only with EquivalentHTMLTypes.
    const struct {
        const char* name;
        bool html;
        FileKind exists;            // EquivalentHTMLTypes=No, the default
        FileKind existsEquivalent;  // EquivalentHTMLTypes=Yes
    } rows[] = {
        {"$D/page.html", true, FileKind::kFile, FileKind::kFile},
        {"$D/page.htm", true, FileKind::kNone, FileKind::kFile},    // page.html exists
        {"$D/page2.html", true, FileKind::kNone, FileKind::kFile},  // page2.htm exists
        {"$D/page2.htm", true, FileKind::kFile, FileKind::kFile},
        // Lookups on disk are exact: an extension in other letters is no HTML type's twin.
        {"$D/PAGE.HTML", true, FileKind::kNone, FileKind::kNone},
        {"$D/page.HTML", true, FileKind::kNone, FileKind::kNone},
        {"$D/page.HTM", true, FileKind::kNone, FileKind::kNone},
        {"$D/missing.html", true, FileKind::kNone, FileKind::kNone},
        {"$D/page", false, FileKind::kNone, FileKind::kNone},  // no extension: nothing added
        // A prefix of the list's item counts as HTML, but only a whole type has twins.
        {"$D/page.htmx", true, FileKind::kNone, FileKind::kNone},
        {"$D/both.d/x", false, FileKind::kNone, FileKind::kNone},  // extension of the last part
        {"$D/a b.html", true, FileKind::kFile, FileKind::kFile},
        {"$D/x.txt", false, FileKind::kNone, FileKind::kNone},
        {"$D/both/index.html", true, FileKind::kDirectory, FileKind::kDirectory},
    };
    for (bool equivalent : {false, true}) {
        settings_.equivalentHTMLTypes = equivalent;
        Rebuild();
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (equivalent ? " (equivalent)" : ""));
            std::string name = Expand(row.name);
            EXPECT_EQ(job_->mapper.IsHTMLName(name), row.html);
            EXPECT_EQ(job_->mapper.FindHTMLFile(name),
                      equivalent ? row.existsEquivalent : row.exists);
        }
    }
}

TEST_F(MappingTest, EquivalentHTMLTypesNameTheFileThatExists) {
    // With the key on, a link names the twin that exists, so that orphan matching finds the
    // file the server would send; a name that exists as linked stays; entry names never change.
    settings_.equivalentHTMLTypes = true;
    Rebuild();
    const Row links[] = {
        {"page.htm", LinkKind::kLocal, "$D/page.html"},
        {"/page2.html#x", LinkKind::kLocal, "$D/page2.htm"},
        {"page.html", LinkKind::kLocal, "$D/page.html"},
        {"both/index.htm", LinkKind::kLocal, "$D/both/index.htm"},
        {"PAGE.HTM", LinkKind::kLocal, "$D/PAGE.HTM"},  // no twin in other letters
        {"missing.htm", LinkKind::kLocal, "$D/missing.htm"},
    };
    for (const Row& row : links) Check(row);
    Check({"page.htm", LinkKind::kLocal, "$C/page.htm"}, true);

    settings_.equivalentHTMLTypes = false;
    Rebuild();
    Check({"page.htm", LinkKind::kLocal, "$D/page.htm"});
    Check({"/page2.html", LinkKind::kLocal, "$D/page2.html"});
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

TEST_F(MappingTest, DotSegmentsAndRepeatedSlashesAreResolved) {
    // Regression: "./" and "../" stayed in the mapped name, so the file was found on disk but
    // no record of it was marked (a false orphan).
    const Row rows[] = {
        {"./page.html", LinkKind::kLocal, "$D/page.html"},
        {"sub/../page.html", LinkKind::kLocal, "$D/page.html"},
        {"a/b/../../page.html", LinkKind::kLocal, "$D/page.html"},
        {"sub//index.htm", LinkKind::kLocal, "$D/sub/index.htm"},
        {".//page.html", LinkKind::kLocal, "$D/page.html"},
        {"sub/.", LinkKind::kLocal, "$D/sub/index.htm"},  // a trailing "." names the directory
        {"sub/./", LinkKind::kLocal, "$D/sub/index.htm"},
        {"empty/.", LinkKind::kLocal, "$D/empty/"},
        {"empty/x/..", LinkKind::kLocal, "$D/empty/"},
        {".", LinkKind::kLocal, "$D/index.html"},
        {"/./page.html", LinkKind::kLocal, "$D/page.html"},
        {"//page.html/../x", LinkKind::kRemoteWeb, "http://page.html/../x"},  // a host, not a path
        {"/sub/../page.html?x=/../..", LinkKind::kLocal, "$D/page.html"},
        {"%2e/sub/%2E%2E/page.html", LinkKind::kLocal, "$D/page.html"},  // decoded first
        {"sub%2F..%2Fpage.html", LinkKind::kLocal, "$D/page.html"},
        {"http://www.example.org/sub/../page.html", LinkKind::kLocal, "$D/page.html"},
        {"http://www.example.org//page.html", LinkKind::kLocal, "$D/page.html"},
        {"/icons/./home.gif", LinkKind::kServerRoot, "$S/icons/home.gif"},
        {"/icons//x/../home.gif", LinkKind::kServerRoot, "$S/icons/home.gif"},
        {"...html", LinkKind::kLocal, "$D/...html"},  // only whole "." and ".." components
        {"..a/b..", LinkKind::kLocal, "$D/..a/b.."},
    };
    for (const Row& row : rows) Check(row);

    job_->scan.currentLocation = tree_.Path("docs/sub");
    const Row fromSub[] = {
        {"../page.html", LinkKind::kLocal, "$D/page.html"},
        {"./index.htm", LinkKind::kLocal, "$D/sub/index.htm"},
        {"../sub/./index.htm", LinkKind::kLocal, "$D/sub/index.htm"},
        {"..", LinkKind::kLocal, "$D/index.html"},
        {"../", LinkKind::kLocal, "$D/index.html"},
    };
    for (const Row& row : fromSub) {
        MappedLink mapped = Check(row);
        EXPECT_EQ(Found(mapped), FileKind::kFile) << row.link;
    }
}

TEST_F(MappingTest, ClimbingAboveTheRootStopsAtTheRoot) {
    // Regression: a link that climbed above its root was found wherever the name existed on the
    // machine (../../etc/passwd); a browser resolves ".." no higher than the site's top, so the
    // name stays under the root it maps under.
    const std::string up10 = "../../../../../../../../../../";
    const std::string up10Encoded =
        "%2e%2e/%2E%2E/%2e%2e/%2e%2e/%2e%2e/%2e%2e/%2e%2e/%2e%2e/%2e%2e/%2e%2e/";
    const std::string rows[][2] = {
        {"../secret.html", "$D/secret.html"},
        {"../secret.txt", "$D/secret.txt"},
        {up10 + "etc/passwd", "$D/etc/passwd"},
        {up10Encoded + "etc/passwd", "$D/etc/passwd"},
        {"..%2F..%2F..%2Fsecret.txt", "$D/secret.txt"},
        {"/../secret.html", "$D/secret.html"},
        {"/../../../../../../../../../../../etc/shadow", "$D/etc/shadow"},
        {"sub/../../secret.txt", "$D/secret.txt"},
        {"http://www.example.org/../secret.txt", "$D/secret.txt"},
        {"http://www.example.org/../../../../../../../../../../../etc/passwd", "$D/etc/passwd"},
        {"/icons/../../secret.txt", "$S/secret.txt"},  // an off-root alias: the server root
        {"/cgi-bin/../../../../../../../../../../../etc/passwd", "$S/etc/passwd"},
        {"http://www.example.org/icons/../../secret.html", "$S/secret.html"},
    };
    for (const std::string* row : rows) {
        SCOPED_TRACE(row[0]);
        LinkKind kind = row[1][1] == 'S' ? LinkKind::kServerRoot : LinkKind::kLocal;
        MappedLink mapped = Check({row[0].c_str(), kind, row[1].c_str()});
        EXPECT_EQ(Found(mapped), FileKind::kNone);
        EXPECT_EQ(FindFileDir(mapped.path), FileKind::kNone);
    }
    // From below the root: ".." climbs to the root, then stops.
    job_->scan.currentLocation = tree_.Path("docs/sub");
    MappedLink mapped = Check({"../../secret.html", LinkKind::kLocal, "$D/secret.html"});
    EXPECT_EQ(Found(mapped), FileKind::kNone);
    mapped = Check({"../../../page.html", LinkKind::kLocal, "$D/page.html"});  // the root's own
    EXPECT_EQ(Found(mapped), FileKind::kFile);
}

TEST_F(MappingTest, NamesOnDiskAreNeverCutAtHashOrQuery) {
    // Regression: an entry name was cut at its "#" (x#y.html became x), so the file was listed
    // as unreached under a wrong name; a name beginning with "#" got no name at all.
    const Row entries[] = {
        {"x#y.html", LinkKind::kLocal, "$C/x#y.html"},
        {"q?a.html", LinkKind::kLocal, "$C/q?a.html"},
        {"#notes#", LinkKind::kLocal, "$C/#notes#"},
        {"?", LinkKind::kLocal, "$C/?"},
        {"a#b?c#d", LinkKind::kLocal, "$C/a#b?c#d"},
    };
    for (const Row& row : entries) Check(row, true);
    // The links that reach them, as a server decodes them.
    const Row links[] = {
        {"x%23y.html", LinkKind::kLocal, "$C/x#y.html"},
        {"q%3Fa.html#f", LinkKind::kLocal, "$C/q?a.html"},
        {"%23notes%23", LinkKind::kLocal, "$C/#notes#"},
    };
    for (const Row& row : links) Check(row);
    // A name that begins with a server address without a scheme is still a whole name.
    SetServerURL("www.example.org");
    Check({"www.example.org?x.html", LinkKind::kLocal, "$C/www.example.org?x.html"}, true);
    Check({"www.example.org#x", LinkKind::kLocal, "$C/www.example.org#x"}, true);
}

TEST_F(MappingTest, ClassicSchemeWordsNeedTheirColon) {
    // Regression: fingerprint.html, telnetguide.html ... were taken for the schemes finger:,
    // telnet: ... because the word alone was compared, in links and entry names alike.
    const Row rows[] = {
        {"fingerprint.html", LinkKind::kLocal, "$C/fingerprint.html"},
        {"telnetguide.html", LinkKind::kLocal, "$C/telnetguide.html"},
        {"TELNET.HTML", LinkKind::kLocal, "$C/TELNET.HTML"},
        {"Wais.html", LinkKind::kLocal, "$C/Wais.html"},
        {"rlogin-howto.html", LinkKind::kLocal, "$C/rlogin-howto.html"},
        {"tn3270.txt", LinkKind::kLocal, "$C/tn3270.txt"},
        {"newsletter.html", LinkKind::kLocal, "$C/newsletter.html"},
        {"ftpsites.html", LinkKind::kLocal, "$C/ftpsites.html"},
        {"gophers.html", LinkKind::kLocal, "$C/gophers.html"},
        {"mailtos.html", LinkKind::kLocal, "$C/mailtos.html"},
        {"finger:user@example.org", LinkKind::kOtherScheme, nullptr},
        {"TELNET:host", LinkKind::kOtherScheme, nullptr},
        {"wais:x", LinkKind::kOtherScheme, nullptr},
        {"rlogin:x", LinkKind::kOtherScheme, nullptr},
        {"Tn3270:x", LinkKind::kOtherScheme, nullptr},
        {"gopher:x", LinkKind::kOtherScheme, nullptr},
        {"news:x", LinkKind::kOtherScheme, nullptr},
        {"ftp:x", LinkKind::kOtherScheme, nullptr},
        {"mailto:x", LinkKind::kOtherScheme, nullptr},
    };
    for (bool entry : {false, true}) {
        SCOPED_TRACE(entry ? "entry name" : "link");
        for (const Row& row : rows) Check(row, entry);
    }
}

TEST_F(MappingTest, ProtocolRelativeLinks) {
    // Regression: //host/path was joined to the document root and reported as a missing file;
    // it is a link to that host with the site's own scheme.
    const Row rows[] = {
        {"//www.example.net/x.html", LinkKind::kRemoteWeb, "http://www.example.net/x.html"},
        {"//www.example.net", LinkKind::kRemoteWeb, "http://www.example.net"},
        {"//www.example.org.evil.test/page.html", LinkKind::kRemoteWeb,
         "http://www.example.org.evil.test/page.html"},
        // The site's own host (any case): as the link that begins with the server URL.
        {"//www.example.org/page.html", LinkKind::kLocal, "$D/page.html"},
        {"//WWW.Example.ORG/page.html?q#f", LinkKind::kLocal, "$D/page.html"},
        {"//www.example.org", LinkKind::kLocal, "$D/index.html"},
        {"//www.example.org/icons/home.gif", LinkKind::kServerRoot, "$S/icons/home.gif"},
        {"//www.example.org/../secret.txt", LinkKind::kLocal, "$D/secret.txt"},
    };
    for (const Row& row : rows) Check(row);

    SetServerURL("HTTPS://www.example.org/");
    Check({"//www.example.net/x", LinkKind::kRemoteWeb, "https://www.example.net/x"});
    Check({"//www.example.org/page.html", LinkKind::kLocal, "$D/page.html"});
    // A server URL with a path: the own host elsewhere is a remote link, as its http form is.
    SetServerURL("http://www.example.org/site");
    Check({"//www.example.org/site/page.html", LinkKind::kLocal, "$D/page.html"});
    Check({"//www.example.org/other.html", LinkKind::kRemoteWeb,
           "http://www.example.org/other.html"});
    // No scheme, or no host, in the server URL: http.
    SetServerURL("www.example.org");
    Check({"//www.example.org/page.html", LinkKind::kLocal, "$D/page.html"});
    Check({"//www.example.net/x", LinkKind::kRemoteWeb, "http://www.example.net/x"});
    SetServerURL("http://");
    Check(
        {"//www.example.org/page.html", LinkKind::kRemoteWeb, "http://www.example.org/page.html"});
    SetServerURL("");
    Check({"//x/y", LinkKind::kRemoteWeb, "http://x/y"});
}

}  // namespace
