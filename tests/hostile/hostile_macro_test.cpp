// Report macros built to break the report: macro files in which the interpreter finds no
// clause, and a macro that never ends. The batch run must end by itself, with its report, or
// at Ctrl-C.
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "hostile_process.h"
#include "hostile_support.h"

namespace {

// The profile lines of a report definition "Macros" whose five macro files are m/<slot>.rexx
// in tree, with its report in tree/report.txt.
std::string MacroDefinition(const TempTree& tree) {
    std::string profile = "ReportDesc1=Macros\nReportKey1=Macros\nReportDefault=1\n[Macros]\n";
    const char* const keys[][2] = {
        {"vlInit", "init"}, {"vlSSec", "ssec"}, {"vlLine", "line"},
        {"vlESec", "esec"}, {"vlTerm", "term"},
    };
    for (const auto& [key, file] : keys) {
        profile += std::string(key) + "=" + tree.Path(std::string("m/") + file + ".rexx") + "\n";
    }
    return profile + "Report=" + tree.Path("report.txt") + "\n";
}

// Regression: a macro file without a clause (only a comment, blank lines, ";") crashed
// `vexlink --batch` with SIGSEGV inside the interpreter: nothing was printed, and no report
// written.
TEST(HostileMacro, MacroFilesWithoutAClauseRunAsEmptyPrograms) {
    TempTree tree({{"docs/index.html", "<a href=\"other.html\">other</a>"},
                   {"docs/other.html", ""},
                   {"m/init.rexx", "/* only a comment */\n"},
                   {"m/ssec.rexx", "\n\n   \n"},
                   {"m/line.rexx", "call RxvlLineOut vllDoc\n"},
                   {"m/esec.rexx", ";"},
                   {"m/term.rexx", "-- only a line comment"}});
    ScanRun run = ScanTree(tree, MacroDefinition(tree));
    ExpectFinished(run);
    EXPECT_EQ(run.result.status, 0) << run.result.out << run.result.err;
    EXPECT_NE(run.result.out.find("Finished Report\n"), std::string::npos) << run.result.out;
    // The root, the document, its link and the other document: one line each.
    EXPECT_EQ(tree.Read("report.txt"), "\nindex.html\nother.html\nother.html\n");
}

// Regression: Ctrl-C during a macro that never ends was seen only at the next record, so the
// batch run never ended.
TEST(HostileMacro, CtrlCHaltsAMacroThatNeverEnds) {
    TempTree tree({{"docs/index.html", "<a href=\"index.html\">self</a>"},
                   {"m/init.rexx", "nop\n"},
                   {"m/ssec.rexx", "nop\n"},
                   {"m/line.rexx", "call RxvlLineOut 'looping'\ndo forever; end\n"},
                   {"m/esec.rexx", "nop\n"},
                   {"m/term.rexx", "nop\n"},
                   {"report.txt", "last week\n"}});
    tree.Write("Vexlink.INI", "[Vexlink]\nServerRoot=" + tree.Root() + "\nDocumentRoot=" +
                                  tree.Path("docs") + "\n" + MacroDefinition(tree));
    ChildRun run(VEXLINK_BINARY, {"--batch", "--verbose", "--data-dir", tree.Root()});
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitFor("Starting Report\n", 60)) << run.out << run.err;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the macro loops now
    run.Signal(SIGINT);
    EXPECT_EQ(run.Finish(60), 130) << run.out << run.err;
    EXPECT_NE(run.out.find("\n[1] Finished\nCancelled\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("RexxStart"), std::string::npos) << run.out;  // no error line
    EXPECT_EQ(tree.Read("report.txt"), "last week\n");
}

}  // namespace
