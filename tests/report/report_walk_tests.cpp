// The report driver with real macros run by the interpreter: order of runs, IgnorePrint,
// macros that end the walk, and cancellation.
#include <sys/stat.h>

#include "report/macro_host.h"
#include "report_fixture.h"

namespace {

using Lines = std::vector<std::string>;

class ReportWalk : public ReportRun {
  protected:
    // The small site: the root holds directory D with file F, and document H with link L.
    void SmallSite() {
        LinkRecord* root = Root();
        d = Add(root, "D", "/srv/site/docs/D", LLS_DIRECTORY);
        Add(d, "F", "/srv/site/docs/D/F", LLS_OTHER, 100);
        h = Add(root, "H.html", "/srv/site/docs/H.html", LLS_HTML, 50);
        AddLink(h, "L.html", "/srv/site/docs/L.html", LLT_A, 0);
    }
    LinkRecord* d = nullptr;
    LinkRecord* h = nullptr;
};

TEST_F(ReportWalk, RunsTheMacrosInTreeOrder) {
    SmallSite();
    UseMacros(Macros{});
    WriteReport(report);
    EXPECT_EQ(ReportLines(), (Lines{"init", "ssec 0", "line", "ssec 1 D", "line D", "ssec 2 F",
                                    "line F", "esec 2 100", "line H.html", "ssec 2 L.html",
                                    "line L.html", "esec 2 0", "esec 1 50", "esec 0 0", "term"}));
    EXPECT_EQ(StatusLines(), (Lines{"Starting Report", "Reporting on ", "Reporting on ",
                                    "Reporting on D", "Reporting on H.html", "Finished Report"}));
    EXPECT_TRUE(Errors.empty());
    EXPECT_EQ(report.out, nullptr);
    EXPECT_EQ(report.depth, 0u);
}

TEST_F(ReportWalk, IgnorePrintLeavesOutASubtreeButCountsItsBytes) {
    SmallSite();
    ASSERT_TRUE(
        list.SetFileSize(d, 7));  // a directory's size counts like any other when it is left out
    inputs.ignorePrint = {"/nothing", "/SRV/site/docs/d"};
    UseMacros(Macros{});
    WriteReport(report);
    EXPECT_EQ(ReportLines(),
              (Lines{"init", "ssec 0", "line", "ssec 1 D", "line H.html", "ssec 2 L.html",
                     "line L.html", "esec 2 0", "esec 1 57", "esec 0 0", "term"}));
    EXPECT_EQ(StatusLines(), (Lines{"Starting Report", "Reporting on ", "Reporting on ",
                                    "Reporting on H.html", "Finished Report"}));
}

TEST_F(ReportWalk, LineMacroThatReturnsANumberEndsTheReport) {
    SmallSite();
    Macros m;
    m.Line = "call RxvlLineOut strip('line' vllDoc)\nif vllDoc = 'F' then exit 3\nexit";
    UseMacros(m);
    WriteReport(report);
    EXPECT_EQ(ReportLines(),
              (Lines{"init", "ssec 0", "line", "ssec 1 D", "line D", "ssec 2 F", "line F"}));
    Lines status = StatusLines();
    EXPECT_TRUE(Errors.empty()) << Errors.front();
    EXPECT_EQ(status.back(), "Finished Report");
}

// A vlInit that returns a number other than 0 skips the walk and vlTerm; the report is not
// written and the previous one stays.
TEST_F(ReportWalk, FailingInitSkipsWalkAndTerm) {
    SmallSite();
    Macros m;
    m.Init = "call RxvlLineOut 'init'\nexit 1";
    UseMacros(m);
    dir.Write("report.txt", "last week\n");
    EXPECT_FALSE(WriteReport(report));
    EXPECT_EQ(ReportLines(), (Lines{"last week"}));
    EXPECT_EQ(StatusLines(),
              (Lines{"Starting Report", "Reporting on ",
                     "Report not written: " + dir.Path("report.txt") + " is left as it was",
                     "Finished Report"}));
}

// A section-start macro file that does not exist: vlInit runs, the first vlSSec fails with the
// interpreter's "program could not be read", and nothing else runs; the report is not written.
TEST_F(ReportWalk, MissingMacroFileFailsItsSlot) {
    SmallSite();
    Macros m;
    m.SSec.clear();
    UseMacros(m);
    WriteReport(report);
    EXPECT_FALSE(dir.Exists("report.txt"));
    StatusLines();
    EXPECT_EQ(Errors,
              (Lines{"RC from RexxStart = -3",
                     "Report not written: " + dir.Path("report.txt") + " is left as it was"}));
}

TEST_F(ReportWalk, TreeWithoutARootGetsInitAndTerm) {
    UseMacros(Macros{});
    WriteReport(report);
    EXPECT_EQ(ReportLines(), (Lines{"init", "term"}));
    EXPECT_EQ(StatusLines(), (Lines{"Starting Report", "Finished Report"}));
}

// Cancel is looked at before each record: the job ends there, the host is released on the
// way out, and the report file stays as it was. (The report's context closes and removes the
// unfinished report when the job lets it go.)
TEST_F(ReportWalk, CancelEndsTheWalkAtTheNextRecordAndReleasesTheHost) {
    SmallSite();
    UseMacros(Macros{});
    dir.Write("report.txt", "last week\n");
    struct stat before {};
    ASSERT_EQ(fstat(2, &before), 0);
    {
        CancelToken cancelled;  // a token is never reset: the cancelled job has its own
        cancelled.Cancel();
        ReportContext job(inputs, list.First(), reporter, cancelled);
        // The poll point throws; the worker catches it at its top and runs its exit steps.
        EXPECT_THROW(WriteReport(job), JobCancelled);
        EXPECT_NE(job.out, nullptr);         // still open: the context closes it as it goes
        EXPECT_FALSE(job.tempFile.empty());  // the unfinished report, removed with the context
        EXPECT_EQ(CurrentReport(), nullptr);
    }
    EXPECT_EQ(ReportLines(), (Lines{"last week"}));
    EXPECT_EQ(FilesIn(dir.Root()), (Lines{"m", "report.txt"}));
    struct stat after {};
    ASSERT_EQ(fstat(2, &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_dev, after.st_dev);
    // The host is clean: the next report runs normally.
    WriteReport(report);
    EXPECT_EQ(ReportLines().back(), "term");
}

// Each report reads its macros afresh: an edited macro takes effect, a deleted one leaves its
// slot empty instead of holding the previous report's text.
TEST_F(ReportWalk, SecondReportReloadsEditedMacros) {
    Root();
    UseMacros(Macros{});
    WriteReport(report);
    EXPECT_EQ(ReportLines(), (Lines{"init", "ssec 0", "line", "esec 0 0", "term"}));

    dir.Write("m/line.rexx", "call RxvlLineOut 'edited line'\n");
    WriteReport(report);
    EXPECT_EQ(ReportLines(), (Lines{"init", "ssec 0", "edited line", "esec 0 0", "term"}));

    ASSERT_EQ(std::remove(dir.Path("m/line.rexx").c_str()), 0);
    StatusLines();
    Errors.clear();
    WriteReport(report);
    EXPECT_EQ(ReportLines(), (Lines{"init", "ssec 0", "edited line", "esec 0 0", "term"}));
    StatusLines();
    ASSERT_EQ(Errors.size(), 2u);
    EXPECT_EQ(Errors[0], "RC from RexxStart = -3");
}

}  // namespace
