#include "paths/orphans.h"

#include <cstring>
#include <vector>

namespace {

// Resolves the links of the chain at Start and of everything under it.
void ResolveLinks(LinkRecord* Start, const FileRecordIndex& index, const CancelToken& cancel) {
    // Explicit stack in place of recursion; each entry is the rest of a chain still to visit.
    std::vector<LinkRecord*> pending;
    pending.push_back(Start);
    while (!pending.empty()) {
        LinkRecord* r = pending.back();
        pending.pop_back();
        if (r == nullptr) continue;
        cancel.ThrowIfCancelled();
        if (r->status & LLS_HTMLTAG) {
            LinkRecord* file = index.Find(r->physical);
            if (file != nullptr) {
                // A page's links to itself (its own name, "", "?print") lead nowhere new: only
                // a link from another document makes a file reached.
                if (file != r->document) file->status |= LLS_MATCHED;
                r->target = file;
            }
        }
        // Visit the chain under r before the rest of r's own chain, as a recursion would.
        pending.push_back(r->NextSibling());
        if (r->firstChild != nullptr) pending.push_back(r->FirstChild());
    }
}

}  // namespace

FileRecordIndex::FileRecordIndex(LinkRecord* Start) {
    std::vector<LinkRecord*> pending;
    pending.push_back(Start);
    while (!pending.empty()) {
        LinkRecord* r = pending.back();
        pending.pop_back();
        if (r == nullptr) continue;
        pending.push_back(r->NextSibling());
        if (!(r->status & LLS_DIRECTORY) && r->physical[0] != '\0') {
            byName_.emplace(std::string_view(r->physical),
                            r);  // the first record of a name in walk order stays
        }
        if (r->firstChild != nullptr && !(r->status & LLS_HTML)) pending.push_back(r->FirstChild());
    }
}

LinkRecord* FileRecordIndex::Find(const char* Physical) const {
    if (Physical == nullptr || Physical[0] == '\0') return nullptr;
    auto it = byName_.find(std::string_view(Physical));
    return it == byName_.end() ? nullptr : it->second;
}

void MarkReachedFiles(LinkRecord* root, StatusReporter& status, const CancelToken& cancel) {
    status.Progress("Starting HTML Collection/Cross Reference");
    if (root != nullptr) ResolveLinksUnder(root, root, cancel);
    status.Progress("Finished HTML Collection/Cross Reference");
}

void ResolveLinksUnder(LinkRecord* treeRoot, LinkRecord* start, const CancelToken& cancel) {
    if (start == nullptr || treeRoot == nullptr) return;
    FileRecordIndex index(treeRoot);
    ResolveLinks(start, index, cancel);
}

LinkRecord* FindFileRecord(LinkRecord* start, const char* physical) {
    for (LinkRecord* r = start; r != nullptr; r = r->NextSibling()) {
        if (!(r->status & LLS_DIRECTORY) && physical != nullptr && physical[0] != '\0' &&
            std::strcmp(r->physical, physical) == 0) {
            return r;
        }
        if (r->firstChild != nullptr && !(r->status & LLS_HTML)) {
            LinkRecord* found = FindFileRecord(r->FirstChild(), physical);
            if (found != nullptr) return found;
        }
    }
    return nullptr;
}
