// The report inside a real search job: the macros run on the worker thread, Cancel ends the
// job at the next record while a slow macro runs, and a macro that floods standard error
// never blocks the worker.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "base/status_queue.h"
#include "config/settings.h"
#include "scan/job.h"
#include "base/pool.h"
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
        if (gMemBase == nullptr) {
            ASSERT_EQ(AllocInitSubMem(&gMemBase, kGlobalPoolSize), 0);
            sOwnGlobalPool = true;
        }
        memAlloc_ = gMemAlloc;
        gMemAlloc = 32;
        gIgnorePrint[0] = '\0';
        std::snprintf(gHTMLTypes, sizeof gHTMLTypes, ".html");
    }
    void TearDown() override { gMemAlloc = memAlloc_; }
    // The global pool lives as long as the program; the tests release the one they made.
    static void TearDownTestSuite() {
        if (sOwnGlobalPool) FreeAllSubMem(gMemBase);
        if (sOwnGlobalPool) gMemBase = nullptr;
        sOwnGlobalPool = false;
    }
    static inline bool sOwnGlobalPool = false;

    void WriteMacros(const std::string& line) {
        const std::pair<const char*, char*> slots[] = {
            {"init", gvlInit}, {"ssec", gvlSSec}, {"esec", gvlESec}, {"term", gvlTerm}};
        for (const auto& [name, setting] : slots) {
            site.Write(std::string("m/") + name + ".rexx",
                       std::string("call RxvlLineOut '") + name + "'\n");
            std::snprintf(setting, 256, "%s",
                          site.Path(std::string("m/") + name + ".rexx").c_str());
        }
        site.Write("m/line.rexx", line);
        std::snprintf(gvlLine, sizeof gvlLine, "%s", site.Path("m/line.rexx").c_str());
    }

    // Starts a job on the worker thread; its status lines go to queue.
    void Start() {
        PHTMLINFOBLOCK HIB = NewInfoBlock(gMemBase);
        ASSERT_NE(HIB, nullptr);
        HIB->hwnd = &queue;
        HIB->Options = 0xC001;
        std::snprintf(HIB->ServerRoot, sizeof HIB->ServerRoot, "%s", site.Root().c_str());
        std::snprintf(HIB->DocumentRoot, sizeof HIB->DocumentRoot, "%s", site.Path("docs").c_str());
        std::snprintf(HIB->ServerURL, sizeof HIB->ServerURL, "http://www.example.org");
        std::snprintf(HIB->SearchKey, sizeof HIB->SearchKey, "*.*");
        std::snprintf(HIB->Report, sizeof HIB->Report, "%s", site.Path("report.txt").c_str());
        {
            std::lock_guard<std::mutex> guard(gCritSec);
            gHIB = HIB;
        }
        ASSERT_EQ(SearchStart(HIB), 0);
    }

    // Collects status lines until the line given arrives (or the time is up).
    bool WaitFor(const std::string& wanted, std::chrono::seconds limit) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            auto m = queue.Pop(100ms);
            if (!m) continue;
            char line[512] = {};
            ULONG type = SetTextError(m->mp1, m->mp2, line);
            lines.push_back(line);
            if (lines.back() == wanted) return true;
            if (type == ST_FINISHED) return false;
        }
        return false;
    }
    bool WaitFinished(std::chrono::seconds limit) {
        bool finished = WaitFor("[0] Finished", limit);
        if (finished) WaitForWorkers();
        return finished;
    }

    std::size_t ReportLineCount() const {
        std::string text = ReadWholeFile(site.Path("report.txt"));
        std::size_t n = 0;
        for (char c : text) n += c == '\n';
        return n;
    }

    TempTree site;
    StatusQueue queue;
    std::vector<std::string> lines;

  private:
    ULONG memAlloc_ = 0;
};

TEST_F(JobReport, RunsOnTheWorkerAndRestoresStandardError) {
    struct stat before {};
    ASSERT_EQ(fstat(2, &before), 0);
    WriteMacros(
        "if vllDoc = 'page105.html' then do 20000; call lineout 'STDERR', copies('e', 100); end\n"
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

TEST_F(JobReport, CancelEndsTheJobAtTheNextRecordWhileASlowMacroRuns) {
    // Each record takes 50 ms: the report would need two seconds.
    WriteMacros(
        "call RxvlLineOut vllDoc\n"
        "call time 'R'\n"
        "do until t >= 0.05\n"
        "  t = time('E')\n"
        "end\n");
    Start();
    ASSERT_TRUE(WaitFor("Starting Report", 30s));
    std::this_thread::sleep_for(300ms);
    CancelCurrentJob();
    ASSERT_TRUE(WaitFinished(30s));
    std::size_t written = ReportLineCount();
    EXPECT_GE(written, 3u);   // init, ssec and at least the root's line
    EXPECT_LT(written, 30u);  // far from the 44 lines of the whole report
    std::string report = ReadWholeFile(site.Path("report.txt"));
    EXPECT_EQ(report.find("term"), std::string::npos);
    for (const std::string& line : lines) EXPECT_NE(line, "Finished Report");
    EXPECT_EQ(lines.back(), "[0] Finished");
}

}  // namespace
