// The remote branch of link verification against nginx: the records' status code and moved
// location, the status lines, and a whole batch scan of a site whose links point at nginx.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/status_queue.h"
#include "config/settings.h"
#include "job/search.h"
#include "net/request_result.h"
#include "scan/verify.h"
#include "store/link_list.h"
#include "support/search_fixture.h"
#include "support/temp_tree.h"
#include "support/test_servers.h"

namespace {

class RemoteVerifyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        nginx_ = &SharedNginx();
        ASSERT_TRUE(nginx_->Error().empty()) << nginx_->Error();
    }
    std::string Http(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(nginx_->HttpPort()) + path;
    }
    // The scan of a site in site_ (document root and server root alike), with remote checks on
    // or off and the time-out and authority file of the remote checks.
    std::unique_ptr<ScanFixture> Scan(bool checkLinks, ULONG timeoutSeconds = 10,
                                      const std::string& caFile = "") const {
        Settings settings = TestSettings();
        settings.checkLinks = checkLinks;
        settings.httpTimeoutSeconds = timeoutSeconds;
        settings.httpCAFile = caFile;
        return std::make_unique<ScanFixture>(
            SiteRoots{"http://www.example.org", site_.Root(), site_.Root()}, settings);
    }
    static LinkRecord* Record(ScanFixture& scan, const std::string& link) {
        return scan.tree.Append(link.c_str(), "");
    }

    NginxServer* nginx_ = nullptr;
    TempTree site_;
};

TEST_F(RemoteVerifyTest, StoresTheStatusAndTheMovedLocation) {
    std::unique_ptr<ScanFixture> scan = Scan(true, 2, nginx_->CAFile());
    struct Row {
        std::string link;
        long code;
        std::string moved;  // empty: none
    } rows[] = {
        {Http("/ok.html"), 200, ""},
        {Http("/missing.html"), 404, ""},
        {Http("/old.html"), 301, Http("/new/page.html")},
        {"https://localhost:" + std::to_string(nginx_->HttpsPort()) + "/old.html", 301,
         "https://localhost:" + std::to_string(nginx_->HttpsPort()) + "/new/page.html"},
        {"http://127.0.0.1:" + std::to_string(FreePort()) + "/", URL_NO_CONNECTION, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.link);
        LinkRecord* r = Record(*scan, row.link);
        ASSERT_NE(r, nullptr);
        VerifyLink(scan->scan, r);
        scan->FinishChecks();
        EXPECT_EQ(r->HttpStatus(), row.code);
        EXPECT_TRUE(r->status & LLS_HTTPOFFSITE);
        EXPECT_FALSE(r->status & LLS_NOTFOUND);
        if (row.moved.empty()) {
            EXPECT_EQ(r->MovedTo(), nullptr);
        } else {
            ASSERT_NE(r->MovedTo(), nullptr);
            EXPECT_EQ(r->MovedTo(), row.moved);
        }
        auto lines = scan->TypedLines();
        std::vector<std::pair<StatusType, std::string>> expected = {
            {StatusType::kProgress, "Checking: [" + row.link + "]"},
            {StatusType::kProgress, "Status=" + std::to_string(row.code) + " [" + row.link + "]"}};
        if (!row.moved.empty()) {
            expected.push_back({StatusType::kProgress, "MOVED Location:->" + row.moved});
        }
        EXPECT_EQ(lines, expected);
    }
}

// A moved location that finds the record pool full cannot be kept: the error line says so,
// the record keeps none, and the check's status still goes into the record.
TEST_F(RemoteVerifyTest, AFullRecordPoolReportsTheMovedLocationAndKeepsNone) {
    std::unique_ptr<ScanFixture> scan = Scan(true, 2);
    const std::string link = Http("/old.html?full=1");
    LinkRecord* r = Record(*scan, link);
    ASSERT_NE(r, nullptr);
    scan->ExhaustRecordPool();
    VerifyLink(scan->scan, r);
    scan->FinishChecks();
    // The answers lie beside the record, which needs room too: the record stays unchecked.
    EXPECT_EQ(r->HttpStatus(), 0);
    EXPECT_EQ(r->MovedTo(), nullptr);
    const std::vector<std::pair<StatusType, std::string>> expected = {
        {StatusType::kProgress, "Checking: [" + link + "]"},
        {StatusType::kError, "Error obtaining memory GetHTMLMoved"},
        {StatusType::kProgress, "Status=301 [" + link + "]"}};
    EXPECT_EQ(scan->TypedLines(), expected);
}

