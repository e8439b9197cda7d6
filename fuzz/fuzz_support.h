// Shared pieces of the fuzz targets: a scratch search job that the scan steps can run in, a
// small site on disk for its lookups, and input helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/status_queue.h"
#include "scan/job.h"

// Stops the process with a message when a property that must hold on every input is broken;
// the fuzzer keeps the input that did it.
#define FUZZ_CHECK(cond)                                         \
    do {                                                         \
        if (!(cond)) FuzzCheckFailed(#cond, __FILE__, __LINE__); \
    } while (0)

[[noreturn]] void FuzzCheckFailed(const char* what, const char* file, int line);

// The input as a NUL-terminated text (bytes after an embedded NUL are kept but unseen by C
// string functions, as in a document read from disk).
std::string AsText(const std::uint8_t* data, std::size_t size);

// Makes the input the content of a file of this process's own and returns its name.
const char* WriteScratchFile(const std::uint8_t* data, std::size_t size);

// A search job as the worker has it while the walk runs: a global pool with the InfoBlock, the
// URL list pool, the document pool, a status queue, and roots that point into a small site on
// disk (index documents, a subdirectory, an off-root directory). Nothing is ever cancelled.
class FuzzJob {
  public:
    FuzzJob();
    ~FuzzJob();
    FuzzJob(const FuzzJob&) = delete;
    FuzzJob& operator=(const FuzzJob&) = delete;

    PHTMLINFOBLOCK HIB() const { return hib_; }
    const std::string& Site() const { return site_; }
    // A document record under the root, as the walk makes one before it parses a document.
    PLL_R Document() const { return document_; }

    // Gives the job a fresh URL list (the previous records go with their pool) and sets the
    // walk's hand-over fields as before a document is parsed.
    void Reset();
    // Formats and frees every status message posted so far; returns how many there were.
    int Drain();

  private:
    PVOID global_ = nullptr;
    PHTMLINFOBLOCK hib_ = nullptr;
    StatusQueue queue_;
    PLL_R document_ = nullptr;
    std::string site_;
};
