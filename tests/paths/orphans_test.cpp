// Orphan detection: which file records the links of a walked site mark.
#include "paths/orphans.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

#include "support/search_fixture.h"
#include "support/temp_tree.h"

namespace {

// The test settings with one directory left out of the walk.
Settings IgnoringDirectory(const std::string& dir) {
    Settings settings = TestSettings();
    settings.ignoreDir = {dir};
    return settings;
}

class OrphanTest : public ::testing::Test {
  protected:
    OrphanTest()
        : tree_({{"docs/index.html", R"(<a href="page.html"> <a href="sub/"> <a href="empty/">)"},
                 {"docs/page.html", R"(<a href="PAGE.HTML"> <img src="/img/a.gif">)"},
                 {"docs/self.html", R"(<a href="self.html"> <a href="../docs/other.html">)"},
                 {"docs/other.html", R"(<a href="twin.htm"> <img src="img/a.gif">)"},
                 {"docs/twin.html", "no links"},
                 {"docs/lonely.html", R"(<a href="mailto:x@y"> <a href="#top">)"},
                 {"docs/img/a.gif", "gif"},
                 {"docs/img/unused.gif", "gif"},
                 {"docs/sub/index.html", R"(<a href="/private/p.html">)"},
                 {"docs/empty/", ""},
                 {"docs/private/p.html", "secret"}}),
          job_(SiteRoots{"http://www.example.org", "", tree_.Path("docs")},
               IgnoringDirectory(tree_.Path("docs/private"))) {
        root_ = job_.Walk();
    }

    bool Matched(const std::string& path) {
        LinkRecord* r = At(root_, path);
        EXPECT_NE(r, nullptr) << path;
        return r != nullptr && (r->status & LLS_MATCHED) != 0;
    }

    TempTree tree_;
    ScanFixture job_;
    LinkRecord* root_ = nullptr;
};

TEST_F(OrphanTest, MarksWhatLinksReach) {
    MarkReachedFiles(root_, job_.status, job_.cancel);
    std::vector<std::string> lines = job_.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "Starting HTML Collection/Cross Reference");
    EXPECT_EQ(lines.back(), "Finished HTML Collection/Cross Reference");

    const struct {
        const char* path;
        bool matched;
    } rows[] = {
        {"page.html", true},        // by index.html (its own "PAGE.HTML" names no file)
        {"self.html", false},       // its own link leads nowhere new: nobody else links here
        {"sub/index.html", true},   // a link to a directory marks the index document
        {"img/a.gif", true},        // linked from two documents: one mark
        {"img/unused.gif", false},  // the orphan
        {"other.html", false},      // linked only as ../docs/other.html: above the root
        {"twin.html", false},       // linked as twin.htm: not the same name
        {"lonely.html", false},
        {"index.html", false},  // nothing links to the top page here
        {"sub", false},         // directories are never matched
        {"empty", false},
        {"img", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(Matched(row.path), row.matched);
    }
    EXPECT_EQ(root_->status & LLS_MATCHED, 0u);
    EXPECT_EQ(At(root_, "private"), nullptr);  // ignored: no record to match

    // What each link reaches: the file record of its name; the rest reach nothing.
    LinkRecord* gif = At(root_, "img/a.gif");
    FileRecordIndex files(root_);
    auto reached = [&](const char* document, const char* link) {
        return files.Find(Under(At(root_, document), link)->physical);
    };
    EXPECT_EQ(reached("page.html", "/img/a.gif"), gif);
    EXPECT_EQ(reached("other.html", "img/a.gif"), gif);
    EXPECT_EQ(reached("page.html", "PAGE.HTML"), nullptr);  // exact case
    EXPECT_EQ(reached("sub/index.html", "/private/p.html"), nullptr);
    EXPECT_EQ(reached("lonely.html", "mailto:x@y"), nullptr);
    EXPECT_EQ(reached("lonely.html", "#top"), nullptr);
    EXPECT_EQ(reached("index.html", "empty/"), nullptr);
}

TEST_F(OrphanTest, IndexGivesTheSameRecordAsTheTreeSearch) {
    // Names that differ only in case are two files, each found by its own name.
    TempTree tree(
        {{"docs/img/A.GIF", "1"},
         {"docs/img/a.gif", "2"},
         {"docs/d.html", R"(<img src="img/a.gif"> <img src="IMG/A.GIF"> <a href="d.html">)"},
         {"docs/e.html", R"(<a href="nothing.html"> <a href="img"> <a href="d.html">)"}});
    ScanFixture job(tree.Path("docs"));
    LinkRecord* root = job.Walk();
    FileRecordIndex index(root);
    int links = 0;
    std::function<void(LinkRecord*)> visit = [&](LinkRecord* chain) {
        for (LinkRecord* r = chain; r != nullptr; r = r->NextSibling()) {
            if (r->status & LLS_HTMLTAG) {
                SCOPED_TRACE(r->physical);
                EXPECT_EQ(index.Find(r->physical), FindFileRecord(root, r->physical));
                ++links;
            }
            if (r->firstChild != nullptr) visit(r->FirstChild());
        }
    };
    visit(root);
    EXPECT_EQ(links, 6);
    EXPECT_EQ(index.Find(At(root, "img/a.gif")->physical), At(root, "img/a.gif"));
    EXPECT_EQ(index.Find(At(root, "img/A.GIF")->physical), At(root, "img/A.GIF"));
    EXPECT_EQ(index.Find(""), nullptr);
    EXPECT_EQ(FindFileRecord(root, ""), nullptr);
    EXPECT_EQ(index.Find(tree.Path("docs/img").c_str()), nullptr);  // never a directory
}

TEST_F(OrphanTest, CancelStopsBeforeTheLastLine) {
    job_.Lines();
    job_.cancel.Cancel();
    EXPECT_THROW(MarkReachedFiles(root_, job_.status, job_.cancel), JobCancelled);
    std::vector<std::string> lines = job_.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Starting HTML Collection/Cross Reference");
    EXPECT_FALSE(Matched("page.html"));
}

// A walked site: the documents' links verified, then the reached files marked.
class MarkedSite {
  public:
    MarkedSite(std::initializer_list<std::pair<std::string, std::string>> files,
               const Settings& settings = TestSettings())
        : tree_(files),
          job_(SiteRoots{"http://www.example.org", tree_.Path("site/server"),
                         tree_.Path("site/docs")},
               settings) {
        root_ = job_.Walk();
        MarkReachedFiles(root_, job_.status, job_.cancel);
    }

