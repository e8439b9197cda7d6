#include "paths/fix_suggestions.h"

#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/address_map.h"
#include "base/text.h"
#include "paths/link_rewrite.h"
#include "paths/link_suggest.h"
#include "paths/orphans.h"

namespace {

bool IsFile(const LinkRecord* r) { return (r->status & (LLS_HTMLTAG | LLS_DIRECTORY)) == 0; }

bool WantsSuggestion(const LinkRecord* r) {
    return (r->status & LLS_HTMLTAG) != 0 && (r->status & LLS_NOTFOUND) != 0 &&
           (r->status & (LLS_HTTPOFFSITE | LLS_OFFSITE | LLS_SERVERROOT)) == 0 &&
           r->Suggestion() == nullptr && r->document != nullptr;
}

// The files the crawl found: by the slot of the index of file records each one holds, and any
// other file record (a later record of a name the index holds already) by its address.
class FoundFiles {
  public:
    explicit FoundFiles(const FileRecordIndex& index)
        : index_(index), slots_(index.SlotCount(), false) {}
    // False when f was found already.
    bool Insert(const LinkRecord* f) {
        std::size_t slot = SlotOf(f);
        return slot != FileRecordIndex::kNoSlot ? InsertSlot(slot)
                                                : !std::exchange(other_[f], true);
    }
    bool InsertSlot(std::size_t slot) {
        if (slots_[slot]) return false;
        slots_[slot] = true;
        return true;
    }
    bool Contains(const LinkRecord* f) const {
        std::size_t slot = SlotOf(f);
        return slot != FileRecordIndex::kNoSlot ? slots_[slot] : other_.Find(f) != nullptr;
    }

  private:
    std::size_t SlotOf(const LinkRecord* f) const {
        std::size_t slot = index_.SlotNumber(f->physical);
        return slot != FileRecordIndex::kNoSlot && index_.RecordAt(slot) == f
                   ? slot
                   : FileRecordIndex::kNoSlot;
    }

    const FileRecordIndex& index_;
    std::vector<bool> slots_;
    AddressMap<bool> other_;
};

}  // namespace

SuggestTotals SuggestFixes(LinkRecord* root, LinkList& list, const LinkMapper& mapper,
                           const CancelToken& cancel, LinkTargets* targets) {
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
    // What each document's links reach, as the cross reference found it, or found here.
    LinkTargets own;
    if (targets == nullptr || targets->Files() == nullptr) {
        own.Collect(root, cancel, false);
        targets = &own;
    }
    const FileRecordIndex& reached = *targets->Files();
    // The records found, in the order found: the crawl's answer.
    std::vector<const LinkRecord*> found;
    FoundFiles seen(reached);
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
    while (!visit.empty()) {
        const LinkRecord* document = visit.back();
        visit.pop_back();
        cancel.ThrowIfCancelled();
        auto [first, last] = targets->Of(document);
        for (const std::uint32_t* slot = first; slot != last; ++slot) {
            if (!seen.InsertSlot(*slot)) continue;
            const LinkRecord* target = reached.RecordAt(*slot);
            found.push_back(target);
            if ((target->status & LLS_HTML) != 0) visit.push_back(target);
        }
    }
    targets->ReleaseLinks();  // a big site's links take more than the suggestions that follow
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
    AddressMap<Missing> missing;
    for (const LinkRecord* r : broken) missing[r->physical.CStr()].documents += 1;
    MappedLink check;
    for (LinkRecord* r : broken) {
        cancel.ThrowIfCancelled();
        Missing& target = missing[r->physical.CStr()];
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
