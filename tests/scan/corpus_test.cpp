// A generated documentation-like site with known broken links, missing anchors and orphans,
// scanned by the real batch program with LinkTags=All and the example report macros: the broken
// links of the CSV report (report 4), the "anchor not found" lines of CheckAnchors and the files
// of the orphans report (report 2) must be exactly the truth, pair for pair and file for file.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_tree.h"

namespace {

// The fields of one CSV line: quoted fields with doubled quotes, bare fields up to a comma.
std::vector<std::string> CsvFields(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                field.push_back('"');
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field.push_back(c);
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.push_back(field);
            field.clear();
        } else {
            field.push_back(c);
        }
    }
    fields.push_back(field);
    return fields;
}

using LinkPair = std::pair<std::string, std::string>;  // (document, link as written)

// The (document, link) pairs of report 4 whose local target was not found, and every pair.
void ReadLinksCsv(const std::string& csv, std::set<LinkPair>* broken, std::set<LinkPair>* all) {
    std::istringstream in(csv);
    std::string line;
    ASSERT_TRUE(std::getline(in, line)) << "no header";
    std::vector<std::string> header = CsvFields(line);
    int document = -1, link = -1, found = -1;
    for (int i = 0; i < static_cast<int>(header.size()); ++i) {
        if (header[i] == "document") document = i;
        if (header[i] == "link") link = i;
        if (header[i] == "found") found = i;
    }
    ASSERT_TRUE(document >= 0 && link >= 0 && found >= 0) << csv;
    while (std::getline(in, line)) {
        std::vector<std::string> f = CsvFields(line);
        ASSERT_GT(f.size(), static_cast<std::size_t>(std::max({document, link, found}))) << line;
        LinkPair pair{f[document], f[link]};
        all->insert(pair);
        if (f[found] == "No") broken->insert(pair);
    }
}

// The files the orphans report (report 2) lists: the lines after the header that begin with a
// right-aligned size of 12 columns.
std::set<std::string> ReadOrphans(const std::string& report) {
    std::set<std::string> files;
    std::istringstream in(report);
    bool table = false;
    for (std::string line; std::getline(in, line);) {
        if (line.find("Bytes") != std::string::npos && line.find("File") != std::string::npos) {
            table = true;
            continue;
        }
        if (!table || line.size() < 15) continue;
        std::string size = line.substr(0, 12);
        if (size.find_first_not_of(' ') == std::string::npos ||
            size.find_first_not_of(" 0123456789") != std::string::npos) {
            continue;
        }
        files.insert(line.substr(14));
    }
    return files;
}