    LinkRecord* Record(const std::string& path) {
        LinkRecord* r = At(root_, path);
        EXPECT_NE(r, nullptr) << path;
        return r;
    }
    bool Matched(const std::string& path) {
        LinkRecord* r = Record(path);
        return r != nullptr && (r->status & LLS_MATCHED) != 0;
    }
    // The link record of text in the document at path.
    LinkRecord* Link(const std::string& document, const std::string& text) {
        LinkRecord* r = Under(Record(document), text);
        EXPECT_NE(r, nullptr) << document << ": " << text;
        return r;
    }
    std::string Docs(const std::string& name) const { return tree_.Path("site/docs/" + name); }
    // The file record a link leads to, or null.
    LinkRecord* Reached(const LinkRecord* link) const {
        return FileRecordIndex(root_).Find(link->physical);
    }

    // Checks that the link was found on disk and reaches the record at path, or was not found
    // and reaches nothing (path empty).
    void ExpectReaches(const std::string& document, const std::string& text,
                       const std::string& path) {
        SCOPED_TRACE(document + ": " + text);
        LinkRecord* link = Link(document, text);
        if (link == nullptr) return;
        if (path.empty()) {
            EXPECT_NE(link->status & LLS_NOTFOUND, 0u);
            EXPECT_EQ(Reached(link), nullptr);
        } else {
            EXPECT_EQ(link->status & LLS_NOTFOUND, 0u);
            EXPECT_EQ(Reached(link), Record(path));
            EXPECT_TRUE(Matched(path));
        }
    }

