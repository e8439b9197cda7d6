// Window ids of the two dialogs and their controls. Each control's object name is "id" followed
// by its number ("id1003"), so that tests and style sheets can find it.
#pragma once

#include <QString>
#include <QWidget>

#include <string>

// Dialogs.
inline constexpr int ID_MAIN_DIALOG = 256;
inline constexpr int ID_ABOUT_DIALOG = 257;

// Main dialog "HTML Search".
inline constexpr int ID_SEARCH = 1000;
inline constexpr int ID_STATUS_LINE = 1001;
inline constexpr int ID_EXIT = 1002;
inline constexpr int ID_SERVER_ROOT = 1003;
inline constexpr int ID_PROGRESS_LIST = 1004;
inline constexpr int ID_SERVER_ROOT_LABEL = 1005;
inline constexpr int ID_BROWSE_REPORT = 1006;
inline constexpr int ID_REPORT = 1007;
inline constexpr int ID_REPORT_LABEL = 1008;
inline constexpr int ID_ABOUT = 1009;
inline constexpr int ID_CANCEL = 1010;
inline constexpr int ID_ERROR_LIST = 1011;
inline constexpr int ID_ERROR_LABEL = 1012;
inline constexpr int ID_VERSION_LINE = 1013;
inline constexpr int ID_SERVER_URL_LABEL = 1014;
inline constexpr int ID_SERVER_URL = 1015;
inline constexpr int ID_CHECK_HTTP = 1016;
inline constexpr int ID_DOCUMENT_ROOT = 1017;
inline constexpr int ID_DOCUMENT_ROOT_LABEL = 1018;
inline constexpr int ID_TOP_HTML = 1021;
inline constexpr int ID_TOP_HTML_LABEL = 1022;
inline constexpr int ID_SERVER_ROOT_CHOOSER = 1023;    // opens a folder chooser for 1003
inline constexpr int ID_DOCUMENT_ROOT_CHOOSER = 1024;  // opens a folder chooser for 1017
inline constexpr int ID_FINDINGS = 1025;               // opens the findings window

// About dialog "About Vexlink".
inline constexpr int ID_ABOUT_OKAY = 1000;
inline constexpr int ID_ABOUT_TITLE = 1001;
inline constexpr int ID_ABOUT_ICON = 1002;

// The object name of the window with this id.
inline QString IdName(int id) { return QStringLiteral("id%1").arg(id); }

// The dialog's control with this id, as a W.
template <class W>
W* ControlOf(QWidget* dialog, int id) {
    return dialog->findChild<W*>(IdName(id), Qt::FindDirectChildrenOnly);
}

// A text of the system's (a file name, a message) as a widget shows it.
inline QString Local(const std::string& text) { return QString::fromLocal8Bit(text); }
