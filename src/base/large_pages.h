// Memory for the big hash tables of a search, in large pages where the system gives them.
//
// The tables of texts and of paths of a site of a million documents take hundreds of megabytes
// read in no order the processor can foresee: with 4 KiB pages nearly every such read also misses
// the processor's cache of addresses, and fetching ahead helps less. In 2 MiB pages the same
// reads find their address (the million-document bench site: 13 % less processor time). Where
// large pages are not given (or not allowed), nothing changes but the speed.
#pragma once

#include <cstddef>

// An anonymous mapping of its own, zeroed, its start aligned to 2 MiB when it is at least that
// large, in large pages where the system gives them. Move-only; released with its owner.
class LargeBuffer {
  public:
    LargeBuffer() = default;
    ~LargeBuffer();
    LargeBuffer(LargeBuffer&& other) noexcept;
    LargeBuffer& operator=(LargeBuffer&& other) noexcept;
    LargeBuffer(const LargeBuffer&) = delete;
    LargeBuffer& operator=(const LargeBuffer&) = delete;

    // Makes a buffer of bytes; false (and the buffer empty) when there is no memory.
    [[nodiscard]] bool Make(std::size_t bytes);
    void* Data() const { return data_; }
    std::size_t Size() const { return size_; }

  private:
    void Release();

    void* data_ = nullptr;
    std::size_t size_ = 0;
    void* map_ = nullptr;
    std::size_t mapped_ = 0;
};
