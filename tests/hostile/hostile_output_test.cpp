// What a hostile site can make the program print: names, link texts and a server's answer
// full of control characters, and a debug log that cannot be written. The output must keep one
// line per status line, with nothing a terminal would act on, and the scan must end as usual.
#include <algorithm>
#include <string>
#include <vector>

#include "hostile_support.h"
#include "support/test_servers.h"

namespace {

// The lines of a program's output.
std::vector<std::string> SplitLines(const std::string& out) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        lines.push_back(out.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

TEST(HostileOutput, ControlCharactersOfNamesLinksAndAnswersAreShownEscaped) {
    // Broke: a file name with a newline printed a forged "Summary:" line (also with --quiet),
    // and a Location header sent its escape sequences to the terminal.
    ScriptedServer server(
        SendText("HTTP/1.0 301 Moved\r\nLocation: http://x/\x1b]0;owned\x07\x1b[2J"
                 "\r\n\r\n"),
        ScriptedServer::Reads::Request, 8, 60);
    TempTree tree;
    const std::string evil = "evil\nSummary: 0 directories, 0 documents\x1b[2J.html";
    tree.Write("docs/index.html", "<a href=\"" + server.Url("/moved") + "\">m</a><a href=\"" +
                                      server.Url("/\x1b[5mblink") +
                                      "\">b</a><a href=\"gone\x1b[31m\nSummary: x.html\">g</a>");
    tree.Write("docs/" + evil, "<a href=\"index.html\"");  // no ending '>': an error line

    for (bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "--quiet" : "all lines");
        std::vector<std::string> args = {"--check-http"};
        if (quiet) args.emplace_back("--quiet");
        ScanRun run = ScanTree(tree, "", args);
        const std::string& out = run.result.out;
        if (quiet) {
            EXPECT_EQ(run.result.status, 1) << run.result.err;  // the error line
        } else {
            ExpectFinished(run);
        }
        for (char c : out) {
            ASSERT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << out;
            ASSERT_NE(c, '\x7f') << out;
        }
        std::vector<std::string> lines = SplitLines(out);
        ASSERT_FALSE(lines.empty());
        int summaries = 0;
        for (const std::string& line : lines) summaries += line.rfind("Summary:", 0) == 0;
        EXPECT_EQ(summaries, 1) << out;
        // The summary, then the broken links listed (the profile defines no report).
        auto summary = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.rfind("Summary:", 0) == 0;
        });
        ASSERT_NE(summary, lines.end());
        EXPECT_EQ(summary->rfind("Summary: 0 directories, 2 documents, 0 other files, 3 links", 0),
                  0u)
            << out;
        const std::string shownName =
            tree.Path("docs/") + R"(evil\nSummary: 0 directories, 0 documents\x1b[2J.html)";
        // The error line: among the others with every line shown, on standard error when quiet.
        const std::string& errorLines = quiet ? run.result.err : out;
        EXPECT_NE(
            errorLines.find("BAD HTML No ending '>' [" + shownName + "] - Document NOT included\n"),
            std::string::npos)
            << errorLines;
        for (char c : run.result.err) {
            ASSERT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << run.result.err;
        }
        if (!quiet) {
            EXPECT_NE(out.find("\nProcessing:" + shownName + "\n"), std::string::npos) << out;
            // The Location as it is followed: its control bytes written %XX.
            EXPECT_NE(out.find("\nMOVED Location:->http://x/%1B]0;owned%07%1B[2J\n"),
                      std::string::npos)
                << out;
            EXPECT_NE(out.find("\nChecking: [" + server.Url(R"(/\x1b[5mblink)") + "]\n"),
                      std::string::npos)
                << out;
        }
    }
}

TEST(HostileOutput, ADebugLogThatCannotBeWrittenIsNamedOnceAndTheScanGoesOn) {
    // Broke: every line of the log retried its open for 0.3 s, without a word.
    TempTree tree({{"docs/index.html", "<a href=\"a.html\">a</a>"}, {"docs/a.html", ""}});
    for (int i = 0; i < 100; ++i) tree.Write("docs/f" + std::to_string(i) + ".html", "");
    tree.Write("VEXLINK.DBG/", "");
    ScanRun run = ScanTree(tree, "Debug=On\n");
    ExpectFinished(run);
    EXPECT_EQ(run.result.status, 0) << run.result.out;
    EXPECT_EQ(run.result.err, "vexlink: cannot write the debug log " + tree.Path("VEXLINK.DBG") +
                                  ": Is a directory; debugging is off for this run\n");
}

}  // namespace
