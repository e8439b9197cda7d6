// The directory walk: records the document tree and parses every HTML document.
#pragma once

#include <string>

#include "scan/job.h"

inline constexpr APIRET WALK_DEPTH_LIMIT = -2;
inline constexpr APIRET WALK_NO_MEMORY = -8;

APIRET SearchFiles(PHTMLINFOBLOCK HIB, const char* Path, PLL_R Anchor);
// Path and File joined with "/" (none added when Path ends in "/").
std::string FileSet(const std::string& Path, const std::string& File);
void SetCurrentPath(PHTMLINFOBLOCK HIB, const char* Buffer);
