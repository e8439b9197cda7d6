// The debug log: one time-stamped line per call, appended to VEXLINK.DBG in the data directory
// while debugging is switched on (gDebug). The first line of a run replaces the previous log.
#pragma once

// Writes "HH:MM:SS.hh text" (at most 200 characters of text) and CR LF. Safe from any thread;
// the line is on disk when the call returns. Never reports a failure.
void MsgLog(const char* Str);

// Full name of the log file: gDataPath followed by "VEXLINK.DBG".
const char* DebugLogName();

// Makes the next logged line delete the log again, as at the start of a new run of the program.
void ResetDebugLogRun();
