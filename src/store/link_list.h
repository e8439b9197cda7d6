// Link records, the list that owns them, and the record hash.
//
// Every record of a search lives in the pools of the job's link list. A record holds its link
// text in its variable tail; its file name is kept once per list for all the records that name
// it (a site's links name the same few targets again and again). Records are never freed one
// by one and never move: the list's pools are released whole when the list goes.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "base/cancel.h"
#include "base/pool.h"
#include "base/types.h"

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

// One record of the site tree: a directory entry (directory, document, other file) or a link
// of a document. A record's children are the entries of its directory or the links of its
// document; its siblings are the other records of the same chain.
struct LinkRecord {
    LinkRecord* firstChild;   // first entry or link under this record
    LinkRecord* nextSibling;  // next record of the same chain
    LinkRecord* document;     // link records: the document that holds the link
    LinkRecord* target;       // link records: the file record the link reaches
    ULONG accessCount;        // directories: entries; documents: link occurrences; links: uses
    ULONG fileSize;
    ULONG recordType;       // LLT_*
    ULONG lineNo;           // link records: line of the link's first occurrence in its document
    ULONG status;           // LLS_* bits
    long httpStatus;        // first answer's status, or a failure code, of a checked link
    char* movedTo;          // Location of that answer, in the list's pool; null for none
    long finalHTTP;         // status of the last answer after redirects, or a failure code
    char* httpNote;         // one readable line on a checked link's outcome, in the pool; or null
    char* suggestion;       // link records: the link that most likely fixes a broken one, or null
    ULONG hash;             // HashNum of the text
    ULONG length;           // size of the record's block
    char* physical;         // file name on disk, one copy per distinct name in the list, so
                            // records of one list name the same file exactly when their
                            // pointers are equal; never null (an empty string for none)
    unsigned char tail[4];  // link text, NUL

    LinkRecord* FirstChild() const { return firstChild; }
    LinkRecord* NextSibling() const { return nextSibling; }
    const char* Text() const { return reinterpret_cast<const char*>(tail); }
};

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
// blockSize bytes) and reserves another of the same size whenever a record does not fit in the
// last one, so that the number of records is bounded only by the machine's memory.
class LinkList {
  public:
    explicit LinkList(ULONG blockSize);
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
    // Asks the processor to fetch what a record naming the file name will read: the slot of the
    // name's table (near), or also the name the slot holds (after an earlier near call). For a
    // builder that knows the names of the records it makes next; changes nothing.
    void PrefetchFileName(std::string_view name, bool near) const;
    // A copy of text in the list's pools (freed with them); null when there is no room.
    [[nodiscard]] char* CopyText(std::string_view text);

    LinkRecord* First() const { return first_; }
    ULONG TotalRecords() const { return totalRecords_; }
    // Size of each block, as given at creation.
    ULONG BlockSize() const { return blockSize_; }
    // Blocks reserved so far, and their bytes.
    std::size_t BlockCount() const { return blocks_.size(); }
    std::size_t ReservedBytes() const { return reserved_; }
    // Bounds what the list may reserve in all (default: no bound but the machine's). A grow
    // beyond it is refused as one the machine refuses: the tests of a full list use it.
    void LimitReservation(std::size_t bytes) { reserveLimit_ = bytes; }
    // Takes every byte the blocks reserved so far have left and refuses every later grow, so
    // that the next record cannot be had (for the tests of a list that is full).
    void Exhaust();

  private:
    LinkRecord* NewRecord(const char* text, const char* physical);
    // A piece of len bytes from the last block, or from a new one; logs a grow, and a refused
    // one, as the allocator always has.
    void* Take(ULONG len);
    bool Grow(ULONG len);
    // A piece of len bytes, 8-aligned, cut from a run of the pool taken whole: records and names
    // are never given back, so they need no bookkeeping of their own.
    void* Cut(std::size_t len);
    // The list's one copy of a file name; null when there is no room.
    char* FileName(std::string_view name);
    bool GrowNames();

    char* cutAt_ = nullptr;  // the rest of the current run
    std::size_t cutLeft_ = 0;
    // The file names kept: open addressing over (hash, name), at most half full.
    struct NameSlot {
        std::size_t hash;
        char* name;
    };
    std::vector<NameSlot> names_;
    std::size_t nameCount_ = 0;

    std::vector<Pool> blocks_;
    ULONG blockSize_;
    std::size_t reserved_ = 0;
    std::size_t reserveLimit_ = static_cast<std::size_t>(-1);
    ULONG totalRecords_ = 0;
    LinkRecord* first_ = nullptr;
    LinkRecord* last_ = nullptr;
};

// First record after start in its sibling chain whose text is text (byte for byte), or null.
[[nodiscard]] LinkRecord* FindInChainAfter(const LinkRecord* start, const char* text);
// 16-bit hash of a text (two Pearson hashes side by side).
ULONG HashNum(const unsigned char* s);

// A block of the pool at base; logs "Error getting sub memory RC=..." when there is none.
[[nodiscard]] PVOID GetSubMem(PVOID base, ULONG len);
