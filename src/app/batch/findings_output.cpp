/*
 * Turns the findings of a search into plain text lines or into one JSON document. ParseListKinds
 * reads the wanted kinds into flags, and ListFindings applies them to the links first and to the
 * unmatched files after. WriteFindingsJSON takes no such filter: it passes each link through
 * LinkJSON, serialises the whole document in memory and only then starts to write. Bad words and
 * failed writes come back as return values, so the caller has to look at them.
 */
#include "app/batch/findings_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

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

std::string LinkLine(const LinkFinding& f, const std::string& reason) {
    std::string line = f.document;
    line += ':';
    line += std::to_string(f.line);
    line += ": [";
    line += f.tag;
    line += "] ";
    line += f.link;
    line += " -> ";
    line += reason;
    return EscapeControls(line);
}

// Every record carries the same keys; null stands where a value does not apply to the link.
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
    if (f.checked) {
        j["http_status"] = f.httpStatus;
        j["final_status"] = f.finalHTTP;
        j["moved_to"] = f.movedTo.empty() ? Json(nullptr) : Json(ValidUTF8(f.movedTo));
        j["note"] = ValidUTF8(f.note);
    } else {
        j["http_status"] = nullptr;
        j["final_status"] = nullptr;
        j["moved_to"] = nullptr;
        j["note"] = nullptr;
    }
    j["broken"] = f.Broken() || f.Failed();
    j["redirected"] = f.Redirected();
    return j;
}

}  // namespace

// Words add up, so a repeated one does no harm. The first unknown word ends the parsing and drops
// the kinds gathered so far; bad must not be null.
std::optional<ListKinds> ParseListKinds(const std::string& text, std::string* bad) {
    ListKinds kinds;
    for (const std::string& word : SplitList(text)) {
        if (EqualNoCase(word, "broken")) {
            kinds.broken = true;
        } else if (EqualNoCase(word, "orphans")) {
            kinds.orphans = true;
        } else if (EqualNoCase(word, "redirects")) {
            kinds.redirects = true;
        } else if (EqualNoCase(word, "all")) {
            kinds.broken = kinds.orphans = kinds.redirects = true;
        } else {
            *bad = word;
            return std::nullopt;
        }
    }
    // A list that yields no word at all is refused too, with the whole text as the bad word.
    if (!kinds.Any()) {
        *bad = text;
        return std::nullopt;
    }
    return kinds;
}

void ListFindings(const ListKinds& kinds, const SearchFindings& findings, std::FILE* out) {
    for (const LinkFinding& f : findings.links) {
        std::string reason;
        // A link gives at most one line: if it is both broken and redirected, the broken reason
        // wins when both kinds are asked for, and the redirect shows when only redirects are.
        if (kinds.broken && (f.Broken() || f.Failed())) {
            reason = f.Reason();
        } else if (kinds.redirects && f.Redirected()) {
            reason = "moved to " + f.movedTo;
            if (!f.note.empty()) reason += " (" + f.note + ")";
        }
        if (reason.empty()) continue;
        std::fprintf(out, "%s\n", LinkLine(f, reason).c_str());
    }
    if (kinds.orphans) {
        for (const FileFinding& file : findings.unmatched) {
            std::fprintf(
                out, "%s\n",
                EscapeControls(file.path + ": unmatched file -> no link reaches it").c_str());
        }
    }
    std::fflush(out);
}

std::string WriteFindingsJSON(const std::string& path, const ScanSummary& summary,
                              const SearchFindings& findings) {
    Json doc;
    // A null missing_anchors means that anchors were not checked, while 0 means that they were and
    // none was missing.
    doc["summary"] = {
        {"directories", summary.directories},
        {"documents", summary.documents},
        {"other_files", summary.otherFiles},
        {"links", summary.links},
        {"broken_local_links", summary.brokenLocal},
        {"missing_files", summary.missingFiles},
        {"failed_remote_checks", summary.failedRemote},
        {"redirected_links", summary.redirected},
        {"unmatched_files", summary.unmatchedFiles},
        {"missing_anchors", summary.anchorsChecked ? Json(summary.missingAnchors) : Json(nullptr)},
        {"orphans_checked", summary.orphansChecked}};
    Json links = Json::array();
    for (const LinkFinding& f : findings.links) links.push_back(LinkJSON(f));
    doc["links"] = std::move(links);
    Json files = Json::array();
    for (const FileFinding& f : findings.unmatched) {
        // The library makes an object, not a nested array, of a braced list whose items are all
        // pairs starting with a string.
        files.push_back({{"path", ValidUTF8(f.path)}, {"size", f.size}, {"document", f.document}});
    }
    doc["unmatched_files"] = std::move(files);
    const std::string text = doc.dump(2) + "\n";
    if (path == "-") {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
        return std::ferror(stdout) ? "cannot write the JSON output to standard output" : "";
    }
    // Written beside its place under a name of its own, then renamed over it: a failed run
    // never leaves half a file, and nothing already there is written through.
    std::string temp = path + ".XXXXXX";
    // mkstemp replaces the X's in temp itself, so the rename and unlink below use the real name.
    int fd = mkstemp(temp.data());
    if (fd < 0) return "cannot write the JSON file " + path + ": " + std::strerror(errno);
    // mkstemp creates the file for its owner alone; this lets others read it.
    fchmod(fd, 0644);
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        // write may take fewer bytes than offered, so the loop goes on from done; an interrupted
        // call is simply repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    // The first error is kept in a variable, since later calls may change errno. EIO stands in if
    // errno is 0, so an incomplete text never counts as written.
    int error = done == text.size() ? 0 : (errno != 0 ? errno : EIO);
    // Closing can still report a failed write, so it must come before the rename that replaces the
    // old file.
    if (close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && std::rename(temp.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        unlink(temp.c_str());
        return "cannot write the JSON file " + path + ": " + std::strerror(error);
    }
    return "";
}
