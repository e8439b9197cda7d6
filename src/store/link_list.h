// Link records and the list that owns them.
//
// Every record of a search lives in the pools of the job's link list. A record is 40 bytes of
// fixed size: its links to other records, its text and its file name are 32-bit references
// (store/record_slabs.h), and the list keeps one copy of each distinct text for all the records
// that hold it (a site's documents link the same pages with the same words again and again).
// What only some records need (a file's size; a checked remote link's answers, moved-to
// address and note; a broken link's suggestion) lies beside the record, made for the records
// that have it.
// Records are never freed one by one and never move: the list's pools are released whole when
// the list goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/cancel.h"
#include "base/pool.h"
#include "base/types.h"
#include "store/record_slabs.h"
#include "store/text_set.h"

// Status bits of a record.
inline constexpr ULONG LLS_HTML = 0x00000001;
inline constexpr ULONG LLS_DIRECTORY = 0x00000002;
inline constexpr ULONG LLS_OTHER = 0x00000004;
inline constexpr ULONG LLS_HTMLTAG = 0x00000008;
inline constexpr ULONG LLS_MATCHED = 0x00000010;
// A local link whose "#name" names no id or <a name> of its target document (CheckAnchors).
inline constexpr ULONG LLS_ANCHORMISSING = 0x00000020;
// Remote links: what their check's outcome means (net/answer_policy.h) and where it came from.
inline constexpr ULONG LLS_UNVERIFIED = 0x00000040;  // the server would not tell (999, a challenge)
inline constexpr ULONG LLS_EXCLUDED = 0x00000080;    // an exclusion matched: not requested
inline constexpr ULONG LLS_ACCEPTED = 0x00000100;    // OK by HTTPAccept, though not a 2xx
inline constexpr ULONG LLS_CACHED = 0x00000200;      // the outcome of an earlier run, reused
// A crawl's page that links reach but that no sitemap of the site lists.
inline constexpr ULONG LLS_NOTINSITEMAP = 0x00000400;
// A crawl's page (LLS_HTML) that was not read for its links: fetched after --max-pages, larger
// than the document pool, cut short, or named by a sitemap only. Counted among the other files.
inline constexpr ULONG LLS_UNREAD = 0x00000800;
inline constexpr ULONG LLS_HTTPOFFSITE = 0x10000000;
inline constexpr ULONG LLS_SERVERROOT = 0x20000000;
inline constexpr ULONG LLS_OFFSITE = 0x40000000;
inline constexpr ULONG LLS_NOTFOUND = 0x80000000;

// Record types: the tag that made a link record.
inline constexpr ULONG LLT_NONE = 0;
inline constexpr ULONG LLT_A = 2;
inline constexpr ULONG LLT_IMG = 3;
inline constexpr ULONG LLT_LINK = 4;
inline constexpr ULONG LLT_FORM = 5;
inline constexpr ULONG LLT_ISINDEX = 6;
inline constexpr ULONG LLT_BODY = 7;
// The tags taken only with LinkTags=All (IMG SRCSET links are LLT_IMG).
inline constexpr ULONG LLT_SCRIPT = 8;
inline constexpr ULONG LLT_IFRAME = 9;
inline constexpr ULONG LLT_FRAME = 10;
inline constexpr ULONG LLT_SOURCE = 11;
inline constexpr ULONG LLT_VIDEO = 12;
inline constexpr ULONG LLT_AUDIO = 13;
inline constexpr ULONG LLT_TRACK = 14;
inline constexpr ULONG LLT_EMBED = 15;
inline constexpr ULONG LLT_OBJECT = 16;
inline constexpr ULONG LLT_AREA = 17;
inline constexpr ULONG LLT_INPUT = 18;
inline constexpr ULONG LLT_BUTTON = 19;
inline constexpr ULONG LLT_META = 20;  // the URL of a refresh
inline constexpr ULONG LLT_CSS = 21;   // url() or @import of a style sheet, <style> or style=""

// The tag name of a record type ("A", "IMG", ...), as the macros see it in vllHTMLTag; empty for
// LLT_NONE and LLT_BODY (the BACKGROUND of a BODY has no tag of its own).
const char* RecordTypeName(ULONG recordType);

