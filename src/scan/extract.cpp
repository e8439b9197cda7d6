#include "scan/extract.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "base/text.h"
#include "log/debug_log.h"
#include "scan/verify.h"

const LinkTag kLinkTags[kLinkTagCount] = {
    {"IMG ", 4, "SRC", 3, LLT_IMG},      {"A ", 2, "HREF", 4, LLT_A},
    {"LINK ", 5, "HREF", 4, LLT_LINK},   {"ISINDEX ", 8, "ACTION", 6, LLT_ISINDEX},
    {"FORM ", 5, "ACTION", 6, LLT_FORM}, {"BODY ", 5, "BACKGROUND", 10, LLT_BODY},
};

namespace {

// Compares n characters without regard to ASCII case; stops unequal at the end of either text.
bool EqualNoCaseN(const char* a, const char* b, std::size_t n) {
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
char* FindLinkValue(char* attributes, const LinkTag& row) {
    std::size_t at = FindNoCase(attributes, row.attribute);
    char* pos = at == std::string_view::npos ? nullptr : attributes + at;
    while (pos != nullptr) {
        char* p = SkipBlanks(pos + row.attributeLen);
        if (*p != '=') {
            // Only the upper-case form of the name is found by this second search.
            pos = std::strstr(p, row.attribute);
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

LinkRecord* ChainIndex::Find(std::string_view text) const {
    auto it = byText_.find(text);
    return it == byText_.end() ? nullptr : it->second;
}

void ChainIndex::Add(LinkRecord* r) {
    byText_.emplace(std::string_view(r->Text()), r);
    tail_ = r;
}

void ChainIndex::Clear() {
    byText_.clear();
    tail_ = nullptr;
}

LinkRecord* FindOrAddInChain(LinkList& list, LinkRecord* anchor, const char* text,
                             const char* physical, ChainIndex* index) {
    LinkRecord* r = nullptr;
    if (index == nullptr) {
        r = FindInChainAfter(anchor, text);
        if (r == nullptr) r = list.AppendToChain(anchor, text, physical);
    } else {
        r = index->Find(text);
        if (r == nullptr) {
            LinkRecord* last = index->Tail() != nullptr ? index->Tail() : anchor;
            r = list.AppendToChain(last, text, physical);
            if (r != nullptr) index->Add(r);
        }
    }
    if (r != nullptr) r->accessCount += 1;
    return r;
}

DocumentLinks ExtractLinks(ScanContext& scan, char* text, const char* fileName,
                           LinkRecord* document) {
    scan.status.Send(StatusType::kDocument, fileName);
    LinkRecord anchor{};
    ChainIndex index;
    DocumentLinks result;
    char* lt = std::strchr(text, '<');
    while (lt != nullptr) {
        scan.cancel.ThrowIfCancelled();
        char* gt = std::strchr(lt + 1, '>');
        if (gt == nullptr) {
            char line[256];
            std::snprintf(line, sizeof line, "BAD HTML No ending '>' [%s] - Document NOT included",
                          fileName);
            scan.status.Error(line);
            MsgLog(line);
            return {};
        }
        *gt = '\0';
        char* tag = SkipBlanks(lt + 1);
        for (const LinkTag& row : kLinkTags) {
            if (!EqualNoCaseN(tag, row.tag, row.tagLen)) continue;
            char* value = FindLinkValue(tag + row.tagLen, row);
            if (value == nullptr) break;
            MappedLink mapped = scan.mapper.MapLink(value, scan.currentLocation);
            const char* physical = mapped.IsLocal() ? mapped.path.c_str() : nullptr;
            LinkRecord* r = FindOrAddInChain(scan.tree, &anchor, value, physical, &index);
            if (r == nullptr) {
                scan.status.Error("Out of memory in SearchHTML");
                result.outOfMemory = true;
                break;
            }
            anchor.accessCount += 1;
            r->status |= LLS_HTMLTAG;
            r->document = document;
            // The record's text is the value just mapped: its verification needs no new mapping.
            VerifyMappedLink(scan, r, mapped);
            r->recordType = row.recordType;
            break;
        }
        if (result.outOfMemory) break;
        lt = std::strchr(gt + 1, '<');
    }
    // Also after running out of memory the links recorded so far stay with their document.
    result.firstLink = anchor.NextSibling();
    result.occurrences = anchor.accessCount;
    return result;
}
