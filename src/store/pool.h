// Sub-allocated memory pools.
//
// A pool is one anonymous mapping reserved at its full size without committing memory; blocks
// are carved out of it by a serialised sub-allocator and given back with their length. Fresh
// memory reads as zero, the size given at creation is a hard limit, and the whole pool is
// released in one call.
#pragma once

#include <cstddef>

#include "store/types.h"

struct LinkList_AB;

// The sub-allocator's "no room" code; a failed grow and a failed allocation report it.
inline constexpr APIRET ERROR_DOSSUB_NOMEM = 311;
// The code a pool operation reports for a base that is not a pool or a bad length.
inline constexpr APIRET ERROR_INVALID_PARAMETER = 87;
// The code an attempt to enlarge a pool beyond its reservation reports.
inline constexpr APIRET ERROR_DOSSUB_SHRINK = 313;

[[nodiscard]] APIRET AllocInitSubMem(PVOID* SubMemBase, ULONG size);
APIRET FreeAllSubMem(PVOID SubMemBase);
[[nodiscard]] PVOID GetSubMem(PVOID SubMemBase, ULONG Len);
[[nodiscard]] PVOID GetSubMemGrow(LinkList_AB* AB, ULONG Len);
APIRET FreeSubMem(PVOID SubMemBase, PVOID Ptr, ULONG Len);

// Number of pools that exist right now in this process (for leak checks).
std::size_t PoolLiveCount();
// Bytes currently handed out from a pool (blocks taken and not yet returned).
std::size_t PoolBytesInUse(PVOID SubMemBase);
