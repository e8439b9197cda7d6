// The batch mode's findings without report macros: one line per finding after the summary
// (--list), or one document for a CI service (--format github, markdown, junit), and the whole
// search as one JSON document (--json).
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/file_text.h"
#include "job/findings.h"
#include "job/summary.h"

// Which findings --list prints.
struct ListKinds {
    bool broken = false;      // broken local links, missing anchors and failed remote checks
    bool orphans = false;     // files that no link reaches
    bool redirects = false;   // remote links whose server redirected them
    bool unverified = false;  // remote links whose server would not tell (999, a challenge, 429)
    bool sitemap = false;     // a crawl's pages that links reach but no sitemap lists
    bool Any() const { return broken || orphans || redirects || unverified || sitemap; }
};

// Parses "broken,orphans", "all", ...; nothing when a word is none of broken, orphans,
// redirects, unverified, sitemap, all (*bad then holds it).
std::optional<ListKinds> ParseListKinds(const std::string& text, std::string* bad);

// How the findings are written (--format).
enum class FindingsFormat {
    kText,      // one line per finding, as the status lines show text
    kGitHub,    // one GitHub Actions workflow command (::error / ::warning) per finding
    kMarkdown,  // a report for a CI job summary or an issue: counts, findings by target
    kJUnit,     // JUnit XML: a test case per document, a failure per finding
};

// "text", "github", "markdown" or "junit" (letter case ignored); nothing for another name.
std::optional<FindingsFormat> ParseFindingsFormat(const std::string& name);

// The findings of the asked kinds in the format, in the order of the tree. Text:
//   document:line: [TAG] link -> reason        (a broken link, a failed check, a redirect)
//   path: unmatched file -> no link reaches it  (an orphan)
//   URL: not in the sitemap -> links reach it, no sitemap lists it  (a crawl's page)
// control characters escaped as in the status lines. The other formats name files relative
// to workingDir when they lie below it (as a CI service, run in the checkout, wants them),
// else as the search found them. JUnit wants every link record (FindingsScope::kAll), so that
// each document with links is a test case; the others need only the problems.
std::string FormatFindings(FindingsFormat format, const ListKinds& kinds,
                           const ScanSummary& summary, const SearchFindings& findings,
                           const std::string& workingDir);

// Writes the summary, every link record, every unmatched file and (for a crawl) every page no
// sitemap lists as one JSON document to path
// ("-": standard output), link by link as the job's exit steps hand them on, so that the
// document is never held in memory whole. A file is written beside its place and renamed over
// it at the end (as ReplaceFile does). The same bytes as nlohmann's dump(2) of the whole
// document.
class JsonFindingsWriter : public FindingsStream {
  public:
    explicit JsonFindingsWriter(std::string path) : path_(std::move(path)) {}
    ~JsonFindingsWriter() override;
    JsonFindingsWriter(const JsonFindingsWriter&) = delete;
    JsonFindingsWriter& operator=(const JsonFindingsWriter&) = delete;

    void Begin(const ScanSummary& summary) override;
    void Link(const LinkFinding& link) override;
    void Unmatched(const FileFinding& file) override;
    void NotInSitemap(const FileFinding& page) override;
    void End() override;
    // After End: an empty text when the document was written, else why it was not.
    const std::string& Problem() const { return problem_; }

  private:
    void Put(const std::string& text);
    void Fail(const std::string& why);

    std::string path_;
    std::string temp_;  // the file written until End renames it; empty for standard output
    std::FILE* out_ = nullptr;
    bool anyLink_ = false;
    std::vector<FileFinding> unmatched_;  // written after the links; files no link reaches are few
    std::vector<FileFinding> unlisted_;   // a crawl's pages no sitemap lists, written last
    bool crawled_ = false;                // the summary is a crawl's
    std::string problem_;
};
