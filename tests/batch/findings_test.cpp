// Findings without report macros: --list, --json, the positional directory, the live progress
// line. The real program on real trees; the JSON read back with a JSON parser.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "support/temp_tree.h"

namespace {

std::vector<std::string> LinesAfterSummary(const std::string& out) {
    std::vector<std::string> lines;
    std::size_t at = out.rfind("Summary: ");
    if (at == std::string::npos) return lines;
    at = out.find('\n', at);
    while (at != std::string::npos && at + 1 < out.size()) {
        std::size_t end = out.find('\n', at + 1);
        lines.push_back(out.substr(at + 1, end - at - 1));
        at = end;
    }
    return lines;
}

// A site with a broken link, a redirect-free remote link left unchecked, an orphan, and a name
// that needs escaping.
TempTree FindingsSite() {
    return TempTree({{"site/index.html",
                      "<html>\n<a href=\"a.html\">a</a>\n<img\n src=\"gone.png\">\n"
                      "<a href=\"bad\tname.html\">t</a></html>\n"},
                     {"site/a.html", "<a href=\"index.html\">home</a> <a href=\"gone.png\">g</a>"},
                     {"site/orphan.txt", "nobody links here"}});
}

// Broke: without a report definition the batch mode said how many links were broken, not which.
TEST(Findings, ThePlainCommandListsTheBrokenLinksWithDocumentAndLine) {
    TempTree data = FindingsSite();
    const std::string site = data.Path("site");
    // No profile at all: the directory is enough, the server root defaults to it.
    RunResult r = RunVexlink({"--batch", "--data-dir", data.Path("site"), "--quiet", site});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("Summary: 0 directories, 2 documents, 1 other files, 5 links, 3 broken "
                         "local links to 2 missing files, "),
              std::string::npos)
        << r.out;
    EXPECT_EQ(
        LinesAfterSummary(r.out),
        (std::vector<std::string>{
            site + "/a.html:1: [A] gone.png -> not found: " + site + "/gone.png",
            site + "/index.html:3: [IMG] gone.png -> not found: " + site + "/gone.png",
            site + "/index.html:5: [A] bad\\tname.html -> not found: " + site + "/bad\\tname.html",
        }))
        << r.out;
}

TEST(Findings, ListKindsAndTheirErrors) {
    TempTree data = FindingsSite();
    data.Write("Vexlink.INI", "[Vexlink]\nServerRoot=" + data.Path("site") +
                                  "\nDocumentRoot=" + data.Path("site") + "\n");
    const std::string site = data.Path("site");
    struct Row {
        std::string kinds;
        std::size_t lines;  // after the summary
        std::string last;
    } rows[] = {
        {"broken", 3,
         site + "/index.html:5: [A] bad\\tname.html -> not found: " + site + "/bad\\tname.html"},
        {"orphans", 1, site + "/orphan.txt: unmatched file -> no link reaches it"},
        {"redirects", 0, ""},
        {"broken,orphans", 4, site + "/orphan.txt: unmatched file -> no link reaches it"},
        {"all", 4, site + "/orphan.txt: unmatched file -> no link reaches it"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kinds);
        RunResult r =
            RunVexlink({"--batch", "--data-dir", data.Root(), "--quiet", "--list", row.kinds});
        EXPECT_EQ(r.status, 1) << r.err;
        std::vector<std::string> lines = LinesAfterSummary(r.out);
        ASSERT_EQ(lines.size(), row.lines) << r.out;
        if (!lines.empty()) {
            EXPECT_EQ(lines.back(), row.last);
        }
    }
    // Words that name no kind, or none at all.
    for (const char* bad : {"broken,typo", "", "none"}) {
        SCOPED_TRACE(bad);
        RunResult r =
            RunVexlink({"--batch", "--verbose", "--data-dir", data.Root(), "--list", bad});
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_NE(r.err.find("--list"), std::string::npos) << r.err;
    }
    RunResult two = RunVexlink(
        {"--batch", "--verbose", "--data-dir", data.Root(), site, "--document-root", site});
    EXPECT_EQ(two.status, 2);
    EXPECT_NE(two.err.find("a directory and --document-root both given"), std::string::npos)
        << two.err;
}

