#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_tree.h"

namespace {

TEST(Batch, ReadyFinishedAndSummaryWithAProfile) {
    TempTree data({{"docs/index.html", "<html></html>"}});
    data.Write("Vexlink.INI", "[Vexlink]\nServerRoot=" + data.Root() +
                                  "\nDocumentRoot=" + data.Path("docs") + "\n");
    RunResult r = RunVexlink({"--batch", "--verbose", "--data-dir", data.Root()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.rfind("[1] Ready\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\n[1] Finished\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nSummary: "), std::string::npos) << r.out;
}

// The plain command printed a "DIRECTORY:" line per folder and a "Processing:" line per
// document before anything a user looks for: now it prints the findings, then the Summary, and
// its error lines on standard error. A run without a profile reads every linking tag.
TEST(Batch, ThePlainCommandPrintsTheFindingsThenTheSummary) {
    TempTree data({{"site/index.html",
                    "<a href=\"gone.html\">g</a>\n<script src=\"app.js\"></script>\n"
                    "<img srcset=\"small.png 1x, big.png 2x\"><a href=\"b.html\">b</a>"},
                   {"site/b.html", "<a href=\"index.html\""},  // no ending '>': an error line
                   {"site/small.png", ""}});
    const std::string site = data.Path("site");
    RunResult r = RunVexlink({"--batch", "--data-dir", data.Path("no-profile-here"), site});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.out,
              site + "/index.html:1: [A] gone.html -> not found: " + site + "/gone.html\n" + site +
                  "/index.html:2: [SCRIPT] app.js -> not found: " + site + "/app.js\n" + site +
                  "/index.html:3: [IMG] big.png -> not found: " + site + "/big.png\n" +
                  "Summary: 0 directories, 2 documents, 1 other files, 5 links, 3 broken local "
                  "links to 3 missing files, 0 failed remote checks, 0 unverified remote checks, 0 "
                  "excluded remote links, 0 redirected links, 0 "
                  "unmatched files\n");
    EXPECT_EQ(r.err, "BAD HTML No ending '>' [" + site + "/b.html] - Document NOT included\n");

    // With --verbose, every status line in order, the Summary, then the findings.
    RunResult verbose =
        RunVexlink({"--batch", "--verbose", "--data-dir", data.Path("no-profile-here"), site});
    EXPECT_EQ(verbose.out.rfind("[1] Ready\nDIRECTORY:" + site + "/*.*\n", 0), 0u) << verbose.out;
    EXPECT_NE(verbose.out.find("\nBAD HTML No ending '>' ["), std::string::npos) << verbose.out;
    const std::size_t summaryAt = r.out.find("Summary:");
    const std::string summaryThenFindings = r.out.substr(summaryAt) + r.out.substr(0, summaryAt);
    EXPECT_EQ(verbose.out.substr(verbose.out.find("[1] Finished\n")),
              "[1] Finished\n" + summaryThenFindings)
        << verbose.out;
    EXPECT_EQ(verbose.err, "");
}

// `--json -` wrote "[1] Ready", the status lines, the Summary and the listing before the
// document, so jq refused it. A real consumer reads it now, and the lines are on standard error.
TEST(Batch, JsonOnStandardOutputIsReadByJq) {
    TempTree data({{"site/index.html", "<a href=\"gone.html\">g</a><a href=\"b.html\">b</a>"},
                   {"site/b.html", "<a href=\"index.html\">i</a>"}});
    for (const char* mode : {"", "--verbose", "--quiet"}) {
        SCOPED_TRACE(mode);
        RunResult r = RunProgram(
            "/bin/bash",
            {"-c", std::string("set -o pipefail; '") + VEXLINK_BINARY + "' --batch " + mode +
                       " --data-dir '" + data.Path("none") + "' --json - '" + data.Path("site") +
                       "' | jq -c '.summary | [.documents, .broken_local_links]'"});
        EXPECT_EQ(r.status, 1) << r.err;  // vexlink's: a broken link (jq ends with 0)
        EXPECT_EQ(r.out, "[2,1]\n") << r.err;
        EXPECT_NE(r.err.find("Summary: 0 directories, 2 documents"), std::string::npos) << r.err;
    }
}

TEST(Batch, CommandLineProblemsExitWithTwo) {
    TempTree data;
    data.Write("Vexlink.INI", "[Vexlink]\nServerRoot=\n");
    struct {
        std::vector<std::string> args;
        std::string message;
    } rows[] = {
        {{"--batch", "--verbose", "--data-dir", data.Root()}, "Invalid Server Root"},
        {{"--batch", "--frobnicate"}, "unknown option --frobnicate"},
        {{"--batch", "--verbose", "--data-dir"}, "missing value for --data-dir"},
        {{"--batch", "--report", "0"}, "--report needs a report number"},
        {{"--batch", "--report", "two"}, "--report needs a report number"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.message);
        RunResult r = RunProgram(VEXLINK_BINARY, row.args);
        EXPECT_EQ(r.status, 2) << r.out << r.err;
        EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("Ready"), std::string::npos);
    }
}

