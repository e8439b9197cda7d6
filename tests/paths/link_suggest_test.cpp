// Suggestions for broken local links: each rule, the ties that give none, and the rewriting of
// the new link the way the old one was written.
#include "paths/link_suggest.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "paths/fix_suggestions.h"
#include "paths/link_rewrite.h"
#include "paths/orphans.h"
#include "support/scoped_env.h"
#include "support/search_fixture.h"
#include "support/temp_tree.h"

namespace {

SuggestionIndex IndexOf(const std::vector<std::string>& files) {
    SuggestionIndex index;
    for (const std::string& f : files) index.AddFile("/site/" + f);
    return index;
}

// The same files added at once (AddFiles, after one AddFile, on three threads).
SuggestionIndex IndexAtOnce(const std::vector<std::string>& files) {
    ScopedEnvVar threads("VEXLINK_STEP_THREADS", "3");
    SuggestionIndex index;
    index.AddFile("/site/" + files.front());
    std::vector<std::string> paths;
    for (std::size_t i = 1; i < files.size(); ++i) paths.push_back("/site/" + files[i]);
    const std::vector<std::string_view> views(paths.begin(), paths.end());
    index.AddFiles(views, std::vector<SuggestionIndex::Placement>(
                              views.size(), SuggestionIndex::Placement::kUnreached));
    return index;
}

TEST(SuggestionIndex, EachRuleAndTheTiesThatGiveNone) {
    const std::vector<std::string> files({
        "about/History.html",         // case
        "guide/setup.htm",            // .htm twin
        "guide/Intro.HTML",           // twin and case
        "ref/api/unique.html",        // the only file of its name
        "a/b/near.html",              // nearest of three, two steps nearer than the others
        "x/y/z/w/near.html",          //
        "q/r/s/t/near.html",          //
        "tie1/both.html",             // two as near: none by name
        "tie2/both.html",             //
        "new/place/index.html",       // a folder moved: its tail "place/index.html"
        "index.html",                 //
        "other/index.html",           //
        "docs/installation.html",     // typing slips
        "docs/configure.html",        //
        "docs/part1.html",            // a numbered series: part2 is no slip of part1
        "docs/ab.html",               // a short name has no slips
        "docs/colour.html",           // two names one slip away: none
        "docs/colons.html",           //
        "docs/tutorial-basics.html",  // a word added
        "docs/setup-old.html",        // two words added to "setup": none
        "docs/setup-new.html",        //
        "same/Case.html",
        "same/CASE.html",  // two in another case: a tie, no later rule
    });
    const SuggestionIndex oneByOne = IndexOf(files);
    const SuggestionIndex atOnce = IndexAtOnce(files);
    const struct {
        const char* missing;
        const char* want;  // "" for none
        SuggestRule rule;
    } kRows[] = {
        {"about/history.html", "about/History.html", SuggestRule::kCase},
        {"ABOUT/HISTORY.HTML", "about/History.html", SuggestRule::kCase},
        {"guide/setup.html", "guide/setup.htm", SuggestRule::kHtmlTwin},
        {"guide/intro.htm", "guide/Intro.HTML", SuggestRule::kHtmlTwin},
        {"elsewhere/unique.html", "ref/api/unique.html", SuggestRule::kSameName},
        {"a/c/near.html", "a/b/near.html", SuggestRule::kSameName},
        {"tie3/both.html", "", SuggestRule::kSameName},
        {"old/place/index.html", "new/place/index.html", SuggestRule::kMovedFolder},
        {"gone/index.html", "", SuggestRule::kMovedFolder},
        {"docs/instalation.html", "docs/installation.html", SuggestRule::kTypo},
        {"docs/installaiton.html", "docs/installation.html", SuggestRule::kTypo},
        {"docs/confgure.html", "docs/configure.html", SuggestRule::kTypo},
        {"docs/part2.html", "", SuggestRule::kTypo},
        {"docs/v1.4.11.html", "", SuggestRule::kTypo},
        {"docs/ac.html", "", SuggestRule::kTypo},
        {"docs/colous.html", "", SuggestRule::kTypo},
        {"docs/tutorial.html", "docs/tutorial-basics.html", SuggestRule::kNewWord},
        {"docs/setup.html", "", SuggestRule::kNewWord},
        {"same/case.html", "", SuggestRule::kCase},
        {"nothing/like/it.html", "", SuggestRule::kCase},
    };
    for (const SuggestionIndex* index : {&oneByOne, &atOnce}) {
        SCOPED_TRACE(index == &oneByOne ? "AddFile" : "AddFiles");
        for (const auto& row : kRows) {
            SCOPED_TRACE(row.missing);
            std::optional<Suggestion> got = index->Suggest(std::string("/site/") + row.missing);
            if (row.want[0] == '\0') {
                EXPECT_FALSE(got.has_value()) << got->path;
                continue;
            }
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(got->path, std::string("/site/") + row.want);
            EXPECT_EQ(got->rule, row.rule);
        }
    }
}

// A file that working links still reach is a page of its own: the rules that look elsewhere
// than the link's folder pass it over (the namesake left when a file was deleted). Two rules
// that each find another file give none.
TEST(SuggestionIndex, LinkedNamesakesAndRulesThatDisagree) {
    SuggestionIndex index;
    index.AddFile("/site/library/intro.html", SuggestionIndex::Placement::kReached);
    index.AddFile("/site/a/page.html", SuggestionIndex::Placement::kReached);
    index.AddFile("/site/b/page.html", SuggestionIndex::Placement::kUnreached);
    index.AddFile("/site/c-api/cell.html", SuggestionIndex::Placement::kReached);
    index.AddFile("/site/c-api/intro_call.html", SuggestionIndex::Placement::kUnreached);
    index.AddFile("/site/docs/Guide.html", SuggestionIndex::Placement::kReached);
    const struct {
        const char* missing;
        const char* want;
    } kRows[] = {
        {"api/intro.html", ""},                  // deleted: its linked namesake is no answer
        {"x/page.html", "b/page.html"},          // the one of two that lost its links
        {"c-api/call.html", ""},                 // a slip from cell, or a word added: none
        {"docs/guide.html", "docs/Guide.html"},  // letter case decides alone, linked or not
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.missing);
        std::optional<Suggestion> got = index.Suggest(std::string("/site/") + row.missing);
        EXPECT_EQ(got ? got->path : "",
                  row.want[0] == '\0' ? "" : std::string("/site/") + row.want);
    }
}

