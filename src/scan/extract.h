// Link extraction: finds the links of one HTML document, records each under the document's
// record and has each occurrence verified. Also the find-or-add step that the walk shares.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
    std::string_view tag;
    std::string_view attribute;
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

// What a document's parse needs; all of it may be read from several threads at once.
struct ParseSetup {
    const Settings& settings;
    const LinkMapper& mapper;
    const CancelToken& cancel;
    bool keepAnchors;  // CheckAnchors: collect the ids and <a name> anchors
};

// One link occurrence of a parsed document: where its text as written and its mapped path lie
// in the document's text store, and what the mapping and its lookup found.
struct ParsedLink {
    std::size_t textAt;
    std::size_t textLength;
    std::size_t pathAt;  // local: the file name on disk; remote: the URL to request
    std::size_t pathLength;
    std::size_t textHash;  // TextSet::HashOf the text and of the path
    std::size_t pathHash;
    LinkKind kind;
    bool missing;    // local: the file is not there (what the mapping found)
    bool wholeHash;  // while its lookups are made: pathHash is TreeIndex::PathHash of the path
    ULONG type;      // LLT_*
    ULONG line;

    bool IsLocal() const { return kind == LinkKind::kLocal || kind == LinkKind::kServerRoot; }
};

// The outcome of parsing one document, before anything of it is recorded: its links in
// document order, its anchors, and how the text ended. Its buffers are kept when it is filled
// again, so that a reused one costs no allocation per link.
class ParsedDocument {
  public:
    enum class End {
        kComplete,    // read to its end
        kNoEndingGt,  // a tag without ">": the document is not taken
    };
    End end = End::kComplete;

    void Reset();
    // A link as the mapping gave it without its lookups (MapLinkIntoUnresolved); once the
    // document is parsed, ResolveLocalLinks makes the lookups of all its local links together.
    void AddLink(std::string_view text, const MappedLink& mapped, ULONG type, ULONG line);
    void ResolveLocalLinks(const LinkMapper& mapper);
    void AddAnchor(std::string_view name);

    const std::vector<ParsedLink>& Links() const { return links_; }
    // NUL-terminated views into the text store.
    std::string_view TextOf(const ParsedLink& link) const {
        return std::string_view(text_).substr(link.textAt, link.textLength);
    }
    std::string_view PathOf(const ParsedLink& link) const {
        return std::string_view(text_).substr(link.pathAt, link.pathLength);
    }
    std::vector<std::string_view> Anchors() const {
        std::vector<std::string_view> names;
        names.reserve(anchors_.size());
        for (const auto& [at, length] : anchors_) {
            names.push_back(std::string_view(text_).substr(at, length));
        }
        return names;
    }

  private:
    std::vector<ParsedLink> links_;
    std::vector<std::pair<std::size_t, std::size_t>> anchors_;  // (at, length) in text_
    std::string text_;
    MappedLink resolving_;  // ResolveLocalLinks' buffer, kept with the rest
};

// Whether a file of this name is a style sheet (".css", in any letter case): with LinkTags=All
// it is a document of its own, whose url() and @import links are read.
bool IsStyleSheetName(std::string_view name);

// Parses the document text of fileName, which lies in the directory location: its links,
// each mapped and its local target looked up, and (setup.keepAnchors) its anchors. A style
// sheet (IsStyleSheetName) is read as CSS; with LinkTags=All the <style> elements and style
// attributes of an HTML document are too. Records
// nothing and sends nothing: safe on any thread. Throws JobCancelled at a cancel.
void ParseDocument(const ParseSetup& setup, std::string_view text, const char* fileName,
                   std::string_view location, ParsedDocument* out);

// Parses the text of a page fetched from pageURL (an absolute URL: where the page was answered
// from) as ParseDocument parses a document on disk, for a crawl: the same tags, references and
// style sheets (styleSheet: the text is CSS), but every link is resolved against the page's URL,
// or against the first <base href> (itself resolved against the page's URL) after one. A link
// that is then an http or https URL with a host is LinkKind::kRemoteWeb with that URL as its
// path (its fragment kept); anything else, a fragment alone without a base among them, is
// kOtherScheme. No file is looked up. Throws JobCancelled at a cancel.
void ParsePage(const ParseSetup& setup, std::string_view text, std::string_view pageURL,
               bool styleSheet, ParsedDocument* out);

// Records what ParseDocument found under the document record document, as the walk's thread
// does for each document in walk order: sends the "Processing:" line first, then makes or
// finds each link's record, verifies it, and keeps the anchors.
DocumentLinks RecordParsedDocument(ScanContext& scan, const ParsedDocument& parsed,
                                   const char* fileName, LinkRecord* document);

// Records the links of the document text (size bytes, NULs included; not written into) of the
// document record document. Sends the "Processing:" line first.
DocumentLinks ExtractLinks(ScanContext& scan, const char* text, std::size_t size,
                           const char* fileName, LinkRecord* document);

// A link's text as a browser follows it: character references decoded as in an attribute
// value, control characters and blanks at either end dropped (what the extraction maps).
std::string LinkAsFollowed(std::string_view text);

// The records chained after one temporary anchor, by text, and the last of them: lets the
// find-or-add step find a text and append in constant time. Only valid while every record
// after the anchor was added through FindOrAddInChain with this index. An open-addressing table
// of the records by the reference of their kept text (one per distinct text in a list): Clear
// keeps its room, so a reused index costs no allocation per record.
class ChainIndex {
  public:
    LinkRecord* Find(TextRef text) const;
    void Add(LinkRecord* r);
    LinkRecord* Tail() const { return tail_; }
    void Clear();

  private:
    struct Slot {
        TextRef text = 0;  // 0: empty
        LinkRecord* record = nullptr;
    };
    static std::size_t SlotOf(TextRef text);
    void Place(TextRef text, LinkRecord* r);
    void Grow();

    std::vector<Slot> slots_;        // a power of two in size, or empty
    std::vector<std::size_t> used_;  // the slots filled, so that Clear touches only them
    LinkRecord* tail_ = nullptr;
};

// The record with text after anchor in its chain (never anchor itself), made at the chain's
// end with file name physical (may be empty) when there is none; its use count goes up by 1.
// Null when no memory was left. With index, the chain is searched and extended through it.
// The hashes are TextSet::HashOf the text and the file name.
LinkRecord* FindOrAddInChain(LinkList& list, LinkRecord* anchor, std::string_view text,
                             std::size_t textHash, std::string_view physical,
                             std::size_t physicalHash, ChainIndex* index);
// The same with the hashes made here, and a file name that may be null.
LinkRecord* FindOrAddInChain(LinkList& list, LinkRecord* anchor, const char* text,
                             const char* physical, ChainIndex* index = nullptr);
