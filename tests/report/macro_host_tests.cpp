// The macro host: error results and the interpreter's messages, standard error around a
// report, macro files that are missing, empty, unreadable or without a clause, a cancel that
// halts a running macro, and what a crash while standard error is captured still shows.
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <thread>

#include "report/macro_host.h"
#include "report/macro_host_rexx.h"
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

// A text with the NUL bytes it holds.
template <std::size_t N>
std::string Bytes(const char (&text)[N]) {
    return std::string(text, N - 1);
}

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
// a later failure, however it got there: through the interpreter's stream, from a child of a
// command, right before the failing run; what the failing run wrote itself is. The same with
// SIGIO blocked on the report's thread, where the capture cannot learn of writes and reads the
// pipe before every run. (The interpreter's name for standard error is 'stderr' in lower case:
// 'STDERR' is a file of that name in the working directory, which no capture ever sees.)
TEST_F(MacroHostTest, ErrorTextBelongsToTheFailingRun) {
    const char* kChild = "address system 'echo chatter from a child >&2'";
    struct Row {
        const char* what;
        std::string init, ssec, line;
        bool shown;  // the chatter is the failing run's own
    } rows[] = {
        {"init, stream", "call lineout 'stderr', 'chatter from init'", "nop", "x = 1 / 0", false},
        {"init, child", kChild, "nop", "x = 1 / 0", false},
        {"the run before, stream", "nop", "call lineout 'stderr', 'chatter'", "x = 1 / 0", false},
        {"the run before, child", "nop", kChild, "x = 1 / 0", false},
        {"the failing run, child", "nop", "nop", std::string(kChild) + "\nx = 1 / 0", true},
    };
    sigset_t io;
    sigemptyset(&io);
    sigaddset(&io, SIGIO);
    for (bool blocked : {false, true}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.what) + (blocked ? ", SIGIO blocked" : ""));
            sigset_t before;
            pthread_sigmask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &io, &before);
            Macros m;
            m.Init = row.init;
            m.SSec = row.ssec;
            m.ESec = "nop";
            m.Line = row.line;
            UseMacros(m);
            Errors.clear();
            WriteReport(report);
            pthread_sigmask(SIG_SETMASK, &before, nullptr);
            StatusLines();
            ASSERT_EQ(Errors.size(), 2u);
            EXPECT_EQ(Errors[0], "RC from RexxStart = -42");
            EXPECT_EQ(Errors[1].find("chatter") != std::string::npos, row.shown) << Errors[1];
            EXPECT_NE(Errors[1].find("Error 42 running \"vlLine\""), std::string::npos)
                << Errors[1];
        }
    }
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
        {"exit", true},
        {"exit 0", true},
        {"return", true},
        {"exit 'done'", true},
        {"exit 1", false},
        {"exit -2", false},
        {"exit ' 7 '", false},
        // Results longer than the host's own buffer for them, which the interpreter allocates.
        {"exit copies('x', 5000)", true},
        {"exit '5' || copies(' ', 300)", false},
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

// The default macros' report lines with a root record alone, by slot in the order they run.
const char* const kSlotFiles[5] = {"init.rexx", "ssec.rexx", "line.rexx", "esec.rexx", "term.rexx"};
const Lines kAllSlotLines = {"init", "ssec 0", "line", "esec 0 0", "term"};

// Regression: a macro file in which the interpreter finds no clause (a comment, blank lines, only
// ";") crashed the program with SIGSEGV inside RexxStart, in any slot. Such a file is an empty
// program; a file that holds nothing but stray commas besides still gets the interpreter's own
// result (the syntax error, or an empty program where every comma only continues a line).
TEST_F(MacroHostTest, SourcesWithoutAClauseRunAsEmptyProgramsInEverySlot) {
    struct Row {
        const char* name;
        std::string text;
        int error;  // 0: an empty program; else the interpreter's result
    } rows[] = {
        {"comment", "/* nothing to do */", 0},
        {"comment and line end", "/* nothing to do */\n", 0},
        {"nested comments over lines", "/* a /* b\n */ c\n*/\n", 0},
        {"blank lines", "\n\n  \n\t\n", 0},
        {"separator", ";", 0},
        {"separators and blanks", " ; ;\r\n;\f\v", 0},
        {"line comments", "-- first\n-- second", 0},
        {"script line", "#!/usr/bin/regina\n", 0},
        {"end-of-file mark", "/* c */\r\n\x1a", 0},
        {"text after a NUL", Bytes("\n\0say 'unseen'"), 0},
        {"continuation comma", "/* c */ ,\n;", 0},
        {"stray comma", ", ;", -64},
        {"unterminated comment", "/* no end", -6},
        {"label", "here:", 0},
    };
    for (int slot = 0; slot < 5; ++slot) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(kSlotFiles[slot]) + ": " + row.name);
            UseMacros(Macros{});
            dir.Write(std::string("m/") + kSlotFiles[slot], row.text);
            Errors.clear();
            WriteReport(report);
            StatusLines();
            if (row.error == 0) {
                Lines expected = kAllSlotLines;
                expected.erase(expected.begin() + slot);
                EXPECT_EQ(ReportLines(), expected);
                EXPECT_TRUE(Errors.empty()) << Errors[0];
            } else {
                // The interpreter's result and message (a failed vlInit also leaves the report
                // as it was, which a third line says).
                ASSERT_GE(Errors.size(), 2u);
                EXPECT_EQ(Errors[0], "RC from RexxStart = " + std::to_string(row.error));
                EXPECT_EQ(Errors[1].rfind("Error " + std::to_string(-row.error) + " running", 0),
                          0u)
                    << Errors[1];
            }
        }
    }
}

