// The dialog as a new user meets it: the first start's starter profile, a search of the
// example site whose findings window opens by itself, the folder choosers, and the fields a
// search used kept in the profile (or a clear line when the profile cannot be written).
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>

#include "app/dialog/findings_window.h"
#include "app/dialog/main_dialog.h"
#include "config/data_dir.h"
#include "config/settings.h"
#include "dialog_test_support.h"
#include "support/temp_tree.h"

namespace {

const std::string kExamples = std::string(VEXLINK_SOURCE_DIR) + "/examples/";

class DesktopStartTest : public ::testing::Test {
  protected:
    void SetUp() override {
        data_ = home_.Path(".config/vexlink/");
        FirstStart first = PrepareUserDataDir(data_, kExamples);
        ASSERT_TRUE(first.created) << first.problem;
        Open();
    }
    void Open() {
        dialog_.reset();
        dialog_.reset(OpenMain(nullptr, InfoFor(data_)));
    }
    QString Text(int id) { return Control<QLineEdit>(dialog_.get(), id)->text(); }
    QString StatusLine() { return Control<QLabel>(dialog_.get(), ID_STATUS_LINE)->text(); }
    QPushButton* Button(int id) { return Control<QPushButton>(dialog_.get(), id); }
    // Clicks Search and waits until the search's findings are in the findings window.
    void SearchAndWait() {
        QTest::mouseClick(Button(ID_SEARCH), Qt::LeftButton);
        ASSERT_TRUE(WaitFor([this] { return dialog_->FindingsShown(); }));
    }

