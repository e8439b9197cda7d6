// The macro host's private view of the REXX interpreter's interface (Regina's rexxsaa.h).
//
// rexxsaa.h declares its own ULONG, PVOID, PSZ and an APIRET macro that clash with the engine's
// types, so its declarations are kept in the namespace rexx; the functions keep their C linkage.
// Only the macro host's own files include this header.
#pragma once

#include "base/types.h"

namespace rexx {
#define INCL_REXXSAA
#include <rexxsaa.h>
}  // namespace rexx
#undef APIRET
#undef CONST

// The variable exit registered as "vlVarInit" for RXINI: sets the variables of the running slot.
rexx::LONG RxvlLoadVars(rexx::LONG ExitNumber, rexx::LONG SubFunction, rexx::PEXIT ParmBlock);
// The output function registered as "RxvlLineOut": appends one line to the report file.
rexx::ULONG RxvlLineOut(rexx::PCSZ Name, rexx::ULONG Argc, rexx::PRXSTRING Argv,
                        rexx::PCSZ Queuename, rexx::PRXSTRING Retstr);
