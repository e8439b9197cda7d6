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
#include <QScreen>
#include <QTimer>
#include <memory>

#include "app/dialog/about_dialog.h"
#include "app/dialog/main_dialog.h"
#include "config/settings.h"
#include "dialog_test_support.h"
#include "support/temp_tree.h"

namespace {

TEST(KeepOnScreen, MovesAWindowBackOnlyAtTheTopAndRight) {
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
        ASSERT_NE(main_, nullptr);
    }
    TempTree data_;
    std::unique_ptr<MainDialog> main_;
};

// The template's table: id, kind, text, place in dialog units (lower left origin), font size
// (0: the dialog's own font).
struct ControlRow {
    int id;
    const char* kind;
    const char* text;
    int x, y, w, h;
    int points;
};

const ControlRow kMainControls[] = {
    {1003, "QLineEdit", "", 5, 175, 200, 8, 8},
    {1015, "QLineEdit", "", 215, 175, 200, 8, 8},
    {1017, "QLineEdit", "", 5, 155, 200, 8, 8},
    {1021, "QLineEdit", "", 215, 155, 200, 8, 8},
    {1000, "QPushButton", "Search", 365, 103, 40, 14, 0},
    {1002, "QPushButton", "Exit", 365, 20, 40, 14, 0},
    {1001, "QLabel", "", 5, 5, 205, 11, 0},
    {1005, "QLabel", "Server Root", 5, 185, 110, 8, 8},
    {1014, "QLabel", "Server URL http://www.....", 215, 185, 110, 8, 8},
    {1018, "QLabel", "Document Root", 5, 165, 110, 8, 8},
    {1022, "QLabel", "Top HTML (index.html)", 215, 165, 110, 8, 8},
    {1007, "QComboBox", "", 5, 105, 200, 37, 8},
    {1008, "QLabel", "Report", 5, 143, 110, 8, 8},
    {1004, "QListWidget", "", 5, 68, 356, 62, 9},
    {1006, "QPushButton", "Browse Report", 215, 133, 60, 10, 8},
    {1009, "QPushButton", "About", 365, 42, 40, 14, 0},
    {1010, "QPushButton", "Cancel", 365, 78, 40, 14, 0},
    {1011, "QListWidget", "", 5, 21, 356, 33, 0},
    {1012, "QLabel", "Error(s)", 6, 56, 80, 9, 8},
    {1013, "QLabel", "Vexlink Version 1.11", 255, 5, 150, 11, 0},
    {1016, "QCheckBox", "Check HTTP links", 305, 135, 110, 11, 8},
};

QString TextOf(QWidget* w) {
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    return QString();
}

