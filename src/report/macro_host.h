// The macro host: loads the five report macros and runs them with the REXX interpreter.
#pragma once

#include "base/types.h"
#include "report/report.h"

// Macro slots, in the order of the macro table.
enum class MacroSlot : int { kInit = 0, kLine = 1, kStartSection = 2, kEndSection = 3, kTerm = 4 };

// The result of a run of an empty slot (its macro file was missing or unreadable): the
// interpreter's "program could not be read".
inline constexpr APIRET RXHOST_NO_PROGRAM = -3;

// The macros of one report, loaded and registered for as long as the host lives. While it
// lives, the variable exit and the output function of this thread serve its report, and
// standard error is captured so that the interpreter's messages become error lines.
class MacroHost {
  public:
    explicit MacroHost(ReportContext& report);
    ~MacroHost();
    MacroHost(const MacroHost&) = delete;
    MacroHost& operator=(const MacroHost&) = delete;

    // Runs the macro of a slot. 0 when it ran and returned 0 or no number; its own non-zero
    // number; or the interpreter's non-zero result when the run failed (error lines sent).
    [[nodiscard]] APIRET Run(MacroSlot slot);
    // False when standard error could not be captured (report.fatal then says why).
    bool Ready() const { return !report_.fatal.has_value(); }

  private:
    struct Programs;
    ReportContext& report_;
    ReportContext* outer_;
    Programs* programs_;
};

// The report whose macro runs on this thread, or null.
ReportContext* CurrentReport();

// Reads a whole macro file into a new block (NUL-terminated, released with std::free); the byte
// count read goes to *Len. Null when there is no such regular file or it cannot be read (an
// error line goes to status, when given, for a file that exists but cannot be read).
char* ReadMacroFile(StatusReporter* status, const char* FileName, ULONG* Len);

// Set a variable of the running macro: a text, a number ("%d") or "Yes"/"No". Only valid while
// a macro runs (from the variable exit or a function the interpreter called).
void SetRexxVar(const char* Variable, const char* Str);
void SetRexxVarU(const char* Variable, ULONG Num);
void SetRexxVarYesNo(const char* Variable, ULONG Num);