// The site: every kind of link a documentation tree holds, and the mistakes it has.
const std::pair<std::string, std::string> kSite[] = {
    {"index.html",
     R"(<!DOCTYPE html><html><head><title>Top</title>
<link rel="stylesheet" href="css/site.css">
<script src="js/app.js"></script>
<link rel="icon" href="/img/favicon.png">
</head><body>
<a href="guide/">Guide</a> <a href="guide">Guide without slash</a> <a href="api/">API</a>
<a href="based/page.html">Based</a> <a href="lonely/page.html">Lonely</a>
<a href="search.html?q=a&amp;page=2">Search (entity in the query)</a>
<a href="missing.html?a=1&amp;b=2">broken, with an entity in the query</a>
<a href="notes%231.html">notes #1</a> <a href="notes#1.html">broken: "notes", fragment "1.html"</a>
<a href="Readme.html">Readme</a> <a href="README.html">broken: neither letter case</a>
<a href="legacy.html">broken: only legacy.htm exists</a>
<a href="caf&eacute;.html">Caf&eacute;</a> <a href="price%20list.html">Prices</a>
<a href="#top">top</a> <a href="#nowhere">no such anchor</a> <a href="#caf%C3%A9">caf&eacute;</a>
<a href="notes%231.html#sec">notes, section</a> <a href="mailto:docs@example.org">mail</a>
<a href="https://www.python.org/">elsewhere</a> <h2 id="café">Café</h2>
<img src="img/logo.png" srcset="img/logo-2x.png 2x, img/logo-3x.png 3x" alt="logo">
</body></html>
)"},
    {"search.html", R"(<form action="search.html"><input name="q"></form>)"},
    {"notes#1.html", R"(<a href="index.html">up</a> <h2 id="sec">Section</h2>)"},
    {"Readme.html", R"(<a href="./index.html">up</a>)"},
    {"readme.html", R"(<a href="index.html">the other letter case: nobody links here</a>)"},
    {"legacy.htm", R"(<a href="index.html">linked only as .html</a>)"},
    {"café.html", R"(<a href="index.html">up</a>)"},
    {"price list.html", R"(<a href="index.html">up</a>)"},
    {"orphan.html", R"(<a href="index.html">up</a> <img src="also-missing.png" alt="">)"},
    {"selfish.html", R"(<a href="selfish.html#top">only links to itself</a> <a href="#x">x</a>)"},
    {"css/site.css", "body { background: url(../img/bg.png) }"},
    {"js/app.js", "console.log('app')"},
    {"img/logo.png", "png"},
    {"img/logo-2x.png", "png"},
    {"img/favicon.png", "png"},
    {"img/unused.png", "png"},
    {"img/photo.jpg", "jpg"},
    {"img/photo-small.jpg", "jpg"},
    {"api/index.htm",
     R"(<a href="../Readme.html">readme</a> <a href="/guide/intro.html">intro</a>)"},
    {"guide/index.html",
     R"(<h1 id="g">Guide</h1> <a href="../index.html">top</a> <a href="intro.html#start">intro</a>
<a href="intro.html#st&#97;rt">intro, entity in the fragment</a> <a href="intro.html#finish">no</a>
<a href="/guide/deep/a/b/leaf.html">leaf</a> <a href="../gone/away.html#x">broken</a>)"},
    {"guide/intro.html",
     R"(<a id="start"></a><a href="deep/a/b/leaf.html">leaf</a>
<a href="http://www.example.org/guide/index.html">own address</a>)"},
    {"guide/deep/a/b/leaf.html",
     R"(<link rel="stylesheet" href="../../../../css/site.css">
<a href="../../../../index.html">top</a>
<a href="../../../../../../index.html">above the top: the top</a>
<a href="../../../intro.html">intro</a> <a href="../../../missing-chapter.html">broken</a>
<img src="/img/photo.jpg" srcset="/img/photo-small.jpg 480w, /img/photo.jpg 1024w" alt="">
<script src="../../../../js/missing.js"></script>)"},
    {"based/page.html",
     R"(<html><head><base href="/guide/"></head><body>
<a href="intro.html">intro, from the base</a> <a href="nothere.html">broken, from the base</a>
<a href="#g">the base's anchor</a> <a href="#nob">no anchor in the base's document</a>
<a href="../index.html">top</a></body></html>)"},
    {"lonely/index.html", R"(<p id="gone"><a href="../index.html">only empty links lead here</a>)"},
    {"lonely/page.html",
     R"(<p id="here"><a href="">this page</a> <a href="?print=1">print</a>
<a href="?print=1#here">print, here</a> <a href="?print=1#gone">anchor of lonely/index.html</a>)"},
};

// The truth: every broken (document, link as written) pair, every file no other page links to.
const std::set<LinkPair> kBroken = {
    {"index.html", "missing.html?a=1&amp;b=2"},
    {"index.html", "notes#1.html"},
    {"index.html", "README.html"},
    {"index.html", "legacy.html"},
    {"index.html", "img/logo-3x.png"},
    {"orphan.html", "also-missing.png"},
    {"guide/index.html", "../gone/away.html#x"},
    {"guide/deep/a/b/leaf.html", "../../../missing-chapter.html"},
    {"guide/deep/a/b/leaf.html", "../../../../js/missing.js"},
    {"based/page.html", "nothere.html"},
    {"css/site.css", "../img/bg.png"},  // only its style sheet reaches it
};
// With CheckAnchors: every link whose fragment names no anchor of the document it leads to.
const std::set<LinkPair> kMissingAnchors = {
    {"index.html", "#nowhere"},  {"guide/index.html", "intro.html#finish"},
    {"based/page.html", "#nob"}, {"lonely/page.html", "?print=1#gone"},
    {"selfish.html", "#x"},
};
const std::set<std::string> kOrphans = {
    "readme.html",  "legacy.htm",        "orphan.html",
    "selfish.html", "lonely/index.html", "img/unused.png",
};

class CorpusSite : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const auto& [path, content] : kSite) data_.Write("docs/" + path, content);
        // The example profile, its macros named by absolute paths, the site's roots.
        std::string profile = ReadWholeFile(VEXLINK_SOURCE_DIR "/examples/Vexlink.INI");
        for (std::size_t at = profile.find("=macros/"); at != std::string::npos;
             at = profile.find("=macros/", at + 1)) {
            profile.replace(at + 1, 6, VEXLINK_SOURCE_DIR "/examples/macros");
        }
        data_.Write("Vexlink.INI", profile);
        data_.Write("reports/.keep", "");
    }

    // Runs report n over the site, with its anchors checked or with only the summary shown.
    RunResult Run(int report, const std::string& option) {
        std::vector<std::string> args = {
            "--batch",          "--data-dir",   data_.Root(),
            "--server-root",    data_.Root(),   "--document-root",
            data_.Path("docs"), "--server-url", "http://www.example.org",
            "--all-tags",       "--report",     std::to_string(report)};
        args.push_back(option == "--quiet" ? option : "--verbose");
        if (option != "--quiet") args.push_back(option);
        RunResult r = RunProgram(VEXLINK_BINARY, args, 120);
        EXPECT_TRUE(r.err.empty()) << r.err;
        return r;
    }

    // The (document, link) pairs of the lines "anchor not found: #<fragment> [<link>] in
    // <document>".
    std::set<LinkPair> MissingAnchors(const std::string& out) const {
        std::set<LinkPair> pairs;
        std::istringstream in(out);
        const std::string prefix = "anchor not found: ";
        const std::string root = data_.Path("docs") + "/";
        for (std::string line; std::getline(in, line);) {
            if (line.rfind(prefix, 0) != 0) continue;
            std::size_t open = line.find(" [");
            std::size_t close = line.rfind("] in ");
            if (open == std::string::npos || close == std::string::npos || close < open) {
                ADD_FAILURE() << line;
                continue;
            }
            std::string document = line.substr(close + 5);
            if (document.rfind(root, 0) == 0) document.erase(0, root.size());
            pairs.emplace(document, line.substr(open + 2, close - open - 2));
        }
        return pairs;
    }

    TempTree data_;
};

