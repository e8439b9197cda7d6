// The report inside a real search job: the macros run on the worker thread, Cancel ends the
// job at the next record while a slow macro runs, and a macro that floods standard error
// never blocks the worker.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/status_queue.h"
#include "job/search.h"
#include "report_fixture.h"
#include "support/search_fixture.h"
#include "support/temp_tree.h"

namespace {

using namespace std::chrono_literals;

class JobReport : public ::testing::Test {
  protected:
    void SetUp() override {
        for (int i = 0; i < 40; ++i) {
            site.Write("docs/page" + std::to_string(100 + i) + ".html",
                       "<a href=\"page100.html\">home</a>");
        }
        request = TestRequest(site.Path("docs"), site.Root(), "http://www.example.org");
        request.settings.memAlloc = 32;
        request.settings.htmlTypes = {".html"};
        request.settings.ignorePrint.clear();
        request.report.reportFile = site.Path("report.txt");
    }

    void WriteMacros(const std::string& line) {
        WriteMacroFiles(site, &request.report, line, [](const char* slot) {
            return std::string("call RxvlLineOut '") + slot + "'\n";
        });
    }

    // Starts the search on its worker thread; its status lines go to queue.
    void Start() {
        StartResult started = StartSearch(request, queue);
        ASSERT_EQ(started.error, StartError::kNone);
        ASSERT_NE(started.search, nullptr);
        jobNumber = started.jobNumber;
        search = std::move(started.search);
    }

    // The job's last status line.
    std::string FinishedLine() const {
        std::string line("[");  // in steps: GCC 12's Release build warns wrongly on a chain
        line += std::to_string(jobNumber);
        line += "] Finished";
        return line;
    }

    // Collects status lines until the line given arrives (or the time is up).
    bool WaitFor(const std::string& wanted, std::chrono::seconds limit) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            auto m = queue.Pop(100ms);
            if (!m) continue;
            lines.push_back(m->Line());
            if (lines.back() == wanted) return true;
            if (m->Type() == StatusType::kFinished) return false;
        }
        return false;
    }
    // Waits for the job's Finished line, then for its worker to end.
    bool WaitFinished(std::chrono::seconds limit) {
        bool finished = WaitFor(FinishedLine(), limit);
        if (finished) {
            search->Wait();
            EXPECT_TRUE(search->Ended());
        }
        return finished;
    }

    // Declared in this order so that the search (which waits for its worker as it goes) is
    // destroyed before the queue it posts to and the tree its report writes into.
    TempTree site;
    SearchRequest request;
    StatusQueue queue;
    std::vector<std::string> lines;
    unsigned long jobNumber = 0;
    std::unique_ptr<SearchHandle> search;
};

TEST_F(JobReport, RunsOnTheWorkerAndRestoresStandardError) {
    struct stat before {};
    ASSERT_EQ(fstat(2, &before), 0);
    WriteMacros(
        "if vllDoc = 'page105.html' then do 20000; call lineout 'stderr', copies('e', 100); end\n"
        "call RxvlLineOut vllDoc\n");
    Start();
    ASSERT_TRUE(WaitFinished(60s));
    std::string report = ReadWholeFile(site.Path("report.txt"));
    EXPECT_EQ(report.rfind("init\n", 0), 0u);
    EXPECT_NE(report.find("page139.html\n"), std::string::npos);
    EXPECT_NE(report.find("esec\nterm\n"), std::string::npos);
    struct stat after {};
    ASSERT_EQ(fstat(2, &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_dev, after.st_dev);
}

// A cancelled report left the lines written so far in place of the previous report.
TEST_F(JobReport, CancelEndsTheJobAtTheNextRecordWhileASlowMacroRuns) {
    // Each record takes 50 ms: the report would need two seconds.
    WriteMacros(
        "call RxvlLineOut vllDoc\n"
        "call time 'R'\n"
        "do until t >= 0.05\n"
        "  t = time('E')\n"
        "end\n");
    site.Write("report.txt", "last week\n");
    Start();
    ASSERT_TRUE(WaitFor("Starting Report", 30s));
    std::this_thread::sleep_for(300ms);
    search->Cancel();
    ASSERT_TRUE(WaitFinished(30s));
    EXPECT_TRUE(search->Cancelled());
    EXPECT_EQ(ReadWholeFile(site.Path("report.txt")), "last week\n");
    EXPECT_EQ(FilesIn(site.Root()), (std::vector<std::string>{"docs", "m", "report.txt"}));
    for (const std::string& line : lines) EXPECT_NE(line, "Finished Report");
    EXPECT_EQ(lines.back(), FinishedLine());
}

}  // namespace
