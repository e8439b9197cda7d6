// The fix of a search's suggestions: each document's text with every link that has a suggestion
// replaced by it, as a unified diff or written in place. Only the bytes of the link change:
// the rest of each line, the line ends and the encoding stay as they were.
#pragma once

#include <string>
#include <vector>

#include "base/cancel.h"
#include "store/link_list.h"

// A link with a suggestion that the fix does not replace, and why.
struct LeftOutLink {
    std::string document;
    unsigned long line = 0;
    std::string link;
    std::string suggestion;
    std::string why;  // "written with character references", "odd quoting", ...
};

// One document the fix changes: its text as read after the walk and with the links replaced.
struct DocumentFix {
    std::string path;      // as the walk names it
    std::string relative;  // below the document root, as the diff names it
    std::string before;
    std::string after;
    unsigned long links = 0;  // link occurrences replaced
};

struct FixPlan {
    bool made = false;
    std::vector<DocumentFix> documents;
    std::vector<LeftOutLink> leftOut;
    // Documents whose text is no longer what the walk read (another size, a link no longer on
    // its line): nothing of them is fixed.
    std::vector<std::string> changed;
};

// Reads every document under root that holds a link with a suggestion and replaces, in its
// text, each occurrence written as a quoted attribute value of its own with exactly the link's
// text. An occurrence written with character references, unquoted or with blanks inside its
// quotes, one in a srcset, a refresh or a style sheet, and a relative link of a document with a
// base element are left out and listed. documentRoot is the walk's root (no trailing "/").
FixPlan PlanFixes(LinkRecord* root, const std::string& documentRoot, const CancelToken& cancel);

// The plan as a unified diff, the documents named a/RELATIVE and b/RELATIVE: it applies in the
// document root with `git apply` or `patch -p1`.
std::string UnifiedDiff(const FixPlan& plan);

// What writing a plan in place did.
struct FixResult {
    std::vector<std::size_t> fixed;    // the plan's documents written, as indices, in order
    std::vector<std::string> changed;  // documents that changed since they were read
    std::vector<std::string> failed;   // "PATH: reason" of documents that could not be written
};

// Writes each document of the plan in place, each atomically (a new file beside it, renamed
// over it, with its permissions). Refuses everything when a document is no longer the text the
// plan read (or was already changed when the plan was made): then nothing is written.
FixResult ApplyFixes(const FixPlan& plan);
