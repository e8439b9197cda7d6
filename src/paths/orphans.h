// Orphan detection: marks every file record that some link reaches.
#pragma once

#include "scan/job.h"

void GarbageCollection(PHTMLINFOBLOCK HIB);
void SearchGarbage(PHTMLINFOBLOCK HIB, PLL_R Start);
PLL_R FindPhysical(PLL_R Start, const char* Physical);