// A profile that points at the sections of report definitions in dir: n definitions, each
// writing the report file named in its section.
std::string ProfileWithReports(const TempTree& dir, int n, const std::string& extra = "") {
    // The extra text lands inside [Vexlink], ahead of the generated keys, so it can add settings
    // or further definitions. It has to end with a newline, or the first ReportDesc key would be
    // glued to it.
    std::string text =
        "[Vexlink]\nServerRoot=" + dir.Root() + "\nDocumentRoot=" + dir.Path("docs") + "\n" + extra;
    // These keys must come before the first [R...] header, which ends the [Vexlink] section. With
    // n = 2 they are ReportDesc1, ReportKey1=R1, ReportDesc2 and ReportKey2=R2; with n = 0 the
    // profile defines no report.
    for (int i = 1; i <= n; ++i) {
        text += "ReportDesc" + std::to_string(i) + "=Report " + std::to_string(i) + "\n";
        text += "ReportKey" + std::to_string(i) + "=R" + std::to_string(i) + "\n";
    }
    // Each section name has to equal the ReportKey value written above: ReportKey1=R1 leads to
    // [R1], whose report file is report1.txt in dir.
    for (int i = 1; i <= n; ++i) {
        std::string m = dir.Path("m/");
        text += "[R" + std::to_string(i) + "]\nvlInit=" + m + "init.rexx\nvlSSec=" + m +
                "nop.rexx\nvlLine=" + m + "nop.rexx\nvlESec=" + m + "nop.rexx\nvlTerm=" + m +
                "nop.rexx\nReport=" + dir.Path("report" + std::to_string(i) + ".txt") + "\n";
    }
    // Besides returning the text, the function writes the two macro files that all the sections
    // share, so calling it again for the same directory just writes them anew.
    dir.Write("m/init.rexx", "call RxvlLineOut 'new report'\n");
    dir.Write("m/nop.rexx", "nop\n");
    return text;
}

