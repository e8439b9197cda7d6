#include "app/dialog/dialog_layout.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace {

// Where the toolkit puts a new dialog: centred on its owner's window, or on the screen.
QPoint DefaultPosition(const QWidget* dialog, const QSize& size) {
    const QWidget* owner =
        dialog->parentWidget() != nullptr ? dialog->parentWidget()->window() : nullptr;
    QRect area;
    // A hidden owner has no useful place on the screen, so the primary screen's free area is used
    // instead.
    if (owner != nullptr && owner->isVisible()) {
        area = owner->frameGeometry();
    } else {
        QScreen* screen = QGuiApplication::primaryScreen();
        if (screen != nullptr) area = screen->availableGeometry();
    }
    // For a 1000 by 800 area at the origin the centre is (499, 399), so a 400 by 300 dialog goes
    // to (299, 249).
    return area.center() - QPoint(size.width() / 2, size.height() / 2);
}

QRect ScreenRect(const QWidget* dialog) {
    QScreen* screen = dialog->screen();
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->geometry() : QRect();
}

// The drop-down's place is the extent of its open list. The closed field is about an entry
// field high (8 to 11 units), so it ends above the controls below it; the open list shows as
// many lines of font as the rest of the extent holds.
void SetUpDropDown(QComboBox* box, const DialogUnits& du, const QRect& extent, int maxLength,
                   const QFont& font) {
    // This must come first: a combo box has a line edit, which setMaxLength needs, only while it
    // is editable. The next two calls keep typed text out of the list and turn off completion.
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setCompleter(nullptr);
    if (maxLength > 0) box->lineEdit()->setMaxLength(maxLength);
    int fieldHeight = std::clamp(box->sizeHint().height(), du.Rect(0, 0, 1, 8).height(),
                                 du.Rect(0, 0, 1, 11).height());
    box->setGeometry(extent.x(), extent.y(), extent.width(), fieldHeight);
    int lineHeight = QFontMetrics(font).height() + 2;
    // An extent of 120 pixels with a field of 24 and lines of 18 leaves 96 / 18, so 5 lines; a
    // very small extent still shows one.
    box->setMaxVisibleItems(std::max(1, (extent.height() - fieldHeight) / lineHeight));
}

// An icon control takes at least the icon's size, growing up and to the right from its lower
// left corner.
QRect IconPlace(QRect place) {
    QSize size = place.size().expandedTo(QSize(kIconPixels, kIconPixels));
    // QRect's bottom is top + height - 1, hence the + 1. A place with top 100 and height 20 has
    // bottom 119; grown to 32 it gets top 88 and keeps bottom 119.
    place.setTop(place.bottom() + 1 - size.height());
    place.setWidth(size.width());
    return place;
}

void ApplyStyle(QWidget* control, unsigned style) {
    if (style & kDefaultButton) {
        if (auto* button = qobject_cast<QPushButton*>(control)) button->setDefault(true);
    }
    if (style & kStartsDisabled) control->setEnabled(false);
    if (style & kFolderIcon) {
        if (auto* button = qobject_cast<QPushButton*>(control)) {
            button->setIcon(control->style()->standardIcon(QStyle::SP_DirOpenIcon));
            button->setIconSize(control->size() - QSize(2, 2));
            button->setFlat(false);
        }
    }
    if (style & kDarkRedText) {
        QPalette palette = control->palette();
        palette.setColor(QPalette::WindowText, QColor(128, 0, 0));
        control->setPalette(palette);
    }
    if (auto* label = qobject_cast<QLabel*>(control)) {
        if (style & kAlignRight) label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        if (style & kAlignCentre) label->setAlignment(Qt::AlignCenter);
    }
}

}  // namespace

// The font is measured once, here; a later change of the dialog's font does not alter the scale.
DialogUnits::DialogUnits(const QFont& dialogFont, int widthUnits, int heightUnits)
    : width_(widthUnits), height_(heightUnits) {
    QFontMetricsF metrics(dialogFont);
    charWidth_ = metrics.averageCharWidth();
    charHeight_ = metrics.height();
}

// A horizontal unit is a quarter of the average character width: at 6.5 pixels, 10 units are
// 16.25, rounded to 16.
int DialogUnits::ToX(int units) const {
    return static_cast<int>(std::lround(units * charWidth_ / 4.0));
}

