#include "paths/orphans.h"

#include <cstring>
#include <vector>

#include "store/link_list.h"

namespace {

char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

void FoldInto(const char* text, std::string* out) {
    out->clear();
    for (const char* p = text; *p != '\0'; ++p) out->push_back(FoldAscii(*p));
}

bool EqualNoCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (FoldAscii(*a) != FoldAscii(*b)) return false;
    }
    return *a == *b;
}

// Resolves the links of the chain at Start and of everything under it.
void ResolveLinks(PHTMLINFOBLOCK HIB, PLL_R Start, const PhysicalIndex& index) {
    // Explicit stack in place of recursion; each entry is the rest of a chain still to visit.
    std::vector<PLL_R> pending;
    pending.push_back(Start);
    while (!pending.empty()) {
        PLL_R r = pending.back();
        pending.pop_back();
        if (r == nullptr) continue;
        PollQuit(HIB);
        if (r->Status & LLS_HTMLTAG) {
            PLL_R file = index.Find(r->Physical);
            if (file != nullptr) {
                file->Status |= LLS_MATCHED;
                r->Reference = file;
            }
        }
        // Visit the chain under r before the rest of r's own chain, as a recursion would.
        pending.push_back(UnderOf(r));
        if (r->NextRec != nullptr) pending.push_back(NextOf(r));
    }
}

}  // namespace

PhysicalIndex::PhysicalIndex(PLL_R Start) {
    std::vector<PLL_R> pending;
    pending.push_back(Start);
    std::string key;
    while (!pending.empty()) {
        PLL_R r = pending.back();
        pending.pop_back();
        if (r == nullptr) continue;
        pending.push_back(UnderOf(r));
        if (!(r->Status & LLS_DIRECTORY) && r->Physical[0] != '\0') {
            FoldInto(r->Physical, &key);
            byName_.emplace(key, r);  // the first record of a name in walk order stays
        }
        if (r->NextRec != nullptr && !(r->Status & LLS_HTML)) pending.push_back(NextOf(r));
    }
}

PLL_R PhysicalIndex::Find(const char* Physical) const {
    if (Physical == nullptr || Physical[0] == '\0') return nullptr;
    FoldInto(Physical, &key_);
    auto it = byName_.find(key_);
    return it == byName_.end() ? nullptr : it->second;
}

void GarbageCollection(PHTMLINFOBLOCK HIB) {
    SendMsg(HIB, "Starting HTML Collection/Cross Reference", ST_PROGRESS);
    if (HIB->URL != nullptr && HIB->URL->FirstRecord != nullptr) {
        SearchGarbage(HIB, HIB->URL->FirstRecord);
    }
    SendMsg(HIB, "Finished HTML Collection/Cross Reference", ST_PROGRESS);
}

void SearchGarbage(PHTMLINFOBLOCK HIB, PLL_R Start) {
    if (Start == nullptr || HIB->URL == nullptr || HIB->URL->FirstRecord == nullptr) return;
    PhysicalIndex index(HIB->URL->FirstRecord);
    ResolveLinks(HIB, Start, index);
}

PLL_R FindPhysical(PLL_R Start, const char* Physical) {
    for (PLL_R r = Start; r != nullptr; r = UnderOf(r)) {
        if (!(r->Status & LLS_DIRECTORY) && Physical != nullptr && Physical[0] != '\0' &&
            EqualNoCase(r->Physical, Physical)) {
            return r;
        }
        if (r->NextRec != nullptr && !(r->Status & LLS_HTML)) {
            PLL_R found = FindPhysical(NextOf(r), Physical);
            if (found != nullptr) return found;
        }
    }
    return nullptr;
}
