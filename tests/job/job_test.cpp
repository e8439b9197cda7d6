#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/pool.h"
#include "base/status_queue.h"
#include "job/search.h"
#include "support/search_fixture.h"
#include "support/temp_tree.h"

namespace {

// "[n] Ready" or "[n] Finished", built in steps (GCC 12's Release build warns, wrongly, about
// a chain of string additions with a number in the middle).
std::string JobLine(unsigned long number, const char* what) {
    std::string line("[");
    line += std::to_string(number);
    line += "] ";
    line += what;
    return line;
}

// A status queue that holds the worker at its Ready message until the test lets it go, so
// that a test can act before the walk's first poll point.
class GateSink : public StatusSink {
  public:
    void Post(StatusMessage message) override {
        bool ready = message.Type() == StatusType::kReady;
        queue.Post(std::move(message));
        if (!ready) return;
        std::unique_lock<std::mutex> lock(lock_);
        open_.wait(lock, [this] { return opened_; });
    }
    void Open() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            opened_ = true;
        }
        open_.notify_all();
    }
    StatusQueue queue;

  private:
    std::mutex lock_;
    std::condition_variable open_;
    bool opened_ = false;
};

// Runs searches the way a front end does: a request, a handle, a status queue.
class JobTest : public ::testing::Test {
  protected:
    void SetUp() override { poolsBefore_ = PoolLiveCount(); }

    SearchRequest Request(const std::string& docRoot) {
        SearchRequest request = TestRequest(docRoot, docRoot);
        request.settings.memAlloc = 32;
        return request;
    }

    // Collects the status lines of the running search up to and including Finished.
    static std::vector<std::string> Drain(StatusQueue& queue) {
        std::vector<std::string> lines;
        for (;;) {
            auto m = queue.Pop(std::chrono::seconds(30));
            if (!m) {
                ADD_FAILURE() << "no Finished within 30 s";
                return lines;
            }
            lines.push_back(m->Line());
            if (m->Type() == StatusType::kFinished) return lines;
        }
    }

    static bool Has(const std::vector<std::string>& lines, const std::string& prefix) {
        for (const auto& l : lines) {
            if (l.rfind(prefix, 0) == 0) return true;
        }
        return false;
    }

    StatusQueue queue_;
    std::size_t poolsBefore_ = 0;
};

TEST(StatusMessage, EveryTypeFormatsItsLine) {
    std::string longText(700, 'e');
    struct {
        StatusType type;
        std::string text;
        std::string line;
    } rows[] = {
        {StatusType::kDirectory, "/srv/docs/*.*", "DIRECTORY:/srv/docs/*.*"},
        {StatusType::kDocument, "/srv/docs/a.html", "Processing:/srv/docs/a.html"},
        {StatusType::kProgress, "Starting Report", "Starting Report"},
        {StatusType::kError, "Error obtaining memory", "Error obtaining memory"},
        {StatusType::kError, longText, std::string(511, 'e')},
        {StatusType::kProgress, "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        StatusMessage m = StatusMessage::Text(row.type, row.text);
        EXPECT_EQ(m.Type(), row.type);
        EXPECT_EQ(m.Body(), row.text);
        EXPECT_EQ(m.Line(), row.line);
    }
    EXPECT_EQ(StatusMessage::Ready(7).Line(), "[7] Ready");
    EXPECT_EQ(StatusMessage::Finished(7).Line(), "[7] Finished");
}

TEST_F(JobTest, ASearchPostsReadyAndFinishedAndReleasesEverything) {
    TempTree site({{"index.html", "<a href=\"x.html\">x</a>"}});
    unsigned long previous = 0;
    for (int n = 1; n <= 2; ++n) {
        SCOPED_TRACE(n);
        StartResult started = StartSearch(Request(site.Root()), queue_);
        ASSERT_TRUE(started.search);
        unsigned long number = started.search->JobNumber();
        EXPECT_EQ(number, started.jobNumber);
        if (previous != 0) {
            EXPECT_EQ(number, previous + 1);  // one more for every search
        }
        previous = number;
        auto lines = Drain(queue_);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines.front(), JobLine(number, "Ready"));
        EXPECT_EQ(lines.back(), JobLine(number, "Finished"));
        started.search->Wait();
        EXPECT_TRUE(started.search->Ended());
        EXPECT_EQ(PoolLiveCount(), poolsBefore_);  // the job's pools are gone
        EXPECT_EQ(started.search->Summary().documents, 1u);
    }
}

