// The crawl of a live site against nginx serving a tree on 127.0.0.1: the same broken links and
// (with --against) the same unmatched files as the scan of the tree, the scope, redirects in and
// out of it, every bound reported, and a cancel that ends a crawl that would never end.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "crawl_run.h"
#include "job/search.h"
#include "support/hang_watch.h"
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

// The server's access log once it holds needle at least n times (or after 5 s).
std::string LogHolding(const SiteServer& server, const std::string& needle, int n) {
    std::string log;
    for (int i = 0; i < 250; ++i) {
        log = server.AccessLog();
        if (Count(log, needle) >= n) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return log;
}

CrawlRun RunSearchOf(SearchRequest request) { return RunCrawlSearch(std::move(request)); }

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
    const std::string lines = Join(web.lines);
    EXPECT_EQ(Count(lines, "Processing:"), 6) << lines;
    // A "DIRECTORY:" line for each folder of the site as it is first recorded: the scope's
    // folder first, sub/ before its first document. The directories under --against send
    // none (their files are no pages of the crawl).
    EXPECT_EQ(Count(lines, "DIRECTORY:"), 2) << lines;
    EXPECT_EQ(lines.find("DIRECTORY:"), lines.find("DIRECTORY:" + server.Url("/") + "\n"));
    EXPECT_LT(lines.find("DIRECTORY:" + server.Url("/sub/") + "\n"),
              lines.find("Processing:" + server.Url("/sub/")))
        << lines;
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
    const std::string log = server.AccessLog(16);  // every request the crawl made
    EXPECT_EQ(Count(log, "HEAD "), 0) << log;
    EXPECT_EQ(Count(log, "GET /pic.png 200"), 1) << log;
    EXPECT_EQ(Count(log, "GET /missing.html 404"), 1) << log;
}

// The same site over TLS (nginx, HTTP/2), its certificate signed by the test authority that
// HTTPCAFile names: the crawl finds what it finds over http. An authority that did not sign it
// lets nothing of the site be had, and the lines say why. End to end, the profile's HTTPCAFile
// does the same.
TEST(Crawl, AnHttpsSiteIsCrawledWithTheAuthorityOfHTTPCAFile) {
    TempTree site = SmallSite();
    SiteServer server(site.Root(), "", SiteServer::Scheme::kHttps);
    ASSERT_EQ(server.Error(), "");
    ASSERT_EQ(server.Url("/").rfind("https://127.0.0.1:", 0), 0u);
    SearchRequest request = CrawlRequest(server.Url("/"));
    request.settings.httpCAFile = server.CAFile();
    request.crawl.againstDir = site.Root();
    CrawlRun web = RunSearchOf(request);
    ASSERT_EQ(web.error, StartError::kNone);
    EXPECT_TRUE(web.errors.empty()) << Join(web.lines);
    EXPECT_EQ(BrokenLinks(web.findings, server.Url("/")),
              (std::set<std::string>{"a.html ../up.html", "a.html sub/gone.html",
                                     "index.html missing.html", "index.html nope.png",
                                     "style.css bg-missing.png", "sub/b.html ../nothere.png"}));
    EXPECT_EQ(Unmatched(web.findings, site.Root() + "/"),
              (std::set<std::string>{"orphan.html", "sub/orphan.png"}));
    EXPECT_EQ(Count(Join(web.lines), "Processing:" + server.Url("/")), 6) << Join(web.lines);
    const LinkFinding* picture = FindLink(web.findings, "pic.png");
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->path, server.Url("/pic.png"));
    const std::string log = server.AccessLog(16);
    EXPECT_EQ(Count(log, "GET /robots.txt 404"), 1) << log;
    EXPECT_EQ(Count(log, "GET /pic.png 200"), 1) << log;

    // Another authority: robots.txt cannot be had, so nothing is fetched; without robots.txt
    // the start page fails, and both say it is TLS.
    SearchRequest untrusted = CrawlRequest(server.Url("/"));
    untrusted.settings.httpCAFile = server.OtherCAFile();
    CrawlRun refused = RunSearchOf(untrusted);
    EXPECT_NE(
        Join(refused.lines)
            .find("Warning: robots.txt " + server.Url("/robots.txt") + " could not be read (TLS: "),
        std::string::npos)
        << Join(refused.lines);
    untrusted.crawl.ignoreRobots = true;
    refused = RunSearchOf(untrusted);
    ASSERT_EQ(refused.errors.size(), 1u) << Join(refused.lines);
    EXPECT_EQ(refused.errors[0].rfind(
                  "The start page " + server.Url("/") + " cannot be crawled: TLS: ", 0),
              0u)
        << refused.errors[0];
    EXPECT_EQ(refused.summary.documents, 0u);

    // vexlink --batch with HTTPCAFile in the profile (a path relative to the data directory).
    TempTree data;
    data.Write("ca.pem", ReadWholeFile(server.CAFile()));
    data.Write("Vexlink.INI", "[Vexlink]\nHTTPCAFile=ca.pem\n");
    RunResult r = RunVexlink({"--batch", "--data-dir", data.Root(), server.Url("/")});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find(server.Url("/") +
                         ":1: [A] missing.html -> not found: " + server.Url("/missing.html")),
              std::string::npos)
        << r.out << r.err;
    EXPECT_EQ(r.err.find("TLS"), std::string::npos) << r.err;
}

