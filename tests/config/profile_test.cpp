/*
 * Pins down how profile values are read: GetIniString looks up a key in a section of a file, and
 * CheckYes turns a value into a yes or no. The tables show the result codes: 0 for a value found,
 * 1 for no file, 2 for no section and 3 for no key. With a code other than 0, the buffer receives
 * the default.
 */
#include <gtest/gtest.h>

#include <string>

#include "config/profile.h"
#include "support/temp_tree.h"

namespace {

// One lookup: the file's text, what is asked for, and the expected code and buffer. The size is
// passed on as the buffer size, so it must not exceed the 64 bytes the test provides.
struct Lookup {
    const char* name;
    std::string file;
    const char* section;
    const char* key;
    long size;
    long result;
    const char* value;
};

TEST(GetIniString, FollowsTheReadingRules) {
    // Keys match as prefixes: asking for ReportDesc1 meets ReportDesc10=ten first and yields ten.
    // A bare section name has to be followed by its closing bracket, so Report1 does not match
    // [Report10]. Size 8 leaves room for 7 characters and the terminator, which cuts abcdefgh to
    // abcdefg.
    const Lookup rows[] = {
        {"plain key", "[Main]\nDebug=On\n", "Main", "Debug", 64, 0, "On"},
        {"brackets given", "[Main]\nDebug=On\n", "[Main]", "Debug", 64, 0, "On"},
        {"CR LF line ends", "[Main]\r\nDebug=On\r\nX=1\r\n", "Main", "Debug", 64, 0, "On"},
        {"leading spaces", "   [Main]\n   Debug=On\n", "Main", "Debug", 64, 0, "On"},
        {"tab before key", "[Main]\n\tDebug=On\n", "Main", "Debug", 64, 3, "dflt"},
        {"section case and tail", "[mAIN] trailing words\ndebug=x\n", "Main", "DEBUG", 64, 0, "x"},
        {"blanks around =", "[Main]\nDebug = On\n", "Main", "Debug", 64, 0, " On"},
        {"value holds =", "[Main]\nURL=a=b=c\n", "Main", "URL", 64, 0, "a=b=c"},
        {"empty value", "[Main]\nKey=\n", "Main", "Key", 64, 0, ""},
        {"trailing blanks kept", "[Main]\nKey=v  \n", "Main", "Key", 64, 0, "v  "},
        {"prefix key wins first", "[Main]\nReportDesc10=ten\nReportDesc1=one\n", "Main",
         "ReportDesc1", 64, 0, "ten"},
        {"key without = skipped", "[Main]\nDebug\nDebug=Yes\n", "Main", "Debug", 64, 0, "Yes"},
        {"first duplicate key", "[Main]\nK=first\nK=second\n", "Main", "K", 64, 0, "first"},
        {"only first section", "[Main]\nA=1\n[Main]\nK=late\n", "Main", "K", 64, 3, "dflt"},
        {"[ alone ends section", "[Main]\n[\nK=v\n", "Main", "K", 64, 3, "dflt"},
        {"bare name needs ]", "[Report10]\nK=v\n", "Report1", "K", 64, 2, "dflt"},
        {"bracket name prefix", "[Report10]\nK=v\n", "[Report1", "K", 64, 0, "v"},
        {"no section", "[Other]\nK=v\n", "Main", "K", 64, 2, "dflt"},
        {"no key", "[Main]\nA=1\n", "Main", "K", 64, 3, "dflt"},
        {"no final newline", "[Main]\nK=last", "Main", "K", 64, 0, "last"},
        {"value fits exactly", "[Main]\nK=abcdefg\n", "Main", "K", 8, 0, "abcdefg"},
        {"value cut by one", "[Main]\nK=abcdefgh\n", "Main", "K", 8, 0, "abcdefg"},
        {"default cut too", "", "Main", "K", 3, 2, "df"},
        {"comment-like lines", "; note\n# x=1\n[Main]\n;K=no\nK=yes\n", "Main", "K", 64, 0, "yes"},
    };
    for (const Lookup& row : rows) {
        SCOPED_TRACE(row.name);
        TempTree dir({{"p.ini", row.file}});
        // The filler makes a lookup that writes nothing fail the comparison below.
        char value[64] = "untouched";
        long rc =
            GetIniString(row.section, row.key, "dflt", value, row.size, dir.Path("p.ini").c_str());
        EXPECT_EQ(rc, row.result);
        EXPECT_STREQ(value, row.value);
    }
}

TEST(GetIniString, NoFileGivesTheDefaultAndResultOne) {
    char value[16];
    EXPECT_EQ(GetIniString("Vexlink", "ReportDesc1", "", value, sizeof value,
                           "/nonexistent/dir/Vexlink.INI"),
              1);
    EXPECT_STREQ(value, "");
}

TEST(GetIniString, HostileFilesAreReadByTheSameRules) {
    std::string binary = "[Main]\n";
    // Leaves out the bytes that would change the structure: a newline splits the line, a bracket
    // ends the section and an equals sign makes a key.
    for (int c = 1; c < 256; ++c) {
        if (c != '\n' && c != '[' && c != '=') binary += static_cast<char>(c);
    }
    binary += "\nK=found\n";
    // The length of 11 is needed because the text starts with zero bytes, where a plain C string
    // would end.
    binary += std::string("\0\0\0garbage\n", 11);
    std::string longLine = "[Main]\n" + std::string(20000, 'x') + "\nK=after long\n";
    // The second 10,239-character piece of a long line starts in the middle of the text.
    std::string piece = "[Main]\n" + std::string(10239, 'y') + "K=from the middle\n";
    std::string longValue = "[Main]\nK=" + std::string(20000, 'v') + "\n";
    struct {
        const char* name;
        std::string file;
        const char* expected;
    } rows[] = {
        {"binary bytes", binary, "found"},
        {"20,000-character line", longLine, "after long"},
        {"line read in pieces", piece, "from the middle"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempTree dir({{"p.ini", row.file}});
        char value[64];
        EXPECT_EQ(GetIniString("Main", "K", "", value, sizeof value, dir.Path("p.ini").c_str()), 0);
        EXPECT_STREQ(value, row.expected);
    }
    TempTree dir({{"p.ini", longValue}});
    char value[512];
    EXPECT_EQ(GetIniString("Main", "K", "", value, sizeof value, dir.Path("p.ini").c_str()), 0);
    // The buffer of 512 holds 511 characters and the terminator, and cutting the value still
    // counts as success.
    EXPECT_EQ(std::string(value), std::string(511, 'v'));
}

TEST(CheckYes, ReadsYesWords) {
    // Only the beginning counts: Only passes because it starts with On, while a lone o is too
    // short and a leading blank is not skipped.
    struct {
        const char* text;
        unsigned yes;
    } rows[] = {{"Yes", 1}, {"yes", 1}, {"Y", 1}, {"1", 1},   {"On", 1},   {"oN", 1}, {"Only", 1},
                {"No", 0},  {"Off", 0}, {"", 0},  {" On", 0}, {"True", 0}, {"0", 0},  {"o", 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(CheckYes(row.text), row.yes);
    }
}

}  // namespace
