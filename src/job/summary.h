// Counts of a finished scan, taken from the record tree before the job releases it.
#pragma once

#include <string>
#include <vector>

#include "store/link_list.h"

struct ScanSummary {
    bool filled = false;
    unsigned long directories = 0;       // directories below the document root
    unsigned long documents = 0;         // HTML documents (a crawl's: the pages it read)
    unsigned long otherFiles = 0;        // every other file
    unsigned long links = 0;             // link records (distinct links per document)
    unsigned long brokenLocal = 0;       // link records whose local target does not exist
    unsigned long missingFiles = 0;      // distinct targets of those links
    unsigned long failedRemote = 0;      // checked links whose final outcome is a failure or 400+
    unsigned long unverifiedRemote = 0;  // checked links whose server would not tell
    unsigned long excludedRemote = 0;    // remote links an exclusion kept from being requested
    unsigned long cachedRemote = 0;      // checked links whose outcome came from the cache
    unsigned long redirected = 0;        // checked links whose first answer redirected them
    unsigned long unmatchedFiles = 0;    // files that no link reaches (the top page excepted)
    unsigned long notInSitemap = 0;      // a crawl's pages that links reach, no sitemap lists
    bool orphansChecked = false;         // whether orphan detection ran (unmatched is meaningful)
    unsigned long missingAnchors = 0;    // local links whose "#name" their target does not hold
    bool anchorsChecked = false;         // whether CheckAnchors was on (missing anchors counted)
    bool incomplete = false;  // the machine's memory ran out: part of the site is missing
    bool crawled = false;     // the search crawled a live site
    // The bounds the crawl reached ("max pages 100", ...): the crawl covers part of the site.
    std::vector<std::string> crawlBounds;
};

// Counts the tree under root. The file that the root record itself stands for (the top
// page) is reached by the site's address and never counts as unmatched.
void CountTree(LinkRecord* root, bool orphansChecked, ScanSummary* summary);

// "Summary: ..." line of the batch mode.
std::string FormatSummary(const ScanSummary& summary);
