// The report file: written beside the old report and put in its place only when the report
// ends normally; every failure to open, write, close or rename it is an error line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include "report_fixture.h"
#include "support/hang_watch.h"

namespace {

using Lines = std::vector<std::string>;

class ReportFile : public ReportRun {
  protected:
    void SetUp() override {
        ReportRun::SetUp();
        LinkRecord* root = Root();
        Add(root, "a.html", "/srv/site/docs/a.html", LLS_HTML, 10);
        Add(root, "b.html", "/srv/site/docs/b.html", LLS_HTML, 20);
        dir.Write("report.txt", "last week\n");
    }
    std::string NotWritten() const {
        return "Report not written: " + dir.Path("report.txt") + " is left as it was";
    }
};

// The report was opened with truncation before any macro ran: a failing vlInit or a missing
// macro left an empty or cut report in place of the previous one.
TEST_F(ReportFile, ReplacedOnlyWhenTheReportEndsNormally) {
    struct Row {
        const char* what;
        Macros macros;
        bool missingTerm;
        bool installed;
        Lines report;
        std::size_t errors;  // error lines of the run, the last one "Report not written" if kept
    } rows[] = {
        {"a whole report", Macros{}, false, true,
         Lines{"init", "ssec 0", "line", "ssec 1 a.html", "line a.html", "line b.html", "esec 1 30",
               "esec 0 0", "term"},
         0},
        // A line macro's own number ends the walk: the report holds what was written.
        {"vlLine returns 3",
         Macros{.Line = "call RxvlLineOut strip('line' vllDoc)\nif vllDoc = 'a.html' then exit 3"},
         false, true, Lines{"init", "ssec 0", "line", "ssec 1 a.html", "line a.html"}, 0},
        // So does a line macro the interpreter cannot run: its error lines say why.
        {"vlLine fails", Macros{.Line = "call RxvlLineOut 'x'\nx = )"}, false, true,
         Lines{"init", "ssec 0"}, 2},
        {"vlInit returns 1", Macros{.Init = "call RxvlLineOut 'init'\nexit 1"}, false, false,
         Lines{"last week"}, 1},
        {"vlInit fails", Macros{.Init = "x = )"}, false, false, Lines{"last week"}, 3},
        {"vlTerm is missing", Macros{}, true, false, Lines{"last week"}, 2},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.what);
        dir.Write("report.txt", "last week\n");
        if (row.missingTerm) row.macros.Term.clear();
        UseMacros(row.macros, row.what);
        Errors.clear();
        EXPECT_EQ(WriteReport(report), row.installed);
        EXPECT_EQ(report.result.installed, row.installed);
        EXPECT_EQ(report.result.error, 0);
        EXPECT_EQ(ReportLines(), row.report);
        Lines status = StatusLines();
        ASSERT_EQ(Errors.size(), row.errors) << (Errors.empty() ? "" : Errors.back());
        if (!row.installed) {
            EXPECT_EQ(Errors.back(), NotWritten());
        }
        EXPECT_EQ(status.back(), "Finished Report");
        EXPECT_EQ(report.out, nullptr);
        std::filesystem::remove_all(dir.Path(row.what));
        EXPECT_EQ(FilesIn(dir.Root()), (Lines{"report.txt"}));  // no temporary file is left
    }
}