// Redirects in scope are followed and fetched; one out of scope is checked (HEAD), never
// fetched; a link out of scope is a remote link; a redirect loop is the redirects bound. The
// whole host, when asked for, takes in what was out of scope.
TEST(Crawl, ScopeAndRedirects) {
    TempTree site({
        {"docs/index.html",
         "<a href=old.html>o</a> <a href=away.html>a</a> <a href=../outside.html>x</a>\n"
         "<a href=sub/deep.html>d</a> <a href=loop.html>l</a>"},
        {"docs/new.html", "<a href=index.html>i</a>"},
        {"docs/sub/deep.html", "<p>deep</p>"},
        {"outside.html", "<a href=docs/never.html>n</a>"},
        {"elsewhere/page.html", "<a href=nothing.html>n</a>"},
    });
    SiteServer server(site.Root(),
                      "location = /docs/old.html { return 301 /docs/new.html; }\n"
                      "location = /docs/away.html { return 302 /elsewhere/page.html; }\n"
                      "location = /docs/loop.html { return 302 /docs/loop2.html; }\n"
                      "location = /docs/loop2.html { return 302 /docs/loop.html; }\n");
    ASSERT_EQ(server.Error(), "");
    SearchRequest request = CrawlRequest(server.Url("/docs/"));
    request.settings.checkLinks = true;
    CrawlRun run = RunSearchOf(request);
    ASSERT_EQ(run.error, StartError::kNone);

    const LinkFinding* old = FindLink(run.findings, "old.html");
    ASSERT_NE(old, nullptr);
    EXPECT_TRUE(old->local && old->found);
    const LinkFinding* away = FindLink(run.findings, "away.html");
    ASSERT_NE(away, nullptr);
    EXPECT_TRUE(away->local && away->found);
    const LinkFinding* outside = FindLink(run.findings, "../outside.html");
    ASSERT_NE(outside, nullptr);
    EXPECT_TRUE(outside->remote && outside->checked && !outside->Failed());
    const LinkFinding* loop = FindLink(run.findings, "loop.html");
    ASSERT_NE(loop, nullptr);
    EXPECT_TRUE(loop->local && !loop->found);
    EXPECT_EQ(run.summary.crawlBounds, std::vector<std::string>{"redirects 10"});
    // new.html is reached through the redirect: no unmatched file.
    EXPECT_EQ(run.summary.unmatchedFiles, 0u);

    const std::string log = server.AccessLog(10);  // every request the crawl made
    EXPECT_EQ(Count(log, "GET /docs/old.html 301\n"), 1) << log;
    EXPECT_EQ(Count(log, "GET /docs/new.html 200\n"), 1) << log;
    EXPECT_EQ(Count(log, "GET /docs/away.html 302\n"), 1) << log;
    EXPECT_EQ(Count(log, "HEAD /elsewhere/page.html 200\n"), 1) << log;
    EXPECT_EQ(Count(log, "GET /elsewhere/"), 0) << log;
    EXPECT_EQ(Count(log, "HEAD /outside.html 200\n"), 1) << log;
    EXPECT_EQ(Count(log, "GET /outside.html"), 0) << log;
    EXPECT_EQ(Count(log, "never.html"), 0) << log;

    request.crawl.wholeHost = true;
    CrawlRun host = RunSearchOf(request);
    const LinkFinding* fetched = FindLink(host.findings, "../outside.html");
    ASSERT_NE(fetched, nullptr);
    EXPECT_TRUE(fetched->local && fetched->found);
    const LinkFinding* never = FindLink(host.findings, "docs/never.html");
    ASSERT_NE(never, nullptr);
    EXPECT_TRUE(never->local && !never->found);
}

