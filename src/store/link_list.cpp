#include "store/link_list.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <utility>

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

LinkList::LinkList(ULONG blockSize) : blockSize_(blockSize) {
    Pool first(blockSize);
    if (first.Valid()) {
        reserved_ = blockSize;
        blocks_.push_back(std::move(first));
    }
}

bool LinkList::Grow(ULONG len) {
    // A block as large as the others, or one that holds a piece larger than a block (and the
    // pool's own header) alone.
    std::size_t size = blockSize_;
    if (static_cast<std::size_t>(len) + 4096 > size) {
        size = (static_cast<std::size_t>(len) + 4096 + 4095) / 4096 * 4096;
    }
    LogCode("Growing Buffer FROM %ld", static_cast<long>(reserved_));
    LogCode("Growing Buffer TO %ld", static_cast<long>(reserved_ + size));
    Pool block;
    if (size <= 0xFFFFF000u && size <= reserveLimit_ && reserved_ <= reserveLimit_ - size) {
        block = Pool(static_cast<ULONG>(size));
    }
    if (!block.Valid()) {
        // The machine (or the list's bound) has no more: this and every later grow fail.
        LogCode("Error on DosSubSetMem could not grow block! RC=%ld", 8);
        return false;
    }
    reserved_ += size;
    blocks_.push_back(std::move(block));
    return true;
}

void* LinkList::Take(ULONG len) {
    if (blocks_.empty()) return nullptr;
    PVOID piece = nullptr;
    APIRET rc = AllocateSubMem(blocks_.back().Base(), len, &piece);
    if (rc == ERROR_DOSSUB_NOMEM && Grow(len)) {
        rc = AllocateSubMem(blocks_.back().Base(), len, &piece);
    }
    if (rc == 0) return piece;
    LogCode("Error getting DosSubAllocMem! RC=%ld", rc);
    return nullptr;
}

void LinkList::Exhaust() {
    cutLeft_ = 0;
    if (blocks_.empty()) return;
    for (ULONG size = 1u << 20; size > 0; size /= 2) {
        PVOID piece = nullptr;
        while (AllocateSubMem(blocks_.back().Base(), size, &piece) == 0) {
        }
    }
    reserveLimit_ = reserved_;
}

void* LinkList::Cut(std::size_t len) {
    len = (len + 7) / 8 * 8;
    if (len > cutLeft_) {
        // A run of 64 KiB (an eighth of a smaller block), or a piece larger than a quarter of
        // that alone; what the last run had left is lost (less than one record).
        const std::size_t kRun = std::min<std::size_t>(65536, blockSize_ / 8);
        std::size_t run = len > kRun / 4 ? len : kRun;
        if (run > 0xFFFFFFF0u) return nullptr;
        auto* piece = static_cast<char*>(Take(static_cast<ULONG>(run)));
        if (piece == nullptr) return nullptr;
        if (run == len) return piece;
        cutAt_ = piece;
        cutLeft_ = run;
    }
    void* piece = cutAt_;
    cutAt_ += len;
    cutLeft_ -= len;
    return piece;
}

bool LinkList::GrowNames() {
    std::vector<NameSlot> larger(names_.empty() ? 1024 : names_.size() * 2, NameSlot{0, nullptr});
    std::size_t mask = larger.size() - 1;
    for (const NameSlot& slot : names_) {
        if (slot.name == nullptr) continue;
        std::size_t at = slot.hash & mask;
        while (larger[at].name != nullptr) at = (at + 1) & mask;
        larger[at] = slot;
    }
    names_.swap(larger);
    return true;
}

void LinkList::PrefetchFileName(std::string_view name, bool near) const {
    if (name.empty() || names_.empty()) return;
    const NameSlot& slot = names_[std::hash<std::string_view>()(name) & (names_.size() - 1)];
    if (!near) {
        __builtin_prefetch(&slot);
    } else if (slot.name != nullptr) {
        __builtin_prefetch(slot.name);
    }
}

char* LinkList::FileName(std::string_view name) {
    static char sEmpty[1] = {'\0'};  // never written: every record without a name shares it
    if (name.empty()) return sEmpty;
    if (2 * (nameCount_ + 1) > names_.size()) GrowNames();
    std::size_t hash = std::hash<std::string_view>()(name);
    std::size_t mask = names_.size() - 1;
    std::size_t at = hash & mask;
    for (; names_[at].name != nullptr; at = (at + 1) & mask) {
        if (names_[at].hash == hash && name == names_[at].name) return names_[at].name;
    }
    auto* copy = static_cast<char*>(Cut(name.size() + 1));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, name.data(), name.size());
    copy[name.size()] = '\0';
    names_[at] = {hash, copy};
    ++nameCount_;
    return copy;
}

LinkRecord* LinkList::NewRecord(const char* text, const char* physical) {
    std::size_t len = std::strlen(text) + 1;
    std::size_t size = kFixedPart + len - sizeof(LinkRecord::tail);
    if (size < sizeof(LinkRecord)) size = sizeof(LinkRecord);
    if (size > 0xFFFFFFF0u) return nullptr;
    // The name first: a record is made only when both could be had.
    char* name = FileName(physical != nullptr ? std::string_view(physical) : std::string_view());
    if (name == nullptr) return nullptr;
    void* block = Cut(size);
    if (block == nullptr) return nullptr;
    totalRecords_ += 1;
    std::memset(block, 0, kFixedPart);
    auto* r = static_cast<LinkRecord*>(block);
    r->length = static_cast<ULONG>(size);
    r->hash = HashNum(reinterpret_cast<const unsigned char*>(text));
    std::memcpy(r->tail, text, len);
    r->physical = name;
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
    auto* copy = static_cast<char*>(Cut(text.size() + 1));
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
