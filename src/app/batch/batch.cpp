#include "app/batch/batch.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "base/status_queue.h"
#include "config/data_lock.h"
#include "config/settings.h"
#include "job/search.h"
#include "log/debug_log.h"

namespace {

struct BatchOptions {
    std::string dataDir;
    std::optional<std::string> serverRoot, serverURL, documentRoot, topHTML;
    std::optional<int> report;
    std::optional<bool> checkHTTP;
    bool allTags = false;
    bool quiet = false;
};

int Usage(const char* problem, const char* detail) {
    std::fprintf(stderr, "vexlink: %s%s\nTry 'vexlink --help' for the options.\n", problem, detail);
    return BATCH_BAD_START;
}

// Parses argv; returns an exit status when the program must stop now, or -1 to go on.
int ParseOptions(int argc, char** argv, BatchOptions* opts) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool hasValue = false;
        auto eq = arg.find('=');
        if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            hasValue = true;
        }
        auto takeValue = [&](std::string* out) -> bool {
            if (hasValue) {
                *out = value;
                return true;
            }
            if (i + 1 >= argc) return false;
            *out = argv[++i];
            return true;
        };
        std::string v;
        if (arg == "--batch") {
            continue;
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(UsageText(), stdout);
            return 0;
        } else if (arg == "--version") {
            std::printf("Vexlink Version %s\n", VEXLINK_VERSION);
            return 0;
        } else if (arg == "--quiet" || arg == "-q") {
            opts->quiet = true;
        } else if (arg == "--check-http") {
            opts->checkHTTP = true;
        } else if (arg == "--no-check-http") {
            opts->checkHTTP = false;
        } else if (arg == "--all-tags") {
            opts->allTags = true;
        } else if (arg == "--data-dir" || arg == "--server-root" || arg == "--server-url" ||
                   arg == "--document-root" || arg == "--top-html" || arg == "--report") {
            if (!takeValue(&v)) return Usage("missing value for ", arg.c_str());
            if (arg == "--data-dir") {
                if (v.empty()) return Usage("empty value for ", arg.c_str());
                opts->dataDir = v;
            } else if (arg == "--server-root") {
                opts->serverRoot = v;
            } else if (arg == "--server-url") {
                opts->serverURL = v;
            } else if (arg == "--document-root") {
                opts->documentRoot = v;
            } else if (arg == "--top-html") {
                opts->topHTML = v;
            } else {
                char* end = nullptr;
                long n = std::strtol(v.c_str(), &end, 10);
                if (v.empty() || *end != '\0' || n < 1 || n > 100000) {
                    return Usage("--report needs a report number from 1 on, not ", v.c_str());
                }
                opts->report = static_cast<int>(n);
            }
        } else {
            return Usage("unknown option ", argv[i]);
        }
    }
    return -1;
}

}  // namespace

const char* UsageText() {
    return "Usage: vexlink [--data-dir DIR]\n"
           "       vexlink --batch [options]\n"
           "\n"
           "Without --batch, Vexlink opens its main dialog \"HTML Search\".\n"
           "With --batch it runs one search without any window: the fields of the dialog are\n"
           "taken from the profile (DIR/Vexlink.INI), then from the options below; every status\n"
           "line is printed in order, then one line beginning with \"Summary:\".\n"
           "\n"
           "Options:\n"
           "  --data-dir DIR        directory of Vexlink.INI and of the debug log VEXLINK.DBG\n"
           "                        (default: $VEXLINK_HOME, else the program's directory)\n"
           "  --server-root DIR     the web server's root directory (profile key ServerRoot)\n"
           "  --server-url URL      the site's own address, e.g. http://www.example.org\n"
           "                        (profile key ServerURL)\n"
           "  --document-root DIR   the directory that is walked (profile key DocumentRoot)\n"
           "  --top-html NAME       the site's top page, handed to the report macros\n"
           "                        (profile key TopHTML)\n"
           "  --report N            report definition N, counted from 1 (default ReportDefault)\n"
           "  --check-http          check links to other web servers with HEAD requests\n"
           "  --no-check-http       do not check them (default: profile key CheckLinks)\n"
           "  --all-tags            take the links of every tag that loads or leads somewhere\n"
           "                        (SCRIPT, IFRAME, VIDEO, srcset, ...), not only the six of\n"
           "                        A, IMG, LINK, FORM, ISINDEX, BODY (profile key LinkTags=All)\n"
           "  --quiet               print only the error lines and the summary\n"
           "  --help                show this text and exit\n"
           "  --version             show the version and exit\n"
           "\n"
           "Relative paths in the profile are taken from DIR; those of the options from the\n"
           "current directory. The report is written beside the report file and takes its\n"
           "place when it ends normally; when it fails or is cancelled the old one stays.\n"
           "One run at a time uses a data directory: a second one is refused with\n"
           "\"Another Vexlink run is using DIR\" (the lock file is DIR/.vexlink.lock).\n"
           "\n"
           "Exit status (batch): 0 nothing broken; 1 a broken local link, a failed remote\n"
           "check or an error line (a report that cannot be written is one); 2 a bad command\n"
           "line or a run that cannot start (no profile, no such report definition, no\n"
           "document root, another run on DIR); 130 cancelled with Ctrl-C (SIGINT), 143 with\n"
           "SIGTERM, 129 with SIGHUP: the job is cancelled and \"Cancelled\" printed; a second\n"
           "signal ends the program at once.\n";
}

