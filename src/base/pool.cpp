#include "base/pool.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <new>

namespace {

constexpr std::size_t kGrain = 16;
constexpr std::size_t kHeaderSize = 64;  // the pool's own bookkeeping at its base
constexpr std::uint64_t kMagic = 0x56584c504f4f4c31ULL;

// Bookkeeping of one pool. The header at the pool's base points here; the state itself lives
// on the ordinary heap so that the pool's bytes are all the caller's.
struct PoolState {
    std::mutex lock;
    std::size_t size = 0;   // bytes reserved, header included: the hard limit
    std::size_t top = 0;    // offset of the first byte never handed out
    std::size_t inUse = 0;  // bytes handed out and not returned
    std::map<std::size_t, std::size_t> freeBlocks;  // offset -> length, coalesced
};

struct PoolHeader {
    std::uint64_t magic;
    PoolState* state;
};

std::atomic<std::size_t> sLivePools{0};

PoolState* StateOf(PVOID base) {
    if (base == nullptr) return nullptr;
    auto* header = static_cast<PoolHeader*>(base);
    if (header->magic != kMagic) return nullptr;
    return header->state;
}

std::size_t RoundUp(ULONG len) {
    std::size_t n = len == 0 ? 1 : len;
    return (n + kGrain - 1) / kGrain * kGrain;
}

// Takes a block of len bytes (already rounded); returns its offset or 0 when there is no room.
std::size_t TakeBlock(PoolState& pool, std::size_t len) {
    for (auto it = pool.freeBlocks.begin(); it != pool.freeBlocks.end(); ++it) {
        if (it->second < len) continue;
        std::size_t offset = it->first;
        std::size_t rest = it->second - len;
        pool.freeBlocks.erase(it);
        if (rest > 0) pool.freeBlocks.emplace(offset + len, rest);
        return offset;
    }
    if (pool.size - pool.top < len) return 0;
    std::size_t offset = pool.top;
    pool.top += len;
    return offset;
}

// Returns a block; false when it does not lie inside the handed-out part or overlaps a free one.
bool ReturnBlock(PoolState& pool, std::size_t offset, std::size_t len) {
    if (offset < kHeaderSize || offset + len > pool.top) return false;
    auto next = pool.freeBlocks.lower_bound(offset);
    if (next != pool.freeBlocks.end() && next->first < offset + len) return false;
    if (next != pool.freeBlocks.begin()) {
        auto prev = std::prev(next);
        if (prev->first + prev->second > offset) return false;
        if (prev->first + prev->second == offset) {
            offset = prev->first;
            len += prev->second;
            pool.freeBlocks.erase(prev);
        }
    }
    if (next != pool.freeBlocks.end() && next->first == offset + len) {
        len += next->second;
        pool.freeBlocks.erase(next);
    }
    if (offset + len == pool.top) {
        pool.top = offset;  // the block borders the untouched part: give it back there
    } else {
        pool.freeBlocks.emplace(offset, len);
    }
    return true;
}

}  // namespace

APIRET AllocateSubMem(PVOID base, ULONG Len, PVOID* block) {
    PoolState* pool = StateOf(base);
    if (pool == nullptr) return ERROR_INVALID_PARAMETER;
    std::size_t len = RoundUp(Len);
    std::lock_guard<std::mutex> guard(pool->lock);
    std::size_t offset = TakeBlock(*pool, len);
    if (offset == 0) return ERROR_DOSSUB_NOMEM;
    pool->inUse += len;
    *block = static_cast<char*>(base) + offset;
    return 0;
}

APIRET AllocInitSubMem(PVOID* SubMemBase, ULONG size) {
    *SubMemBase = nullptr;
    if (size <= kHeaderSize) return ERROR_INVALID_PARAMETER;
    void* mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapping == MAP_FAILED) return 8;  // not enough memory
    auto* state = new (std::nothrow) PoolState;
    if (state == nullptr) {
        munmap(mapping, size);
        return 8;
    }
    state->size = size;
    state->top = kHeaderSize;
    auto* header = static_cast<PoolHeader*>(mapping);
    header->magic = kMagic;
    header->state = state;
    sLivePools.fetch_add(1);
    *SubMemBase = mapping;
    return 0;
}

APIRET FreeAllSubMem(PVOID SubMemBase) {
    PoolState* pool = StateOf(SubMemBase);
    if (pool == nullptr) return ERROR_INVALID_PARAMETER;
    std::size_t size = pool->size;
    static_cast<PoolHeader*>(SubMemBase)->magic = 0;
    delete pool;
    munmap(SubMemBase, size);
    sLivePools.fetch_sub(1);
    return 0;
}

APIRET FreeSubMem(PVOID SubMemBase, PVOID Ptr, ULONG Len) {
    PoolState* pool = StateOf(SubMemBase);
    if (pool == nullptr || Ptr == nullptr) return ERROR_INVALID_PARAMETER;
    auto* bytes = static_cast<char*>(Ptr);
    auto* first = static_cast<char*>(SubMemBase);
    if (bytes < first || bytes >= first + pool->size) return ERROR_INVALID_PARAMETER;
    std::size_t offset = static_cast<std::size_t>(bytes - first);
    std::size_t len = RoundUp(Len);
    std::lock_guard<std::mutex> guard(pool->lock);
    if (offset % kGrain != 0 || !ReturnBlock(*pool, offset, len)) return ERROR_INVALID_PARAMETER;
    pool->inUse -= len;
    return 0;
}

std::size_t PoolLiveCount() { return sLivePools.load(); }

std::size_t PoolBytesInUse(PVOID SubMemBase) {
    PoolState* pool = StateOf(SubMemBase);
    if (pool == nullptr) return 0;
    std::lock_guard<std::mutex> guard(pool->lock);
    return pool->inUse;
}

Pool::Pool(ULONG size) { (void)AllocInitSubMem(&base_, size); }

Pool::~Pool() { Release(); }

Pool::Pool(Pool&& other) noexcept : base_(other.base_) { other.base_ = nullptr; }

Pool& Pool::operator=(Pool&& other) noexcept {
    if (this != &other) {
        Release();
        base_ = other.base_;
        other.base_ = nullptr;
    }
    return *this;
}

void Pool::Release() {
    if (base_ != nullptr) FreeAllSubMem(base_);
    base_ = nullptr;
}

std::size_t Pool::Size() const {
    PoolState* pool = StateOf(base_);
    return pool != nullptr ? pool->size : 0;
}