// robots.txt's Crawl-delay spaces the requests to the host: five requests 0.25 s apart take a
// second at least; a path it forbids is not requested, and its links say so.
TEST(Crawl, RobotsTxtPacesTheCrawlAndKeepsItOut) {
    TempTree site({
        {"robots.txt",
         "User-agent: other\nDisallow: /\n\nUser-agent: *\nCrawl-delay: 0.25\n"
         "Disallow: /private/\n"},
        {"index.html", "<a href=a.html>a</a> <a href=b.html>b</a> <a href=private/x.html>x</a>"},
        {"a.html", "<p>a</p>"},
        {"b.html", "<p>b</p>"},
        {"private/x.html", "<p>x</p>"},
    });
    SiteServer server(site.Root());
    ASSERT_EQ(server.Error(), "");
    const auto start = std::chrono::steady_clock::now();
    CrawlRun run = RunSearchOf(CrawlRequest(server.Url("/")));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(run.errors.empty());
    EXPECT_NE(Join(run.lines).find("robots.txt: Crawl-delay 0.25 s for 127.0.0.1\n"),
              std::string::npos)
        << Join(run.lines);
    // robots.txt, the start, a.html, b.html, the probe for soft 404s, the sitemap: five gaps.
    EXPECT_GE(seconds, 1.25);
    const LinkFinding* kept = FindLink(run.findings, "private/x.html");
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(kept->local && kept->found);
    const std::string log = server.AccessLog(6);
    EXPECT_EQ(Count(log, "private"), 0) << log;
}

// robots.txt is asked for through the crawl's own checker: the host's pace, be it robots.txt's
// Crawl-delay or HTTPInterval, holds from the first request on, robots.txt's included.
TEST(Crawl, ThePaceHoldsFromTheRobotsTxtOn) {
    using Clock = std::chrono::steady_clock;
    struct Row {
        const char* name;
        std::string robots;  // empty: none (404)
        ULONG intervalMs;    // HTTPInterval
    } rows[] = {
        {"Crawl-delay", "User-agent: *\nCrawl-delay: 0.25\n", 0},
        {"HTTPInterval", "", 250},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        struct Heard {
            std::mutex lock;
            std::vector<std::pair<Clock::time_point, std::string>> requests;
        };
        auto heard = std::make_shared<Heard>();
        ScriptedServer::HandlerOptions options;
        options.keepAlive = true;
        ScriptedServer server(
            [heard, robots = row.robots](int fd, const ScriptedServer::Request& r,
                                         const std::atomic<bool>& stop) {
                {
                    std::lock_guard<std::mutex> guard(heard->lock);
                    heard->requests.emplace_back(Clock::now(), r.target);
                }
                std::string answer;
                if (r.target == "/robots.txt" && !robots.empty()) {
                    answer =
                        ScriptedAnswer(200, "Content-Type: text/plain\r\n", robots.size()) + robots;
                } else if (r.target == "/") {
                    const std::string page = "<p>start</p>";
                    answer = ScriptedAnswer(200, "Content-Type: text/html\r\n", page.size()) + page;
                } else {
                    answer = ScriptedAnswer(404);
                }
                SendUnlessStopped(fd, answer, stop);
            },
            options);
        ASSERT_NE(server.Port(), 0);
        SearchRequest request = CrawlRequest(server.Url("/"));
        request.settings.httpIntervalMs = row.intervalMs;
        CrawlRun run = RunSearchOf(request);
        EXPECT_TRUE(run.errors.empty()) << Join(run.lines);
        std::lock_guard<std::mutex> guard(heard->lock);
        // robots.txt, the start page, the page that cannot exist, the sitemap.
        ASSERT_EQ(heard->requests.size(), 4u);
        EXPECT_EQ(heard->requests[0].second, "/robots.txt");
        for (std::size_t i = 1; i < heard->requests.size(); ++i) {
            SCOPED_TRACE(heard->requests[i].second);
            // 250 ms apart where the checker starts them; the server hears them within a few
            // milliseconds of that. Without the pace the next request follows at once.
            EXPECT_GE(heard->requests[i].first - heard->requests[i - 1].first,
                      std::chrono::milliseconds(150));
        }
    }
}

