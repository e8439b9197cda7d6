// The findings table: its rows from a search's findings, sorting, filtering by kind and by
// text, 100,000 rows, escaped control characters, and the window's actions with real programs.
#include "app/dialog/findings_model.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <chrono>
#include <string>

#include "app/dialog/findings_window.h"
#include "dialog_test_support.h"
#include "support/scoped_env.h"
#include "support/temp_tree.h"

namespace {

// Builds search findings by hand and follows them through the model, the sorting and filtering
// proxy and the window, down to the programs the window starts. The model turns findings into rows
// of display text and keeps the untouched finding behind each row for the actions. The proxy
// orders and hides rows without changing the model, so a row number of the view must go through
// SourceRow before it is used on the model. The action tests replace viewer and editor with a
// small script that records its arguments, which shows exactly what a program receives.
LinkFinding Missing(const std::string& document, unsigned long line, const std::string& link) {
    LinkFinding f;
    f.document = document;
    f.line = line;
    f.tag = "A";
    f.link = link;
    f.local = true;
    f.found = false;
    f.path = "/site/" + link;
    return f;
}

// One finding of every kind, and a link in order that is no finding.
SearchFindings EveryKind() {
    SearchFindings s;
    s.filled = true;
    s.orphansChecked = true;
    s.links.push_back(Missing("/site/b.html", 12, "gone.html"));
    // Starts as a missing file and is then marked found, so that only the anchor after the # is
    // left to report.
    LinkFinding anchor = Missing("/site/a.html", 3, "b.html#nowhere");
    anchor.found = true;
    anchor.anchorMissing = true;
    s.links.push_back(anchor);
    LinkFinding failed;
    failed.document = "/site/c.html";
    failed.line = 40;
    failed.link = "http://down.example/";
    failed.remote = failed.checked = true;
    failed.httpStatus = failed.finalHTTP = 404;
    failed.note = "HTTP status 404";
    s.links.push_back(failed);
    LinkFinding moved = failed;
    moved.line = 7;
    moved.link = "http://old.example/";
    moved.httpStatus = 301;
    moved.finalHTTP = 200;
    moved.movedTo = "http://new.example/";
    moved.note = "HTTP status 200";
    s.links.push_back(moved);
    // A link that was found and has no other mark: six entries go in and five rows must come out.
    LinkFinding fine = Missing("/site/a.html", 1, "b.html");
    fine.found = true;
    s.links.push_back(fine);
    s.unmatched.push_back(FileFinding{"/site/orphan.gif", 10, false});
    return s;
}

QStringList Column(const QAbstractItemModel& model, int column) {
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row) {
        texts << model.index(row, column).data().toString();
    }
    return texts;
}

TEST(FindingsModel, OneRowPerFindingWithKindDocumentLineLinkAndReason) {
    FindingsModel model;
    model.SetFindings(EveryKind());
    ASSERT_EQ(model.rowCount(), 5);
    ASSERT_EQ(model.columnCount(), 5);
    QStringList header;
    for (int c = 0; c < 5; ++c) header << model.headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(header, QStringList({"Kind", "Document", "Line", "Link", "Reason"}));
    // Rows come in the order of the links, with unmatched files after them. An unmatched file has
    // no line and no link, and its line must show as empty text, not as 0.
    struct Row {
        QString kind, document, line, link, reason;
    } rows[] = {
        {"broken link", "/site/b.html", "12", "gone.html", "not found: /site/gone.html"},
        {"missing anchor", "/site/a.html", "3", "b.html#nowhere", "anchor not found: #nowhere"},
        {"failing URL", "/site/c.html", "40", "http://down.example/", "HTTP status 404"},
        {"redirect", "/site/c.html", "7", "http://old.example/",
         "moved to http://new.example/ (HTTP status 200)"},
        {"unmatched file", "/site/orphan.gif", "", "", "no link reaches it"},
    };
    for (int r = 0; r < 5; ++r) {
        SCOPED_TRACE(r);
        QStringList got;
        for (int c = 0; c < 5; ++c) got << model.index(r, c).data().toString();
        EXPECT_EQ(got, QStringList({rows[r].kind, rows[r].document, rows[r].line, rows[r].link,
                                    rows[r].reason}));
    }
    for (FindingKind kind : {FindingKind::kBrokenLink, FindingKind::kUnmatchedFile}) {
        EXPECT_EQ(model.Count(kind), 1);
    }
}

