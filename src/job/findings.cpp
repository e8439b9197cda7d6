/*
 * Turns the record tree into findings that a front end can list, either gathered in a
 * SearchFindings or handed one by one to a stream. Both ways share VisitFindings, which walks the
 * tree and sorts records into links, unmatched files and pages missing from the sitemaps, and
 * FindingOf, which copies a link record's flags and texts into a LinkFinding. KindOf and the
 * reason functions then work on that copy alone, without the tree. The order of their tests
 * matters, since one link can meet several conditions at once.
 */
#include "job/findings.h"

#include <strings.h>

#include <string>
#include <vector>

namespace {

// The outcome of a remote check as a reason, when the note is missing (a record filled by
// hand, or an old one).
std::string CodeText(long code) {
    switch (code) {
        case 1:
            return "host not found";
        case 2:
            return "no socket for the request";
        case 3:
            return "could not connect";
        case 4:
            return "request could not be sent";
        case 5:
            return "no answer from the server";
        case 6:
            return "secure connection failed";
        case 7:
            return "too many redirects";
        default:
            break;
    }
    // Negative codes share one text; a positive code outside the cases above is shown as an HTTP
    // status, so 404 gives "HTTP status 404".
    return code < 0 ? std::string("not an http URL") : "HTTP status " + std::to_string(code);
}

// Texts go into the finding's own strings, so it stays valid after the tree is released. The
// remote fields stay at their defaults for a local link, and the path and anchor fields for a
// remote one.
LinkFinding FindingOf(const LinkRecord* r) {
    LinkFinding f;
    f.document =
        r->document != nullptr && r->document->physical != nullptr ? r->document->physical : "";
    f.line = r->lineNo;
    const char* tag = RecordTypeName(r->recordType);
    f.tag = tag[0] != '\0' ? tag : (r->recordType == LLT_BODY ? "BACKGROUND" : "");
    f.link = r->Text();
    f.uses = r->accessCount;
    if (r->Suggestion() != nullptr) f.suggestion = r->Suggestion();
    f.remote = (r->status & LLS_HTTPOFFSITE) != 0;
    f.otherScheme = (r->status & LLS_OFFSITE) != 0;
    // Local is what remains when neither offsite flag is set; there is no flag of its own for it.
    f.local = !f.remote && !f.otherScheme;
    if (f.local) {
        f.path = r->physical != nullptr ? r->physical : "";
        f.found = (r->status & LLS_NOTFOUND) == 0;
        f.anchorMissing = (r->status & LLS_ANCHORMISSING) != 0;
    }
    if (f.remote) f.excluded = (r->status & LLS_EXCLUDED) != 0;
    // An excluded link may have no status and so miss the block below, yet its note should still
    // be shown.
    if (f.excluded && r->HttpNote() != nullptr) f.note = r->HttpNote();
    // A status of 0 means there is no outcome, so the link stays unchecked and cannot count as
    // failed, unverified or redirected.
    if (f.remote && r->HttpStatus() != 0) {
        f.checked = true;
        f.unverified = (r->status & LLS_UNVERIFIED) != 0;
        f.accepted = (r->status & LLS_ACCEPTED) != 0;
        f.cached = (r->status & LLS_CACHED) != 0;
        f.httpStatus = r->HttpStatus();
        // Without a separate final status the first answer is the final one: a plain 404 gives 404
        // in both fields.
        f.finalHTTP = r->FinalHTTP() != 0 ? r->FinalHTTP() : r->HttpStatus();
        if (r->MovedTo() != nullptr) f.movedTo = r->MovedTo();
        if (r->HttpNote() != nullptr) f.note = r->HttpNote();
    }
    return f;
}

}  // namespace

// Tests in the same order as KindOf, so that the text fits the kind. A change to the order in one
// needs the same change in the other.
std::string LinkFinding::Reason() const {
    if (local && !found) {
        return "not found: " + path +
               (suggestion.empty() ? "" : "; did you mean " + suggestion + "?");
    }
    if (anchorMissing) {
        std::size_t hash = link.find('#');
        // Shows the fragment alone: "page.html#top" gives "#top". A link without "#" is shown
        // whole.
        return "anchor not found: " + (hash == std::string::npos ? link : link.substr(hash));
    }
    if (Failed()) return !note.empty() ? note : CodeText(finalHTTP);
    if (Unverified()) return "unverified: " + (!note.empty() ? note : CodeText(finalHTTP));
    if (Redirected()) {
        return "moved to " + movedTo +
               (suggestion.empty() ? "" : "; did you mean " + suggestion + "?");
    }
    return "";
}

std::optional<FindingKind> KindOf(const LinkFinding& link) {
    if (link.local && !link.found) return FindingKind::kBrokenLink;
    // A missing file has been dealt with above, so Broken() can hold here only because of the
    // anchor.
    if (link.Broken()) return FindingKind::kMissingAnchor;
    if (link.Failed()) return FindingKind::kFailedURL;
    if (link.Unverified()) return FindingKind::kUnverifiedURL;
    // Comes last, so a link that answers 301 and ends at 404 is a failed URL, not a redirect.
    if (link.Redirected()) return FindingKind::kRedirect;
    return std::nullopt;
}