    TempTree home_;
    std::string data_;
    std::unique_ptr<MainDialog> dialog_;
};

TEST_F(DesktopStartTest, TheExampleSearchOpensTheFindingsWindowWithItsFourBrokenLinks) {
    EXPECT_EQ(Text(ID_DOCUMENT_ROOT).toStdString(), kExamples + "site/docs");
    EXPECT_FALSE(Button(ID_FINDINGS)->isEnabled());
    EXPECT_FALSE(dialog_->Findings()->isVisible());
    SearchAndWait();
    EXPECT_TRUE(Button(ID_FINDINGS)->isEnabled());
    FindingsWindow* findings = dialog_->Findings();
    EXPECT_TRUE(findings->isVisible());
    const QAbstractItemModel* table = findings->Table()->model();
    QStringList broken;
    for (int row = 0; row < table->rowCount(); ++row) {
        if (table->index(row, FindingsModel::kKindColumn).data().toString() == "broken link") {
            broken << table->index(row, FindingsModel::kLinkColumn).data().toString();
        }
    }
    EXPECT_EQ(broken, QStringList({"history.html", "staff.html", "discontinued.html",
                                   "/images/widget.png"}));
    EXPECT_EQ(findings->Model()->Count(FindingKind::kUnmatchedFile), 2);
    // The report went to reports/ of the data directory.
    EXPECT_TRUE(home_.Exists(".config/vexlink/reports/broken-links.txt"));
    // Closed, it opens again with the button.
    findings->hide();
    QTest::mouseClick(Button(ID_FINDINGS), Qt::LeftButton);
    EXPECT_TRUE(findings->isVisible());
    // A search that finds nothing leaves the window closed.
    findings->hide();
    Control<QLineEdit>(dialog_.get(), ID_DOCUMENT_ROOT)
        ->setText(QString::fromStdString(kExamples + "site/icons"));
    SearchAndWait();
    EXPECT_EQ(findings->Model()->Count(FindingKind::kBrokenLink), 0);
}

TEST_F(DesktopStartTest, ANameWithControlCharactersShowsEscapedInTheTable) {
    home_.Write("odd/bell\a\x1b[2J\nname.html", "<a href=\"gone\there.html\">x</a>");
    Control<QLineEdit>(dialog_.get(), ID_SERVER_ROOT)
        ->setText(QString::fromStdString(home_.Path("odd")));
    Control<QLineEdit>(dialog_.get(), ID_DOCUMENT_ROOT)
        ->setText(QString::fromStdString(home_.Path("odd")));
    SearchAndWait();
    const QAbstractItemModel* table = dialog_->Findings()->Table()->model();
    // The broken link, and the document itself as a file no link reaches.
    ASSERT_EQ(table->rowCount(), 2);
    const std::string shown = home_.Path("odd/bell\\x07\\x1b[2J\\nname.html");
    for (int row : {0, 1}) {
        EXPECT_EQ(table->index(row, FindingsModel::kDocumentColumn).data().toString().toStdString(),
                  shown);
    }
    EXPECT_EQ(table->index(0, FindingsModel::kLinkColumn).data().toString(), "gone\\there.html");
    // The action gets the name as it is on disk.
    EXPECT_EQ(dialog_->Findings()->Current()->document, home_.Path("odd/bell\a\x1b[2J\nname.html"));
}

TEST_F(DesktopStartTest, AFolderChooserFillsItsField) {
    home_.Write("chosen/index.html", "<p>x</p>");
    for (int id : {ID_SERVER_ROOT_CHOOSER, ID_DOCUMENT_ROOT_CHOOSER}) {
        SCOPED_TRACE(id);
        QTest::mouseClick(Button(id), Qt::LeftButton);
        auto* chooser = dialog_->findChild<QFileDialog*>("folderChooser");
        ASSERT_NE(chooser, nullptr);
        EXPECT_EQ(chooser->fileMode(), QFileDialog::Directory);
        EXPECT_EQ(chooser->windowTitle(),
                  id == ID_SERVER_ROOT_CHOOSER ? "Server Root" : "Document Root");
        chooser->selectFile(QString::fromStdString(home_.Path("chosen")));
        static_cast<QDialog*>(chooser)->accept();
        const int field = id == ID_SERVER_ROOT_CHOOSER ? ID_SERVER_ROOT : ID_DOCUMENT_ROOT;
        EXPECT_EQ(Text(field).toStdString(), home_.Path("chosen"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(DesktopStartTest, TheFieldsASearchUsedAreKeptForTheNextStart) {
    const std::string before = home_.Read(".config/vexlink/Vexlink.INI");
    Control<QLineEdit>(dialog_.get(), ID_DOCUMENT_ROOT)
        ->setText(QString::fromStdString(kExamples + "site/docs/products"));
    Control<QLineEdit>(dialog_.get(), ID_TOP_HTML)->setText("widget.html");
    SearchAndWait();
    EXPECT_EQ(StatusLine(), "");
    const std::string after = home_.Read(".config/vexlink/Vexlink.INI");
    // Only the two lines changed.
    std::string expected = before;
    const std::string docs = "DocumentRoot=" + kExamples + "site/docs\n";
    expected.replace(expected.find(docs), docs.size(),
                     "DocumentRoot=" + kExamples + "site/docs/products\n");
    expected.replace(expected.find("TopHTML=index.html\n"), 19, "TopHTML=widget.html\n");
    EXPECT_EQ(after, expected);
    dialog_->LastSearch()->Wait();
    Open();
    EXPECT_EQ(Text(ID_DOCUMENT_ROOT).toStdString(), kExamples + "site/docs/products");
    EXPECT_EQ(Text(ID_TOP_HTML), "widget.html");
}

TEST_F(DesktopStartTest, AProfileThatCannotBeWrittenGivesALineAndStaysWhole) {
    const std::string before = home_.Read(".config/vexlink/Vexlink.INI");
    Control<QLineEdit>(dialog_.get(), ID_TOP_HTML)->setText("about.html");
    // A full disk: the file size limit stops the write part way (its signal ignored, as the
    // program ignores it).
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    QTest::mouseClick(Button(ID_SEARCH), Qt::LeftButton);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_TRUE(WaitFor([this] { return dialog_->FindingsShown(); }));
    EXPECT_EQ(StatusLine().toStdString(), "Cannot keep the fields in the profile " + data_ +
                                              "Vexlink.INI: " + std::strerror(EFBIG));
    EXPECT_EQ(home_.Read(".config/vexlink/Vexlink.INI"), before);

    // A folder name with a line end would add a line to the profile: refused, with the line.
    Control<QLineEdit>(dialog_.get(), ID_SERVER_ROOT)
        ->setText(QString::fromStdString(kExamples + "site\nReportKey1=Evil"));
    SearchAndWait();
    EXPECT_TRUE(StatusLine().startsWith("Cannot keep the fields in the profile "))
        << StatusLine().toStdString();
    EXPECT_TRUE(StatusLine().contains("the value of ServerRoot holds a line end"))
        << StatusLine().toStdString();
    EXPECT_FALSE(StatusLine().contains('\n'));
    EXPECT_EQ(home_.Read(".config/vexlink/Vexlink.INI"), before);
}

}  // namespace
