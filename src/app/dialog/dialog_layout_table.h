// The layout of both dialogs as data: every control's id, kind, place and look, in the order
// the controls are created, which is also their tab order. The dialogs are built from these
// tables and the layout test checks the dialogs against the same tables.
#pragma once

#include <span>

#include "app/dialog/dialog_ids.h"

enum class ControlKind {
    kEntry,     // one-line entry field
    kButton,    // push button
    kLabel,     // static text
    kDropDown,  // editable drop-down list; its place is the extent of the open list
    kList,      // list box
    kCheckBox,  // check box with its text
    kIcon,      // picture; at least the icon's size, growing up and right from its lower left
};

// Looks of a control beyond its place, text and font; combined with |.
enum ControlStyle : unsigned {
    kPlain = 0,
    kDefaultButton = 1u << 0,  // the button that Enter presses
    kStartsDisabled = 1u << 1,
    kDarkRedText = 1u << 2,
    kAlignRight = 1u << 3,   // text at the right edge, centred from top to bottom
    kAlignCentre = 1u << 4,  // text or picture in the middle
    kFolderIcon = 1u << 5,   // a button that shows the folder icon instead of a text
};

// One control. Places are in dialog units with the origin at the dialog's lower left corner:
// x, y is the control's lower left corner.
struct ControlLayout {
    int id;
    ControlKind kind;
    int x, y, w, h;
    const char* text;  // "" for none
    int points;        // size of the Helvetica-like font; 0: the dialog's own font
    int maxLength;     // characters an entry field or drop-down field holds; 0: no limit set
    unsigned style;    // ControlStyle bits
};

// A dialog's size in dialog units and its controls.
struct DialogLayout {
    int width;
    int height;
    std::span<const ControlLayout> controls;
};

// The main dialog "HTML Search".
inline constexpr ControlLayout kMainControls[] = {
    // id, kind, x, y, w, h, text, points, maxLength, style
    {ID_SERVER_ROOT, ControlKind::kEntry, 5, 175, 200, 8, "", 8, 255, kPlain},
    {ID_SERVER_ROOT_CHOOSER, ControlKind::kButton, 206, 175, 8, 8, "", 8, 0, kFolderIcon},
    {ID_SERVER_URL, ControlKind::kEntry, 215, 175, 200, 8, "", 8, 128, kPlain},
    {ID_DOCUMENT_ROOT, ControlKind::kEntry, 5, 155, 200, 8, "", 8, 255, kPlain},
    {ID_DOCUMENT_ROOT_CHOOSER, ControlKind::kButton, 206, 155, 8, 8, "", 8, 0, kFolderIcon},
    {ID_TOP_HTML, ControlKind::kEntry, 215, 155, 200, 8, "", 8, 128, kPlain},
    {ID_SEARCH, ControlKind::kButton, 365, 103, 40, 14, "Search", 0, 0, kDefaultButton},
    {ID_EXIT, ControlKind::kButton, 365, 20, 40, 14, "Exit", 0, 0, kPlain},
    {ID_STATUS_LINE, ControlKind::kLabel, 5, 5, 205, 11, "", 0, 0, kDarkRedText},
    {ID_SERVER_ROOT_LABEL, ControlKind::kLabel, 5, 185, 110, 8, "Server Root", 8, 0, kPlain},
    {ID_SERVER_URL_LABEL, ControlKind::kLabel, 215, 185, 110, 8, "Server URL http://www.....", 8, 0,
     kPlain},
    {ID_DOCUMENT_ROOT_LABEL, ControlKind::kLabel, 5, 165, 110, 8, "Document Root", 8, 0, kPlain},
    {ID_TOP_HTML_LABEL, ControlKind::kLabel, 215, 165, 110, 8, "Top HTML (index.html)", 8, 0,
     kPlain},
    {ID_REPORT, ControlKind::kDropDown, 5, 105, 200, 37, "", 8, 511, kPlain},
    {ID_REPORT_LABEL, ControlKind::kLabel, 5, 143, 110, 8, "Report", 8, 0, kPlain},
    {ID_PROGRESS_LIST, ControlKind::kList, 5, 68, 356, 62, "", 9, 0, kPlain},
    {ID_BROWSE_REPORT, ControlKind::kButton, 215, 133, 60, 10, "Browse Report", 8, 0, kPlain},
    {ID_ABOUT, ControlKind::kButton, 365, 42, 40, 14, "About", 0, 0, kPlain},
    {ID_CANCEL, ControlKind::kButton, 365, 78, 40, 14, "Cancel", 0, 0, kStartsDisabled},
    {ID_ERROR_LIST, ControlKind::kList, 5, 21, 356, 33, "", 0, 0, kPlain},
    {ID_ERROR_LABEL, ControlKind::kLabel, 6, 56, 80, 9, "Error(s)", 8, 0, kPlain},
    {ID_VERSION_LINE, ControlKind::kLabel, 255, 5, 150, 11, "Vexlink Version " VEXLINK_VERSION, 0,
     0, kAlignRight},
    {ID_CHECK_HTTP, ControlKind::kCheckBox, 305, 135, 110, 11, "Check HTTP links", 8, 0, kPlain},
    {ID_FINDINGS, ControlKind::kButton, 365, 60, 40, 14, "Findings", 0, 0, kStartsDisabled},
};
inline constexpr DialogLayout kMainDialogLayout{421, 198, kMainControls};

// The About dialog "About Vexlink".
inline constexpr ControlLayout kAboutControls[] = {
    // id, kind, x, y, w, h, text, points, maxLength, style
    {ID_ABOUT_OKAY, ControlKind::kButton, 180, 5, 40, 14, "Okay", 0, 0, kPlain},
    {ID_ABOUT_TITLE, ControlKind::kLabel, 5, 104, 210, 16, "Vexlink", 14, 0,
     kDarkRedText | kAlignCentre},
    {ID_ABOUT_ICON, ControlKind::kIcon, 10, 5, 20, 16, "", 0, 0, kAlignCentre},
};
inline constexpr DialogLayout kAboutDialogLayout{226, 122, kAboutControls};

// The row of control id in layout, or null.
constexpr const ControlLayout* FindControl(const DialogLayout& layout, int id) {
    for (const ControlLayout& row : layout.controls) {
        if (row.id == id) return &row;
    }
    return nullptr;
}
