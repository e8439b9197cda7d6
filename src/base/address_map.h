// A map from addresses to values, for the hundreds of thousands of records or names a big site
// has: open addressing, at most half full, grown by doubling. Node-based maps cost a heap node
// and a miss of the caches for every key; this one a slot in one array.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

template <typename Value>
class AddressMap {
  public:
    // The value of key (not null), made (value-initialised) when the map has none.
    Value& operator[](const void* key) {
        if (2 * (count_ + 1) > slots_.size()) Grow();
        Slot& slot = slots_[SlotOf(key)];
        if (slot.key == nullptr) {
            slot.key = key;
            ++count_;
        }
        return slot.value;
    }
    // The value of key, or null when the map has none.
    const Value* Find(const void* key) const {
        if (slots_.empty()) return nullptr;
        const Slot& slot = slots_[SlotOf(key)];
        return slot.key == key ? &slot.value : nullptr;
    }
    std::size_t size() const { return count_; }
    // Calls visit(key) for every key the map holds, in no order that means anything.
    template <typename Visit>
    void ForEachKey(Visit visit) const {
        for (const Slot& slot : slots_) {
            if (slot.key != nullptr) visit(slot.key);
        }
    }

  private:
    struct Slot {
        const void* key = nullptr;
        Value value{};
    };

    // The slot that holds key, or the free one where it would go.
    std::size_t SlotOf(const void* key) const {
        const std::size_t mask = slots_.size() - 1;
        // The address, its low bits (alike for aligned objects) mixed into the high ones.
        auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key));
        for (std::size_t i = static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ULL) >> 24) & mask;;
             i = (i + 1) & mask) {
            if (slots_[i].key == key || slots_[i].key == nullptr) return i;
        }
    }
    void Grow() {
        std::vector<Slot> old(slots_.empty() ? 64 : slots_.size() * 2);
        old.swap(slots_);
        for (Slot& slot : old) {
            if (slot.key != nullptr) slots_[SlotOf(slot.key)] = std::move(slot);
        }
    }

    std::vector<Slot> slots_;  // a power of two in size, or empty
    std::size_t count_ = 0;
};