// Broke: every occurrence of a link was requested again (3,000 requests for 1,000 URLs).
TEST_F(RemoteVerifyTest, TheSameLinkTwiceIsRequestedOnceAndShownTwice) {
    std::unique_ptr<ScanFixture> scan = Scan(true, 2);
    const std::string link = Http("/old.html?twice=1");
    const int before = Count(nginx_->AccessLog(), "HEAD /old.html?twice=1 ");
    LinkRecord* r = Record(*scan, link);
    LinkRecord* other = Record(*scan, Http("/old.html?twice=1#elsewhere"));
    ASSERT_NE(r, nullptr);
    ASSERT_NE(other, nullptr);
    VerifyLink(scan->scan, r);
    VerifyLink(scan->scan, r);
    VerifyLink(scan->scan, other);
    scan->FinishChecks();
    EXPECT_EQ(Count(nginx_->AccessLogHolding("HEAD /old.html?twice=1 ", before + 1),
                    "HEAD /old.html?twice=1 "),
              before + 1);
    EXPECT_EQ(scan->Lines().size(), 9u);  // Checking, Status and MOVED, three times
    EXPECT_EQ(r->HttpStatus(), 301);
    EXPECT_EQ(other->HttpStatus(), 301);
    EXPECT_EQ(r->FinalHTTP(), 200);
    ASSERT_NE(r->HttpNote(), nullptr);
    EXPECT_EQ(std::string(r->HttpNote()),
              "redirected 1 time to " + Http("/new/page.html") + ", 200");
}

TEST_F(RemoteVerifyTest, WithChecksOffNothingIsRequested) {
    std::unique_ptr<ScanFixture> scan = Scan(false);
    const int before = Count(nginx_->AccessLog(), "HEAD /ok.html?off=1");
    LinkRecord* r = Record(*scan, Http("/ok.html?off=1"));
    ASSERT_NE(r, nullptr);
    VerifyLink(scan->scan, r);
    EXPECT_EQ(r->HttpStatus(), 0);
    EXPECT_TRUE(r->status & LLS_HTTPOFFSITE);
    EXPECT_TRUE(scan->Lines().empty());
    EXPECT_EQ(Count(nginx_->AccessLog(), "HEAD /ok.html?off=1"), before);
}

// The checks run while the walk goes on, yet every line comes out where the walk put it: a slow
// server's Status line stays right after its Checking line, before the next document's lines.
TEST_F(RemoteVerifyTest, LinesKeepTheWalkOrderWhileChecksRunSideBySide) {
    ScriptedServer slow(SendPieces({"", "HTTP/1.0 404 Not Found\r\n\r\n"}, 800));
    ASSERT_NE(slow.Port(), 0);
    const std::string slowLink = slow.Url("/slow.html");
    const std::string ok = Http("/ok.html?order=1");
    site_.Write("a.html", "<a href=\"" + slowLink + "\">s</a><a href=\"" + ok + "\">o</a>");
    site_.Write("b.html", "<a href=\"" + ok + "\">o</a><a href=\"nowhere.html\">n</a>");
    site_.Write("c/d.html", "<img src=\"" + slowLink + "\">");
    std::unique_ptr<ScanFixture> scan = Scan(true, 5);
    LinkRecord* root = scan->Walk();
    const std::string d = site_.Root();
    using Lines = std::vector<std::pair<StatusType, std::string>>;
    const Lines expected = {
        {StatusType::kDirectory, "DIRECTORY:" + d + "/*.*"},
        {StatusType::kDocument, "Processing:" + d + "/a.html"},
        {StatusType::kProgress, "Checking: [" + slowLink + "]"},
        {StatusType::kProgress, "Status=404 [" + slowLink + "]"},
        {StatusType::kProgress, "Checking: [" + ok + "]"},
        {StatusType::kProgress, "Status=200 [" + ok + "]"},
        {StatusType::kDocument, "Processing:" + d + "/b.html"},
        {StatusType::kProgress, "Checking: [" + ok + "]"},
        {StatusType::kProgress, "Status=200 [" + ok + "]"},
        {StatusType::kDirectory, "DIRECTORY:" + d + "/c/*.*"},
        {StatusType::kDocument, "Processing:" + d + "/c/d.html"},
        {StatusType::kProgress, "Checking: [" + slowLink + "]"},
        {StatusType::kProgress, "Status=404 [" + slowLink + "]"},
    };
    EXPECT_EQ(scan->TypedLines(), expected);
    EXPECT_EQ(slow.Requests().size(), 2u);  // the HEAD, and the GET after its 404
    LinkRecord* img = Under(At(root, "c/d.html"), slowLink);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->HttpStatus(), 404);
    EXPECT_EQ(img->FinalHTTP(), 404);
}

