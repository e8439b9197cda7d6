#include "job/summary.h"

#include "base/address_map.h"
#include "base/parallel.h"

#include <strings.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

namespace {

// What one thread counted: the summary's counts, and the missing files by the address of their
// name (a list keeps one copy of each name).
struct Counts {
    ScanSummary summary;
    AddressMap<bool> missing;
};

// Counts the records of the chain at start and of everything under it. With documents, the
// chains of the documents met are put there instead of counted (for the threads).
void CountChains(LinkRecord* start, const char* top, bool orphansChecked, Counts* counts,
                 std::vector<LinkRecord*>* documents) {
    ScanSummary* summary = &counts->summary;
    // Iterative depth-first walk: the tree may be deep, the worker's stack is not.
    std::vector<LinkRecord*> pending;
    if (start != nullptr) pending.push_back(start);
    while (!pending.empty()) {
        LinkRecord* r = pending.back();
        pending.pop_back();
        for (; r != nullptr; r = r->NextSibling()) {
            ULONG s = r->status;
            if (s & LLS_HTMLTAG) {
                summary->links += 1;
                if (s & LLS_NOTFOUND) {
                    summary->brokenLocal += 1;
                    counts->missing[r->physical] = true;
                }
                if (s & LLS_ANCHORMISSING) summary->missingAnchors += 1;
                // A checked link counts by where its redirects ended.
                if ((s & LLS_HTTPOFFSITE) && (s & LLS_EXCLUDED)) summary->excludedRemote += 1;
                if ((s & LLS_HTTPOFFSITE) && r->HttpStatus() != 0) {
                    if (s & LLS_UNVERIFIED) {
                        summary->unverifiedRemote += 1;
                    } else if (!(s & LLS_ACCEPTED) &&
                               (r->FinalHTTP() < 100 || r->FinalHTTP() >= 400)) {
                        summary->failedRemote += 1;
                    }
                    if (s & LLS_CACHED) summary->cachedRemote += 1;
                    if (r->HttpStatus() >= 300 && r->HttpStatus() < 400 &&
                        r->MovedTo() != nullptr) {
                        summary->redirected += 1;
                    }
                }
            } else if (s & LLS_DIRECTORY) {
                summary->directories += 1;
            } else {
                if (s & LLS_NOTINSITEMAP) summary->notInSitemap += 1;
                // A crawl's page it did not read for its links is no document of the count.
                if ((s & LLS_HTML) && !(s & LLS_UNREAD)) {
                    summary->documents += 1;
                } else {
                    summary->otherFiles += 1;
                }
                if (orphansChecked && !(s & LLS_MATCHED) && strcasecmp(r->physical, top) != 0) {
                    summary->unmatchedFiles += 1;
                }
            }
            if (r->firstChild != nullptr) {
                if (documents != nullptr && (s & LLS_HTML) != 0) {
                    documents->push_back(r->FirstChild());
                } else {
                    pending.push_back(r->FirstChild());
                }
            }
        }
    }
}

void AddCounts(const ScanSummary& from, ScanSummary* to) {
    to->directories += from.directories;
    to->documents += from.documents;
    to->otherFiles += from.otherFiles;
    to->links += from.links;
    to->brokenLocal += from.brokenLocal;
    to->failedRemote += from.failedRemote;
    to->unverifiedRemote += from.unverifiedRemote;
    to->excludedRemote += from.excludedRemote;
    to->cachedRemote += from.cachedRemote;
    to->redirected += from.redirected;
    to->unmatchedFiles += from.unmatchedFiles;
    to->notInSitemap += from.notInSitemap;
    to->missingAnchors += from.missingAnchors;
}

}  // namespace

void CountTree(LinkRecord* root, bool orphansChecked, ScanSummary* summary) {
    *summary = ScanSummary{};
    summary->filled = true;
    summary->orphansChecked = orphansChecked;
    if (root == nullptr) return;
    const char* top = root->physical;
    // The tree but the documents' links here; the documents' links in runs on the threads,
    // each counting into its own Counts, added up once all have ended.
    const unsigned threads = StepThreads();
    std::vector<Counts> counts(threads);
    std::vector<LinkRecord*> documents;
    CountChains(root->FirstChild(), top, orphansChecked, &counts[0], &documents);
    auto addUp = [&] {
        AddressMap<bool>& missing = counts[0].missing;
        for (std::size_t w = 0; w < counts.size(); ++w) {
            AddCounts(counts[w].summary, summary);
            if (w > 0)
                counts[w].missing.ForEachKey([&](const void* name) { missing[name] = true; });
        }
        summary->missingFiles = missing.size();
    };
    const std::size_t runs = std::min<std::size_t>(documents.size(), std::size_t{threads} * 16);
    try {
        RunTasks(runs, threads, [&](std::size_t run, unsigned worker) {
            for (std::size_t i = documents.size() * run / runs;
                 i < documents.size() * (run + 1) / runs; ++i) {
                CountChains(documents[i], top, orphansChecked, &counts[worker], nullptr);
            }
        });
    } catch (const std::bad_alloc&) {
        addUp();  // the counts as far as they got, as one thread alone leaves them
        throw;
    }
    addUp();
}

std::string FormatSummary(const ScanSummary& s) {
    char line[512];
    std::snprintf(line, sizeof line,
                  "Summary: %lu directories, %lu documents, %lu other files, %lu links, "
                  "%lu broken local links to %lu missing files, %lu failed remote checks, "
                  "%lu unverified remote checks, %lu excluded remote links, "
                  "%lu redirected links, "
                  "%lu unmatched files",
                  s.directories, s.documents, s.otherFiles, s.links, s.brokenLocal, s.missingFiles,
                  s.failedRemote, s.unverifiedRemote, s.excludedRemote, s.redirected,
                  s.unmatchedFiles);
    // Only with CheckAnchors, so that the line of every other run stays as scripts know it.
    std::string out = line;
    if (s.anchorsChecked) out += ", " + std::to_string(s.missingAnchors) + " missing anchors";
    if (s.incomplete) out += "; scan incomplete: out of memory";
    // Only for a crawl that stopped short of the whole site.
    if (s.crawled && !s.crawlBounds.empty()) {
        out += "; crawl bounds reached: ";
        for (std::size_t i = 0; i < s.crawlBounds.size(); ++i) {
            if (i > 0) out += ", ";
            out += s.crawlBounds[i];
        }
    }
    return out;
}
