#include "job/search.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdio>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "base/cancel.h"
#include "base/parallel.h"
#include "base/pool.h"
#include "crawl/crawl_url.h"
#include "log/debug_log.h"
#include "log/status_reporter.h"
#include "paths/fix_suggestions.h"
#include "paths/link_mapping.h"
#include "paths/orphans.h"
#include "report/report.h"
#include "scan/anchors.h"
#include "scan/remote_checks.h"
#include "scan/scan_context.h"
#include "scan/walk.h"

namespace {

// Job numbers: one more for every search asked for in this run, refused ones included.
std::atomic<unsigned long> sJobCounter{0};

// Largest pool the 32-bit size field can describe, in whole pages.
constexpr unsigned long long kMaxPool = 0xFFFFF000ULL;

ULONG PoolSize(unsigned long long units, unsigned long long unitSize) {
    unsigned long long size = units * unitSize;
    return static_cast<ULONG>(size > kMaxPool ? kMaxPool : size);
}

// A text cut to what a field of size bytes (its NUL included) holds.
std::string Bounded(const std::string& text, std::size_t size) {
    return text.size() < size ? text : text.substr(0, size - 1);
}

// Removes one trailing separator from a text of at least two characters.
void TrimSeparator(std::string* text) {
    if (text->size() >= 2 && (text->back() == '/' || text->back() == '\\')) text->pop_back();
}

}  // namespace

// One search: the request (bounded), where its status goes, its cancel token, and what its
// exit steps leave for the front end.
struct SearchHandle::Job {
    SearchRequest request;
    unsigned long number = 0;
    StatusReporter status;
    CancelToken cancel;
    ScanSummary summary;
    SearchFindings findings;
    FixPlan fixes;
    ScanProgress progress;
    std::optional<std::pair<std::string, int>> fatal;  // the report could not run at all
    std::atomic<bool> ended{false};
    bool outOfMemory = false;  // the walk, or a step after it, found no more memory
    CrawlReport crawl;         // what a crawl reached
    std::thread worker;

    Job(SearchRequest req, unsigned long jobNumber, StatusSink& sink)
        : request(std::move(req)), number(jobNumber), status(&sink) {}

    void Run();
    void RunSteps(LinkList& tree, Pool& documents);
    void WriteJobReport(LinkList& tree, const std::string& documentRoot);
    void ReportOutOfMemory();
    void Exit(LinkList* tree);
};

void SearchHandle::Job::RunSteps(LinkList& tree, Pool& documents) {
    MsgLog("Thread Init-Complete");
    MsgLog("Starting Search ---");
    MsgLog(request.serverRoot.c_str());
    MsgLog("-------------------");

    TrimSeparator(&request.serverRoot);
    TrimSeparator(&request.documentRoot);

    const Settings& settings = request.settings;
    if (settings.checkLinks) {
        for (const std::string& problem : settings.problems) status.Error(problem);
    }
    LinkMapper mapper(SiteRoots{request.serverURL, request.serverRoot, request.documentRoot},
                      settings);
    ScanContext scan{settings, mapper, tree, documents, status, cancel, request.documentRoot};
    scan.progress = &progress;
    const bool crawling = !request.crawl.startURL.empty();
    if (crawling) {
        // The crawl's own remote checks carry its fetches; what it reached is marked by it.
        crawl = RunCrawl(scan, request.crawl);
        if (crawl.outOfMemory) ReportOutOfMemory();
        WriteJobReport(tree, request.crawl.startURL);
        return;
    }
    std::optional<RemoteChecks> remote;
    if (settings.checkLinks) scan.remote = &remote.emplace(settings, status, tree, &progress);

    std::optional<AnchorIndex> anchors;  // CheckAnchors: the anchors of every parsed document
    if (settings.checkAnchors) scan.anchors = &anchors.emplace();

    MappedLink rootPath = mapper.MapLink("/", scan.currentLocation);
    LinkRecord* root = tree.Append("", rootPath.path.c_str());
    if (root != nullptr) {
        root->status |= LLS_DIRECTORY;
        if (WalkDirectory(scan, request.documentRoot, root) == WalkResult::kNoMemory) {
            ReportOutOfMemory();
        }
        // The walk has started every remote check; the records need their outcomes.
        if (remote) remote->Finish(cancel);
    } else {
        status.Error("Error obtaining memory");
    }

    // What the links reach, kept from the cross reference for the suggestions' crawl.
    std::optional<LinkTargets> targets;
    if (request.findOrphans) {
        MarkReachedFiles(tree.First(), status, cancel,
                         request.suggestFixes ? &targets.emplace() : nullptr);
    }
    if (anchors) {
        (void)CheckAnchors(tree.First(), *anchors, status, cancel);
        anchors.reset();  // not needed by the report
    }
    if (request.suggestFixes) {
        (void)SuggestFixes(tree.First(), tree, mapper, cancel, targets ? &*targets : nullptr);
        targets.reset();
        // The documents are read for the fix before the report runs: what changes them from
        // here on is seen when the fix is written.
        if (request.planFixes) fixes = PlanFixes(tree.First(), request.documentRoot, cancel);
    }

    WriteJobReport(tree, request.documentRoot);
}