TEST(SlipDistance, CountsSlipsUpToTheLimit) {
    EXPECT_EQ(SlipDistance("history", "history", 2), 0);
    EXPECT_EQ(SlipDistance("histroy", "history", 2), 1);  // two letters swapped
    EXPECT_EQ(SlipDistance("hstory", "history", 2), 1);
    EXPECT_EQ(SlipDistance("hisstory", "history", 2), 1);
    EXPECT_EQ(SlipDistance("hsitroy", "history", 2), 2);
    EXPECT_EQ(SlipDistance("abcdef", "uvwxyz", 2), 3);  // past the limit: limit + 1
}

TEST(RewriteLink, WritesTheNewLinkLikeTheOld) {
    const SiteRoots roots{"http://www.example.org/", "/srv", "/srv/www"};
    const struct {
        const char* written;
        const char* folder;
        const char* target;
        const char* want;  // "" for none
    } kRows[] = {
        {"histroy.html", "/srv/www/about", "/srv/www/about/history.html", "history.html"},
        {"./histroy.html#top", "/srv/www/about", "/srv/www/about/history.html",
         "./history.html#top"},
        {"../a/x.html?q=1#f", "/srv/www/b", "/srv/www/c/d/x.html", "../c/d/x.html?q=1#f"},
        {"x.html", "/srv/www/b/c", "/srv/www/x.html", "../../x.html"},
        {"/old/x.html#f", "/srv/www/b", "/srv/www/new/x.html", "/new/x.html#f"},
        {"http://WWW.example.org/old/x.html", "/srv/www/b", "/srv/www/new/x.html",
         "http://WWW.example.org/new/x.html"},
        {"my%20page.htm", "/srv/www", "/srv/www/my page.html", "my%20page.html"},
        {"a.html", "/srv/www", "/srv/www/50%#?.html", "50%25%23%3F.html"},
        {"http://other.org/x.html", "/srv/www", "/srv/www/x.html", ""},
        {"/x.html", "/srv/www", "/elsewhere/x.html", ""},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.written);
        std::optional<std::string> got = RewriteLink(row.written, row.folder, row.target, roots);
        if (row.want[0] == '\0') {
            EXPECT_FALSE(got.has_value()) << *got;
        } else {
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(*got, row.want);
        }
    }
}

