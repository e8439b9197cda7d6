// The process's tables of slabs: the pieces of the link lists' pools that hold records and texts.
//
// A link list names its records and texts by 32-bit references instead of 64-bit pointers, so
// that a record of a site with millions of links stays small. A reference is a slab number and
// a place in that slab; the slab's address comes from one table shared by every list of the
// process, so that a reference can be followed without knowing its list (a record's readers
// hold only the record). Each list registers the slabs it cuts from its pools and gives their
// numbers back when it goes.
//
// Record slabs are 64 KiB, aligned to 64 KiB, and begin with a header that names the slab: a
// record's own reference follows from its address. Text slabs may lie anywhere; a text starts at
// a multiple of 4 bytes of its slab, and a text longer than a slab has a slab of its own.
//
// The tables are written under one lock when a slab is registered, and read without it: a
// reference reaches another thread only after its slab was registered (through whatever handed
// the reference over), and a number is given back only when no record of its list is read any
// more.
#pragma once

#include <cstddef>
#include <cstdint>

namespace slabs {

// Record references: slab number << kRecordIndexBits | the record's index in the slab.
inline constexpr unsigned kRecordSlabShift = 16;
inline constexpr std::size_t kRecordSlabBytes = std::size_t{1} << kRecordSlabShift;
inline constexpr std::size_t kRecordSlabHeader = 64;  // SlabHeader, and the records' alignment
inline constexpr unsigned kRecordIndexBits = 11;
inline constexpr std::size_t kRecordSlabCount = std::size_t{1} << 20;  // 64 GiB of records

// Text references: slab number << kTextOffsetBits | offset in 4-byte units.
inline constexpr unsigned kTextUnitShift = 2;
inline constexpr unsigned kTextOffsetBits = 14;
inline constexpr std::size_t kTextSlabBytes = std::size_t{1} << (kTextOffsetBits + kTextUnitShift);
inline constexpr std::size_t kTextSlabCount = std::size_t{1} << 18;  // 16 GiB of texts

// The first bytes of every record slab.
struct SlabHeader {
    std::uint32_t number;
    std::uint32_t magic;
};
inline constexpr std::uint32_t kSlabMagic = 0x564c5342u;

// Slab number 0 is never given out, so that reference 0 is "none" in both tables.
extern char* gRecordSlabs[kRecordSlabCount];
extern char* gTextSlabs[kTextSlabCount];

// A free number for a slab at base (registered there), or 0 when the table is full.
[[nodiscard]] std::uint32_t RegisterRecordSlab(char* base);
[[nodiscard]] std::uint32_t RegisterTextSlab(char* base);
// Gives a number back; its slab is not read again.
void ReleaseRecordSlab(std::uint32_t number);
void ReleaseTextSlab(std::uint32_t number);
// Slabs registered right now in this process (for leak checks).
std::size_t RecordSlabsInUse();
std::size_t TextSlabsInUse();

inline char* RecordSlabAt(std::uint32_t number) { return gRecordSlabs[number]; }

inline const char* TextAt(std::uint32_t ref) {
    return gTextSlabs[ref >> kTextOffsetBits] +
           ((ref & ((1u << kTextOffsetBits) - 1)) << kTextUnitShift);
}

}  // namespace slabs
