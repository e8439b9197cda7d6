// The main dialog "HTML Search": filled from the profile, the Search and Cancel commands with
// real search jobs over fixture sites, and the status messages of the running job.
#include "app/dialog/main_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/dialog/dialog_main.h"
#include "config/settings.h"
#include "dialog_test_support.h"
#include "log/status_reporter.h"
#include "support/site_server.h"
#include "support/temp_tree.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// The helpers look controls up by id in whatever dialog dialog_ holds, so a test must call Open
// first, or use a fixture whose SetUp does. Open, Click and the waits all run on the test's own
// thread.
class MainDialogTest : public ::testing::Test {
  protected:
    // gtest calls this even when an ASSERT ended the test early, so the dialog is gone before the
    // fixture's members are destroyed.
    void TearDown() override { dialog_.reset(); }

    // Opens the dialog on the profile text (no profile when text is null) in data_.
    MainDialog* Open(const char* profile) {
        // Null leaves data_ untouched: a profile written by an earlier Open in the same test would
        // still be there and be read.
        if (profile != nullptr) data_.Write("Vexlink.INI", profile);
        // Without this line the next reset would evaluate OpenMain first and delete the old dialog
        // afterwards, so two dialogs would exist for a moment. Pointers returned by an earlier
        // Open end here.
        dialog_.reset();  // one dialog at a time
        dialog_.reset(OpenMain(nullptr, InfoFor(data_.Root())));
        return dialog_.get();
    }
    QString Text(int id) { return Control<QLineEdit>(dialog_.get(), id)->text(); }
    QComboBox* Report() { return Control<QComboBox>(dialog_.get(), ID_REPORT); }
    QPushButton* Button(int id) { return Control<QPushButton>(dialog_.get(), id); }
    void Click(int id) { QTest::mouseClick(Button(id), Qt::LeftButton); }
    // Looks at the last line alone and accepts any job number. A Finished line left over from an
    // earlier search would satisfy it too, so a wait after a second click relies on that click
    // having emptied the list.
    bool Finished() {
        QStringList lines = Lines(dialog_.get(), ID_PROGRESS_LIST);
        return !lines.isEmpty() && lines.back().endsWith(QLatin1String("] Finished"));
    }
    // Clicks Search and waits for the job's Finished line.
    void SearchAndWait() {
        // A timeout in the ASSERT below leaves this helper but not the test that called it, which
        // then goes on with its next statement.
        Click(ID_SEARCH);
        ASSERT_TRUE(WaitFor([this] { return Finished(); }));
        WaitForSearch();
    }
    // Waits until the search started last has run its exit steps.
    void WaitForSearch() {
        // LastSearch() may be null here. Numbered has no such check, so call that one only after a
        // search has started.
        if (dialog_->LastSearch() != nullptr) dialog_->LastSearch()->Wait();
    }
    // "[n] Ready" and "[n] Finished" of the search started last.
    QString Numbered(const char* what) {
        // arg fills the lowest numbered marker left, so the number goes in first and the text
        // second: job 7 with "Ready" gives "[7] Ready".
        return QString("[%1] %2").arg(dialog_->LastSearch()->JobNumber()).arg(what);
    }

    // Declared before dialog_, so it is destroyed after it: the directory object outlives the
    // dialog that was opened on it.
    TempTree data_;
    std::unique_ptr<MainDialog> dialog_;
};

