// The macro host: loads the five report macros and runs them with the REXX interpreter.
#pragma once

#include "scan/job.h"

// Macro slots, in the order of the macro table.
inline constexpr int VL_INIT = 0;
inline constexpr int VL_LINE = 1;
inline constexpr int VL_SSEC = 2;
inline constexpr int VL_ESEC = 3;
inline constexpr int VL_TERM = 4;

void RexxInitReg();
APIRET RexxFunc(int FuncNumber);
// Releases the macros and the registrations; harmless when nothing is loaded.
void RexxTermReg();
