// Link verification: classifies one link record and tests its target (on disk, or with a HEAD
// request when remote checks are on).
#pragma once

#include "scan/job.h"

// Verifies the link record LLR of the job HIB: adds its class and not-found bits to Status and,
// for a checked remote link, stores HTTPStatusCode and NewHTTP. The result is not used.
APIRET CheckSetExist(PHTMLINFOBLOCK HIB, PLL_R LLR);

// The same verification for a link whose mapping the caller has just made (Kind and Path, as
// Cvt2Physical gave them for the record's text): saves the second mapping of each occurrence.
APIRET CheckMappedLink(PHTMLINFOBLOCK HIB, PLL_R LLR, APIRET Kind, const char* Path);