// A vertical unit is an eighth of the font's height: at 15 pixels, 12 units are 22.5, rounded to
// 23.
int DialogUnits::ToY(int units) const {
    return static_cast<int>(std::lround(units * charHeight_ / 8.0));
}

QRect DialogUnits::Rect(int x, int y, int w, int h) const {
    // Both edges are converted, so that neighbouring controls keep their common edges.
    int left = ToX(x);
    int right = ToX(x + w);
    // Layout rows count y upwards from the dialog's lower edge, while Qt counts down from the top.
    // In a dialog 100 units high, y 10 and h 12 give a top at unit 78 and a bottom at unit 90.
    int top = ToY(height_ - y - h);
    int bottom = ToY(height_ - y);
    return QRect(left, top, right - left, bottom - top);
}

QSize DialogUnits::DialogSize() const { return QSize(ToX(width_), ToY(height_)); }

QFont HelvFont(int points) {
    QFont font(QStringLiteral("Helvetica"), points);
    // The hint makes Qt choose another sans serif font where Helvetica is not installed.
    font.setStyleHint(QFont::SansSerif);
    return font;
}

QIcon ProgramIcon() { return QIcon(QStringLiteral(":/vexlink/vexlink.png")); }

QWidget* CreateControl(QWidget* dialog, const DialogUnits& du, const ControlLayout& row) {
    const QString text = QString::fromUtf8(row.text);
    QWidget* control = nullptr;
    switch (row.kind) {
        case ControlKind::kEntry:
            control = new QLineEdit(dialog);
            break;
        case ControlKind::kButton:
            control = new QPushButton(text, dialog);
            break;
        case ControlKind::kLabel:
            control = new QLabel(text, dialog);
            break;
        case ControlKind::kDropDown:
            control = new QComboBox(dialog);
            break;
        case ControlKind::kList:
            control = new QListWidget(dialog);
            break;
        case ControlKind::kCheckBox:
            control = new QCheckBox(text, dialog);
            break;
        case ControlKind::kIcon:
            control = new QLabel(dialog);
            break;
    }
    control->setObjectName(IdName(row.id));
    const QRect place = du.Rect(row);
    control->setGeometry(place);
    // A size of 0 points keeps the font that the control already has.
    const QFont font = row.points != 0 ? HelvFont(row.points) : control->font();
    if (row.points != 0) control->setFont(font);

    // These steps need the place and font set above: the drop-down and the icon replace the plain
    // geometry with their own, and the drop-down counts its lines in the control's font.
    switch (row.kind) {
        case ControlKind::kEntry:
            if (row.maxLength > 0) static_cast<QLineEdit*>(control)->setMaxLength(row.maxLength);
            break;
        case ControlKind::kDropDown:
            SetUpDropDown(static_cast<QComboBox*>(control), du, place, row.maxLength, font);
            break;
        case ControlKind::kIcon:
            control->setGeometry(IconPlace(place));
            break;
        default:
            break;
    }
    ApplyStyle(control, row.style);
    return control;
}

// Moves the window without resizing it. On a screen 1920 wide at x 0, a window 400 wide at x 1800
// moves left to 1520; one that starts above the screen moves down to its top.
QPoint KeepOnScreen(const QRect& window, const QRect& screen) {
    int x = window.x();
    int y = window.y();
    if (x + window.width() > screen.x() + screen.width()) {
        x = screen.x() + screen.width() - window.width();
    }
    if (y < screen.y()) y = screen.y();
    return QPoint(x, y);
}

void PlaceAndDecorate(QWidget* dialog) {
    // The size stays the layout's; the place is the default one, kept on the screen.
    QSize size = dialog->size();
    QPoint place = DefaultPosition(dialog, size);
    place = KeepOnScreen(QRect(place, size), ScreenRect(dialog));
    dialog->setGeometry(QRect(place, size));
    QIcon icon = ProgramIcon();
    // The style's title bar icon stands in when the program's own icon is null.
    if (icon.isNull()) icon = QApplication::style()->standardIcon(QStyle::SP_TitleBarMenuButton);
    dialog->setWindowIcon(icon);
}
