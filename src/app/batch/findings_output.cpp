#include "app/batch/findings_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "base/parallel.h"
#include "base/status.h"
#include "base/text.h"

namespace {

using Json = nlohmann::ordered_json;

// Texts from documents and disk may hold any bytes; JSON wants UTF-8. Invalid sequences
// become U+FFFD, so that one odd file name cannot make the whole document unwritable.
std::string ValidUTF8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        // The top bits of the lead byte give the length; 0 marks a byte that cannot start a
        // sequence, such as 0x80 or 0xFF.
        std::size_t len = c < 0x80           ? 1
                          : (c >> 5) == 0x6  ? 2
                          : (c >> 4) == 0xE  ? 3
                          : (c >> 3) == 0x1E ? 4
                                             : 0;
        // A sequence cut off by the end of the text fails here, before the loop could read past
        // it.
        bool ok = len > 0 && i + len <= text.size();
        for (std::size_t k = 1; ok && k < len; ++k) {
            ok = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        }
        if (ok && len > 1) {
            // Overlong forms, surrogates and values past U+10FFFF are not UTF-8 either.
            unsigned long cp = c & (0x7F >> len);
            // Each further byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82 and ends as
            // 0x20AC.
            for (std::size_t k = 1; k < len; ++k) {
                cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
            }
            // Indexed by length, the smallest value that needs so many bytes: C0 80 decodes to 0,
            // which is below 0x80, and is refused.
            static const unsigned long kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
            ok = cp >= kLeast[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        }
        if (ok) {
            out.append(text, i, len);
            i += len;
        } else {
            // Only one byte is given up, so a good character right after a bad byte survives; a
            // lone E2 82 therefore becomes two replacement characters.
            out += "\xEF\xBF\xBD";
            i += 1;
        }
    }
    return out;
}

// What a link record is as a finding of the asked kinds, if it is one.
std::optional<FindingKind> ProblemOf(const LinkFinding& f, const ListKinds& kinds) {
    if (kinds.broken) {
        if (f.local && !f.found) return FindingKind::kBrokenLink;
        if (f.Broken()) return FindingKind::kMissingAnchor;
        if (f.Failed()) return FindingKind::kFailedURL;
    }
    if (kinds.unverified && f.Unverified()) return FindingKind::kUnverifiedURL;
    if (kinds.redirects && f.Redirected()) return FindingKind::kRedirect;
    return std::nullopt;
}

// "[TAG] link -> reason", unescaped.
std::string LinkMessage(const LinkFinding& f, const std::string& reason) {
    std::string message = "[";
    message += f.tag;
    message += "] ";
    message += f.link;
    message += " -> ";
    message += reason;
    return message;
}

// "document:line: [TAG] link -> reason", unescaped.
std::string LinkLine(const LinkFinding& f, const std::string& reason) {
    std::string line = f.document;
    line += ':';
    line += std::to_string(f.line);
    line += ": ";
    line += LinkMessage(f, reason);
    return line;
}

const char kOrphanMessage[] = "unmatched file -> no link reaches it";
const char kUnlistedMessage[] = "not in the sitemap -> links reach it, no sitemap lists it";

std::string OrphanLine(const FileFinding& file) { return file.path + ": " + kOrphanMessage; }
std::string UnlistedLine(const FileFinding& page) { return page.path + ": " + kUnlistedMessage; }

// A path as the CI formats name it: relative to the working directory when it lies below it,
// else as the search found it (a relative path already is relative to it).
std::string ShownPath(const std::string& path, const std::string& workingDir) {
    namespace fs = std::filesystem;
    const fs::path p(path);
    if (workingDir.empty() || !p.is_absolute()) return path;
    const fs::path relative = p.lexically_normal().lexically_relative(fs::path(workingDir));
    if (relative.empty() || *relative.begin() == ".." || relative == ".") return path;
    return relative.string();
}

