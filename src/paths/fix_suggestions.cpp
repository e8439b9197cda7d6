#include "paths/fix_suggestions.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/text.h"
#include "paths/link_rewrite.h"
#include "paths/link_suggest.h"
#include "paths/orphans.h"

namespace {

// A set of records by address, for the crawl's hundreds of thousands: open addressing, at most
// half full.
class RecordSet {
  public:
    explicit RecordSet(std::size_t most) {
        std::size_t size = 16;
        while (size < 2 * most) size *= 2;
        slots_.assign(size, nullptr);
    }
    // False when r was in the set already.
    bool Insert(const LinkRecord* r) {
        std::size_t i = SlotOf(r);
        if (slots_[i] == r) return false;
        slots_[i] = r;
        return true;
    }
    bool Contains(const LinkRecord* r) const { return slots_[SlotOf(r)] == r; }

  private:
    // The slot that holds r, or the free one where it would go.
    std::size_t SlotOf(const LinkRecord* r) const {
        const std::size_t mask = slots_.size() - 1;
        auto bits = reinterpret_cast<std::uintptr_t>(r);
        for (std::size_t i = (bits / sizeof(LinkRecord)) * 0x9E3779B97F4A7C15ULL >> 20 & mask;;
             i = (i + 1) & mask) {
            if (slots_[i] == r || slots_[i] == nullptr) return i;
        }
    }

    std::vector<const LinkRecord*> slots_;
};

bool IsFile(const LinkRecord* r) { return (r->status & (LLS_HTMLTAG | LLS_DIRECTORY)) == 0; }

bool WantsSuggestion(const LinkRecord* r) {
    return (r->status & LLS_HTMLTAG) != 0 && (r->status & LLS_NOTFOUND) != 0 &&
           (r->status & (LLS_HTTPOFFSITE | LLS_OFFSITE | LLS_SERVERROOT)) == 0 &&
           r->Suggestion() == nullptr && r->document != nullptr;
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

    // The site as a visitor finds it: the documents of the root folder, and what their working
    // links lead to, document after document. A file that moved lost the links that led there,
    // and the documents that moved with it lead elsewhere only by chance.
    const std::string_view rootFolder = mapper.Roots().documentRoot;
    // The records found, in the order found: the crawl's answer.
    std::vector<const LinkRecord*> found;
    RecordSet seen(files.size());
    std::vector<const LinkRecord*> visit;
    // The crawl starts at the root's index documents (IndexTypes), or, without one, at every
    // document of the root folder.
    const std::vector<std::string>& indexTypes = mapper.SettingsInUse().indexTypes;
    for (int pass = 0; pass < 2 && visit.empty(); ++pass) {
        for (const LinkRecord* f : files) {
            if ((f->status & LLS_HTML) == 0 || FolderOf(f->physical) != rootFolder) continue;
            if (pass == 0 && !StartsWithAnyPrefix(NameOf(f->physical), indexTypes)) continue;
            if (seen.Insert(f)) found.push_back(f);
            visit.push_back(f);
        }
    }
    const FileRecordIndex reached(root);  // the file record each link leads to
    while (!visit.empty()) {
        const LinkRecord* document = visit.back();
        visit.pop_back();
        for (const LinkRecord* r = document->firstChild; r != nullptr; r = r->nextSibling) {
            if ((r->status & LLS_HTMLTAG) == 0) continue;
            const LinkRecord* ahead = r->nextSibling;
            if (ahead != nullptr && ahead->nextSibling != nullptr) {
                reached.Prefetch(ahead->nextSibling->physical, false);
            }
            const LinkRecord* target = reached.Find(r->physical);
            if (target == nullptr || !seen.Insert(target)) continue;
            found.push_back(target);
            if ((target->status & LLS_HTML) != 0) visit.push_back(target);
        }
    }
    // A folder below the root that the crawl entered holds a found file, and it was entered
    // from outside (only the root holds where it starts). One it never entered, whose files
    // links still reach, moved whole: its documents only reach each other.
    std::unordered_set<std::string_view> entered;
    for (const LinkRecord* f : found) {
        for (std::string_view folder = FolderOf(f->physical); folder.size() > rootFolder.size();
             folder = FolderOf(folder)) {
            if (!entered.insert(folder).second) break;  // it and those above it are in already
        }
    }
    auto inUnenteredFolder = [&](std::string_view file) {
        for (std::string_view folder = FolderOf(file); folder.size() > rootFolder.size();
             folder = FolderOf(folder)) {
            if (entered.count(folder) == 0) return true;
        }
        return false;
    };
    SuggestionIndex index;
    for (const LinkRecord* f : files) {
        using Placement = SuggestionIndex::Placement;
        Placement placement = Placement::kReached;
        if (!seen.Contains(f)) {
            placement = (f->status & LLS_MATCHED) != 0 && inUnenteredFolder(f->physical)
                            ? Placement::kMovedWith
                            : Placement::kUnreached;
        }
        index.AddFile(f->physical, placement);
    }
    totals.files = index.Files();

    // A missing file is usually linked from many documents: each is chosen once. The records
    // of a list that name a file share one copy of its name, so its address is the key.
    struct Missing {
        std::size_t documents = 0;  // a record per document and link text
        bool chosen = false;
        std::optional<Suggestion> suggestion;
    };
    std::unordered_map<const char*, Missing> missing;
    for (const LinkRecord* r : broken) missing[r->physical].documents += 1;
    MappedLink check;
    for (LinkRecord* r : broken) {
        cancel.ThrowIfCancelled();
        Missing& target = missing[r->physical];
        if (!target.chosen) {
            target.chosen = true;
            target.suggestion = index.Suggest(r->physical, target.documents);
        }
        const std::optional<Suggestion>& choice = target.suggestion;
        if (!choice) continue;
        std::string_view folder = FolderOf(r->document->physical);
        // The new link is written for the document's folder. A document with a base element
        // resolves its links against the base instead: its link, mapped against the folder,
        // names another file than the scan found, and gets no suggestion. (A link with a
        // character reference is written otherwise than it is read, so it is not compared.)
        if (std::string_view(r->Text()).find('&') == std::string_view::npos) {
            mapper.MapLinkInto(r->Text(), folder, &check);
            if (check.kind != LinkKind::kLocal || check.path != r->physical.CStr()) continue;
        }
        std::optional<std::string> link =
            RewriteLink(r->Text(), folder, choice->path, mapper.Roots());
        if (!link || *link == r->Text()) continue;
        // The new link must lead where the suggestion says, by the same mapping the scan used.
        mapper.MapLinkInto(*link, folder, &check);
        if (check.kind != LinkKind::kLocal || check.path != choice->path) continue;
        if (list.SetSuggestion(r, *link)) totals.suggested += 1;
    }
    return totals;
}
