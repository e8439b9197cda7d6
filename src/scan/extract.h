// Link extraction: finds the links of one HTML document, records each under the document's
// record and has each occurrence verified. Also the find-or-add step that the walk shares.
#pragma once

#include <string_view>
#include <unordered_map>

#include "scan/job.h"

// One row of the tag table: a tag name (with the blank that must follow it) and the attribute
// that holds its link.
struct KeyWord {
    const char* KeyWord;
    ULONG KeyWordLen;
    const char* SubWord;
    ULONG SubWordLen;
    ULONG RecordType;
};
inline constexpr int kKeyWordCount = 6;
extern const KeyWord gKeyWord[kKeyWordCount];

inline constexpr APIRET EXTRACT_NO_MEMORY = -8;

// Records the links of the document text HTMLBuf (written into: tag and value ends become
// NULs). Sets the job's TreeAnchor and AccessCount; 0, or -8 when no record could be had.
APIRET SearchHTML(PHTMLINFOBLOCK HIB, char* HTMLBuf, const char* FileName);

// First position of Find in Anchor, ASCII letters compared without regard to case; null if none.
const char* stristr(const char* Anchor, const char* Find);

// The records chained under one temporary anchor, by text, and the last of them: lets the
// find-or-add step find a text and append in constant time. Only valid while every record
// under the anchor was added through AddToListUnder with this index.
class ChainIndex {
  public:
    PLL_R Find(std::string_view text) const;
    void Add(PLL_R r);
    PLL_R Tail() const { return tail_; }
    void Clear();

  private:
    std::unordered_map<std::string_view, PLL_R> byText_;  // views into the records' texts
    PLL_R tail_ = nullptr;
};

// The record with text Rec under Anchor (never Anchor itself), made at the chain's end with
// file name Phy (may be null) when there is none; its AccessCount goes up by 1. Null when no
// memory was left. With Index, the chain is searched and extended through it.
PLL_R AddToListUnder(PHTMLINFOBLOCK HIB, PLL_R Anchor, const char* Rec, const char* Phy,
                     ChainIndex* Index = nullptr);
