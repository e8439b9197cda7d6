// LinkTags=All through a whole search: the profile key, the batch option --all-tags, and the
// tag names the report macros see for the new record types.
#include <gtest/gtest.h>

#include <string>

#include "support/search_fixture.h"
#include "support/temp_tree.h"

namespace {

constexpr const char* kPage =
    R"(<script src="s.js"></script><a href="x.html"><img srcset="a.png 1x, b.png 2x" src="c.png">)"
    R"(<meta http-equiv="refresh" content="0; url=x.html"><video src="v.mp4" poster="gone.jpg">)";

// The link count of a batch run's Summary line.
std::string LinksOf(const RunResult& run) {
    std::size_t summary = run.out.rfind("Summary:");
    if (summary == std::string::npos) return "no summary: " + run.out + run.err;
    std::size_t end = run.out.find(" links,", summary);
    std::size_t start = run.out.rfind(", ", end);
    return run.out.substr(start + 2, end - start - 2);
}

// LinkTags=All was read from the profile but changed nothing, and there was no batch option.
TEST(ExtractAllTags, ProfileKeyAndBatchOption) {
    TempTree site({{"docs/index.html", kPage},
                   {"docs/s.js", ""},
                   {"docs/x.html", ""},
                   {"docs/a.png", ""},
                   {"docs/b.png", ""},
                   {"docs/c.png", ""},
                   {"docs/v.mp4", ""}});
    const std::string profile = "[Vexlink]\nDocumentRoot=" + site.Path("docs") +
                                "\nServerRoot=" + site.Root() +
                                "\nServerURL=http://www.example.org\n";
    site.Write("Vexlink.INI", profile);
    RunResult basic = RunVexlink({"--batch", "--quiet", "--data-dir", site.Root()}, 60);
    EXPECT_EQ(LinksOf(basic), "2");  // x.html, c.png
    EXPECT_EQ(basic.status, 0) << basic.out << basic.err;

    // s.js, x.html, a.png, b.png, c.png, v.mp4 and the missing gone.jpg.
    RunResult option =
        RunVexlink({"--batch", "--quiet", "--all-tags", "--data-dir", site.Root()}, 60);
    EXPECT_EQ(LinksOf(option), "7");
    EXPECT_NE(option.out.find(" 1 broken local links "), std::string::npos) << option.out;
    EXPECT_EQ(option.status, 1) << option.out << option.err;

    site.Write("Vexlink.INI", profile + "LinkTags=all\n");
    RunResult key = RunVexlink({"--batch", "--quiet", "--data-dir", site.Root()}, 60);
    EXPECT_EQ(LinksOf(key), "7");

    RunResult help = RunVexlink({"--help"});
    EXPECT_NE(help.out.find("\n  --all-tags "), std::string::npos) << help.out;
}

// The macros had no tag name for the new record types.
TEST(ExtractAllTags, MacrosSeeTheTagNames) {
    TempTree site(
        {{"docs/index.html", kPage + std::string("<area href=m.html><body background=b.gif>")}});
    SearchRequest request = TestRequest(site.Path("docs"), site.Root());
    request.settings.allLinkTags = true;
    request.report.reportFile = site.Path("report.txt");
    WriteMacroFiles(site, &request.report,
                    "if vllParent = 'Yes' then call RxvlLineOut '['vllHTMLTag']' vllDoc\n",
                    [](const char*) { return "exit 0\n"; });
    FinishedSearch run = RunToEnd(request);
    EXPECT_TRUE(run.errors.empty()) << run.errors.front();
    EXPECT_EQ(site.Read("report.txt"),
              "[SCRIPT] s.js\n"
              "[META] x.html\n"  // an A first, then a META: the latest occurrence gives the type
              "[IMG] a.png\n"
              "[IMG] b.png\n"
              "[IMG] c.png\n"
              "[VIDEO] v.mp4\n"
              "[VIDEO] gone.jpg\n"
              "[AREA] m.html\n"
              "[] b.gif\n");
}

}  // namespace