// A chain of pages p0 -> p1 -> ... -> p9, each with a picture.
void WriteChainSite(const TempTree& site) {
    // Texts built piece by piece: GCC 12's -O3 warns wrongly on "literal" + std::to_string.
    for (int i = 0; i < 10; ++i) {
        std::string page = "<img src=pic.png> <a href=p";
        page += std::to_string(i + 1);
        page += ".html>next</a>";
        std::string name = "p";
        name += std::to_string(i);
        name += ".html";
        site.Write(name, page);
    }
    site.Write("pic.png", "PNG");
    std::string calendar = "<p>calendar</p>";
    for (int m = 1; m <= 60; ++m) {
        calendar += "<a href=\"cal.html?m=";
        calendar += std::to_string(m);
        calendar += "\">m</a>";
    }
    site.Write("cal.html", calendar);
    site.Write("big.html", "<a href=p0.html>p</a>" + std::string(200 * 1024, ' '));
    site.Write("hub.html",
               "<a href=p0.html>0</a><a href=p2.html>2</a><a href=p4.html>4</a>"
               "<a href=p6.html>6</a><a href=p8.html>8</a>");
}

// A site of pages near the document bound, behind a first page that comes slowly: the bodies
// held at once keep to the crawl's bound (8 documents of the largest size, and one more), while
// every page is read whole. The debug log says how many bytes were held at most.
TEST(Crawl, TheBodiesHeldAtOnceKeepToTheCrawlsBound) {
    TempTree site;
    std::string hub;
    for (int n = 0; n < 40; ++n) {
        std::string name = "p";
        name += std::to_string(n);
        name += ".html";
        hub += "<a href=" + name + ">p</a>";
        site.Write(name, "<a href=index.html>i</a>" + std::string(200 * 1024, ' '));
    }
    site.Write("index.html", hub);
    SiteServer server(site.Root(), "location = /p0.html { limit_rate 500k; }\n");
    ASSERT_EQ(server.Error(), "");
    DebugLogScope log;
    SearchRequest request = CrawlRequest(server.Url("/"));
    request.settings.memAlloc = 64;  // documents of 256 KiB at most
    CrawlRun run = RunSearchOf(request);
    EXPECT_TRUE(run.errors.empty()) << Join(run.errors);
    EXPECT_EQ(run.summary.documents, 41u);
    EXPECT_EQ(Count(Join(run.lines), "Processing:"), 41);
    const std::string text = log.Log();
    const std::size_t at = text.find("Crawl: at most ");
    ASSERT_NE(at, std::string::npos) << text;
    const unsigned long long most = std::strtoull(text.c_str() + at + 15, nullptr, 10);
    const unsigned long long document = 64 * 4096 - 1;
    EXPECT_LE(most, 9 * document) << text.substr(at, 80);
    // The pages behind the slow first one filled the bound (without it they took 9 MB here).
    EXPECT_GE(most, 7 * document) << text.substr(at, 80);
}

