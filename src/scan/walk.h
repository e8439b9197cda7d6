// The directory walk: records the document tree and parses every HTML document.
#pragma once

#include <string>

#include "scan/job.h"

inline constexpr APIRET WALK_DEPTH_LIMIT = -2;
inline constexpr APIRET WALK_PATH_TOO_LONG = -3;
inline constexpr APIRET WALK_NO_MEMORY = -8;

// Deepest directory level that is listed; the document root is level 1.
inline constexpr unsigned kMaxWalkDepth = 50;

// What the walk knows of one directory entry.
struct DirEntry {
    std::string name;
    bool directory = false;
    unsigned long long size = 0;  // bytes; 0 for a directory
};

// Lists the directory Path and everything below it under Anchor. 0 when everything was
// walked; WALK_DEPTH_LIMIT or WALK_PATH_TOO_LONG when some directory was recorded but not
// entered (the rest was walked); WALK_NO_MEMORY when no record could be had and the walk ended
// early. Every level hands what it recorded to its owner record, also after an early end.
APIRET SearchFiles(PHTMLINFOBLOCK HIB, const char* Path, PLL_R Anchor);
// Path and File joined with "/" (none added when Path ends in "/").
std::string FileSet(const std::string& Path, const std::string& File);
// Sets the job's CurrentLocation to the directory part of Buffer, without its last "/".
void SetCurrentPath(PHTMLINFOBLOCK HIB, const char* Buffer);
// Reads the document FileName (FFB: its directory entry) and records its links. 0, or
// WALK_NO_MEMORY when no link record could be had. A document that cannot be read, or that
// does not fit the document buffer pool, is left without links.
APIRET ProcessHTML(PHTMLINFOBLOCK HIB, const DirEntry& FFB, const char* FileName);
