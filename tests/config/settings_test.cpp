/*
 * Checks how a profile's text becomes the values the program runs with: defaults, number bounds,
 * lists, paths and the choice of report. The tests write a Vexlink.INI into a temporary tree, load
 * it and compare the fields. Loading goes in two steps: the main section gives a zero-based report
 * selection, and that index with the same profile path gives the report's definition. ReportFileOf
 * is a shorter way to the report file and must agree with the full definition. The current
 * directory is the one piece of shared state; a single test changes it and puts it back.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "config/settings.h"
#include "support/temp_tree.h"

namespace {

// Loads the main section from a profile written into a fresh data directory.
std::string ProfileOf(const TempTree& dir) { return ProfileFileIn(ResolveDataPath(dir.Root())); }
// The loader gets the path of the profile and not the folder, since the folder the profile lies in
// is what relative values are resolved against.
MainSection LoadFrom(const TempTree& dir) { return LoadMainSection(ProfileOf(dir)); }

using List = std::vector<std::string>;

TEST(Settings, DefaultsWithoutAProfile) {
    TempTree dir;
    MainSection v = LoadFrom(dir);
    // The path is formed even though no file is there; its absence gives defaults, not a failure.
    EXPECT_EQ(ProfileOf(dir), dir.Root() + "/Vexlink.INI");
    const Settings& s = v.settings;
    EXPECT_FALSE(s.debug);
    EXPECT_EQ(s.memAlloc, 4096u);
    EXPECT_FALSE(s.checkLinks);
    EXPECT_EQ(s.httpTimeoutSeconds, 10u);
    EXPECT_EQ(v.serverRoot, "/var/www");
    EXPECT_EQ(v.serverURL, "http://");
    EXPECT_EQ(v.documentRoot, "/var/www/html");
    EXPECT_EQ(v.topHTML, "index.html");
    EXPECT_EQ(s.indexTypes, (List{"index.html", "index.htm"}));
    EXPECT_EQ(s.htmlTypes, (List{".html", ".htm"}));
    EXPECT_EQ(s.offRoot, (List{"/ICONS/", "/CGI-BIN/"}));
    EXPECT_TRUE(s.ignorePrint.empty());
    EXPECT_TRUE(s.ignoreDir.empty());
    EXPECT_EQ(s.browser, "xdg-open");
    EXPECT_EQ(s.httpCAFile, "");
    EXPECT_TRUE(v.reportDescriptions.empty());
    // -1 means that no report is selected. LoadReportDefinition takes it as it is and returns
    // empty names, so a caller need not test for it first.
    EXPECT_EQ(v.reportSelection, -1);

    // A search then runs with empty macro names and an empty report file name.
    ReportDefinition def = LoadReportDefinition(ProfileOf(dir), v.reportSelection);
    EXPECT_EQ(def.reportFile, "");
    EXPECT_EQ(def.init, "");
}

TEST(Settings, MemAllocIsADecimalNumberOfAtLeast32) {
    // The number ends at the first character that is no digit, so "99x" is 99, while "abc" has no
    // digits, counts as 0 and is raised to 32. The last row lies beyond the range of a signed
    // 64-bit number: the sign has to count even when the digits overflow.
    struct {
        const char* text;
        ULONG value;
    } rows[] = {{"64", 64},
                {"  128", 128},
                {"+40", 40},
                {"16", 32},
                {"0", 32},
                {"abc", 32},
                {"99x", 99},
                {"", 32},
                {"32", 32},
                // A negative number was read as the largest unit count (pools of 4 GiB).
                {"-5", 32},
                {"-1", 32},
                {"-99999999999999999999", 32}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        TempTree dir({{"Vexlink.INI", std::string("[Vexlink]\nMemAlloc=") + row.text + "\n"}});
        EXPECT_EQ(LoadFrom(dir).settings.memAlloc, row.value);
    }
}

// HTTPInterval: milliseconds between two requests to one host, 0 (none) to a minute.
TEST(Settings, HTTPIntervalIsHeldToAMinute) {
    // The rows hold whole lines, so that the first can leave the key out. Values are held to the
    // nearer bound: 999999 becomes 60000, and -5 becomes 0 instead of wrapping to a huge unsigned
    // number and ending at the upper bound.
    struct {
        const char* line;
        ULONG value;
    } rows[] = {{"", 0},
                {"HTTPInterval=250\n", 250},
                {"HTTPInterval=-5\n", 0},
                {"HTTPInterval=abc\n", 0},
                {"HTTPInterval=999999\n", 60000}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        TempTree dir({{"Vexlink.INI", std::string("[Vexlink]\n") + row.line}});
        EXPECT_EQ(LoadFrom(dir).settings.httpIntervalMs, row.value);
    }
}

TEST(Settings, TheWorkedExampleProfile) {
    TempTree dir({{"Vexlink.INI",
                   "[Vexlink]\nDebug=On\nMemAlloc=64\nCheckLinks=Yes\nServerRoot=/srv/www\n"
                   "DocumentRoot=/srv/www/docs\nTopHTML=index.html\n"
                   "IndexTypes=index.html,index.htm,default.htm\nHTMLTypes=.html,.htm\n"
                   "OffRoot=/ICONS/,/CGI-BIN/\nBrowser=less\nReportDesc1=Links by document\n"
                   "ReportKey1=ByDocument\nReportDefault=1\nHTTPTimeout=3\n\n[ByDocument]\n"
                   "vlInit=/m/init.mac\nvlSSec=/m/ssec.mac\nvlLine=/m/line.mac\n"
                   "vlESec=/m/esec.mac\nvlTerm=/m/term.mac\nReport=/r/links.txt\n"}});
    // ReportDefault counts from 1 and the selection from 0, so ReportDefault=1 gives 0. ReportKey1
    // holds the name of the section that describes the report, here [ByDocument], and the second
    // load follows it.
    MainSection v = LoadFrom(dir);
    EXPECT_TRUE(v.settings.debug);
    EXPECT_EQ(v.settings.memAlloc, 64u);
    EXPECT_TRUE(v.settings.checkLinks);
    EXPECT_EQ(v.settings.httpTimeoutSeconds, 3u);
    EXPECT_EQ(v.settings.browser, "less");
    EXPECT_EQ(v.serverRoot, "/srv/www");
    // The profile has no ServerURL, so the default stays although the keys around it are set.
    EXPECT_EQ(v.serverURL, "http://");
    EXPECT_EQ(v.settings.indexTypes, (List{"index.html", "index.htm", "default.htm"}));
    ASSERT_EQ(v.reportDescriptions.size(), 1u);
    EXPECT_EQ(v.reportDescriptions[0], "Links by document");
    EXPECT_EQ(v.reportSelection, 0);
    ReportDefinition def = LoadReportDefinition(ProfileOf(dir), 0);
    EXPECT_EQ(def.init, "/m/init.mac");
    EXPECT_EQ(def.startSection, "/m/ssec.mac");
    EXPECT_EQ(def.line, "/m/line.mac");
    EXPECT_EQ(def.endSection, "/m/esec.mac");
    EXPECT_EQ(def.term, "/m/term.mac");
    EXPECT_EQ(def.reportFile, "/r/links.txt");
    EXPECT_EQ(ReportFileOf(ProfileOf(dir), 0), "/r/links.txt");
}

// Relative paths of the profile were taken from the current directory, so a profile run from
// another folder walked nothing and wrote its report elsewhere.
TEST(Settings, RelativeProfilePathsAreTakenFromTheDataDirectory) {
    // The paths cover four cases: a plain relative one gets the data directory in front, an
    // absolute one stays, "../" is kept as written and not folded away, and an empty one stays
    // empty.
    TempTree dir({{"Vexlink.INI",
                   "[Vexlink]\nServerRoot=site\nDocumentRoot=site/docs\nHTTPCAFile=certs/ca.pem\n"
                   "ReportDesc1=R\nReportKey1=R\n[R]\nvlInit=m/init.rexx\nvlSSec=/abs/ssec.rexx\n"
                   "vlLine=m/line.rexx\nvlESec=../esec.rexx\nvlTerm=\nReport=out/r.txt\n"}});
    std::string cwd = std::filesystem::current_path().string();
    // Without this step the rows that begin with "./" would look for the profile in the folder the
    // tests were started from.
    ASSERT_EQ(chdir(dir.Root().c_str()), 0);  // "./" is the profile's folder
    // A data path made up of "./" alone adds nothing, so "site" stays "site" and does not become
    // "./site".
    struct Row {
        std::string dataPath;  // as ResolveDataPath gives it
        std::string prefix;    // what a relative path gets in front
    } rows[] = {{dir.Root() + "/", dir.Root() + "/"}, {"./", ""}, {"././", ""}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.dataPath);
        std::string profile = ProfileFileIn(row.dataPath);
        MainSection v = LoadMainSection(profile);
        EXPECT_EQ(v.serverRoot, row.prefix + "site");
        EXPECT_EQ(v.documentRoot, row.prefix + "site/docs");
        EXPECT_EQ(v.settings.httpCAFile, row.prefix + "certs/ca.pem");
        ReportDefinition def = LoadReportDefinition(profile, 0);
        EXPECT_EQ(def.section, "R");
        EXPECT_EQ(def.init, row.prefix + "m/init.rexx");
        EXPECT_EQ(def.startSection, "/abs/ssec.rexx");
        EXPECT_EQ(def.line, row.prefix + "m/line.rexx");
        EXPECT_EQ(def.endSection, row.prefix + "../esec.rexx");
        // An empty macro name must not be joined, or it would turn into the path of the data
        // directory itself.
        EXPECT_EQ(def.term, "");
        EXPECT_EQ(def.reportFile, row.prefix + "out/r.txt");
        EXPECT_EQ(ReportFileOf(profile, 0), def.reportFile);
    }
    // The current directory belongs to the whole process, so later tests would otherwise run in
    // this tree.
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    // The defaults are absolute and stay as they are.
    TempTree empty({{"Vexlink.INI", "[Vexlink]\n"}});
    EXPECT_EQ(LoadFrom(empty).documentRoot, "/var/www/html");
    // The prefix is dropped when nothing but "./" is in it; "./data/" names a real folder and is
    // kept in full.
    EXPECT_EQ(PathInDataDir("data/", "x"), "data/x");
    EXPECT_EQ(PathInDataDir("./data/", "x"), "./data/x");
}

// Browse Report read the definition's section name through 64 bytes, Search through 256: a
// longer name made Browse Report open an empty argument.
TEST(Settings, BrowseReportAndSearchReadTheSameReportFile) {
    // The lengths sit on the edges of the buffers: 63 characters and the NUL just fill 64 bytes,
    // 64 no longer fit, and 255 fill 256.
    for (std::size_t length : {10u, 63u, 64u, 200u, 255u}) {
        SCOPED_TRACE(length);
        std::string section(length, 's');
        // The name stands both as the value of ReportKey1 and as the section's header, so a cut in
        // either lookup would make the two differ and lose the report file.
        TempTree dir({{"Vexlink.INI", "[Vexlink]\nReportDesc1=R\nReportKey1=" + section + "\n[" +
                                          section + "]\nReport=/r/report.txt\n"}});
        EXPECT_EQ(LoadReportDefinition(ProfileOf(dir), 0).reportFile, "/r/report.txt");
        EXPECT_EQ(ReportFileOf(ProfileOf(dir), 0), "/r/report.txt");
    }
}

TEST(Settings, ReportListAndDefaultSelection) {
    // The descriptions are read from 1 up to the first missing number, so ReportDesc3 without
    // ReportDesc2 is not seen. A default of 0, below 0 or not a number selects the first report,
    // but one past the end selects none: 5 in a list of one gives -1, not the last entry.
    struct {
        const char* name;
        const char* keys;
        std::size_t count;
        int selection;
    } rows[] = {
        {"gap stops the list", "ReportDesc1=a\nReportDesc3=c\n", 1, 0},
        {"default 2", "ReportDesc1=a\nReportDesc2=b\nReportDefault=2\n", 2, 1},
        {"default 0", "ReportDesc1=a\nReportDefault=0\n", 1, 0},
        {"default negative", "ReportDesc1=a\nReportDefault=-4\n", 1, 0},
        {"default not a number", "ReportDesc1=a\nReportDefault=two\n", 1, 0},
        {"default beyond the list", "ReportDesc1=a\nReportDefault=5\n", 1, -1},
        {"debug with a blank stays off", "Debug= On\nReportDesc1=a\n", 1, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempTree dir({{"Vexlink.INI", std::string("[Vexlink]\n") + row.keys}});
        MainSection v = LoadFrom(dir);
        EXPECT_EQ(v.reportDescriptions.size(), row.count);
        EXPECT_EQ(v.reportSelection, row.selection);
        // The blank in "Debug= On" is kept as part of the value, so it does not equal "On". The
        // other rows have no Debug key and get the default.
        EXPECT_FALSE(v.settings.debug);
    }
}

TEST(Settings, DialogTextsAreCutToTheirFieldLimits) {
    // 400 characters exceed both limits, 255 and 128, and the cut raises no error. ServerRoot's
    // text is a relative path, so 255 bounds the finished value and not just the text that was
    // read.
    std::string longText(400, 'r');
    TempTree dir({{"Vexlink.INI", "[Vexlink]\nServerRoot=" + longText + "\nTopHTML=" + longText +
                                      "\nServerURL=" + longText + "\n"}});
    MainSection v = LoadFrom(dir);
    EXPECT_EQ(v.serverRoot.size(), 255u);
    EXPECT_EQ(v.serverURL.size(), 128u);
    EXPECT_EQ(v.topHTML.size(), 128u);
}

// Lists are split once when the profile is read: empty items go, blanks stay, and a value is
// first cut to the length its key always allowed.
TEST(Settings, ListsAreSplitOnceAndKeepTheirBounds) {
    // The cut comes before the split: the first 255 of 300 letters remain, and the comma and ".x"
    // behind them are lost, which leaves one item. Splitting first would give two.
    std::string longList(300, 'a');
    TempTree dir(
        {{"Vexlink.INI", "[Vexlink]\nIgnoreDir=/a/,, /b/ ,\nHTMLTypes=" + longList + ",.x\n"}});
    MainSection v = LoadFrom(dir);
    // "/a/,, /b/ ," splits into four pieces. The two empty ones are dropped, and the blanks around
    // /b/ stay because they count as part of the name.
    EXPECT_EQ(v.settings.ignoreDir, (List{"/a/", " /b/ "}));
    EXPECT_EQ(v.settings.htmlTypes, (List{std::string(255, 'a')}));
}

}  // namespace