// The step on a walked tree: records get the new link as it must be written in their document,
// and only those whose new link maps to the chosen file.
TEST(SuggestFixes, FillsTheBrokenLinksOfAWalkedTree) {
    TempTree tree({{"docs/index.html", R"(<a href="Guide/Start.html#s">)"
                                       R"(<a href="/ref/tabel.html?x">)"
                                       R"(<a href="gone.html"><a href="mailto:a@b">)"},
                   {"docs/guide/start.html", "x"},
                   {"docs/ref/table.html", R"(<a href="../guide/start.html">)"},
                   {"docs/ref/sub/page.html", R"(<a href="../../moved.html">)"},
                   {"docs/archive/moved.html", "x"},
                   // Its links are resolved against the base: "guide/start.html", written for
                   // its folder, would lead to guide/sub/guide/start.html.
                   {"docs/top.html", R"(<base href="/guide/sub/"><a href="../Start.html">)"}});
    ScanFixture job(tree.Path("docs"));
    LinkRecord* root = job.Walk();
    SuggestTotals totals = SuggestFixes(root, job.tree, job.mapper, job.cancel);
    EXPECT_EQ(totals.broken, 5u);
    EXPECT_EQ(totals.suggested, 3u);
    const struct {
        const char* document;
        const char* link;
        const char* want;
    } kRows[] = {
        {"index.html", "Guide/Start.html#s", "guide/start.html#s"},
        {"index.html", "/ref/tabel.html?x", "/ref/table.html?x"},
        {"index.html", "gone.html", ""},
        {"ref/sub/page.html", "../../moved.html", "../../archive/moved.html"},
        {"top.html", "../Start.html", ""},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.link);
        LinkRecord* link = Under(At(root, row.document), row.link);
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->Suggestion() == nullptr ? "" : link->Suggestion(), std::string(row.want));
    }
}

// Which files lost their links, as the crawl from the root's index document tells: a deleted
// file's namesake that the site still reaches is no answer; a moved file is; a folder moved
// whole, whose documents still link each other, is found by the folder names the link keeps.
TEST(SuggestFixes, OnlyFilesThatLostTheirLinksAreAnswersElsewhere) {
    TempTree tree(
        {{"docs/index.html",
          R"(<a href="lib/intro.html"> <a href="capi/index.html"> <a href="tmp/start.html">)"
          R"(<a href="old/page.html"> <a href="guide/a/start.html">)"},
         {"docs/lib/intro.html", "x"},
         {"docs/capi/index.html", R"(<a href="intro.html">)"},  // deleted
         {"docs/tmp/start.html", "x"},
         {"docs/new/page.html", "x"},                                // moved from old/
         {"docs/archive/a/start.html", R"(<a href="other.html">)"},  // guide/a moved
         {"docs/archive/a/other.html", R"(<a href="start.html">)"}});
    ScanFixture job(tree.Path("docs"));
    LinkRecord* root = job.Walk();
    MarkReachedFiles(root, job.status, job.cancel);
    SuggestTotals totals = SuggestFixes(root, job.tree, job.mapper, job.cancel);
    EXPECT_EQ(totals.broken, 3u);
    const struct {
        const char* document;
        const char* link;
        const char* want;
    } kRows[] = {
        {"capi/index.html", "intro.html", ""},
        {"index.html", "old/page.html", "new/page.html"},
        {"index.html", "guide/a/start.html", "archive/a/start.html"},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.link);
        LinkRecord* link = Under(At(root, row.document), row.link);
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->Suggestion() == nullptr ? "" : link->Suggestion(), std::string(row.want));
    }
}

}  // namespace
