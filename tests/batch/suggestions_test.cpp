// Suggestions through the program: the --list line, the JSON "suggestion", the macro variable
// vllSuggestion, the suggestion of a permanent redirect, --fix-diff and --fix (refused when a
// report macro changed a document after the search read it).
#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/temp_tree.h"
#include "support/test_servers.h"

namespace {

// A profile whose one report definition runs line (for each record) and term in dir/m/.
std::string ProfileWithMacros(const TempTree& dir, const std::string& line,
                              const std::string& term) {
    // Ends in a slash, so a macro's path is m plus its file name. The macro files are written here
    // as a side effect, and a second call on the same tree replaces line.rexx and term.rexx.
    const std::string m = dir.Path("m/");
    dir.Write("m/nop.rexx", "nop\n");
    dir.Write("m/line.rexx", line);
    dir.Write("m/term.rexx", term);
    // Only vlLine and vlTerm get the caller's macros. The other hooks run nop.rexx, so whatever a
    // report writes or changes comes from the two arguments.
    return "[Vexlink]\nServerRoot=" + dir.Path("site") + "\nDocumentRoot=" + dir.Path("site") +
           "\nServerURL=http://www.example.org\nReportDesc1=R\nReportKey1=R1\nReportDefault=1\n"
           "[R1]\nvlInit=" +
           m + "nop.rexx\nvlSSec=" + m + "nop.rexx\nvlLine=" + m + "line.rexx\nvlESec=" + m +
           "nop.rexx\nvlTerm=" + m + "term.rexx\nReport=" + dir.Path("report.txt") + "\n";
}

TempTree SuggestionSite() {
    return TempTree(
        {{"site/index.html", "<a href=\"Guide/Start.html#s\">s</a>\n<a href=\"gone.html\">g</a>\n"},
         {"site/guide/start.html", "<a href=\"../index.html\">i</a>"}});
}

TEST(Suggestions, TheListingTheJsonAndTheMacroVariable) {
    TempTree dir = SuggestionSite();
    // The profile is written after the tree exists because it holds the tree's own absolute paths.
    // The macro skips records that were found, so ../index.html leaves no line in report.txt.
    dir.Write("Vexlink.INI",
              ProfileWithMacros(
                  dir, "if vllLocalFound = 'No' then call RxvlLineOut vllDoc '=>' vllSuggestion\n",
                  "nop\n"));
    // One run produces the listing, the report and the JSON, so all three are compared for the
    // same search.
    RunResult r = RunVexlink(
        {"--batch", "--data-dir", dir.Root(), "--list", "broken", "--json", dir.Path("out.json")});
    EXPECT_EQ(r.status, 1) << r.err;
    const std::string site = dir.Path("site");
    // The suggestion is written as the link was, relative to its document and with the fragment #s
    // kept, while the path not found is shown in full and without the fragment.
    EXPECT_NE(r.out.find(site + "/index.html:1: [A] Guide/Start.html#s -> not found: " + site +
                         "/Guide/Start.html; did you mean guide/start.html#s?\n"),
              std::string::npos)
        << r.out;
    // The line break straight after the path is part of the search text: it proves that no
    // suggestion follows.
    EXPECT_NE(
        r.out.find(site + "/index.html:2: [A] gone.html -> not found: " + site + "/gone.html\n"),
        std::string::npos)
        << r.out;
    // Without a suggestion the macro variable is empty, which leaves the blank after the arrow at
    // the end of the second line.
    EXPECT_EQ(dir.Read("report.txt"), "Guide/Start.html#s => guide/start.html#s\ngone.html => \n");
    nlohmann::json j = nlohmann::json::parse(dir.Read("out.json"));
    std::vector<std::string> suggestions;
    // The JSON holds the good link too, although --list asks for broken ones. Null has to be
    // tested first, since get<std::string>() throws on it.
    for (const auto& link : j["links"]) {
        suggestions.push_back(
            link["link"].get<std::string>() + " " +
            (link["suggestion"].is_null() ? "null" : link["suggestion"].get<std::string>()));
    }
    EXPECT_EQ(suggestions, (std::vector<std::string>{"../index.html null",
                                                     "Guide/Start.html#s guide/start.html#s",
                                                     "gone.html null"}));
}

// The CI formats carry the suggestion in their message.
TEST(Suggestions, TheCiFormatsSayIt) {
    TempTree tree = SuggestionSite();
    // The paths wanted here start at site/, which holds only because the program is started inside
    // the tree.
    const struct {
        const char* format;
        std::string wanted;
    } rows[] = {
        {"github",
         "::error file=site/index.html,line=1,title=Broken link::[A] Guide/Start.html#s -> not "
         "found: site/Guide/Start.html; did you mean guide/start.html#s?\n"},
        {"junit",
         "<failure message=\"[A] Guide/Start.html#s -&gt; not found: site/Guide/Start.html; did "
         "you mean guide/start.html#s?\" type=\"broken\">"},
        {"markdown", "(`Guide/Start.html#s`): did you mean `guide/start.html#s`?\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.format);
        // sh takes the first argument after the script as $0, here the folder to enter, and the
        // rest as "$@", the program with its options. exec puts the program in the shell's place,
        // so r.status is its own. VEXLINK_BINARY is resolved after the cd, so a path relative to
        // the test's folder would not be found.
        RunResult r = RunProgram(
            "/bin/sh", {"-c", "cd \"$0\" && exec \"$@\"", tree.Root(), VEXLINK_BINARY, "--batch",
                        "--data-dir", "none", "--format", row.format, "site"});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.out.find(row.wanted), std::string::npos) << r.out;
    }
}

TEST(Suggestions, APermanentRedirectSuggestsWhereTheLinkWent) {
    ScriptedServer server(
        [](int fd, const ScriptedServer::Request& request, const std::atomic<bool>& stopping) {
            // Any other target, /new.html among them, gets this 200, so both redirects end at a
            // page that exists after one hop.
            std::string answer = "HTTP/1.1 200 OK\r\n";
            if (request.target == "/old.html") {
                answer = "HTTP/1.1 301 Moved\r\nLocation: /new.html\r\n";
            } else if (request.target == "/for-now.html") {
                answer = "HTTP/1.1 302 Found\r\nLocation: /new.html\r\n";
            }
            SendUnlessStopped(fd, answer + "Content-Length: 0\r\n\r\n", stopping);
        },
        ScriptedServer::HandlerOptions{});
    ASSERT_NE(server.Port(), 0);
    // The site is built after the server has started because its links contain the server's port.
    TempTree tree(
        {{"site/index.html", "<a href=\"" + server.Url("/old.html#part") + "\">o</a>\n<a href=\"" +
                                 server.Url("/for-now.html") + "\">f</a>\n"}});
    RunResult r = RunVexlink({"--batch", "--data-dir", tree.Path("site"), "--check-http", "--list",
                              "redirects", "--fix-diff", tree.Path("d.diff"), tree.Path("site")});
    // Redirected links that end in 200 do not count as broken, so the status is 0 here.
    EXPECT_EQ(r.status, 0) << r.err;
    // The Location header has no fragment; #part is carried over from the link.
    EXPECT_NE(r.out.find("; did you mean " + server.Url("/new.html#part") + "?\n"),
              std::string::npos)
        << r.out;
    // A temporary redirect is listed without a suggestion. The text must follow the program's
    // wording exactly, since a search for something absent also succeeds when the wording differs.
    EXPECT_EQ(r.out.find("for-now.html -> moved to " + server.Url("/new.html") +
                         " (redirected 1 "
                         "time to " +
                         server.Url("/new.html") + ", 200); did you mean"),
              std::string::npos)
        << r.out;
    // Only the 301 link is replaced. The 302 link stands in the hunk as an unchanged context line,
    // hence two lines on each side of the @@ header.
    EXPECT_EQ(tree.Read("d.diff"),
              "--- a/index.html\n+++ b/index.html\n@@ -1,2 +1,2 @@\n"
              "-<a href=\"" +
                  server.Url("/old.html#part") +
                  "\">o</a>\n"
                  "+<a href=\"" +
                  server.Url("/new.html#part") +
                  "\">o</a>\n"
                  " <a href=\"" +
                  server.Url("/for-now.html") + "\">f</a>\n");
}

TEST(Suggestions, FixWritesTheDocumentsAndRefusesOnesChangedAfterTheSearchReadThem) {
    TempTree dir = SuggestionSite();
    // The report runs after the search read the documents and before --fix writes them.
    dir.Write("Vexlink.INI", ProfileWithMacros(dir, "nop\n",
                                               "call lineout '" + dir.Path("site/index.html") +
                                                   "', 'edited'\n"
                                                   "call lineout '" +
                                                   dir.Path("site/index.html") + "'\n"));
    // In REXX, lineout with a string appends a line and lineout with the name alone closes the
    // file, so the edit is complete on disk when the macro ends.
    RunResult refused = RunVexlink({"--batch", "--data-dir", dir.Root(), "--fix"});
    // The successful fix below also ends with 1, so the message and the missing "Fixed:" are what
    // show the refusal.
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find(dir.Path("site/index.html") +
                               " changed since it was read; nothing was fixed"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(refused.out.find("Fixed:"), std::string::npos) << refused.out;
    const std::string edited =
        "<a href=\"Guide/Start.html#s\">s</a>\n<a href=\"gone.html\">g</a>\nedited\n";
    // The macro's line is kept and the link that could have been fixed is still as it was.
    EXPECT_EQ(dir.Read("site/index.html"), edited);

    // This also overwrites term.rexx with nop, so nothing touches the document during the second
    // run. The line "edited" stays from the first one.
    dir.Write("Vexlink.INI", ProfileWithMacros(dir, "nop\n", "nop\n"));
    RunResult fixed = RunVexlink({"--batch", "--data-dir", dir.Root(), "--fix"});
    EXPECT_EQ(fixed.status, 1) << fixed.err;  // the search found a broken link
    // One link is counted, not two: gone.html has no suggestion and is left alone.
    EXPECT_NE(fixed.out.find("Fixed: " + dir.Path("site/index.html") + " (1 link)\n"),
              std::string::npos)
        << fixed.out;
    EXPECT_EQ(dir.Read("site/index.html"),
              "<a href=\"guide/start.html#s\">s</a>\n<a href=\"gone.html\">g</a>\nedited\n");

    // A lone "-" is not taken as a file name. The status is 2, distinct from the 1 of a run that
    // found broken links.
    RunResult bad = RunVexlink({"--batch", "--data-dir", dir.Root(), "--fix-diff", "-"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("--fix-diff needs a file name"), std::string::npos) << bad.err;
}

}  // namespace
