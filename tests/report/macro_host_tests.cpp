// The macro host: error results and the interpreter's messages, standard error around a
// report, and macro files that are missing, empty or unreadable.
#include <sys/stat.h>
#include <unistd.h>

#include "report/macro_host.h"
#include "report_fixture.h"

namespace {

using Lines = std::vector<std::string>;

class MacroHostTest : public ReportRun {
  protected:
    void SetUp() override {
        ReportRun::SetUp();
        Root();
    }
    // Runs a report whose line macro is the given text; the other macros write their name.
    void RunWithLine(const std::string& line) {
        Macros m;
        m.SSec = m.ESec = "nop";
        m.Line = line;
        UseMacros(m);
        Errors.clear();
        WriteReport(report);
        StatusLines();
    }
};

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

TEST_F(MacroHostTest, SyntaxErrorGivesTheResultAndTheInterpretersMessage) {
    struct stat before {};
    ASSERT_EQ(fstat(2, &before), 0);
    RunWithLine("call RxvlLineOut 'before'\nx = )");
    ASSERT_EQ(Errors.size(), 2u);
    EXPECT_EQ(Errors[0], "RC from RexxStart = -64");
    EXPECT_NE(Errors[1].find("Error 64 running \"vlLine\""), std::string::npos) << Errors[1];
    EXPECT_NE(Errors[1].find("line 2"), std::string::npos) << Errors[1];
    EXPECT_EQ(Errors[1].find('\n'), std::string::npos);
    // A syntax error stops the macro before its first clause runs; the walk ends there.
    EXPECT_EQ(ReportLines(), (Lines{"init"}));
    // Standard error is the program's own again after the report.
    struct stat after {};
    ASSERT_EQ(fstat(2, &after), 0);
    EXPECT_TRUE(SameFile(before, after));
}

// Text that an earlier, successful run wrote to standard error is not taken for the message of
// a later failure. (The interpreter's name for standard error is 'stderr' in lower case:
// 'STDERR' is a file of that name in the working directory, which no capture ever sees.)
TEST_F(MacroHostTest, ErrorTextBelongsToTheFailingRun) {
    Macros m;
    m.Init = "call lineout 'stderr', 'chatter from init'";
    m.SSec = m.ESec = "nop";
    m.Line = "x = 1 / 0";
    UseMacros(m);
    WriteReport(report);
    StatusLines();
    ASSERT_EQ(Errors.size(), 2u);
    EXPECT_EQ(Errors[0], "RC from RexxStart = -42");
    EXPECT_EQ(Errors[1].find("chatter"), std::string::npos) << Errors[1];
    EXPECT_NE(Errors[1].find("Error 42 running \"vlLine\""), std::string::npos) << Errors[1];
}

// A line macro that writes three megabytes to standard error, then fails on its third line.
const char* kFloodThenFail =
    "do 30000; call lineout 'stderr', copies('x', 100); end\n"
    "call RxvlLineOut 'written'\n"
    "x = 1 / 0";

// A macro that writes megabytes to standard error never blocks the report; its failure still
// gives its two error lines, the second cut to what a line holds.
TEST_F(MacroHostTest, MegabytesOfErrorTextNeverBlockTheReport) {
    RunWithLine(kFloodThenFail);
    EXPECT_EQ(ReportLines(), (Lines{"init", "written"}));
    ASSERT_EQ(Errors.size(), 2u);
    EXPECT_EQ(Errors[0], "RC from RexxStart = -42");
    EXPECT_FALSE(Errors[1].empty());
    EXPECT_LE(Errors[1].size(), 511u);
}

// The message of the failure that follows the flood is what the error line shows. Disabled
// until the host keeps the end of the captured text when it cuts it to a line: today the line
// holds the first 511 characters of the last 4 KiB captured, all of them the macro's own 'x'
// lines (src/report/macro_host.cpp, FlattenErrorText as called from MacroHost::Run).
// Regression: the error line was cut from its start, so a macro that wrote much to standard
// error before failing hid the interpreter's message behind its own lines.
TEST_F(MacroHostTest, MegabytesOfErrorTextDoNotHideTheMessage) {
    RunWithLine(kFloodThenFail);
    ASSERT_EQ(Errors.size(), 2u);
    EXPECT_NE(Errors[1].find("Error 42 running \"vlLine\", line 3"), std::string::npos)
        << Errors[1];
    EXPECT_LE(Errors[1].size(), 511u);
}

TEST_F(MacroHostTest, NumbersAndTextsReturnedByMacros) {
    struct Row {
        const char* line;
        bool walkGoesOn;
    } rows[] = {
        {"exit", true},    {"exit 0", true},   {"return", true},      {"exit 'done'", true},
        {"exit 1", false}, {"exit -2", false}, {"exit ' 7 '", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        RunWithLine(std::string("call RxvlLineOut 'line'\n") + row.line);
        EXPECT_EQ(ReportLines().back(), row.walkGoesOn ? "term" : "line");
        EXPECT_TRUE(Errors.empty());
    }
}

// Run's results by slot, with the host kept across the runs: a macro's own number, the
// interpreter's failure, an empty slot; a second run of a slot uses the image stored by the
// first. While the host lives it serves this report; when it goes, it lets go of everything.
TEST_F(MacroHostTest, RunResults) {
    Macros m;
    m.Line = "exit 3";
    m.ESec = "exit -2";
    m.SSec = "say 'x";
    m.Term.clear();
    UseMacros(m);
    report.out = std::fopen(inputs.definition.reportFile.c_str(), "w");
    ASSERT_NE(report.out, nullptr);
    {
        ::MacroHost host(report);
        EXPECT_EQ(CurrentReport(), &report);
        EXPECT_EQ(host.Run(MacroSlot::kInit), 0);
        EXPECT_EQ(host.Run(MacroSlot::kLine), 3);
        EXPECT_EQ(host.Run(MacroSlot::kEndSection), -2);
        EXPECT_EQ(host.Run(MacroSlot::kStartSection), -6);
        EXPECT_EQ(host.Run(MacroSlot::kTerm), RXHOST_NO_PROGRAM);
        EXPECT_EQ(host.Run(MacroSlot::kLine), 3);  // from the stored image
    }
    // Released: no report is served any more, and a new host loads the macros afresh.
    EXPECT_EQ(CurrentReport(), nullptr);
    {
        ::MacroHost again(report);
        EXPECT_EQ(again.Run(MacroSlot::kLine), 3);
    }
    EXPECT_EQ(CurrentReport(), nullptr);
    std::fclose(report.out);
    report.out = nullptr;
    StatusLines();
    ASSERT_EQ(Errors.size(), 3u);
    EXPECT_EQ(Errors[0], "RC from RexxStart = -6");
    EXPECT_EQ(Errors[2], "RC from RexxStart = -3");
}

// An empty macro file is an empty program: it does nothing and succeeds.
TEST_F(MacroHostTest, EmptyMacroFileRunsAsAnEmptyProgram) {
    Macros m;
    UseMacros(m);
    dir.Write("m/ssec.rexx", "");
    dir.Write("m/esec.rexx", "");
    WriteReport(report);
    EXPECT_EQ(ReportLines(), (Lines{"init", "line", "term"}));
    StatusLines();
    EXPECT_TRUE(Errors.empty());
}

TEST_F(MacroHostTest, ReadFileTakesOnlyReadableRegularFiles) {
    dir.Write("macro.rexx", "say 1\n");
    dir.Write("sub/", "");
    dir.Write(".hidden.rexx", "say 1\n");
    ULONG len = 99;
    char* text = ReadMacroFile(&reporter, dir.Path("macro.rexx").c_str(), &len);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(len, 6u);
    EXPECT_STREQ(text, "say 1\n");
    std::free(text);
    for (std::string name :
         {dir.Path("missing.rexx"), dir.Path("sub"), std::string(), dir.Path(".hidden.rexx")}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ReadMacroFile(&reporter, name.c_str(), &len), nullptr);
        EXPECT_EQ(len, 0u);
    }
    StatusLines();
    EXPECT_TRUE(Errors.empty());  // a missing file is a result, not an error

    if (geteuid() != 0) {  // root reads every file
        dir.Write("locked.rexx", "say 1\n");
        ASSERT_EQ(chmod(dir.Path("locked.rexx").c_str(), 0), 0);
        EXPECT_EQ(ReadMacroFile(&reporter, dir.Path("locked.rexx").c_str(), &len), nullptr);
        StatusLines();
        EXPECT_EQ(Errors, (Lines{"Error Opening [" + dir.Path("locked.rexx") + "] RC=13"}));
    }
}

}  // namespace
