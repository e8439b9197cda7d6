// The debug log: one time-stamped line per call, appended to VEXLINK.DBG in the data directory
// while debugging is switched on. The first line of a run deletes the previous log and creates
// the file anew (never through a symbolic link); the run keeps it open and writes every line to
// that file. A log that cannot be created is named once on standard error, and nothing more is
// logged in that run.
#pragma once

#include <string>

// Switches the log on or off and names its folder (the data directory, with its trailing "/").
// Called once the profile has been read; until then nothing is logged. Another folder than
// before starts a new run of the log there.
void ConfigureDebugLog(bool enabled, const std::string& dataPath);
bool DebugLogEnabled();

// Writes "HH:MM:SS.hh text" (at most 200 characters of text) and CR LF, with one write. Safe
// from any thread; the line is in the file when the call returns. A lost line is not reported.
void MsgLog(const char* Str);

// Full name of the log file: the data directory followed by "VEXLINK.DBG".
std::string DebugLogName();

// Makes the next logged line delete the log again, as at the start of a new run of the program.
void ResetDebugLogRun();