// The whole program: a site whose pages link to nginx (plain and https, with the authority and
// the time-out from the profile), to a hostile scripted server and to a closed port.
TEST(RemoteScan, BatchScanShowsTheChecksOfEveryLink) {
    NginxServer& nginx = SharedNginx();
    ASSERT_TRUE(nginx.Error().empty()) << nginx.Error();
    std::string binary;
    for (int i = 0; i < 4096; ++i) binary += static_cast<char>(i % 256);
    ScriptedServer hostile(SendRepeated(binary, 50));
    const std::string http = "http://127.0.0.1:" + std::to_string(nginx.HttpPort());
    const std::string https = "https://127.0.0.1:" + std::to_string(nginx.HttpsPort());
    const std::string closed = "http://127.0.0.1:" + std::to_string(FreePort()) + "/gone.html";
    // A query of its own: other tests ask the same nginx for /old.html at the same time.
    const std::string old = http + "/old.html?from=scan";
    const std::string page = "<html><body>\n<a href=\"" + http + "/ok.html\">ok</a>\n<a href=\"" +
                             old + "\">old</a>\n<a href=\"" + old +
                             "\">old again</a>\n<img src=\"" + http +
                             "/missing.png\">\n<a href=\"" + https + "/ok.html#top\">tls</a>\n" +
                             "<a href=\"" + hostile.Url("/x") + "\">hostile</a>\n<a href=\"" +
                             closed + "\">closed</a>\n</body></html>\n";
    TempTree data({{"docs/index.html", page}});
    data.Write("Vexlink.INI", "[Vexlink]\nServerRoot=" + data.Root() + "\nDocumentRoot=" +
                                  data.Path("docs") + "\nServerURL=http://www.example.org\n" +
                                  "HTTPTimeout=2\nHTTPCAFile=" + nginx.CAFile() + "\n");
    const int before = Count(nginx.AccessLog(), "HEAD /old.html?from=scan ");

    RunResult r =
        RunVexlink({"--batch", "--verbose", "--data-dir", data.Root(), "--check-http"}, 60);

    const std::string& out = r.out;
    EXPECT_EQ(r.status, 1) << out << r.err;  // the 404 and the closed port are failures
    for (const std::string& line :
         {"Checking: [" + http + "/ok.html]\n", "Status=200 [" + http + "/ok.html]\n",
          "Status=404 [" + http + "/missing.png]\n", "Checking: [" + https + "/ok.html#top]\n",
          "Status=200 [" + https + "/ok.html#top]\n", "Status=5 [" + hostile.Url("/x") + "]\n",
          "Status=3 [" + closed + "]\n"}) {
        EXPECT_EQ(Count(out, line), 1) << line << "\n" << out;
    }
    EXPECT_EQ(Count(out, "Checking: [" + old + "]\n"), 2) << out;
    EXPECT_EQ(Count(out, "Status=301 [" + old + "]\n"), 2) << out;
    const std::string moved = "MOVED Location:->" + http + "/new/page.html\n";
    EXPECT_EQ(Count(out, moved), 2) << out;
    // Each MOVED line follows the Status line of its check.
    EXPECT_NE(out.find("Status=301 [" + old + "]\n" + moved), std::string::npos);
    // Both occurrences share one request.
    EXPECT_EQ(Count(nginx.AccessLogHolding("HEAD /old.html?from=scan ", before + 1),
                    "HEAD /old.html?from=scan "),
              before + 1);
    EXPECT_NE(out.find("Summary: "), std::string::npos) << out << r.err;
}

