#include "app/batch/batch.h"

#include "app/batch/findings_output.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "base/status.h"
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
    bool checkAnchors = false;
    bool quiet = false;
    bool verbose = false;
    std::optional<ListKinds> list;                  // --list KINDS
    std::optional<std::string> json;                // --json FILE ("-": standard output)
    FindingsFormat format = FindingsFormat::kText;  // --format FORMAT
    bool formatGiven = false;                       // --format given, text too
    std::optional<std::string> output;              // --output FILE ("-": standard output)
    std::optional<std::string> directory;           // the positional DIR: the document root
    std::optional<std::string> fixDiff;             // --fix-diff FILE
    bool fix = false;                               // --fix
    std::optional<std::string> cache;               // --cache FILE
    bool noCache = false;                           // --no-cache
    std::vector<std::string> excludes;              // --exclude REGEX, in the order given
    // The crawl of a URL.
    std::optional<unsigned long> maxPages;  // --max-pages N
    std::optional<unsigned> maxDepth;       // --max-depth N
    bool crawlHost = false;                 // --crawl-host
    bool ignoreRobots = false;              // --ignore-robots
    std::optional<std::string> against;     // --against DIR
    std::string firstCrawlOption;           // the first of these given, for its message
};

// A count option's value: a whole number from 0 (or 1) to max; nothing when it is none.
std::optional<unsigned long> CountValue(const std::string& text, unsigned long least,
                                        unsigned long max) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return std::nullopt;
    errno = 0;
    char* end = nullptr;
    unsigned long long n = std::strtoull(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || n < least || n > max) return std::nullopt;
    return static_cast<unsigned long>(n);
}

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
        } else if (arg == "--verbose" || arg == "-v") {
            opts->verbose = true;
        } else if (arg == "--check-http") {
            opts->checkHTTP = true;
        } else if (arg == "--no-check-http") {
            opts->checkHTTP = false;
        } else if (arg == "--all-tags") {
            opts->allTags = true;
        } else if (arg == "--check-anchors") {
            opts->checkAnchors = true;
        } else if (arg == "--fix") {
            opts->fix = true;
        } else if (arg == "--fix-diff") {
            if (!takeValue(&v)) return Usage("missing value for ", arg.c_str());
            if (v.empty() || v == "-")
                return Usage("--fix-diff needs a file name, not ", v.c_str());
            opts->fixDiff = v;
        } else if (arg == "--no-cache") {
            opts->noCache = true;
        } else if (arg == "--crawl-host" || arg == "--ignore-robots") {
            if (opts->firstCrawlOption.empty()) opts->firstCrawlOption = arg;
            (arg == "--crawl-host" ? opts->crawlHost : opts->ignoreRobots) = true;
        } else if (arg == "--max-pages" || arg == "--max-depth" || arg == "--against") {
            if (!takeValue(&v)) return Usage("missing value for ", arg.c_str());
            if (opts->firstCrawlOption.empty()) opts->firstCrawlOption = arg;
            if (arg == "--against") {
                if (v.empty()) return Usage("empty value for ", arg.c_str());
                opts->against = v;
            } else if (arg == "--max-pages") {
                opts->maxPages = CountValue(v, 1, 100000000);
                if (!opts->maxPages) {
                    return Usage("--max-pages needs a number of pages from 1 on, not ", v.c_str());
                }
            } else {
                std::optional<unsigned long> depth = CountValue(v, 0, 1000000);
                if (!depth)
                    return Usage("--max-depth needs a number of links from 0 on, not ", v.c_str());
                opts->maxDepth = static_cast<unsigned>(*depth);
            }
        } else if (arg == "--cache" || arg == "--exclude") {
            if (!takeValue(&v)) return Usage("missing value for ", arg.c_str());
            if (v.empty()) return Usage("empty value for ", arg.c_str());
            if (arg == "--cache") {
                opts->cache = v;
            } else {
                opts->excludes.push_back(v);
            }
        } else if (arg == "--list" || arg == "--json" || arg == "--format" || arg == "--output") {
            if (!takeValue(&v)) return Usage("missing value for ", arg.c_str());
            if (v.empty()) return Usage("empty value for ", arg.c_str());
            if (arg == "--json") {
                opts->json = v;
                continue;
            }
            if (arg == "--output") {
                opts->output = v;
                continue;
            }
            if (arg == "--format") {
                std::optional<FindingsFormat> format = ParseFindingsFormat(v);
                if (!format) {
                    return Usage("--format takes text, github, markdown or junit, not ", v.c_str());
                }
                opts->format = *format;
                opts->formatGiven = true;
                continue;
            }
            std::string bad;
            opts->list = ParseListKinds(v, &bad);
            if (!opts->list) {
                return Usage(
                    "--list takes broken, orphans, redirects, unverified, sitemap or all, not ",
                    bad.c_str());
            }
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
        } else if (arg.empty() || arg[0] != '-' || arg == "-") {
            if (opts->directory) return Usage("more than one directory given: ", argv[i]);
            opts->directory = arg;
        } else {
            return Usage("unknown option ", argv[i]);
        }
    }
    if (opts->quiet && opts->verbose) return Usage("--quiet and --verbose both given", "");
    if (opts->cache && opts->noCache) return Usage("--cache and --no-cache both given", "");
    if (opts->directory && opts->documentRoot) {
        return Usage("a directory and --document-root both given: ", opts->directory->c_str());
    }
    // Standard output holds one machine document at most.
    if (opts->json == "-" && opts->format != FindingsFormat::kText &&
        opts->output.value_or("-") == "-") {
        return Usage("--json - and --format both want standard output; ",
                     "give one of them a file (--json FILE or --output FILE)");
    }
    return -1;
}

}  // namespace

