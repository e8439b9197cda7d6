// The settings variables, the data path, and the loading of the profile's main section and of
// a report definition. The dialog and the batch mode both load through these functions.
#pragma once

#include <string>
#include <vector>

#include "store/types.h"

// Data directory with a trailing "/": the profile, the debug log and relative report names.
extern std::string gDataPath;
extern std::string gFileName;  // gDataPath + "Vexlink.INI"
extern char gAppName[16];      // "Vexlink"

extern ULONG gDebug;
extern ULONG gMemAlloc;
extern ULONG gCheckLinks;
extern ULONG gHTTPTimeout;  // seconds for connect and every receive of a remote check
extern char gIndexTypes[256];
extern char gHTMLTypes[256];
extern char gOffRoot[512];
extern char gIgnorePrint[1024];
extern char gIgnoreDir[1024];
extern char gBrowser[256];
extern char gHTTPCAFile[1024];  // PEM file of trusted authorities; empty: the system's store

// Report macro file names of the chosen report definition.
extern char gvlInit[256];
extern char gvlTerm[256];
extern char gvlLine[256];
extern char gvlSSec[256];
extern char gvlESec[256];

// Sets gDataPath and gFileName. dataDir may be empty (then VEXLINK_HOME, else the program's
// own directory); a missing trailing "/" is added.
void SetDataPath(const std::string& dataDir);

// The profile's main-section values that go to the dialog's controls rather than to globals.
struct MainDialogValues {
    std::string ServerRoot;    // at most 255 characters
    std::string ServerURL;     // at most 128
    std::string DocumentRoot;  // at most 255
    std::string TopHTML;       // at most 128
    std::vector<std::string> ReportDescriptions;
    int ReportSelection = -1;  // index into ReportDescriptions, -1 for none
};

// Reads the main section as the main dialog does when it opens: every global above (but the
// macro names) and the dialog's values.
void LoadMainSettings(MainDialogValues* values);

// A number as the settings read it: leading white space, an optional sign, digits up to the
// first other character; no digits give 0.
long ReadDecimal(const char* text);

// Resolves report definition number selection + 1 (selection -1: nothing chosen, key
// "ReportKey0") as Search does: fills gvlInit ... gvlESec and Report (512 bytes).
void LoadReportDefinition(int selection, char* Report, long ReportSize);

// Report file name of a report definition, as Browse Report reads it.
std::string ReportFileOf(int selection);
