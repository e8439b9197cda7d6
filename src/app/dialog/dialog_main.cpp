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

// Without a platform chosen and without a display to talk to, the toolkit would abort.
bool DisplayReachable() {
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v != nullptr && v[0] != '\0';
    };
    return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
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
    if (!DisplayReachable()) {
        std::fprintf(stderr,
                     "vexlink: no display to open the dialog on (DISPLAY is not set); "
                     "use 'vexlink --batch' to search without a window\n");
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
