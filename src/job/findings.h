// What a search found, link by link and file by file, for the front ends that list it or write
// it as JSON: taken from the record tree in the job's exit steps, before the tree is released.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "store/link_list.h"

// One link record of a document.
struct LinkFinding {
    std::string document;        // the document's file name, as its "Processing:" line shows it
    unsigned long line = 0;      // line of the link's first occurrence in the document
    std::string tag;             // "A", "IMG", ...; "BACKGROUND" for the BACKGROUND of a BODY
    std::string link;            // the link as written
    std::string path;            // the file name it maps to; empty for links to other servers
    unsigned long uses = 0;      // occurrences in the document
    bool local = false;          // a file of this site (under the document or the server root)
    bool found = false;          // local: the file exists
    bool remote = false;         // a link to another web server
    bool otherScheme = false;    // mailto:, ftp:, a fragment alone, ...: not checked
    bool checked = false;        // remote: the link was checked
    long httpStatus = 0;         // remote: the first answer's status, or a failure code
    long finalHTTP = 0;          // remote: the outcome after the redirects
    std::string movedTo;         // remote: the first answer's Location
    std::string note;            // remote: the readable outcome
    bool anchorMissing = false;  // local: the "#name" names no anchor of the target (CheckAnchors)
    // The link that most likely fixes this one, written like it: for a missing local file a
    // file of the tree, for a remote link that moved for good (301, 308) where it went; empty
    // when there is none.
    std::string suggestion;
    bool unverified = false;  // remote: the server would not tell (999, a bot challenge, 429)
    bool accepted = false;    // remote: OK because HTTPAccept names its final status
    bool excluded = false;    // remote: an exclusion matched, so it was not requested
    bool cached = false;      // remote: the outcome of an earlier run, from the cache

    bool Broken() const { return local && (!found || anchorMissing); }
    bool Failed() const {
        return checked && !unverified && !accepted && (finalHTTP < 100 || finalHTTP >= 400);
    }
    bool Unverified() const { return checked && unverified; }
    bool Redirected() const {
        return checked && httpStatus >= 300 && httpStatus < 400 && !movedTo.empty();
    }
    // Why the link is a finding: "not found: PATH" (with "; did you mean NEW?" when there is a
    // suggestion), "anchor not found: #name", the remote outcome, "moved to URL"; empty when it
    // is none.
    std::string Reason() const;
};

// One file that no link reaches.
struct FileFinding {
    std::string path;
    unsigned long size = 0;
    bool document = false;
};

struct SearchFindings {
    bool filled = false;
    bool orphansChecked = false;
    std::vector<LinkFinding> links;      // in the order of the tree: document by document
    std::vector<FileFinding> unmatched;  // files no link reaches (the top page excepted)
    // A crawl's documents that links reach and no sitemap of the site lists (LLS_NOTINSITEMAP).
    std::vector<FileFinding> notInSitemap;
};

// What a finding is, for a front end that shows every kind side by side.
enum class FindingKind {
    kBrokenLink,     // a local link to a file that does not exist
    kMissingAnchor,  // a local link whose "#name" its target does not hold
    kFailedURL,      // a remote link whose check failed or ended with 400 or more
    kUnverifiedURL,  // a remote link whose server would not tell (999, a bot challenge, 429)
    kRedirect,       // a remote link whose server redirected it
    kUnmatchedFile,  // a file that no link reaches
};
inline constexpr int kFindingKinds = 6;

// The kind of a link record as a finding, the first that holds in the order of FindingKind
// (as the batch listing ranks them); nothing when the link is in order.
std::optional<FindingKind> KindOf(const LinkFinding& link);
// "broken link", "missing anchor", "failing URL", "unverified URL", "redirect", "unmatched
// file".
const char* FindingKindName(FindingKind kind);
// Why a link is a finding of that kind: its Reason(), and for a redirect also the outcome
// after it ("moved to URL (note)"), with "; did you mean NEW?" when it has a suggestion.
std::string ReasonFor(const LinkFinding& link, FindingKind kind);
// Why an unmatched file is one.
inline constexpr const char* kUnmatchedReason = "no link reaches it";

// Which link records a front end wants kept.
enum class FindingsScope {
    kNone,
    kProblems,  // the broken, failed, unverified and redirected links only (a listing of them)
    kAll,       // every link record (a JSON document of the whole site)
};

// Collects the findings of the tree at root: the link records scope names, and the unmatched
// files when orphansChecked. expectedLinks: room made at once for that many link findings (the
// tree's counts give it), so that a list of a million does not grow by doubling.
void CollectFindings(LinkRecord* root, bool orphansChecked, FindingsScope scope,
                     SearchFindings* findings, std::size_t expectedLinks = 0);

struct ScanSummary;

// Takes the findings of a whole site one at a time, as the job's exit steps visit the tree, so
// that a front end can write them out without holding them all: Begin with the counts, then
// every link record, every unmatched file and every crawled page no sitemap lists in the order
// of CollectFindings, then End.
class FindingsStream {
  public:
    virtual ~FindingsStream() = default;
    virtual void Begin(const ScanSummary& summary) = 0;
    virtual void Link(const LinkFinding& link) = 0;
    virtual void Unmatched(const FileFinding& file) = 0;
    virtual void NotInSitemap(const FileFinding& page) = 0;
    virtual void End() = 0;
};

// Hands every link record of the tree at root, the unmatched files when orphansChecked, and a
// crawl's pages no sitemap lists, to out (between Begin and End, which the caller makes).
void StreamFindings(LinkRecord* root, bool orphansChecked, FindingsStream& out);
