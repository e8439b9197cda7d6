#include "scan/anchors.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "base/text.h"
#include "scan/extract.h"

namespace {

// Text offsets, lengths and name numbers are kept in 32 bits; sizes are compared with this limit
// before they are narrowed.
constexpr std::size_t kMaxOffset = std::numeric_limits<std::uint32_t>::max();

// A fragment with its %XX escapes decoded, as a browser decodes it; a "%" without two hex
// digits after it stands for itself.
std::string PercentDecoded(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && HexDigitValue(s[i + 1]) >= 0 &&
            HexDigitValue(s[i + 2]) >= 0) {
            out.push_back(
                static_cast<char>(HexDigitValue(s[i + 1]) * 16 + HexDigitValue(s[i + 2])));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

std::size_t HashOf(std::string_view name) { return std::hash<std::string_view>{}(name); }

}  // namespace

void AnchorIndex::Discard() {
    // Everything before pending_ belongs to committed documents and must stay. Names already
    // interned stay too; they are merely in no document's range.
    ids_.resize(pending_);
    overflow_ = false;
}

// Open addressing with linear probing: a slot holds the name's number plus one, and 0 marks it
// empty. The mask needs a table size that is a power of two, and the loop ends only because Grow
// keeps empty slots in the table.
std::uint32_t AnchorIndex::Number(std::string_view name) const {
    if (slots_.empty()) return kNoName;
    std::size_t mask = slots_.size() - 1;
    for (std::size_t i = HashOf(name) & mask;; i = (i + 1) & mask) {
        std::uint32_t slot = slots_[i];
        if (slot == 0) return kNoName;
        if (View(slot - 1) == name) return slot - 1;
    }
}

void AnchorIndex::Grow() {
    std::vector<std::uint32_t> slots(slots_.empty() ? 1024 : slots_.size() * 2, 0);
    std::size_t mask = slots.size() - 1;
    // Numbers do not change when the table grows, so the committed ranges stay valid. The names
    // are all different, so finding an empty slot is enough and no text is compared.
    for (std::uint32_t id = 0; id < names_.size(); ++id) {
        std::size_t i = HashOf(View(id)) & mask;
        while (slots[i] != 0) i = (i + 1) & mask;
        slots[i] = id + 1;
    }
    slots_.swap(slots);
}

std::uint32_t AnchorIndex::Intern(std::string_view name) {
    if (std::uint32_t id = Number(name); id != kNoName) return id;
    if (text_.size() + name.size() > kMaxOffset || names_.size() >= kMaxOffset / 2) {
        return kNoName;
    }
    // At most half the slots in use, so that a probe ends soon.
    if ((names_.size() + 1) * 2 > slots_.size()) Grow();
    auto id = static_cast<std::uint32_t>(names_.size());
    names_.push_back(
        {static_cast<std::uint32_t>(text_.size()), static_cast<std::uint32_t>(name.size())});
    text_.append(name);
    std::size_t mask = slots_.size() - 1;
    std::size_t i = HashOf(name) & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = id + 1;
    return id;
}

void AnchorIndex::AddName(std::string_view name) {
    if (name.empty() || overflow_) return;
    std::uint32_t id = Intern(name);
    if (id == kNoName || ids_.size() >= kMaxOffset) {
        // The flag stays set until Discard, so a document with an incomplete list is not
        // committed. Find then answers kNotParsed for it instead of calling its anchors missing.
        overflow_ = true;
        return;
    }
    ids_.push_back(id);
}

void AnchorIndex::Commit(std::string_view path) {
    // The first commit of a path wins; names gathered for it again are dropped.
    if (overflow_ || path.empty() || documents_.find(path) != documents_.end()) {
        Discard();
        return;
    }
    auto first = ids_.begin() + static_cast<std::ptrdiff_t>(pending_);
    // Sorted by number, not by text, as Holds searches by number. Numbers 7, 3, 7 become 3, 7. A
    // document without names still gets an empty range, which marks it as parsed.
    std::sort(first, ids_.end());
    ids_.erase(std::unique(first, ids_.end()), ids_.end());
    documents_.emplace(std::string(path), Range{static_cast<std::uint32_t>(pending_),
                                                static_cast<std::uint32_t>(ids_.size())});
    pending_ = ids_.size();
}

bool AnchorIndex::Holds(const Range& range, std::string_view name) const {
    // A name without a number occurs in no document, so the search can be skipped.
    std::uint32_t id = Number(name);
    return id != kNoName &&
           std::binary_search(ids_.begin() + range.begin, ids_.begin() + range.end, id);
}

AnchorIndex::Lookup AnchorIndex::Find(std::string_view path, std::string_view fragment) const {
    auto doc = documents_.find(path);
    if (doc == documents_.end()) return Lookup::kNotParsed;
    // The fragment is tried as written, then decoded, and last as "top" in any case, which leads
    // to the start of a page even when no anchor has that name. An empty fragment needs no anchor.
    if (fragment.empty() || Holds(doc->second, fragment)) return Lookup::kFound;
    std::string decoded = PercentDecoded(fragment);
    if (decoded != fragment && Holds(doc->second, decoded)) return Lookup::kFound;
    if (EqualNoCase(decoded, "top")) return Lookup::kFound;
    return Lookup::kMissing;
}

namespace {

// Checks one link record; true when its anchor is missing (the record is then marked and its
// line sent).
bool CheckLink(LinkRecord* r, const AnchorIndex& anchors, StatusReporter& status) {
    const char* text = r->Text();
    // No "#", and no character reference that could stand for one: no fragment.
    if (std::strpbrk(text, "#&") == nullptr) return false;
    std::string link = LinkAsFollowed(text);
    std::size_t hash = link.find('#');
    if (hash == std::string::npos) return false;
    const char* document = r->document != nullptr ? r->document->physical : "";
    const char* path = nullptr;
    if (r->physical[0] != '\0') {
        path = r->physical;
    } else if (hash == 0 && (r->status & LLS_OFFSITE)) {
        path = document;  // "#name" alone: the document that holds the link
    } else {
        return false;
    }
    std::string_view fragment = std::string_view(link).substr(hash + 1);
    // A document that was not parsed proves nothing about its anchors, so only kMissing goes on.
    if (anchors.Find(path, fragment) != AnchorIndex::Lookup::kMissing) return false;
    // SetRecordVars hands this bit to the macros as vllAnchorFound "No".
    r->status |= LLS_ANCHORMISSING;
    std::string line = "anchor not found: #";
    line.append(fragment).append(" [").append(text).append("] in ").append(document);
    status.Progress(line);
    return true;
}

}  // namespace

unsigned long CheckAnchors(LinkRecord* root, const AnchorIndex& anchors, StatusReporter& status,
                           const CancelToken& cancel) {
    unsigned long missing = 0;
    // Depth first in chain order, as the report walks the tree; an explicit stack, as the
    // worker's is small.
    std::vector<LinkRecord*> pending;
    pending.push_back(root);
    while (!pending.empty()) {
        LinkRecord* r = pending.back();
        pending.pop_back();
        // The root and the next sibling are pushed without a test, so null entries end here.
        if (r == nullptr) continue;
        cancel.ThrowIfCancelled();
        if ((r->status & LLS_HTMLTAG) && !(r->status & (LLS_NOTFOUND | LLS_HTTPOFFSITE)) &&
            CheckLink(r, anchors, status)) {
            missing += 1;
        }
        // The sibling goes in first so that the child comes out first: for A with child A1 and
        // sibling B, the order is A, A1, B.
        pending.push_back(r->NextSibling());
        if (r->firstChild != nullptr) pending.push_back(r->FirstChild());
    }
    return missing;
}
