// The dashboard report (examples/macros/dashboard) over a record tree built by hand: its counts
// against the batch mode's own count of the same tree, its chart rows, and the escaping of every
// text it takes from the records. The page in a real browser: tests/report/browser/.
#include <map>
#include <regex>

#include "job/summary.h"
#include "report_fixture.h"

namespace {

class DashboardReport : public ReportRun {
  protected:
    std::string RunDashboard() {
        const std::string base = std::string(VEXLINK_SOURCE_DIR) + "/examples/macros/dashboard/";
        inputs.definition.init = base + "init.rexx";
        inputs.definition.startSection = base + "ssec.rexx";
        inputs.definition.line = base + "line.rexx";
        inputs.definition.endSection = base + "esec.rexx";
        inputs.definition.term = base + "term.rexx";
        inputs.serverURL = "http://www.example.org";
        inputs.topHTML = "index.html";
        WriteReport(report);
        StatusLines();
        EXPECT_TRUE(Errors.empty()) << Errors.front();
        return ReadWholeFile(inputs.definition.reportFile);
    }
};

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The number shown in the element with the id, or -1 when there is none.
long CountShown(const std::string& page, const std::string& id) {
    std::smatch m;
    if (!std::regex_search(page, m, std::regex("id=\"" + id + "\"[^>]*>([0-9]+)<"))) return -1;
    return std::stol(m[1].str());
}

TEST_F(DashboardReport, CountsAreTheBatchSummarysCountsOfTheSameTree) {
    // The root stands for the top page; a file record that differs from it only in letter case
    // is the top page too (the batch count compares without case) and is never unmatched.
    LinkRecord* root = Root("/srv/site/docs/index.html");
    LinkRecord* index = Add(root, "Index.html", "/srv/site/docs/Index.html", LLS_HTML, 900);
    AddLink(index, "gone.html", "/srv/site/docs/gone.html", LLT_A, LLS_NOTFOUND);
    AddLink(index, "bg.gif", "/srv/site/docs/bg.gif", LLT_BODY, LLS_NOTFOUND);
    AddLink(index, "about.html", "/srv/site/docs/about.html", LLT_A, 0);
    AddLink(index, "mailto:me@example.org", "", LLT_A, LLS_OFFSITE);
    struct Remote {
        const char* link;
        long first;
        long last;
    } remotes[] = {
        {"http://far.example/moved-away", 301, 404},  // fails where its redirects end
        {"http://far.example/moved-here", 301, 200},  // works after its redirect
        {"http://no-host.example/", 1, 1},            // host not found
        {"http://far.example/fine", 200, 200},       {"http://far.example/unchecked", 0, 0},
    };
    for (const Remote& r : remotes) {
        LinkRecord* link = AddLink(index, r.link, "", LLT_A, LLS_HTTPOFFSITE);
        ASSERT_TRUE(list.SetCheckOutcome(link, r.first, r.last));
    }
    Add(root, "about.html", "/srv/site/docs/about.html", LLS_HTML | LLS_MATCHED, 300);
    LinkRecord* img = Add(root, "img", "/srv/site/docs/img", LLS_DIRECTORY);
    Add(img, "logo.gif", "/srv/site/docs/img/logo.gif", LLS_OTHER | LLS_MATCHED, 40);
    Add(img, "old.gif", "/srv/site/docs/img/old.gif", LLS_OTHER, 41);
    Add(img, "empty", "/srv/site/docs/img/empty", LLS_DIRECTORY);
    // A directory record stands for its index document when it has one.
    LinkRecord* sub = Add(img, "sub", "/srv/site/docs/img/sub/index.html", LLS_DIRECTORY);
    LinkRecord* subIndex =
        Add(sub, "index.html", "/srv/site/docs/img/sub/index.html", LLS_HTML | LLS_MATCHED, 50);
    AddLink(subIndex, "../nothere.gif", "/srv/site/docs/img/nothere.gif", LLT_IMG, LLS_NOTFOUND);
    Add(sub, "lost.html", "/srv/site/docs/img/sub/lost.html", LLS_HTML, 60);

    std::string page = RunDashboard();
    ScanSummary summary;
    CountTree(list.First(), true, &summary);
    const std::map<std::string, unsigned long> expected = {
        {"count-directories", summary.directories},  {"count-documents", summary.documents},
        {"count-other-files", summary.otherFiles},   {"count-links", summary.links},
        {"count-broken-local", summary.brokenLocal}, {"count-failed-remote", summary.failedRemote},
        {"count-unmatched", summary.unmatchedFiles},
    };
    for (const auto& [id, count] : expected) {
        SCOPED_TRACE(id);
        EXPECT_EQ(CountShown(page, id), static_cast<long>(count)) << page;
    }
    // The tree has something of every kind, so a count that is always 0 cannot pass.
    EXPECT_EQ(summary.unmatchedFiles, 2u);
    EXPECT_EQ(summary.brokenLocal, 3u);
    EXPECT_GE(summary.failedRemote, 1u);

    // One chart row for each directory with something to fix, by its path: a broken link
    // belongs to its document's directory, and a failed remote check is a broken link too.
    EXPECT_TRUE(Has(page, "<title>/: " + std::to_string(2 + summary.failedRemote) +
                              " broken links, 0 unmatched files</title>"))
        << page;
    EXPECT_TRUE(Has(page, "<title>/img/: 0 broken links, 1 unmatched file</title>")) << page;
    EXPECT_TRUE(Has(page, "<title>/img/sub/: 1 broken link, 1 unmatched file</title>")) << page;
    EXPECT_FALSE(Has(page, "<title>/img/empty/:")) << page;
}

TEST_F(DashboardReport, EveryTextFromTheRecordsIsEscaped) {
    // Names and links are outside input: markup in them must stay text, in the tree and in the
    // chart alike.
    LinkRecord* root = Root("/srv/site/docs/index.html");
    LinkRecord* index =
        Add(root, "index.html", "/srv/site/docs/index.html", LLS_HTML | LLS_MATCHED, 10);
    AddLink(index, "it's \"<b>&amp;\".html", "/srv/site/docs/it's \"<b>&amp;\".html", LLT_A,
            LLS_NOTFOUND);
    LinkRecord* odd = Add(root, "<i>&\"'", "/srv/site/docs/<i>&\"'", LLS_DIRECTORY);
    Add(odd, "<script>x</script>.gif", "/srv/site/docs/<i>&\"'/<script>x</script>.gif", LLS_OTHER,
        5);

    std::string page = RunDashboard();
    EXPECT_TRUE(Has(page, "it&#39;s &quot;&lt;b&gt;&amp;amp;&quot;.html")) << page;
    EXPECT_TRUE(Has(page, "not found: it&#39;s &quot;&lt;b&gt;&amp;amp;&quot;.html")) << page;
    EXPECT_TRUE(Has(page, "&lt;i&gt;&amp;&quot;&#39;/")) << page;
    EXPECT_TRUE(Has(page,
                    "<title>/&lt;i&gt;&amp;&quot;&#39;/: 0 broken links, 1 unmatched "
                    "file</title>"))
        << page;
    EXPECT_TRUE(Has(page, "&lt;script&gt;x&lt;/script&gt;.gif")) << page;
    EXPECT_FALSE(Has(page, "<script")) << page;
    EXPECT_FALSE(Has(page, "<b>")) << page;
    EXPECT_FALSE(Has(page, "<i>")) << page;
}

}  // namespace