TEST_F(CorpusSite, BrokenLinksAnchorsAndOrphansAreExactlyTheTruth) {
    RunResult links = Run(4, "--check-anchors");
    EXPECT_EQ(links.status, 1);
    EXPECT_EQ(MissingAnchors(links.out), kMissingAnchors) << links.out;
    std::set<LinkPair> broken, all;
    ReadLinksCsv(data_.Read("reports/links.csv"), &broken, &all);
    EXPECT_EQ(broken, kBroken);
    // Every link of the site was read: a sample of the kinds that work.
    const LinkPair works[] = {
        {"index.html", "css/site.css"},
        {"index.html", "js/app.js"},
        {"index.html", "img/logo-2x.png"},
        {"index.html", "search.html?q=a&amp;page=2"},
        {"index.html", "notes%231.html"},
        {"index.html", "caf&eacute;.html"},
        {"guide/deep/a/b/leaf.html", "/img/photo-small.jpg"},
        {"based/page.html", "intro.html"},
        {"lonely/page.html", ""},
    };
    for (const LinkPair& pair : works) {
        SCOPED_TRACE(pair.first + ": " + pair.second);
        EXPECT_EQ(all.count(pair), 1u);
        EXPECT_EQ(broken.count(pair), 0u);
    }

    EXPECT_EQ(Run(2, "--quiet").status, 1);
    EXPECT_EQ(ReadOrphans(data_.Read("reports/orphans.txt")), kOrphans)
        << data_.Read("reports/orphans.txt");
}

}  // namespace