TEST_F(MainDialogTest, FillsItsControlsFromTheProfile) {
    // With the slash in front the value has 301 characters. The field keeps 255 of them, the slash
    // and 254 of the letters, which is what the substr below builds.
    std::string longRoot(300, 'r');
    Open(("[Vexlink]\nCheckLinks=Yes\nServerRoot=/" + longRoot +
          "\nServerURL=http://www.example.org\nDocumentRoot=/srv/www/docs\nTopHTML=start.html\n"
          "ReportDesc1=Links by document\nReportDesc2=Orphans\nReportDesc3=Site map\n"
          "ReportDesc5=After a gap\nReportDefault=2\n")
             .c_str());
    EXPECT_EQ(dialog_->windowTitle(), "HTML Search");
    EXPECT_EQ(Text(ID_SERVER_ROOT), Q("/" + longRoot.substr(0, 254)));  // the field holds 255
    EXPECT_EQ(Text(ID_SERVER_URL), "http://www.example.org");
    EXPECT_EQ(Text(ID_DOCUMENT_ROOT), "/srv/www/docs");
    EXPECT_EQ(Text(ID_TOP_HTML), "start.html");
    EXPECT_TRUE(Control<QCheckBox>(dialog_.get(), ID_CHECK_HTTP)->isChecked());
    ASSERT_EQ(Report()->count(), 3);  // numbering stops at the first gap
    EXPECT_EQ(Report()->itemText(0), "Links by document");
    EXPECT_EQ(Report()->itemText(2), "Site map");
    // ReportDefault counts from 1 and the combo box from 0, so the profile's 2 selects index 1.
    EXPECT_EQ(Report()->currentIndex(), 1);
    EXPECT_EQ(Report()->currentText(), "Orphans");
    EXPECT_TRUE(Report()->isEditable());
    EXPECT_TRUE(Button(ID_SEARCH)->isEnabled());
    EXPECT_FALSE(Button(ID_CANCEL)->isEnabled());
    EXPECT_TRUE(Control<QLabel>(dialog_.get(), ID_STATUS_LINE)->text().isEmpty());
}

