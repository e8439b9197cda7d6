// CheckAnchors: the anchors (ids of any element, names of A elements) of every document the walk
// parsed, and the check, after the walk, of each local link's "#name" against the anchors of
// the document it leads to.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/cancel.h"
#include "log/status_reporter.h"
#include "store/link_list.h"

// The anchor names of the parsed documents, by the document's file name on disk. Compact: each
// distinct name is kept once for the whole site (pages made from one template share most of
// their ids), and a document holds a sorted list of 4-byte name numbers. The extraction fills
// it one document at a time: AddName for each name found, then Commit once the document was
// read to its end (a document left early is dropped by the next Discard).
class AnchorIndex {
  public:
    enum class Lookup {
        kNotParsed,  // no document of that name was parsed: nothing to check
        kFound,
        kMissing,
    };

    // Drops the names added since the last Commit (a document left early).
    void Discard();
    // One id or <a name> value of the document being read, as a browser reads it (character
    // references decoded); an empty one is no anchor.
    void AddName(std::string_view name);
    // The names added since the last Commit are the anchors of the document at path.
    void Commit(std::string_view path);

    // Whether the document at path holds the anchor a link's fragment (as the link gives it,
    // percent escapes kept) leads to, as a browser finds it: an empty fragment and "top" (any
    // letter case) are the top of the document; else the fragment as written, then
    // percent-decoded, is compared with the names in exact letter case.
    Lookup Find(std::string_view path, std::string_view fragment) const;

  private:
    struct Name {
        std::uint32_t offset;  // into text_
        std::uint32_t length;
    };
    struct Range {
        std::uint32_t begin;  // into ids_
        std::uint32_t end;
    };
    struct PathHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const {
            return std::hash<std::string_view>{}(s);
        }
    };
    static constexpr std::uint32_t kNoName = 0xFFFFFFFFu;

    std::string_view View(std::uint32_t id) const {
        return {text_.data() + names_[id].offset, names_[id].length};
    }
    // The number of a name, or kNoName when it was never added.
    std::uint32_t Number(std::string_view name) const;
    // The number of a name, added when new; kNoName when the index is full.
    std::uint32_t Intern(std::string_view name);
    void Grow();
    bool Holds(const Range& range, std::string_view name) const;

    std::string text_;                  // every distinct name once, one after the other
    std::vector<Name> names_;           // by name number
    std::vector<std::uint32_t> slots_;  // open addressing: name number + 1, 0 when empty
    std::vector<std::uint32_t> ids_;    // per document: its name numbers, sorted, distinct
    std::size_t pending_ = 0;           // where the uncommitted document's numbers begin
    bool overflow_ = false;             // they did not fit: the document is not checked
    // file name on disk -> its names; looked up by a view, without a copy
    std::unordered_map<std::string, Range, PathHash, std::equal_to<>> documents_;
};

// After the walk: each link record below root that has a fragment and leads to a document of
// anchors (its file name on disk, or for a link that is only "#name" the document that holds
// it) gets LLS_ANCHORMISSING when that document has no such anchor, and one progress line
// "anchor not found: #<fragment> [<link>] in <document>", in the order of the tree. Links to
// missing files, to files that are no parsed document and to other servers or schemes are left
// alone. Returns the number of records marked.
unsigned long CheckAnchors(LinkRecord* root, const AnchorIndex& anchors, StatusReporter& status,
                           const CancelToken& cancel);