  private:
    TempTree tree_;
    ScanFixture job_;
    LinkRecord* root_ = nullptr;
};

TEST(ReachedFilesTest, DotSegmentsReachTheirFiles) {
    // Regression: links with ./ or ../ were found on disk but marked no file (false orphans).
    MarkedSite site(
        {{"site/docs/index.html",
          R"(<a href="./a.html"> <a href="sub/../b.html"> <a href="sub//c.html">)"},
         {"site/docs/a.html", ""},
         {"site/docs/b.html", ""},
         {"site/docs/orphan.html", ""},
         {"site/docs/sub/c.html", R"(<a href="../d.html"> <a href="./../sub/./e.gif">)"},
         {"site/docs/d.html", ""},
         {"site/docs/sub/e.gif", ""}});
    const std::string rows[][3] = {
        {"index.html", "./a.html", "a.html"},
        {"index.html", "sub/../b.html", "b.html"},
        {"index.html", "sub//c.html", "sub/c.html"},
        {"sub/c.html", "../d.html", "d.html"},
        {"sub/c.html", "./../sub/./e.gif", "sub/e.gif"},
    };
    for (const auto& row : rows) site.ExpectReaches(row[0], row[1], row[2]);
    EXPECT_EQ(std::string(site.Link("sub/c.html", "../d.html")->physical), site.Docs("d.html"));
    EXPECT_FALSE(site.Matched("orphan.html"));
}

TEST(ReachedFilesTest, ClimbingAboveTheRootReachesNothingOutsideIt) {
    // Regression: links that climbed above the document (or server) root were found wherever
    // the name existed on the machine; and a way out and back in must not mark the file inside.
    MarkedSite site({{"site/docs/index.html", R"(
                         <a href="../outside.html"> <a href="../docs/target.html">
                         <a href="../../site/docs/target.html"> <a href="%2e%2e/outside.html">
                         <a href="/../outside.html"> <a href="../../../../../../../../etc/passwd">
                         <a href="http://www.example.org/../outside.html">
                         <img src="/icons/../../outside.html"> <a href="/../top.html">)"},
                     {"site/docs/target.html", ""},
                     {"site/docs/top.html", ""},
                     {"site/server/icons/i.gif", ""},
                     {"site/outside.html", ""}});
    const char* notFound[] = {"../outside.html",
                              "../docs/target.html",
                              "../../site/docs/target.html",
                              "%2e%2e/outside.html",
                              "/../outside.html",
                              "../../../../../../../../etc/passwd",
                              "http://www.example.org/../outside.html",
                              "/icons/../../outside.html"};
    for (const char* text : notFound) site.ExpectReaches("index.html", text, "");
    EXPECT_FALSE(site.Matched("target.html"));
    // A web server (and a browser) stops ".." at the top: the root's own file.
    site.ExpectReaches("index.html", "/../top.html", "top.html");
}

TEST(ReachedFilesTest, NamesWithHashOrQueryAreReached) {
    // Regression: x#y.html was recorded as x, so its link x%23y.html reached no record.
    MarkedSite site({{"site/docs/index.html",
                      R"(<a href="x%23y.html"> <a href="q%3Fa.html?q=1"> <a href="%23n%23.html">)"},
                     {"site/docs/x#y.html", ""},
                     {"site/docs/q?a.html", ""},
                     {"site/docs/#n#.html", ""},
                     {"site/docs/x", ""}});
    site.ExpectReaches("index.html", "x%23y.html", "x#y.html");
    site.ExpectReaches("index.html", "q%3Fa.html?q=1", "q?a.html");
    site.ExpectReaches("index.html", "%23n%23.html", "#n#.html");
    EXPECT_EQ(std::string(site.Record("x#y.html")->physical), site.Docs("x#y.html"));
    EXPECT_FALSE(site.Matched("x"));
}

TEST(ReachedFilesTest, LetterCaseIsExact) {
    // Regression: matching folded case, so a link to lmpar.html marked LMpar.html.
    MarkedSite site({{"site/docs/one/index.html", R"(<a href="LMpar.html">)"},
                     {"site/docs/one/LMpar.html", ""},
                     {"site/docs/one/lmpar.html", ""},
                     {"site/docs/two/index.html", R"(<a href="lmpar.html">)"},
                     {"site/docs/two/LMpar.html", ""},
                     {"site/docs/two/lmpar.html", ""},
                     {"site/docs/three/index.html", R"(<a href="LMPAR.HTML">)"},
                     {"site/docs/three/LMpar.html", ""}});
    site.ExpectReaches("one/index.html", "LMpar.html", "one/LMpar.html");
    EXPECT_FALSE(site.Matched("one/lmpar.html"));
    site.ExpectReaches("two/index.html", "lmpar.html", "two/lmpar.html");
    EXPECT_FALSE(site.Matched("two/LMpar.html"));
    site.ExpectReaches("three/index.html", "LMPAR.HTML", "");
    EXPECT_FALSE(site.Matched("three/LMpar.html"));
}

TEST(ReachedFilesTest, OtherHTMLTypeCountsOnlyWithTheKey) {
    // Regression: a link to x.html was found as x.htm (and the reverse) where a server answers
    // 404; with EquivalentHTMLTypes=Yes the twin is found and marked.
    for (bool equivalent : {false, true}) {
        SCOPED_TRACE(equivalent ? "EquivalentHTMLTypes=Yes" : "EquivalentHTMLTypes=No");
        Settings settings = TestSettings();
        settings.equivalentHTMLTypes = equivalent;
        MarkedSite site({{"site/docs/index.html",
                          R"(<a href="twin.htm"> <a href="other.html"> <a href="same.html">)"},
                         {"site/docs/twin.html", ""},
                         {"site/docs/other.htm", ""},
                         {"site/docs/same.html", ""},
                         {"site/docs/same.htm", ""}},
                        settings);
        site.ExpectReaches("index.html", "twin.htm", equivalent ? "twin.html" : "");
        site.ExpectReaches("index.html", "other.html", equivalent ? "other.htm" : "");
        site.ExpectReaches("index.html", "same.html", "same.html");  // the name as linked first
        EXPECT_FALSE(site.Matched("same.htm"));
    }
}

TEST(ReachedFilesTest, SchemeWordsWithoutColonAreFiles) {
    // Regression: fingerprint.html and telnetguide.html were taken for finger: and telnet:
    // links, and their entries got no file name, so they were always orphans.
    MarkedSite site(
        {{"site/docs/index.html",
          R"(<a href="fingerprint.html"> <a href="telnetguide.html"> <a href="telnet:h">)"},
         {"site/docs/fingerprint.html", ""},
         {"site/docs/telnetguide.html", ""},
         {"site/docs/waisting.html", ""}});
    site.ExpectReaches("index.html", "fingerprint.html", "fingerprint.html");
    site.ExpectReaches("index.html", "telnetguide.html", "telnetguide.html");
    EXPECT_EQ(std::string(site.Record("waisting.html")->physical), site.Docs("waisting.html"));
    EXPECT_FALSE(site.Matched("waisting.html"));
    LinkRecord* telnet = site.Link("index.html", "telnet:h");
    ASSERT_NE(telnet, nullptr);
    EXPECT_NE(telnet->status & LLS_OFFSITE, 0u);
    EXPECT_EQ(site.Reached(telnet), nullptr);
}

TEST(ReachedFilesTest, ProtocolRelativeLinks) {
    // Regression: //host/path was a missing local file; to the site's own host it reaches the
    // file, to another host it is a remote link.
    MarkedSite site(
        {{"site/docs/index.html",
          R"(<a href="//www.example.org/page.html"> <a href="//elsewhere.test/page.html">)"},
         {"site/docs/page.html", ""}});
    site.ExpectReaches("index.html", "//www.example.org/page.html", "page.html");
    LinkRecord* remote = site.Link("index.html", "//elsewhere.test/page.html");
    ASSERT_NE(remote, nullptr);
    EXPECT_NE(remote->status & LLS_HTTPOFFSITE, 0u);
    EXPECT_EQ(remote->status & LLS_NOTFOUND, 0u);
    EXPECT_EQ(site.Reached(remote), nullptr);
    EXPECT_STREQ(remote->physical, "");
}

TEST(ReachedFilesTest, ADocumentsLinksToItselfReachNothingNew) {
    // Regression: an empty href (and "?print=1") marked the directory's index document, and a
    // page that only its own links reach was taken as reached: neither was listed as an orphan.
    MarkedSite site(
        {{"site/docs/index.html", R"(<a href="lonely/page.html">)"},
         {"site/docs/lonely/index.html", ""},
         {"site/docs/lonely/page.html",
          R"(<a href=""> <a href="?print=1"> <a href="page.html#top"> <a href="#x">)"},
         {"site/docs/selfish.html", R"(<a href="selfish.html"> <a href="./selfish.html?a">)"},
         {"site/docs/based.html", R"(<base href="lonely/page.html"><a href="">)"}});
    const std::string rows[][2] = {
        {"lonely/page.html", ""},
        {"lonely/page.html", "?print=1"},
        {"lonely/page.html", "page.html#top"},
        {"selfish.html", "selfish.html"},
        {"selfish.html", "./selfish.html?a"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row[0] + ": " + row[1]);
        LinkRecord* link = site.Link(row[0], row[1]);
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->status & LLS_NOTFOUND, 0u);
        EXPECT_EQ(std::string(link->physical), site.Docs(row[0]));
        EXPECT_EQ(site.Reached(link), site.Record(row[0]));  // it does lead to its own page
    }
    EXPECT_TRUE(site.Matched("lonely/page.html"));  // by index.html
    EXPECT_FALSE(site.Matched("lonely/index.html"));
    EXPECT_FALSE(site.Matched("selfish.html"));
    // Against a base, an empty href is the base's document: another page, which it reaches.
    site.ExpectReaches("based.html", "", "lonely/page.html");
}

}  // namespace
