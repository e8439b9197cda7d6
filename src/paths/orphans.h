// Orphan detection: marks every file record that some link reaches.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/cancel.h"
#include "log/status_reporter.h"
#include "store/link_list.h"

// Marks every file record of the tree at root that a link of another document reaches
// (LLS_MATCHED), between the two progress lines of the cross reference. The file record a link
// reaches is FileRecordIndex::Find of its file name.
void MarkReachedFiles(LinkRecord* root, StatusReporter& status, const CancelToken& cancel);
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