const char* FindingKindName(FindingKind kind) {
    switch (kind) {
        case FindingKind::kBrokenLink:
            return "broken link";
        case FindingKind::kMissingAnchor:
            return "missing anchor";
        case FindingKind::kFailedURL:
            return "failing URL";
        case FindingKind::kUnverifiedURL:
            return "unverified URL";
        case FindingKind::kRedirect:
            return "redirect";
        case FindingKind::kUnmatchedFile:
            return "unmatched file";
    }
    return "";
}

std::string ReasonFor(const LinkFinding& link, FindingKind kind) {
    // Reason() leaves the note out of its redirect text, so that kind is put together here, with
    // the note between the target and the suggestion.
    if (kind != FindingKind::kRedirect) return link.Reason();
    std::string reason = "moved to " + link.movedTo;
    if (!link.note.empty()) reason += " (" + link.note + ")";
    if (!link.suggestion.empty()) reason += "; did you mean " + link.suggestion + "?";
    return reason;
}

namespace {

// Visits the tree at root depth first in chain order, as the report does, without recursion (a
// site's tree may be deeper than the worker's stack allows): onLink for each link record,
// onFile for each file no link reaches (when orphansChecked), onUnlisted for each document of a
// crawl that no sitemap lists.
template <typename OnLink, typename OnFile, typename OnUnlisted>
void VisitFindings(LinkRecord* root, bool orphansChecked, OnLink onLink, OnFile onFile,
                   OnUnlisted onUnlisted) {
    if (root == nullptr) return;
    // The root itself is never visited; its file name is kept to spare the top page from the
    // unmatched files, whatever its case.
    const char* top = root->physical;
    std::vector<LinkRecord*> pending;
    if (root->firstChild != nullptr) pending.push_back(root->FirstChild());
    while (!pending.empty()) {
        LinkRecord* r = pending.back();
        pending.pop_back();
        // The sibling goes on the stack before the child, so the child is popped first. With A
        // holding A1 and followed by B, the order is A, A1, B. Pushing them the other way round
        // would visit B before A1.
        if (r->nextSibling != nullptr) pending.push_back(r->NextSibling());
        // Stands apart from the chain below because a file can be both unlisted and unmatched, and
        // is then reported to both callbacks.
        if (!(r->status & LLS_HTMLTAG) && (r->status & LLS_NOTINSITEMAP)) {
            onUnlisted(FileFinding{r->physical.CStr(), r->FileSize(), (r->status & LLS_HTML) != 0});
        }
        if (r->status & LLS_HTMLTAG) {
            onLink(r);
        } else if (!(r->status & LLS_DIRECTORY) && orphansChecked && !(r->status & LLS_MATCHED) &&
                   strcasecmp(r->physical, top) != 0) {
            onFile(FileFinding{r->physical.CStr(), r->FileSize(), (r->status & LLS_HTML) != 0});
        }
        if (r->firstChild != nullptr) pending.push_back(r->FirstChild());
    }
}

}  // namespace

void CollectFindings(LinkRecord* root, bool orphansChecked, FindingsScope scope,
                     SearchFindings* findings, std::size_t expectedLinks) {
    *findings = SearchFindings{};
    findings->links.reserve(expectedLinks);
    findings->filled = true;
    findings->orphansChecked = orphansChecked;
    VisitFindings(
        root, orphansChecked,
        [&](LinkRecord* r) {
            // The scope governs links only: with kNone the unmatched files and unlisted pages are
            // still collected.
            if (scope == FindingsScope::kAll) {
                findings->links.push_back(FindingOf(r));
            } else if (scope == FindingsScope::kProblems &&
                       ((r->status & (LLS_NOTFOUND | LLS_ANCHORMISSING)) != 0 ||
                        r->HttpStatus() != 0)) {
                // Only a missing file or anchor, or a checked remote link, can be a problem.
                LinkFinding f = FindingOf(r);
                // The flags above only narrow the choice cheaply, before any strings are copied. A
                // remote link that answered 200 passes them but is dropped here.
                if (f.Broken() || f.Failed() || f.Unverified() || f.Redirected())
                    findings->links.push_back(std::move(f));
            }
        },
        [&](FileFinding file) { findings->unmatched.push_back(std::move(file)); },
        [&](FileFinding file) { findings->notInSitemap.push_back(std::move(file)); });
}

// Link records in good order are passed on too. Each finding is a temporary that ends with the
// call, so a stream that needs it later must copy it.
void StreamFindings(LinkRecord* root, bool orphansChecked, FindingsStream& out) {
    VisitFindings(
        root, orphansChecked, [&](LinkRecord* r) { out.Link(FindingOf(r)); },
        [&](const FileFinding& file) { out.Unmatched(file); },
        [&](const FileFinding& page) { out.NotInSitemap(page); });
}