// Each bound ends the crawl there: what lies beyond it is checked (HEAD), not read, and the
// bound is named for the Summary.
TEST(Crawl, EachBoundIsReportedAndEndsTheReadingThere) {
    TempTree site;
    WriteChainSite(site);
    SiteServer server(site.Root());
    ASSERT_EQ(server.Error(), "");
    {
        SCOPED_TRACE("max pages");
        SearchRequest request = CrawlRequest(server.Url("/p0.html"));
        request.crawl.maxPages = 3;
        CrawlRun run = RunSearchOf(request);
        EXPECT_EQ(run.summary.crawlBounds, std::vector<std::string>{"max pages 3"});
        EXPECT_EQ(Count(Join(run.lines), "Processing:"), 3);
        EXPECT_EQ(FormatSummary(run.summary).substr(FormatSummary(run.summary).rfind(';')),
                  "; crawl bounds reached: max pages 3");
        EXPECT_EQ(run.summary.documents, 3u);
    }
    std::string log = LogHolding(server, "p3.html", 1);
    EXPECT_EQ(Count(log, "GET /p2.html 200\n"), 1) << log;
    EXPECT_EQ(Count(log, "HEAD /p3.html 200\n"), 1) << log;
    EXPECT_EQ(Count(log, "p4.html"), 0) << log;
    {
        SCOPED_TRACE("max pages, pages fetched beside the last ones read");
        // The hub's five pages are fetched side by side; the first is read, the other four
        // came after the bound: pages of the site, not read, so no documents of the Summary.
        SearchRequest request = CrawlRequest(server.Url("/hub.html"));
        request.crawl.maxPages = 2;
        CrawlRun run = RunSearchOf(request);
        EXPECT_EQ(run.summary.crawlBounds, std::vector<std::string>{"max pages 2"});
        EXPECT_EQ(Count(Join(run.lines), "Processing:"), 2) << Join(run.lines);
        EXPECT_EQ(run.summary.documents, 2u);
        EXPECT_EQ(run.summary.otherFiles, 4u);
    }
    {
        SCOPED_TRACE("max depth");
        SearchRequest request = CrawlRequest(server.Url("/p0.html"));
        request.crawl.maxDepth = 1;
        CrawlRun run = RunSearchOf(request);
        EXPECT_EQ(run.summary.crawlBounds, std::vector<std::string>{"max depth 1"});
        EXPECT_EQ(Count(Join(run.lines), "Processing:"), 2);
        const LinkFinding* beyond = FindLink(run.findings, "p2.html");
        ASSERT_NE(beyond, nullptr);
        EXPECT_TRUE(beyond->found);
    }
    {
        SCOPED_TRACE("query variants");
        CrawlRun run = RunSearchOf(CrawlRequest(server.Url("/cal.html")));
        EXPECT_EQ(run.summary.crawlBounds, std::vector<std::string>{"query variants 50"});
        // The variants of one page are one document: read once.
        EXPECT_EQ(Count(Join(run.lines), "Processing:"), 1);
        log = LogHolding(server, "cal.html?m=", 60);
        EXPECT_EQ(Count(log, "GET /cal.html?m="), 49) << log;
        EXPECT_EQ(Count(log, "HEAD /cal.html?m="), 11) << log;
    }
    {
        SCOPED_TRACE("document size");
        SearchRequest request = CrawlRequest(server.Url("/big.html"));
        request.settings.memAlloc = 32;  // documents of 128 KiB at most
        CrawlRun run = RunSearchOf(request);
        EXPECT_EQ(run.summary.crawlBounds, std::vector<std::string>{"document size 131071 bytes"});
        ASSERT_EQ(run.errors.size(), 2u);
        EXPECT_EQ(run.errors[0], "Out of memory in ProcessHTML");
        EXPECT_EQ(run.errors[1],
                  "Document not read, larger than the document pool (raise "
                  "MemAlloc): " +
                      server.Url("/big.html"));
        EXPECT_EQ(run.summary.links, 0u);
        EXPECT_EQ(run.summary.documents, 0u);  // a page not read
        EXPECT_EQ(run.summary.otherFiles, 1u);
    }
}

// A server whose every page links to two new ones: the crawl would never end; a cancel ends it
// within a second or so, also while it waits for answers.
TEST(Crawl, ACancelEndsACrawlThatWouldNeverEnd) {
    ScriptedServer::HandlerOptions options;
    options.keepAlive = true;
    options.lifetimeSeconds = 30;
    ScriptedServer server(
        [](int fd, const ScriptedServer::Request& r, const std::atomic<bool>& stop) {
            std::string path = r.target.substr(0, r.target.find('?'));
            if (path.back() != '/') path += '/';
            const std::string body =
                "<a href=\"" + path + "0/\">0</a><a href=\"" + path + "1/\">1</a>";
            SendUnlessStopped(
                fd, ScriptedAnswer(200, "Content-Type: text/html\r\n", body.size()) + body, stop);
        },
        options);
    ASSERT_NE(server.Port(), 0);
    SearchRequest request = CrawlRequest(server.Url("/"));
    request.pauseAfterFinished = std::chrono::milliseconds(0);
    StatusQueue queue;
    StartResult started = StartSearch(request, queue);
    ASSERT_TRUE(started.search);
    while (started.search->Progress().documents.load() < 20) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto cancelled = std::chrono::steady_clock::now();
    started.search->Cancel();
    HangWatch watch(20, [] { return std::string("the cancelled crawl did not end"); });
    started.search->Wait();
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(3));
    EXPECT_TRUE(started.search->Cancelled());
}

