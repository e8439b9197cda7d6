// The whole scan through "vexlink --batch": status lines in walk order, the summary and the
// exit status, on a fixture site and on the bundled example site.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/temp_tree.h"

namespace {

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The lines of the walk (directories and documents) in the order printed.
std::vector<std::string> WalkLines(const std::vector<std::string>& lines) {
    std::vector<std::string> walk;
    for (const std::string& line : lines) {
        if (line.rfind("DIRECTORY:", 0) == 0 || line.rfind("Processing:", 0) == 0) {
            walk.push_back(line);
        }
    }
    return walk;
}

TEST(BatchScanTest, FixtureSiteStatusLinesSummaryAndExitStatus) {
    TempTree site({{"Vexlink.INI", ""},
                   {"www/docs/index.html",
                    R"(<a href="b/">B</a> <img src="/icons/i.gif"> <a href="missing.html">)"
                    R"( <a href="mailto:x@example.org">)"},
                   {"www/docs/b/index.htm", R"(<a href="../index.html"> <a href="c.html">)"},
                   {"www/docs/b/c.html", R"(<a href="/b/">)"},
                   {"www/docs/orphan.txt", "nobody links here"},
                   {"www/icons/i.gif", "gif"}});
    site.Write("Vexlink.INI", "[Vexlink]\nServerRoot=" + site.Path("www") +
                                  "\nDocumentRoot=" + site.Path("www/docs") +
                                  "\nServerURL=http://www.example.org\nOffRoot=/icons/\n");
    RunResult run = RunVexlink({"--batch", "--verbose", "--data-dir", site.Root()}, 60);
    std::vector<std::string> lines = SplitLines(run.out);
    std::string d = site.Path("www/docs");
    EXPECT_EQ(WalkLines(lines), (std::vector<std::string>{
                                    "DIRECTORY:" + d + "/*.*",
                                    "DIRECTORY:" + d + "/b/*.*",
                                    "Processing:" + d + "/b/c.html",
                                    "Processing:" + d + "/b/index.htm",
                                    "Processing:" + d + "/index.html",
                                }))
        << run.out;
    // The profile defines no report: the summary is followed by the broken link, with its line.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2],
              "Summary: 1 directories, 3 documents, 1 other files, 7 links, 1 broken local links "
              "to 1 missing files, 0 failed remote checks, 0 unverified remote checks, 0 excluded "
              "remote links, 0 redirected links, 1 unmatched files");
    EXPECT_EQ(lines.back(),
              d + "/index.html:1: [A] missing.html -> not found: " + d + "/missing.html");
    EXPECT_EQ(run.status, 1) << run.err;

    // With the missing page in place nothing is broken any more.
    site.Write("www/docs/missing.html", "<a href=orphan.txt>");
    run = RunVexlink({"--batch", "--data-dir", site.Root(), "--quiet"}, 60);
    lines = SplitLines(run.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(),
              "Summary: 1 directories, 4 documents, 1 other files, 8 links, 0 broken local links "
              "to 0 missing files, 0 failed remote checks, 0 unverified remote checks, 0 excluded "
              "remote links, 0 redirected links, 0 unmatched files");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
}

TEST(BatchScanTest, ExampleSite) {
    // The example profile, with the example site's roots made absolute.
    TempTree data({{"Vexlink.INI", ReadWholeFile(VEXLINK_SOURCE_DIR "/examples/Vexlink.INI")}});
    std::string site = VEXLINK_SOURCE_DIR "/examples/site";
    RunResult run = RunVexlink({"--batch", "--verbose", "--data-dir", data.Root(), "--server-root",
                                site, "--document-root", site + "/docs"},
                               60);
    std::vector<std::string> lines = SplitLines(run.out);
    std::string d = site + "/docs";
    EXPECT_EQ(WalkLines(lines), (std::vector<std::string>{
                                    "DIRECTORY:" + d + "/*.*",
                                    "Processing:" + d + "/about.html",
                                    "Processing:" + d + "/contact.html",
                                    "DIRECTORY:" + d + "/drafts/*.*",
                                    "Processing:" + d + "/drafts/old-home.html",
                                    "DIRECTORY:" + d + "/images/*.*",
                                    "Processing:" + d + "/index.html",
                                    "DIRECTORY:" + d + "/news/*.*",
                                    "Processing:" + d + "/news/2024.html",
                                    "Processing:" + d + "/news/index.htm",
                                    "DIRECTORY:" + d + "/products/*.*",
                                    "Processing:" + d + "/products/gadget.htm",
                                    "Processing:" + d + "/products/index.html",
                                    "Processing:" + d + "/products/price list.html",
                                    "Processing:" + d + "/products/widget.html",
                                    // A style sheet is a document of its own (LinkTags=All).
                                    "Processing:" + d + "/style.css",
                                }))
        << run.out;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(),
              "Summary: 4 directories, 11 documents, 3 other files, 44 links, 4 broken local "
              "links to 4 missing files, 0 failed remote checks, 0 unverified remote checks, 0 "
              "excluded remote links, 0 redirected links, 2 unmatched files");
    EXPECT_EQ(run.status, 1) << run.err;
}

}  // namespace
