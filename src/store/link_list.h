// Link records, list anchor blocks and the record hash.
//
// Every record of a search lives in the link-list pool of the job's URL list. A record holds
// its link text and its file name in one variable tail; records are never freed one by one.
#pragma once

#include "store/types.h"

// Status bits of a record.
inline constexpr ULONG LLS_HTML = 0x00000001;
inline constexpr ULONG LLS_DIRECTORY = 0x00000002;
inline constexpr ULONG LLS_OTHER = 0x00000004;
inline constexpr ULONG LLS_HTMLTAG = 0x00000008;
inline constexpr ULONG LLS_MATCHED = 0x00000010;
inline constexpr ULONG LLS_HTTPOFFSITE = 0x10000000;
inline constexpr ULONG LLS_SERVERROOT = 0x20000000;
inline constexpr ULONG LLS_OFFSITE = 0x40000000;
inline constexpr ULONG LLS_NOTFOUND = 0x80000000;

// RecordType values: the tag that made a link record.
inline constexpr ULONG LLT_NONE = 0;
inline constexpr ULONG LLT_A = 2;
inline constexpr ULONG LLT_IMG = 3;
inline constexpr ULONG LLT_LINK = 4;
inline constexpr ULONG LLT_FORM = 5;
inline constexpr ULONG LLT_ISINDEX = 6;
inline constexpr ULONG LLT_BODY = 7;

struct LinkList_Rec {
    PVOID NextRec;      // first record under this one (entries, links); top-level chain link
    PVOID UnderRec;     // next record of the same chain
    PVOID MyParent;     // link records: the document that holds the link
    PVOID Reference;    // link records: the file record the link reaches
    ULONG AccessCount;  // occurrences; entries (directories) or link occurrences (documents)
    ULONG FileSize;
    ULONG RecordType;
    ULONG Status;
    long HTTPStatusCode;
    PSZ NewHTTP;        // moved location of a remote link, in the link-list pool
    ULONG HashNum;
    ULONG Length;       // length of the record's block
    PSZ Physical;       // file name on disk; points into Buffer's tail, never null
    unsigned char Buffer[4];  // link text, NUL, file name, NUL
};
using LL_R = LinkList_Rec;
using PLL_R = LinkList_Rec*;

struct LinkList_AB {
    PVOID MemBase;   // pool holding this block and every record of the list
    ULONG MemSize;   // size of that pool at creation
    ULONG Length;    // not maintained
    ULONG TotalRec;  // records created in this list
    PLL_R FirstRecord;
    PLL_R LastRecord;
};
using LL_AB = LinkList_AB;
using PLL_AB = LinkList_AB*;

// Creates a list with a pool of its own of the given size: the anchor block is the pool's first
// block, every other field zero. Null when the pool or the block cannot be had.
[[nodiscard]] PLL_AB NewLinkList(ULONG size);
// Releases a list's pool and with it the anchor block and every record; null does nothing.
void FreeLinkList(PLL_AB AB);

// Appends a new record to the list's top-level chain; null when no memory could be had.
[[nodiscard]] PLL_R LLInsert(PLL_AB AB, const char* Rec, const char* Phy);
// Appends a new record at the end of the chain that starts at LLR; null without memory.
[[nodiscard]] PLL_R LLInsertUnder(PLL_AB AB, PLL_R LLR, const char* Rec, const char* Phy);
// First record of the chain under LLR whose text is Rec (byte for byte), or null.
[[nodiscard]] PLL_R FindRecUnder(PLL_R LLR, const char* Rec);
// 16-bit hash of a text (two Pearson hashes side by side).
ULONG HashNum(const unsigned char* s);

// The record's link text.
inline const char* RecText(const LinkList_Rec* r) { return reinterpret_cast<const char*>(r->Buffer); }
inline PLL_R NextOf(const LinkList_Rec* r) { return static_cast<PLL_R>(r->NextRec); }
inline PLL_R UnderOf(const LinkList_Rec* r) { return static_cast<PLL_R>(r->UnderRec); }