// The report macros walk a crawl's tree as a walk's: directories by the URLs' folders, each
// document named by its URL (vllDoc) and answered from its final URL (vllPhysical), its links
// with their answers.
TEST(Crawl, TheReportMacrosReadACrawlAsATree) {
    TempTree site({
        {"index.html", "<a href=old.html>o</a> <a href=sub/x.html>x</a>"},
        {"new.html", "<p>new</p>"},
        {"sub/x.html", "<a href=../gone.html>g</a>"},
    });
    SiteServer server(site.Root(), "location = /old.html { return 301 /new.html; }\n");
    ASSERT_EQ(server.Error(), "");
    TempTree macros;
    SearchRequest request = CrawlRequest(server.Url("/"));
    request.report.reportFile = macros.Path("report.txt");
    WriteMacroFiles(macros, &request.report,
                    "call RxvlLineOut vlDeep vllFileType vllDoc vllPhysical vllMatched "
                    "vllLocalFound vllHTTPStatusCode vllFinalHTTP\n",
                    [](const char* slot) {
                        return std::string(slot) == "init"
                                   ? std::string("call RxvlLineOut 'root' vlDocumentRoot\n")
                                   : std::string("nop\n");
                    });
    CrawlRun run = RunSearchOf(request);
    ASSERT_TRUE(run.errors.empty()) << run.errors.front();
    const std::string u = server.Url("");
    // The root record stands for the scope's folder; the start page is its first entry.
    EXPECT_EQ(macros.Read("report.txt"),
              "root " + u + "/\n" + "0 DIRECTORY  " + u + "/ No Yes 0 0\n" + "1 HTML " + u + "/ " +
                  u + "/ No Yes 0 0\n" + "2 HTMLTAG old.html " + u + "/old.html No Yes 301 200\n" +
                  "2 HTMLTAG sub/x.html " + u + "/sub/x.html No Yes 200 200\n" + "1 HTML " + u +
                  "/old.html " + u + "/new.html Yes Yes 0 0\n" + "1 DIRECTORY sub " + u +
                  "/sub/ No Yes 0 0\n" + "2 HTML " + u + "/sub/x.html " + u +
                  "/sub/x.html Yes Yes 0 0\n" + "3 HTMLTAG ../gone.html " + u +
                  "/gone.html No No 404 404\n");
}

// A start page that cannot be had (nobody listens) is an error line, not an empty success.
TEST(Crawl, AStartPageThatCannotBeHadIsAnErrorLine) {
    const int port = FreePort();
    ASSERT_NE(port, 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
    SearchRequest request = CrawlRequest(url);
    request.crawl.ignoreRobots = true;
    CrawlRun run = RunSearchOf(request);
    ASSERT_EQ(run.errors.size(), 1u) << Join(run.lines);
    EXPECT_EQ(
        run.errors[0].rfind("The start page " + url + " cannot be crawled: connection failed", 0),
        0u)
        << run.errors[0];
    EXPECT_EQ(run.summary.documents, 0u);
}

// vexlink --batch URL end to end: the findings, the Summary with its bound, the exit status;
// the crawl's options refused without a URL.
TEST(CrawlBatch, AUrlWhereDirStandsCrawlsTheSite) {
    TempTree site = SmallSite();
    SiteServer server(site.Root());
    ASSERT_EQ(server.Error(), "");
    TempTree data;
    RunResult r = RunVexlink({"--batch", "--data-dir", data.Root(), server.Url("/"), "--list",
                              "broken,orphans", "--against", site.Root(), "--max-pages", "3"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find(server.Url("/") +
                         ":1: [A] missing.html -> not found: " + server.Url("/missing.html")),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(site.Path("orphan.html") + ": unmatched file -> no link reaches it"),
              std::string::npos)
        << r.out;
    const std::string last = r.out.substr(r.out.rfind("Summary:"));
    EXPECT_NE(last.find("; crawl bounds reached: max pages 3\n"), std::string::npos) << last;

    RunResult refused =
        RunVexlink({"--batch", "--data-dir", data.Root(), site.Root(), "--max-depth", "2"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("--max-depth is for a crawl: give an http or https URL where DIR "
                               "stands"),
              std::string::npos)
        << refused.err;
    RunResult bad =
        RunVexlink({"--batch", "--data-dir", data.Root(), server.Url("/"), "--max-pages", "0"});
    EXPECT_EQ(bad.status, 2);
}

}  // namespace