// A text kept by a link list (TextSet): 0 for none.
using TextRef = std::uint32_t;

// The text of every record that has none of its own (the stack anchors of a chain, records
// without a file name): one address for the whole program.
inline constexpr char kNoText[1] = {'\0'};

struct LinkRecord;

// One record's link to another: a 32-bit reference that reads, compares and is assigned as a
// LinkRecord* (null for none). Only a record of a list can be linked to: never a record on
// the stack.
class RecordLink {
  public:
    RecordLink() = default;
    RecordLink(LinkRecord* r) : ref_(RefOf(r)) {}      // NOLINT(google-explicit-constructor)
    operator LinkRecord*() const { return At(ref_); }  // NOLINT(google-explicit-constructor)
    LinkRecord* operator->() const { return At(ref_); }
    std::uint32_t Ref() const { return ref_; }

    static inline LinkRecord* At(std::uint32_t ref);
    static inline std::uint32_t RefOf(const LinkRecord* r);

  private:
    std::uint32_t ref_ = 0;
};

// A record's file name, kept once per list, so that the records of one list name the same file
// exactly when their names are the same pointer; reads as a const char*, never null (kNoText
// for none).
class NameRef {
  public:
    operator const char*() const { return CStr(); }       // NOLINT(google-explicit-constructor)
    operator std::string_view() const { return CStr(); }  // NOLINT(google-explicit-constructor)
    const char* CStr() const { return ref_ == 0 ? kNoText : slabs::TextAt(ref_); }
    TextRef Ref() const { return ref_; }

  private:
    friend class LinkList;
    TextRef ref_ = 0;
};

// What only some records hold: the size of a file, the answers of a remote check, a
// suggestion. Made for a record when one of them is first set.
struct RecordExtras {
    ULONG fileSize = 0;
    std::int32_t httpStatus = 0;
    std::int32_t finalHTTP = 0;
    TextRef movedTo = 0;
    TextRef httpNote = 0;
    TextRef suggestion = 0;
};

// One record of the site tree: a directory entry (directory, document, other file) or a link
// of a document. A record's children are the entries of its directory or the links of its
// document; its siblings are the other records of the same chain.
struct LinkRecord {
    RecordLink firstChild;   // first entry or link under this record
    RecordLink nextSibling;  // next record of the same chain
    RecordLink document;     // link records: the document that holds the link
    ULONG accessCount = 0;   // directories: entries; documents: link occurrences; links: uses
    ULONG lineNo = 0;        // link records: line of the link's first occurrence in its document
    ULONG status = 0;        // LLS_* bits
    NameRef physical;        // file name on disk; an empty name for none
    unsigned char recordType = 0;  // LLT_*

    LinkRecord* FirstChild() const { return firstChild; }
    LinkRecord* NextSibling() const { return nextSibling; }
    // The link text, or the entry's name.
    const char* Text() const { return text_ == 0 ? kNoText : slabs::TextAt(text_); }
    TextRef TextReference() const { return text_; }

    // Files and documents: the size on disk (at most 0xFFFFFFFF).
    ULONG FileSize() const { return extras_ != 0 ? Extras()->fileSize : 0; }
    // A checked remote link: the first answer's status, or a failure code; 0 when not checked.
    long HttpStatus() const { return extras_ != 0 ? Extras()->httpStatus : 0; }
    // The status of the last answer after redirects, or a failure code.
    long FinalHTTP() const { return extras_ != 0 ? Extras()->finalHTTP : 0; }
    // The Location of the first answer; null for none.
    const char* MovedTo() const { return ExtraText(&RecordExtras::movedTo); }
    // One readable line on a checked link's outcome; null for none.
    const char* HttpNote() const { return ExtraText(&RecordExtras::httpNote); }
    // Link records: the link that most likely fixes a broken one; null for none.
    const char* Suggestion() const { return ExtraText(&RecordExtras::suggestion); }

