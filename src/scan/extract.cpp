#include "scan/extract.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "log/debug_log.h"
#include "paths/link_mapping.h"
#include "scan/verify.h"
#include "store/link_list.h"

const KeyWord gKeyWord[kKeyWordCount] = {
    {"IMG ", 4, "SRC", 3, LLT_IMG},      {"A ", 2, "HREF", 4, LLT_A},
    {"LINK ", 5, "HREF", 4, LLT_LINK},   {"ISINDEX ", 8, "ACTION", 6, LLT_ISINDEX},
    {"FORM ", 5, "ACTION", 6, LLT_FORM}, {"BODY ", 5, "BACKGROUND", 10, LLT_BODY},
};

namespace {

char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares n characters without regard to ASCII case; stops unequal at the end of either text.
bool EqualNoCase(const char* a, const char* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
        if (a[i] == '\0') return true;
    }
    return true;
}

// Moves past every character of code 1 to 32.
char* SkipBlanks(char* p) {
    while (*p != '\0' && static_cast<unsigned char>(*p) <= 32) ++p;
    return p;
}

// Takes the link out of the tag text after a recognised keyword; null when the tag has none.
char* FindLinkValue(char* attributes, const KeyWord& row) {
    char* pos = const_cast<char*>(stristr(attributes, row.SubWord));
    while (pos != nullptr) {
        char* p = SkipBlanks(pos + row.SubWordLen);
        if (*p != '=') {
            // Only the upper-case form of the name is found by this second search.
            pos = std::strstr(p, row.SubWord);
            continue;
        }
        p = SkipBlanks(p + 1);
        char end = ' ';
        if (*p == '\'' || *p == '"') {
            end = *p;
            ++p;
        }
        if (char* stop = std::strchr(p, end)) *stop = '\0';
        return p;
    }
    return nullptr;
}

}  // namespace

const char* stristr(const char* Anchor, const char* Find) {
    std::size_t n = std::strlen(Find);
    for (const char* p = Anchor; *p != '\0'; ++p) {
        if (EqualNoCase(p, Find, n)) return p;
    }
    return n == 0 ? Anchor : nullptr;
}

PLL_R ChainIndex::Find(std::string_view text) const {
    auto it = byText_.find(text);
    return it == byText_.end() ? nullptr : it->second;
}

void ChainIndex::Add(PLL_R r) {
    byText_.emplace(std::string_view(RecText(r)), r);
    tail_ = r;
}

void ChainIndex::Clear() {
    byText_.clear();
    tail_ = nullptr;
}

PLL_R AddToListUnder(PHTMLINFOBLOCK HIB, PLL_R Anchor, const char* Rec, const char* Phy,
                     ChainIndex* Index) {
    PLL_R r = nullptr;
    if (Index == nullptr) {
        r = FindRecUnder(Anchor, Rec);
        if (r == nullptr) r = LLInsertUnder(HIB->URL, Anchor, Rec, Phy);
    } else {
        r = Index->Find(Rec);
        if (r == nullptr) {
            PLL_R last = Index->Tail() != nullptr ? Index->Tail() : Anchor;
            r = LLInsertUnder(HIB->URL, last, Rec, Phy);
            if (r != nullptr) Index->Add(r);
        }
    }
    if (r != nullptr) r->AccessCount += 1;
    return r;
}

APIRET SearchHTML(PHTMLINFOBLOCK HIB, char* HTMLBuf, const char* FileName) {
    SendMsg(HIB, FileName, ST_DOCUMENT);
    LinkList_Rec anchor{};
    ChainIndex index;
    APIRET rc = 0;
    char* lt = std::strchr(HTMLBuf, '<');
    while (lt != nullptr) {
        PollQuit(HIB);
        char* gt = std::strchr(lt + 1, '>');
        if (gt == nullptr) {
            char line[256];
            std::snprintf(line, sizeof line, "BAD HTML No ending '>' [%s] - Document NOT included",
                          FileName);
            SendMsg(HIB, line, ST_ERROR);
            MsgLog(line);
            return 0;
        }
        *gt = '\0';
        char* tag = SkipBlanks(lt + 1);
        for (const KeyWord& row : gKeyWord) {
            if (!EqualNoCase(tag, row.KeyWord, row.KeyWordLen)) continue;
            char* value = FindLinkValue(tag + row.KeyWordLen, row);
            if (value == nullptr) break;
            char* mapped = nullptr;
            APIRET kind = Cvt2Physical(HIB, value, &mapped);
            MappedName path(mapped);
            PLL_R r = AddToListUnder(HIB, &anchor, value, path.get(), &index);
            if (r == nullptr) {
                SendMsg(HIB, "Out of memory in SearchHTML", ST_ERROR);
                rc = EXTRACT_NO_MEMORY;
                break;
            }
            anchor.AccessCount += 1;
            r->Status |= LLS_HTMLTAG;
            r->MyParent = HIB->Parent;
            // The record's text is the value just mapped: its verification needs no new mapping.
            CheckMappedLink(HIB, r, kind, path.get());
            r->RecordType = row.RecordType;
            break;
        }
        if (rc != 0) break;
        lt = std::strchr(gt + 1, '<');
    }
    // Also after running out of memory the links recorded so far stay with their document.
    HIB->TreeAnchor = UnderOf(&anchor);
    HIB->AccessCount = anchor.AccessCount;
    return rc;
}
