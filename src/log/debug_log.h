// The debug log: one time-stamped line per call, appended to VEXLINK.DBG in the data directory
// while debugging is switched on. The first line of a run replaces the previous log.
#pragma once

#include <string>

// Switches the log on or off and names its folder (the data directory, with its trailing "/").
// Called once the profile has been read; until then nothing is logged.
void ConfigureDebugLog(bool enabled, const std::string& dataPath);
bool DebugLogEnabled();

// Writes "HH:MM:SS.hh text" (at most 200 characters of text) and CR LF. Safe from any thread;
// the line is on disk when the call returns. Never reports a failure.
void MsgLog(const char* Str);

// Full name of the log file: the data directory followed by "VEXLINK.DBG".
std::string DebugLogName();

// Makes the next logged line delete the log again, as at the start of a new run of the program.
void ResetDebugLogRun();