// Each of these started a scan that could not do what was asked, and ended with exit 0 and no
// error line (a missing profile silently scanned /var/www/html).
TEST(Batch, StartsThatCannotWorkExitWithTwo) {
    TempTree dir({{"docs/index.html", "<a href=\"index.html\">i</a>"}, {"file.txt", "x"}});
    struct Row {
        const char* what;
        std::string profile;  // empty: no profile at all
        std::vector<std::string> args;
        std::string message;
    } rows[] = {
        {"no profile", "", {}, "No profile " + dir.Path("Vexlink.INI") + ": No such file"},
        {"--report past the last",
         ProfileWithReports(dir, 2),
         {"--report", "3"},
         "--report 3 names no report definition; the profile " + dir.Path("Vexlink.INI") +
             " has 2"},
        {"--report without definitions",
         ProfileWithReports(dir, 0),
         {"--report", "1"},
         "--report 1 names no report definition; the profile " + dir.Path("Vexlink.INI") +
             " has none"},
        {"ReportDefault past the last",
         ProfileWithReports(dir, 2, "ReportDefault=7\n"),
         {},
         "ReportDefault=7 names no report definition; the profile " + dir.Path("Vexlink.INI") +
             " has 2"},
        {"definition without a report file",
         ProfileWithReports(dir, 1, "ReportDesc2=Two\nReportKey2=Two\n"),
         {"--report", "2"},
         "Report definition 2 names no report file (key Report of section [Two] in "},
        {"missing document root",
         ProfileWithReports(dir, 1),
         {"--document-root", "nowhere"},
         "The document root nowhere cannot be walked: No such file or directory"},
        {"document root is a file",
         ProfileWithReports(dir, 1),
         {"--document-root", dir.Path("file.txt")},
         "The document root " + dir.Path("file.txt") + " cannot be walked: Not a directory"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::remove(dir.Path("Vexlink.INI").c_str());
        if (!row.profile.empty()) dir.Write("Vexlink.INI", row.profile);
        std::vector<std::string> args = {"--batch", "--verbose", "--data-dir", dir.Root()};
        args.insert(args.end(), row.args.begin(), row.args.end());
        RunResult r = RunProgram(VEXLINK_BINARY, args);
        EXPECT_EQ(r.status, 2) << r.out << r.err;
        EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(dir.Exists("report1.txt"));
    }
}

// A report that could not be opened or written was skipped in silence, with exit 0.
TEST(Batch, AReportThatFailsExitsWithOne) {
    TempTree dir({{"docs/index.html", "<a href=\"index.html\">i</a>"}, {"a directory/", ""}});
    struct Row {
        std::string report;
        std::string reason;
    } rows[] = {
        {dir.Path("a directory"), "Is a directory"},
        {dir.Path("missing/r.txt"), "No such file or directory"},
        {"/dev/full", "No space left on device"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.report);
        std::string profile = ProfileWithReports(dir, 1);
        profile.replace(profile.find(dir.Path("report1.txt")), dir.Path("report1.txt").size(),
                        row.report);
        dir.Write("Vexlink.INI", profile);
        RunResult r = RunVexlink({"--batch", "--data-dir", dir.Root(), "--quiet"});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        // The error line on standard error, the summary alone on standard output.
        EXPECT_EQ(r.err, "Cannot write the report file " + row.report + ": " + row.reason + "\n");
        EXPECT_EQ(r.out.rfind("Summary: ", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("0 broken local links"), std::string::npos) << r.out;
    }
}

// When the machine's memory runs out (here a child limited by `ulimit -v`), the run ends with
// an error line, exit status 1, and a Summary that says it covers only part of the site.
TEST(Batch, RunningOutOfMemoryEndsTheRunAndSaysTheScanIsIncomplete) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer reserves more address space than any limit leaves";
#endif
    // 100 documents of 12,000 distinct links each (18 MB): their 1.2 million records need far
    // more than the limit leaves above the program's libraries and its start (about 180 MB).
    TempTree dir;
    for (int d = 0; d < 100; ++d) {
        std::string text;
        for (int i = 0; i < 12000; ++i) text += "<a href=" + std::to_string(d * 12000 + i) + ">";
        dir.Write("site/p" + std::to_string(d) + ".html", text);
    }
    dir.Write("data/Vexlink.INI", "[Vexlink]\nMemAlloc=64\n");
    // Small thread stacks and one malloc arena, so that the room left does not depend on the
    // number of cores.
    RunResult r = RunProgram(
        "/bin/sh", {"-c",
                    "ulimit -s 2048 && ulimit -v 230000 && "
                    "MALLOC_ARENA_MAX=1 exec \"$0\" \"$@\"",
                    VEXLINK_BINARY, "--batch", "--data-dir", dir.Path("data"), dir.Path("site")});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("Out of memory"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Out of memory: the scan stopped early and covers only part of the "
                         "site\n"),
              std::string::npos)
        << r.err;
    std::size_t summary = r.out.rfind("Summary: ");
    ASSERT_NE(summary, std::string::npos) << r.out.substr(0, 2000);
    EXPECT_NE(r.out.find("; scan incomplete: out of memory\n", summary), std::string::npos)
        << r.out.substr(summary);
}

