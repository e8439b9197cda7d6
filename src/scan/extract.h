// Link extraction: finds the links of one HTML document, records each under the document's
// record and has each occurrence verified. Also the find-or-add step that the walk shares.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

#include "scan/scan_context.h"

// How an attribute's value holds its links.
enum class LinkValueForm {
    kURL,      // the value is one URL
    kSrcset,   // a srcset list: each candidate's URL is a link of its own
    kRefresh,  // a META refresh's content ("5; url=x.html"): the URL after the delay
};

// One row of the tag table: an element, the attribute that holds its link, the record type its
// links get, and whether every search takes it (the six described keywords) or only one with
// LinkTags=All. Names are compared without regard to ASCII case.
struct LinkTag {
    const char* tag;
    const char* attribute;
    ULONG recordType;  // LLT_*
    LinkValueForm form;
    bool basic;
};
inline constexpr int kLinkTagCount = 22;
extern const LinkTag kLinkTags[kLinkTagCount];

// The links a document yielded: the first of its chain and how many occurrences were found.
struct DocumentLinks {
    LinkRecord* firstLink = nullptr;
    ULONG occurrences = 0;
    bool outOfMemory = false;  // a record could not be had: the document's links end there
};

// Records the links of the document text (size bytes, NULs included; not written into) of the
// document record document. Sends the "Processing:" line first.
DocumentLinks ExtractLinks(ScanContext& scan, const char* text, std::size_t size,
                           const char* fileName, LinkRecord* document);

// A link's text as a browser follows it: character references decoded as in an attribute
// value, control characters and blanks at either end dropped (what the extraction maps).
std::string LinkAsFollowed(std::string_view text);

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
