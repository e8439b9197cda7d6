#include "store/link_list.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "store/pool.h"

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

constexpr std::size_t kFixedPart = offsetof(LinkList_Rec, Buffer) + sizeof(LinkList_Rec::Buffer);

// Steps shared by both inserts: take and fill a new, cleared record.
PLL_R NewRecord(PLL_AB AB, const char* Rec, const char* Phy) {
    std::size_t len = std::strlen(Rec) + 1;
    std::size_t phylen = Phy != nullptr ? std::strlen(Phy) : 0;
    std::size_t size = kFixedPart + len + phylen;
    if (size > 0xFFFFFFF0u) return nullptr;
    void* block = GetSubMemGrow(AB, static_cast<ULONG>(size));
    if (block == nullptr) return nullptr;
    AB->TotalRec += 1;
    std::memset(block, 0, size);
    auto* r = static_cast<PLL_R>(block);
    r->Length = static_cast<ULONG>(size);
    r->HashNum = HashNum(reinterpret_cast<const unsigned char*>(Rec));
    char* tail = reinterpret_cast<char*>(r->Buffer);
    std::memcpy(tail, Rec, len);
    r->Physical = tail + len;
    if (Phy != nullptr) std::memcpy(r->Physical, Phy, phylen + 1);
    r->NextRec = nullptr;
    r->UnderRec = nullptr;
    return r;
}

}  // namespace

PLL_AB NewLinkList(ULONG size) {
    PVOID base = nullptr;
    if (AllocInitSubMem(&base, size) != 0) return nullptr;
    auto* ab = static_cast<PLL_AB>(GetSubMem(base, sizeof(LinkList_AB)));
    if (ab == nullptr) {
        FreeAllSubMem(base);
        return nullptr;
    }
    std::memset(ab, 0, sizeof *ab);  // fresh pool memory reads as zero; cleared all the same
    ab->MemBase = base;
    ab->MemSize = size;
    return ab;
}

void FreeLinkList(PLL_AB AB) {
    if (AB == nullptr) return;
    PVOID base = AB->MemBase;  // read before the pool, which holds the anchor block, goes away
    FreeAllSubMem(base);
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

PLL_R LLInsert(PLL_AB AB, const char* Rec, const char* Phy) {
    PLL_R r = NewRecord(AB, Rec, Phy);
    if (r == nullptr) return nullptr;
    if (AB->FirstRecord == nullptr) AB->FirstRecord = r;
    if (AB->LastRecord == nullptr) {
        AB->LastRecord = r;
    } else {
        AB->LastRecord->NextRec = r;
        AB->LastRecord = r;
    }
    return r;
}

PLL_R LLInsertUnder(PLL_AB AB, PLL_R LLR, const char* Rec, const char* Phy) {
    PLL_R r = NewRecord(AB, Rec, Phy);
    if (r == nullptr) return nullptr;
    PLL_R last = LLR;
    while (last->UnderRec != nullptr) last = UnderOf(last);
    last->UnderRec = r;
    return r;
}

PLL_R FindRecUnder(PLL_R LLR, const char* Rec) {
    ULONG h = HashNum(reinterpret_cast<const unsigned char*>(Rec));
    for (PLL_R r = UnderOf(LLR); r != nullptr; r = UnderOf(r)) {
        if (r->HashNum == h && std::strcmp(RecText(r), Rec) == 0) return r;
    }
    return nullptr;
}