// The example profile's relative paths were taken from the current directory: run from
// another folder, it walked nothing and reported a clean site.
TEST(Batch, TheExampleRunsTheSameFromAnyDirectory) {
    TempTree copy;
    std::filesystem::copy(VEXLINK_SOURCE_DIR "/examples", copy.Path("examples"),
                          std::filesystem::copy_options::recursive);
    copy.Write("elsewhere/", "");
    const std::string examples = copy.Path("examples");
    const std::string report = examples + "/reports/broken-links.txt";
    auto runIn = [&](const std::string& dir, const std::string& dataDir) {
        std::remove(report.c_str());
        return RunProgram(
            "/bin/sh",
            {"-c", "cd '" + dir + "' && exec '" VEXLINK_BINARY "' --batch --verbose --data-dir '" +
                       dataDir + "'"});
    };
    // Without the line with the time of writing, which differs between the runs, and with the
    // paths as the run from inside the folder names them.
    auto reportBody = [&] {
        std::string text = ReadWholeFile(report);
        for (std::size_t p; (p = text.find(examples + "/")) != std::string::npos;) {
            text.erase(p, examples.size() + 1);
        }
        std::size_t written = text.find("Written:");
        if (written != std::string::npos) text.erase(written, text.find('\n', written) - written);
        return text;
    };
    RunResult inside = runIn(examples, ".");
    EXPECT_EQ(inside.status, 1) << inside.out << inside.err;
    EXPECT_EQ(inside.out.rfind("[1] Ready\nDIRECTORY:site/docs/*.*\n", 0), 0u) << inside.out;
    std::string insideReport = reportBody();
    EXPECT_NE(insideReport.find("4 broken link(s): to 4 missing file(s)"), std::string::npos)
        << insideReport;

    for (const std::string& dir : {copy.Path("elsewhere"), std::string("/")}) {
        SCOPED_TRACE(dir);
        RunResult outside = runIn(dir, examples);
        EXPECT_EQ(outside.status, 1) << outside.out << outside.err;
        EXPECT_NE(outside.out.find("\nDIRECTORY:" + examples + "/site/docs/*.*\n"),
                  std::string::npos)
            << outside.out;
        auto summary = [](const std::string& out) { return out.substr(out.rfind("Summary:")); };
        EXPECT_EQ(summary(outside.out), summary(inside.out));
        EXPECT_EQ(reportBody(), insideReport);
    }
}

TEST(Batch, HelpExplainsEveryOption) {
    RunResult r = RunVexlink({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* option :
         {"--data-dir", "--server-root", "--server-url", "--document-root", "--top-html",
          "--report", "--check-http", "--no-check-http", "--format", "--output", "--quiet",
          "--help", "--version", "Another Vexlink run is using", "SIGTERM", "143", "129"}) {
        SCOPED_TRACE(option);
        EXPECT_NE(r.out.find(option), std::string::npos);
    }
    RunResult v = RunVexlink({"--version"});
    EXPECT_EQ(v.status, 0);
    EXPECT_NE(v.out.find("Vexlink Version 1.11"), std::string::npos);
}

TEST(Batch, OptionsOverrideTheProfile) {
    TempTree data({{"other/index.html", "<a href=\"missing.html\">m</a>"}});
    // Both roots in the profile lead nowhere, so the broken link can be found only if the options
    // win.
    data.Write("Vexlink.INI", "[Vexlink]\nServerRoot=/nonexistent\nDocumentRoot=/nonexistent\n");
    RunResult r = RunVexlink({"--batch", "--data-dir", data.Root(), "--server-root", data.Root(),
                              "--document-root", data.Path("other"), "--quiet"});
    // The broken link makes the exit status 1; --quiet keeps the progress lines back.
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.out.find("Ready"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1 broken local links"), std::string::npos) << r.out;
}

TEST(Batch, CtrlCCancelsTheJobAndExitsWith130) {
    // A walk that is still running whenever the signal arrives.
    TempTree data;
    std::string docs = WriteEndlessTree(data, "docs");
    data.Write("Vexlink.INI",
               "[Vexlink]\nServerRoot=" + data.Root() + "\nDocumentRoot=" + docs + "\n");
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string dataDir = data.Root();
    const char* argv[] = {VEXLINK_BINARY, "--batch",       "--verbose",
                          "--data-dir",   dataDir.c_str(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(
        posix_spawn(&pid, VEXLINK_BINARY, &actions, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    // Wait for the first line of the walk, then interrupt.
    std::string text;
    char buf[4096];
    while (text.find("DIRECTORY:") == std::string::npos) {
        ssize_t n = read(out[0], buf, sizeof buf);
        ASSERT_GT(n, 0) << text;
        text.append(buf, static_cast<std::size_t>(n));
    }
    kill(pid, SIGINT);
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(WEXITSTATUS(status), 130) << text;
    EXPECT_NE(text.find("[1] Finished"), std::string::npos) << text;
    EXPECT_EQ(text.find("Starting Report"), std::string::npos) << text;
    EXPECT_EQ(text.find("Summary:"), std::string::npos) << text;
}

}  // namespace
