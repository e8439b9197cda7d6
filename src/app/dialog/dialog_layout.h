// What both dialogs share: turning the template's dialog units into pixels, the fonts of the
// template, and HandleMessage, which places a dialog, gives it its icon, keeps its per-window
// record and closes a modal dialog.
#pragma once

#include <string>

#include <QFont>
#include <QIcon>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

// Per-dialog record a dialog may receive when it is opened. It belongs to the dialog from its
// initialisation on and is freed when the dialog is destroyed.
struct MainFormInfo {
    QRect* pControlSize = nullptr;  // array of control positions (new[]), or null
    std::string dataPath;           // data directory with its trailing "/"; empty: the default
};
using MAINFORMINFO = MainFormInfo;
using PMAINFORMINFO = MainFormInfo*;

// Maps template positions (dialog units, origin at the lower left) to pixel rectangles (origin
// at the top left): one unit is a quarter of the dialog font's average character width across
// and an eighth of its height down.
class DialogUnits {
  public:
    DialogUnits(const QFont& dialogFont, int widthUnits, int heightUnits);
    // Pixel rectangle of a control at x, y (its lower left corner), w wide and h high.
    QRect Rect(int x, int y, int w, int h) const;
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

// The template's "n.Helv" font: a Helvetica-like sans-serif face at n points.
QFont HelvFont(int points);

// The program's icon under a pointer resource id (1, 256 or 257); a null icon for any other id.
QIcon LoadPointer(int id);

// Keeps a window on the screen at its top and right: a window that reaches past the right edge
// moves left until that edge touches the screen's, one that reaches above the top moves down.
// The left and bottom edges are not looked at, so a window larger than the screen sticks out
// there. Returns the window's new top-left corner.
QPoint KeepOnScreen(const QRect& window, const QRect& screen);

// Messages that HandleMessage acts on.
enum class DlgMsg {
    InitDlg,  // the dialog has been created; the parameter is its MAINFORMINFO, or null
    Close,    // dismiss the dialog with result 2 and destroy it
    Destroy,  // the dialog is being destroyed: free its MAINFORMINFO
};

// The common handler of both dialogs. frame is the window placed, given its icon, dismissed and
// destroyed; dlg the window that keeps the MAINFORMINFO. Returns 0.
int HandleMessage(QWidget* frame, QWidget* dlg, DlgMsg msg, PMAINFORMINFO mp2);

// The MAINFORMINFO that HandleMessage keeps with a dialog, or null.
PMAINFORMINFO FormInfoOf(const QWidget* dlg);
