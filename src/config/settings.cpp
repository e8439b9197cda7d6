#include "config/settings.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/profile.h"

std::string gDataPath;
std::string gFileName;
char gAppName[16] = "Vexlink";

ULONG gDebug = 0;
ULONG gMemAlloc = 4096;
ULONG gCheckLinks = 0;
ULONG gHTTPTimeout = 10;
char gIndexTypes[256] = "index.html,index.htm";
char gHTMLTypes[256] = ".html,.htm";
char gOffRoot[512] = "/ICONS/,/CGI-BIN/";
char gIgnorePrint[1024] = "";
char gIgnoreDir[1024] = "";
char gBrowser[256] = "xdg-open";
char gHTTPCAFile[1024] = "";

char gvlInit[256] = "";
char gvlTerm[256] = "";
char gvlLine[256] = "";
char gvlSSec[256] = "";
char gvlESec[256] = "";

namespace {

std::string ProgramDirectory() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "./";
    path[n] = '\0';
    char* slash = std::strrchr(path, '/');
    if (slash == nullptr) return "./";
    slash[1] = '\0';
    return path;
}

long Get(const char* key, const char* def, char* buf, long size) {
    return GetIniString(gAppName, key, def, buf, size, gFileName.c_str());
}

std::string GetText(const char* key, const char* def, std::size_t limit) {
    char buf[512];
    Get(key, def, buf, sizeof buf);
    std::string value(buf);
    if (value.size() > limit) value.resize(limit);  // the entry field's limit
    return value;
}

}  // namespace

void SetDataPath(const std::string& dataDir) {
    std::string dir = dataDir;
    if (dir.empty()) {
        const char* home = std::getenv("VEXLINK_HOME");
        dir = home != nullptr && home[0] != '\0' ? home : ProgramDirectory();
    }
    if (dir.back() != '/') dir += '/';
    gDataPath = dir;
    gFileName = gDataPath + "Vexlink.INI";
}

long ReadDecimal(const char* text) {
    errno = 0;
    long value = std::strtol(text, nullptr, 10);
    return value;  // out of range saturates, as the C runtime's conversion does
}

void LoadMainSettings(MainDialogValues* values) {
    char buf[512];
    Get("Debug", "Off", buf, sizeof buf);
    gDebug = CheckYes(buf);
    Get("MemAlloc", "4096", buf, sizeof buf);
    gMemAlloc = static_cast<ULONG>(ReadDecimal(buf));
    if (gMemAlloc < 32) gMemAlloc = 32;
    Get("CheckLinks", "No", buf, sizeof buf);
    gCheckLinks = CheckYes(buf);
    values->ServerRoot = GetText("ServerRoot", "/var/www", 255);
    values->ServerURL = GetText("ServerURL", "http://", 128);
    values->DocumentRoot = GetText("DocumentRoot", "/var/www/html", 255);
    values->TopHTML = GetText("TopHTML", "index.html", 128);
    Get("IndexTypes", "index.html,index.htm", gIndexTypes, sizeof gIndexTypes);
    Get("HTMLTypes", ".html,.htm", gHTMLTypes, sizeof gHTMLTypes);
    Get("OffRoot", "/ICONS/,/CGI-BIN/", gOffRoot, sizeof gOffRoot);
    Get("IgnorePrint", "", gIgnorePrint, sizeof gIgnorePrint);
    Get("IgnoreDir", "", gIgnoreDir, sizeof gIgnoreDir);
    Get("Browser", "xdg-open", gBrowser, sizeof gBrowser);
    Get("HTTPTimeout", "10", buf, sizeof buf);
    long timeout = ReadDecimal(buf);
    gHTTPTimeout = timeout < 1 ? 1 : static_cast<ULONG>(timeout > 3600 ? 3600 : timeout);
    Get("HTTPCAFile", "", gHTTPCAFile, sizeof gHTTPCAFile);

    values->ReportDescriptions.clear();
    for (int n = 1;; ++n) {
        char key[32];
        std::snprintf(key, sizeof key, "ReportDesc%d", n);
        if (Get(key, "", buf, sizeof buf) != INI_FOUND) break;
        values->ReportDescriptions.emplace_back(buf);
    }
    Get("ReportDefault", "1", buf, sizeof buf);
    long selection = ReadDecimal(buf) - 1;
    if (selection < 0) selection = 0;
    values->ReportSelection =
        selection < static_cast<long>(values->ReportDescriptions.size()) ? static_cast<int>(selection)
                                                                         : -1;
}

void LoadReportDefinition(int selection, char* Report, long ReportSize) {
    char key[32];
    std::snprintf(key, sizeof key, "ReportKey%d", selection + 1);
    char section[256];
    Get(key, "", section, sizeof section);
    const char* file = gFileName.c_str();
    GetIniString(section, "vlInit", "", gvlInit, sizeof gvlInit, file);
    GetIniString(section, "vlTerm", "", gvlTerm, sizeof gvlTerm, file);
    GetIniString(section, "vlLine", "", gvlLine, sizeof gvlLine, file);
    GetIniString(section, "vlSSec", "", gvlSSec, sizeof gvlSSec, file);
    GetIniString(section, "vlESec", "", gvlESec, sizeof gvlESec, file);
    GetIniString(section, "Report", "", Report, ReportSize, file);
}

std::string ReportFileOf(int selection) {
    char key[32];
    std::snprintf(key, sizeof key, "ReportKey%d", selection + 1);
    char section[64];
    Get(key, "", section, sizeof section);
    char report[256];
    GetIniString(section, "Report", "", report, sizeof report, gFileName.c_str());
    return report;
}
