// The batch mode: one search without any window, driven by the profile and the command line.
#pragma once

// Exit status of the batch mode.
inline constexpr int BATCH_CLEAN = 0;      // nothing broken
inline constexpr int BATCH_BROKEN = 1;     // a broken link, a failed remote check, an error line
inline constexpr int BATCH_BAD_START = 2;  // bad command line, or the run cannot start
// Cancelled by a signal: 128 + its number.
inline constexpr int BATCH_CANCELLED = 130;   // Ctrl-C (SIGINT)
inline constexpr int BATCH_TERMINATED = 143;  // SIGTERM
inline constexpr int BATCH_HUNG_UP = 129;     // SIGHUP

// Runs "vexlink --batch ..." (argv as main received it). Returns the exit status.
int RunBatch(int argc, char** argv);

// The usage text of the whole program.
const char* UsageText();