const char* UsageText() {
    return "Usage: vexlink [--data-dir DIR]\n"
           "       vexlink --batch [options] [DIR]\n"
           "\n"
           "Without --batch, Vexlink opens its main dialog \"HTML Search\".\n"
           "With --batch it runs one search without any window: the fields of the dialog are\n"
           "taken from the profile (DIR/Vexlink.INI), then from the options below. It prints\n"
           "the findings (broken links, failed remote checks, missing anchors), one line each,\n"
           "then one line beginning with \"Summary:\"; error lines go to standard error, and a\n"
           "terminal shows a live progress line. --verbose prints every status line instead.\n"
           "DIR is the document root to walk (as --document-root); the server root is then DIR\n"
           "too unless the profile or --server-root names one. DIR may also be an http or\n"
           "https URL: the site is then crawled from that page, every page in scope that links\n"
           "reach (the same scheme, host and port, under the URL's folder) is fetched and read\n"
           "as a document on disk is, and links in scope are found or broken by their answers.\n"
           "Without a profile in the data\n"
           "directory, a run with DIR uses the default settings, with the links of every tag\n"
           "(LinkTags=All).\n"
           "\n"
           "Options:\n"
           "  --data-dir DIR        directory of Vexlink.INI and of the debug log VEXLINK.DBG\n"
           "                        (default: $VEXLINK_HOME, else the program's directory\n"
           "                        when it holds a Vexlink.INI, else\n"
           "                        ${XDG_CONFIG_HOME:-$HOME/.config}/vexlink)\n"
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
           "  --check-anchors       check the \"#name\" of local links against the ids and\n"
           "                        <a name> anchors of the document they lead to (profile key\n"
           "                        CheckAnchors); the summary then counts missing anchors\n"
           "  --cache FILE          keep the outcomes of remote checks in FILE between runs\n"
           "                        (profile key HTTPCache, default vexlink-cache.sqlite in\n"
           "                        the data directory): an OK outcome younger than\n"
           "                        HTTPCacheAge (default 1d) is reused without a request\n"
           "  --no-cache            neither read nor write the cache in this run\n"
           "  --exclude REGEX       do not request the remote URLs that REGEX (RE2 syntax)\n"
           "                        matches anywhere; repeatable, beside the expressions of\n"
           "                        the file HTTPExclude (default vexlink-exclude.txt)\n"
           "  --max-pages N         a crawl reads at most N documents for their links (default\n"
           "                        100000); the URLs it finds after that are checked only.\n"
           "                        A crawl's Summary counts as documents the pages it read,\n"
           "                        and the pages it did not read among the other files\n"
           "  --max-depth N         a crawl reads only the pages at most N links away from the\n"
           "                        start page (0: the start page alone); the rest is checked\n"
           "  --crawl-host          a crawl takes in the whole host, not only the URL's folder\n"
           "  --ignore-robots       a crawl also fetches what the site's robots.txt forbids\n"
           "  --against DIR         after a crawl, the files under DIR that it never reached are\n"
           "                        its unmatched files (--server-url or ServerURL maps the\n"
           "                        site's URLs to DIR; default: the URL's folder)\n"
           "  --list KINDS          the findings to print, one line each, of the kinds given\n"
           "                        (broken, orphans, redirects, unverified, all;\n"
           "                        comma-separated; for a crawl also sitemap: the pages\n"
           "                        links reach that no sitemap of the site lists, in every\n"
           "                        format):\n"
           "                        document:line: [TAG] link -> reason (default: broken)\n"
           "  --json FILE           write the summary, every link and every unmatched file (for\n"
           "                        a crawl also the pages no sitemap lists) as one JSON\n"
           "                        document to FILE (- for standard output, which\n"
           "                        then holds the document alone; other lines go to standard\n"
           "                        error)\n"
           "  --format FORMAT       how the findings are written: text (the lines above, the\n"
           "                        default), github (GitHub Actions ::error and ::warning\n"
           "                        commands), markdown (the counts and the findings by\n"
           "                        target, for a job summary or an issue) or junit (JUnit\n"
           "                        XML: a test case per document with links, a failure per\n"
           "                        finding); github, markdown and junit name files relative\n"
           "                        to the current directory when they lie below it. On\n"
           "                        standard output the last three hold it alone, as --json -\n"
           "                        does (so the two cannot both use it)\n"
           "  --output FILE         write the findings to FILE instead of standard output\n"
           "                        (beside it, then renamed over it; - is standard output);\n"
           "                        with --format or --output and without --list, the broken\n"
           "                        ones are written also when a report runs\n"
           "  --fix-diff FILE       write to FILE a unified diff that replaces each link that\n"
           "                        has a suggestion (\"did you mean NEW?\") by it, written as\n"
           "                        the old one was; apply it in the document root with\n"
           "                        git apply FILE or patch -p1 < FILE. The documents are\n"
           "                        not touched; links that cannot be replaced exactly (with\n"
           "                        character references, odd quoting) are listed instead\n"
           "  --fix                 make the same changes in the documents themselves, each\n"
           "                        written anew and renamed over the old one; lists the\n"
           "                        documents changed, and changes none when one of them\n"
           "                        changed since the search read it\n"
           "  --verbose, -v         print every status line in order (\"DIRECTORY:\",\n"
           "                        \"Processing:\", error lines, ...), then the summary and,\n"
           "                        with --list or without a report, the findings\n"
           "  --quiet, -q           print only the error lines and the summary (and the\n"
           "                        findings of --list, or broken ones without a report)\n"
           "  --help                show this text and exit\n"
           "  --version             show the version and exit\n"
           "\n"
           "Relative paths in the profile are taken from DIR; those of the options from the\n"
           "current directory. The report is written beside the report file and takes its\n"
           "place when it ends normally; when it fails or is cancelled the old one stays.\n"
           "One run at a time uses a data directory: a second one is refused with\n"
           "\"Another Vexlink run is using DIR\" (the lock file is DIR/.vexlink.lock).\n"
           "\n"
           "Exit status (batch): 0 nothing broken; 1 a broken local link, a missing anchor\n"
           "(--check-anchors), a failed remote check, an unverified one with\n"
           "HTTPUnverified=Fail, a crawl that reached one of its bounds, or an error line (a\n"
           "report that cannot be written is one);\n"
           "2 a bad command line or a run that cannot start (no profile, no such report\n"
           "definition, no document root, another run on DIR, a bad setting of remote\n"
           "checks such as an unset ${VAR} or an exclusion that is no expression);\n"
           "130 cancelled with Ctrl-C (SIGINT), 143 with SIGTERM, 129 with SIGHUP: the job\n"
           "is cancelled and \"Cancelled\" printed; a second signal ends the program at once.\n";
}