std::string TextFindings(const ListKinds& kinds, const SearchFindings& findings) {
    // The lines of the links in pieces of this many findings, made on the cores side by side
    // and joined in order: a big site's listing takes a few hundred thousand lines.
    constexpr std::size_t kPiece = 16384;
    const std::vector<LinkFinding>& links = findings.links;
    std::vector<std::string> pieces((links.size() + kPiece - 1) / kPiece);
    RunTasks(pieces.size(), StepThreads(), [&](std::size_t number, unsigned) {
        std::string& piece = pieces[number];
        const std::size_t end = std::min(links.size(), (number + 1) * kPiece);
        for (std::size_t i = number * kPiece; i < end; ++i) {
            if (auto problem = ProblemOf(links[i], kinds)) {
                AppendEscapedControls(LinkLine(links[i], ReasonFor(links[i], *problem)), &piece);
                piece += '\n';
            }
        }
    });
    std::size_t bytes = 0;
    for (const std::string& piece : pieces) bytes += piece.size();
    std::string out;
    out.reserve(bytes);
    for (std::string& piece : pieces) {
        out += piece;
        std::string().swap(piece);
    }
    if (kinds.orphans) {
        for (const FileFinding& file : findings.unmatched) {
            AppendEscapedControls(OrphanLine(file), &out);
            out += '\n';
        }
    }
    if (kinds.sitemap) {
        for (const FileFinding& page : findings.notInSitemap) {
            AppendEscapedControls(UnlistedLine(page), &out);
            out += '\n';
        }
    }
    return out;
}

// --- GitHub Actions workflow commands ---------------------------------------------------------

// Text for a workflow command, escaped as the runner decodes it: "%", CR and LF as %25, %0D and
// %0A, and in a property value also ":" and "," (which end the value) as %3A and %2C. Other
// control characters are shown as the status lines show them, invalid UTF-8 as U+FFFD.
std::string CommandText(const std::string& raw, bool property) {
    const std::string text = ValidUTF8(raw);
    std::string out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find_first_of("\r\n", start);
        for (char c : EscapeControls(std::string_view(text).substr(start, end - start))) {
            if (c == '%') {
                out += "%25";
            } else if (property && c == ':') {
                out += "%3A";
            } else if (property && c == ',') {
                out += "%2C";
            } else {
                out += c;
            }
        }
        if (end == std::string::npos) break;
        out += text[end] == '\r' ? "%0D" : "%0A";
        start = end + 1;
    }
    return out;
}

// "::level file=F,line=N,title=T::message" (without line when it is 0).
std::string WorkflowCommand(const char* level, const std::string& file, unsigned long line,
                            const char* title, const std::string& message) {
    std::string out = "::";
    out += level;
    out += " file=";
    out += CommandText(file, true);
    if (line > 0) {
        out += ",line=";
        out += std::to_string(line);
    }
    out += ",title=";
    out += CommandText(title, true);
    out += "::";
    out += CommandText(message, false);
    out += '\n';
    return out;
}

std::string GitHubFindings(const ListKinds& kinds, const SearchFindings& findings,
                           const std::string& workingDir) {
    std::string out;
    for (const LinkFinding& f : findings.links) {
        auto problem = ProblemOf(f, kinds);
        if (!problem) continue;
        static const char* const kTitles[] = {"Broken link", "Missing anchor",
                                              "Failed remote check", "Unverified remote check",
                                              "Redirected link"};
        const bool warning =
            *problem == FindingKind::kRedirect || *problem == FindingKind::kUnverifiedURL;
        out += WorkflowCommand(warning ? "warning" : "error", ShownPath(f.document, workingDir),
                               f.line, kTitles[static_cast<int>(*problem)],
                               LinkMessage(f, ReasonFor(f, *problem)));
    }
    if (kinds.orphans) {
        for (const FileFinding& file : findings.unmatched) {
            out += WorkflowCommand("warning", ShownPath(file.path, workingDir), 0, "Unmatched file",
                                   kOrphanMessage);
        }
    }
    if (kinds.sitemap) {
        for (const FileFinding& page : findings.notInSitemap) {
            out += WorkflowCommand("warning", ShownPath(page.path, workingDir), 0,
                                   "Not in the sitemap", kUnlistedMessage);
        }
    }
    return out;
}