  private:
    friend class LinkList;
    const RecordExtras* Extras() const {
        return reinterpret_cast<const RecordExtras*>(slabs::TextAt(extras_));
    }
    const char* ExtraText(TextRef RecordExtras::*field) const {
        if (extras_ == 0) return nullptr;
        TextRef ref = Extras()->*field;
        return ref != 0 ? slabs::TextAt(ref) : nullptr;
    }

    TextRef text_ = 0;
    std::uint32_t extras_ = 0;  // a RecordExtras among the list's texts, or 0
};

namespace slabs {
inline constexpr std::size_t kRecordsPerSlab =
    (kRecordSlabBytes - kRecordSlabHeader) / sizeof(LinkRecord);
static_assert(kRecordsPerSlab < (std::size_t{1} << kRecordIndexBits));
}  // namespace slabs

LinkRecord* RecordLink::At(std::uint32_t ref) {
    if (ref == 0) return nullptr;
    char* slab = slabs::RecordSlabAt(ref >> slabs::kRecordIndexBits);
    return reinterpret_cast<LinkRecord*>(slab + slabs::kRecordSlabHeader +
                                         (ref & ((1u << slabs::kRecordIndexBits) - 1)) *
                                             sizeof(LinkRecord));
}

std::uint32_t RecordLink::RefOf(const LinkRecord* r) {
    if (r == nullptr) return 0;
    auto at = reinterpret_cast<std::uintptr_t>(r);
    std::uintptr_t slab = at & ~(std::uintptr_t{slabs::kRecordSlabBytes} - 1);
    const auto* header = reinterpret_cast<const slabs::SlabHeader*>(slab);
    auto index =
        static_cast<std::uint32_t>((at - slab - slabs::kRecordSlabHeader) / sizeof(LinkRecord));
    return header->number << slabs::kRecordIndexBits | index;
}

// Visits every record of the tree below root (root included) in depth-first chain order,
// without recursion, and throws when the job is cancelled.
template <typename Visit>
void ForEachRecord(LinkRecord* root, const CancelToken& cancel, Visit visit) {
    std::vector<LinkRecord*> pending;
    if (root != nullptr) pending.push_back(root);
    while (!pending.empty()) {
        LinkRecord* r = pending.back();
        pending.pop_back();
        cancel.ThrowIfCancelled();
        visit(r);
        if (r->nextSibling != nullptr) pending.push_back(r->nextSibling);
        if (r->firstChild != nullptr) pending.push_back(r->firstChild);
    }
}

// The records of one search, in pools of their own. The list starts with one block (a pool of
// blockSize bytes) and reserves another of the same size whenever a record or a text does not
// fit in the last one, so that the number of records is bounded only by the machine's memory.
// Blocks are cut into slabs of 64 KiB for records and texts.
class LinkList {
  public:
    explicit LinkList(ULONG blockSize);
    ~LinkList();
    LinkList(const LinkList&) = delete;
    LinkList& operator=(const LinkList&) = delete;

    // False when the first block could not be reserved: the list then holds nothing.
    bool Valid() const { return !blocks_.empty(); }
    // Appends a new record to the top-level chain, which links its records through firstChild
    // (a search has one top-level record: the root); null when no memory could be had.
    [[nodiscard]] LinkRecord* Append(const char* text, const char* physical);
    // Appends a new record at the end of the sibling chain that starts at chain; null when no
    // memory could be had.
    [[nodiscard]] LinkRecord* AppendToChain(LinkRecord* chain, const char* text,
                                            const char* physical);
    // The same for a builder that knows the chain's last record (last has no next sibling), the
    // text kept already (KeepText) and the hash of the file name (TextSet::HashOf).
    [[nodiscard]] LinkRecord* AppendAfter(LinkRecord* last, TextRef text, std::string_view physical,
                                          std::size_t physicalHash);

    // The list's one copy of text (hash: TextSet::HashOf(text)), made when it has none; 0 when
    // there is no room.
    [[nodiscard]] TextRef KeepText(std::string_view text, std::size_t hash);
    [[nodiscard]] TextRef KeepText(std::string_view text) {
        return KeepText(text, TextSet::HashOf(text));
    }
    // Asks the processor to fetch what keeping a text of this hash will read: its slot of the
    // list's table of texts (near = false), or also the text the slot holds (after an earlier
    // call for the slot). For a builder that knows the texts of the records it makes next;
    // changes nothing.
    void PrefetchText(std::size_t hash, bool near) const { texts_.Prefetch(hash, near); }

