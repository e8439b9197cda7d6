#include "app/dialog/dialog_layout.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QVariant>
#include <QWidget>
#include <cmath>

#include "app/dialog/dialog_ids.h"

namespace {

// The dynamic property that plays the part of the window's user word.
constexpr const char* kUserWord = "vexlinkFormInfo";

// The dialog's own window id, read back from its object name ("id256").
int DialogIdOf(const QWidget* w) {
    QString name = w->objectName();
    if (!name.startsWith(QLatin1String("id"))) return 0;
    return name.mid(2).toInt();
}

// Where the toolkit puts a new dialog: centred on its owner's window, or on the screen.
QPoint DefaultPosition(const QWidget* frame, const QSize& size) {
    const QWidget* owner =
        frame->parentWidget() != nullptr ? frame->parentWidget()->window() : nullptr;
    QRect area;
    if (owner != nullptr && owner->isVisible()) {
        area = owner->frameGeometry();
    } else {
        QScreen* screen = QGuiApplication::primaryScreen();
        if (screen != nullptr) area = screen->availableGeometry();
    }
    return area.center() - QPoint(size.width() / 2, size.height() / 2);
}

QRect ScreenRect(const QWidget* frame) {
    QScreen* screen = frame->screen();
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->geometry() : QRect();
}

}  // namespace

DialogUnits::DialogUnits(const QFont& dialogFont, int widthUnits, int heightUnits)
    : width_(widthUnits), height_(heightUnits) {
    QFontMetricsF metrics(dialogFont);
    charWidth_ = metrics.averageCharWidth();
    charHeight_ = metrics.height();
}

int DialogUnits::ToX(int units) const {
    return static_cast<int>(std::lround(units * charWidth_ / 4.0));
}

int DialogUnits::ToY(int units) const {
    return static_cast<int>(std::lround(units * charHeight_ / 8.0));
}

QRect DialogUnits::Rect(int x, int y, int w, int h) const {
    // Both edges are converted, so that neighbouring controls keep their common edges.
    int left = ToX(x);
    int right = ToX(x + w);
    int top = ToY(height_ - y - h);
    int bottom = ToY(height_ - y);
    return QRect(left, top, right - left, bottom - top);
}

QSize DialogUnits::DialogSize() const { return QSize(ToX(width_), ToY(height_)); }

QFont HelvFont(int points) {
    QFont font(QStringLiteral("Helvetica"), points);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

QIcon LoadPointer(int id) {
    if (id != ID_ABOUT_PICTURE && id != ID_MAIN_DIALOG && id != ID_ABOUT_DIALOG) return QIcon();
    return QIcon(QStringLiteral(":/vexlink/vexlink.png"));
}

QPoint KeepOnScreen(const QRect& window, const QRect& screen) {
    int x = window.x();
    int y = window.y();
    if (x + window.width() > screen.x() + screen.width()) {
        x = screen.x() + screen.width() - window.width();
    }
    if (y < screen.y()) y = screen.y();
    return QPoint(x, y);
}

int HandleMessage(QWidget* frame, QWidget* dlg, DlgMsg msg, PMAINFORMINFO mp2) {
    switch (msg) {
        case DlgMsg::InitDlg: {
            dlg->setProperty(kUserWord, QVariant::fromValue(reinterpret_cast<quintptr>(mp2)));
            if (mp2 != nullptr) mp2->pControlSize = nullptr;
            // The size stays the template's; the place is the default one, kept on the screen.
            QSize size = frame->size();
            QPoint place = DefaultPosition(frame, size);
            place = KeepOnScreen(QRect(place, size), ScreenRect(frame));
            frame->setGeometry(QRect(place, size));
            QIcon icon = LoadPointer(DialogIdOf(frame));
            if (icon.isNull()) {
                icon = QApplication::style()->standardIcon(QStyle::SP_TitleBarMenuButton);
            }
            frame->setWindowIcon(icon);
            break;
        }
        case DlgMsg::Close:
            if (auto* dialog = qobject_cast<QDialog*>(frame)) dialog->done(2);
            frame->deleteLater();
            break;
        case DlgMsg::Destroy: {
            PMAINFORMINFO info = FormInfoOf(dlg);
            if (info != nullptr) {
                delete[] info->pControlSize;
                delete info;
                dlg->setProperty(kUserWord, QVariant::fromValue(quintptr{0}));
            }
            break;
        }
    }
    return 0;
}

PMAINFORMINFO FormInfoOf(const QWidget* dlg) {
    return reinterpret_cast<PMAINFORMINFO>(dlg->property(kUserWord).value<quintptr>());
}
