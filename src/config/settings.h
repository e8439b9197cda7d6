// The settings of the profile's main section, parsed once into a value, and the report
// definitions. The dialog and the batch mode both load through these functions.
#pragma once

#include <string>
#include <vector>

#include "base/types.h"

// A [Host NAME] section: what applies to the requests to one host only.
struct HostSettings {
    std::string name;      // the host in lower case, with ":port" when the section names one
    ULONG perHost = 0;     // requests in flight to the host at most; 0: HTTPPerHost
    ULONG intervalMs = 0;  // least time between the starts of two requests to it; 0: none
    bool acceptGiven = false;
    std::vector<long> accept;  // with acceptGiven: the statuses counted OK, in place of HTTPAccept
    // "Name: value" lines sent with every request to the host, variables expanded. The values
    // are secrets: they are never logged or shown.
    std::vector<std::string> headers;
};

// A regular expression of URLs that are not requested, and where it was written.
struct ExclusionRule {
    std::string expression;
    std::string origin;  // "FILE:LINE" or "--exclude"
};

// The main section's settings that steer a search. Lists are split once, here; numbers are
// clamped once, here.
struct Settings {
    bool debug = false;
    ULONG memAlloc = 4096;          // memory unit of a search (4 KiB each, at least 32)
    bool checkLinks = false;        // check links to other web servers
    ULONG httpTimeoutSeconds = 10;  // connect and every receive of a remote check (1 to 3600)
    std::vector<std::string> indexTypes{"index.html", "index.htm"};
    std::vector<std::string> htmlTypes{".html", ".htm"};
    std::vector<std::string> offRoot{"/ICONS/", "/CGI-BIN/"};
    std::vector<std::string> ignorePrint;
    std::vector<std::string> ignoreDir;
    std::string browser = "xdg-open";
    std::string httpCAFile;           // PEM file of trusted authorities; empty: the system's store
    ULONG httpConnections = 64;       // remote requests in flight in all (1 to 1024)
    ULONG httpPerHost = 32;           // remote requests in flight to one host (1 to 1024)
    ULONG httpIntervalMs = 0;         // least milliseconds between two starts to one host
    ULONG httpRetryWaitSeconds = 30;  // longest wait granted to a refusing host (0 to 3600)
    std::string httpUserAgent = "Vexlink/1.11";  // User-Agent of every remote request
    // A link to x.html is found as x.htm when only that exists (and the reverse), for servers
    // set up to serve one for the other. Off: only the name as linked counts.
    bool equivalentHTMLTypes = false;
    bool allLinkTags = false;   // links of every tag that loads or leads somewhere, not only six
    bool checkAnchors = false;  // "#name" of local links checked against the target's anchors
    // The cache of remote check outcomes between runs; empty: none (--no-cache).
    std::string httpCache;
    ULONG httpCacheAgeSeconds = 86400;      // an OK outcome younger than this is reused; 0: never
    std::vector<long> httpAccept;           // statuses counted OK besides 2xx
    bool httpUnverifiedFail = false;        // unverified outcomes make the exit status 1
    std::string httpExclude;                // the file of exclusion expressions
    std::vector<ExclusionRule> exclusions;  // from that file, then from --exclude
    std::vector<HostSettings> hosts;        // the [Host NAME] sections, in file order
    // Why a setting could not be taken, a line each (an unset variable, a bad value, ...). A
    // search that has any does not start in batch mode; the dialog shows them as error lines.
    std::vector<std::string> problems;
};

// The profile's main section: the settings and the values of the dialog's fields. Relative
// paths of the profile (ServerRoot, DocumentRoot, HTTPCAFile) are taken from the data directory.
struct MainSection {
    Settings settings;
    std::string serverRoot;  // at most 255 characters
    bool serverRootSet =
        false;                 // the profile has a ServerRoot key (else serverRoot is the default)
    std::string serverURL;     // at most 128
    std::string documentRoot;  // at most 255
    std::string topHTML;       // at most 128
    std::vector<std::string> reportDescriptions;
    int reportSelection = -1;  // index into reportDescriptions, -1 for none
    long reportDefault = 1;    // the number ReportDefault gives (1 when it is missing)
};

// The five report macros and the report file of one report definition, relative names taken
// from the data directory.
struct ReportDefinition {
    std::string init;          // vlInit
    std::string term;          // vlTerm
    std::string line;          // vlLine
    std::string startSection;  // vlSSec
    std::string endSection;    // vlESec
    std::string reportFile;    // Report
    std::string section;       // the profile section it was read from (ReportKey<n>)
};

// The data directory with a trailing "/", as ChooseDataDir (config/data_dir.h) finds it:
// dataDir, else $VEXLINK_HOME, else the program's own directory when it holds a profile, else
// the user's configuration folder.
std::string ResolveDataPath(const std::string& dataDir);
// The profile's file name in a data directory (with its trailing "/").
std::string ProfileFileIn(const std::string& dataPath);
// A path written in the profile: an absolute or empty one as it is, a relative one taken from
// the data directory. A data directory that is the current one itself ("./") leaves it as it is.
std::string PathInDataDir(const std::string& dataPath, const std::string& path);

// Reads the main section as the main dialog does when it opens.
MainSection LoadMainSection(const std::string& profile);

// A number as the settings read it: leading white space, an optional sign, digits up to the
// first other character; no digits give 0.
long ReadDecimal(const char* text);

// Reads the remote check keys of the main section (HTTPCache, HTTPCacheAge, HTTPAccept,
// HTTPUnverified, HTTPExclude and the file it names) and the [Host NAME] sections into s;
// relative names are taken from dataPath. What cannot be taken goes to s->problems.
void LoadRemoteSettings(const std::string& profile, const std::string& dataPath, Settings* s);

// Reads the regular expressions of an exclusion file into s->exclusions: one a line, blank
// lines and lines whose first non-blank is "#" skipped. A missing file is no problem unless
// mustExist; one that cannot be read is.
void LoadExclusionFile(const std::string& file, bool mustExist, Settings* s);

// "403,999" as status numbers; false (*bad the item, *out empty) when an item is no status 100
// to 999.
bool ParseStatusList(const std::string& text, std::vector<long>* out, std::string* bad);

// A length of time: a whole number with an optional unit ms, s, m, h or d (blanks allowed
// between); a bare number counts in bareUnitMs. False for anything else, or more than ten years.
bool ParseDuration(const std::string& text, unsigned long long bareUnitMs, unsigned long long* ms);

// Report definition number selection + 1 (selection -1: nothing chosen, key "ReportKey0"), as
// Search reads it.
ReportDefinition LoadReportDefinition(const std::string& profile, int selection);

// Report file name of a report definition (LoadReportDefinition's), as Browse Report opens it.
std::string ReportFileOf(const std::string& profile, int selection);