TEST_F(MainDialogTest, ReportDefaultChoosesTheSelectedDescription) {
    // With three descriptions, a number from 1 to 3 selects that entry. Zero, a negative number
    // and a word fall back to the first, while 4, past the end, selects nothing. " 2x" shows that
    // leading blanks and trailing text are tolerated: it reads as 2, index 1.
    struct Row {
        const char* value;
        int index;  // -1: nothing selected
    } rows[] = {{"1", 0}, {"3", 2}, {"0", 0}, {"-4", 0}, {"two", 0}, {"4", -1}, {" 2x", 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        Open(
            (std::string("[Vexlink]\nReportDesc1=A\nReportDesc2=B\nReportDesc3=C\nReportDefault=") +
             row.value + "\n")
                .c_str());
        EXPECT_EQ(Report()->currentIndex(), row.index);
        EXPECT_EQ(Report()->currentText(),
                  row.index < 0 ? QString() : Report()->itemText(row.index));
    }
}

TEST_F(MainDialogTest, WithoutAProfileEveryControlTakesItsDefault) {
    Open(nullptr);
    EXPECT_EQ(Text(ID_SERVER_ROOT), "/var/www");
    EXPECT_EQ(Text(ID_SERVER_URL), "http://");
    EXPECT_EQ(Text(ID_DOCUMENT_ROOT), "/var/www/html");
    EXPECT_EQ(Text(ID_TOP_HTML), "index.html");
    EXPECT_FALSE(Control<QCheckBox>(dialog_.get(), ID_CHECK_HTTP)->isChecked());
    EXPECT_EQ(Report()->count(), 0);
    EXPECT_EQ(Report()->currentIndex(), -1);
}

// A site with two directories, a document with an unclosed tag, and a report definition whose
// macros write the job's texts into the report file.
class FixtureSiteTest : public MainDialogTest {
  protected:
    // Writes the site, the macros and the profile before opening the dialog. The tests count on
    // exact contents: one link without a target (missing.html), and one document that yields an
    // error line (bad.html).
    void SetUp() override {
        MainDialogTest::SetUp();
        data_.Write("site/docs/index.html",
                    "<html><a href=\"page.html\">p</a> <img src=\"sub/pic.gif\"> "
                    "<a href=\"missing.html\">m</a></html>");
        data_.Write("site/docs/page.html", "<html><a href=\"index.html\">home</a></html>");
        data_.Write("site/docs/bad.html", "<html><a href=\"page.html\"");
        data_.Write("site/docs/sub/pic.gif", "GIF89a");
        // In REXX a string literal directly followed by a variable is joined to its value, so the
        // first call writes "desc=" and the description as one line. The tests search the report
        // for these three prefixes.
        data_.Write("macros/init.rexx",
                    "call RxvlLineOut 'desc='vlReportDescription\n"
                    "call RxvlLineOut 'top='vlTopHTML\n"
                    "call RxvlLineOut 'url='vlServerURL\nexit 0\n");
        // These macros write nothing, so the lines the tests look for in the report come from
        // init.rexx.
        for (const char* name : {"ssec", "line", "esec", "term"}) {
            data_.Write(std::string("macros/") + name + ".rexx", "exit 0\n");
        }
        // The text ends by opening the section [Links], which ReportKey1 names. The keys appended
        // below belong to that section, so nothing with a section header of its own may be added
        // between.
        profile_ = "[Vexlink]\nServerRoot=" + data_.Path("site") +
                   "\nServerURL=http://www.example.org\nDocumentRoot=" + data_.Path("site/docs") +
                   "\nTopHTML=index.html\nCheckLinks=Yes\nReportDesc1=Links\nReportKey1=Links\n"
                   "ReportDesc2=Other\nReportKey2=Other\n\n[Links]\n";
        for (const char* key : {"Init", "SSec", "Line", "ESec", "Term"}) {
            // The key keeps its case in the profile while the file name is lowered: "SSec" gives
            // vlSSec=.../macros/ssec.rexx. The cast to unsigned char is needed because tolower is
            // undefined for negative values other than EOF.
            std::string name = key;
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            profile_ +=
                std::string("vl") + key + "=" + data_.Path("macros/" + name + ".rexx") + "\n";
        }
        profile_ += "Report=" + data_.Path("report.txt") + "\n";
        Open(profile_.c_str());
    }

    // rest carries its own leading slash, as in "/page.html"; an empty rest gives the document
    // root itself.
    std::string Docs(const std::string& rest) { return data_.Path("site/docs" + rest); }

    std::string profile_;
};

TEST_F(FixtureSiteTest, SearchShowsEveryLineAndOnlyErrorsInTheErrorList) {
    // Typed text becomes the job's description; the definition follows the selected entry.
    Report()->setEditText("Typed description");
    Control<QCheckBox>(dialog_.get(), ID_CHECK_HTTP)->setChecked(false);
    Click(ID_SEARCH);
    // Checked right after the click and before any wait, so the buttons must have changed by the
    // time the click handler returns.
    EXPECT_FALSE(Button(ID_SEARCH)->isEnabled());
    EXPECT_TRUE(Button(ID_CANCEL)->isEnabled());
    EXPECT_TRUE(dialog_->SettingsInUse().checkLinks);  // the profile's Yes stays the profile's
    ASSERT_TRUE(WaitFor([this] { return Finished(); }));
    // The Finished line can show before the job has run its exit steps. Ended() and the report
    // file are read below, so the test waits for those steps as well.
    WaitForSearch();

    QStringList progress = Lines(dialog_.get(), ID_PROGRESS_LIST);
    QStringList errors = Lines(dialog_.get(), ID_ERROR_LIST);
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.front(), Numbered("Ready"));
    EXPECT_EQ(progress.back(), Numbered("Finished"));
    // Only the first and last lines have a fixed place. These are looked up anywhere in the list,
    // so the test doesn't depend on the order in which the walk meets the files.
    for (const std::string& line :
         {"DIRECTORY:" + Docs("/*.*"), "DIRECTORY:" + Docs("/sub/*.*"),
          "Processing:" + Docs("/index.html"), "Processing:" + Docs("/page.html"),
          std::string("Starting Report"), std::string("Finished Report")}) {
        SCOPED_TRACE(line);
        EXPECT_TRUE(progress.contains(Q(line))) << progress.join('\n').toStdString();
    }
    QString bad = Q("BAD HTML No ending '>' [" + Docs("/bad.html") + "] - Document NOT included");
    // Compares the whole list, so the broken link to missing.html must not appear here: it is a
    // finding, not an error line.
    EXPECT_EQ(errors, QStringList{bad}) << progress.join('\n').toStdString();
    EXPECT_TRUE(progress.contains(bad));
    EXPECT_TRUE(Button(ID_SEARCH)->isEnabled());
    EXPECT_FALSE(Button(ID_CANCEL)->isEnabled());

    std::string report = data_.Read("report.txt");
    EXPECT_NE(report.find("desc=Typed description"), std::string::npos) << report;
    EXPECT_NE(report.find("top=index.html"), std::string::npos) << report;
    EXPECT_NE(report.find("url=http://www.example.org"), std::string::npos) << report;
    // The check box, not the profile's Yes, decided: no remote link was checked.
    EXPECT_FALSE(progress.join('\n').contains("Checking:"));
    EXPECT_TRUE(dialog_->LastSearch()->Ended());
}

