// The one way tests, fuzz targets and benchmarks build a search: a request with the settings
// the tests rely on, a whole search run through the job's entry, and, for the tests of single
// scan stages, the context a stage works in (settings, mapping, record list, document pool,
// status queue, cancel token), all real.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/cancel.h"
#include "base/pool.h"
#include "base/status_queue.h"
#include "config/settings.h"
#include "job/search.h"
#include "log/status_reporter.h"
#include "paths/link_mapping.h"
#include "scan/remote_checks.h"
#include "scan/scan_context.h"
#include "scan/walk.h"
#include "store/link_list.h"
#include "support/temp_tree.h"

// The settings of most tests: the default lists, the off-root prefixes in lower case, no
// remote checks, a memory unit of 256 (1 MiB documents, 20 MiB of records).
Settings TestSettings();

// A request for the site at documentRoot, without a report definition.
SearchRequest TestRequest(const std::string& documentRoot, const std::string& serverRoot = "/",
                          const std::string& serverURL = "http://www.example.org");

// Writes a report definition's five macros into dir/m/ and points def at them: line is the
// vlLine macro, and each other slot ("init", "ssec", "esec", "term") gets other(slot).
void WriteMacroFiles(const TempTree& dir, ReportDefinition* def, const std::string& line,
                     const std::function<std::string(const char* slot)>& other);

// A search run to its end through StartSearch: its status lines and its summary.
struct FinishedSearch {
    StartError error = StartError::kNone;
    std::vector<std::string> lines;   // every status line, as a front end shows it
    std::vector<std::string> errors;  // the error lines among them
    ScanSummary summary;
};
FinishedSearch RunToEnd(const SearchRequest& request);

// The status lines a queue holds now, as a front end shows them; with types when asked.
std::vector<std::string> DrainLines(StatusQueue& queue);
std::vector<std::pair<StatusType, std::string>> DrainTypedLines(StatusQueue& queue);

// One scan stage's world, on the test's thread.
class ScanFixture {
  public:
    explicit ScanFixture(const std::string& documentRoot, const std::string& serverRoot = "",
                         const std::string& serverURL = "http://www.example.org",
                         ULONG memAllocUnits = 256);
    explicit ScanFixture(const SiteRoots& roots, const Settings& settings);
    ScanFixture(const ScanFixture&) = delete;
    ScanFixture& operator=(const ScanFixture&) = delete;

    // Inserts the root record as the job does, walks the document root and waits for the
    // remote checks the walk started.
    LinkRecord* Walk();
    // Waits until every remote check started so far has filled its record and its lines.
    void FinishChecks();
    // The status lines posted so far.
    std::vector<std::string> Lines() { return DrainLines(queue); }
    std::vector<std::pair<StatusType, std::string>> TypedLines() { return DrainTypedLines(queue); }
    // Takes every byte the record pools have left and refuses a new block, so that the next
    // record cannot be had.
    void ExhaustRecordPool();

    Settings settings;
    LinkMapper mapper;
    LinkList tree;
    Pool documents;
    StatusQueue queue;
    StatusReporter status{&queue};
    CancelToken cancel;
    ScanContext scan;
    std::unique_ptr<RemoteChecks> remote;  // with settings.checkLinks, as the job has
    LinkRecord* root = nullptr;
    WalkResult walkResult = WalkResult::kComplete;
};

// The record with text name in the chain under parent (its entries or links), or null.
LinkRecord* Under(LinkRecord* parent, const std::string& name);
// The record at a "/"-separated path of entry names below the root ("a/b.html").
LinkRecord* At(LinkRecord* root, const std::string& path);
// Texts of the records in the chain under parent, in chain order.
std::vector<std::string> ChainTexts(LinkRecord* parent);
