// The set of the texts a link list keeps, one copy of each: link texts, file names, the notes
// of remote checks. An open-addressing table of (hash, reference) pairs, at most seven eighths
// full (8 bytes a slot: a full table is what a big site's memory can spare); the texts
// themselves lie in the list's text slabs (store/record_slabs.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/large_pages.h"

class TextSet {
  public:
    // The hash every caller gives for a text (the same function for every text of the list): 32
    // bits, which choose the text's place and are kept with it.
    static std::size_t HashOf(std::string_view text);
    // HashOf a text from the standard library's hash of it (std::hash<std::string_view>), for a
    // caller that has that already.
    static std::size_t FoldHash(std::size_t wholeHash) {
        return static_cast<std::uint32_t>(wholeHash ^ wholeHash >> 32);
    }

    // The reference of text when the set holds it, else 0; *slot receives the place where it
    // would go (for Insert, valid until the set changes).
    std::uint32_t Find(std::string_view text, std::size_t hash, std::size_t* slot) const;
    // Puts ref (a copy of a text Find did not find, with its hash) at the place Find gave.
    // May grow the table; false when it could not.
    bool Insert(std::size_t slot, std::size_t hash, std::uint32_t ref);
    // Asks the processor to fetch what Find of a text with this hash will read: its slot
    // (near = false), or also the text the slot names (after an earlier call for the slot).
    void Prefetch(std::size_t hash, bool near) const;

    std::size_t Count() const { return count_; }
    std::size_t TableBytes() const { return table_.Size(); }

  private:
    struct Slot {
        std::uint32_t hash;  // HashOf the text
        std::uint32_t ref;   // 0: empty
    };
    bool Grow();
    Slot* SlotsData() const { return static_cast<Slot*>(table_.Data()); }

    LargeBuffer table_;     // the slots (zero: empty), in large pages where they are given
    std::size_t size_ = 0;  // slots: a power of two, or 0
    std::size_t count_ = 0;
};
