#include "store/text_set.h"

#include <cstring>
#include <functional>
#include <new>
#include <utility>

#include "store/record_slabs.h"

namespace {

// Whether the kept text at ref is text (no kept text holds a NUL, and every one ends with one).
bool Same(std::uint32_t ref, std::string_view text) {
    const char* kept = slabs::TextAt(ref);
    return std::strncmp(kept, text.data(), text.size()) == 0 && kept[text.size()] == '\0';
}

}  // namespace

std::size_t TextSet::HashOf(std::string_view text) {
    // 32 bits are kept with each text and also choose its place: fold in the high half.
    return FoldHash(std::hash<std::string_view>()(text));
}

std::uint32_t TextSet::Find(std::string_view text, std::size_t hash, std::size_t* slot) const {
    if (size_ == 0) {
        *slot = 0;
        return 0;
    }
    const Slot* slots = SlotsData();
    const std::size_t mask = size_ - 1;
    const auto low = static_cast<std::uint32_t>(hash);
    std::size_t at = hash & mask;
    for (; slots[at].ref != 0; at = (at + 1) & mask) {
        if (slots[at].hash == low && Same(slots[at].ref, text)) {
            *slot = at;
            return slots[at].ref;
        }
    }
    *slot = at;
    return 0;
}

bool TextSet::Insert(std::size_t slot, std::size_t hash, std::uint32_t ref) {
    if (8 * (count_ + 1) > 7 * size_) {
        if (!Grow()) return false;
        // The place moved with the table.
        const Slot* slots = SlotsData();
        const std::size_t mask = size_ - 1;
        slot = hash & mask;
        while (slots[slot].ref != 0) slot = (slot + 1) & mask;
    }
    SlotsData()[slot] = Slot{static_cast<std::uint32_t>(hash), ref};
    ++count_;
    return true;
}

bool TextSet::Grow() {
    const std::size_t size = size_ == 0 ? 1024 : size_ * 2;
    LargeBuffer larger;
    if (!larger.Make(size * sizeof(Slot))) return false;
    auto* slots = static_cast<Slot*>(larger.Data());
    const std::size_t mask = size - 1;
    const Slot* old = SlotsData();
    for (std::size_t i = 0; i < size_; ++i) {
        const Slot& s = old[i];
        if (s.ref == 0) continue;
        std::size_t at = s.hash & mask;
        while (slots[at].ref != 0) at = (at + 1) & mask;
        slots[at] = s;
    }
    table_ = std::move(larger);
    size_ = size;
    return true;
}

void TextSet::Prefetch(std::size_t hash, bool near) const {
    if (size_ == 0) return;
    const Slot* slots = SlotsData();
    const std::size_t mask = size_ - 1;
    std::size_t at = hash & mask;
    if (!near) {
        // The probe of a text the table does not hold yet passes several slots, often into the
        // next line.
        __builtin_prefetch(&slots[at]);
        __builtin_prefetch(&slots[(at + 8) & mask]);
        return;
    }
    // The text of the first slot with the hash: the one Find compares (the slots were fetched
    // by the earlier call; a probe seldom leaves their line).
    const auto low = static_cast<std::uint32_t>(hash);
    for (int probes = 0; probes < 8 && slots[at].ref != 0; ++probes, at = (at + 1) & mask) {
        if (slots[at].hash == low) {
            // Paths and link texts are often longer than a line of the cache.
            const char* kept = slabs::TextAt(slots[at].ref);
            __builtin_prefetch(kept);
            __builtin_prefetch(kept + 64);
            return;
        }
    }
}
