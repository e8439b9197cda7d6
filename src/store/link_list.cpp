#include "store/link_list.h"

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "log/debug_log.h"

namespace {

// A permutation of 0..255, shuffled at compile time from a fixed seed. Any permutation
// serves: the hash is only compared with hashes made in the same run.
constexpr std::array<unsigned char, 256> MakePermutation(std::uint32_t seed) {
    std::array<unsigned char, 256> table{};
    for (int i = 0; i < 256; ++i) table[i] = static_cast<unsigned char>(i);
    std::uint32_t state = seed;
    for (int i = 255; i > 0; --i) {
        state = state * 1664525u + 1013904223u;
        int j = static_cast<int>((state >> 8) % static_cast<std::uint32_t>(i + 1));
        unsigned char t = table[i];
        table[i] = table[j];
        table[j] = t;
    }
    return table;
}

constexpr auto random1 = MakePermutation(0x5eed1234u);
constexpr auto random2 = MakePermutation(0x0badf00du);

constexpr std::size_t kFixedPart = offsetof(LinkRecord, tail) + sizeof(LinkRecord::tail);

void LogCode(const char* format, long value) {
    char line[128];
    std::snprintf(line, sizeof line, format, value);
    MsgLog(line);
}

}  // namespace

PVOID GetSubMem(PVOID base, ULONG len) {
    PVOID block = nullptr;
    APIRET rc = AllocateSubMem(base, len, &block);
    if (rc != 0) {
        LogCode("Error getting sub memory RC=%ld", rc);
        return nullptr;
    }
    return block;
}

LinkList::LinkList(ULONG poolSize, ULONG growUnit)
    : pool_(poolSize), poolSize_(poolSize), growUnit_(growUnit) {}

void* LinkList::Take(ULONG len) {
    PVOID block = nullptr;
    APIRET rc = AllocateSubMem(pool_.Base(), len, &block);
    if (rc == 0) return block;
    if (rc == ERROR_DOSSUB_NOMEM) {
        // A pool can never grow past the reservation made at its creation: the grow is
        // refused, as is every later one for the same list.
        unsigned long long size = poolSize_;
        LogCode("Growing Buffer FROM %ld", static_cast<long>(size));
        size += static_cast<unsigned long long>(growUnit_) * 4096ULL;
        LogCode("Growing Buffer TO %ld", static_cast<long>(size));
        rc = ERROR_DOSSUB_SHRINK;
        LogCode("Error on DosSubSetMem could not grow block! RC=%ld", rc);
    }
    LogCode("Error getting DosSubAllocMem! RC=%ld", rc);
    return nullptr;
}

LinkRecord* LinkList::NewRecord(const char* text, const char* physical) {
    std::size_t len = std::strlen(text) + 1;
    std::size_t phylen = physical != nullptr ? std::strlen(physical) : 0;
    std::size_t size = kFixedPart + len + phylen;
    if (size > 0xFFFFFFF0u) return nullptr;
    void* block = Take(static_cast<ULONG>(size));
    if (block == nullptr) return nullptr;
    totalRecords_ += 1;
    std::memset(block, 0, kFixedPart);
    auto* r = static_cast<LinkRecord*>(block);
    r->length = static_cast<ULONG>(size);
    r->hash = HashNum(reinterpret_cast<const unsigned char*>(text));
    char* tail = reinterpret_cast<char*>(r->tail);
    std::memcpy(tail, text, len);
    r->physical = tail + len;
    if (physical != nullptr) {
        std::memcpy(r->physical, physical, phylen + 1);
    } else {
        r->physical[0] = '\0';
    }
    return r;
}

LinkRecord* LinkList::Append(const char* text, const char* physical) {
    LinkRecord* r = NewRecord(text, physical);
    if (r == nullptr) return nullptr;
    if (first_ == nullptr) first_ = r;
    if (last_ != nullptr) last_->firstChild = r;
    last_ = r;
    return r;
}

LinkRecord* LinkList::AppendToChain(LinkRecord* chain, const char* text, const char* physical) {
    LinkRecord* r = NewRecord(text, physical);
    if (r == nullptr) return nullptr;
    LinkRecord* last = chain;
    while (last->nextSibling != nullptr) last = last->nextSibling;
    last->nextSibling = r;
    return r;
}

char* LinkList::CopyText(std::string_view text) {
    if (text.size() >= 0xFFFFFFF0u) return nullptr;
    auto* copy = static_cast<char*>(GetSubMem(pool_.Base(), static_cast<ULONG>(text.size() + 1)));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

ULONG HashNum(const unsigned char* s) {
    unsigned hash1 = 0;
    unsigned hash2 = 0;
    for (; *s != 0; ++s) {
        hash1 = random1[hash1 ^ *s];
        hash2 = random2[hash2 ^ *s];
    }
    return static_cast<ULONG>(hash1 * 256 + hash2);
}

LinkRecord* FindInChainAfter(const LinkRecord* start, const char* text) {
    ULONG h = HashNum(reinterpret_cast<const unsigned char*>(text));
    for (LinkRecord* r = start->nextSibling; r != nullptr; r = r->nextSibling) {
        if (r->hash == h && std::strcmp(r->Text(), text) == 0) return r;
    }
    return nullptr;
}

const char* RecordTypeName(ULONG recordType) {
    switch (recordType) {
        case LLT_A:
            return "A";
        case LLT_IMG:
            return "IMG";
        case LLT_LINK:
            return "LINK";
        case LLT_FORM:
            return "FORM";
        case LLT_ISINDEX:
            return "ISINDEX";
        case LLT_CSS:
            return "CSS";
        case LLT_SCRIPT:
            return "SCRIPT";
        case LLT_IFRAME:
            return "IFRAME";
        case LLT_FRAME:
            return "FRAME";
        case LLT_SOURCE:
            return "SOURCE";
        case LLT_VIDEO:
            return "VIDEO";
        case LLT_AUDIO:
            return "AUDIO";
        case LLT_TRACK:
            return "TRACK";
        case LLT_EMBED:
            return "EMBED";
        case LLT_OBJECT:
            return "OBJECT";
        case LLT_AREA:
            return "AREA";
        case LLT_INPUT:
            return "INPUT";
        case LLT_BUTTON:
            return "BUTTON";
        case LLT_META:
            return "META";
        default:
            return "";
    }
}

// File type name from the first of the four type bits that is set; null when none is.
