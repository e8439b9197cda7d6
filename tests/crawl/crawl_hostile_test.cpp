// Crawls of the hostile site (tests/fixtures/hostile_site.py): each hostile behaviour ends in a
// bound or a line that says what happened, in bounded time; and the sitemap and robots.txt of a
// well-behaved part of it give the crawl's unmatched pages and the pages no sitemap lists.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "crawl_run.h"
#include "hostile/hostile_process.h"
#include "job/search.h"
#include "support/search_fixture.h"
#include "support/temp_tree.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kScript = VEXLINK_SOURCE_DIR "/tests/fixtures/hostile_site.py";

// The hostile site running, with the port it printed.
struct HostileSite {
    explicit HostileSite(std::vector<std::string> options = {}) {
        std::vector<std::string> args = {"python3", kScript, "--port", "0"};
        args.insert(args.end(), options.begin(), options.end());
        child = std::make_unique<ChildRun>("/usr/bin/env", args);
        if (child->Started() && child->WaitFor("\n", 20) && child->out.starts_with("PORT ")) {
            port = std::stoi(child->out.substr(5));
        }
    }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }
    // The requests it served, one line each ("GET /loop/a 302"), once it has ended.
    std::string Requests() {
        child->Signal(SIGTERM);
        child->Finish(10);
        return child->err;
    }

    std::unique_ptr<ChildRun> child;
    int port = 0;
};

CrawlRun Crawl(SearchRequest request) { return RunCrawlSearch(std::move(request)); }

