#include "paths/fix_suggestions.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "paths/link_rewrite.h"
#include "paths/link_suggest.h"

namespace {

bool IsFile(const LinkRecord* r) { return (r->status & (LLS_HTMLTAG | LLS_DIRECTORY)) == 0; }

bool WantsSuggestion(const LinkRecord* r) {
    return (r->status & LLS_HTMLTAG) != 0 && (r->status & LLS_NOTFOUND) != 0 &&
           (r->status & (LLS_HTTPOFFSITE | LLS_OFFSITE | LLS_SERVERROOT)) == 0 &&
           r->suggestion == nullptr && r->document != nullptr;
}

std::string_view FolderOf(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// Every record of the tree in depth-first chain order, without recursion.
template <typename Visit>
void ForEachRecord(LinkRecord* root, const CancelToken& cancel, Visit visit) {
    std::vector<LinkRecord*> pending;
    if (root != nullptr) pending.push_back(root);
    while (!pending.empty()) {
        LinkRecord* r = pending.back();
        pending.pop_back();
        cancel.ThrowIfCancelled();
        visit(r);
        if (r->nextSibling != nullptr) pending.push_back(r->nextSibling);
        if (r->firstChild != nullptr) pending.push_back(r->firstChild);
    }
}

}  // namespace

SuggestTotals SuggestFixes(LinkRecord* root, LinkList& list, const LinkMapper& mapper,
                           const CancelToken& cancel) {
    SuggestTotals totals;
    std::vector<LinkRecord*> broken;
    std::vector<const LinkRecord*> files;
    ForEachRecord(root, cancel, [&](LinkRecord* r) {
        if (WantsSuggestion(r)) {
            broken.push_back(r);
        } else if (IsFile(r) && r != root) {
            files.push_back(r);
        }
    });
    totals.broken = broken.size();
    if (broken.empty()) return totals;  // the index costs nothing on a site without breakage

    SuggestionIndex index;
    for (const LinkRecord* f : files) index.AddFile(f->physical);
    totals.files = index.Files();

    // A missing file is usually linked from many documents: each is chosen once.
    std::unordered_map<std::string, std::optional<Suggestion>> chosen;
    MappedLink check;
    for (LinkRecord* r : broken) {
        cancel.ThrowIfCancelled();
        auto [it, fresh] = chosen.try_emplace(r->physical);
        if (fresh) it->second = index.Suggest(r->physical);
        if (!it->second) continue;
        std::string_view folder = FolderOf(r->document->physical);
        std::optional<std::string> link =
            RewriteLink(r->Text(), folder, it->second->path, mapper.Roots());
        if (!link || *link == r->Text()) continue;
        // The new link must lead where the suggestion says, by the same mapping the scan used.
        mapper.MapLinkInto(*link, folder, &check);
        if (check.kind != LinkKind::kLocal || check.path != it->second->path) continue;
        r->suggestion = list.CopyText(*link);
        if (r->suggestion != nullptr) totals.suggested += 1;
    }
    return totals;
}
