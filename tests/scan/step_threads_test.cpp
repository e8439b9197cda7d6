// The steps after the walk (the cross reference, the suggestions, the counts and the findings)
// give on several threads exactly what they give on one: every mark, every answer of the
// targets, every suggestion, every count and every finding in its order.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "job/findings.h"
#include "job/search.h"
#include "job/summary.h"
#include "paths/fix_suggestions.h"
#include "paths/orphans.h"
#include "support/scoped_env.h"
#include "support/search_fixture.h"
#include "support/temp_tree.h"

namespace {

// A site of a few hundred documents in nested folders, more than the runs the threads share:
// links between documents, a page's links to itself, links broken in each way a suggestion
// answers (letter case, a typing slip, a moved file, an .htm twin) and in ways none does, many
// documents linking the same missing file, and files no link reaches.
// The pieces one after the other (GCC 12 at -O3 warns of a literal + std::to_string).
std::string Cat(std::initializer_list<std::string_view> pieces) {
    std::string out;
    for (std::string_view piece : pieces) out += piece;
    return out;
}

void WriteSite(TempTree& tree) {
    std::string top = "<a href=\"index.html\"><a href=\"\">";
    for (int s = 0; s < 6; ++s) top += Cat({"<a href=\"s", std::to_string(s), "/p0.html\">"});
    tree.Write("site/index.html", top);
    for (int s = 0; s < 6; ++s) {
        const std::string n = std::to_string(s);
        const std::string folder = Cat({"site/s", n, "/"});
        for (int p = 0; p < 40; ++p) {
            const std::string name = Cat({"p", std::to_string(p), ".html"});
            std::string html = Cat({"<a href=\"", name, "\"><a href=\"?print\">"});
            html += Cat({"<a href=\"p", std::to_string((p + 1) % 40), ".html\">"});
            html += Cat({"<a href=\"../s", std::to_string((s + 1) % 6), "/p", std::to_string(p % 7),
                         ".html\">"});
            if (p % 5 == 0)
                html += Cat({"<a href=\"P", std::to_string(p + 1), ".html\">"});  // case
            if (p % 6 == 1) html += "<a href=\"instalation-guide.html\">";        // a slip
            if (p % 9 == 2) html += Cat({"<a href=\"/old/moved", n, ".html\">"});
            if (p % 8 == 3) html += Cat({"<a href=\"twin", n, ".htm\">"});
            if (p % 4 == 0) html += "<a href=\"/gone/everywhere.html\">";  // many documents
            html += Cat({"<img src=\"pic", std::to_string(p % 3), ".png\">"});
            html += Cat({"<a href=\"/nowhere/x", std::to_string(p), ".html#top\">"});
            tree.Write(folder + name, html);
        }
        tree.Write(folder + "installation-guide.html", "x");
        tree.Write(Cat({folder, "twin", n, ".html"}), "x");
        tree.Write(folder + "pic0.png", "x");
        tree.Write(folder + "pic1.png", "x");
        tree.Write(folder + "unreached.png", "x");  // no link reaches it
        tree.Write(Cat({"site/new/moved", n, ".html"}), "x");
    }
}

std::string Text(const char* text) { return text == nullptr ? "(none)" : text; }

// Everything the steps leave, one line per record and per finding, in the order of the tree.
std::vector<std::string> StepsOn(const TempTree& tree, SuggestTotals* totals) {
    ScanFixture job(tree.Path("site"));
    LinkRecord* root = job.Walk();
    LinkTargets targets;
    MarkReachedFiles(root, job.status, job.cancel, &targets);
    std::vector<std::string> lines;
    ForEachRecord(root, job.cancel, [&](LinkRecord* r) {
        std::string line = Cat({r->physical.CStr(), " ", r->Text(), " status ",
                                std::to_string(r->status), " reaches"});
        auto [first, last] = targets.Of(r);
        for (const std::uint32_t* slot = first; slot != last; ++slot) {
            line += " ";
            line += targets.Files()->RecordAt(*slot)->physical;
        }
        lines.push_back(line);
    });
    *totals = SuggestFixes(root, job.tree, job.mapper, job.cancel, &targets);
    ForEachRecord(root, job.cancel, [&](LinkRecord* r) {
        lines.push_back(
            Cat({r->physical.CStr(), " ", r->Text(), " suggests ", Text(r->Suggestion())}));
    });
    ScanSummary summary;
    CountTree(root, true, &summary);
    lines.push_back(FormatSummary(summary));
    for (FindingsScope scope : {FindingsScope::kProblems, FindingsScope::kAll}) {
        SearchFindings findings;
        CollectFindings(root, true, scope, &findings);
        for (const LinkFinding& f : findings.links) {
            lines.push_back(
                Cat({f.document, ":", std::to_string(f.line), " ", f.link, " ", f.Reason()}));
        }
        for (const FileFinding& f : findings.unmatched) lines.push_back("unmatched " + f.path);
    }
    return lines;
}

// The same through the job: the exit steps' counts and problem findings side by side.
std::vector<std::string> SearchOn(const TempTree& tree) {
    SearchRequest request = TestRequest(tree.Path("site"));
    request.collectFindings = FindingsScope::kProblems;
    StatusQueue queue;
    StartResult started = StartSearch(request, queue);
    EXPECT_TRUE(started.search != nullptr);
    if (!started.search) return {};
    started.search->Wait();
    std::vector<std::string> lines{FormatSummary(started.search->Summary())};
    for (const LinkFinding& f : started.search->Findings().links) {
        lines.push_back(Cat({f.document, ":", std::to_string(f.line), " ", f.Reason()}));
    }
    for (const FileFinding& f : started.search->Findings().unmatched) {
        lines.push_back("unmatched " + f.path);
    }
    return lines;
}

TEST(StepThreads, SeveralThreadsGiveWhatOneGives) {
    TempTree tree;
    WriteSite(tree);
    SuggestTotals one;
    std::vector<std::string> alone;
    std::vector<std::string> searchAlone;
    {
        ScopedEnvVar threads("VEXLINK_STEP_THREADS", "1");
        alone = StepsOn(tree, &one);
        searchAlone = SearchOn(tree);
    }
    // The site holds what the steps work on: marks, suggestions, unmatched files.
    EXPECT_GT(one.broken, 200u);
    EXPECT_GT(one.suggested, 50u);
    EXPECT_LT(one.suggested, one.broken);
    EXPECT_NE(searchAlone.front().find(" 24 unmatched files"), std::string::npos)
        << searchAlone.front();
    for (const char* count : {"2", "3", "4", "16"}) {
        SCOPED_TRACE(Cat({"VEXLINK_STEP_THREADS=", count}));
        ScopedEnvVar threads("VEXLINK_STEP_THREADS", count);
        SuggestTotals several;
        EXPECT_EQ(StepsOn(tree, &several), alone);
        EXPECT_EQ(several.suggested, one.suggested);
        EXPECT_EQ(SearchOn(tree), searchAlone);
    }
}

}  // namespace