namespace {

// The signals that end a batch run: each cancels the job; a second one ends the program at
// once.
sigset_t EndingSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

// The exit status of a run ended by a signal: 128 + its number (130, 143, 129).
int CancelledStatus(int signal) { return 128 + signal; }

// Ends the program at once by the signal, as its default action does.
[[noreturn]] void EndBySignal(int signal) {
    std::fflush(nullptr);
    std::signal(signal, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    raise(signal);
    _exit(CancelledStatus(signal));  // a handler put in place meanwhile did not end it
}

// A signal that has arrived, or 0.
int TakeSignal(const sigset_t& set) {
    timespec now{0, 0};
    for (;;) {
        int signal = sigtimedwait(&set, nullptr, &now);
        if (signal > 0) return signal;
        if (errno != EINTR) return 0;
    }
}

int StartFailure(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    return BATCH_BAD_START;
}

// Checks what a run needs before it starts: a line on standard error and BATCH_BAD_START when
// it cannot work, else -1.
int CheckProfile(const std::string& profile) {
    struct stat st {};
    if (stat(profile.c_str(), &st) != 0) {
        return StartFailure("No profile " + profile + ": " + std::strerror(errno) +
                            " (the data directory is --data-dir, else $VEXLINK_HOME, else the "
                            "program's directory)");
    }
    if (!S_ISREG(st.st_mode) || access(profile.c_str(), R_OK) != 0) {
        return StartFailure("The profile " + profile + " cannot be read" +
                            (S_ISREG(st.st_mode) ? std::string(": ") + std::strerror(errno)
                                                 : std::string(": not a regular file")));
    }
    return -1;
}

// The report definition the run uses (index into the profile's list, or -1 for none when the
// profile has no report definitions and none was asked for), or BATCH_BAD_START.
int ChooseReport(const BatchOptions& opts, const MainSection& main, const std::string& profile,
                 int* selection) {
    const int count = static_cast<int>(main.reportDescriptions.size());
    std::string has = "; the profile " + profile + " has " +
                      (count == 0   ? std::string("none")
                       : count == 1 ? std::string("one")
                                    : std::to_string(count));
    if (opts.report) {
        if (*opts.report > count) {
            return StartFailure("--report " + std::to_string(*opts.report) +
                                " names no report definition" + has);
        }
        *selection = *opts.report - 1;
    } else if (count == 0) {
        *selection = -1;  // no report definitions: the search runs without a report
        return -1;
    } else if (main.reportSelection < 0) {
        return StartFailure("ReportDefault=" + std::to_string(main.reportDefault) +
                            " names no report definition" + has);
    } else {
        *selection = main.reportSelection;
    }
    return -1;
}

}  // namespace

int RunBatch(int argc, char** argv) {
    BatchOptions opts;
    int stop = ParseOptions(argc, argv, &opts);
    if (stop >= 0) return stop;

    std::string dataPath = ResolveDataPath(opts.dataDir);
    std::string profile = ProfileFileIn(dataPath);
    if (int bad = CheckProfile(profile); bad >= 0) return bad;

    // One run at a time on a data directory: its report and its debug log are this run's.
    DataDirLock lock(dataPath);
    if (lock.Busy()) return StartFailure(lock.BusyText());

    MainSection main = LoadMainSection(profile);
    ConfigureDebugLog(main.settings.debug, dataPath);

    // The Search command's request, with the profile and the options in place of the fields.
    // The profile's relative paths are taken from the data directory, the options' from the
    // current directory.
    SearchRequest request;
    request.settings = main.settings;
    if (opts.checkHTTP) request.settings.checkLinks = *opts.checkHTTP;
    if (opts.allTags) request.settings.allLinkTags = true;
    request.serverRoot = opts.serverRoot.value_or(main.serverRoot);
    request.serverURL = opts.serverURL.value_or(main.serverURL);
    request.documentRoot = opts.documentRoot.value_or(main.documentRoot);
    request.topHTML = opts.topHTML.value_or(main.topHTML);
    int selection = -1;
    if (int bad = ChooseReport(opts, main, profile, &selection); bad >= 0) return bad;
    request.report = LoadReportDefinition(profile, selection);
    if (selection >= 0) {
        request.reportDescription = main.reportDescriptions[static_cast<std::size_t>(selection)];
        if (request.report.reportFile.empty()) {
            return StartFailure("Report definition " + std::to_string(selection + 1) +
                                " names no report file (key Report of section [" +
                                request.report.section + "] in " + profile + ")");
        }
    }
    if (!request.serverRoot.empty()) {
        struct stat st {};
        if (stat(request.documentRoot.c_str(), &st) != 0) {
            return StartFailure("The document root " + request.documentRoot +
                                " cannot be walked: " + std::strerror(errno));
        }
        if (!S_ISDIR(st.st_mode)) {
            return StartFailure("The document root " + request.documentRoot +
                                " cannot be walked: " + std::strerror(ENOTDIR));
        }
    }

    StatusQueue queue;
    MsgLog("HWND=0");
    // Ctrl-C, SIGTERM and SIGHUP are taken by this thread from the queue of pending signals:
    // blocked here before the worker starts, they stay blocked in every thread of the job, so
    // that no handler (the REXX interpreter installs its own while a macro runs) ever sees one.
    const sigset_t ending = EndingSignals();
    sigset_t previousMask;
    pthread_sigmask(SIG_BLOCK, &ending, &previousMask);
    StartResult started = StartSearch(request, queue);
    if (!started.search) {
        pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
        std::fprintf(stderr, "%s\n", StartErrorText(started.error));
        return BATCH_BAD_START;
    }
    SearchHandle& search = *started.search;

    bool errorShown = false;
    int cancelledBy = 0;  // the signal that cancelled the job
    for (;;) {
        if (int signal = TakeSignal(ending)) {
            if (cancelledBy != 0) EndBySignal(signal);
            cancelledBy = signal;
            search.Cancel();
        }
        auto message = queue.Pop(std::chrono::milliseconds(100));
        if (!message) continue;
        StatusType type = message->Type();
        std::string line = message->Line();
        if (type == StatusType::kError) errorShown = true;
        if (!line.empty() && (!opts.quiet || type == StatusType::kError)) {
            std::fputs(line.c_str(), stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
        }
        if (type == StatusType::kFinished) break;
    }
    search.Wait();
    if (const auto& fatal = search.Fatal()) {
        std::fputs(fatal->first.c_str(), stdout);
        std::fflush(nullptr);
        return fatal->second;
    }

    if (cancelledBy != 0) {
        std::puts("Cancelled");
        std::fflush(stdout);
        return CancelledStatus(cancelledBy);
    }
    const ScanSummary& summary = search.Summary();
    std::puts(FormatSummary(summary).c_str());
    bool broken = summary.brokenLocal > 0 || summary.failedRemote > 0;
    return broken || errorShown ? BATCH_BROKEN : BATCH_CLEAN;
}