namespace {

// Writes the diff (--fix-diff) and the documents (--fix) of a plan; the lines that say what was
// left out and what was fixed go to *lines, the errors to standard error. False after an error.
bool PutFixes(const BatchOptions& opts, const FixPlan& plan, std::string* lines) {
    bool ok = true;
    for (const LeftOutLink& l : plan.leftOut) {
        *lines += EscapeControls(l.document + ":" + std::to_string(l.line) + ": " + l.link +
                                 " -> not in the fix: " + l.why) +
                  "\n";
    }
    if (opts.fixDiff) {
        std::string why = ReplaceFile(*opts.fixDiff, UnifiedDiff(plan));
        if (!why.empty()) {
            std::fprintf(stderr, "vexlink: cannot write the diff %s: %s\n", opts.fixDiff->c_str(),
                         why.c_str());
            ok = false;
        }
    }
    if (opts.fix) {
        FixResult result = ApplyFixes(plan);
        for (const std::string& path : result.changed) {
            std::fprintf(stderr, "vexlink: %s changed since it was read; nothing was fixed\n",
                         EscapeControls(path).c_str());
            ok = false;
        }
        for (const std::string& failed : result.failed) {
            std::fprintf(stderr, "vexlink: cannot fix %s\n", EscapeControls(failed).c_str());
            ok = false;
        }
        for (std::size_t i : result.fixed) {
            const DocumentFix& d = plan.documents[i];
            *lines += EscapeControls("Fixed: " + d.path + " (" + std::to_string(d.links) +
                                     (d.links == 1 ? " link)" : " links)")) +
                      "\n";
        }
    } else {
        for (const std::string& path : plan.changed) {
            std::fprintf(stderr, "vexlink: %s changed since it was read; left out of the diff\n",
                         EscapeControls(path).c_str());
        }
        ok = ok && plan.changed.empty();
    }
    return ok;
}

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
                            "program's directory when it holds a Vexlink.INI, else "
                            "${XDG_CONFIG_HOME:-$HOME/.config}/vexlink, which the dialog's first "
                            "start makes)");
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

