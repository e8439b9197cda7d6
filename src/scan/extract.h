// Link extraction: finds the links of one HTML document, records each under the document's
// record and has each occurrence verified. Also the find-or-add step that the walk shares.
#pragma once

#include <string_view>
#include <unordered_map>

#include "scan/scan_context.h"

// One row of the tag table: a tag name (with the blank that must follow it) and the attribute
// that holds its link.
struct LinkTag {
    const char* tag;
    ULONG tagLen;
    const char* attribute;
    ULONG attributeLen;
    ULONG recordType;  // LLT_*
};
inline constexpr int kLinkTagCount = 6;
extern const LinkTag kLinkTags[kLinkTagCount];

// The links a document yielded: the first of its chain and how many occurrences were found.
struct DocumentLinks {
    LinkRecord* firstLink = nullptr;
    ULONG occurrences = 0;
    bool outOfMemory = false;  // a record could not be had: the document's links end there
};

// Records the links of the document text (written into: tag and value ends become NULs) of
// the document record document. Sends the "Processing:" line first.
DocumentLinks ExtractLinks(ScanContext& scan, char* text, const char* fileName,
                           LinkRecord* document);

// The records chained after one temporary anchor, by text, and the last of them: lets the
// find-or-add step find a text and append in constant time. Only valid while every record
// after the anchor was added through FindOrAddInChain with this index.
class ChainIndex {
  public:
    LinkRecord* Find(std::string_view text) const;
    void Add(LinkRecord* r);
    LinkRecord* Tail() const { return tail_; }
    void Clear();

  private:
    std::unordered_map<std::string_view, LinkRecord*> byText_;  // views into the records' texts
    LinkRecord* tail_ = nullptr;
};

// The record with text after anchor in its chain (never anchor itself), made at the chain's
// end with file name physical (may be null) when there is none; its use count goes up by 1.
// Null when no memory was left. With index, the chain is searched and extended through it.
LinkRecord* FindOrAddInChain(LinkList& list, LinkRecord* anchor, const char* text,
                             const char* physical, ChainIndex* index = nullptr);