TEST_F(FixtureSiteTest, ASecondSearchEmptiesTheListsAndCarriesTheNextNumber) {
    SearchAndWait();
    // Taken before the second search, because LastSearch() then refers to the new job.
    unsigned long first = dialog_->LastSearch()->JobNumber();
    SearchAndWait();
    EXPECT_EQ(dialog_->LastSearch()->JobNumber(), first + 1);
    QStringList progress = Lines(dialog_.get(), ID_PROGRESS_LIST);
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.front(), Numbered("Ready"));
    EXPECT_EQ(progress.back(), Numbered("Finished"));
    EXPECT_FALSE(progress.contains(QString("[%1] Finished").arg(first)));
    // The fixture yields one error line per search; two would mean that the first search's line
    // was kept.
    EXPECT_EQ(Lines(dialog_.get(), ID_ERROR_LIST).size(), 1);
}

TEST_F(FixtureSiteTest, EmptyServerRootStartsNothingButUsesUpItsNumber) {
    SearchAndWait();
    unsigned long before = dialog_->LastSearch()->JobNumber();
    QStringList shown = Lines(dialog_.get(), ID_PROGRESS_LIST);
    Control<QLineEdit>(dialog_.get(), ID_SERVER_ROOT)->clear();
    Click(ID_SEARCH);
    EXPECT_EQ(Control<QLabel>(dialog_.get(), ID_STATUS_LINE)->text(), "Invalid Server Root");
    EXPECT_FALSE(dialog_->SearchRunning());
    EXPECT_TRUE(Button(ID_SEARCH)->isEnabled());
    EXPECT_FALSE(Button(ID_CANCEL)->isEnabled());
    // Gives the event loop time to deliver a status line, should the refused start have sent one,
    // before the lists are compared.
    QTest::qWait(300);
    EXPECT_EQ(Lines(dialog_.get(), ID_PROGRESS_LIST), shown);  // the lists stay as they were

    // An empty Top HTML is not refused: the job starts with the empty text.
    Control<QLineEdit>(dialog_.get(), ID_SERVER_ROOT)->setText(Q(data_.Path("site")));
    Control<QLineEdit>(dialog_.get(), ID_TOP_HTML)->clear();
    SearchAndWait();
    // The refused click took before + 1, so this job gets before + 2: after job 1, the refusal
    // uses 2 and this search is 3.
    EXPECT_EQ(dialog_->LastSearch()->JobNumber(), before + 2);
    QStringList progress = Lines(dialog_.get(), ID_PROGRESS_LIST);
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.front(), Numbered("Ready"));
    EXPECT_EQ(progress.back(), Numbered("Finished"));
    // The status line keeps its text: nothing clears it.
    EXPECT_EQ(Control<QLabel>(dialog_.get(), ID_STATUS_LINE)->text(), "Invalid Server Root");
    std::string report = data_.Read("report.txt");
    // The line break directly after the equals sign proves the value empty; "top=" alone would
    // also match "top=index.html".
    EXPECT_NE(report.find("top=\n"), std::string::npos) << report;
}