// A remote link whose server would not tell is a kind of its own; an accepted status is none.
TEST(FindingsModel, UnverifiedURLsAreAKindOfTheirOwn) {
    SearchFindings s;
    LinkFinding unverified;
    unverified.document = "/site/c.html";
    unverified.line = 9;
    unverified.link = "https://social.example/p";
    unverified.remote = unverified.checked = unverified.unverified = true;
    unverified.httpStatus = unverified.finalHTTP = 999;
    unverified.note = "HTTP status 999";
    s.links.push_back(unverified);
    // The copy still has remote and checked set, and its status becomes 403. With accepted set it
    // must give no row at all, neither as unverified nor as failing.
    LinkFinding accepted = unverified;
    accepted.link = "https://blocks-robots.example/";
    accepted.unverified = false;
    accepted.accepted = true;
    accepted.httpStatus = accepted.finalHTTP = 403;
    s.links.push_back(accepted);
    FindingsModel model;
    model.SetFindings(s);
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.index(0, FindingsModel::kKindColumn).data().toString(), "unverified URL");
    EXPECT_EQ(model.index(0, FindingsModel::kReasonColumn).data().toString(),
              "unverified: HTTP status 999");
    // Status 999 is counted under the unverified kind only; counting it as failing as well would
    // report one link twice.
    EXPECT_EQ(model.Count(FindingKind::kUnverifiedURL), 1);
    EXPECT_EQ(model.Count(FindingKind::kFailedURL), 0);
}

TEST(FindingsModel, ControlCharactersOfNamesAndLinksAreShownEscaped) {
    SearchFindings s;
    // The C++ escape \x1b ends at the bracket, which is no hex digit, so the name holds one escape
    // byte followed by [31m. Line end, return and tab are shown in their short forms, while other
    // control characters become \x and two hex digits, as the bell does with \x07.
    s.links.push_back(Missing("/site/new\nline\x1b[31m.html", 2, "tab\there.html\r"));
    s.unmatched.push_back(FileFinding{"/site/bell\a.gif", 1, false});
    FindingsModel model;
    model.SetFindings(s);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.index(0, FindingsModel::kDocumentColumn).data().toString(),
              "/site/new\\nline\\x1b[31m.html");
    EXPECT_EQ(model.index(0, FindingsModel::kLinkColumn).data().toString(), "tab\\there.html\\r");
    EXPECT_EQ(model.index(1, FindingsModel::kDocumentColumn).data().toString(),
              "/site/bell\\x07.gif");
    // The actions keep the name as it is on disk.
    EXPECT_EQ(model.Row(0).document, "/site/new\nline\x1b[31m.html");
}

TEST(FindingsFilter, SortsByEveryColumnAndFiltersByKindAndText) {
    FindingsModel model;
    model.SetFindings(EveryKind());
    FindingsFilter filter;
    filter.setSourceModel(&model);
    filter.sort(FindingsModel::kLineColumn, Qt::AscendingOrder);
    // The line as a number (7 before 12 before 40), an unmatched file's none first.
    EXPECT_EQ(Column(filter, FindingsModel::kLineColumn), QStringList({"", "3", "7", "12", "40"}));
    // Sorting by another column replaces the order by line that was set above.
    filter.sort(FindingsModel::kDocumentColumn, Qt::DescendingOrder);
    EXPECT_EQ(Column(filter, FindingsModel::kDocumentColumn),
              QStringList({"/site/orphan.gif", "/site/c.html", "/site/c.html", "/site/b.html",
                           "/site/a.html"}));
    // Entries 1 and 2 are the two rows of /site/c.html. The sort column cannot tell them apart, so
    // this fixes how ties come out in descending order: 40 before 7.
    EXPECT_EQ(Column(filter, FindingsModel::kLineColumn).mid(1, 2), QStringList({"40", "7"}));
    // The kinds do not sort by their names: by the alphabet, failing URL would come before missing
    // anchor.
    filter.sort(FindingsModel::kKindColumn, Qt::AscendingOrder);
    EXPECT_EQ(Column(filter, FindingsModel::kKindColumn),
              QStringList(
                  {"broken link", "missing anchor", "failing URL", "redirect", "unmatched file"}));

    filter.SetKind(FindingKind::kFailedURL);
    EXPECT_EQ(Column(filter, FindingsModel::kLinkColumn), QStringList({"http://down.example/"}));
    filter.SetKind(std::nullopt);
    filter.SetText("EXAMPLE");  // letter case ignored; the link, the reason, the document
    EXPECT_EQ(filter.rowCount(), 2);
    // Matches the reasons "not found: /site/gone.html" and "anchor not found: #nowhere". The
    // failing URL has only "HTTP status 404" and stays out.
    filter.SetText("not found");
    EXPECT_EQ(Column(filter, FindingsModel::kKindColumn),
              QStringList({"broken link", "missing anchor"}));
    // Kind and text must both match: the text filter from above still holds, and of its two rows
    // one remains.
    filter.SetKind(FindingKind::kMissingAnchor);
    EXPECT_EQ(filter.rowCount(), 1);
    // Row 0 of the filter is row 1 of the model here, so using the filter's number directly would
    // give the wrong finding.
    EXPECT_EQ(model.Row(filter.SourceRow(0)).link, "b.html#nowhere");
    filter.SetText("unmatched");  // the kind's name is text too
    EXPECT_EQ(filter.rowCount(), 0);
    // The kind filter alone was hiding the row: the text stays "unmatched", and without a kind the
    // orphan file appears.
    filter.SetKind(std::nullopt);
    EXPECT_EQ(filter.rowCount(), 1);
}

