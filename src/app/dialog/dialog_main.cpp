#include "app/dialog/dialog_main.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app/dialog/about_dialog.h"
#include "app/dialog/main_dialog.h"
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

// Saves pictures of both dialogs and of the screen into dir (main.png, about.png, screen.png)
// and ends: the screenshot script uses it to compare the dialogs with their layout.
int SaveScreenshots(MainDialog* main, const QString& dir) {
    QDir().mkpath(dir);
    Settle(500);
    bool saved = main->grab().save(dir + QStringLiteral("/main.png"));
    AboutDialog* about = OpenAbout(main);
    if (about == nullptr) return 1;
    Settle(500);
    saved = about->grab().save(dir + QStringLiteral("/about.png")) && saved;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        saved = screen->grabWindow(0).save(dir + QStringLiteral("/screen.png")) && saved;
    }
    return saved ? 0 : 1;
}

}  // namespace

int RunDialog(int argc, char** argv) {
    std::string dataDir;
    int stop = ParseOptions(argc, argv, &dataDir);
    if (stop >= 0) return stop;
    std::string dataPath = ResolveDataPath(dataDir);
    std::string problem = DisplayProblem();
    if (!problem.empty()) {
        std::fprintf(stderr,
                     "vexlink: no display to open the dialog on (%s); "
                     "use 'vexlink --batch' to search without a window\n",
                     problem.c_str());
        return 1;
    }

    QApplication app(argc, argv);
    MainFormInfo info;
    info.dataPath = dataPath;
    MainDialog* main = OpenMain(nullptr, info);
    if (main == nullptr) return 1;
    std::unique_ptr<MainDialog> owner(main);

    const char* shots = std::getenv("VEXLINK_SCREENSHOT_DIR");
    if (shots != nullptr && shots[0] != '\0') {
        return SaveScreenshots(main, QString::fromLocal8Bit(shots));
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
