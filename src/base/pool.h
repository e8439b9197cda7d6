// Sub-allocated memory pools.
//
// A pool is one anonymous mapping reserved at its full size without committing memory; blocks
// are carved out of it by a serialised sub-allocator and given back with their length. Fresh
// memory reads as zero, the size given at creation is a hard limit, and the whole pool is
// released in one call.
#pragma once

#include <cstddef>

#include "base/types.h"

// The sub-allocator's "no room" code; a failed grow and a failed allocation report it.
inline constexpr APIRET ERROR_DOSSUB_NOMEM = 311;
// The code a pool operation reports for a base that is not a pool or a bad length.
inline constexpr APIRET ERROR_INVALID_PARAMETER = 87;
// The code an attempt to enlarge a pool beyond its reservation reports.
inline constexpr APIRET ERROR_DOSSUB_SHRINK = 313;

[[nodiscard]] APIRET AllocInitSubMem(PVOID* SubMemBase, ULONG size);
APIRET FreeAllSubMem(PVOID SubMemBase);
// Takes a block of Len bytes: 0 with *block set, or ERROR_DOSSUB_NOMEM / ERROR_INVALID_PARAMETER.
[[nodiscard]] APIRET AllocateSubMem(PVOID SubMemBase, ULONG Len, PVOID* block);
APIRET FreeSubMem(PVOID SubMemBase, PVOID Ptr, ULONG Len);

// Number of pools that exist right now in this process (for leak checks).
std::size_t PoolLiveCount();
// Bytes currently handed out from a pool (blocks taken and not yet returned).
std::size_t PoolBytesInUse(PVOID SubMemBase);

// Owner of one pool: the constructor reserves it, the destructor releases it. A pool that could
// not be reserved is not Valid() and hands out nothing.
class Pool {
  public:
    Pool() = default;
    explicit Pool(ULONG size);
    ~Pool();
    Pool(Pool&& other) noexcept;
    Pool& operator=(Pool&& other) noexcept;
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    bool Valid() const { return base_ != nullptr; }
    // The pool's base address, as the allocator functions above take it.
    PVOID Base() const { return base_; }
    // Bytes reserved at creation (the hard limit); 0 for a pool that is not valid.
    std::size_t Size() const;
    // Releases the pool now; afterwards it is not valid.
    void Release();

  private:
    PVOID base_ = nullptr;
};