// Macros that would run for a minute unless halted, in each slot.
TEST_F(MacroHostTest, CancelHaltsARunningMacroInEverySlot) {
    // Regression: Cancel was seen only between records, so a macro that loops held the job.
    const char* kLoop =
        "call RxvlLineOut 'looping'\n"
        "call time 'R'\n"
        "do until time('E') > 60; end\n"
        "call RxvlLineOut 'loop ended'\n";
    for (int slot = 0; slot < 5; ++slot) {
        SCOPED_TRACE(kSlotFiles[slot]);
        UseMacros(Macros{});
        dir.Write(std::string("m/") + kSlotFiles[slot], kLoop);
        Errors.clear();
        CancelToken token;
        ReportContext run(inputs, report.root, reporter, token);
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            token.Cancel();
        });
        auto start = std::chrono::steady_clock::now();
        EXPECT_THROW(WriteReport(run), JobCancelled);
        auto seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        canceller.join();
        EXPECT_LT(seconds, 30.0);  // halted, not ended by itself a minute later
        for (const std::string& line : StatusLines()) EXPECT_NE(line, "Finished Report");
        EXPECT_TRUE(Errors.empty()) << Errors[0];
        // The next report on this thread runs as usual: no halt is left over.
        Errors.clear();
        UseMacros(Macros{});
        WriteReport(report);
        EXPECT_EQ(ReportLines(), kAllSlotLines);
        StatusLines();
        EXPECT_TRUE(Errors.empty());
    }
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

// A function for the macros of the crash tests, "TestCrash(kind)": fails as its argument says.
rexx::ULONG TestCrash(rexx::PCSZ /*Name*/, rexx::ULONG Argc, rexx::PRXSTRING Argv,
                      rexx::PCSZ /*Queuename*/, rexx::PRXSTRING /*Retstr*/) {
    std::string kind = Argc == 1 ? std::string(Argv[0].strptr, Argv[0].strlength) : "";
    if (kind == "fault") {
        void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        *static_cast<volatile char*>(page) = 1;
    } else if (kind == "abort") {
        std::abort();
    } else if (kind == "heap overflow") {
        auto* block = new char[8];
        static_cast<volatile char*>(block)[Argc + 8] = 1;
        delete[] block;
    } else if (kind == "signed overflow") {
        volatile int big = INT_MAX;
        big = big + static_cast<int>(Argc);
    }
    return 40;
}

// Runs a report whose line macro writes to standard error and then calls TestCrash(kind).
void CrashInALineMacro(const std::string& kind) {
    rexx::RexxRegisterFunctionExe(const_cast<char*>("TestCrash"), TestCrash);
    TempTree dir;
    LinkList list{1024 * 1024};
    LinkRecord* root = list.Append("", "/srv/site/docs");
    root->status |= LLS_DIRECTORY;
    StatusQueue queue;
    StatusReporter reporter{&queue};
    CancelToken cancel;
    ReportInputs inputs;
    inputs.definition.reportFile = dir.Path("report.txt");
    for (std::string* slot : {&inputs.definition.init, &inputs.definition.startSection,
                              &inputs.definition.endSection, &inputs.definition.term}) {
        *slot = dir.Path("nop.rexx");
    }
    dir.Write("nop.rexx", "nop\n");
    inputs.definition.line = dir.Path("line.rexx");
    dir.Write("line.rexx",
              "call lineout 'stderr', 'said before the crash'\ncall TestCrash '" + kind + "'\n");
    ReportContext report{inputs, root, reporter, cancel};
    WriteReport(report);
}

bool Loaded(const char* symbol) { return dlsym(RTLD_DEFAULT, symbol) != nullptr; }

// Regression: while a report captured standard error, a crash went silent: what the process had
// written and the sanitizer's report went into the capture's pipe and were lost with it.
TEST(MacroHostDeathTest, CrashOutputReachesTheRealStandardError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Row {
        const char* kind;
        const char* shown;  // what standard error must show
        bool runs;
    } rows[] = {
        {"fault", "said before the crash", true},
        {"abort", "said before the crash", true},
        {"heap overflow", "AddressSanitizer: heap-buffer-overflow", Loaded("__asan_init")},
        {"signed overflow", "runtime error: signed integer overflow",
         Loaded("__ubsan_handle_add_overflow")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        if (!row.runs) continue;  // a check of a sanitizer this build does not have
        EXPECT_DEATH(CrashInALineMacro(row.kind), row.shown);
    }
}

}  // namespace
