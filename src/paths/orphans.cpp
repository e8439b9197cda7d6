#include "paths/orphans.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "base/parallel.h"

namespace {

using Chain = std::pair<LinkRecord*, const LinkRecord*>;  // a chain and the record it hangs under

// Which slots of an index links of other documents reach: a bit a slot, one array per thread
// of the cross reference, so that no two threads write the same records' status.
using ReachedSlots = std::vector<std::uint64_t>;

// Resolves the links of the chain at start (hanging under owner, or null) and of everything
// under it: sets the bits of the slots they reach (with reached), and with share keeps what
// each chain's links reach. With documents, the chains of the documents met are put there
// instead of walked (for the threads), the rest is walked here.
void ResolveLinks(Chain start, const FileRecordIndex& index, const CancelToken& cancel,
                  ReachedSlots* reached, LinkTargets::Share* share, std::vector<Chain>* documents) {
    // Explicit stack in place of recursion: the chains still to visit, each with the record it
    // hangs under. Each is walked to its end, the chains under its records put aside (the order
    // of the marks does not matter).
    std::vector<Chain> pending;
    pending.push_back(start);
    while (!pending.empty()) {
        auto [r, owner] = pending.back();
        pending.pop_back();
        const std::size_t begin = share != nullptr ? share->slots.size() : 0;
        // The file records of the links a few ahead in the chain are fetched while this one is
        // resolved: first their slot of the index, then the record the slot names.
        LinkRecord* ahead = r;
        for (int i = 0; i < 4 && ahead != nullptr; ++i) ahead = ahead->nextSibling;
        LinkRecord* near = r->nextSibling != nullptr ? r->nextSibling->nextSibling : nullptr;
        for (; r != nullptr; r = r->nextSibling) {
            cancel.ThrowIfCancelled();
            if (ahead != nullptr) {
                if (ahead->status & LLS_HTMLTAG) index.Prefetch(ahead->physical, false);
                ahead = ahead->nextSibling;
            }
            if (near != nullptr) {
                if (near->status & LLS_HTMLTAG) index.Prefetch(near->physical, true);
                near = near->nextSibling;
            }
            if (r->status & LLS_HTMLTAG) {
                const std::size_t slot = index.SlotNumber(r->physical);
                if (slot != FileRecordIndex::kNoSlot) {
                    // A page's links to itself (its own name, "", "?print") lead nowhere new:
                    // only a link from another document makes a file reached.
                    if (reached != nullptr && index.RecordAt(slot) != r->document) {
                        (*reached)[slot / 64] |= std::uint64_t{1} << (slot % 64);
                    }
                    if (share != nullptr) share->slots.push_back(static_cast<std::uint32_t>(slot));
                }
            }
            if (r->firstChild != nullptr) {
                if (documents != nullptr && (r->status & LLS_HTML) != 0) {
                    documents->emplace_back(r->firstChild, r);
                } else {
                    pending.emplace_back(r->firstChild, r);
                }
            }
        }
        // A list holds fewer than 2^32 records (store/record_slabs.h): 32 bits reach every link.
        if (share != nullptr && owner != nullptr && share->slots.size() > begin) {
            share->chains.push_back({owner,
                                     {static_cast<std::uint32_t>(begin),
                                      static_cast<std::uint32_t>(share->slots.size())}});
        }
    }
}

// Resolves the links of the chain at start and of everything under it against index: marks
// the files they reach (with mark), and with shares keeps what each chain's links reach, one
// share after the other in the order of the tree. The chains of the documents are shared out
// over StepThreads() threads, in runs of consecutive documents; each thread sets bits of its
// own, put into the records once all have ended (also when one throws: the marks as far as
// they got, as one thread alone leaves them).
void CrossReference(LinkRecord* start, const FileRecordIndex& index, const CancelToken& cancel,
                    bool mark, std::vector<LinkTargets::Share>* shares) {
    const unsigned threads = StepThreads();
    std::vector<ReachedSlots> reached(mark ? threads : 0,
                                      ReachedSlots((index.SlotCount() + 63) / 64, 0));
    auto markReached = [&] {
        for (const ReachedSlots& bits : reached) {
            for (std::size_t word = 0; word < bits.size(); ++word) {
                for (std::uint64_t b = bits[word]; b != 0; b &= b - 1) {
                    const std::size_t slot =
                        word * 64 + static_cast<std::size_t>(__builtin_ctzll(b));
                    index.RecordAt(slot)->status |= LLS_MATCHED;
                }
            }
        }
    };
    // The tree but the documents' links, here: the documents' chains, in the order of the tree.
    std::vector<Chain> documents;
    LinkTargets::Share outside;
    try {
        ResolveLinks({start, nullptr}, index, cancel, mark ? &reached[0] : nullptr,
                     shares != nullptr ? &outside : nullptr, &documents);
    } catch (...) {
        markReached();
        throw;
    }
    // A few runs a thread, so that one with longer documents does not keep the others waiting.
    const std::size_t runs = std::min<std::size_t>(documents.size(), std::size_t{threads} * 16);
    std::vector<LinkTargets::Share> found(shares != nullptr ? runs : 0);
    try {
        RunTasks(runs, threads, [&](std::size_t run, unsigned worker) {
            const std::size_t first = documents.size() * run / runs;
            const std::size_t last = documents.size() * (run + 1) / runs;
            for (std::size_t i = first; i < last; ++i) {
                ResolveLinks(documents[i], index, cancel, mark ? &reached[worker] : nullptr,
                             shares != nullptr ? &found[run] : nullptr, nullptr);
            }
            // Kept as it is: no room left over from its growth.
            if (shares != nullptr) found[run].slots.shrink_to_fit();
        });
    } catch (...) {
        markReached();
        throw;
    }
    markReached();
    if (shares != nullptr) {
        shares->push_back(std::move(outside));
        for (LinkTargets::Share& share : found) shares->push_back(std::move(share));
    }
}

}  // namespace

