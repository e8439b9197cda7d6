// Browse Report and Exit of the main dialog, and the program's start with and without a
// display.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/dialog/main_dialog.h"
#include "config/data_lock.h"
#include "config/settings.h"
#include "dialog_test_support.h"
#include "support/temp_tree.h"

// Handed to posix_spawn below, so that the X server starts with this process's environment.
extern char** environ;

namespace {

// Sets an environment variable for the scope, or removes it (value null).
class ScopedEnv {
  public:
    // The old value is copied before the change, because the pointer from getenv may not outlive
    // setenv. An empty old_ means the variable was unset, which differs from set to an empty
    // string.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    // Scopes in one block end in reverse order, so nested changes of the same variable unwind to
    // the first value.
    ~ScopedEnv() {
        if (old_) {
            setenv(name_.c_str(), old_->c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }
    // A copy would restore the variable a second time, possibly over a newer value.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> old_;
};

// Signal 0 only asks whether the process exists. A zombie still does, so ESRCH comes only once the
// child has ended and its parent has waited for it.
bool Reaped(pid_t pid) { return kill(pid, 0) == -1 && errno == ESRCH; }

// An X display number no server uses on this machine.
int FreeDisplayNumber() {
    // A number counts as free when both its socket and its lock file are missing. Numbers 90 to
    // 399 are tried; callers must check for -1.
    for (int n = 90; n < 400; ++n) {
        std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
        std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
        if (access(socket.c_str(), F_OK) != 0 && access(lock.c_str(), F_OK) != 0) return n;
    }
    return -1;
}

// Runs a small script in place of a real viewer and compares what it was given. The argument count
// in its output shows that a file name with a space arrives as one argument, and that a missing
// report file still arrives as one empty argument.
TEST(BrowseReport, StartsTheViewerWithTheReportFileAndReapsIt) {
    TempTree data;
    // The viewer writes its argument count and arguments, one per line.
    data.Write(
        "bin/show-report",
        "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"[$a]\"; done; } > \"$0.out\"\n");
    // The script needs its execute bits both when named by its path and when looked up along PATH.
    chmod(data.Path("bin/show-report").c_str(), 0755);
    // The old PATH stays behind the test's directory, so ordinary commands are still found. The
    // temporary string may go after this line, as setenv copies the value.
    ScopedEnv path("PATH", (data.Path("bin") + ":" + std::getenv("PATH")).c_str());
    struct Row {
        const char* what;
        std::string browser;
        // Index in the report list: 0 is Links, 1 is Orphans, 2 is None, whose key has no section
        // in the INI file.
        int selection;
        std::string expected;  // the viewer's output; empty: the viewer does not start
    } rows[] = {
        {"by its path", data.Path("bin/show-report"), 0, "1\n[/reports/links one.txt]\n"},
        {"along PATH", "show-report", 0, "1\n[/reports/links one.txt]\n"},
        // A relative report file is in the data directory, where the report was written.
        {"the chosen definition", "show-report", 1, "1\n[" + data.Path("orphans.txt") + "]\n"},
        {"no report file", "show-report", 2, "1\n[]\n"},
        {"a viewer that is missing", "no-such-viewer-here", 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Without this a row could pass on the output of the row before it.
        std::remove(data.Path("bin/show-report.out").c_str());
        data.Write("Vexlink.INI", "[Vexlink]\nBrowser=" + row.browser +
                                      "\nReportDesc1=Links\nReportKey1=Links\n"
                                      "ReportDesc2=Orphans\nReportKey2=Orphans\n"
                                      "ReportDesc3=None\nReportKey3=None\n"
                                      "[Links]\nReport=/reports/links one.txt\n"
                                      "[Orphans]\nReport=orphans.txt\n");
        // Opened anew for each row, after the INI file is written, so that it works with this
        // row's Browser.
        std::unique_ptr<MainDialog> dialog(OpenMain(nullptr, InfoFor(data.Root())));
        Control<QComboBox>(dialog.get(), ID_REPORT)->setCurrentIndex(row.selection);
        QTest::mouseClick(Control<QPushButton>(dialog.get(), ID_BROWSE_REPORT), Qt::LeftButton);
        pid_t pid = dialog->LastViewer();
        // A viewer that cannot start leaves no process and no text on the status line.
        if (row.expected.empty()) {
            EXPECT_EQ(pid, -1);
            EXPECT_TRUE(Control<QLabel>(dialog.get(), ID_STATUS_LINE)->text().isEmpty());
            continue;
        }
        ASSERT_GT(pid, 0);
        // Waiting for the reaping also makes the next check sound: the script has ended by then,
        // so its output file is complete.
        ASSERT_TRUE(WaitFor([&] { return Reaped(pid); }, 10000));  // no zombie is left
        EXPECT_EQ(data.Read("bin/show-report.out"), row.expected);
    }
}

// A search while another run used the data directory wrote the same report and debug log.
TEST(SearchCommand, RefusedWhileAnotherRunUsesTheDataDirectory) {
    TempTree data({{"docs/index.html", "<a href=\"index.html\">i</a>"}});
    data.Write("Vexlink.INI", "[Vexlink]\nServerRoot=" + data.Root() +
                                  "\nDocumentRoot=" + data.Path("docs") + "\n");
    std::unique_ptr<MainDialog> dialog(OpenMain(nullptr, InfoFor(data.Root())));
    // Stands in for the other run: the lock is held through a separate object on the same data
    // path.
    auto other = std::make_unique<DataDirLock>(dialog->DataPath());
    ASSERT_TRUE(other->Held());
    QTest::mouseClick(Control<QPushButton>(dialog.get(), ID_SEARCH), Qt::LeftButton);
    EXPECT_EQ(Control<QLabel>(dialog.get(), ID_STATUS_LINE)->text().toStdString(),
              "Another Vexlink run is using " + data.Root());
    // The refusal must leave the dialog usable, with no search running and the button enabled for
    // the second click below.
    EXPECT_FALSE(dialog->SearchRunning());
    EXPECT_TRUE(Control<QPushButton>(dialog.get(), ID_SEARCH)->isEnabled());

    other.reset();  // the other run ends: the search goes, and frees the directory at its end
    QTest::mouseClick(Control<QPushButton>(dialog.get(), ID_SEARCH), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] {
        QStringList lines = Lines(dialog.get(), ID_PROGRESS_LIST);
        return !lines.isEmpty() && lines.back().endsWith(QLatin1String("] Finished"));
    }));
    // Taking the lock afresh shows that the finished search let go of it; the temporary releases
    // it again at once.
    EXPECT_TRUE(DataDirLock(dialog->DataPath()).Held());
}

// The click is queued by a zero timer because it has to happen inside the event loop: a request to
// quit made before exec would be lost.
TEST(ExitCommand, EndsTheEventLoopWithCodeZero) {
    TempTree data;
    std::unique_ptr<MainDialog> dialog(OpenMain(nullptr, InfoFor(data.Root())));
    QTimer::singleShot(
        0, [&] { QTest::mouseClick(Control<QPushButton>(dialog.get(), ID_EXIT), Qt::LeftButton); });
    // Turns a hang into a failure: if the button does not end the loop within ten seconds, exec
    // returns 99 instead of 0.
    QTimer::singleShot(10000, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(QApplication::exec(), 0);

    // Closing the window from its frame does the same.
    QTimer::singleShot(0, [&] { dialog->close(); });
    // The same guard for the second loop, which needs its own full ten seconds.
    QTimer::singleShot(10000, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(QApplication::exec(), 0);
}

// Usage errors end with status 2 and a hint at the help; a missing display ends with status 1. The
// last two rows tell an option without a value from one whose value is empty.
TEST(Program, RefusesUnknownArgumentsAndMissingDisplays) {
    struct Row {
        std::vector<std::string> args;
        int status;
        const char* message;
    } rows[] = {
        {{"--frobnicate"}, 2, "unknown option --frobnicate"},
        {{"--data-dir"}, 2, "missing value for --data-dir"},
        {{"--data-dir="}, 2, "empty value for --data-dir"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        RunResult r = RunProgram(VEXLINK_BINARY, row.args, 60);
        EXPECT_EQ(r.status, row.status) << r.err;
        EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Try 'vexlink --help' for the options."), std::string::npos);
    }
    // All three variables are removed, since one left over from the developer's session could give
    // the program a display after all.
    ScopedEnv platform("QT_QPA_PLATFORM", nullptr);
    ScopedEnv display("DISPLAY", nullptr);
    ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    TempTree data;
    RunResult r = RunProgram(VEXLINK_BINARY, {"--data-dir", data.Root()}, 60);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("no display"), std::string::npos) << r.err;
}

TEST(Program, ADisplayThatCannotBeReachedEndsWithTheMessage) {
    // Broke: with DISPLAY naming no X server the toolkit aborted with a core dump (134).
    int n = FreeDisplayNumber();
    // With -1 the display name would become ":-1", and the rows would no longer test a well-formed
    // name without a server.
    ASSERT_GT(n, 0);
    std::string none = ":" + std::to_string(n);
    struct Row {
        const char* platform;  // QT_QPA_PLATFORM, null: unset
        std::string display;   // DISPLAY, empty: unset
        std::string detail;
    } rows[] = {
        {nullptr, "", "(DISPLAY is not set)"},
        {nullptr, none, "(cannot connect to the X display " + none + ")"},
        {"xcb", none, "(cannot connect to the X display " + none + ")"},
        {nullptr, "not a display", "(cannot connect to the X display not a display)"},
    };
    // A Wayland session on the machine would otherwise offer another way to open the dialog, and
    // the X display would not decide the outcome.
    ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    ScopedEnv session("XDG_SESSION_TYPE", nullptr);
    TempTree data;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.display + " " + (row.platform ? row.platform : "-"));
        ScopedEnv platform("QT_QPA_PLATFORM", row.platform);
        // An empty string in the row means unset here, so null is passed to remove the variable.
        ScopedEnv display("DISPLAY", row.display.empty() ? nullptr : row.display.c_str());
        RunResult r = RunProgram(VEXLINK_BINARY, {"--data-dir", data.Root()}, 60);
        EXPECT_EQ(r.status, 1) << r.err;
        // Compares the whole of the error output, so an extra line from the toolkit fails the test
        // too. For display :90 the detail reads "(cannot connect to the X display :90)".
        EXPECT_EQ(r.err, "vexlink: no display to open the dialog on " + row.detail +
                             "; use 'vexlink --batch' to search without a window\n");
    }
}

TEST(Program, OpensOnAnXDisplayThatIsThere) {
    // The check before the toolkit starts must not refuse a display that works.
    if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "no Xvfb to run an X server";
    int n = FreeDisplayNumber();
    ASSERT_GT(n, 0);
    std::string display = ":" + std::to_string(n);
    // The list must end with a null pointer. The "-nolisten tcp" pair keeps the server to local
    // connections.
    const char* argv[] = {"Xvfb", display.c_str(), "-nolisten", "tcp", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 2 of the server goes to /dev/null, which keeps its messages out of the test's
    // output.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t server = -1;
    ASSERT_EQ(
        posix_spawn(&server, "/usr/bin/Xvfb", &actions, nullptr, const_cast<char**>(argv), environ),
        0);
    posix_spawn_file_actions_destroy(&actions);
    std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The server needs a moment before it accepts connections; its socket file is the sign. The
    // wait gives up after 20 seconds, and the program's run below then fails the test.
    while (access(socket.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    TempTree data;
    data.Write("Vexlink.INI", "[Vexlink]\nServerRoot=/srv/www\n");
    ScopedEnv platform("QT_QPA_PLATFORM", nullptr);
    ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    ScopedEnv session("XDG_SESSION_TYPE", nullptr);
    ScopedEnv x("DISPLAY", display.c_str());
    // With this directory set the program is expected to save its pictures and end by itself, so
    // nobody has to close the dialog.
    ScopedEnv shots("VEXLINK_SCREENSHOT_DIR", data.Path("shots").c_str());
    // On X11 the toolkit talks to D-Bus, whose library keeps a buffer for the life of the
    // process: a sanitizer build must not count it as the program's leak.
    data.Write("lsan.supp", "leak:libregina\nleak:libdbus-1\n");
    std::string suppressions = "suppressions=" + data.Path("lsan.supp");
    ScopedEnv leaks("LSAN_OPTIONS", suppressions.c_str());
    RunResult r = RunProgram(VEXLINK_BINARY, {"--data-dir", data.Root()}, 60);
    // The server is stopped before the results are checked. Keep ASSERT macros out of the stretch
    // from its start to here: an early return would leave it running.
    kill(server, SIGTERM);
    // Collects the ended server, so that no zombie stays behind in the test process.
    waitpid(server, nullptr, 0);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(data.Exists("shots/main.png"));
}

TEST(Program, OpensBothDialogsAndSavesTheirPictures) {
    TempTree data;
    data.Write("Vexlink.INI", "[Vexlink]\nServerRoot=/srv/www\nReportDesc1=Links\n");
    // Qt's offscreen platform draws into memory, so this test needs no X server.
    ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
    ScopedEnv shots("VEXLINK_SCREENSHOT_DIR", data.Path("shots").c_str());
    RunResult r = RunProgram(VEXLINK_BINARY, {"--data-dir=" + data.Root()}, 60);
    EXPECT_EQ(r.status, 0) << r.err;
    QImage main(QString::fromStdString(data.Path("shots/main.png")));
    QImage about(QString::fromStdString(data.Path("shots/about.png")));
    // QImage is null for a missing file as well as for an unreadable one, so these checks cover
    // both before the sizes are used.
    ASSERT_FALSE(main.isNull());
    ASSERT_FALSE(about.isNull());
    // The dialogs keep the template's proportions: 421 x 198 and 226 x 122 units.
    EXPECT_GT(main.width(), 2 * main.height() - main.height() / 4);
    // By the template the widths are 421 against 226 units; only their order is checked, because
    // pixel sizes depend on the font.
    EXPECT_GT(main.width(), about.width());
}

}  // namespace
