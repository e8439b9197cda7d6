// The macro host: loads the five report macros and runs them with the REXX interpreter.
#pragma once

#include "scan/job.h"

// Macro slots, in the order of the macro table.
inline constexpr int VL_INIT = 0;
inline constexpr int VL_LINE = 1;
inline constexpr int VL_SSEC = 2;
inline constexpr int VL_ESEC = 3;
inline constexpr int VL_TERM = 4;

// The result of a run of an empty slot (its macro file was missing or unreadable): the
// interpreter's "program could not be read".
inline constexpr APIRET RXHOST_NO_PROGRAM = -3;

// Prepares the host for one report: reads the macro files named by gvlInit ... gvlTerm,
// registers "RxvlLineOut" and the variable exit "vlVarInit", and captures standard error.
void RexxInitReg();
// Runs the macro of a slot. 0 when it ran and returned 0 or no number; its own non-zero number;
// or the interpreter's non-zero result when the run failed (error lines sent for gHIB).
APIRET RexxFunc(int FuncNumber);
// Releases the macros and the registrations and gives standard error back; harmless when
// nothing is loaded.
void RexxTermReg();
// Reads a whole macro file into a new block (NUL-terminated, released with std::free); the byte
// count read goes to *Len. Null when there is no such regular file or it cannot be read.
PSZ ReadFile(PHTMLINFOBLOCK HIB, const char* FileName, ULONG* Len);

// Set a variable of the running macro: a text, a number ("%d") or "Yes"/"No". Only valid while
// a macro runs (from the variable exit or a function the interpreter called).
void SetRexxVar(const char* Variable, const char* Str);
void SetRexxVarU(const char* Variable, ULONG Num);
void SetRexxVarYesNo(const char* Variable, ULONG Num);