void SearchHandle::Job::WriteJobReport(LinkList& tree, const std::string& documentRoot) {
    ReportInputs inputs{
        request.report, request.reportDescription, request.serverURL,           request.serverRoot,
        documentRoot,   request.topHTML,           request.settings.ignorePrint};
    ReportContext report(inputs, tree.First(), status, cancel);
    WriteReport(report);
    fatal = report.fatal;
}

void SearchHandle::Job::Run() {
    MsgLog("Starting Thread!");
    ULONG units = request.settings.memAlloc;
    LinkList tree(PoolSize(units, 81920));
    Pool documents(PoolSize(units, 4096));

    status.Post(StatusMessage::Ready(number));
    char line[128];
    std::snprintf(line, sizeof line, "RC from UserStatus %ld <%ld>", 1L,
                  static_cast<long>(reinterpret_cast<std::uintptr_t>(status.Sink())));
    MsgLog(line);

    // A job never works with a pool it does not have: without its pools it says so and ends.
    if (!tree.Valid() || !documents.Valid()) {
        status.Error("Error obtaining memory");
    } else {
        try {
            RunSteps(tree, documents);
        } catch (const JobCancelled&) {
            // Cancelled at a poll point: the steps after it are abandoned.
        } catch (const std::bad_alloc&) {
            // The machine's memory ran out outside the record list: the steps after it are
            // abandoned, the records collected so far are still counted.
            ReportOutOfMemory();
        }
    }
    Exit(tree.Valid() ? &tree : nullptr);
}

void SearchHandle::Job::ReportOutOfMemory() {
    if (outOfMemory) return;
    outOfMemory = true;
    try {
        status.Error("Out of memory: the scan stopped early and covers only part of the site");
    } catch (const std::bad_alloc&) {
        // Not even the line could be had; the Summary still says the scan is incomplete.
    }
}

namespace {

// Gives the heap memory freed so far back to the system. The steps after the walk (the cross
// reference, the suggestions) free tens of megabytes on a big site in pieces the allocator
// keeps; without this the findings' one large array would lie on top of them.
void ReturnFreedMemory() {
#if defined(__GLIBC__)
    (void)malloc_trim(0);
#endif
}

}  // namespace

// The exit steps: tell the front end, count the tree, and let everything go.
void SearchHandle::Job::Exit(LinkList* tree) {
    // The data directory is free again once Finished is seen: a new search may start at once.
    request.dataLock.reset();
    status.Post(StatusMessage::Finished(number));
    if (request.pauseAfterFinished.count() > 0) {
        std::this_thread::sleep_for(request.pauseAfterFinished);
    }
    ReturnFreedMemory();
    LinkRecord* root = tree != nullptr ? tree->First() : nullptr;
    try {
        // The counts first (on the step threads): they size the findings' list at once, so
        // that a list of a few hundred thousand never grows by doubling.
        CountTree(root, request.findOrphans, &summary);
        if (request.collectFindings != FindingsScope::kNone) {
            // Every problem is a broken local link, a missing anchor or a checked remote link
            // that failed, was not verified or moved.
            std::size_t expected = request.collectFindings == FindingsScope::kAll
                                       ? summary.links
                                       : summary.brokenLocal + summary.missingAnchors +
                                             summary.failedRemote + summary.unverifiedRemote +
                                             summary.redirected;
            CollectFindings(root, request.findOrphans, request.collectFindings, &findings,
                            expected);
        }
    } catch (const std::bad_alloc&) {
        outOfMemory = true;  // counts and findings as far as they got; Finished is already out
    }
    summary.anchorsChecked = request.settings.checkAnchors && !crawl.ran;
    summary.crawled = crawl.ran;
    summary.crawlBounds = crawl.boundsReached;
    summary.incomplete = outOfMemory;
    // A cancelled search writes nothing out: what was there stays.
    if (request.findingsStream != nullptr && !cancel.Cancelled()) {
        try {
            request.findingsStream->Begin(summary);
            StreamFindings(tree != nullptr ? tree->First() : nullptr, request.findOrphans,
                           *request.findingsStream);
        } catch (const std::bad_alloc&) {
            summary.incomplete = true;  // what was handed on so far stays
        }
        request.findingsStream->End();
    }
    if (tree != nullptr) {
        // What the records took, for a person who measures the memory of a big site.
        char line[200];
        std::snprintf(line, sizeof line,
                      "Records: %lu, slabs %zu bytes, texts %zu (table %zu bytes), blocks %zu "
                      "(%zu bytes)",
                      static_cast<unsigned long>(tree->TotalRecords()), tree->SlabBytes(),
                      tree->TextCount(), tree->TextTableBytes(), tree->BlockCount(),
                      tree->ReservedBytes());
        MsgLog(line);
    }
    MsgLog("Thread DosExit");
}

