#include "config/settings.h"

#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/text.h"
#include "config/data_dir.h"
#include "config/profile.h"

namespace {

constexpr const char* kMainSection = "Vexlink";

// A text cut to an entry field's limit.
std::string Cut(std::string value, std::size_t limit) {
    if (value.size() > limit) value.resize(limit);
    return value;
}

// Reads one key of the main section into a buffer of size bytes (the value is cut there).
class MainReader {
  public:
    explicit MainReader(const std::string& profile) : profile_(profile) {}

    long Get(const char* key, const char* def, char* buf, long size) const {
        return GetIniString(kMainSection, key, def, buf, size, profile_.c_str());
    }
    // A value read through a buffer of bufferSize bytes.
    std::string Text(const char* key, const char* def, long bufferSize = 512) const {
        std::string buf(static_cast<std::size_t>(bufferSize), '\0');
        Get(key, def, buf.data(), bufferSize);
        buf.resize(std::strlen(buf.c_str()));
        return buf;
    }
    // A value cut to an entry field's limit.
    std::string Field(const char* key, const char* def, std::size_t limit) const {
        return Cut(Text(key, def), limit);
    }
    // A path cut to an entry field's limit, a relative one taken from the data directory.
    std::string Path(const std::string& dataPath, const char* key, const char* def,
                     std::size_t limit) const {
        return Cut(PathInDataDir(dataPath, Text(key, def)), limit);
    }

  private:
    const std::string& profile_;
};

std::string SectionValue(const std::string& profile, const char* section, const char* key,
                         long bufferSize) {
    std::string buf(static_cast<std::size_t>(bufferSize), '\0');
    GetIniString(section, key, "", buf.data(), bufferSize, profile.c_str());
    buf.resize(std::strlen(buf.c_str()));
    return buf;
}

// Whether a value begins with "http://" or "https://" (any letter case): a site, not a path.
bool NamesAWebSite(const std::string& value) {
    for (const char* scheme : {"http://", "https://"}) {
        const std::size_t n = std::strlen(scheme);
        if (value.size() > n && strncasecmp(value.c_str(), scheme, n) == 0) return true;
    }
    return false;
}

// The data directory of a profile: its folder, with the trailing "/" ("" for a bare name).
std::string FolderOf(const std::string& profile) {
    std::size_t slash = profile.rfind('/');
    return slash == std::string::npos ? std::string() : profile.substr(0, slash + 1);
}

}  // namespace

std::string ResolveDataPath(const std::string& dataDir) { return ChooseDataDir(dataDir).path; }

std::string ProfileFileIn(const std::string& dataPath) { return dataPath + "Vexlink.INI"; }

std::string PathInDataDir(const std::string& dataPath, const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    // "./", "././": the current directory itself; the path stays as the profile wrote it.
    std::size_t skip = 0;
    while (dataPath.compare(skip, 2, "./") == 0) {
        skip += 2;
        while (skip < dataPath.size() && dataPath[skip] == '/') ++skip;
    }
    if (skip >= dataPath.size()) return path;
    std::string folder = dataPath;
    if (folder.back() != '/') folder += '/';
    return folder + path;
}

long ReadDecimal(const char* text) {
    errno = 0;
    return std::strtol(text, nullptr, 10);  // out of range saturates, as the C runtime does
}

namespace {

// A number of the profile held to [low, high].
ULONG ClampedNumber(const std::string& text, long low, long high) {
    long n = ReadDecimal(text.c_str());
    return static_cast<ULONG>(n < low ? low : (n > high ? high : n));
}

}  // namespace

