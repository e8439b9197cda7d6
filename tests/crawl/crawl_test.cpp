// The crawl of a live site against nginx serving a tree on 127.0.0.1: the same broken links and
// (with --against) the same unmatched files as the scan of the tree, the scope, redirects in and
// out of it, every bound reported, and a cancel that ends a crawl that would never end.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/status_queue.h"
#include "job/search.h"
#include "support/search_fixture.h"
#include "support/site_server.h"
#include "support/temp_tree.h"
#include "support/test_servers.h"

namespace {

std::string Join(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

struct CrawlRun {
    StartError error = StartError::kNone;
    std::vector<std::string> lines;
    std::vector<std::string> errors;
    ScanSummary summary;
    SearchFindings findings;
};

CrawlRun RunSearchOf(SearchRequest request) {
    CrawlRun out;
    request.collectFindings = FindingsScope::kAll;
    request.pauseAfterFinished = std::chrono::milliseconds(0);
    StatusQueue queue;
    StartResult started = StartSearch(request, queue);
    out.error = started.error;
    if (!started.search) return out;
    started.search->Wait();
    out.summary = started.search->Summary();
    out.findings = started.search->Findings();
    for (auto& [type, line] : DrainTypedLines(queue)) {
        if (type == StatusType::kError) out.errors.push_back(line);
        out.lines.push_back(std::move(line));
    }
    return out;
}

// A crawl from url with the test settings (every tag read).
SearchRequest CrawlRequest(const std::string& url) {
    SearchRequest request = TestRequest("", "", "");
    request.settings.allLinkTags = true;
    request.settings.httpTimeoutSeconds = 5;
    SetDocumentRoot(&request, url);
    return request;
}

// A document's name relative to the site: a file under root, or a URL under base, where a
// folder's URL names its index document as the scan of the tree names it.
std::string Relative(const std::string& name, const std::string& prefix) {
    std::string rel = name.substr(0, prefix.size()) == prefix ? name.substr(prefix.size()) : name;
    if (rel.empty() || rel.back() == '/') rel += "index.html";
    return rel;
}

// "document link" of each broken link, documents relative to prefix.
std::set<std::string> BrokenLinks(const SearchFindings& findings, const std::string& prefix) {
    std::set<std::string> broken;
    for (const LinkFinding& f : findings.links) {
        if (f.Broken()) broken.insert(Relative(f.document, prefix) + " " + f.link);
    }
    return broken;
}

std::set<std::string> Unmatched(const SearchFindings& findings, const std::string& prefix) {
    std::set<std::string> files;
    for (const FileFinding& f : findings.unmatched) files.insert(Relative(f.path, prefix));
    return files;
}

const LinkFinding* FindLink(const SearchFindings& findings, const std::string& link) {
    for (const LinkFinding& f : findings.links) {
        if (f.link == link) return &f;
    }
    return nullptr;
}

// A small site with broken links of every kind the scan finds: pages, pictures, a style sheet,
// links above the root, to folders, with escapes and queries, and two files nothing reaches.
TempTree SmallSite() {
    return TempTree({
        {"index.html",
         "<a href=\"a.html\">a</a> <a href=\"sub/\">sub</a> <a href=\"missing.html\">m</a>\n"
         "<img src=\"pic.png\"><img src=\"nope.png\"> <a href=\"sub/b.html#frag\">b</a>\n"
         "<a href=\"http://127.0.0.1:1/remote\">r</a> <a href=\"mailto:x@y.test\">mail</a>\n"
         "<link rel=stylesheet href=\"style.css\"> <a href=\"#top\">top</a>\n"},
        {"a.html",
         "<a href=\"index.html\">home</a> <a href=\"../up.html\">up</a>\n"
         "<a href=\"sub/gone.html\">gone</a> <a href=\"a.html?print=1\">print</a>\n"},
        {"sub/index.html",
         "<a href=\"../a.html\">a</a> <a href=\"b.html\">b</a> <a href=/sub/>s</a>"},
        {"sub/b.html",
         "<img src=\"../nothere.png\"> <a href=\"../index.html\">i</a> <a "
         "href=\"c%20d.html\">c</a>"},
        {"sub/c d.html", "<a href=\"..\">top</a>"},
        {"style.css", "body { background: url(bg-missing.png) } p { background: url(sub/ok.png) }"},
        {"pic.png", "PNG"},
        {"sub/ok.png", "PNG"},
        {"orphan.html", "<p>nobody links here</p>"},
        {"sub/orphan.png", "PNG"},
    });
}

// The crawl of a served tree reports the same broken links as the scan of the tree, and with
// --against the same unmatched files.
TEST(Crawl, AServedTreeGivesTheScansBrokenLinksAndUnmatchedFiles) {
    TempTree site = SmallSite();
    SiteServer server(site.Root());
    ASSERT_EQ(server.Error(), "");

    SearchRequest scan = TestRequest(site.Root(), site.Root(), server.Url(""));
    scan.settings.allLinkTags = true;
    CrawlRun disk = RunSearchOf(scan);
    ASSERT_EQ(disk.error, StartError::kNone);

    SearchRequest crawl = CrawlRequest(server.Url("/"));
    crawl.crawl.againstDir = site.Root();
    CrawlRun web = RunSearchOf(crawl);
    ASSERT_EQ(web.error, StartError::kNone);
    EXPECT_TRUE(web.errors.empty()) << web.errors.front();

    const std::set<std::string> broken = BrokenLinks(disk.findings, site.Root() + "/");
    EXPECT_EQ(broken,
              (std::set<std::string>{"a.html ../up.html", "a.html sub/gone.html",
                                     "index.html missing.html", "index.html nope.png",
                                     "style.css bg-missing.png", "sub/b.html ../nothere.png"}));
    EXPECT_EQ(BrokenLinks(web.findings, server.Url("/")), broken);
    EXPECT_EQ(Unmatched(disk.findings, site.Root() + "/"),
              (std::set<std::string>{"orphan.html", "sub/orphan.png"}));
    EXPECT_EQ(Unmatched(web.findings, site.Root() + "/"),
              Unmatched(disk.findings, site.Root() + "/"));
    EXPECT_EQ(web.summary.brokenLocal, disk.summary.brokenLocal);
    EXPECT_EQ(web.summary.missingFiles, disk.summary.missingFiles);
    EXPECT_EQ(web.summary.unmatchedFiles, 2u);
    EXPECT_TRUE(web.summary.crawled);
    EXPECT_TRUE(web.summary.crawlBounds.empty());

    // Each page was read once: a folder's URL and its index document, and a page with a query
    // the server does not read, are one document.
    EXPECT_EQ(Count(Join(web.lines), "Processing:"), 6) << Join(web.lines);
    const LinkFinding* remote = FindLink(web.findings, "http://127.0.0.1:1/remote");
    ASSERT_NE(remote, nullptr);
    EXPECT_TRUE(remote->remote);
    EXPECT_FALSE(remote->checked);  // remote checks are off
    const LinkFinding* mail = FindLink(web.findings, "mailto:x@y.test");
    ASSERT_NE(mail, nullptr);
    EXPECT_TRUE(mail->otherScheme);
    const LinkFinding* picture = FindLink(web.findings, "pic.png");
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(picture->local && picture->found);
    EXPECT_EQ(picture->path, server.Url("/pic.png"));

    // The files of the site were asked for with GET once each, pictures too.
    const std::string log = server.AccessLog(10);
    EXPECT_EQ(Count(log, "HEAD "), 0) << log;
    EXPECT_EQ(Count(log, "GET /pic.png 200"), 1) << log;
    EXPECT_EQ(Count(log, "GET /missing.html 404"), 1) << log;
}

}  // namespace