SearchRequest CrawlRequest(const std::string& url) {
    SearchRequest request = TestRequest("", "", "");
    request.settings.httpTimeoutSeconds = 2;
    SetDocumentRoot(&request, url);
    return request;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

const LinkFinding* FindLink(const SearchFindings& findings, const std::string& link) {
    for (const LinkFinding& f : findings.links) {
        if (f.link == link) return &f;
    }
    return nullptr;
}

std::set<std::string> Paths(const std::vector<FileFinding>& files) {
    std::set<std::string> paths;
    for (const FileFinding& f : files) paths.insert(f.path);
    return paths;
}

// The sitemap's pages that no link reaches are the unmatched pages; the pages links reach that
// it does not list are the findings of --list sitemap.
TEST(CrawlHostile, TheSitemapGivesTheOrphansOfALiveSite) {
    HostileSite site;
    ASSERT_NE(site.port, 0);
    CrawlRun run = Crawl(CrawlRequest(site.Url("/site/")));
    EXPECT_TRUE(run.errors.empty()) << Joined(run.errors);
    EXPECT_EQ(
        Paths(run.findings.unmatched),
        (std::set<std::string>{site.Url("/site/orphan.html"), site.Url("/site/orphan2.html")}));
    EXPECT_EQ(run.summary.unmatchedFiles, 2u);
    EXPECT_EQ(Paths(run.findings.notInSitemap), std::set<std::string>{site.Url("/site/b.html")});
    const std::string requests = site.Requests();
    EXPECT_NE(requests.find("GET /robots.txt 200"), std::string::npos) << requests;
    EXPECT_NE(requests.find("GET /sitemap.xml 200"), std::string::npos) << requests;
    EXPECT_EQ(requests.find("orphan"), std::string::npos) << requests;  // listed, never fetched
}

// vexlink --batch URL --list sitemap,orphans: the pages no sitemap lists and the sitemap's
// pages no link reaches, one line each.
TEST(CrawlHostile, ListSitemapInTheBatchMode) {
    HostileSite site;
    ASSERT_NE(site.port, 0);
    TempTree data;
    RunResult r = RunVexlink(
        {"--batch", "--data-dir", data.Root(), site.Url("/site/"), "--list", "sitemap,orphans"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(
        r.out.find(site.Url("/site/orphan.html") + ": unmatched file -> no link reaches it\n"),
        std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(site.Url("/site/b.html") +
                         ": not in the sitemap -> links reach it, no sitemap lists it\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(Count(r.out, "not in the sitemap"), 1) << r.out;
}

// A robots.txt that forbids everything: nothing of the site is fetched, and the start page
// says why; --ignore-robots crawls it.
TEST(CrawlHostile, ARobotsTxtThatForbidsEverything) {
    HostileSite site({"--robots-deny-all"});
    ASSERT_NE(site.port, 0);
    CrawlRun run = Crawl(CrawlRequest(site.Url("/site/")));
    ASSERT_EQ(run.errors.size(), 1u) << Joined(run.lines);
    EXPECT_EQ(run.errors[0],
              "The start page is not requested (not requested: robots.txt forbids "
              "it): " +
                  site.Url("/site/"));
    EXPECT_EQ(run.summary.documents, 0u);

    SearchRequest ignoring = CrawlRequest(site.Url("/site/"));
    ignoring.crawl.ignoreRobots = true;
    CrawlRun crawled = Crawl(ignoring);
    EXPECT_TRUE(crawled.errors.empty()) << Joined(crawled.errors);
    // The three pages read; the sitemap's two orphans were never fetched: other files.
    EXPECT_EQ(crawled.summary.documents, 3u);
    EXPECT_EQ(crawled.summary.otherFiles, 2u);
    const std::string requests = site.Requests();
    // The first crawl asked for robots.txt alone; the second did not ask for it, and asked for
    // the start, index.html, a.html, b.html, the page that cannot exist, and the sitemap.
    EXPECT_EQ(std::count(requests.begin(), requests.end(), '\n'), 1 + 6) << requests;
    EXPECT_EQ(requests.rfind("GET /robots.txt"), 0u) << requests;
}

// Each hostile behaviour is bounded, reported, and over in seconds.
TEST(CrawlHostile, EveryHostileBehaviourEndsInABoundOrALine) {
    HostileSite site({"--robots-sitemap", "/sitemap-bomb.xml"});
    ASSERT_NE(site.port, 0);
    struct Row {
        const char* path;
        unsigned long maxPages;
        std::vector<std::string> bounds;  // the Summary's bounds
        const char* line;                 // a line the crawl must show ("" for none)
    } rows[] = {
        {"/endless/", 30, {"max pages 30"}, ""},
        {"/calendar/?month=1", 100000, {"query variants 50"}, ""},
        {"/huge/", 100000, {"document size 1048575 bytes"}, "Out of memory in ProcessHTML"},
        {"/loop/", 100000, {"redirects 10"}, ""},
        {"/out/", 100000, {}, ""},
        {"/soft404/", 100000, {}, "a missing page there looks found (soft 404)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        SearchRequest request = CrawlRequest(site.Url(row.path));
        request.crawl.maxPages = row.maxPages;
        CrawlRun run = Crawl(request);
        EXPECT_EQ(run.summary.crawlBounds, row.bounds) << Joined(run.lines);
        EXPECT_LT(run.seconds, 20);
        if (*row.line != '\0') {
            EXPECT_NE(Joined(run.lines).find(row.line), std::string::npos) << Joined(run.lines);
        }
        // The sitemap bomb is read within its bounds every time: the nesting is cut, the
        // inflated file too.
        EXPECT_NE(Joined(run.lines).find("sitemap indexes nested more than 3 deep"),
                  std::string::npos)
            << Joined(run.lines);
        EXPECT_NE(Joined(run.lines).find("big.xml.gz was cut at a bound"), std::string::npos)
            << Joined(run.lines);
    }
    CrawlRun loop = Crawl(CrawlRequest(site.Url("/loop/")));
    const LinkFinding* a = FindLink(loop.findings, "/loop/a");
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->local && !a->found);
    CrawlRun out = Crawl(CrawlRequest(site.Url("/out/")));
    const LinkFinding* go = FindLink(out.findings, "/out/go");
    ASSERT_NE(go, nullptr);
    EXPECT_TRUE(go->local && go->found);
    const std::string requests = site.Requests();
    // The redirect out of scope was checked on the other address, never fetched there.
    EXPECT_NE(requests.find("HEAD /elsewhere 200"), std::string::npos) << requests;
    EXPECT_EQ(requests.find("GET /elsewhere"), std::string::npos) << requests;
}

// A page whose bytes come one a second ends at the request's time limit and says so.
TEST(CrawlHostile, ADripIsCutAtTheTimeLimit) {
    HostileSite site;
    ASSERT_NE(site.port, 0);
    SearchRequest request = CrawlRequest(site.Url("/drip/page.html"));
    request.settings.httpTimeoutSeconds = 1;
    CrawlRun run = Crawl(request);
    EXPECT_LT(run.seconds, 15);
    ASSERT_EQ(run.errors.size(), 1u) << Joined(run.lines);
    EXPECT_EQ(run.errors[0].rfind("Document not read whole: " + site.Url("/drip/page.html"), 0), 0u)
        << run.errors[0];
}

}  // namespace