// A URL in the Document Root field crawls the site it names (here the fixture's documents,
// served by nginx), and the profile keeps the URL.
TEST_F(FixtureSiteTest, AUrlAsDocumentRootCrawlsTheSite) {
    SiteServer server(Docs(""));
    ASSERT_EQ(server.Error(), "");
    const std::string url = server.Url("/");
    Control<QLineEdit>(dialog_.get(), ID_DOCUMENT_ROOT)->setText(QString::fromStdString(url));
    Control<QCheckBox>(dialog_.get(), ID_CHECK_HTTP)->setChecked(false);
    SearchAndWait();
    QStringList progress = Lines(dialog_.get(), ID_PROGRESS_LIST);
    EXPECT_TRUE(progress.contains(Q("Processing:" + url))) << progress.join('\n').toStdString();
    EXPECT_TRUE(progress.contains(Q("Processing:" + server.Url("/page.html"))));
    const SearchFindings& findings = dialog_->LastSearch()->Findings();
    // Of the links in the fixture's pages, missing.html is the one whose target does not exist. No
    // page links to bad.html.
    ASSERT_EQ(findings.links.size(), 1u);
    EXPECT_EQ(findings.links[0].document, url);
    EXPECT_EQ(findings.links[0].link, "missing.html");
    EXPECT_TRUE(dialog_->LastSearch()->Summary().crawled);
    // Reads the profile from disk again, so the URL must have been written there and not just kept
    // in the dialog.
    EXPECT_EQ(LoadMainSection(data_.Path("Vexlink.INI")).documentRoot, url);
}

TEST_F(FixtureSiteTest, CancelDuringTheWalkEndsTheJobWithoutAReport) {
    // A walk that is still running whenever Cancel arrives.
    std::string docs = WriteEndlessTree(data_, "endless");
    Control<QLineEdit>(dialog_.get(), ID_DOCUMENT_ROOT)->setText(QString::fromStdString(docs));
    // Cancel the moment the first DIRECTORY line is shown: the walk has begun.
    auto* list = Control<QListWidget>(dialog_.get(), ID_PROGRESS_LIST);
    bool cancelled = false;
    // Connected before Search is clicked, so the first DIRECTORY line cannot slip by. The flag is
    // set before the Cancel click, so a row inserted while that click is handled does not click
    // again.
    QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, list, [&] {
        if (cancelled || !list->item(list->count() - 1)->text().startsWith("DIRECTORY:")) return;
        cancelled = true;
        Click(ID_CANCEL);
        EXPECT_FALSE(Button(ID_CANCEL)->isEnabled());
        EXPECT_FALSE(Button(ID_SEARCH)->isEnabled());  // only Finished enables it again
    });
    Click(ID_SEARCH);
    ASSERT_TRUE(WaitFor([this] { return Finished(); }));
    WaitForSearch();
    // Shows that the job ended through the slot above and not for some other reason.
    EXPECT_TRUE(cancelled);

    QStringList progress = Lines(dialog_.get(), ID_PROGRESS_LIST);
    EXPECT_EQ(progress.back(), Numbered("Finished"));
    EXPECT_FALSE(progress.contains("Starting Report"));
    EXPECT_TRUE(Button(ID_SEARCH)->isEnabled());
    EXPECT_FALSE(Button(ID_CANCEL)->isEnabled());
    EXPECT_FALSE(data_.Exists("report.txt"));
    EXPECT_TRUE(dialog_->LastSearch()->Cancelled());
}

