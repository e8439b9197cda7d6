// Orphan detection: which file records the links of a walked site mark.
#include "paths/orphans.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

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
        {"page.html", true},        // by a link in another letter case (from itself, too)
        {"self.html", true},        // a document that links to itself marks itself
        {"sub/index.html", true},   // a link to a directory marks the index document
        {"img/a.gif", true},        // linked from two documents: one mark
        {"img/unused.gif", false},  // the orphan
        {"other.html", false},      // linked only through a ".." component
        {"twin.html", false},       // linked as twin.htm: found on disk, but no record of it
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

    // References: each link that reaches a file refers to it; the rest refer to nothing.
    LinkRecord* gif = At(root_, "img/a.gif");
    EXPECT_EQ(Under(At(root_, "page.html"), "/img/a.gif")->target, gif);
    EXPECT_EQ(Under(At(root_, "other.html"), "img/a.gif")->target, gif);
    EXPECT_EQ(Under(At(root_, "page.html"), "PAGE.HTML")->target, At(root_, "page.html"));
    EXPECT_EQ(Under(At(root_, "sub/index.html"), "/private/p.html")->target, nullptr);
    EXPECT_EQ(Under(At(root_, "lonely.html"), "mailto:x@y")->target, nullptr);
    EXPECT_EQ(Under(At(root_, "lonely.html"), "#top")->target, nullptr);
    EXPECT_EQ(Under(At(root_, "index.html"), "empty/")->target, nullptr);
}

TEST_F(OrphanTest, IndexGivesTheSameRecordAsTheTreeSearch) {
    // Names that differ only in case: the first in walk order ("A.GIF" sorts first) wins.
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
    EXPECT_EQ(index.Find(At(root, "img/a.gif")->physical), At(root, "img/A.GIF"));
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

}  // namespace
