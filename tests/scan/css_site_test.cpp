// The links of style sheets in a themed site: fonts, background images and an @import chain that
// only CSS reaches, in .css files, <style> elements and style attributes. With every tag read
// (LinkTags=All, as a run without a profile has it), their targets are matched and their broken
// ones reported; without it, nothing of CSS is read, as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "support/temp_tree.h"

namespace {

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    for (std::size_t nl; (nl = text.find('\n', begin)) != std::string::npos; begin = nl + 1) {
        lines.push_back(text.substr(begin, nl - begin));
    }
    return lines;
}

class CssSite : public ::testing::Test {
  protected:
    void SetUp() override {
        site_.Write(
            "docs/index.html",
            "<html><head>\n"
            "<link rel=\"stylesheet\" href=\"css/theme.css\">\n"
            "<style>\n"
            "body { background: url(\"img/bg.png\") }\n"
            "/* .old { background: url(img/commented.png) } */\n"
            "h1::before { content: \"url(img/in-a-string.png)\" }\n"
            "</style></head>\n"
            "<body><div style=\"background-image: url(&quot;img/inline.png&quot;)\">\n"
            "<p style='background:url(img/missing-inline.png)'>x</p></div></body></html>\n");
        site_.Write("docs/css/theme.css",
                    "@import \"base.css\";\n"
                    "@font-face { font-family: F;\n"
                    "  src: url(../fonts/f.woff2) format(\"woff2\"), url('../fonts/f.woff'); }\n"
                    ".dot { background: url(data:image/png;base64,iVBORw0KGgo=) }\n"
                    ".esc { background: url(../img/sp\\61 ce.png) }\n"
                    "/* .nope { background: url(../img/nope.png) } */\n"
                    ".gone { background: url(../img/gone.png) }\n");
        site_.Write("docs/css/base.css",
                    "@import url(print.css) print;\n.z { cursor: url(../img/cur.cur), auto }\n");
        site_.Write("docs/css/print.css", "a { color: black }\n");
        for (const char* file :
             {"fonts/f.woff2", "fonts/f.woff", "img/bg.png", "img/inline.png", "img/space.png",
              "img/cur.cur", "img/orphan.png", "img/commented.png", "img/in-a-string.png"}) {
            site_.Write(std::string("docs/") + file, "x");
        }
    }

    RunResult Scan(const std::string& profile) {
        std::string data = site_.Path("data");
        if (!profile.empty()) {
            site_.Write("data/Vexlink.INI", "[Vexlink]\nServerRoot=" + site_.Path("docs") +
                                                "\nDocumentRoot=" + site_.Path("docs") + "\n" +
                                                profile);
            return RunVexlink({"--batch", "--data-dir", data, "--list", "all"});
        }
        return RunVexlink({"--batch", "--data-dir", data, "--list", "all", site_.Path("docs")});
    }

    TempTree site_;
};

TEST_F(CssSite, EveryLinkOfStyleSheetsIsCheckedAndItsTargetMatched) {
    RunResult r = Scan("");  // no profile: every tag, style sheets included
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const std::string docs = site_.Path("docs");
    // The broken links of CSS, with their tag and line; the orphans that no link reaches (a url
    // in a comment or in a string is none).
    std::vector<std::string> expected = {
        docs + "/css/theme.css:7: [CSS] ../img/gone.png -> not found: " + docs + "/img/gone.png",
        docs + "/index.html:9: [CSS] img/missing-inline.png -> not found: " + docs +
            "/img/missing-inline.png",
        docs + "/img/commented.png: unmatched file -> no link reaches it",
        docs + "/img/in-a-string.png: unmatched file -> no link reaches it",
        docs + "/img/orphan.png: unmatched file -> no link reaches it",
    };
    std::vector<std::string> lines = SplitLines(r.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(),
              "Summary: 3 directories, 4 documents, 9 other files, 11 links, 2 broken local links "
              "to 2 missing files, 0 failed remote checks, 0 unverified remote checks, 0 excluded "
              "remote links, 0 redirected links, 3 unmatched files")
        << r.out;
    lines.pop_back();
    EXPECT_EQ(lines, expected) << r.out;

    // With the profile's LinkTags left at its default, style sheets are files like any other.
    RunResult classic = Scan("ServerURL=http://www.example.org\n");
    std::vector<std::string> classicLines = SplitLines(classic.out);
    ASSERT_FALSE(classicLines.empty());
    EXPECT_EQ(classicLines.back().rfind("Summary: 3 directories, 1 documents, 12 other files, 1 "
                                        "links, 0 broken local links",
                                        0),
              0u)
        << classic.out;
    EXPECT_EQ(classic.out.find("[CSS]"), std::string::npos) << classic.out;
}

TEST_F(CssSite, TheRecordsOfAStyleSheetAreADocumentsRecords) {
    // The records as the JSON document lists them: each CSS link under the sheet or the HTML
    // document that holds it, with the tag CSS, the URL as CSS means it and its line.
    site_.Write("data/.keep", "");
    RunResult r = RunProgram(
        "/bin/bash",
        {"-c", std::string("'") + VEXLINK_BINARY + "' --batch --quiet --data-dir '" +
                   site_.Path("data") + "' --json - '" + site_.Path("docs") +
                   "' | jq -r '.links[] | select(.tag == \"CSS\") | "
                   "\"\\(.document | split(\"/docs/\")[1]):\\(.line) \\(.link) \\(.found)\"'"});
    std::vector<std::string> lines = SplitLines(r.out);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "css/base.css:1 print.css true",
                         "css/base.css:2 ../img/cur.cur true",
                         "css/theme.css:1 base.css true",
                         "css/theme.css:3 ../fonts/f.woff true",
                         "css/theme.css:3 ../fonts/f.woff2 true",
                         "css/theme.css:5 ../img/space.png true",
                         "css/theme.css:7 ../img/gone.png false",
                         "index.html:4 img/bg.png true",
                         "index.html:8 img/inline.png true",
                         "index.html:9 img/missing-inline.png false",
                     }))
        << r.out << r.err;
}

}  // namespace
