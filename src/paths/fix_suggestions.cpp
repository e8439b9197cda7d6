#include "paths/fix_suggestions.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/address_map.h"
#include "base/parallel.h"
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

// The link that replaces the broken link r so that it leads to path, written for its
// document's folder, or none. A document with a base element resolves its links against the
// base instead: its link, mapped against the folder, names another file than the scan found,
// and gets no suggestion. (A link with a character reference is written otherwise than it is
// read, so it is not compared.) check: room for the mappings.
std::optional<std::string> NewLink(const LinkRecord* r, const std::string& path,
                                   const LinkMapper& mapper, MappedLink* check) {
    std::string_view folder = FolderOf(r->document->physical);
    if (std::string_view(r->Text()).find('&') == std::string_view::npos) {
        mapper.MapLinkInto(r->Text(), folder, check);
        if (check->kind != LinkKind::kLocal || check->path != r->physical.CStr()) {
            return std::nullopt;
        }
    }
    std::optional<std::string> link = RewriteLink(r->Text(), folder, path, mapper.Roots());
    if (!link || *link == r->Text()) return std::nullopt;
    // The new link must lead where the suggestion says, by the same mapping the scan used.
    mapper.MapLinkInto(*link, folder, check);
    if (check->kind != LinkKind::kLocal || check->path != path) return std::nullopt;
    return link;
}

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
    // Each thread finds the folders of a few runs of the found files; the folders of all are
    // those entered.
    const unsigned threads = StepThreads();
    auto runs = [threads](std::size_t count) {
        return std::min<std::size_t>(count, std::size_t{threads} * 16);
    };
    std::vector<std::unordered_set<std::string_view>> enteredBy(threads);
    const std::size_t foundRuns = runs(found.size());
    RunTasks(foundRuns, threads, [&](std::size_t run, unsigned worker) {
        cancel.ThrowIfCancelled();
        std::unordered_set<std::string_view>& folders = enteredBy[worker];
        for (std::size_t i = found.size() * run / foundRuns;
             i < found.size() * (run + 1) / foundRuns; ++i) {
            for (std::string_view folder = FolderOf(found[i]->physical);
                 folder.size() > rootFolder.size(); folder = FolderOf(folder)) {
                if (!folders.insert(folder).second) break;  // it and those above it are in already
            }
        }
    });
    std::unordered_set<std::string_view> entered = std::move(enteredBy[0]);
    for (std::size_t w = 1; w < enteredBy.size(); ++w) entered.merge(enteredBy[w]);
    enteredBy.clear();
    auto inUnenteredFolder = [&](std::string_view file) {
        for (std::string_view folder = FolderOf(file); folder.size() > rootFolder.size();
             folder = FolderOf(folder)) {
            if (entered.count(folder) == 0) return true;
        }
        return false;
    };
    // Where each file lies, on the threads (the crawl's answer and the folders are only read);
    // the index takes the files in their order.
    using Placement = SuggestionIndex::Placement;
    std::vector<Placement> placements(files.size(), Placement::kReached);
    std::vector<std::string_view> paths(files.size());
    const std::size_t fileRuns = runs(files.size());
    RunTasks(fileRuns, threads, [&](std::size_t run, unsigned) {
        cancel.ThrowIfCancelled();
        for (std::size_t i = files.size() * run / fileRuns; i < files.size() * (run + 1) / fileRuns;
             ++i) {
            const LinkRecord* f = files[i];
            paths[i] = f->physical;
            if (!seen.Contains(f)) {
                placements[i] = (f->status & LLS_MATCHED) != 0 && inUnenteredFolder(f->physical)
                                    ? Placement::kMovedWith
                                    : Placement::kUnreached;
            }
        }
    });
    SuggestionIndex index;
    index.AddFiles(paths, placements);
    totals.files = index.Files();

    // A missing file is usually linked from many documents: each is chosen once. The records
    // of a list that name a file share one copy of its name, so its address is the key.
    struct Missing {
        std::size_t documents = 0;  // a record per document and link text
        std::size_t number = 0;     // its place among names
    };
    AddressMap<Missing> missing;
    std::vector<const char*> names;  // each missing file once, in the order of the broken links
    for (const LinkRecord* r : broken) {
        Missing& target = missing[r->physical.CStr()];
        if (target.documents++ == 0) {
            target.number = names.size();
            names.push_back(r->physical.CStr());
        }
    }
    // The choices and the new links only read the index, the tree and the mapping: they are
    // shared out over the cores, in runs of consecutive names and links. The texts are kept in
    // the list afterwards, on this thread, in the order of the links.
    index.Prepare();
    std::vector<std::optional<Suggestion>> choices(names.size());
    const std::size_t nameRuns = runs(names.size());
    RunTasks(nameRuns, threads, [&](std::size_t run, unsigned) {
        for (std::size_t i = names.size() * run / nameRuns; i < names.size() * (run + 1) / nameRuns;
             ++i) {
            cancel.ThrowIfCancelled();
            choices[i] = index.Suggest(names[i], missing.Find(names[i])->documents);
        }
    });
    std::vector<std::optional<std::string>> links(broken.size());
    const std::size_t linkRuns = runs(broken.size());
    RunTasks(linkRuns, threads, [&](std::size_t run, unsigned) {
        MappedLink check;
        for (std::size_t i = broken.size() * run / linkRuns;
             i < broken.size() * (run + 1) / linkRuns; ++i) {
            cancel.ThrowIfCancelled();
            const LinkRecord* r = broken[i];
            const std::optional<Suggestion>& choice =
                choices[missing.Find(r->physical.CStr())->number];
            if (choice) links[i] = NewLink(r, choice->path, mapper, &check);
        }
    });
    for (std::size_t i = 0; i < broken.size(); ++i) {
        if (links[i] && list.SetSuggestion(broken[i], *links[i])) totals.suggested += 1;
    }
    return totals;
}
