// CheckAnchors: the "#name" of a local link checked against the ids and <a name> anchors of the
// document it leads to, through the whole job (status lines, summary, macro variable) and the
// batch program (option, profile key, Summary line, exit status).
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "support/search_fixture.h"
#include "support/temp_tree.h"

namespace {

// Every link of index.html, and whether its "#name" is reported missing. Links that are not
// checked at all (no local HTML document that was parsed) are expected as found.
struct Row {
    const char* link;
    bool missing;
    const char* why;
};
constexpr Row kRows[] = {
    {"#intro", false, "an id of the same document"},
    {"#nowhere", true, "no such id in the same document"},
    {"#", false, "an empty fragment is the top of the document"},
    {"#top", false, "#top is the top of the document"},
    {"#TOP", false, "top in any letter case, as browsers take it"},
    {"#Intro", true, "ids are compared in exact letter case"},
    {"#caps", false, "the attribute name ID in any case"},
    {"index.html#old-style", false, "an <a name>, the path naming the document itself"},
    {"page.html#sec-1", false, "an id of another document"},
    {"page.html#gone", true, "no such id in another document"},
    {"page.html?q=1#sec-1", false, "a query before the fragment"},
    {"page.html#named", false, "an <a name> of another document"},
    {"page.html#divname", true, "a name on a DIV is no anchor"},
    {"page.html#caf%C3%A9", false, "percent-decoded before the comparison"},
    {"page.html#a%20b", false, "a blank written %20"},
    {"page.html#50%", false, "the fragment as written is tried first"},
    {"page.html#x&amp;y", false, "character references decoded in link and id alike"},
    {"page.html&#35;sec-1", false, "a '#' written as a character reference"},
    {"page.html#commented", true, "an id inside a comment is no anchor"},
    {"page.html#endtag", true, "an id on an end tag is no anchor"},
    {"http://www.example.org/page.html#gone2", true, "the site's own address is local"},
    {"sub/#s", false, "a directory's index document"},
    {"/sub/index.html#nope", true, "site-absolute"},
    {"missing.html#x", false, "a missing file is a broken link, not a missing anchor"},
    {"img.png#x", false, "not an HTML document"},
    {"bad.html#x", false, "a document that was not included"},
    {"mailto:x@example.org#x", false, "another scheme"},
    {"http://other.example.com/p.html#x", false, "another server"},
};

constexpr const char* kPage =
    R"(<div id="sec-1"></div><a name="named">N</a><div name="divname"></div>)"
    "<span id=\"caf\xC3\xA9\"></span>"
    R"(<b id="a b"></b><i id="50%"></i><i id="x&amp;y"></i><!-- <p id="commented"> -->)"
    R"(</div id="endtag">)";

std::string IndexPage() {
    std::string page = R"(<h1 id="intro">Intro</h1><a name="old-style"></a><p ID=caps>)";
    for (const Row& row : kRows) page += std::string("<a href=\"") + row.link + "\">x</a>\n";
    page += R"(<a href="#nowhere">again</a>)";  // the same record once more: one check
    return page;
}

// The site: index.html with every row's link, the documents and files they lead to.
void WriteSite(const TempTree& site) {
    site.Write("docs/index.html", IndexPage());
    site.Write("docs/page.html", kPage);
    site.Write("docs/sub/index.html", R"(<p id="s"></p><a href="../page.html#gone">)");
    site.Write("docs/bad.html", R"(<p id="y"> <a href="page.html#sec-1")");
    site.Write("docs/img.png", "png");
}

std::vector<std::string> AnchorLines(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        if (line.rfind("anchor not found: ", 0) == 0) out.push_back(line);
    }
    return out;
}

// Links with a fragment were never checked against the anchors of their target document.
TEST(CheckAnchors, EveryMissingAnchorOnceThroughTheJob) {
    TempTree site;
    WriteSite(site);
    SearchRequest request = TestRequest(site.Path("docs"), site.Root());
    request.settings.checkAnchors = true;
    FinishedSearch run = RunToEnd(request);

    const std::string d = site.Path("docs");
    std::vector<std::string> expected;
    for (const Row& row : kRows) {
        if (!row.missing) continue;
        std::string link = row.link;
        expected.push_back("anchor not found: " + link.substr(link.find('#')) + " [" + link +
                           "] in " + d + "/index.html");
    }
    expected.push_back("anchor not found: #gone [../page.html#gone] in " + d + "/sub/index.html");
    std::vector<std::string> got = AnchorLines(run.lines);
    for (const Row& row : kRows) {
        SCOPED_TRACE(std::string(row.link) + ": " + row.why);
        std::string text = std::string(" [") + row.link + "] in " + d + "/index.html";
        bool reported = std::any_of(got.begin(), got.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
        EXPECT_EQ(reported, row.missing);
    }
    EXPECT_EQ(got, expected);

    // Right after the cross reference, before anything of the report.
    auto finished =
        std::find(run.lines.begin(), run.lines.end(), "Finished HTML Collection/Cross Reference");
    ASSERT_NE(finished, run.lines.end());
    ASSERT_LT(finished + 1, run.lines.end());
    EXPECT_EQ(*(finished + 1), expected.front());

    EXPECT_EQ(run.summary.missingAnchors, expected.size());
    EXPECT_TRUE(run.summary.anchorsChecked);
    EXPECT_EQ(run.summary.brokenLocal, 1u);  // missing.html#x only
    EXPECT_EQ(run.errors, std::vector<std::string>{"BAD HTML No ending '>' [" + d +
                                                   "/bad.html] - Document NOT included"});
}

// With CheckAnchors off nothing is checked and the Summary line stays as it was.
TEST(CheckAnchors, OffChecksNothing) {
    TempTree site;
    WriteSite(site);
    FinishedSearch run = RunToEnd(TestRequest(site.Path("docs"), site.Root()));
    EXPECT_EQ(AnchorLines(run.lines), std::vector<std::string>{});
    EXPECT_EQ(run.summary.missingAnchors, 0u);
    EXPECT_FALSE(run.summary.anchorsChecked);
    EXPECT_EQ(FormatSummary(run.summary).find("anchors"), std::string::npos)
        << FormatSummary(run.summary);
}

// The report macros had no way to tell a link whose anchor is missing.
TEST(CheckAnchors, MacroVariableAnchorFound) {
    TempTree site({{"docs/index.html",
                    R"(<p id="here"><a href="#here"><a href="#gone"><a href="x.html#gone">)"
                    R"(<a href="x.html">)"},
                   {"docs/x.html", R"(<h2 id="there">)"}});
    SearchRequest request = TestRequest(site.Path("docs"), site.Root());
    request.report.reportFile = site.Path("report.txt");
    WriteMacroFiles(site, &request.report, "call RxvlLineOut vllDoc vllAnchorFound\n",
                    [](const char*) { return "exit 0\n"; });

    request.settings.checkAnchors = true;
    FinishedSearch on = RunToEnd(request);
    EXPECT_EQ(on.errors, std::vector<std::string>{});
    EXPECT_EQ(site.Read("report.txt"),
              " Yes\n"  // the root: not a link, never missing
              "index.html Yes\n"
              "#here Yes\n"
              "#gone No\n"
              "x.html#gone No\n"
              "x.html Yes\n"
              "x.html Yes\n");

    request.settings.checkAnchors = false;
    FinishedSearch off = RunToEnd(request);
    EXPECT_EQ(off.errors, std::vector<std::string>{});
    EXPECT_EQ(site.Read("report.txt"),
              " Yes\nindex.html Yes\n#here Yes\n#gone Yes\nx.html#gone Yes\nx.html Yes\n"
              "x.html Yes\n");
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string LastLine(const RunResult& run) {
    std::vector<std::string> lines = SplitLines(run.out);
    return lines.empty() ? "no output: " + run.err : lines.back();
}

// The batch program had no --check-anchors, and a missing anchor did not fail the run.
TEST(CheckAnchors, BatchOptionProfileKeySummaryAndExitStatus) {
    TempTree site({{"docs/index.html", R"(<p id="here"><a href="#here"><a href="#gone">)"}});
    const std::string profile = "[Vexlink]\nDocumentRoot=" + site.Path("docs") +
                                "\nServerRoot=" + site.Root() +
                                "\nServerURL=http://www.example.org\n";
    site.Write("Vexlink.INI", profile);
    const std::string line =
        "anchor not found: #gone [#gone] in " + site.Path("docs") + "/index.html";

    RunResult off = RunVexlink({"--batch", "--verbose", "--data-dir", site.Root()}, 60);
    EXPECT_EQ(off.status, 0) << off.out << off.err;
    const std::string summary = LastLine(off);
    ASSERT_EQ(summary.rfind("Summary: ", 0), 0u) << off.out;
    EXPECT_EQ(summary.find("anchors"), std::string::npos) << summary;
    EXPECT_EQ(off.out.find("anchor not found"), std::string::npos) << off.out;

    RunResult option =
        RunVexlink({"--batch", "--verbose", "--check-anchors", "--data-dir", site.Root()}, 60);
    EXPECT_EQ(option.status, 1) << option.out << option.err;
    EXPECT_EQ(LastLine(option), summary + ", 1 missing anchors");
    std::vector<std::string> lines = SplitLines(option.out);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << option.out;

    // The quiet run keeps only the error lines and the summary; the status still says it.
    site.Write("Vexlink.INI", profile + "CheckAnchors=Yes\n");
    RunResult key = RunVexlink({"--batch", "--quiet", "--data-dir", site.Root()}, 60);
    EXPECT_EQ(key.status, 1) << key.out << key.err;
    EXPECT_EQ(key.out, summary + ", 1 missing anchors\n");

    // Nothing missing: a clean run, with the count of the checked anchors' problems at 0.
    site.Write("docs/index.html", R"(<p id="here"><a href="#here"><a href="#gone"><a name=gone>)");
    RunResult clean = RunVexlink({"--batch", "--quiet", "--data-dir", site.Root()}, 60);
    EXPECT_EQ(clean.status, 0) << clean.out << clean.err;
    EXPECT_EQ(clean.out, summary + ", 0 missing anchors\n");

    RunResult help = RunVexlink({"--help"});
    EXPECT_NE(help.out.find("\n  --check-anchors "), std::string::npos) << help.out;
}

}  // namespace