// A report file that could not be opened was skipped without a word.
TEST_F(ReportFile, ReportFileThatCannotBeOpenedIsAnErrorLine) {
    UseMacros(Macros{});
    dir.Write("a directory/", "");
    struct Row {
        std::string name;
        std::string reason;
    } rows[] = {
        {dir.Path("a directory"), "Is a directory"},
        {dir.Path("no/such/dir/r.txt"), "No such file or directory"},
        {dir.Path("report.txt/r.txt"), "Not a directory"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        inputs.definition.reportFile = row.name;
        Errors.clear();
        EXPECT_FALSE(WriteReport(report));
        EXPECT_EQ(StatusLines(),
                  (Lines{"Cannot write the report file " + row.name + ": " + row.reason}));
        EXPECT_FALSE(report.result.opened);
        EXPECT_NE(report.result.error, 0);
        EXPECT_EQ(report.out, nullptr);
    }
    EXPECT_EQ(FilesIn(dir.Root()), (Lines{"a directory", "m", "report.txt"}));
    EXPECT_EQ(dir.Read("report.txt"), "last week\n");
}

// A report that could not be written (a full disk) ended as if it had been: cut mid-line, and
// no error line.
TEST_F(ReportFile, WriteFailureIsAnErrorLine) {
    UseMacros(Macros{.Line = "call RxvlLineOut copies('x', 3000)"});
    inputs.definition.reportFile = "/dev/full";
    EXPECT_FALSE(WriteReport(report));
    Lines status = StatusLines();
    EXPECT_EQ(Errors, (Lines{"Cannot write the report file /dev/full: No space left on device"}));
    EXPECT_EQ(status.front(), "Starting Report");
    EXPECT_EQ(status.back(), "Finished Report");
    EXPECT_TRUE(report.result.opened);
    EXPECT_EQ(report.result.error, ENOSPC);
}

// A new report gets the mode a new file gets; a symbolic link to the report is followed and
// stays a link; a device is written in place.
TEST_F(ReportFile, NewFileModeLinksAndDevices) {
    UseMacros(Macros{.Line = "nop"});
    mode_t mask = umask(0027);
    ASSERT_EQ(chmod(dir.Path("report.txt").c_str(), 0600), 0);
    EXPECT_TRUE(WriteReport(report));
    umask(mask);
    struct stat st {};
    ASSERT_EQ(stat(dir.Path("report.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    dir.Write("real/", "");
    std::filesystem::create_symlink(dir.Path("real/r.txt"), dir.Path("link.txt"));
    dir.Write("real/r.txt", "last week\n");
    inputs.definition.reportFile = dir.Path("link.txt");
    EXPECT_TRUE(WriteReport(report));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.Path("link.txt")));
    EXPECT_EQ(dir.Read("real/r.txt"), "init\nssec 0\nssec 1 a.html\nesec 1 30\nesec 0 0\nterm\n");
    EXPECT_EQ(FilesIn(dir.Path("real")), (Lines{"r.txt"}));

    inputs.definition.reportFile = "/dev/null";
    EXPECT_TRUE(WriteReport(report));
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
    StatusLines();
    EXPECT_TRUE(Errors.empty()) << Errors.front();
}

// A FIFO as the report file waited for a reader, or for a reader that stopped reading, with a
// blocking open or write that a cancel could not reach: the job never ended.
class ReportToFifo : public ReportFile {
  protected:
    void SetUp() override {
        ReportFile::SetUp();
        ASSERT_EQ(mkfifo(dir.Path("fifo").c_str(), 0600), 0);
        inputs.definition.reportFile = dir.Path("fifo");
        UseMacros(Macros{.Line = "do 40; call RxvlLineOut copies('x', 4000); end"});
    }
    // Runs the report with a cancel 300 ms after its start: true when the cancel ended it by
    // unwinding. A run that is still going after a minute fails with its threads written down.
    bool CancelledRun() {
        HangWatch watch(60, nullptr);
        std::thread canceller([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            cancel.Cancel();
        });
        bool unwound = false;
        try {
            EXPECT_FALSE(WriteReport(report));
        } catch (const JobCancelled&) {
            unwound = true;
        }
        canceller.join();
        return unwound;
    }
};

TEST_F(ReportToFifo, NobodyOpensItToRead) {
    EXPECT_FALSE(CancelledRun());
    EXPECT_EQ(report.result.error, ECANCELED);
    StatusLines();
    EXPECT_EQ(Errors,
              (Lines{"Cannot write the report file " + dir.Path("fifo") + ": Operation canceled"}));
}

TEST_F(ReportToFifo, ItsReaderNeverReads) {
    int reader = open(dir.Path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    bool unwound = CancelledRun();
    EXPECT_TRUE(unwound || report.result.error == ECANCELED);
    close(reader);
}

}  // namespace
