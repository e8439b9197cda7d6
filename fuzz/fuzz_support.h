// Shared pieces of the fuzz targets: a scratch search job that the scan steps can run in, a
// small site on disk for its lookups, and input helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/cancel.h"
#include "base/pool.h"
#include "base/status_queue.h"
#include "config/settings.h"
#include "log/status_reporter.h"
#include "paths/link_mapping.h"
#include "scan/scan_context.h"
#include "store/link_list.h"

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

// A search job as the worker has it while the walk runs: the settings (default lists, no
// remote checks), the link mapping, the record list, the document pool, a status queue, and
// roots that point into a small site on disk (index documents, a subdirectory, an off-root
// directory). Nothing is ever cancelled.
class FuzzJob {
  public:
    FuzzJob();
    ~FuzzJob();
    FuzzJob(const FuzzJob&) = delete;
    FuzzJob& operator=(const FuzzJob&) = delete;

    const std::string& Site() const { return site_; }
    // The roots and settings the job's mapping uses.
    const SiteRoots& Roots() const { return mapper_.Roots(); }
    const Settings& SettingsInUse() const { return settings_; }
    const LinkMapper& Mapper() const { return mapper_; }
    // The scan context of the walk, with the document root as its current location.
    ScanContext& Scan() { return *scan_; }
    LinkList& Tree() { return *tree_; }
    // A document record under the root, as the walk makes one before it parses a document.
    LinkRecord* Document() const { return document_; }

    // Gives the job a fresh record list (the previous records go with their pool) and sets the
    // walk's hand-over state as before a document is parsed.
    void Reset();
    // Takes every status message posted so far; returns how many there were.
    int Drain();

  private:
    std::string site_;
    Settings settings_;
    LinkMapper mapper_;
    std::unique_ptr<LinkList> tree_;
    Pool documents_;
    StatusQueue queue_;
    StatusReporter status_{&queue_};
    CancelToken cancel_;
    std::unique_ptr<ScanContext> scan_;
    LinkRecord* document_ = nullptr;
};