// --- Markdown -----------------------------------------------------------------------------------

// A code span that shows text as it is, whatever it holds: the fence is one backtick longer than
// the longest run inside, so that none ends it early; a space on each side (which the renderer
// takes off again) when the text begins or ends with a backtick or with blanks on both sides.
// Control characters are escaped first: a line break would end the list item, and the next
// line could start a heading or a link definition.
std::string CodeSpan(const std::string& raw) {
    const std::string text = ValidUTF8(EscapeControls(raw));
    if (text.empty()) return "*(empty)*";
    std::size_t longest = 0;
    std::size_t run = 0;
    for (char c : text) {
        run = c == '`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    const std::string fence(longest + 1, '`');
    const bool blanksOnly = text.find_first_not_of(' ') == std::string::npos;
    const bool pad = text.front() == '`' || text.back() == '`' ||
                     (!blanksOnly && text.front() == ' ' && text.back() == ' ');
    const char* space = pad ? " " : "";
    return fence + space + text + space + fence;
}

// Plain text with every ASCII punctuation character backslash-escaped: it then means nothing to
// Markdown (no tag, link, entity, emphasis or list marker), and shows as written.
std::string PlainText(const std::string& raw) {
    std::string out;
    for (char c : ValidUTF8(EscapeControls(raw))) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80 && std::ispunct(u) != 0) out += '\\';
        out += c;
    }
    return out;
}

std::string Counted(unsigned long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The findings of one kind grouped by what they lead to, in the order of first appearance.
struct FindingGroup {
    std::string heading;             // Markdown
    std::vector<std::string> items;  // Markdown, one list item each
};

class GroupedFindings {
  public:
    void Add(const std::string& key, const std::string& heading, std::string item) {
        auto [at, added] = index_.try_emplace(key, groups_.size());
        if (added) groups_.push_back({heading, {}});
        groups_[at->second].items.push_back(std::move(item));
    }
    void Write(const char* title, std::string* out) const {
        if (groups_.empty()) return;
        *out += "\n## ";
        *out += title;
        *out += "\n";
        for (const FindingGroup& group : groups_) {
            *out += "\n### " + group.heading + "\n\n";
            for (const std::string& item : group.items) *out += "- " + item + "\n";
        }
    }
    bool Empty() const { return groups_.empty(); }

  private:
    std::vector<FindingGroup> groups_;
    std::map<std::string, std::size_t> index_;
};

std::string SummaryTable(const ScanSummary& s) {
    std::string out = "| What | Count |\n| --- | ---: |\n";
    auto row = [&](const char* what, unsigned long n) {
        out += "| ";
        out += what;
        out += " | " + std::to_string(n) + " |\n";
    };
    row("Directories", s.directories);
    row("Documents", s.documents);
    row("Other files", s.otherFiles);
    row("Links", s.links);
    row("Broken local links", s.brokenLocal);
    row("Missing files", s.missingFiles);
    if (s.anchorsChecked) row("Missing anchors", s.missingAnchors);
    row("Failed remote checks", s.failedRemote);
    row("Unverified remote checks", s.unverifiedRemote);
    row("Excluded remote links", s.excludedRemote);
    row("Redirected links", s.redirected);
    if (s.orphansChecked) row("Unmatched files", s.unmatchedFiles);
    if (s.crawled) row("Pages not in the sitemap", s.notInSitemap);
    return out;
}

std::string MarkdownFindings(const ListKinds& kinds, const ScanSummary& summary,
                             const SearchFindings& findings, const std::string& workingDir) {
    const unsigned long broken =
        summary.brokenLocal + summary.missingAnchors + summary.failedRemote;
    std::string out = "# Vexlink: " +
                      (broken == 0 ? std::string("no broken links")
                                   : Counted(broken, "broken link", "broken links")) +
                      "\n\n" + SummaryTable(summary);
    GroupedFindings missingFiles, missingAnchors, failedChecks, unverified, redirects;
    for (const LinkFinding& f : findings.links) {
        auto problem = ProblemOf(f, kinds);
        if (!problem) continue;
        std::string item = CodeSpan(ShownPath(f.document, workingDir)) + ":" +
                           std::to_string(f.line) + " (" + CodeSpan(f.link) + ")";
        if (!f.suggestion.empty()) item += ": did you mean " + CodeSpan(f.suggestion) + "?";
        const std::string target = ShownPath(f.path, workingDir);
        switch (*problem) {
            case FindingKind::kBrokenLink:
                missingFiles.Add(f.path, CodeSpan(target), item);
                break;
            case FindingKind::kMissingAnchor: {
                const std::size_t hash = f.link.find('#');
                const std::string anchor = hash == std::string::npos ? "" : f.link.substr(hash);
                missingAnchors.Add(f.path + anchor, CodeSpan(target + anchor), item);
                break;
            }
            case FindingKind::kFailedURL:
                failedChecks.Add(f.link, CodeSpan(f.link) + ": " + PlainText(f.Reason()), item);
                break;
            case FindingKind::kUnverifiedURL:
                unverified.Add(f.link, CodeSpan(f.link) + ": " + PlainText(f.Reason()), item);
                break;
            case FindingKind::kRedirect: {
                std::string heading = CodeSpan(f.link) + " moved to " + CodeSpan(f.movedTo);
                if (!f.note.empty()) heading += " (" + PlainText(f.note) + ")";
                redirects.Add(f.link, heading, item);
                break;
            }
            case FindingKind::kUnmatchedFile:  // a file, never a link's kind
                break;
        }
    }
    missingFiles.Write("Missing files", &out);
    missingAnchors.Write("Missing anchors", &out);
    failedChecks.Write("Failed remote checks", &out);
    unverified.Write("Unverified remote checks", &out);
    redirects.Write("Redirected links", &out);
    const bool orphans = kinds.orphans && !findings.unmatched.empty();
    if (orphans) {
        out += "\n## Unmatched files\n\n";
        for (const FileFinding& file : findings.unmatched) {
            out += "- " + CodeSpan(ShownPath(file.path, workingDir)) + "\n";
        }
    }
    const bool unlisted = kinds.sitemap && !findings.notInSitemap.empty();
    if (unlisted) {
        out += "\n## Pages not in the sitemap\n\n";
        for (const FileFinding& page : findings.notInSitemap) {
            out += "- " + CodeSpan(ShownPath(page.path, workingDir)) + "\n";
        }
    }
    if (missingFiles.Empty() && missingAnchors.Empty() && failedChecks.Empty() &&
        unverified.Empty() && redirects.Empty() && !orphans && !unlisted) {
        std::vector<const char*> names;
        if (kinds.broken) names.push_back("broken links");
        if (kinds.unverified) names.push_back("unverified links");
        if (kinds.redirects) names.push_back("redirected links");
        if (kinds.orphans) names.push_back("unmatched files");
        // Only a crawl reads sitemaps.
        if (kinds.sitemap && summary.crawled) names.push_back("pages missing from the sitemap");
        std::string none = "\nNo ";
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i > 0) none += i + 1 == names.size() ? " or " : ", ";
            none += names[i];
        }
        out += none + " found.\n";
    }
    return out;
}

// --- JUnit XML ----------------------------------------------------------------------------------

// Text for an XML attribute or element: control characters escaped as in the status lines
// (XML 1.0 forbids most of them), invalid UTF-8 and the non-characters U+FFFE and U+FFFF as
// U+FFFD, and the five markup characters as entities.
std::string XmlText(const std::string& raw) {
    const std::string text = ValidUTF8(EscapeControls(raw));
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else if (c == '"') {
            out += "&quot;";
        } else if (c == '\'') {
            out += "&apos;";
        } else if (text.compare(i, 2, "\xEF\xBF") == 0 && i + 2 < text.size() &&
                   (text[i + 2] == '\xBE' || text[i + 2] == '\xBF')) {
            out += "\xEF\xBF\xBD";
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

struct TestCase {
    const char* classname;
    std::string name;
    std::string failures;  // XML of its <failure> elements
};

std::string FailureXml(const char* type, const std::string& message, const std::string& body) {
    return "      <failure message=\"" + XmlText(message) + "\" type=\"" + type + "\">" +
           XmlText(body) + "</failure>\n";
}

std::string JUnitFindings(const ListKinds& kinds, const SearchFindings& findings,
                          const std::string& workingDir) {
    // One test case per document that has links, in the order of the tree; it fails with a
    // failure per finding. Then one per unmatched file, when those are asked for.
    std::vector<TestCase> cases;
    std::map<std::string, std::size_t> byDocument;
    for (const LinkFinding& f : findings.links) {
        auto [at, added] = byDocument.try_emplace(f.document, cases.size());
        if (added) cases.push_back({"vexlink", ShownPath(f.document, workingDir), ""});
        auto problem = ProblemOf(f, kinds);
        if (!problem) continue;
        static const char* const kTypes[] = {"broken", "anchor", "failed", "unverified",
                                             "redirect"};
        const std::string reason = ReasonFor(f, *problem);
        cases[at->second].failures += FailureXml(kTypes[static_cast<int>(*problem)],
                                                 LinkMessage(f, reason), LinkLine(f, reason));
    }
    if (kinds.orphans) {
        for (const FileFinding& file : findings.unmatched) {
            cases.push_back({"vexlink.unmatched", ShownPath(file.path, workingDir),
                             FailureXml("orphan", kOrphanMessage, OrphanLine(file))});
        }
    }
    if (kinds.sitemap) {
        for (const FileFinding& page : findings.notInSitemap) {
            cases.push_back({"vexlink.sitemap", ShownPath(page.path, workingDir),
                             FailureXml("sitemap", kUnlistedMessage, UnlistedLine(page))});
        }
    }
    std::size_t failed = 0;
    for (const TestCase& c : cases) failed += c.failures.empty() ? 0 : 1;
    const std::string counts = "tests=\"" + std::to_string(cases.size()) + "\" failures=\"" +
                               std::to_string(failed) + "\" errors=\"0\"";
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<testsuites name=\"vexlink\" " + counts + ">\n";
    out += "  <testsuite name=\"links\" " + counts + " skipped=\"0\">\n";
    for (const TestCase& c : cases) {
        out += "    <testcase classname=\"";
        out += c.classname;
        out += "\" name=\"" + XmlText(c.name) + "\"";
        out += c.failures.empty() ? "/>\n" : ">\n" + c.failures + "    </testcase>\n";
    }
    out += "  </testsuite>\n</testsuites>\n";
    return out;
}

Json LinkJSON(const LinkFinding& f) {
    Json j;
    j["document"] = ValidUTF8(f.document);
    j["line"] = f.line;
    j["tag"] = f.tag;
    j["link"] = ValidUTF8(f.link);
    j["kind"] = f.local ? "local" : f.remote ? "remote" : "other";
    j["path"] = f.local ? Json(ValidUTF8(f.path)) : Json(nullptr);
    j["uses"] = f.uses;
    j["found"] = f.local ? Json(f.found) : Json(nullptr);
    j["anchor_missing"] = f.anchorMissing;
    j["suggestion"] = f.suggestion.empty() ? Json(nullptr) : Json(ValidUTF8(f.suggestion));
    if (f.checked) {
        j["http_status"] = f.httpStatus;
        j["final_status"] = f.finalHTTP;
        j["moved_to"] = f.movedTo.empty() ? Json(nullptr) : Json(ValidUTF8(f.movedTo));
        j["note"] = ValidUTF8(f.note);
    } else {
        j["http_status"] = nullptr;
        j["final_status"] = nullptr;
        j["moved_to"] = nullptr;
        j["note"] = f.excluded ? Json(ValidUTF8(f.note)) : Json(nullptr);
    }
    j["broken"] = f.Broken() || f.Failed();
    j["redirected"] = f.Redirected();
    j["unverified"] = f.Unverified();
    j["accepted"] = f.accepted;
    j["excluded"] = f.excluded;
    j["cached"] = f.cached;
    return j;
}

}  // namespace

std::optional<ListKinds> ParseListKinds(const std::string& text, std::string* bad) {
    ListKinds kinds;
    for (const std::string& word : SplitList(text)) {
        if (EqualNoCase(word, "broken")) {
            kinds.broken = true;
        } else if (EqualNoCase(word, "orphans")) {
            kinds.orphans = true;
        } else if (EqualNoCase(word, "redirects")) {
            kinds.redirects = true;
        } else if (EqualNoCase(word, "unverified")) {
            kinds.unverified = true;
        } else if (EqualNoCase(word, "sitemap")) {
            kinds.sitemap = true;
        } else if (EqualNoCase(word, "all")) {
            kinds.broken = kinds.orphans = kinds.redirects = kinds.unverified = kinds.sitemap =
                true;
        } else {
            *bad = word;
            return std::nullopt;
        }
    }
    if (!kinds.Any()) {
        *bad = text;
        return std::nullopt;
    }
    return kinds;
}

std::optional<FindingsFormat> ParseFindingsFormat(const std::string& name) {
    if (EqualNoCase(name, "text")) return FindingsFormat::kText;
    if (EqualNoCase(name, "github")) return FindingsFormat::kGitHub;
    if (EqualNoCase(name, "markdown")) return FindingsFormat::kMarkdown;
    if (EqualNoCase(name, "junit")) return FindingsFormat::kJUnit;
    return std::nullopt;
}

std::string FormatFindings(FindingsFormat format, const ListKinds& kinds,
                           const ScanSummary& summary, const SearchFindings& findings,
                           const std::string& workingDir) {
    switch (format) {
        case FindingsFormat::kText:
            return TextFindings(kinds, findings);
        case FindingsFormat::kGitHub:
            return GitHubFindings(kinds, findings, workingDir);
        case FindingsFormat::kMarkdown:
            return MarkdownFindings(kinds, summary, findings, workingDir);
        case FindingsFormat::kJUnit:
            return JUnitFindings(kinds, findings, workingDir);
    }
    return "";
}

namespace {

// A dump(2) of a value nested depth levels deep: every line after the first indented by
// 2 x depth blanks more.
std::string Nested(const Json& value, int depth) {
    std::string text = value.dump(2);
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    const std::string indent(static_cast<std::size_t>(2 * depth), ' ');
    for (char c : text) {
        out.push_back(c);
        if (c == '\n') out += indent;
    }
    return out;
}

}  // namespace

JsonFindingsWriter::~JsonFindingsWriter() {
    if (out_ != nullptr && out_ != stdout) std::fclose(out_);
    if (!temp_.empty()) unlink(temp_.c_str());
}

void JsonFindingsWriter::Fail(const std::string& why) {
    if (problem_.empty()) problem_ = why;
}

void JsonFindingsWriter::Put(const std::string& text) {
    if (out_ != nullptr) std::fwrite(text.data(), 1, text.size(), out_);
}

void JsonFindingsWriter::Begin(const ScanSummary& summary) {
    if (path_ == "-") {
        out_ = stdout;
    } else {
        // Beside its place under a name of its own, then renamed over it: a failed run never
        // leaves half a file, and nothing already there is written through.
        std::string temp = path_ + ".XXXXXX";
        int fd = mkstemp(temp.data());
        if (fd < 0) {
            Fail(std::strerror(errno));
            return;
        }
        fchmod(fd, 0644);
        out_ = fdopen(fd, "w");
        if (out_ == nullptr) {
            Fail(std::strerror(errno));
            close(fd);
            unlink(temp.c_str());
            return;
        }
        temp_ = std::move(temp);
        static thread_local char buffer[1 << 16];
        setvbuf(out_, buffer, _IOFBF, sizeof buffer);
    }
    Json counts = {
        {"directories", summary.directories},
        {"documents", summary.documents},
        {"other_files", summary.otherFiles},
        {"links", summary.links},
        {"broken_local_links", summary.brokenLocal},
        {"missing_files", summary.missingFiles},
        {"failed_remote_checks", summary.failedRemote},
        {"unverified_remote_checks", summary.unverifiedRemote},
        {"excluded_remote_links", summary.excludedRemote},
        {"cached_remote_checks", summary.cachedRemote},
        {"redirected_links", summary.redirected},
        {"unmatched_files", summary.unmatchedFiles},
        {"missing_anchors", summary.anchorsChecked ? Json(summary.missingAnchors) : Json(nullptr)},
        {"orphans_checked", summary.orphansChecked}};
    // A crawl only: the bounds it reached (an empty list when none) and the pages no sitemap
    // lists, so a walk's document stays as it was.
    if (summary.crawled) {
        counts["crawl_bounds_reached"] = summary.crawlBounds;
        counts["not_in_sitemap"] = summary.notInSitemap;
        crawled_ = true;
    }
    Put("{\n  \"summary\": " + Nested(counts, 1) + ",\n  \"links\": [");
}

void JsonFindingsWriter::Link(const LinkFinding& link) {
    Put((anyLink_ ? ",\n    " : "\n    ") + Nested(LinkJSON(link), 2));
    anyLink_ = true;
}

void JsonFindingsWriter::Unmatched(const FileFinding& file) { unmatched_.push_back(file); }

void JsonFindingsWriter::NotInSitemap(const FileFinding& page) { unlisted_.push_back(page); }

namespace {

// ",\n  \"NAME\": [...]" of files, each as the unmatched files are written.
std::string FileList(const char* name, const std::vector<FileFinding>& files) {
    std::string out = ",\n  \"";
    out += name;
    out += "\": [";
    for (std::size_t i = 0; i < files.size(); ++i) {
        const FileFinding& f = files[i];
        Json j = {{"path", ValidUTF8(f.path)}, {"size", f.size}, {"document", f.document}};
        out += (i > 0 ? ",\n    " : "\n    ") + Nested(j, 2);
    }
    out += files.empty() ? "]" : "\n  ]";
    return out;
}

}  // namespace

void JsonFindingsWriter::End() {
    if (out_ == nullptr) {
        Fail("nothing to write");
    } else {
        Put(anyLink_ ? "\n  ]" : "]");
        Put(FileList("unmatched_files", unmatched_));
        // A crawl's pages that links reach and no sitemap lists.
        if (crawled_) Put(FileList("not_in_sitemap", unlisted_));
        Put("\n}\n");
        unmatched_.clear();
        unlisted_.clear();
        if (out_ == stdout) {
            std::fflush(stdout);
            if (std::ferror(stdout)) {
                problem_ = "cannot write the JSON output to standard output";
            }
            out_ = nullptr;
            return;
        }
        bool failed = std::ferror(out_) != 0;
        int error = failed ? (errno != 0 ? errno : EIO) : 0;
        if (std::fclose(out_) != 0 && error == 0) error = errno != 0 ? errno : EIO;
        out_ = nullptr;
        if (error == 0 && std::rename(temp_.c_str(), path_.c_str()) != 0) error = errno;
        if (error == 0) {
            temp_.clear();  // in place: nothing to remove
        } else {
            Fail(std::strerror(error));
        }
    }
    if (!problem_.empty() && path_ != "-") {
        problem_ = "cannot write the JSON file " + path_ + ": " + problem_;
    }
}
