#include "app/dialog/dialog_main.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app/dialog/about_dialog.h"
#include "app/dialog/dialog_ids.h"
#include "app/dialog/findings_window.h"
#include "app/dialog/main_dialog.h"
#include "base/status.h"
#include "config/data_dir.h"
#include "config/settings.h"

#ifdef VEXLINK_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace {

int Usage(const char* problem, const char* detail) {
    std::fprintf(stderr, "vexlink: %s%s\nTry 'vexlink --help' for the options.\n", problem, detail);
    return 2;
}

// Parses the dialog's command line; returns an exit code when the program must stop, or -1.
int ParseOptions(int argc, char** argv, std::string* dataDir) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const char* value = nullptr;
        if (std::strcmp(arg, "--data-dir") == 0) {
            if (i + 1 >= argc) return Usage("missing value for ", arg);
            value = argv[++i];
        } else if (std::strncmp(arg, "--data-dir=", 11) == 0) {
            value = arg + 11;
        } else {
            return Usage("unknown option ", arg);
        }
        if (value[0] == '\0') return Usage("empty value for ", "--data-dir");
        *dataDir = value;
    }
    return -1;
}

// Whether every platform the toolkit will try is its X11 one ("xcb"): those of QT_QPA_PLATFORM
// (";"-separated, each perhaps with ":" and options), else Wayland and then X11 in a Wayland
// session, else X11.
bool OnlyX11Platforms() {
    const char* chosen = std::getenv("QT_QPA_PLATFORM");
    if (chosen == nullptr || chosen[0] == '\0') {
        const char* session = std::getenv("XDG_SESSION_TYPE");
        return session == nullptr || std::strcmp(session, "wayland") != 0;
    }
    std::string list = chosen;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = list.find(';', start);
        std::string item = list.substr(start, end == std::string::npos ? end : end - start);
        item = item.substr(0, item.find(':'));
        if (item != "xcb") return false;
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

// Why the dialog cannot be shown, or empty when it can as far as can be known beforehand. The
// toolkit aborts the program when it cannot open its platform, so a display that must be X11 is
// connected to first, as the toolkit's X11 platform connects (the same library and the same
// display name); other platforms are left to the toolkit.
std::string DisplayProblem() {
    if (!OnlyX11Platforms()) return {};
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || display[0] == '\0') return "DISPLAY is not set";
#ifdef VEXLINK_HAVE_XCB
    xcb_connection_t* connection = xcb_connect(display, nullptr);
    bool failed = xcb_connection_has_error(connection) != 0;
    xcb_disconnect(connection);
    if (failed) return std::string("cannot connect to the X display ") + display;
#endif
    return {};
}