TEST_F(LayoutTest, MainDialogHasEveryControlOfTheTemplateInItsPlace) {
    const DialogUnits du(main_->font(), 421, 198);
    EXPECT_EQ(main_->size(), du.DialogSize());
    EXPECT_EQ(main_->minimumSize(), main_->maximumSize());  // cannot be resized
    EXPECT_TRUE(main_->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(main_->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(main_->objectName(), "id256");
    for (const ControlRow& row : kMainControls) {
        SCOPED_TRACE(row.id);
        auto* w = main_->findChild<QWidget*>(IdName(row.id));
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->inherits(row.kind));
        EXPECT_EQ(TextOf(w), QString::fromLatin1(row.text));
        QRect expected = du.Rect(row.x, row.y, row.w, row.h);
        if (row.id == ID_REPORT) {
            // The closed drop-down: its top edge and width, above the progress list.
            EXPECT_EQ(w->geometry().topLeft(), expected.topLeft());
            EXPECT_EQ(w->width(), expected.width());
            EXPECT_LE(w->geometry().bottom(), du.Rect(5, 68, 356, 62).top());
        } else {
            EXPECT_EQ(w->geometry(), expected);
        }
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
    EXPECT_EQ(Control<QLineEdit>(main_.get(), 1003)->maxLength(), 255);
    EXPECT_EQ(Control<QLineEdit>(main_.get(), 1015)->maxLength(), 128);
    EXPECT_EQ(Control<QLineEdit>(main_.get(), 1017)->maxLength(), 255);
    EXPECT_EQ(Control<QLineEdit>(main_.get(), 1021)->maxLength(), 128);
}

TEST_F(LayoutTest, TabOrderFollowsTheTemplate) {
    QList<int> order;
    QWidget* w = Control<QWidget>(main_.get(), ID_SERVER_ROOT);
    for (int guard = 0; w != nullptr && guard < 200; ++guard) {
        bool ours = w->objectName().startsWith(QLatin1String("id")) && w != main_.get();
        if (ours && (w->focusPolicy() & Qt::TabFocus)) {
            int id = w->objectName().mid(2).toInt();
            if (!order.isEmpty() && id == order.front()) break;
            order << id;
        }
        w = w->nextInFocusChain();
    }
    EXPECT_EQ(order, (QList<int>{1003, 1015, 1017, 1021, 1000, 1002, 1007, 1004, 1006, 1009, 1010,
                                 1011, 1016}));
}

TEST_F(LayoutTest, DialogsArePlacedOnTheScreenWithTheProgramIcon) {
    QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_LE(main_->geometry().right(), screen.right());
    EXPECT_GE(main_->geometry().top(), screen.top());
    QImage icon = LoadPointer(ID_MAIN_DIALOG).pixmap(32, 32).toImage();
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.size(), QSize(32, 32));
    EXPECT_EQ(main_->windowIcon().pixmap(32, 32).toImage(), icon);
    EXPECT_TRUE(LoadPointer(4711).isNull());
    // The main dialog keeps its record; the About dialog gets none.
    ASSERT_NE(FormInfoOf(main_.get()), nullptr);
    EXPECT_EQ(FormInfoOf(main_.get())->pControlSize, nullptr);

    QPointer<AboutDialog> about = OpenABOUT(main_.get(), nullptr);
    ASSERT_FALSE(about.isNull());
    EXPECT_EQ(FormInfoOf(about), nullptr);
    EXPECT_EQ(about->windowIcon().pixmap(32, 32).toImage(), icon);
    EXPECT_LE(about->geometry().right(), screen.right());
    EXPECT_GE(about->geometry().top(), screen.top());
    delete about;
}

TEST_F(LayoutTest, HandleMessageFreesTheRecordWhenTheDialogIsDestroyed) {
    QWidget window;
    auto* info = new MainFormInfo{};
    HandleMessage(&window, &window, DlgMsg::InitDlg, info);
    EXPECT_EQ(FormInfoOf(&window), info);
    EXPECT_EQ(info->pControlSize, nullptr);
    info->pControlSize = new QRect[2];
    HandleMessage(&window, &window, DlgMsg::Destroy, nullptr);  // frees both; ASan checks
    EXPECT_EQ(FormInfoOf(&window), nullptr);
    HandleMessage(&window, &window, DlgMsg::Destroy, nullptr);  // nothing left to free
}

TEST_F(LayoutTest, AboutDialogShowsNameAndIconAndClosesWithResultTwo) {
    const DialogUnits du(main_->font(), 226, 122);
    enum class How { Okay, WindowFrame };
    for (How how : {How::Okay, How::WindowFrame}) {
        SCOPED_TRACE(how == How::Okay ? "Okay" : "window frame");
        QPointer<AboutDialog> seen;
        bool escapeIgnored = false;
        QTimer::singleShot(0, [&] {
            seen = qobject_cast<AboutDialog*>(QApplication::activeModalWidget());
            if (seen.isNull()) return;
            QTest::keyClick(seen, Qt::Key_Escape);  // does nothing
            escapeIgnored = seen->isVisible();
            if (how == How::Okay) {
                QTest::mouseClick(Control<QPushButton>(seen, ID_ABOUT_OKAY), Qt::LeftButton);
            } else {
                seen->close();
            }
        });
        QTimer::singleShot(10000, [&] {
            if (!seen.isNull()) seen->done(99);  // keeps a broken dialog from hanging the test
        });
        QTest::mouseClick(Control<QPushButton>(main_.get(), ID_ABOUT), Qt::LeftButton);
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
        EXPECT_EQ(title->geometry(), du.Rect(5, 104, 210, 16));
        EXPECT_EQ(Control<QPushButton>(seen, ID_ABOUT_OKAY)->geometry(), du.Rect(180, 5, 40, 14));
        auto* icon = Control<QLabel>(seen, ID_ABOUT_ICON);
        EXPECT_EQ(icon->pixmap().toImage(), LoadPointer(ID_ABOUT_PICTURE).pixmap(32, 32).toImage());
        EXPECT_EQ(icon->geometry().bottomLeft(), du.Rect(10, 5, 20, 16).bottomLeft());
        // Closed and then destroyed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(seen.isNull());
    }
}

}  // namespace