TEST(FindingsFilter, HundredThousandRowsSortAndFilterInTheView) {
    SearchFindings s;
    const int kRows = 100000;
    s.links.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
        s.links.push_back(Missing("/site/d" + std::to_string(i % 1000) + ".html",
                                  static_cast<unsigned long>(kRows - i),
                                  "gone" + std::to_string(i) + ".html"));
    }
    FindingsWindow window(nullptr);
    window.SetFindings(s, FindingsActions{});
    window.show();
    QTableView* table = window.Table();
    ASSERT_EQ(table->model()->rowCount(), kRows);
    table->sortByColumn(FindingsModel::kLineColumn, Qt::AscendingOrder);
    EXPECT_EQ(table->model()->index(0, FindingsModel::kLineColumn).data().toULongLong(), 1u);
    EXPECT_EQ(table->model()->index(kRows - 1, FindingsModel::kLinkColumn).data().toString(),
              "gone0.html");
    // Each row is drawn only when in view: the view holds no widget per row.
    EXPECT_LT(window.findChildren<QWidget*>().size(), 100);
    // The letters in front pin the start of the number, so gone19999 does not match although it
    // contains 9999.
    window.findChild<QLineEdit*>("textFilter")->setText("gone9999");
    // gone9999 and gone99990 ... gone99999
    EXPECT_EQ(table->model()->rowCount(), 11);
    EXPECT_EQ(window.StatusText(), "11 of 100000 findings");
    // Still in the order of the lines: gone99999 is line 1, gone9999 line 90001.
    EXPECT_EQ(table->model()->index(0, FindingsModel::kLinkColumn).data().toString(),
              "gone99999.html");
    EXPECT_EQ(table->model()->index(10, FindingsModel::kLinkColumn).data().toString(),
              "gone9999.html");
    // No row has been selected in this test, yet the actions need a finding to work on.
    ASSERT_NE(window.Current(), nullptr);  // the first row shown, for the actions
    EXPECT_EQ(window.Current()->link, "gone99999.html");
    // Clearing the filter while the view stands at the end makes the table grow from 11 rows back
    // to 100000, and the order by line must survive that.
    table->scrollToBottom();
    window.findChild<QLineEdit*>("textFilter")->clear();
    EXPECT_EQ(table->model()->index(0, FindingsModel::kLineColumn).data().toULongLong(), 1u);
    auto* kind = window.findChild<QComboBox*>("kindFilter");
    EXPECT_EQ(kind->itemText(0), "All kinds (100000)");
    // Entry 0 stands for all kinds, so a kind's entry is its enum value plus one. The findings
    // here are all broken links, which leaves no row for redirects.
    kind->setCurrentIndex(1 + static_cast<int>(FindingKind::kRedirect));
    EXPECT_EQ(table->model()->rowCount(), 0);
}