MainSection LoadMainSection(const std::string& profile) {
    MainReader main(profile);
    MainSection out;
    Settings& s = out.settings;
    s.debug = CheckYes(main.Text("Debug", "Off").c_str()) != 0;
    // Below the minimum, a negative number included, is the minimum; above the largest unit
    // count is that count (the pools are then capped by the job).
    long memAlloc = ReadDecimal(main.Text("MemAlloc", "4096").c_str());
    if (memAlloc < 32) memAlloc = 32;
    s.memAlloc =
        memAlloc > static_cast<long>(UINT32_MAX) ? UINT32_MAX : static_cast<ULONG>(memAlloc);
    s.checkLinks = CheckYes(main.Text("CheckLinks", "No").c_str()) != 0;
    // Relative paths of the profile are taken from its own folder, the data directory.
    const std::string dataPath = FolderOf(profile);
    out.serverRoot = main.Path(dataPath, "ServerRoot", "/var/www", 255);
    char probe[8];
    out.serverRootSet = main.Get("ServerRoot", "", probe, sizeof probe) == INI_FOUND;
    out.serverURL = main.Field("ServerURL", "http://", 128);
    // The document root may be the URL of a site to crawl: it is no path of the data directory.
    out.documentRoot = main.Text("DocumentRoot", "/var/www/html");
    if (!NamesAWebSite(out.documentRoot)) {
        out.documentRoot = main.Path(dataPath, "DocumentRoot", "/var/www/html", 255);
    } else {
        out.documentRoot = main.Field("DocumentRoot", "/var/www/html", 255);
    }
    out.topHTML = main.Field("TopHTML", "index.html", 128);
    // Each list is read through the buffer its value always had, then split once.
    s.indexTypes = SplitList(main.Text("IndexTypes", "index.html,index.htm", 256));
    s.htmlTypes = SplitList(main.Text("HTMLTypes", ".html,.htm", 256));
    s.offRoot = SplitList(main.Text("OffRoot", "/ICONS/,/CGI-BIN/", 512));
    s.ignorePrint = SplitList(main.Text("IgnorePrint", "", 1024));
    s.ignoreDir = SplitList(main.Text("IgnoreDir", "", 1024));
    s.browser = main.Text("Browser", "xdg-open", 256);
    long timeout = ReadDecimal(main.Text("HTTPTimeout", "10").c_str());
    s.httpTimeoutSeconds = timeout < 1 ? 1 : static_cast<ULONG>(timeout > 3600 ? 3600 : timeout);
    s.httpCAFile = PathInDataDir(dataPath, main.Text("HTTPCAFile", "", 1024));
    s.httpConnections = ClampedNumber(main.Text("HTTPConnections", "64"), 1, 1024);
    s.httpPerHost = ClampedNumber(main.Text("HTTPPerHost", "32"), 1, 1024);
    s.httpIntervalMs = ClampedNumber(main.Text("HTTPInterval", "0"), 0, 60000);
    s.httpRetryWaitSeconds = ClampedNumber(main.Text("HTTPRetryWait", "30"), 0, 3600);
    s.httpUserAgent = main.Text("HTTPUserAgent", "Vexlink/1.11", 256);
    s.equivalentHTMLTypes = CheckYes(main.Text("EquivalentHTMLTypes", "No").c_str()) != 0;
    s.allLinkTags = EqualNoCase(main.Text("LinkTags", "Basic"), "All");
    s.checkAnchors = CheckYes(main.Text("CheckAnchors", "No").c_str()) != 0;
    LoadRemoteSettings(profile, dataPath, &s);

    char buf[512];
    for (int n = 1;; ++n) {
        char key[32];
        std::snprintf(key, sizeof key, "ReportDesc%d", n);
        if (main.Get(key, "", buf, sizeof buf) != INI_FOUND) break;
        out.reportDescriptions.emplace_back(buf);
    }
    out.reportDefault = ReadDecimal(main.Text("ReportDefault", "1").c_str());
    long selection = out.reportDefault - 1;
    if (selection < 0) selection = 0;
    out.reportSelection = selection < static_cast<long>(out.reportDescriptions.size())
                              ? static_cast<int>(selection)
                              : -1;
    return out;
}

ReportDefinition LoadReportDefinition(const std::string& profile, int selection) {
    char key[32];
    std::snprintf(key, sizeof key, "ReportKey%d", selection + 1);
    ReportDefinition def;
    def.section = MainReader(profile).Text(key, "", 256);
    const char* section = def.section.c_str();
    const std::string dataPath = FolderOf(profile);
    auto path = [&](const char* name, long bufferSize) {
        return PathInDataDir(dataPath, SectionValue(profile, section, name, bufferSize));
    };
    def.init = path("vlInit", 256);
    def.term = path("vlTerm", 256);
    def.line = path("vlLine", 256);
    def.startSection = path("vlSSec", 256);
    def.endSection = path("vlESec", 256);
    def.reportFile = path("Report", 512);
    return def;
}

std::string ReportFileOf(const std::string& profile, int selection) {
    return LoadReportDefinition(profile, selection).reportFile;
}
