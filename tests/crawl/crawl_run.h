// A search run to its end for the crawl tests: its status lines (errors apart as well), its
// Summary, its findings, how it started and how long it took.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "base/status_queue.h"
#include "job/search.h"
#include "support/search_fixture.h"

struct CrawlRun {
    StartError error = StartError::kNone;
    std::vector<std::string> lines;
    std::vector<std::string> errors;
    ScanSummary summary;
    SearchFindings findings;
    double seconds = 0;
};

inline CrawlRun RunCrawlSearch(SearchRequest request) {
    CrawlRun out;
    request.collectFindings = FindingsScope::kAll;
    request.pauseAfterFinished = std::chrono::milliseconds(0);
    StatusQueue queue;
    const auto start = std::chrono::steady_clock::now();
    StartResult started = StartSearch(request, queue);
    out.error = started.error;
    if (!started.search) return out;
    started.search->Wait();
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    out.summary = started.search->Summary();
    out.findings = started.search->Findings();
    for (auto& [type, line] : DrainTypedLines(queue)) {
        if (type == StatusType::kError) out.errors.push_back(line);
        out.lines.push_back(std::move(line));
    }
    return out;
}
