#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "app/batch/status_queue.h"
#include "config/settings.h"
#include "scan/job.h"
#include "store/pool.h"
#include "support/temp_tree.h"

namespace {

struct Line {
    ULONG type;
    std::string text;
};

// Runs jobs the way a front end does: a global pool, an InfoBlock per search, a status queue.
class JobTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(AllocInitSubMem(&global_, kGlobalPoolSize), 0);
        gMemAlloc = 32;
        gDebug = 0;
        gvlInit[0] = gvlTerm[0] = gvlLine[0] = gvlSSec[0] = gvlESec[0] = '\0';
        poolsBefore_ = PoolLiveCount();
    }
    void TearDown() override {
        WaitForWorkers();
        FreeAllSubMem(global_);
        gMemAlloc = 4096;
    }

    PHTMLINFOBLOCK NewJob(const std::string& docRoot, ULONG tnum) {
        PHTMLINFOBLOCK HIB = NewInfoBlock(global_);
        EXPECT_NE(HIB, nullptr);
        HIB->tnum = tnum;
        HIB->hwnd = &queue_;
        HIB->Options = 0xC001;
        std::snprintf(HIB->ServerRoot, sizeof HIB->ServerRoot, "%s", docRoot.c_str());
        std::snprintf(HIB->DocumentRoot, sizeof HIB->DocumentRoot, "%s", docRoot.c_str());
        std::snprintf(HIB->ServerURL, sizeof HIB->ServerURL, "http://www.example.org");
        HIB->ServerURLLen = static_cast<ULONG>(std::strlen(HIB->ServerURL));
        std::snprintf(HIB->SearchKey, sizeof HIB->SearchKey, "*.*");
        return HIB;
    }

    // Collects the status lines of the running job up to and including Finished.
    std::vector<Line> Drain() {
        std::vector<Line> lines;
        for (;;) {
            auto m = queue_.Pop(std::chrono::seconds(30));
            if (!m) {
                ADD_FAILURE() << "no Finished within 30 s";
                return lines;
            }
            char buf[512] = {};
            ULONG type = SetTextError(m->mp1, m->mp2, buf);
            lines.push_back({type, buf});
            if (type == ST_FINISHED) return lines;
        }
    }

    void Start(PHTMLINFOBLOCK HIB) {
        {
            std::lock_guard<std::mutex> guard(gCritSec);
            gHIB = HIB;
        }
        ASSERT_EQ(SearchStart(HIB), 0);
    }

    static bool Has(const std::vector<Line>& lines, const std::string& prefix) {
        for (const auto& l : lines) {
            if (l.text.rfind(prefix, 0) == 0) return true;
        }
        return false;
    }

    PVOID global_ = nullptr;
    StatusQueue queue_;
    std::size_t poolsBefore_ = 0;
};

