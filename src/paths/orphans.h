// Orphan detection: marks every file record that some link reaches.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/address_map.h"
#include "base/cancel.h"
#include "log/status_reporter.h"
#include "store/link_list.h"

class LinkTargets;

// Marks every file record of the tree at root that a link of another document reaches
// (LLS_MATCHED), between the two progress lines of the cross reference. The file record a link
// reaches is FileRecordIndex::Find of its file name. With targets, also keeps there what each
// document's links reach (for the suggestions' crawl, which then looks nothing up again).
// The documents' links are shared out over StepThreads() threads; the marks and what is kept
// are those of one thread alone.
void MarkReachedFiles(LinkRecord* root, StatusReporter& status, const CancelToken& cancel,
                      LinkTargets* targets = nullptr);
// The marking for the links of the chain at start and everything under it, against the file
// records of the whole tree at treeRoot.
void ResolveLinksUnder(LinkRecord* treeRoot, LinkRecord* start, const CancelToken& cancel);
// The first file record named physical (exact bytes, letter case too, as the file system and
// the web server compare) in the chain at start, descending through everything but documents;
// null if none.
LinkRecord* FindFileRecord(LinkRecord* start, const char* physical);

// The file records of a tree by exact file name (LMpar.html and lmpar.html are two files). Find
// gives for every name exactly the record that FindFileRecord on the same chain gives (the first
// file record in its depth-first order, descending through everything but documents, never a
// directory), in one hash lookup instead of a walk of the tree.
// Names are taken by their address: the records of one list that name a file share the list's
// one copy of the name (LinkList), so a lookup hashes and compares a pointer and never reads the
// name. physical must therefore be a file name of a record of the same list (a name from
// elsewhere finds nothing).
class FileRecordIndex {
  public:
    explicit FileRecordIndex(LinkRecord* start);
    LinkRecord* Find(const char* physical) const;
    std::size_t size() const { return count_; }
    // Each file record of the index has a slot of its own: its number (below SlotCount()), or
    // kNoSlot for a name the index does not hold, and the record of a number.
    static constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);
    std::size_t SlotNumber(const char* physical) const;
    LinkRecord* RecordAt(std::size_t slot) const { return slots_[slot].record; }
    std::size_t SlotCount() const { return slots_.size(); }
    // Asks the processor to fetch what Find(physical) reads: the name's slot (near = false),
    // or also the record it holds (after an earlier call for the slot). Changes nothing.
    void Prefetch(const char* physical, bool near) const;

  private:
    struct Slot {
        const char* name = nullptr;    // the list's copy of the record's name
        LinkRecord* record = nullptr;  // null: empty
    };
    // The slot of name: the one that holds it, or the empty one where it would go.
    std::size_t SlotOf(const char* name) const;
    std::size_t FirstSlotOf(const char* name) const;  // where its probe begins

    std::vector<Slot> slots_;  // a power of two in size, at most half full
    std::size_t count_ = 0;
};

// What the links of each document of a tree reach, as numbers of the slots of a FileRecordIndex
// of the tree, in chain order; made with the cross reference, for the suggestions' crawl. About
// 4 bytes a link.
class LinkTargets {
  public:
    // Resolves the links of the tree at root against an index of its file records (and, with
    // mark, marks what they reach as MarkReachedFiles does), keeping what each document's links
    // reach. The documents' links are shared out over StepThreads() threads.
    void Collect(LinkRecord* root, const CancelToken& cancel, bool mark);
    // The index the numbers are slots of; null before Collect.
    const FileRecordIndex* Files() const { return files_.get(); }
    // The slots of the files the links of document reach (each link whose file the index
    // holds, its own document's too); an empty range for a record without such links.
    std::pair<const std::uint32_t*, const std::uint32_t*> Of(const LinkRecord* document) const;
    // Lets go of what the links reach (Of answers nothing afterwards), keeping the index.
    void ReleaseLinks();

    // What one share of the cross reference found (a few chains of the tree, walked by one of
    // its threads): the slots their links reach, in chain order, and where each chain's begin
    // and end among them, by the record the chain hangs under.
    struct Share {
        std::vector<std::uint32_t> slots;
        std::vector<std::pair<const LinkRecord*, std::pair<std::uint32_t, std::uint32_t>>> chains;
    };

  private:
    // Keeps a share's slots as they are (no copy) and where each of its chains lies in them.
    void Take(Share&& share);

    std::unique_ptr<FileRecordIndex> files_;
    std::vector<std::vector<std::uint32_t>> slots_;  // the shares' slots, each share's own
    AddressMap<std::pair<const std::uint32_t*, const std::uint32_t*>> ranges_;  // document's
};
