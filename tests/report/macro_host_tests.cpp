// The macro host: error results and the interpreter's messages, standard error around a
// report, and macro files that are missing, empty or unreadable.
#include <sys/stat.h>
#include <unistd.h>

#include "report/macro_host.h"
#include "report_fixture.h"

namespace {

using Lines = std::vector<std::string>;

class MacroHost : public ReportRun {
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
        Report(HIB);
        StatusLines();
    }
};

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

TEST_F(MacroHost, SyntaxErrorGivesTheResultAndTheInterpretersMessage) {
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
// a later failure.
TEST_F(MacroHost, ErrorTextBelongsToTheFailingRun) {
    Macros m;
    m.Init = "call lineout 'STDERR', 'chatter from init'";
    m.SSec = m.ESec = "nop";
    m.Line = "x = 1 / 0";
    UseMacros(m);
    Report(HIB);
    StatusLines();
    ASSERT_EQ(Errors.size(), 2u);
    EXPECT_EQ(Errors[0], "RC from RexxStart = -42");
    EXPECT_EQ(Errors[1].find("chatter"), std::string::npos) << Errors[1];
    EXPECT_NE(Errors[1].find("Error 42 running \"vlLine\""), std::string::npos) << Errors[1];
}

// A macro that writes megabytes to standard error never blocks the report; the message of the
// failure that follows is what the error line shows, cut to what a line holds.
TEST_F(MacroHost, MegabytesOfErrorTextNeitherBlockNorHideTheMessage) {
    RunWithLine(
        "do 30000; call lineout 'STDERR', copies('x', 100); end\n"
        "call RxvlLineOut 'written'\n"
        "x = 1 / 0");
    EXPECT_EQ(ReportLines(), (Lines{"init", "written"}));
    ASSERT_EQ(Errors.size(), 2u);
    EXPECT_EQ(Errors[0], "RC from RexxStart = -42");
    EXPECT_NE(Errors[1].find("Error 42 running \"vlLine\", line 3"), std::string::npos)
        << Errors[1];
    EXPECT_LE(Errors[1].size(), 511u);
}

TEST_F(MacroHost, NumbersAndTextsReturnedByMacros) {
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

TEST_F(MacroHost, RexxFuncResults) {
    Macros m;
    m.Line = "exit 3";
    m.ESec = "exit -2";
    m.SSec = "say 'x";
    m.Term.clear();
    UseMacros(m);
    HIB->FP = std::fopen(HIB->Report, "w");
    ASSERT_NE(HIB->FP, nullptr);
    RexxInitReg();
    EXPECT_EQ(RexxFunc(VL_INIT), 0);
    EXPECT_EQ(RexxFunc(VL_LINE), 3);
    EXPECT_EQ(RexxFunc(VL_ESEC), -2);
    EXPECT_EQ(RexxFunc(VL_SSEC), -6);
    EXPECT_EQ(RexxFunc(VL_TERM), RXHOST_NO_PROGRAM);
    EXPECT_EQ(RexxFunc(VL_LINE), 3);  // from the stored image
    RexxTermReg();
    RexxTermReg();  // a second call finds nothing to release
    EXPECT_EQ(RexxFunc(VL_LINE), RXHOST_NO_PROGRAM);
    std::fclose(HIB->FP);
    HIB->FP = nullptr;
    StatusLines();
    EXPECT_EQ(Errors[0], "RC from RexxStart = -6");
    EXPECT_EQ(Errors[2], "RC from RexxStart = -3");
}

// An empty macro file is an empty program: it does nothing and succeeds.
TEST_F(MacroHost, EmptyMacroFileRunsAsAnEmptyProgram) {
    Macros m;
    UseMacros(m);
    dir.Write("m/ssec.rexx", "");
    dir.Write("m/esec.rexx", "");
    Report(HIB);
    EXPECT_EQ(ReportLines(), (Lines{"init", "line", "term"}));
    StatusLines();
    EXPECT_TRUE(Errors.empty());
}

TEST_F(MacroHost, ReadFileTakesOnlyReadableRegularFiles) {
    dir.Write("macro.rexx", "say 1\n");
    dir.Write("sub/", "");
    dir.Write(".hidden.rexx", "say 1\n");
    ULONG len = 99;
    PSZ text = ReadFile(HIB, dir.Path("macro.rexx").c_str(), &len);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(len, 6u);
    EXPECT_STREQ(text, "say 1\n");
    std::free(text);
    for (std::string name :
         {dir.Path("missing.rexx"), dir.Path("sub"), std::string(), dir.Path(".hidden.rexx")}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ReadFile(HIB, name.c_str(), &len), nullptr);
        EXPECT_EQ(len, 0u);
    }
    StatusLines();
    EXPECT_TRUE(Errors.empty());  // a missing file is a result, not an error

    if (geteuid() != 0) {  // root reads every file
        dir.Write("locked.rexx", "say 1\n");
        ASSERT_EQ(chmod(dir.Path("locked.rexx").c_str(), 0), 0);
        EXPECT_EQ(ReadFile(HIB, dir.Path("locked.rexx").c_str(), &len), nullptr);
        StatusLines();
        EXPECT_EQ(Errors, (Lines{"Error Opening [" + dir.Path("locked.rexx") + "] RC=13"}));
    }
}

}  // namespace
