// The macro host: loads the five report macros and runs them with the REXX interpreter.
#pragma once

#include <string_view>

#include "base/types.h"
#include "report/macro_variables.h"
#include "report/report.h"

// Macro slots, in the order of the macro table.
enum class MacroSlot : int { kInit = 0, kLine = 1, kStartSection = 2, kEndSection = 3, kTerm = 4 };

// The result of a run of an empty slot (its macro file was missing or unreadable): the
// interpreter's "program could not be read".
inline constexpr APIRET RXHOST_NO_PROGRAM = -3;

// The macros of one report, loaded and registered for as long as the host lives. While it
// lives, the variable exit and the output function of this thread serve its report, and
// standard error is captured so that the interpreter's messages become error lines.
//
// A host is made, run and destroyed on one thread. While one of its macros runs, a cancel of
// the report's job halts the macro (the interpreter's halt, as at its next clause): Run then
// throws JobCancelled. The interpreter puts handlers of its own for SIGHUP, SIGINT and SIGTERM
// in place when it starts on a thread; the host puts the process's handlers back at once.
class MacroHost {
  public:
    explicit MacroHost(ReportContext& report);
    ~MacroHost();
    MacroHost(const MacroHost&) = delete;
    MacroHost& operator=(const MacroHost&) = delete;

    // Runs the macro of a slot. 0 when it ran and returned 0 or no number; its own non-zero
    // number; or the interpreter's non-zero result when the run failed (error lines sent).
    // Throws JobCancelled when the job is cancelled before or while the macro runs.
    [[nodiscard]] APIRET Run(MacroSlot slot);
    // False when standard error could not be captured (report.fatal then says why).
    bool Ready() const { return !report_.fatal.has_value(); }

  private:
    struct Programs;
    class HaltWatch;
    ReportContext& report_;
    ReportContext* outer_;
    Programs* programs_;
    HaltWatch* halt_;
};

// What the interpreter finds in a macro's source text. Regina 3.6 crashes (SIGSEGV in
// RexxStart) when it finds no clause at all; the host runs such a text as an empty program.
//
// The interpreter reads the text up to its first NUL byte. It skips blanks (space, tab,
// vertical tab, form feed, carriage return), line ends ("\n", "\r") and ";" between clauses,
// comments ("/* */", nested; "--" up to the first byte below 0x20), a first line that begins
// with "#!", and a 0x1A that is the text's last byte and the first of its line. Anything else
// is a clause or an error it reports. A "," is a line continuation in some places and a syntax
// error in others, by rules of its own; the host does not follow them: to a text of stray
// commas it adds a last line "nop", which gives the interpreter a clause and keeps its result.
enum class MacroText {
    kClauses,     // the interpreter makes clauses of it, or reports an error
    kNoClause,    // nothing but what is skipped: an empty program
    kOnlyCommas,  // nothing but what is skipped and at least one ","
};
MacroText ScanMacroText(std::string_view text);

// The signal that halts a running macro: sent by the host's watch to the thread that runs the
// macro (never to the process), whose handler asks the interpreter for the halt. The host
// installs its handler and unblocks it on its own thread while it lives.
int MacroHaltSignal();

// The report whose macro runs on this thread, or null.
ReportContext* CurrentReport();
// The variables that the macro running on this thread can read (every one when none runs).
const MacroVarSet& RunningMacroReads();

// Reads a whole macro file into a new block (NUL-terminated, released with std::free); the byte
// count read goes to *Len. Null when there is no such regular file or it cannot be read (an
// error line goes to status, when given, for a file that exists but cannot be read).
char* ReadMacroFile(StatusReporter* status, const char* FileName, ULONG* Len);
