// The crawl of a live site: from a start URL, every page in scope that links reach is fetched
// through the remote engine, read with the walk's extraction and recorded in the same record
// tree as a walk's, so that every step after it works on a crawl as on a tree (docs/crawl.md).
#pragma once

#include <climits>
#include <string>
#include <vector>

#include "scan/scan_context.h"

// What a crawl is asked to do.
struct CrawlOptions {
    std::string startURL;             // http or https: the first page
    unsigned long maxPages = 100000;  // documents read for their links at most (--max-pages)
    unsigned maxDepth = UINT_MAX;     // link steps from the start page read (--max-depth)
    unsigned maxQueryVariants = 50;   // URLs of one path that differ by their query, at most
    bool wholeHost = false;           // scope: the whole host, not the start URL's folder
    bool ignoreRobots = false;        // fetch what robots.txt forbids (--ignore-robots)
    std::string againstDir;           // --against DIR: the files the crawl should reach
};

// What the Summary says of a crawl.
struct CrawlReport {
    bool ran = false;
    // The bounds the crawl reached, in words: "max pages 100", "max depth 2", "query variants
    // 50", "document size 1048575 bytes", "redirects 10".
    std::vector<std::string> boundsReached;
    unsigned long pagesRead = 0;      // documents read for their links
    unsigned long robotsRefused = 0;  // URLs in scope robots.txt forbids
    bool sitemapRead = false;         // a sitemap of the site was read
    bool outOfMemory = false;         // no record could be had: the crawl ended early
};

// Crawls the site of options.startURL under a new root record of scan.tree: documents are
// read within scan.documentPool's size, their in-scope links found or broken by their answers,
// the others checked through scan.settings' remote checks when checkLinks is on. Throws
// JobCancelled at a cancel; what was recorded stays.
CrawlReport RunCrawl(ScanContext& scan, const CrawlOptions& options);
