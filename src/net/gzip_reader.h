// A gzip body inflated piece by piece, never to more than a given number of bytes in all, so
// that a small body that inflates to gigabytes (a gzip bomb) costs no more than the bound.
// zlib's streaming interface does the work; its header stays in gzip_reader.cpp.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

// Whether a body starts with gzip's magic bytes 1f 8b.
bool LooksGzipped(std::string_view body);

class GzipReader {
  public:
    // compressed must outlive the reader. limit: inflated bytes given out at most.
    GzipReader(std::string_view compressed, std::size_t limit);
    ~GzipReader();
    GzipReader(const GzipReader&) = delete;
    GzipReader& operator=(const GzipReader&) = delete;

    // Appends up to most further inflated bytes to *out. False, with nothing appended, when no
    // more will come: the data ended, the limit is reached, or the data are damaged. A body of
    // several gzip members is read as one; bytes after the last member are ignored.
    bool Read(std::size_t most, std::string* out);
    // The limit stopped the reading while the data had more to give.
    bool LimitReached() const { return limitReached_; }
    // Empty, or why the data could not be inflated to their end (damaged, or cut short).
    const std::string& Error() const { return error_; }

  private:
    struct Stream;
    bool Inflate(char* into, std::size_t room, std::size_t* got);
    // At the limit: whether the data would give one more byte.
    void ProbePastLimit();

    std::unique_ptr<Stream> stream_;
    std::string_view input_;
    std::size_t limit_;
    std::size_t given_ = 0;
    bool done_ = false;
    bool limitReached_ = false;
    std::string error_;
};
