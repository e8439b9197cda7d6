/*
 * Counts what a finished link tree holds and formats the totals as one line of text. CountTree
 * puts each record in one of three groups, link, directory or file, testing the link bit first,
 * and takes the problem counts within those groups.
 */
#include "scan/summary.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

void CountTree(PLL_R root, bool orphansChecked, ScanSummary* summary) {
    *summary = ScanSummary{};
    summary->filled = true;
    summary->orphansChecked = orphansChecked;
    if (root == nullptr) return;
    const char* top = root->Physical;
    // Iterative depth-first walk: the tree may be deep, the worker's stack is not.
    std::vector<PLL_R> pending;
    // The root itself is not counted. Each NextOf chain waits on the stack while the current chain
    // is followed through UnderOf.
    if (root->NextRec != nullptr) pending.push_back(NextOf(root));
    while (!pending.empty()) {
        PLL_R r = pending.back();
        pending.pop_back();
        for (; r != nullptr; r = UnderOf(r)) {
            ULONG s = r->Status;
            if (s & LLS_HTMLTAG) {
                summary->links += 1;
                if (s & LLS_NOTFOUND) summary->brokenLocal += 1;
                // Code 0 is not counted as a failure; 302 passes, while 404 and a nonzero code
                // below 100 count as failed.
                if ((s & LLS_HTTPOFFSITE) && r->HTTPStatusCode != 0 &&
                    (r->HTTPStatusCode < 100 || r->HTTPStatusCode >= 400)) {
                    summary->failedRemote += 1;
                }
            } else if (s & LLS_DIRECTORY) {
                summary->directories += 1;
            } else {
                if (s & LLS_HTML) {
                    summary->documents += 1;
                } else {
                    summary->otherFiles += 1;
                }
                // A file with the root's own physical name, compared without regard to case, is
                // never counted as unmatched.
                if (orphansChecked && !(s & LLS_MATCHED) &&
                    strcasecmp(r->Physical, top) != 0) {
                    summary->unmatchedFiles += 1;
                }
            }
            if (r->NextRec != nullptr) pending.push_back(NextOf(r));
        }
    }
}

std::string FormatSummary(const ScanSummary& s) {
    char line[512];
    std::snprintf(line, sizeof line,
                  "Summary: %lu directories, %lu documents, %lu other files, %lu links, "
                  "%lu broken local links, %lu failed remote checks, %lu unmatched files",
                  s.directories, s.documents, s.otherFiles, s.links, s.brokenLocal,
                  s.failedRemote, s.unmatchedFiles);
    return line;
}