TEST_F(JobTest, SetTextErrorFormatsEveryTypeAndReturnsTheBlock) {
    PHTMLINFOBLOCK HIB = NewJob("/nowhere", 1);
    std::size_t inUse = PoolBytesInUse(global_);
    std::string longText(700, 'e');
    struct {
        ULONG type;
        std::string text;
        std::string line;
    } rows[] = {
        {3, "/srv/docs/*.*", "DIRECTORY:/srv/docs/*.*"},
        {4, "/srv/docs/a.html", "Processing:/srv/docs/a.html"},
        {5, "Starting Report", "Starting Report"},
        {6, "Error obtaining memory", "Error obtaining memory"},
        {6, longText, std::string(511, 'e')},
        {5, "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        SendMsg(HIB, row.text.c_str(), row.type);
        auto m = queue_.Pop(std::chrono::seconds(1));
        ASSERT_TRUE(m);
        EXPECT_EQ(m->mp1, row.type);
        char buf[512] = {};
        EXPECT_EQ(SetTextError(m->mp1, m->mp2, buf), row.type);
        EXPECT_EQ(std::string(buf), row.line);
    }
    EXPECT_EQ(PoolBytesInUse(global_), inUse);  // every InfoMsg went back to its pool

    char buf[512] = {};
    SetTextError(1, 7, buf);
    EXPECT_STREQ(buf, "[7] Ready");
    SetTextError(2, 7, buf);
    EXPECT_STREQ(buf, "[7] Finished");
    SetTextError(7, 0, buf);
    EXPECT_STREQ(buf, "USER STATUS MP1=7, MP2=0");
    FreeInfoBlock(HIB);
}

TEST_F(JobTest, AJobPostsReadyAndFinishedAndReleasesEverything) {
    TempTree site({{"index.html", "<a href=\"x.html\">x</a>"}});
    for (ULONG n = 1; n <= 2; ++n) {
        SCOPED_TRACE(n);
        PHTMLINFOBLOCK HIB = NewJob(site.Root(), n);
        Start(HIB);
        auto lines = Drain();
        ASSERT_GE(lines.size(), 2u);
        const std::string number = std::to_string(n);
        EXPECT_EQ(lines.front().text, "[" + number + "] Ready");
        EXPECT_EQ(lines.back().text, "[" + number + "] Finished");
        WaitForWorkers();
        EXPECT_EQ(PoolLiveCount(), poolsBefore_);  // the three job pools are gone
        EXPECT_EQ(PoolBytesInUse(global_), 0u);    // InfoBlock and messages returned
        std::lock_guard<std::mutex> guard(gCritSec);
        EXPECT_EQ(gHIB, nullptr);
    }
}

TEST_F(JobTest, CancelAtTheFirstPollPointSkipsEverythingAfterIt) {
    TempTree site({{"index.html", "<a href=\"x.html\">x</a>"}, {"sub/a.html", "<img src=y.gif>"}});
    PHTMLINFOBLOCK HIB = NewJob(site.Root(), 1);
    HIB->Quit = 1;  // the walk's first poll point finds it
    Start(HIB);
    auto lines = Drain();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "[1] Ready");
    EXPECT_EQ(lines[1].text, "[1] Finished");
    EXPECT_FALSE(Has(lines, "Starting HTML Collection"));
    EXPECT_FALSE(Has(lines, "Starting Report"));
    WaitForWorkers();
    EXPECT_EQ(PoolLiveCount(), poolsBefore_);
    EXPECT_EQ(PoolBytesInUse(global_), 0u);
}

TEST_F(JobTest, ExitClearsTheCurrentJobOnlyWhileItStillNamesTheEndingJob) {
    TempTree site;
    PHTMLINFOBLOCK first = NewJob(site.Root(), 1);
    PHTMLINFOBLOCK next = NewJob(site.Root(), 2);
    Start(first);
    Drain();
    // Within the 200 ms after Finished the front end starts the next job.
    {
        std::lock_guard<std::mutex> guard(gCritSec);
        gHIB = next;
    }
    WaitForWorkers();
    {
        std::lock_guard<std::mutex> guard(gCritSec);
        EXPECT_EQ(gHIB, next);
        gHIB = nullptr;
    }
    FreeInfoBlock(next);
    EXPECT_EQ(PoolBytesInUse(global_), 0u);
}

TEST_F(JobTest, WithoutTheOrphanBitNoCrossReferenceRuns) {
    TempTree site({{"index.html", "<a href=\"x.html\">x</a>"}});
    PHTMLINFOBLOCK HIB = NewJob(site.Root(), 1);
    HIB->Options = 0x4001;
    Start(HIB);
    auto lines = Drain();
    EXPECT_FALSE(Has(lines, "Starting HTML Collection/Cross Reference"));
    PHTMLINFOBLOCK withBit = NewJob(site.Root(), 2);
    WaitForWorkers();
    Start(withBit);
    lines = Drain();
    EXPECT_TRUE(Has(lines, "Starting HTML Collection/Cross Reference"));
    EXPECT_TRUE(Has(lines, "Finished HTML Collection/Cross Reference"));
}

TEST_F(JobTest, TrailingSeparatorsOfTheRootsAreTrimmedOnce) {
    TempTree site({{"index.html", ""}});
    PHTMLINFOBLOCK HIB = NewJob(site.Root() + "//", 1);
    Start(HIB);
    auto lines = Drain();
    // Only the last separator goes; the pattern then needs no separator of its own.
    EXPECT_TRUE(Has(lines, "DIRECTORY:" + site.Root() + "/*.*"));
    EXPECT_FALSE(Has(lines, "DIRECTORY:" + site.Root() + "//*.*"));
}

}  // namespace