// The live line on standard error while a search runs, when that is a terminal: documents,
// links and remote checks so far, and the time since the start; redrawn at most ten times a
// second, and wiped before any other line is printed and at the end.
class ProgressLine {
  public:
    ProgressLine(const ScanProgress& progress, bool enabled)
        : progress_(progress), enabled_(enabled), start_(Clock::now()) {}
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void Tick() {
        if (!enabled_) return;
        Clock::time_point now = Clock::now();
        if (shown_ && now - drawn_ < std::chrono::milliseconds(100)) return;
        drawn_ = now;
        const double seconds = std::chrono::duration<double>(now - start_).count();
        char line[160];
        unsigned long started = progress_.remoteStarted.load();
        if (started > 0) {
            std::snprintf(line, sizeof line,
                          "\r\x1b[KScanning: %lu documents, %lu links, %lu of %lu remote checks, "
                          "%.1f s",
                          progress_.documents.load(), progress_.links.load(),
                          progress_.remoteDone.load(), started, seconds);
        } else {
            std::snprintf(line, sizeof line, "\r\x1b[KScanning: %lu documents, %lu links, %.1f s",
                          progress_.documents.load(), progress_.links.load(), seconds);
        }
        std::fputs(line, stderr);
        std::fflush(stderr);
        shown_ = true;
    }
    void Clear() {
        if (!shown_) return;
        std::fputs("\r\x1b[K", stderr);
        std::fflush(stderr);
        shown_ = false;
    }

