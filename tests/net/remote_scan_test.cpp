// The remote branch of link verification against nginx: the records' status code and moved
// location, the status lines, and a whole batch scan of a site whose links point at nginx.
#include <gtest/gtest.h>

#include <string>

#include "config/settings.h"
#include "net/http_request.h"
#include "support/test_servers.h"
#include "net/test_job.h"
#include "scan/verify.h"
#include "store/link_list.h"

namespace {

int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Sets gCheckLinks for a test and puts the old value back.
class CheckLinksScope {
  public:
    explicit CheckLinksScope(ULONG on) : old_(gCheckLinks) { gCheckLinks = on; }
    ~CheckLinksScope() { gCheckLinks = old_; }
    CheckLinksScope(const CheckLinksScope&) = delete;
    CheckLinksScope& operator=(const CheckLinksScope&) = delete;

  private:
    ULONG old_;
};

class RemoteVerifyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        nginx_ = &SharedNginx();
        ASSERT_TRUE(nginx_->Error().empty()) << nginx_->Error();
        ASSERT_NE(job_.HIB, nullptr);
        std::snprintf(job_.HIB->ServerURL, sizeof job_.HIB->ServerURL, "http://www.example.org");
        job_.HIB->ServerURLLen = 22;
        std::snprintf(job_.HIB->DocumentRoot, sizeof job_.HIB->DocumentRoot, "%s",
                      site_.Root().c_str());
        job_.HIB->DocumentRootLen = static_cast<ULONG>(site_.Root().size());
        std::snprintf(job_.HIB->ServerRoot, sizeof job_.HIB->ServerRoot, "%s",
                      site_.Root().c_str());
        job_.HIB->ServerRootLen = static_cast<ULONG>(site_.Root().size());
    }
    std::string Http(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(nginx_->HttpPort()) + path;
    }
    PLL_R Record(const std::string& link) { return LLInsert(job_.HIB->URL, link.c_str(), ""); }

    NginxServer* nginx_ = nullptr;
    TempTree site_;
    TestJob job_;
};

TEST_F(RemoteVerifyTest, StoresTheStatusAndTheMovedLocation) {
    RemoteSettings settings(2, nginx_->CAFile());
    CheckLinksScope checking(1);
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
        PLL_R r = Record(row.link);
        ASSERT_NE(r, nullptr);
        CheckSetExist(job_.HIB, r);
        EXPECT_EQ(r->HTTPStatusCode, row.code);
        EXPECT_TRUE(r->Status & LLS_HTTPOFFSITE);
        EXPECT_FALSE(r->Status & LLS_NOTFOUND);
        if (row.moved == nullptr) {
            EXPECT_EQ(r->NewHTTP, nullptr);
        } else {
            ASSERT_NE(r->NewHTTP, nullptr);
            EXPECT_STREQ(r->NewHTTP, row.moved);
        }
        auto lines = job_.Lines();
        std::vector<std::pair<ULONG, std::string>> expected = {
            {ST_PROGRESS, "Checking: [" + row.link + "]"},
            {ST_PROGRESS, "Status=" + std::to_string(row.code) + " [" + row.link + "]"}};
        if (row.moved != nullptr) {
            expected.push_back({ST_PROGRESS, std::string("MOVED Location:->") + row.moved});
        }
        EXPECT_EQ(lines, expected);
    }
}

TEST_F(RemoteVerifyTest, TheSameLinkTwiceIsRequestedTwice) {
    RemoteSettings settings(2, "");
    CheckLinksScope checking(1);
    const std::string link = Http("/old.html?twice=1");
    const int before = Count(nginx_->AccessLog(), "HEAD /old.html?twice=1 HTTP/1.0");
    PLL_R r = Record(link);
    ASSERT_NE(r, nullptr);
    CheckSetExist(job_.HIB, r);
    CheckSetExist(job_.HIB, r);
    EXPECT_EQ(Count(nginx_->AccessLog(), "HEAD /old.html?twice=1 HTTP/1.0"), before + 2);
    EXPECT_EQ(job_.Lines().size(), 6u);  // Checking, Status and MOVED, twice
    EXPECT_EQ(r->HTTPStatusCode, 301);
}

TEST_F(RemoteVerifyTest, WithChecksOffNothingIsRequested) {
    CheckLinksScope checking(0);
    const int before = Count(nginx_->AccessLog(), "HEAD /ok.html?off=1");
    PLL_R r = Record(Http("/ok.html?off=1"));
    ASSERT_NE(r, nullptr);
    CheckSetExist(job_.HIB, r);
    EXPECT_EQ(r->HTTPStatusCode, 0);
    EXPECT_TRUE(r->Status & LLS_HTTPOFFSITE);
    EXPECT_TRUE(job_.Lines().empty());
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
