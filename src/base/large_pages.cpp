/*
 * Maps anonymous memory and exposes an aligned start within it. The range mmap returned (map_,
 * mapped_) is kept apart from the one callers see (data_, size_), because munmap needs the former.
 * Release clears all four, so it can run on an empty buffer.
 */
#include "base/large_pages.h"

#include <sys/mman.h>

#include <cstdint>
#include <utility>

namespace {

constexpr std::size_t kLargePage = std::size_t{2} << 20;

}  // namespace

LargeBuffer::~LargeBuffer() { Release(); }

LargeBuffer::LargeBuffer(LargeBuffer&& other) noexcept { *this = std::move(other); }

LargeBuffer& LargeBuffer::operator=(LargeBuffer&& other) noexcept {
    if (this != &other) {
        Release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        map_ = std::exchange(other.map_, nullptr);
        mapped_ = std::exchange(other.mapped_, 0);
    }
    return *this;
}

void LargeBuffer::Release() {
    if (map_ != nullptr) munmap(map_, mapped_);
    data_ = nullptr;
    size_ = 0;
    map_ = nullptr;
    mapped_ = 0;
}

bool LargeBuffer::Make(std::size_t bytes) {
    Release();
    // mmap rejects a length of 0, so an empty buffer succeeds with null data.
    if (bytes == 0) return true;
    // A large buffer is mapped a large page longer, so that its start can be aligned.
    const bool large = bytes >= kLargePage;
    const std::size_t mapped = large ? bytes + kLargePage : bytes;
    void* map = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return false;
    auto at = reinterpret_cast<std::uintptr_t>(map);
    if (large) {
        // Rounds up to a multiple of 2 MiB: a mapping at 3 MiB starts at 4 MiB. The shift is under
        // one large page, which the extra length covers.
        at = (at + kLargePage - 1) / kLargePage * kLargePage;
#if defined(MADV_HUGEPAGE)
        (void)madvise(reinterpret_cast<void*>(at), bytes / kLargePage * kLargePage, MADV_HUGEPAGE);
#endif
    }
    map_ = map;
    mapped_ = mapped;
    data_ = reinterpret_cast<void*>(at);
    size_ = bytes;
    return true;
}
