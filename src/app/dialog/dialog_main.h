// The desktop front end: "vexlink [--data-dir DIR]" opens the main dialog "HTML Search".
#pragma once

// Runs the dialog until it is closed (argv as main received it). Returns the exit code: 0 after
// a normal end, 1 when the dialog cannot be set up, 2 for a bad command line.
int RunDialog(int argc, char** argv);

// Runs the event loop until the main dialog closes. When a search is still running then, the
// program ends at once with the loop's code, without waiting for the job; otherwise the code
// is returned.
class MainDialog;
int RunMainLoop(const MainDialog& main);
