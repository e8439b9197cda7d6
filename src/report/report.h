// The report driver: runs the report macros over the record tree.
#pragma once

#include "scan/job.h"

void Report(PHTMLINFOBLOCK HIB);
APIRET PrintTree(PHTMLINFOBLOCK HIB, PLL_R Anchor);