class FindingsActionsTest : public ::testing::Test {
  protected:
    // The script puts each argument in brackets on a line of its own, so an argument with spaces
    // can be told from several arguments. It writes beside its own path, which keeps the output
    // inside the temporary tree.
    void SetUp() override {
        // A program that writes its arguments, one per line, to its name + ".out": beside it
        // first, then renamed, so that the test never reads half of them.
        tree_.Write("bin/record",
                    "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done "
                    "> \"$0.part\" && mv \"$0.part\" \"$0.out\"\n");
        // The script is started as a program, so it needs the execute permission.
        chmod(tree_.Path("bin/record").c_str(), 0755);
        window_ = std::make_unique<FindingsWindow>(nullptr);
    }
    // Runs an action on the first row of findings and returns what the program received.
    std::string Run(const SearchFindings& findings, const FindingsActions& actions,
                    void (FindingsWindow::*action)()) {
        // Without this, the output of an earlier run in the same test would end the wait at once
        // and be returned as the new result.
        std::remove(tree_.Path("bin/record.out").c_str());
        window_->SetFindings(findings, actions);
        (window_.get()->*action)();
        // One window serves several runs, so an action that is refused must bring LastStarted
        // below 0 even after an earlier one started a program. The status line then gives the
        // reason.
        if (window_->LastStarted() < 0)
            return "not started: " + window_->StatusText().toStdString();
        const std::string out = tree_.Path("bin/record.out");
        // The program runs beside the test, so its output may come later. The rename makes the
        // file appear complete, and text in it is enough to stop waiting; after 10 seconds the
        // check fails.
        EXPECT_TRUE(WaitFor([&] { return !ReadWholeFile(out).empty(); }, 10000));
        return ReadWholeFile(out);
    }
    // Declared before window_, so the window is destroyed first and the tree that holds its
    // programs goes last.
    TempTree tree_;
    std::unique_ptr<FindingsWindow> window_;
};

TEST_F(FindingsActionsTest, OpenCopyAndEditStartNoShell) {
    // A document name that a shell would take for two commands is one argument here.
    SearchFindings s;
    s.links.push_back(Missing("/site/a b; touch " + tree_.Path("pwned") + ".html", 9, "x.html"));
    // The first member is the program that opens documents; the second is the path of the
    // dashboard report, empty here.
    FindingsActions actions{tree_.Path("bin/record"), ""};
    EXPECT_EQ(Run(s, actions, &FindingsWindow::OpenDocument),
              "[/site/a b; touch " + tree_.Path("pwned") + ".html]\n");
    {
        // The variable may hold a command with options: it is split into the program and --wait,
        // and the line as +9 and the document follow as arguments of their own.
        ScopedEnvVar visual("VISUAL", (tree_.Path("bin/record") + " --wait").c_str());
        EXPECT_EQ(Run(s, actions, &FindingsWindow::OpenInEditor),
                  "[--wait]\n[+9]\n[/site/a b; touch " + tree_.Path("pwned") + ".html]\n");
    }
    {
        // A null value removes the variable for the length of the block, so the editor has to come
        // from EDITOR.
        ScopedEnvVar visual("VISUAL", nullptr);
        ScopedEnvVar editor("EDITOR", tree_.Path("bin/record").c_str());
        // A name that starts with a dash would be read as an option, so the editor must receive it
        // as ./-rf.html, which names the same file.
        s.links[0].document = "-rf.html";  // no option for the editor
        EXPECT_EQ(Run(s, actions, &FindingsWindow::OpenInEditor), "[+9]\n[./-rf.html]\n");
        // Covers the value set just above. Both objects end with the block in reverse order, so
        // this one is undone first.
        ScopedEnvVar none("EDITOR", nullptr);
        EXPECT_EQ(Run(s, actions, &FindingsWindow::OpenInEditor),
                  "not started: No editor: set VISUAL or EDITOR to the editor's command");
    }
    EXPECT_FALSE(tree_.Exists("pwned"));

    // Copies from the row that the last Run put into the window; its document was renamed, but its
    // link is still x.html.
    window_->CopyLink();
    EXPECT_EQ(QApplication::clipboard()->text(), "x.html");

    // The dashboard: not written yet, then opened with the viewer.
    actions.dashboardReport = tree_.Path("dash.html");
    // A missing report must stop the action before the viewer is started, and the message names
    // the path.
    EXPECT_EQ(Run(s, actions, &FindingsWindow::OpenDashboard),
              "not started: The dashboard " + tree_.Path("dash.html") +
                  " is not written yet: search with its report definition");
    // The same action on the same path now succeeds, so the file's presence alone decides.
    tree_.Write("dash.html", "<html></html>");
    EXPECT_EQ(Run(s, actions, &FindingsWindow::OpenDashboard),
              "[" + tree_.Path("dash.html") + "]\n");
    EXPECT_TRUE(window_->findChild<QPushButton*>("openDashboard")->isEnabled());
    // With an empty dashboard path the button must go back to disabled, although the findings
    // before enabled it.
    window_->SetFindings(s, FindingsActions{tree_.Path("bin/record"), ""});
    EXPECT_FALSE(window_->findChild<QPushButton*>("openDashboard")->isEnabled());
}

}  // namespace