// The example broken-links report on a checked site: a 404 is broken, a redirect that ends well
// is listed apart ("update these links") with where it ends, and the summary counts both.
TEST(RemoteScan, ExampleReportListsRedirectsApartFromBrokenLinks) {
    NginxServer& nginx = SharedNginx();
    ASSERT_TRUE(nginx.Error().empty()) << nginx.Error();
    const std::string http = "http://127.0.0.1:" + std::to_string(nginx.HttpPort());
    const std::string old = http + "/old.html?from=report";
    TempTree data(
        {{"docs/index.html", "<a href=\"" + http + "/ok.html\">ok</a>\n<a href=\"" + old +
                                 "\">old</a>\n<a href=\"" + http + "/missing.html\">gone</a>\n"}});
    std::string profile = ReadWholeFile(VEXLINK_SOURCE_DIR "/examples/Vexlink.INI");
    for (std::size_t at = profile.find("=macros/"); at != std::string::npos;
         at = profile.find("=macros/", at + 1)) {
        profile.replace(at + 1, 6, VEXLINK_SOURCE_DIR "/examples/macros");
    }
    data.Write("Vexlink.INI", profile);
    data.Write("reports/.keep", "");  // the report's folder
    RunResult r = RunVexlink({"--batch", "--data-dir", data.Root(), "--server-root", data.Root(),
                              "--document-root", data.Path("docs"), "--check-http", "--quiet"},
                             60);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(SummaryCount(r.out, "failed remote checks"), 1) << r.out;
    EXPECT_EQ(SummaryCount(r.out, "redirected links"), 1) << r.out;
    const std::string report = data.Read("reports/broken-links.txt");
    const std::string expected = "failing: " + http +
                                 "/missing.html (HTTP status 404 (GET after HEAD answered 404)), "
                                 "linked from 1 document(s)\n"
                                 "    index.html:3: [A] " +
                                 http +
                                 "/missing.html\n"
                                 "\n"
                                 "1 broken link(s): to 0 missing file(s) and 1 failing URL(s).\n"
                                 "\n"
                                 "Redirected links (update these links)\n" +
                                 std::string(72, '-') + "\nmoved: " + old +
                                 " (redirected 1 time to " + http +
                                 "/new/page.html, 200), linked from 1 document(s)\n"
                                 "    index.html:2: [A] " +
                                 old +
                                 "\n"
                                 "\n"
                                 "1 redirected link(s).\n";
    ASSERT_GE(report.size(), expected.size()) << report;
    EXPECT_EQ(report.substr(report.size() - expected.size()), expected) << report;
}

// Broke: Cancel waited for the request in progress (a silent server held the job for the whole
// time-out, per link). Now every request in flight ends at once and the job ends.
TEST(RemoteScan, CancelEndsASearchWhoseServersAreSilent) {
    std::vector<std::unique_ptr<ScriptedServer>> silent;
    std::string page;
    for (int i = 0; i < 4; ++i) {
        silent.push_back(std::make_unique<ScriptedServer>(NeverAnswer()));
        page += "<a href=\"" + silent.back()->Url("/x.html") + "\">s</a>\n";
    }
    TempTree site({{"index.html", page}});
    SearchRequest request = TestRequest(site.Root(), site.Root());
    request.settings.checkLinks = true;
    request.settings.httpTimeoutSeconds = 60;
    StatusQueue queue;
    StartResult started = StartSearch(request, queue);
    ASSERT_NE(started.search, nullptr);
    // Wait for the first check to be under way, then cancel.
    bool checking = false;
    for (int i = 0; i < 100 && !checking; ++i) {
        std::optional<StatusMessage> m = queue.Pop(std::chrono::milliseconds(100));
        checking = m && m->Line().rfind("Checking: [", 0) == 0;
    }
    ASSERT_TRUE(checking);
    const auto cancelled = std::chrono::steady_clock::now();
    started.search->Cancel();
    started.search->Wait();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - cancelled).count();
    EXPECT_LT(seconds, 5.0);  // a bound far below the time-out, not a speed goal
    // Nothing the walk sent is lost behind the cancelled checks: the job's last line is there.
    std::vector<std::string> rest = DrainLines(queue);
    ASSERT_FALSE(rest.empty());
    EXPECT_EQ(rest.back(), "[" + std::to_string(started.search->JobNumber()) + "] Finished");
}

}  // namespace
