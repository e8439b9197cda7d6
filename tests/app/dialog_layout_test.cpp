// The layout of both dialogs (controls, texts, fonts, colours, places, tab order), their
// placement on the screen, their icons, and the About dialog's modal loop.
#include "app/dialog/dialog_layout.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>
#include <memory>

#include "app/dialog/about_dialog.h"
#include "app/dialog/main_dialog.h"
#include "config/settings.h"
#include "dialog_test_support.h"
#include "support/temp_tree.h"

namespace {

// Checks the layout of both dialogs by setting real widgets against the layout tables.
// KeepOnScreen is tried on plain rectangles first; after that LayoutTest opens a main dialog on a
// temporary data directory for each test, and the About dialog is opened from it. Expected places
// come from DialogUnits, which turns a table row into pixels for the dialog's font, and widgets
// are looked up by the id in the same row. Icons are compared as 32 by 32 images, because QIcon
// has no equality of its own.
TEST(KeepOnScreen, MovesAWindowBackOnlyAtTheTopAndRight) {
    // The right edge decides x: a 400 wide window at 800 ends 200 past 1000 and moves back to 600.
    // A 1200 wide window at 0 moves by the same rule to -200, so its left part leaves the screen.
    // The last case, outside the table, counts from the screen's own origin: 1000 + 1000 - 400
    // gives 1600, and the top 50 becomes 100.
    const QRect screen(0, 0, 1000, 800);
    struct Row {
        const char* what;
        QRect window;
        QPoint expected;
    } rows[] = {
        {"fits", QRect(100, 100, 400, 300), QPoint(100, 100)},
        {"past the right edge", QRect(800, 100, 400, 300), QPoint(600, 100)},
        {"above the top edge", QRect(100, -50, 400, 300), QPoint(100, 0)},
        {"past both", QRect(900, -10, 400, 300), QPoint(600, 0)},
        {"past the left edge stays", QRect(-30, 100, 400, 300), QPoint(-30, 100)},
        {"past the bottom edge stays", QRect(100, 700, 400, 300), QPoint(100, 700)},
        {"wider than the screen", QRect(0, 0, 1200, 300), QPoint(-200, 0)},
        {"taller than the screen, above", QRect(0, -100, 400, 900), QPoint(0, 0)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(KeepOnScreen(row.window, screen), row.expected);
    }
    // A screen that does not start at the origin.
    EXPECT_EQ(KeepOnScreen(QRect(1900, 50, 400, 300), QRect(1000, 100, 1000, 800)),
              QPoint(1600, 100));
}

class LayoutTest : public ::testing::Test {
  protected:
    void SetUp() override {
        main_.reset(OpenMain(nullptr, InfoFor(data_.Root())));
        // A fatal failure in SetUp keeps the test body from running, so the tests use main_
        // without checking it for null.
        ASSERT_NE(main_, nullptr);
    }
    // Declared before main_ so that it is destroyed after it: the dialog never outlives its data
    // directory.
    TempTree data_;
    std::unique_ptr<MainDialog> main_;
};

// The class a control of this kind is made of.
const char* ClassOf(ControlKind kind) {
    // There is no default case, so a compiler with switch warnings on points out a kind that is
    // added to ControlKind but not here.
    switch (kind) {
        case ControlKind::kEntry:
            return "QLineEdit";
        case ControlKind::kButton:
            return "QPushButton";
        case ControlKind::kLabel:
        case ControlKind::kIcon:
            return "QLabel";
        case ControlKind::kDropDown:
            return "QComboBox";
        case ControlKind::kList:
            return "QListWidget";
        case ControlKind::kCheckBox:
            return "QCheckBox";
    }
    return "";
}

// The place of control id of a layout table, in pixels.
QRect PlaceOf(const DialogUnits& du, const DialogLayout& layout, int id) {
    // An id that is not in the table gives a null rectangle, so the comparison with a real
    // widget's geometry fails instead of a null row being read.
    const ControlLayout* row = FindControl(layout, id);
    return row != nullptr ? du.Rect(*row) : QRect();
}

// Entries, lists and drop-downs are neither buttons nor labels and give an empty string, so the
// main dialog test requires their rows to have no text. A null text in the table passes too,
// because Qt compares null and empty strings as equal.
QString TextOf(QWidget* w) {
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    return QString();
}

TEST_F(LayoutTest, MainDialogHasEveryControlOfTheTemplateInItsPlace) {
    // The units depend on the font, so they are built from the dialog's own font; another font
    // would shift every expected rectangle.
    const DialogUnits du(main_->font(), kMainDialogLayout.width, kMainDialogLayout.height);
    EXPECT_EQ(main_->size(), du.DialogSize());
    EXPECT_EQ(main_->minimumSize(), main_->maximumSize());  // cannot be resized
    EXPECT_TRUE(main_->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(main_->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(main_->objectName(), "id256");
    // The count catches a control too many, and the loop below catches one that is missing. The
    // dialog has an id name itself but is not among its own children.
    EXPECT_EQ(
        main_->findChildren<QWidget*>(QRegularExpression("^id"), Qt::FindDirectChildrenOnly).size(),
        qsizetype(kMainDialogLayout.controls.size()));
    for (const ControlLayout& row : kMainDialogLayout.controls) {
        SCOPED_TRACE(row.id);
        auto* w = main_->findChild<QWidget*>(IdName(row.id));
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->inherits(ClassOf(row.kind)));
        EXPECT_EQ(TextOf(w), QString::fromUtf8(row.text));
        QRect expected = du.Rect(row);
        if (row.id == ID_REPORT) {
            // The closed drop-down: its top edge and width, above the progress list.
            EXPECT_EQ(w->geometry().topLeft(), expected.topLeft());
            EXPECT_EQ(w->width(), expected.width());
            EXPECT_LE(w->geometry().bottom(),
                      PlaceOf(du, kMainDialogLayout, ID_PROGRESS_LIST).top());
        } else {
            EXPECT_EQ(w->geometry(), expected);
        }
        // A row with 0 points must keep the dialog's font unchanged; any other value is compared
        // as the point size alone.
        if (row.points != 0) {
            EXPECT_EQ(w->font().pointSize(), row.points);
        } else {
            EXPECT_EQ(w->font(), main_->font());
        }
        EXPECT_TRUE(main_->rect().contains(w->geometry()));
    }
    const QColor darkRed(128, 0, 0);
    EXPECT_EQ(Control<QLabel>(main_.get(), 1001)->palette().color(QPalette::WindowText), darkRed);
    EXPECT_TRUE(Control<QLabel>(main_.get(), 1013)->alignment() & Qt::AlignRight);
    EXPECT_TRUE(Control<QPushButton>(main_.get(), 1000)->isDefault());
    // A QLineEdit cuts longer text to its maxLength, so these numbers bound what a search can
    // receive from the fields.
    EXPECT_EQ(Control<QLineEdit>(main_.get(), 1003)->maxLength(), 255);
    EXPECT_EQ(Control<QLineEdit>(main_.get(), 1015)->maxLength(), 128);
    EXPECT_EQ(Control<QLineEdit>(main_.get(), 1017)->maxLength(), 255);
    EXPECT_EQ(Control<QLineEdit>(main_.get(), 1021)->maxLength(), 128);
    // The folder choosers sit in the gap beside their fields and show the folder icon; the
    // Findings button waits for a search.
    for (int id : {ID_SERVER_ROOT_CHOOSER, ID_DOCUMENT_ROOT_CHOOSER}) {
        auto* chooser = Control<QPushButton>(main_.get(), id);
        EXPECT_FALSE(chooser->icon().isNull());
        EXPECT_FALSE(chooser->toolTip().isEmpty());
        const int field = id == ID_SERVER_ROOT_CHOOSER ? ID_SERVER_ROOT : ID_DOCUMENT_ROOT;
        const int right = id == ID_SERVER_ROOT_CHOOSER ? ID_SERVER_URL : ID_TOP_HTML;
        // right() is the last pixel inside a rectangle, so the strict comparisons on both sides
        // mean that the chooser shares no pixel column with either neighbour.
        EXPECT_GT(chooser->geometry().left(),
                  Control<QWidget>(main_.get(), field)->geometry().right());
        EXPECT_LT(chooser->geometry().right(),
                  Control<QWidget>(main_.get(), right)->geometry().left());
    }
    EXPECT_FALSE(Control<QPushButton>(main_.get(), ID_FINDINGS)->isEnabled());
}

TEST_F(LayoutTest, TabOrderFollowsTheTemplate) {
    QList<int> order;
    QWidget* w = Control<QWidget>(main_.get(), ID_SERVER_ROOT);
    // The focus chain is a ring and has no null end. The walk stops when it meets the first id
    // again, and the guard ends it after 200 steps if that never happens.
    for (int guard = 0; w != nullptr && guard < 200; ++guard) {
        // The chain also passes through the dialog itself and through inner widgets of Qt's
        // controls; the name test leaves these out.
        bool ours = w->objectName().startsWith(QLatin1String("id")) && w != main_.get();
        if (ours && (w->focusPolicy() & Qt::TabFocus)) {
            // Drops the two letters of the prefix, so id1003 gives 1003.
            int id = w->objectName().mid(2).toInt();
            if (!order.isEmpty() && id == order.front()) break;
            order << id;
        }
        w = w->nextInFocusChain();
    }
    // Each folder chooser right after its field, the Findings button last.
    EXPECT_EQ(order, (QList<int>{1003, 1023, 1015, 1017, 1024, 1021, 1000, 1002, 1007, 1004, 1006,
                                 1009, 1010, 1011, 1016, 1025}));
}

TEST_F(LayoutTest, DialogsArePlacedOnTheScreenWithTheProgramIcon) {
    // Only the right and top edges are checked, the same two that KeepOnScreen corrects.
    QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_LE(main_->geometry().right(), screen.right());
    EXPECT_GE(main_->geometry().top(), screen.top());
    QImage icon = ProgramIcon().pixmap(32, 32).toImage();
    // Two null images compare equal, so without this check a missing icon would pass the
    // comparisons below.
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.size(), QSize(32, 32));
    EXPECT_EQ(main_->windowIcon().pixmap(32, 32).toImage(), icon);
    // The main dialog keeps the data directory it was opened with.
    EXPECT_EQ(main_->DataPath(), ResolveDataPath(data_.Root()));

    // The dialog is examined here without its modal loop, and the test deletes it. The QPointer
    // turns null if the dialog is destroyed earlier, and delete then does nothing.
    QPointer<AboutDialog> about = OpenAbout(main_.get());
    ASSERT_FALSE(about.isNull());
    EXPECT_EQ(about->windowIcon().pixmap(32, 32).toImage(), icon);
    EXPECT_LE(about->geometry().right(), screen.right());
    EXPECT_GE(about->geometry().top(), screen.top());
    delete about;
}

TEST_F(LayoutTest, PlaceAndDecorateKeepsTheSizeAndGivesTheProgramIcon) {
    // A bare widget, so the placement is shown to need neither a layout table nor one of the
    // dialog classes.
    QWidget window;
    window.resize(300, 200);
    PlaceAndDecorate(&window);
    EXPECT_EQ(window.size(), QSize(300, 200));
    QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_LE(window.geometry().right(), screen.right());
    EXPECT_GE(window.geometry().top(), screen.top());
    EXPECT_EQ(window.windowIcon().pixmap(32, 32).toImage(), ProgramIcon().pixmap(32, 32).toImage());
}

TEST_F(LayoutTest, AboutDialogShowsNameAndIconAndClosesWithResultTwo) {
    const DialogUnits du(main_->font(), kAboutDialogLayout.width, kAboutDialogLayout.height);
    enum class How { Okay, WindowFrame };
    for (How how : {How::Okay, How::WindowFrame}) {
        SCOPED_TRACE(how == How::Okay ? "Okay" : "window frame");
        QPointer<AboutDialog> seen;
        bool escapeIgnored = false;
        // The click on the About button returns only when the modal loop ends, so the dialog has
        // to be driven from inside that loop. The timer is set before the click and fires once the
        // loop runs.
        QTimer::singleShot(0, [&] {
            seen = qobject_cast<AboutDialog*>(QApplication::activeModalWidget());
            if (seen.isNull()) return;
            QTest::keyClick(seen, Qt::Key_Escape);  // does nothing
            // A plain QDialog closes on Escape. The result is stored here and checked after the
            // loop has ended.
            escapeIgnored = seen->isVisible();
            if (how == How::Okay) {
                QTest::mouseClick(Control<QPushButton>(seen, ID_ABOUT_OKAY), Qt::LeftButton);
            } else {
                seen->close();
            }
        });
        QTimer::singleShot(10000, [&] {
            // 99 differs from the expected result 2, so a dialog ended this way also fails the
            // check of LastAboutResult.
            if (!seen.isNull()) seen->done(99);  // keeps a broken dialog from hanging the test
        });
        QTest::mouseClick(Control<QPushButton>(main_.get(), ID_ABOUT), Qt::LeftButton);
        // The closed dialog still exists, because its deletion waits in the event queue. Its
        // widgets may be read until the DeferredDelete events are sent at the end of the round.
        ASSERT_FALSE(seen.isNull());
        EXPECT_EQ(main_->LastAboutResult(), 2);
        EXPECT_TRUE(escapeIgnored);
        EXPECT_EQ(seen->windowTitle(), "About Vexlink");
        EXPECT_EQ(seen->size(), du.DialogSize());
        EXPECT_FALSE(seen->windowFlags() & Qt::WindowMinimizeButtonHint);
        auto* title = Control<QLabel>(seen, ID_ABOUT_TITLE);
        EXPECT_EQ(title->text(), "Vexlink");
        EXPECT_EQ(title->font().pointSize(), 14);
        EXPECT_EQ(title->palette().color(QPalette::WindowText), QColor(128, 0, 0));
        EXPECT_TRUE(title->alignment() & Qt::AlignHCenter);
        EXPECT_EQ(title->geometry(), PlaceOf(du, kAboutDialogLayout, ID_ABOUT_TITLE));
        EXPECT_EQ(Control<QPushButton>(seen, ID_ABOUT_OKAY)->geometry(),
                  PlaceOf(du, kAboutDialogLayout, ID_ABOUT_OKAY));
        auto* icon = Control<QLabel>(seen, ID_ABOUT_ICON);
        EXPECT_EQ(icon->pixmap().toImage(), ProgramIcon().pixmap(32, 32).toImage());
        // Only the bottom left corner is held to the table; the width and height of the label are
        // left open.
        EXPECT_EQ(icon->geometry().bottomLeft(),
                  PlaceOf(du, kAboutDialogLayout, ID_ABOUT_ICON).bottomLeft());
        // Closed and then destroyed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The pointer turns null only on destruction, which tells a destroyed dialog from one that
        // is merely hidden.
        EXPECT_TRUE(seen.isNull());
    }
}

}  // namespace