FileRecordIndex::FileRecordIndex(LinkRecord* Start) {
    // The file records in depth-first order: the first of a name is the one kept.
    std::vector<LinkRecord*> files;
    std::vector<LinkRecord*> pending;
    pending.push_back(Start);
    while (!pending.empty()) {
        LinkRecord* r = pending.back();
        pending.pop_back();
        if (r == nullptr) continue;
        pending.push_back(r->NextSibling());
        if (!(r->status & LLS_DIRECTORY) && r->physical[0] != '\0') files.push_back(r);
        if (r->firstChild != nullptr && !(r->status & LLS_HTML)) pending.push_back(r->FirstChild());
    }
    std::size_t size = 16;
    while (size < files.size() * 2) size *= 2;
    slots_.resize(size);
    for (LinkRecord* r : files) {
        Slot& slot = slots_[SlotOf(r->physical)];
        if (slot.record != nullptr) continue;  // a later record of a name already held
        slot.name = r->physical;
        slot.record = r;
        ++count_;
    }
}

std::size_t FileRecordIndex::FirstSlotOf(const char* name) const {
    // The address, its low bits (always zero: kept texts begin at multiples of 4) folded in.
    auto bits = reinterpret_cast<std::uintptr_t>(name);
    return static_cast<std::size_t>((bits >> 2) * 0x9E3779B97F4A7C15ULL >> 16) &
           (slots_.size() - 1);
}

std::size_t FileRecordIndex::SlotOf(const char* name) const {
    std::size_t mask = slots_.size() - 1;
    for (std::size_t i = FirstSlotOf(name);; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (slot.record == nullptr || slot.name == name) return i;
    }
}

LinkRecord* FileRecordIndex::Find(const char* Physical) const {
    // No slot holds an empty name (nor a name from elsewhere): it finds nothing.
    if (Physical == nullptr) return nullptr;
    return slots_[SlotOf(Physical)].record;
}

std::size_t FileRecordIndex::SlotNumber(const char* physical) const {
    if (physical == nullptr) return kNoSlot;
    std::size_t slot = SlotOf(physical);
    return slots_[slot].record != nullptr ? slot : kNoSlot;
}

void FileRecordIndex::Prefetch(const char* physical, bool near) const {
    const Slot& slot = slots_[FirstSlotOf(physical)];
    if (!near) {
        __builtin_prefetch(&slot);
    } else if (slot.record != nullptr) {
        __builtin_prefetch(slot.record, 1);
    }
}

void MarkReachedFiles(LinkRecord* root, StatusReporter& status, const CancelToken& cancel,
                      LinkTargets* targets) {
    status.Progress("Starting HTML Collection/Cross Reference");
    if (root != nullptr) {
        if (targets != nullptr) {
            targets->Collect(root, cancel, true);
        } else {
            ResolveLinksUnder(root, root, cancel);
        }
    }
    status.Progress("Finished HTML Collection/Cross Reference");
}

void ResolveLinksUnder(LinkRecord* treeRoot, LinkRecord* start, const CancelToken& cancel) {
    if (start == nullptr || treeRoot == nullptr) return;
    FileRecordIndex index(treeRoot);
    CrossReference(start, index, cancel, true, nullptr);
}

void LinkTargets::Collect(LinkRecord* root, const CancelToken& cancel, bool mark) {
    *this = LinkTargets();
    if (root == nullptr) return;
    files_ = std::make_unique<FileRecordIndex>(root);
    std::vector<Share> shares;
    CrossReference(root, *files_, cancel, mark, &shares);
    slots_.reserve(shares.size());
    for (Share& share : shares) Take(std::move(share));
}

void LinkTargets::Take(Share&& share) {
    // A vector that moves keeps its elements where they are: the ranges stay valid.
    const std::uint32_t* slots = share.slots.data();
    for (const auto& [owner, range] : share.chains) {
        ranges_[owner] = {slots + range.first, slots + range.second};
    }
    slots_.push_back(std::move(share.slots));
}

std::pair<const std::uint32_t*, const std::uint32_t*> LinkTargets::Of(
    const LinkRecord* document) const {
    const auto* range = ranges_.Find(document);
    if (range == nullptr) return {nullptr, nullptr};
    return *range;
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

void LinkTargets::ReleaseLinks() {
    std::vector<std::vector<std::uint32_t>>().swap(slots_);
    ranges_ = {};
}
