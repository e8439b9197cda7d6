// The fix of the suggestions: the diff applied for real with git apply and patch -p1 changes
// exactly the bytes of the links; what cannot be replaced exactly is listed; --fix's writing
// refuses a document that changed after it was read.
#include "job/link_fixes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/status_queue.h"
#include "job/search.h"
#include "support/search_fixture.h"
#include "support/temp_tree.h"

namespace {

// Every occurrence of from in text replaced by to.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

struct Doc {
    std::string name;
    std::string text;
};

// Documents whose broken links each have a suggestion, written in the ways that must keep
// every other byte: CRLF line ends, a byte-order mark, Latin-1 bytes, no final line end, links
// far apart (two hunks) and on one line, links the fix must leave alone.
const std::vector<Doc>& Documents() {
    static const std::vector<Doc> docs = {
        {"crlf.html",
         "<p>one\r\n<a href=\"Guide/Start.html\">s</a>\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n"
         "<a title=x href='Guide/Start.html#top'>again</a> <img src=\"/guide/pic.png\">\r\n"},
        {"bom.html", "\xEF\xBB\xBF<a href=\"guide/tutorail.html?x=1\">t</a>\n"},
        {"latin1.html",
         "<p>caf\xE9</p>\n<a href=\"guide/tutorail.html\">caf\xE9 \xFF</a> <a href=\"a.html\">\n"},
        {"guide/nofinal.html", "<a href=\"../Guide/Start.html\">up</a> tail \xE9"},
        {"odd.html",
         "<a href=Guide/Start.html>bare</a>\n<a href=\" Guide/Start.html \">blank</a>\n"
         "<a href=\"Guide/Start&#46;html\">ref</a>\n<a href=\"a.html\">fine</a>\n"},
        {"a.html", "<a href=\"crlf.html\">home</a>"},
        // Markup that ends badly: a quote open to the end; a comment that ends at its first
        // ">", as the scan reads it, so that the link after it is one.
        {"open.html", "<a href=\"Guide/Start.html\">x</a> <a title='never closed >\n"},
        {"comment.html", "<!-- c > <a href=\"Guide/Start.html\"> -->"},
    };
    return docs;
}

class LinkFixes : public ::testing::Test {
  protected:
    LinkFixes() {
        for (const Doc& d : Documents()) tree_.Write("site/" + d.name, d.text);
        tree_.Write("site/guide/start.html", "x");
        tree_.Write("site/guide/tutorial.html", "x");
        tree_.Write("site/guide/pic.png", "x");
    }

    // Runs a search of the site that plans the fix; the handle stays for the plan.
    std::unique_ptr<SearchHandle> Search() {
        SearchRequest request = TestRequest(tree_.Path("site"));
        request.planFixes = true;
        StartResult started = StartSearch(request, queue_);
        EXPECT_TRUE(started.search != nullptr);
        started.search->Wait();
        return std::move(started.search);
    }

    // What each document must hold after the fix: only the links' bytes changed.
    static std::string Fixed(const Doc& d) {
        std::string t = d.text;
        if (d.name == "odd.html" || d.name == "a.html") return t;
        t = Replaced(t, "\"Guide/Start.html\"", "\"guide/start.html\"");
        t = Replaced(t, "'Guide/Start.html#top'", "'guide/start.html#top'");
        t = Replaced(t, "\"guide/tutorail.html?x=1\"", "\"guide/tutorial.html?x=1\"");
        t = Replaced(t, "\"guide/tutorail.html\"", "\"guide/tutorial.html\"");
        t = Replaced(t, "\"../Guide/Start.html\"", "\"start.html\"");
        return t;
    }

    TempTree tree_;
    StatusQueue queue_;
};

TEST_F(LinkFixes, TheDiffChangesOnlyTheLinksWithGitApplyAndPatch) {
    std::unique_ptr<SearchHandle> search = Search();
    const FixPlan& plan = search->Fixes();
    ASSERT_TRUE(plan.made);
    EXPECT_TRUE(plan.changed.empty());
    tree_.Write("fix.diff", UnifiedDiff(plan));
    // The documents themselves are untouched.
    for (const Doc& d : Documents()) EXPECT_EQ(tree_.Read("site/" + d.name), d.text) << d.name;

    for (const char* tool : {"git", "patch"}) {
        SCOPED_TRACE(tool);
        const std::string copy = std::string("copy-") + tool;
        RunResult cp = RunProgram("/bin/cp", {"-r", tree_.Path("site"), tree_.Path(copy)});
        ASSERT_EQ(cp.status, 0) << cp.err;
        RunResult applied =
            std::string(tool) == "git"
                ? RunProgram("/usr/bin/git",
                             {"-C", tree_.Path(copy), "apply", tree_.Path("fix.diff")})
                : RunProgram("/bin/sh", {"-c", "cd \"$0\" && patch -p1 --quiet < \"$1\"",
                                         tree_.Path(copy), tree_.Path("fix.diff")});
        ASSERT_EQ(applied.status, 0) << applied.out << applied.err << tree_.Read("fix.diff");
        for (const Doc& d : Documents()) {
            EXPECT_EQ(tree_.Read(copy + "/" + d.name), Fixed(d)) << d.name;
        }
    }

    // Left out and listed, never guessed: the bare value, the blanks inside the quotes, the
    // character reference.
    std::vector<std::string> leftOut;
    for (const LeftOutLink& l : plan.leftOut) {
        leftOut.push_back(l.link + " (" + std::to_string(l.line) + "): " + l.why);
    }
    EXPECT_EQ(leftOut,
              (std::vector<std::string>{
                  "Guide/Start.html (1): odd quoting (unquoted, or blanks inside the quotes)",
                  "Guide/Start&#46;html (3): written with character references",
              }));
}

TEST_F(LinkFixes, WritingInPlaceRefusesADocumentChangedSinceItWasRead) {
    std::unique_ptr<SearchHandle> search = Search();
    const FixPlan& plan = search->Fixes();
    // Changed after the plan read it, with the same size: still seen.
    std::string changed = Documents()[1].text;
    changed[changed.size() - 2] = 'T';
    tree_.Write("site/bom.html", changed);
    FixResult refused = ApplyFixes(plan);
    EXPECT_EQ(refused.changed, std::vector<std::string>{tree_.Path("site/bom.html")});
    EXPECT_TRUE(refused.fixed.empty());
    for (const Doc& d : Documents()) {
        if (d.name != "bom.html") {
            EXPECT_EQ(tree_.Read("site/" + d.name), d.text) << d.name;
        }
    }

    tree_.Write("site/bom.html", Documents()[1].text);
    FixResult written = ApplyFixes(plan);
    EXPECT_TRUE(written.changed.empty());
    EXPECT_TRUE(written.failed.empty());
    EXPECT_EQ(written.fixed.size(), plan.documents.size());
    for (const Doc& d : Documents()) EXPECT_EQ(tree_.Read("site/" + d.name), Fixed(d)) << d.name;
    // A new search finds no broken link that had a suggestion.
    std::unique_ptr<SearchHandle> again = Search();
    EXPECT_TRUE(again->Fixes().documents.empty());
}

}  // namespace
