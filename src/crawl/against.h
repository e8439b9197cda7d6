// The disk cross-check of a crawl (--against DIR): the files under DIR that no answer of the
// crawl reached become unmatched file records, as in a scan of the tree.
#pragma once

#include <string>
#include <vector>

#include "crawl/crawl_tree.h"
#include "scan/scan_context.h"

// Records, under a directory record of its own (text and file name dir) below the crawl's root,
// every file under dir whose name no URL of reached maps to. serverURL is the URL that dir is
// served at: each reached URL that begins with it is mapped to a file as a link is (index
// documents of folders included). The listing is a walk's: names in byte order, hidden names
// and IgnoreDir left out, each directory entered once, at most kMaxWalkDepth levels. Returns
// how many files were recorded.
unsigned long RecordUnreachedFiles(ScanContext& scan, CrawlTree& tree, const std::string& dir,
                                   const std::string& serverURL,
                                   const std::vector<std::string>& reached);
