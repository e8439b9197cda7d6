// The one entry both front ends call: a search request in, status messages out.
//
// StartSearch checks the request, takes a job number, and runs the whole search on a worker
// thread: the walk with link extraction and verification, orphan detection, the report, and
// the exit steps. The front end only fills the request and shows what its sink receives.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/progress.h"
#include "base/status.h"
#include "config/data_lock.h"
#include "config/settings.h"
#include "crawl/crawl.h"
#include "job/findings.h"
#include "job/link_fixes.h"
#include "job/summary.h"

// Bounds of the request's texts, as the dialog's fields always held them (bytes, NUL included).
inline constexpr std::size_t kServerRootSize = 256;
inline constexpr std::size_t kServerURLSize = 256;
inline constexpr std::size_t kDocumentRootSize = 256;
inline constexpr std::size_t kTopHTMLSize = 128;
inline constexpr std::size_t kReportFileSize = 512;
inline constexpr std::size_t kReportDescriptionSize = 512;

// Everything one search needs.
struct SearchRequest {
    Settings settings;  // settings.checkLinks says whether remote links are checked
    std::string serverRoot;
    std::string serverURL;
    std::string documentRoot;
    std::string topHTML;
    // A crawl of a live site instead of the walk of documentRoot, when crawl.startURL is set
    // (an http or https URL, see SetDocumentRoot).
    CrawlOptions crawl;
    ReportDefinition report;
    std::string reportDescription;
    bool findOrphans = true;  // mark the files that links reach, after the walk
    // Give each broken local link the link that most likely fixes it, before the report.
    bool suggestFixes = true;
    // Read the documents whose links have suggestions and plan their fix (SearchHandle::Fixes).
    bool planFixes = false;
    // Which link records (and unmatched files) to keep for the front end
    // (SearchHandle::Findings): none, only the broken, failed and redirected ones, or all.
    FindingsScope collectFindings = FindingsScope::kNone;
    // When set, the exit steps also hand every finding to it, one at a time, while the records
    // exist (the counts first): for a front end that writes a whole site out. The stream must
    // live until the search has ended.
    FindingsStream* findingsStream = nullptr;
    // How long the worker waits after posting Finished before it counts the tree and ends: a
    // window's event loop has that time to take the Finished line first. A front end that only
    // waits for the end sets zero.
    std::chrono::milliseconds pauseAfterFinished{200};
    // The lock of the data directory that the job holds until its report is done (it lets it
    // go before it posts Finished); empty when the front end holds the lock itself.
    std::shared_ptr<DataDirLock> dataLock;
};

// Fills the request's document root from what a front end's field or argument holds: an http
// or https URL makes the search a crawl from that URL (crawl.startURL), anything else is the
// directory to walk.
void SetDocumentRoot(SearchRequest* request, const std::string& text);

// Why a search did not start.
enum class StartError {
    kNone,
    kInvalidServerRoot,  // the server root is empty: "Invalid Server Root"
    kNoThread,           // no worker thread could be started
};

// A running (or ended) search. Destroying it waits for the worker to end.
class SearchHandle {
  public:
    struct Job;
    explicit SearchHandle(std::shared_ptr<Job> job);
    ~SearchHandle();
    SearchHandle(const SearchHandle&) = delete;
    SearchHandle& operator=(const SearchHandle&) = delete;

    unsigned long JobNumber() const;
    // Asks the worker to stop at its next poll point; it then runs its exit steps.
    void Cancel();
    bool Cancelled() const;
    // Whether the worker has run its exit steps to the end.
    bool Ended() const;
    // Waits until the worker has ended.
    void Wait();
    // The counts of the ended search (filled by its exit steps).
    const ScanSummary& Summary() const;
    // The links and unmatched files of the ended search, when the request asked for them.
    const SearchFindings& Findings() const;
    // The fix of the suggestions, when the request asked for it (planFixes).
    const FixPlan& Fixes() const;
    // How far the search has come; read while it runs.
    const ScanProgress& Progress() const;
    // Set, before Finished is posted, when the report could not capture standard error: the
    // front end must then end the program with this line on standard output and this status.
    const std::optional<std::pair<std::string, int>>& Fatal() const;

  private:
    std::shared_ptr<Job> job_;
};

struct StartResult {
    StartError error = StartError::kNone;
    int code = 0;                 // the system's error number for kNoThread
    unsigned long jobNumber = 0;  // taken even when the request is refused
    std::unique_ptr<SearchHandle> search;
};

// Starts a search that posts its status messages to sink, which must outlive it.
[[nodiscard]] StartResult StartSearch(const SearchRequest& request, StatusSink& sink);

// Runs a search to its end on the calling thread (for tests and tools). The summary of the
// search; *error receives why it did not start.
ScanSummary RunSearch(const SearchRequest& request, StatusSink& sink, StartError* error = nullptr);

// What is wrong with the settings of a search, a line each: the settings' own problems (an
// unset variable, a bad value) and the exclusions that are no regular expressions. A search
// with problems runs without what they concern; the batch mode does not start it.
std::vector<std::string> SettingsProblems(const Settings& settings);

// The text a front end shows for a start error.
const char* StartErrorText(StartError error);