  private:
    using Clock = std::chrono::steady_clock;
    const ScanProgress& progress_;
    bool enabled_;
    bool shown_ = false;
    Clock::time_point start_;
    Clock::time_point drawn_;
};

}  // namespace

int RunBatch(int argc, char** argv) {
    BatchOptions opts;
    int stop = ParseOptions(argc, argv, &opts);
    if (stop >= 0) return stop;

    std::string dataPath = ResolveDataPath(opts.dataDir);
    std::string profile = ProfileFileIn(dataPath);
    // A directory to walk is enough to start: without a profile the defaults hold.
    struct stat profileStat {};
    const bool noProfile =
        opts.directory && stat(profile.c_str(), &profileStat) != 0 && errno == ENOENT;
    if (!noProfile) {
        if (int bad = CheckProfile(profile); bad >= 0) return bad;
    }

    // One run at a time on a data directory: its report and its debug log are this run's.
    DataDirLock lock(dataPath);
    if (lock.Busy()) return StartFailure(lock.BusyText());

    MainSection main = LoadMainSection(profile);
    ConfigureDebugLog(main.settings.debug, dataPath);

    // The Search command's request, with the profile and the options in place of the fields.
    // The profile's relative paths are taken from the data directory, the options' from the
    // current directory.
    std::unique_ptr<JsonFindingsWriter> jsonWriter;  // outlives the search that writes it
    SearchRequest request;
    request.settings = main.settings;
    if (opts.checkHTTP) request.settings.checkLinks = *opts.checkHTTP;
    // Without a profile, every place a site links from is read: scripts, frames, srcset, ...
    if (opts.allTags || noProfile) request.settings.allLinkTags = true;
    if (opts.checkAnchors) request.settings.checkAnchors = true;
    if (opts.noCache) request.settings.httpCache.clear();
    if (opts.cache) request.settings.httpCache = *opts.cache;
    for (const std::string& expression : opts.excludes) {
        request.settings.exclusions.push_back(ExclusionRule{expression, "--exclude"});
    }
    // A header that cannot be sent, an exclusion that is no expression: the run would ask
    // what it was told not to, or without what it was told to send.
    if (std::vector<std::string> problems = SettingsProblems(request.settings); !problems.empty()) {
        for (const std::string& problem : problems) std::fprintf(stderr, "%s\n", problem.c_str());
        return BATCH_BAD_START;
    }
    request.serverRoot = opts.serverRoot.value_or(main.serverRoot);
    request.serverURL = opts.serverURL.value_or(main.serverURL);
    SetDocumentRoot(&request, opts.documentRoot.value_or(main.documentRoot));
    if (opts.directory) {
        SetDocumentRoot(&request, *opts.directory);
        const bool crawl = !request.crawl.startURL.empty();
        if (!crawl && !opts.serverRoot && !main.serverRootSet) {
            request.serverRoot = *opts.directory;
        }
    }
    const bool crawl = !request.crawl.startURL.empty();
    if (!crawl && !opts.firstCrawlOption.empty()) {
        return Usage(opts.firstCrawlOption.c_str(),
                     " is for a crawl: give an http or https URL where DIR stands");
    }
    if (crawl && (opts.fix || opts.fixDiff)) {
        return Usage(opts.fix ? "--fix" : "--fix-diff",
                     " changes documents on disk: a crawl has none to change");
    }
    if (crawl) {
        if (opts.maxPages) request.crawl.maxPages = *opts.maxPages;
        if (opts.maxDepth) request.crawl.maxDepth = *opts.maxDepth;
        request.crawl.wholeHost = opts.crawlHost;
        request.crawl.ignoreRobots = opts.ignoreRobots;
        if (opts.against) {
            struct stat st {};
            const int why = stat(opts.against->c_str(), &st) != 0 ? errno
                            : !S_ISDIR(st.st_mode)                ? ENOTDIR
                                                                  : 0;
            if (why != 0) {
                return StartFailure("The directory " + *opts.against +
                                    " cannot be walked: " + std::strerror(why));
            }
            request.crawl.againstDir = *opts.against;
        }
    }
    request.topHTML = opts.topHTML.value_or(main.topHTML);
    int selection = -1;
    if (int bad = ChooseReport(opts, main, profile, &selection); bad >= 0) return bad;
    // The plain command says what is broken, report or not; --verbose and --quiet keep the
    // listing to runs without a report, as their output always had it.
    const bool plain = !opts.verbose && !opts.quiet;
    // A format or a findings file asks for the findings too: the broken ones without --list.
    ListKinds list = opts.list.value_or(ListKinds{});
    if (!opts.list && (selection < 0 || plain || opts.formatGiven || opts.output)) {
        list.broken = true;
    }
    const bool findingsToFile = opts.output && *opts.output != "-";
    // A document for a CI service on standard output is a machine document, as the JSON is.
    const bool documentOnStdout = !findingsToFile && opts.format != FindingsFormat::kText;
    // With a machine document on standard output, every other line goes to standard error.
    const bool machineOnStdout = (opts.json && *opts.json == "-") || documentOnStdout;
    std::FILE* text = machineOnStdout ? stderr : stdout;
    // JUnit holds every link (a test case per document with links); a listing only the broken,
    // failed and moved ones. The JSON document, which holds every link too, is written as the
    // job hands the findings on, never held whole.
    if (opts.format == FindingsFormat::kJUnit) {
        request.collectFindings = FindingsScope::kAll;
    } else if (list.Any()) {
        request.collectFindings = FindingsScope::kProblems;
    }
    request.planFixes = opts.fix || opts.fixDiff.has_value();
    if (opts.json) {
        jsonWriter = std::make_unique<JsonFindingsWriter>(*opts.json);
        request.findingsStream = jsonWriter.get();
    }
    request.pauseAfterFinished = std::chrono::milliseconds(0);  // no window reads the lines
    request.report = LoadReportDefinition(profile, selection);
    if (selection >= 0) {
        request.reportDescription = main.reportDescriptions[static_cast<std::size_t>(selection)];
        if (request.report.reportFile.empty()) {
            return StartFailure("Report definition " + std::to_string(selection + 1) +
                                " names no report file (key Report of section [" +
                                request.report.section + "] in " + profile + ")");
        }
    }
    if (!crawl && !request.serverRoot.empty()) {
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
    ProgressLine progress(search.Progress(), !opts.quiet && isatty(STDERR_FILENO) == 1);
    // The lines of a quick walk come faster than anyone reads them: taken all at once, a few
    // milliseconds' worth at a time, they cost this thread one wake-up (and one look at the
    // pending signals) per batch, not per document. The end of the job cuts the wait short.
    std::deque<StatusMessage> batch;
    for (bool finished = false; !finished;) {
        if (int signal = TakeSignal(ending)) {
            if (cancelledBy != 0) EndBySignal(signal);
            cancelledBy = signal;
            search.Cancel();
        }
        progress.Tick();
        batch.clear();
        if (!queue.TakeAll(std::chrono::milliseconds(100), &batch)) continue;
        std::FILE* written[2] = {nullptr, nullptr};
        for (const StatusMessage& message : batch) {
            StatusType type = message.Type();
            if (type == StatusType::kError) errorShown = true;
            // Every line with --verbose; else only the error and warning lines, on standard
            // error.
            const bool warning =
                type == StatusType::kProgress && message.Body().rfind(kWarningPrefix, 0) == 0;
            std::FILE* to = opts.verbose                            ? text
                            : type == StatusType::kError || warning ? stderr
                                                                    : nullptr;
            const std::string line = to != nullptr ? message.Line() : std::string();
            if (!line.empty()) {
                progress.Clear();
                std::fputs(line.c_str(), to);
                std::fputc('\n', to);
                written[to == stderr ? 1 : 0] = to;
            }
            if (type == StatusType::kFinished) {
                finished = true;
                break;
            }
        }
        // Each line is out as soon as no other waits behind it, without a write per line.
        for (std::FILE* to : written) {
            if (to != nullptr) std::fflush(to);
        }
        if (!finished) queue.Linger(std::chrono::milliseconds(5));
    }
    progress.Clear();
    search.Wait();
    if (const auto& fatal = search.Fatal()) {
        std::fputs(fatal->first.c_str(), opts.verbose ? text : stderr);
        std::fflush(nullptr);
        return fatal->second;
    }

    if (cancelledBy != 0) {
        std::fputs("Cancelled\n", opts.verbose ? text : stderr);
        std::fflush(nullptr);
        return CancelledStatus(cancelledBy);
    }
    const ScanSummary& summary = search.Summary();
    std::string findings;
    bool findingsMade = true;
    if (list.Any()) {
        std::error_code noDirectory;
        try {
            findings = FormatFindings(opts.format, list, summary, search.Findings(),
                                      std::filesystem::current_path(noDirectory).string());
        } catch (const std::bad_alloc&) {
            // The machine's memory ran out with the scan (the findings of a big site are made
            // in memory whole): the Summary line still comes, and a findings file is left as
            // it was rather than replaced by part of a list.
            std::string().swap(findings);
            findingsMade = false;
            std::fputs("vexlink: out of memory: the list of findings could not be made\n", stderr);
            errorShown = true;
        }
    }
    // Findings first, the Summary line last, where a reader's eye and `tail -1` find it;
    // --verbose and --quiet keep their order of old, the Summary before the listing. With
    // --output FILE, the findings go there alone.
    std::FILE* findingsTo = findingsToFile ? nullptr : documentOnStdout ? stdout : text;
    auto putFindings = [&] {
        if (findingsTo == nullptr) return;
        std::fwrite(findings.data(), 1, findings.size(), findingsTo);
        std::fflush(findingsTo);
    };
    std::string fixLines;
    if (request.planFixes) errorShown |= !PutFixes(opts, search.Fixes(), &fixLines);
    if (plain) putFindings();
    if (plain) std::fputs(fixLines.c_str(), text);
    std::fputs((FormatSummary(summary) + "\n").c_str(), text);
    std::fflush(text);
    if (!plain) putFindings();
    if (!plain) std::fputs(fixLines.c_str(), text);
    if (documentOnStdout && std::ferror(stdout)) {
        std::fputs("vexlink: cannot write the findings to standard output\n", stderr);
        errorShown = true;
    }
    if (findingsToFile && findingsMade) {
        std::string why = ReplaceFile(*opts.output, findings);
        if (!why.empty()) {
            std::fprintf(stderr, "vexlink: cannot write the findings file %s: %s\n",
                         opts.output->c_str(), why.c_str());
            errorShown = true;
        }
    }
    // A crawl that reached a bound covers part of the site only.
    bool broken = summary.brokenLocal > 0 || summary.failedRemote > 0 ||
                  summary.missingAnchors > 0 || !summary.crawlBounds.empty() ||
                  (request.settings.httpUnverifiedFail && summary.unverifiedRemote > 0);
    if (jsonWriter && !jsonWriter->Problem().empty()) {
        std::fprintf(stderr, "vexlink: %s\n", jsonWriter->Problem().c_str());
        errorShown = true;
    }
    return broken || errorShown ? BATCH_BROKEN : BATCH_CLEAN;
}