TEST_F(FixtureSiteTest, StatusMessagesArriveInOrderAndFillTheLists) {
    // Feeds the dialog's sink directly with no search running, so the lists hold exactly what this
    // test sends.
    StatusReporter status(dialog_->Sink());
    auto* progress = Control<QListWidget>(dialog_.get(), ID_PROGRESS_LIST);
    auto* errors = Control<QListWidget>(dialog_.get(), ID_ERROR_LIST);

    for (int i = 0; i < 2000; ++i) status.Progress("line " + std::to_string(i));
    ASSERT_TRUE(WaitFor([&] { return progress->count() == 2000; }));
    // ASSERT stops at the first line out of place; EXPECT could print up to 2000 failures for one
    // shift.
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(progress->item(i)->text(), QString("line %1").arg(i));
    EXPECT_TRUE(WaitFor([&] {
        return progress->verticalScrollBar()->value() == progress->verticalScrollBar()->maximum();
    }));

    // Each type has its own prefix or none, and errors go to both lists. The 700 letters are cut
    // to 511, and an empty progress text adds no row.
    struct Row {
        StatusType type;
        std::string text;
        QString shown;  // empty: no line added
        bool error;
    } rows[] = {
        {StatusType::kProgress, "Starting Report", "Starting Report", false},
        {StatusType::kDirectory, "/srv/*.*", "DIRECTORY:/srv/*.*", false},
        {StatusType::kDocument, "/srv/a.html", "Processing:/srv/a.html", false},
        {StatusType::kError, "Error obtaining memory", "Error obtaining memory", true},
        {StatusType::kError, std::string(700, 'e'), QString(511, 'e'), true},  // line's size
        {StatusType::kProgress, "", QString(), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.shown.toStdString());
        // Moving to the top first makes the return to the bottom the sign that the message was
        // handled. The row count could not serve for the empty text, which adds no row, and the
        // 2000 lines above keep top and bottom apart.
        progress->scrollToTop();
        int before = progress->count();
        int errorsBefore = errors->count();
        status.Send(row.type, row.text);
        ASSERT_TRUE(WaitFor([&] {
            return progress->verticalScrollBar()->value() ==
                   progress->verticalScrollBar()->maximum();
        }));
        EXPECT_EQ(progress->count(), before + (row.shown.isEmpty() ? 0 : 1));
        if (!row.shown.isEmpty()) {
            // The count before sending is also the index of the new row.
            EXPECT_EQ(progress->item(before)->text(), row.shown);
        }
        EXPECT_EQ(errors->count(), errorsBefore + (row.error ? 1 : 0));
        if (row.error) {
            EXPECT_EQ(errors->item(errorsBefore)->text(), row.shown);
        }
    }
}

}  // namespace

namespace {

// Closing the dialog while the report macros run: the program ends at once, with code 0, and
// the report is not finished.
void CloseWhileTheReportRuns(const std::string& profile) {
    // Runs in the death test's child process with a dialog of its own. The argument is the data
    // directory's path, not profile text as in Open.
    std::unique_ptr<MainDialog> dialog(OpenMain(nullptr, InfoFor(profile)));
    auto* list = Control<QListWidget>(dialog.get(), ID_PROGRESS_LIST);
    // The close comes from inside the running event loop, as the report starts, while the search
    // is still under way.
    QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, list, [&] {
        if (list->item(list->count() - 1)->text() == "Starting Report") dialog->close();
    });
    QTest::mouseClick(Control<QPushButton>(dialog.get(), ID_SEARCH), Qt::LeftButton);
    int rc = RunMainLoop(*dialog);
    // Both codes differ from the 0 the test expects: 3 says that the loop returned 0, 4 that it
    // returned something else.
    std::exit(rc == 0 ? 3 : 4);  // the loop came back: the program did not end at once
}

TEST_F(FixtureSiteTest, ClosingDuringASearchEndsTheProgramAtOnce) {
    // This style starts the test program again and runs this test anew up to EXPECT_EXIT, instead
    // of going on in a plain fork, which would carry over just the calling thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The report's first macro keeps running for a minute unless the program ends.
    data_.Write("macros/init.rexx",
                "call RxvlLineOut 'started'\ncall time 'R'\n"
                "do while time('E') < 60; end\ncall RxvlLineOut 'not ended'\nexit 0\n");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EXIT(CloseWhileTheReportRuns(data_.Root()), ::testing::ExitedWithCode(0), "");
    // Half of the macro's 60 seconds: a program that waited for the macro to end would exceed it,
    // while starting the child process still fits in.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(data_.Read("report.txt").find("not ended"), std::string::npos);
}

}  // namespace
