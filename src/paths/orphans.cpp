#include "paths/orphans.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Resolves the links of the chain at Start and of everything under it: marks the files they
// reach (with mark), and with targets keeps what each document's links reach.
void ResolveLinks(LinkRecord* Start, const FileRecordIndex& index, const CancelToken& cancel,
                  bool mark, LinkTargets* targets) {
    // Explicit stack in place of recursion: the chains still to visit, each with the record it
    // hangs under. Each is walked to its end, the chains under its records put aside (the order
    // of the marks does not matter).
    std::vector<std::pair<LinkRecord*, const LinkRecord*>> pending;
    pending.emplace_back(Start, nullptr);
    while (!pending.empty()) {
        auto [r, owner] = pending.back();
        pending.pop_back();
        const std::size_t begin = targets != nullptr ? targets->End() : 0;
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
                    LinkRecord* file = index.RecordAt(slot);
                    // A page's links to itself (its own name, "", "?print") lead nowhere new:
                    // only a link from another document makes a file reached.
                    if (mark && file != r->document) file->status |= LLS_MATCHED;
                    if (targets != nullptr) targets->Add(slot);
                }
            }
            if (r->firstChild != nullptr) pending.emplace_back(r->firstChild, r);
        }
        if (targets != nullptr && owner != nullptr) targets->EndChain(owner, begin);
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
                      LinkTargets* targets, std::size_t links) {
    status.Progress("Starting HTML Collection/Cross Reference");
    if (root != nullptr) {
        if (targets != nullptr) {
            targets->Collect(root, cancel, true, links);
        } else {
            ResolveLinksUnder(root, root, cancel);
        }
    }
    status.Progress("Finished HTML Collection/Cross Reference");
}

void ResolveLinksUnder(LinkRecord* treeRoot, LinkRecord* start, const CancelToken& cancel) {
    if (start == nullptr || treeRoot == nullptr) return;
    FileRecordIndex index(treeRoot);
    ResolveLinks(start, index, cancel, true, nullptr);
}

void LinkTargets::Collect(LinkRecord* root, const CancelToken& cancel, bool mark,
                          std::size_t links) {
    *this = LinkTargets();
    if (root == nullptr) return;
    slots_.reserve(links);
    files_ = std::make_unique<FileRecordIndex>(root);
    ResolveLinks(root, *files_, cancel, mark, this);
}

std::pair<const std::uint32_t*, const std::uint32_t*> LinkTargets::Of(
    const LinkRecord* document) const {
    const auto* range = ranges_.Find(document);
    if (range == nullptr) return {nullptr, nullptr};
    return {slots_.data() + range->first, slots_.data() + range->second};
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
    std::vector<std::uint32_t>().swap(slots_);
    ranges_ = {};
}
