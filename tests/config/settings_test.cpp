#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/settings.h"
#include "support/temp_tree.h"

namespace {

// Loads the main settings from a profile written into a fresh data directory.
MainDialogValues LoadFrom(const TempTree& dir) {
    SetDataPath(dir.Root());
    MainDialogValues values;
    LoadMainSettings(&values);
    return values;
}

TEST(Settings, DefaultsWithoutAProfile) {
    TempTree dir;
    MainDialogValues v = LoadFrom(dir);
    EXPECT_EQ(gFileName, dir.Root() + "/Vexlink.INI");
    EXPECT_EQ(gDebug, 0u);
    EXPECT_EQ(gMemAlloc, 4096u);
    EXPECT_EQ(gCheckLinks, 0u);
    EXPECT_EQ(gHTTPTimeout, 10u);
    EXPECT_EQ(v.ServerRoot, "/var/www");
    EXPECT_EQ(v.ServerURL, "http://");
    EXPECT_EQ(v.DocumentRoot, "/var/www/html");
    EXPECT_EQ(v.TopHTML, "index.html");
    EXPECT_STREQ(gIndexTypes, "index.html,index.htm");
    EXPECT_STREQ(gHTMLTypes, ".html,.htm");
    EXPECT_STREQ(gOffRoot, "/ICONS/,/CGI-BIN/");
    EXPECT_STREQ(gIgnorePrint, "");
    EXPECT_STREQ(gIgnoreDir, "");
    EXPECT_STREQ(gBrowser, "xdg-open");
    EXPECT_STREQ(gHTTPCAFile, "");
    EXPECT_TRUE(v.ReportDescriptions.empty());
    EXPECT_EQ(v.ReportSelection, -1);

    // A search then runs with empty macro names and an empty report file name.
    char report[512] = "x";
    std::strcpy(gvlInit, "stale");
    LoadReportDefinition(v.ReportSelection, report, sizeof report);
    EXPECT_STREQ(report, "");
    EXPECT_STREQ(gvlInit, "");
}

TEST(Settings, MemAllocIsADecimalNumberOfAtLeast32) {
    struct {
        const char* text;
        ULONG value;
    } rows[] = {{"64", 64},     {"  128", 128}, {"+40", 40},  {"16", 32},  {"0", 32},
                {"abc", 32},    {"99x", 99},    {"", 32},     {"32", 32},
                {"-5", static_cast<ULONG>(-5)}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        TempTree dir({{"Vexlink.INI", std::string("[Vexlink]\nMemAlloc=") + row.text + "\n"}});
        LoadFrom(dir);
        EXPECT_EQ(gMemAlloc, row.value);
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
    MainDialogValues v = LoadFrom(dir);
    gDebug = 0;  // keep the test's data directory free of a log
    EXPECT_EQ(gMemAlloc, 64u);
    EXPECT_EQ(gCheckLinks, 1u);
    EXPECT_EQ(gHTTPTimeout, 3u);
    EXPECT_EQ(v.ServerRoot, "/srv/www");
    EXPECT_EQ(v.ServerURL, "http://");
    EXPECT_STREQ(gIndexTypes, "index.html,index.htm,default.htm");
    ASSERT_EQ(v.ReportDescriptions.size(), 1u);
    EXPECT_EQ(v.ReportDescriptions[0], "Links by document");
    EXPECT_EQ(v.ReportSelection, 0);
    char report[512];
    LoadReportDefinition(0, report, sizeof report);
    EXPECT_STREQ(gvlInit, "/m/init.mac");
    EXPECT_STREQ(gvlSSec, "/m/ssec.mac");
    EXPECT_STREQ(gvlLine, "/m/line.mac");
    EXPECT_STREQ(gvlESec, "/m/esec.mac");
    EXPECT_STREQ(gvlTerm, "/m/term.mac");
    EXPECT_STREQ(report, "/r/links.txt");
    EXPECT_EQ(ReportFileOf(0), "/r/links.txt");
}

TEST(Settings, ReportListAndDefaultSelection) {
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
        MainDialogValues v = LoadFrom(dir);
        EXPECT_EQ(v.ReportDescriptions.size(), row.count);
        EXPECT_EQ(v.ReportSelection, row.selection);
        EXPECT_EQ(gDebug, 0u);
    }
}

TEST(Settings, DialogTextsAreCutToTheirFieldLimits) {
    std::string longText(400, 'r');
    TempTree dir({{"Vexlink.INI", "[Vexlink]\nServerRoot=" + longText + "\nTopHTML=" + longText +
                                      "\nServerURL=" + longText + "\n"}});
    MainDialogValues v = LoadFrom(dir);
    EXPECT_EQ(v.ServerRoot.size(), 255u);
    EXPECT_EQ(v.ServerURL.size(), 128u);
    EXPECT_EQ(v.TopHTML.size(), 128u);
}

}  // namespace