SearchHandle::SearchHandle(std::shared_ptr<Job> job) : job_(std::move(job)) {}

SearchHandle::~SearchHandle() { Wait(); }

unsigned long SearchHandle::JobNumber() const { return job_->number; }
void SearchHandle::Cancel() { job_->cancel.Cancel(); }
bool SearchHandle::Cancelled() const { return job_->cancel.Cancelled(); }
bool SearchHandle::Ended() const { return job_->ended.load(); }
const ScanSummary& SearchHandle::Summary() const { return job_->summary; }
const SearchFindings& SearchHandle::Findings() const { return job_->findings; }
const FixPlan& SearchHandle::Fixes() const { return job_->fixes; }
const ScanProgress& SearchHandle::Progress() const { return job_->progress; }
const std::optional<std::pair<std::string, int>>& SearchHandle::Fatal() const {
    return job_->fatal;
}

void SearchHandle::Wait() {
    if (job_->worker.joinable()) job_->worker.join();
}

namespace {

// Checks and bounds a request, and takes its job number. Logs the fields as the front ends
// always did.
StartError PrepareRequest(const SearchRequest& in, SearchRequest* out, unsigned long* number) {
    *number = ++sJobCounter;  // used up even when the request is refused below
    *out = in;
    out->serverRoot = Bounded(in.serverRoot, kServerRootSize);
    MsgLog(out->serverRoot.c_str());
    // A crawl reads no server root.
    if (out->serverRoot.empty() && in.crawl.startURL.empty()) return StartError::kInvalidServerRoot;
    if (!in.crawl.startURL.empty()) MsgLog(in.crawl.startURL.c_str());
    out->serverURL = Bounded(in.serverURL, kServerURLSize);
    MsgLog(out->serverURL.c_str());
    out->report.reportFile = Bounded(in.report.reportFile, kReportFileSize);
    out->documentRoot = Bounded(in.documentRoot, kDocumentRootSize);
    MsgLog(out->documentRoot.c_str());
    out->reportDescription = Bounded(in.reportDescription, kReportDescriptionSize);
    MsgLog(out->reportDescription.c_str());
    out->topHTML = Bounded(in.topHTML, kTopHTMLSize);
    MsgLog(out->topHTML.c_str());
    return StartError::kNone;
}

}  // namespace

StartResult StartSearch(const SearchRequest& request, StatusSink& sink) {
    StartResult result;
    SearchRequest bounded;
    result.error = PrepareRequest(request, &bounded, &result.jobNumber);
    if (result.error != StartError::kNone) return result;
    auto job = std::make_shared<SearchHandle::Job>(std::move(bounded), result.jobNumber, sink);
    try {
        job->worker = std::thread([job] {
            job->Run();
            job->ended.store(true);
        });
    } catch (const std::system_error& e) {
        result.error = StartError::kNoThread;
        result.code = e.code().value() != 0 ? e.code().value() : 8;
        return result;
    }
    result.search = std::make_unique<SearchHandle>(std::move(job));
    return result;
}

ScanSummary RunSearch(const SearchRequest& request, StatusSink& sink, StartError* error) {
    StartResult started = StartSearch(request, sink);
    if (error != nullptr) *error = started.error;
    if (!started.search) return {};
    started.search->Wait();
    return started.search->Summary();
}

std::vector<std::string> SettingsProblems(const Settings& settings) {
    // Every problem concerns remote checks: a search without them has none.
    if (!settings.checkLinks) return {};
    std::vector<std::string> problems = settings.problems;
    (void)CompileExclusions(settings, &problems);
    return problems;
}

void SetDocumentRoot(SearchRequest* request, const std::string& text) {
    if (IsCrawlURL(text)) {
        request->crawl.startURL = text;
        request->documentRoot.clear();
    } else {
        request->crawl.startURL.clear();
        request->documentRoot = text;
    }
}

const char* StartErrorText(StartError error) {
    switch (error) {
        case StartError::kInvalidServerRoot:
            return "Invalid Server Root";
        case StartError::kNoThread:
            return "The search could not be started";
        case StartError::kNone:
            break;
    }
    return "";
}