// The JSON document of the example site parses and holds every link record and unmatched
// file, with the same counts as the Summary line.
TEST(Findings, JsonOfTheExampleSiteHoldsEveryRecord) {
    TempTree data({{"Vexlink.INI",
                    "[Vexlink]\nOffRoot=/icons/,/cgi-bin/\nServerURL=http://www.example.org\n"}});
    const std::string examples = VEXLINK_SOURCE_DIR "/examples";
    RunResult r = RunVexlink({"--batch", "--data-dir", data.Root(), "--quiet", "--server-root",
                              examples + "/site", "--document-root", examples + "/site/docs",
                              "--json", data.Path("out.json")});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const std::string text = data.Read("out.json");
    nlohmann::ordered_json doc = nlohmann::ordered_json::parse(text);
    // Written link by link, it is still exactly the library's own two-blank layout.
    EXPECT_EQ(text, doc.dump(2) + "\n");
    const nlohmann::ordered_json& summary = doc.at("summary");
    EXPECT_EQ(summary.at("links"), 44);
    EXPECT_EQ(summary.at("broken_local_links"), 4);
    EXPECT_EQ(summary.at("missing_files"), 4);
    EXPECT_EQ(summary.at("unmatched_files"), 2);
    ASSERT_EQ(doc.at("links").size(), 44u);
    ASSERT_EQ(doc.at("unmatched_files").size(), 2u);
    std::set<std::string> broken;
    for (const nlohmann::ordered_json& link : doc.at("links")) {
        EXPECT_GT(link.at("line").get<int>(), 0) << link;
        EXPECT_FALSE(link.at("document").get<std::string>().empty()) << link;
        if (link.at("broken").get<bool>()) {
            broken.insert(link.at("link").get<std::string>() + " " +
                          link.at("path").get<std::string>().substr(examples.size()));
        }
    }
    EXPECT_EQ(broken, (std::set<std::string>{
                          "history.html /site/docs/history.html",
                          "staff.html /site/docs/staff.html",
                          "discontinued.html /site/docs/products/discontinued.html",
                          "/images/widget.png /site/docs/images/widget.png",
                      }));
    // "-" is standard output, which then holds the document alone, whatever else is asked
    // for: the summary, the listing and the status lines go to standard error.
    for (const char* mode : {"--quiet", "--verbose"}) {
        SCOPED_TRACE(mode);
        RunResult out = RunVexlink({"--batch", "--data-dir", data.Root(), mode, "--server-root",
                                    examples + "/site", "--document-root", examples + "/site/docs",
                                    "--json", "-", "--list", "redirects"});
        EXPECT_EQ(out.out.rfind("{", 0), 0u) << out.out.substr(0, 200);
        EXPECT_EQ(nlohmann::json::parse(out.out).at("links").size(), 44u);
        EXPECT_NE(out.err.find("Summary: 4 directories"), std::string::npos) << out.err;
    }
    // A file that cannot be written: a clear line, exit 1, nothing half-written left.
    RunResult bad = RunVexlink({"--batch", "--data-dir", data.Root(), "--quiet", "--json",
                                data.Path("no/such/dir/out.json"), examples + "/site/docs"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("cannot write the JSON file " + data.Path("no/such/dir/out.json")),
              std::string::npos)
        << bad.err;
}

// Output read from a pseudo-terminal until the program ends.
struct TerminalRun {
    int status = -1;
    std::string err;  // what the terminal got (standard error only)
};

TerminalRun RunWithTerminalStderr(const std::vector<std::string>& args) {
    TerminalRun run;
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return run;
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(slave, STDERR_FILENO);
        close(master);
        std::vector<char*> argv;
        std::string program = VEXLINK_BINARY;
        argv.push_back(program.data());
        std::vector<std::string> copy = args;
        for (std::string& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(slave);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) continue;
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;  // the program ended: the terminal's other side closed
        run.err.append(buffer, static_cast<std::size_t>(n));
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// The live progress line goes to a terminal only, and is wiped at the end.
TEST(Findings, ProgressLineOnATerminalOnlyAndClearedAtTheEnd) {
    TempTree data;
    for (int i = 0; i < 300; ++i) {
        data.Write("site/d" + std::to_string(i % 10) + "/p" + std::to_string(i) + ".html",
                   "<a href=\"../index.html\">x</a><a href=\"p" + std::to_string(i) + ".html\">");
    }
    data.Write("site/index.html", "<a href=\"d0/p0.html\">");
    TerminalRun run = RunWithTerminalStderr(
        {"--batch", "--verbose", "--data-dir", data.Path("site"), data.Path("site")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("\r\x1b[KScanning: "), std::string::npos) << run.err;
    // The last thing written to the terminal wipes the line.
    ASSERT_GE(run.err.size(), 4u);
    EXPECT_EQ(run.err.substr(run.err.size() - 4), "\r\x1b[K") << run.err;
    // In a pipe (as every other test runs it) or with --quiet: never.
    RunResult piped =
        RunVexlink({"--batch", "--verbose", "--data-dir", data.Path("site"), data.Path("site")});
    EXPECT_EQ(piped.err.find("Scanning:"), std::string::npos) << piped.err;
    TerminalRun quiet = RunWithTerminalStderr(
        {"--batch", "--data-dir", data.Path("site"), "--quiet", data.Path("site")});
    EXPECT_EQ(quiet.err.find("Scanning:"), std::string::npos) << quiet.err;
}

}  // namespace
