// Batch runs treated as a hostile user would: signals while the report macros run, a second
// run on the same data directory, closed standard files, and a file size limit that cuts the
// report. Each run must end cleanly and leave the previous report whole or a new one whole.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "hostile_process.h"
#include "support/temp_tree.h"

namespace {

using namespace std::chrono_literals;

// A site of 40 pages and a report definition whose line macro is given; the report file
// holds last week's report.
class ReportSite {
  public:
    explicit ReportSite(const std::string& lineMacro) {
        for (int i = 0; i < 40; ++i) {
            tree.Write("docs/page" + std::to_string(100 + i) + ".html",
                       "<a href=\"page100.html\">home</a>");
        }
        const std::string m = tree.Path("m/");
        tree.Write("Vexlink.INI",
                   "[Vexlink]\nServerRoot=" + tree.Root() + "\nDocumentRoot=" + tree.Path("docs") +
                       "\nReportDesc1=Pages\nReportKey1=Pages\n[Pages]\nvlInit=" + m +
                       "init.rexx\nvlSSec=" + m + "nop.rexx\nvlLine=" + m +
                       "line.rexx\nvlESec=" + m + "nop.rexx\nvlTerm=" + m +
                       "term.rexx\nReport=" + tree.Path("out/report.txt") + "\n");
        tree.Write("m/init.rexx", "call RxvlLineOut 'init'\n");
        tree.Write("m/nop.rexx", "nop\n");
        tree.Write("m/term.rexx", "call RxvlLineOut 'term'\n");
        tree.Write("m/line.rexx", lineMacro);
        tree.Write("out/report.txt", "last week\n");
    }
    std::vector<std::string> Args() const {
        return {"--batch", "--verbose", "--data-dir", tree.Root()};
    }
    std::string Report() const { return tree.Read("out/report.txt"); }
    // The names in the report's folder: a temporary report left behind shows here.
    std::vector<std::string> ReportFolder() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(tree.Path("out"))) {
            names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    TempTree tree;
};

// A line macro that takes `seconds` for each record. (The time is read in the loop's body:
// the interpreter gives all of one clause the same time.)
std::string SlowLine(const char* seconds) {
    return std::string("call RxvlLineOut vllDoc\ncall time 'R'\nt = 0\ndo until t >= ") + seconds +
           "\n  t = time('E')\nend\n";
}

void ExpectNoSanitizerReport(const std::string& err) {
    EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
    EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
}

// A signal during the report landed in the interpreter's own handler and crashed the program
// (exit 139), leaving a cut report in place of the old one.
TEST(HostileBatch, SignalsDuringTheReportCancelTheJob) {
    struct Row {
        int signal;
        int status;
    } rows[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
    for (const Row& row : rows) {
        SCOPED_TRACE(strsignal(row.signal));
        ReportSite site(SlowLine("0.2"));  // 40 records: the report needs 8 s
        ChildRun run(VEXLINK_BINARY, site.Args());
        ASSERT_TRUE(run.Started());
        ASSERT_TRUE(run.WaitFor("Starting Report\n", 60)) << run.out << run.err;
        std::this_thread::sleep_for(300ms);  // a macro is running now
        run.Signal(row.signal);
        EXPECT_EQ(run.Finish(60), row.status) << run.out << run.err;
        EXPECT_NE(run.out.find("\n[1] Finished\nCancelled\n"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("Summary:"), std::string::npos);
        EXPECT_EQ(site.Report(), "last week\n");
        EXPECT_EQ(site.ReportFolder(), (std::vector<std::string>{"report.txt"}));
        EXPECT_FALSE(site.tree.Exists(".vexlink.lock"));
        ExpectNoSanitizerReport(run.err);
    }
}

// The second Ctrl-C ends the program at once, even while a macro runs for a minute.
TEST(HostileBatch, SecondCtrlCEndsTheProgramAtOnce) {
    ReportSite site(SlowLine("60"));
    ChildRun run(VEXLINK_BINARY, site.Args());
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitFor("Starting Report\n", 60)) << run.out << run.err;
    std::this_thread::sleep_for(300ms);
    run.Signal(SIGINT);
    std::this_thread::sleep_for(300ms);
    run.Signal(SIGINT);
    // Killed after 30 s by the time limit otherwise, long before the macro ends.
    EXPECT_EQ(run.Finish(30), 130) << run.out << run.err;
    EXPECT_EQ(site.Report(), "last week\n");
}

// Two runs on one data directory wrote one report file at once (a report of NUL bytes) and
// one debug log.
TEST(HostileBatch, ASecondRunOnTheSameDataDirectoryIsRefused) {
    ReportSite site(SlowLine("0.03"));  // 81 records: 2.4 s
    ChildRun first(VEXLINK_BINARY, site.Args());
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(first.WaitFor("Starting Report\n", 60)) << first.out << first.err;
    RunResult second = RunProgram(VEXLINK_BINARY, site.Args(), 60);
    EXPECT_EQ(second.status, 2) << second.out << second.err;
    EXPECT_EQ(second.err, "Another Vexlink run is using " + site.tree.Root() + "\n");
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(first.Finish(60), 0) << first.out << first.err;
    std::string report = site.Report();
    EXPECT_EQ(report.find('\0'), std::string::npos);
    EXPECT_EQ(report.rfind("init\n", 0), 0u) << report;
    EXPECT_NE(report.find("page139.html\npage100.html\nterm\n"), std::string::npos) << report;
    // The directory is free again: the next run goes.
    site.tree.Write("m/line.rexx", "nop\n");
    EXPECT_EQ(RunProgram(VEXLINK_BINARY, site.Args(), 60).status, 0);
}

// With standard output closed the report file took its place and received the status lines;
// with standard error closed the report went into the error pipe and was lost.
TEST(HostileBatch, ClosedStandardFilesLeaveTheReportWhole) {
    ReportSite site("call RxvlLineOut vllDoc\n");
    ChildRun whole(VEXLINK_BINARY, site.Args());
    ASSERT_EQ(whole.Finish(60), 0) << whole.err;
    const std::string expected = site.Report();
    ASSERT_NE(expected.find("page139.html\npage100.html\nterm\n"), std::string::npos) << expected;
    for (std::vector<int> closed : {std::vector<int>{1}, {2}, {0, 1, 2}, {1, 2}}) {
        std::string names;
        for (int fd : closed) names += std::to_string(fd) + " ";
        SCOPED_TRACE("closed: " + names);
        site.tree.Write("out/report.txt", "last week\n");
        ChildRun run(VEXLINK_BINARY, site.Args(), closed);
        ASSERT_TRUE(run.Started());
        EXPECT_EQ(run.Finish(60), 0) << run.err;
        EXPECT_EQ(site.Report(), expected);
        EXPECT_EQ(site.ReportFolder(), (std::vector<std::string>{"report.txt"}));
    }
}

// A report beyond the file size limit ended the program with SIGXFSZ (exit 153) and a cut
// report in place of the old one.
TEST(HostileBatch, FileSizeLimitIsAWriteError) {
    ReportSite site("call RxvlLineOut copies('x', 1000)\n");  // 40 kB of report
    RunResult r = RunProgram(
        "/bin/sh", {"-c", "ulimit -f 8 && exec '" VEXLINK_BINARY "' --batch --quiet --data-dir '" +
                              site.tree.Root() + "'"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("Cannot write the report file " + site.tree.Path("out/report.txt") +
                         ": File too large\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(site.Report(), "last week\n");
    EXPECT_EQ(site.ReportFolder(), (std::vector<std::string>{"report.txt"}));
}

}  // namespace
