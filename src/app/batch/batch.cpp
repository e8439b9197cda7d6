#include "app/batch/batch.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "base/status_queue.h"
#include "config/settings.h"
#include "job/search.h"
#include "log/debug_log.h"

namespace {

volatile std::sig_atomic_t sInterrupted = 0;

extern "C" void OnInterrupt(int) {
    sInterrupted = 1;
    std::signal(SIGINT, SIG_DFL);  // a second Ctrl-C ends the program at once
}

struct BatchOptions {
    std::string dataDir;
    std::optional<std::string> serverRoot, serverURL, documentRoot, topHTML;
    std::optional<int> report;
    std::optional<bool> checkHTTP;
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
           "  --quiet               print only the error lines and the summary\n"
           "  --help                show this text and exit\n"
           "  --version             show the version and exit\n"
           "\n"
           "Exit status (batch): 0 nothing broken; 1 a broken local link, a failed remote\n"
           "check or an error line; 2 a bad command line or a job that cannot start;\n"
           "130 cancelled with Ctrl-C.\n";
}

int RunBatch(int argc, char** argv) {
    BatchOptions opts;
    int stop = ParseOptions(argc, argv, &opts);
    if (stop >= 0) return stop;

    std::string dataPath = ResolveDataPath(opts.dataDir);
    std::string profile = ProfileFileIn(dataPath);
    MainSection main = LoadMainSection(profile);
    ConfigureDebugLog(main.settings.debug, dataPath);

    // The Search command's request, with the profile and the options in place of the fields.
    SearchRequest request;
    request.settings = main.settings;
    if (opts.checkHTTP) request.settings.checkLinks = *opts.checkHTTP;
    request.serverRoot = opts.serverRoot.value_or(main.serverRoot);
    request.serverURL = opts.serverURL.value_or(main.serverURL);
    request.documentRoot = opts.documentRoot.value_or(main.documentRoot);
    request.topHTML = opts.topHTML.value_or(main.topHTML);
    int selection = opts.report ? *opts.report - 1 : main.reportSelection;
    request.report = LoadReportDefinition(profile, selection);
    if (selection >= 0 && selection < static_cast<int>(main.reportDescriptions.size())) {
        request.reportDescription = main.reportDescriptions[static_cast<std::size_t>(selection)];
    }

    StatusQueue queue;
    MsgLog("HWND=0");
    sInterrupted = 0;
    auto previous = std::signal(SIGINT, OnInterrupt);
    StartResult started = StartSearch(request, queue);
    if (!started.search) {
        std::signal(SIGINT, previous);
        std::fprintf(stderr, "%s\n", StartErrorText(started.error));
        return BATCH_BAD_START;
    }
    SearchHandle& search = *started.search;

    bool errorShown = false;
    bool cancelled = false;
    for (;;) {
        if (sInterrupted != 0 && !cancelled) {
            cancelled = true;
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
    std::signal(SIGINT, previous);
    if (const auto& fatal = search.Fatal()) {
        std::fputs(fatal->first.c_str(), stdout);
        std::fflush(nullptr);
        return fatal->second;
    }

    if (cancelled) {
        std::puts("Cancelled");
        return BATCH_CANCELLED;
    }
    const ScanSummary& summary = search.Summary();
    std::puts(FormatSummary(summary).c_str());
    bool broken = summary.brokenLocal > 0 || summary.failedRemote > 0;
    return broken || errorShown ? BATCH_BROKEN : BATCH_CLEAN;
}