    // The fields kept beside a record (RecordExtras): false when no memory could be had (the
    // record then keeps what it had).
    [[nodiscard]] bool SetFileSize(LinkRecord* r, ULONG size);
    [[nodiscard]] bool SetCheckOutcome(LinkRecord* r, long firstStatus, long finalStatus);
    [[nodiscard]] bool SetMovedTo(LinkRecord* r, std::string_view url);
    [[nodiscard]] bool SetHttpNote(LinkRecord* r, std::string_view note);
    [[nodiscard]] bool SetSuggestion(LinkRecord* r, std::string_view link);

    LinkRecord* First() const { return first_; }
    ULONG TotalRecords() const { return totalRecords_; }
    // Size of each block, as given at creation.
    ULONG BlockSize() const { return blockSize_; }
    // Blocks reserved so far, and their bytes.
    std::size_t BlockCount() const { return blocks_.size(); }
    std::size_t ReservedBytes() const { return reserved_; }
    // Bytes of the slabs cut so far (records and texts), and of the table of kept texts.
    std::size_t SlabBytes() const { return slabBytes_; }
    std::size_t TextTableBytes() const { return texts_.TableBytes(); }
    std::size_t TextCount() const { return texts_.Count(); }
    // Bounds what the list may reserve in all (default: no bound but the machine's). A grow
    // beyond it is refused as one the machine refuses: the tests of a full list use it.
    void LimitReservation(std::size_t bytes) { reserveLimit_ = bytes; }
    // Takes every byte the blocks reserved so far have left and refuses every later grow, so
    // that the next record cannot be had (for the tests of a list that is full).
    void Exhaust();

  private:
    LinkRecord* NewRecord(TextRef text, TextRef physical);
    // A slab of size bytes (a multiple of 64 KiB), aligned to 64 KiB, from the last block or a
    // new one; logs a grow, and a refused one, as the allocator always has. Null when none.
    char* TakeSlab(std::size_t size);
    bool Grow(std::size_t len);
    // Room for len bytes of text (a multiple of 4) in the current text slab or a new one: its
    // address and reference; null when there is none.
    char* TakeText(std::size_t len, TextRef* ref);
    // A copy of text that is not shared (0 when there is no room).
    TextRef CopyText(std::string_view text);
    TextRef Physical(std::string_view name, std::size_t hash);
    // The record's extras, made when it has none; null when there is no room.
    RecordExtras* ExtrasOf(LinkRecord* r);
    bool SetExtraText(LinkRecord* r, TextRef RecordExtras::*field, std::string_view text);

    std::vector<Pool> blocks_;
    char* blockAt_ = nullptr;  // the free part of the last block
    char* blockEnd_ = nullptr;
    // The record slab being filled.
    char* recordSlab_ = nullptr;
    std::uint32_t recordSlabNumber_ = 0;
    std::size_t recordsInSlab_ = slabs::kRecordsPerSlab;
    // The text slab being filled.
    char* textSlab_ = nullptr;
    std::uint32_t textSlabNumber_ = 0;
    std::size_t textUsed_ = slabs::kTextSlabBytes;
    std::vector<std::uint32_t> recordSlabNumbers_;
    std::vector<std::uint32_t> textSlabNumbers_;
    TextSet texts_;

    ULONG blockSize_;
    std::size_t reserved_ = 0;
    std::size_t slabBytes_ = 0;
    std::size_t reserveLimit_ = static_cast<std::size_t>(-1);
    ULONG totalRecords_ = 0;
    LinkRecord* first_ = nullptr;
    LinkRecord* last_ = nullptr;
};

// First record after start in its sibling chain whose text is text (byte for byte), or null.
[[nodiscard]] LinkRecord* FindInChainAfter(const LinkRecord* start, const char* text);

// A block of the pool at base; logs "Error getting sub memory RC=..." when there is none.
[[nodiscard]] PVOID GetSubMem(PVOID base, ULONG len);