TEST_F(JobTest, AnEmptyServerRootIsRefusedButUsesUpAJobNumber) {
    SearchRequest request = Request("/nowhere");
    request.serverRoot.clear();
    StartResult refused = StartSearch(request, queue_);
    EXPECT_EQ(refused.error, StartError::kInvalidServerRoot);
    EXPECT_EQ(refused.search, nullptr);
    EXPECT_STREQ(StartErrorText(refused.error), "Invalid Server Root");
    EXPECT_FALSE(queue_.Pop(std::chrono::milliseconds(50)));  // nothing was posted

    StartResult next = StartSearch(Request("/nowhere"), queue_);
    ASSERT_TRUE(next.search);
    EXPECT_EQ(next.jobNumber, refused.jobNumber + 1);
    Drain(queue_);
}

TEST_F(JobTest, CancelAtTheFirstPollPointSkipsEverythingAfterIt) {
    TempTree site({{"index.html", "<a href=\"x.html\">x</a>"}, {"sub/a.html", "<img src=y.gif>"}});
    GateSink gate;
    StartResult started = StartSearch(Request(site.Root()), gate);
    ASSERT_TRUE(started.search);
    started.search->Cancel();  // before the worker goes on from Ready to the walk
    gate.Open();
    auto lines = Drain(gate.queue);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], JobLine(started.jobNumber, "Ready"));
    EXPECT_EQ(lines[1], JobLine(started.jobNumber, "Finished"));
    EXPECT_FALSE(Has(lines, "Starting HTML Collection"));
    EXPECT_FALSE(Has(lines, "Starting Report"));
    started.search->Wait();
    EXPECT_TRUE(started.search->Cancelled());
    EXPECT_EQ(PoolLiveCount(), poolsBefore_);
}

TEST_F(JobTest, WithoutOrphanDetectionNoCrossReferenceRuns) {
    TempTree site({{"index.html", "<a href=\"x.html\">x</a>"}});
    SearchRequest request = Request(site.Root());
    request.findOrphans = false;
    FinishedSearch without = RunToEnd(request);
    EXPECT_FALSE(Has(without.lines, "Starting HTML Collection/Cross Reference"));
    EXPECT_FALSE(without.summary.orphansChecked);

    request.findOrphans = true;
    FinishedSearch with = RunToEnd(request);
    EXPECT_TRUE(Has(with.lines, "Starting HTML Collection/Cross Reference"));
    EXPECT_TRUE(Has(with.lines, "Finished HTML Collection/Cross Reference"));
    EXPECT_TRUE(with.summary.orphansChecked);
}

TEST_F(JobTest, TrailingSeparatorsOfTheRootsAreTrimmedOnce) {
    TempTree site({{"index.html", ""}});
    FinishedSearch search = RunToEnd(Request(site.Root() + "//"));
    // Only the last separator goes; the pattern then needs no separator of its own.
    EXPECT_TRUE(Has(search.lines, "DIRECTORY:" + site.Root() + "/*.*"));
    EXPECT_FALSE(Has(search.lines, "DIRECTORY:" + site.Root() + "//*.*"));
}

// The dialog holds the data directory's lock while a search runs: the job lets it go before it
// posts Finished, so that a Search pressed when the button comes back is not refused.
TEST_F(JobTest, TheJobHoldsTheDataLockItIsGivenUntilFinished) {
    TempTree site({{"docs/index.html", ""}});
    const std::string dataPath = site.Root() + "/";
    GateSink gate;
    SearchRequest request = Request(site.Path("docs"));
    request.dataLock = std::make_shared<DataDirLock>(dataPath);
    ASSERT_TRUE(request.dataLock->Held());
    StartResult started = StartSearch(request, gate);
    ASSERT_TRUE(started.search);
    request.dataLock.reset();                   // the job's copy is the only one now
    EXPECT_TRUE(DataDirLock(dataPath).Busy());  // held while the job waits at Ready
    gate.Open();
    auto m = gate.queue.Pop(std::chrono::seconds(30));
    while (m && m->Type() != StatusType::kFinished) m = gate.queue.Pop(std::chrono::seconds(30));
    ASSERT_TRUE(m);
    EXPECT_TRUE(DataDirLock(dataPath).Held());  // free as soon as Finished is posted
    started.search->Wait();
}

}  // namespace
