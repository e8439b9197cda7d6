// What both dialogs share: turning dialog units into pixels, the dialogs' font, creating a
// control from its row of the layout table, the program's icon, and placing a new dialog.
#pragma once

#include <QFont>
#include <QIcon>
#include <QPoint>
#include <QRect>
#include <QSize>

#include "app/dialog/dialog_layout_table.h"

class QWidget;

// Maps layout positions (dialog units, origin at the lower left) to pixel rectangles (origin
// at the top left): one unit is a quarter of the dialog font's average character width across
// and an eighth of its height down.
class DialogUnits {
  public:
    DialogUnits(const QFont& dialogFont, int widthUnits, int heightUnits);
    // Pixel rectangle of a control at x, y (its lower left corner), w wide and h high.
    QRect Rect(int x, int y, int w, int h) const;
    // Pixel rectangle of a control of a layout table.
    QRect Rect(const ControlLayout& row) const { return Rect(row.x, row.y, row.w, row.h); }
    // Pixel size of the whole dialog.
    QSize DialogSize() const;
    double CharWidth() const { return charWidth_; }
    double CharHeight() const { return charHeight_; }

  private:
    int ToX(int units) const;
    int ToY(int units) const;
    double charWidth_;
    double charHeight_;
    int width_;
    int height_;
};

// The dialogs' "Helv" font: a Helvetica-like sans-serif face at the given points.
QFont HelvFont(int points);

// Width and height in pixels of the program's icon in an icon control.
inline constexpr int kIconPixels = 32;

// The program's icon: the window icon of both dialogs and the About dialog's picture.
QIcon ProgramIcon();

// Creates the control of row as a child of dialog, named IdName(row.id), in its place (du
// converts the units), with its text, font, length limit and style. Returns the control.
QWidget* CreateControl(QWidget* dialog, const DialogUnits& du, const ControlLayout& row);

// Keeps a window on the screen at its top and right: a window that reaches past the right edge
// moves left until that edge touches the screen's, one that reaches above the top moves down.
// The left and bottom edges are not looked at, so a window larger than the screen sticks out
// there. Returns the window's new top-left corner.
QPoint KeepOnScreen(const QRect& window, const QRect& screen);

// Readies a new dialog for showing: keeps its size, puts it in the default place (centred on
// its owner's window when that is shown, else on the screen) kept on the screen by
// KeepOnScreen, and gives it the program's icon.
void PlaceAndDecorate(QWidget* dialog);
