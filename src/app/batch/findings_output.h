// The batch mode's findings without report macros: one line per finding after the summary
// (--list), and the whole search as one JSON document (--json).
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "job/findings.h"
#include "job/summary.h"

// Which findings --list prints.
struct ListKinds {
    bool broken = false;     // broken local links and failed remote checks
    bool orphans = false;    // files that no link reaches
    bool redirects = false;  // remote links whose server redirected them
    bool Any() const { return broken || orphans || redirects; }
};

// Parses "broken,orphans", "all", ...; nothing when a word is none of broken, orphans,
// redirects, all (*bad then holds it).
std::optional<ListKinds> ParseListKinds(const std::string& text, std::string* bad);

// Prints one line per finding of the asked kinds, in the order of the tree:
//   document:line: [TAG] link -> reason        (a broken link, a failed check, a redirect)
//   path: unmatched file -> no link reaches it  (an orphan)
// control characters escaped as in the status lines.
void ListFindings(const ListKinds& kinds, const SearchFindings& findings, std::FILE* out);

// Writes the summary, every link record and every unmatched file as one JSON document to path
// ("-": standard output). An empty text when it worked, else why it did not.
std::string WriteFindingsJSON(const std::string& path, const ScanSummary& summary,
                              const SearchFindings& findings);