// Lets the event loop run for a moment, so that windows are shown and painted.
void Settle(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// A path in the home folder as "~/...", short enough for the status line.
std::string HomeShort(const std::string& path) {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') return path;
    std::string prefix = home;
    if (prefix.back() != '/') prefix += '/';
    return path.compare(0, prefix.size(), prefix) == 0 ? "~/" + path.substr(prefix.size()) : path;
}

// One line of a text file of the dialog's state: control characters, tabs included, escaped.
QByteArray Field(const QString& text) {
    return QByteArray::fromStdString(EscapeControls(text.toLocal8Bit().toStdString()));
}

// Appends to dir/dialog.txt what the main dialog shows, under the heading [when]: the data
// directory, the fields, the report definitions, the status line, whether the findings window
// is open. One "name=value" line each, control characters escaped.
bool RecordState(MainDialog* main, const QString& dir, const char* when) {
    QFile state(dir + QStringLiteral("/dialog.txt"));
    if (!state.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
    state.write(QByteArray("[") + when + "]\n");
    state.write("Data directory=" + Field(QString::fromLocal8Bit(main->DataPath())) + "\n");
    const std::pair<const char*, int> fields[] = {{"Server Root", ID_SERVER_ROOT},
                                                  {"Server URL", ID_SERVER_URL},
                                                  {"Document Root", ID_DOCUMENT_ROOT},
                                                  {"Top HTML", ID_TOP_HTML}};
    for (const auto& [name, id] : fields) {
        state.write(QByteArray(name) + "=" + Field(ControlOf<QLineEdit>(main, id)->text()) + "\n");
    }
    auto* report = ControlOf<QComboBox>(main, ID_REPORT);
    state.write("Reports=" + QByteArray::number(report->count()) + "\n");
    state.write("Report=" + Field(report->currentText()) + "\n");
    state.write("Status line=" + Field(ControlOf<QLabel>(main, ID_STATUS_LINE)->text()) + "\n");
    state.write(QByteArray("Findings window=") +
                (main->Findings()->isVisible() ? "shown" : "hidden") + "\n");
    return state.error() == QFileDevice::NoError;
}

// Saves pictures of both dialogs and of the screen into dir (main.png, about.png, screen.png)
// and what the main dialog shows (dialog.txt), then ends: the screenshot script uses it to
// compare the dialogs with their layout.
int SaveScreenshots(MainDialog* main, const QString& dir) {
    QDir().mkpath(dir);
    Settle(500);
    bool saved = RecordState(main, dir, "opened");
    saved = main->grab().save(dir + QStringLiteral("/main.png")) && saved;
    AboutDialog* about = OpenAbout(main);
    if (about == nullptr) return 1;
    Settle(500);
    saved = about->grab().save(dir + QStringLiteral("/about.png")) && saved;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        saved = screen->grabWindow(0).save(dir + QStringLiteral("/screen.png")) && saved;
    }
    about->close();
    return saved ? 0 : 1;
}

// Presses Search, waits for the search's end (at most limitSeconds), and saves into dir what
// the dialog and the findings window then show: dialog.txt (section [searched]),
// searched.png and findings.png (the windows), findings.tsv (the findings table's rows in
// the order of view, tab-separated: kind, document, line, link, reason). The package test
// and the README's pictures use it.
int SearchAndSave(MainDialog* main, const QString& dir, int limitSeconds) {
    ControlOf<QPushButton>(main, ID_SEARCH)->click();
    QElapsedTimer clock;
    clock.start();
    // A search that did not start (its reason is in the status line) has nothing to wait for.
    while (main->LastSearch() != nullptr && !main->FindingsShown() &&
           clock.elapsed() < limitSeconds * 1000LL) {
        Settle(100);
    }
    Settle(500);
    bool saved = RecordState(main, dir, "searched");
    saved = main->grab().save(dir + QStringLiteral("/searched.png")) && saved;
    saved = main->Findings()->grab().save(dir + QStringLiteral("/findings.png")) && saved;
    QFile table(dir + QStringLiteral("/findings.tsv"));
    if (!table.open(QIODevice::WriteOnly)) return 1;
    const QAbstractItemModel* view = main->Findings()->Table()->model();
    for (int row = 0; row < view->rowCount(); ++row) {
        QByteArray line;
        for (int column = 0; column < view->columnCount(); ++column) {
            if (column > 0) line += '\t';
            line += Field(view->index(row, column).data().toString());
        }
        table.write(line + "\n");
    }
    return saved && main->FindingsShown() ? 0 : 1;
}

}  // namespace

int RunDialog(int argc, char** argv) {
    std::string dataDir;
    int stop = ParseOptions(argc, argv, &dataDir);
    if (stop >= 0) return stop;
    DataDirChoice choice = ChooseDataDir(dataDir);
    std::string problem = DisplayProblem();
    if (!problem.empty()) {
        std::fprintf(stderr,
                     "vexlink: no display to open the dialog on (%s); "
                     "use 'vexlink --batch' to search without a window\n",
                     problem.c_str());
        return 1;
    }

    // A new user's first start: the configuration folder gets the starter profile.
    MainFormInfo info;
    info.dataPath = choice.path;
    if (choice.source == DataDirSource::kUserConfig) {
        FirstStart first = PrepareUserDataDir(choice.path, InstalledExamplesDir());
        info.startNote =
            first.created ? "New profile " + HomeShort(ProfileFileIn(choice.path)) : first.problem;
    }

    QApplication app(argc, argv);
    MainDialog* main = OpenMain(nullptr, info);
    if (main == nullptr) return 1;
    std::unique_ptr<MainDialog> owner(main);

    const char* shots = std::getenv("VEXLINK_SCREENSHOT_DIR");
    if (shots != nullptr && shots[0] != '\0') {
        const QString dir = QString::fromLocal8Bit(shots);
        int rc = SaveScreenshots(main, dir);
        const char* search = std::getenv("VEXLINK_SCREENSHOT_SEARCH");
        if (rc == 0 && search != nullptr && search[0] != '\0') {
            rc = SearchAndSave(main, dir, 300);
            // The search has ended; nothing of it runs on while the program ends.
            if (main->LastSearch() != nullptr) main->LastSearch()->Wait();
        }
        return rc;
    }

    return RunMainLoop(*main);
}

int RunMainLoop(const MainDialog& main) {
    int rc = QApplication::exec();
    if (main.SearchRunning()) {
        // Closing while a search runs ends the program at once: the job is not finished and
        // its report is not completed. Nothing of it is waited for, and nothing is torn down
        // under the running worker.
        std::fflush(nullptr);
        std::_Exit(rc);
    }
    return rc;
}
