// The directory walk: records the document tree and parses every HTML document.
#pragma once

#include <string>

#include "scan/extract.h"
#include "scan/scan_context.h"

// How a walk ended.
enum class WalkResult : int {
    kComplete = 0,      // everything was walked
    kDepthLimit = -2,   // some directory was too deep: recorded, not entered
    kPathTooLong = -3,  // some directory's path was too long: recorded, not entered
    kNoMemory = -8,     // no record could be had: the walk ended early
};

// Deepest directory level that is listed; the document root is level 1.
inline constexpr unsigned kMaxWalkDepth = 50;

// What the walk knows of one directory entry.
struct DirEntry {
    std::string name;
    bool directory = false;
    unsigned long long size = 0;  // bytes; 0 for a directory
    // False for a document whose size no stat gave: ReadDocument sets size as the reader of
    // the document found it (0 when it could not be opened).
    bool sized = true;
};

// Lists the directory path and everything below it under anchor. Every level hands what it
// recorded to its owner record, also after an early end.
[[nodiscard]] WalkResult WalkDirectory(ScanContext& scan, const std::string& path,
                                       LinkRecord* anchor);
// Path and File joined with "/" (none added when Path ends in "/").
std::string FileSet(const std::string& Path, const std::string& File);
// The directory part of a path, without its last "/" (empty when there is no "/").
std::string DirectoryOf(const std::string& path);
// Reads the document fileName (entry: its directory entry) and records its links under
// document. A document that cannot be read, or that does not fit the document buffer pool, is
// left without links. Reads entry.size bytes at most, or, when entry.sized is false, the size
// that the reader's fstat finds, which it leaves in entry.size.
DocumentLinks ReadDocument(ScanContext& scan, DirEntry& entry, const char* fileName,
                           LinkRecord* document);
