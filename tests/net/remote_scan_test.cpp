// The remote branch of link verification against nginx: the records' status code and moved
// location, the status lines, and a whole batch scan of a site whose links point at nginx.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/settings.h"
#include "net/http_request.h"
#include "scan/verify.h"
#include "store/link_list.h"
#include "support/search_fixture.h"
#include "support/temp_tree.h"
#include "support/test_servers.h"

namespace {

int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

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
        const char* moved;  // null: none
    } rows[] = {
        {Http("/ok.html"), 200, nullptr},
        {Http("/missing.html"), 404, nullptr},
        {Http("/old.html"), 301, "/new/page.html"},
        {"https://localhost:" + std::to_string(nginx_->HttpsPort()) + "/old.html", 301,
         "/new/page.html"},
        {"http://127.0.0.1:" + std::to_string(FreePort()) + "/", URL_NO_CONNECTION, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.link);
        LinkRecord* r = Record(*scan, row.link);
        ASSERT_NE(r, nullptr);
        VerifyLink(scan->scan, r);
        EXPECT_EQ(r->httpStatus, row.code);
        EXPECT_TRUE(r->status & LLS_HTTPOFFSITE);
        EXPECT_FALSE(r->status & LLS_NOTFOUND);
        if (row.moved == nullptr) {
            EXPECT_EQ(r->movedTo, nullptr);
        } else {
            ASSERT_NE(r->movedTo, nullptr);
            EXPECT_STREQ(r->movedTo, row.moved);
        }
        auto lines = scan->TypedLines();
        std::vector<std::pair<StatusType, std::string>> expected = {
            {StatusType::kProgress, "Checking: [" + row.link + "]"},
            {StatusType::kProgress, "Status=" + std::to_string(row.code) + " [" + row.link + "]"}};
        if (row.moved != nullptr) {
            expected.push_back(
                {StatusType::kProgress, std::string("MOVED Location:->") + row.moved});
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
    EXPECT_EQ(r->httpStatus, 301);
    EXPECT_EQ(r->movedTo, nullptr);
    const std::vector<std::pair<StatusType, std::string>> expected = {
        {StatusType::kProgress, "Checking: [" + link + "]"},
        {StatusType::kError, "Error obtaining memory GetHTMLMoved"},
        {StatusType::kProgress, "Status=301 [" + link + "]"}};
    EXPECT_EQ(scan->TypedLines(), expected);
}

TEST_F(RemoteVerifyTest, TheSameLinkTwiceIsRequestedTwice) {
    std::unique_ptr<ScanFixture> scan = Scan(true, 2);
    const std::string link = Http("/old.html?twice=1");
    const int before = Count(nginx_->AccessLog(), "HEAD /old.html?twice=1 HTTP/1.0");
    LinkRecord* r = Record(*scan, link);
    ASSERT_NE(r, nullptr);
    VerifyLink(scan->scan, r);
    VerifyLink(scan->scan, r);
    EXPECT_EQ(Count(nginx_->AccessLog(), "HEAD /old.html?twice=1 HTTP/1.0"), before + 2);
    EXPECT_EQ(scan->Lines().size(), 6u);  // Checking, Status and MOVED, twice
    EXPECT_EQ(r->httpStatus, 301);
}

TEST_F(RemoteVerifyTest, WithChecksOffNothingIsRequested) {
    std::unique_ptr<ScanFixture> scan = Scan(false);
    const int before = Count(nginx_->AccessLog(), "HEAD /ok.html?off=1");
    LinkRecord* r = Record(*scan, Http("/ok.html?off=1"));
    ASSERT_NE(r, nullptr);
    VerifyLink(scan->scan, r);
    EXPECT_EQ(r->httpStatus, 0);
    EXPECT_TRUE(r->status & LLS_HTTPOFFSITE);
    EXPECT_TRUE(scan->Lines().empty());
    EXPECT_EQ(Count(nginx_->AccessLog(), "HEAD /ok.html?off=1"), before);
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
    const int before = Count(nginx.AccessLog(), "HEAD /old.html?from=scan HTTP/1.0");

    RunResult r = RunVexlink({"--batch", "--data-dir", data.Root(), "--check-http"}, 60);

    const std::string& out = r.out;
    EXPECT_EQ(r.status, 1) << out << r.err;  // the 404 and the closed port are failures
    for (const std::string& line :
         {"Checking: [" + http + "/ok.html]\n", "Status=200 [" + http + "/ok.html]\n",
          "Status=404 [" + http + "/missing.png]\n", "Checking: [" + https + "/ok.html#top]\n",
          "Status=200 [" + https + "/ok.html#top]\n", "Status=0 [" + hostile.Url("/x") + "]\n",
          "Status=3 [" + closed + "]\n"}) {
        EXPECT_EQ(Count(out, line), 1) << line << "\n" << out;
    }
    EXPECT_EQ(Count(out, "Checking: [" + old + "]\n"), 2) << out;
    EXPECT_EQ(Count(out, "Status=301 [" + old + "]\n"), 2) << out;
    EXPECT_EQ(Count(out, "MOVED Location:->/new/page.html\n"), 2) << out;
    // Each MOVED line follows the Status line of its check.
    EXPECT_NE(out.find("Status=301 [" + old + "]\nMOVED Location:->/new/page.html\n"),
              std::string::npos);
    EXPECT_EQ(Count(nginx.AccessLog(), "HEAD /old.html?from=scan HTTP/1.0"), before + 2);
    EXPECT_NE(out.find("Summary: "), std::string::npos) << out << r.err;
}

}  // namespace
