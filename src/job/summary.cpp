#include "job/summary.h"

#include "base/address_map.h"

#include <strings.h>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

void CountTree(LinkRecord* root, bool orphansChecked, ScanSummary* summary) {
    *summary = ScanSummary{};
    summary->filled = true;
    summary->orphansChecked = orphansChecked;
    if (root == nullptr) return;
    const char* top = root->physical;
    // Iterative depth-first walk: the tree may be deep, the worker's stack is not.
    // The records' file names by address: a list keeps one copy of each name.
    AddressMap<bool> missing;
    std::vector<LinkRecord*> pending;
    if (root->firstChild != nullptr) pending.push_back(root->FirstChild());
    while (!pending.empty()) {
        LinkRecord* r = pending.back();
        pending.pop_back();
        for (; r != nullptr; r = r->NextSibling()) {
            ULONG s = r->status;
            if (s & LLS_HTMLTAG) {
                summary->links += 1;
                if (s & LLS_NOTFOUND) {
                    summary->brokenLocal += 1;
                    missing[r->physical] = true;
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
            if (r->firstChild != nullptr) pending.push_back(r->FirstChild());
        }
    }
    summary->missingFiles = missing.size();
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
