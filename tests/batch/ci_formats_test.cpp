// The findings as documents for CI services: --format github, markdown and junit, and --output.
// Each document is read by a real consumer: JUnit XML by Python's ElementTree, Markdown by
// cmark (with raw HTML let through, so that nothing unescaped would go unnoticed), the GitHub
// workflow commands by a strict grammar and the runner's unescaping. The fixtures have file
// names and links that a careless escaper lets through: markup, quotes, control characters,
// invalid UTF-8, and the separators of each format.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/site_server.h"
#include "support/temp_tree.h"
#include "support/test_servers.h"

namespace {

using Json = nlohmann::json;

// Runs vexlink in the directory dir with the arguments.
RunResult RunVexlinkIn(const std::string& dir, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"-c", "cd \"$0\" && exec \"$@\"", dir, VEXLINK_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram("/bin/sh", argv);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The XML file read by Python's ElementTree, as JSON: {"tag", "attrib", "text", "children"}.
// A document that does not parse fails the test and gives null.
Json ParseXml(const std::string& path) {
    static const char kScript[] = R"(
import json, sys, xml.etree.ElementTree as ET
def tree(e):
    return {"tag": e.tag, "attrib": e.attrib, "text": e.text or "",
            "children": [tree(c) for c in e]}
print(json.dumps(tree(ET.parse(sys.argv[1]).getroot())))
)";
    RunResult r = RunProgram("/usr/bin/env", {"python3", "-c", kScript, path});
    EXPECT_EQ(r.status, 0) << "ElementTree refused " << path << ":\n" << r.err;
    if (r.status != 0) return nullptr;
    return Json::parse(r.out);
}

// The Markdown file as cmark renders it to HTML, raw HTML let through.
std::string RenderMarkdown(const std::string& path) {
    RunResult r = RunProgram("/usr/bin/env", {"cmark", "--unsafe", path});
    EXPECT_EQ(r.status, 0) << "cmark (apt package cmark, scripts/setup.sh) failed: " << r.err;
    return r.out;
}

std::string HtmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c == '&'   ? "&amp;"
               : c == '<' ? "&lt;"
               : c == '>' ? "&gt;"
               : c == '"' ? "&quot;"
                          : std::string(1, c);
    }
    return out;
}

// The same site with other file names: a document that links fine, one with a broken link and
// a missing anchor, one with a hostile name and a broken link of hostile text, and an orphan.
void WriteSite(const TempTree& tree, const std::string& hostileDocument,
               const std::string& hostileLink) {
    tree.Write("site/index.html",
               "<a href=\"good.html\">g</a>\n<img src=\"gone.png\">\n"
               "<a href=\"good.html#nowhere\">n</a><a id=\"here\"></a>\n<a href='" +
                   hostileDocument + "'>h</a>\n");
    tree.Write("site/good.html", "<a href=\"index.html#here\">home</a>");
    tree.Write("site/" + hostileDocument, "<p>\n<a href='" + hostileLink + "'>x</a>");
    tree.Write("site/orphan.txt", "nobody links here");
}

// --- JUnit --------------------------------------------------------------------------------------

// The names of the test cases, their failures' types, and the counts CI services read.
TEST(CiFormats, JUnitParsesWithHostileNamesAndItsCountsAgree) {
    TempTree tree;
    // Markup and quotes, a control character, a byte that is no UTF-8, and U+FFFE (valid
    // UTF-8 that XML forbids).
    const std::string hostileDocument =
        "a<b&c\"d\x01"
        "e\xff.html";
    const std::string hostileLink = "x<&\"\x02\xfe\xef\xbf\xbe.png";
    WriteSite(tree, hostileDocument, hostileLink);
    const std::vector<std::string> args = {"--batch",         "--data-dir", "no-profile",
                                           "--check-anchors", "--list",     "all",
                                           "--format",        "junit",      "site"};
    RunResult r = RunVexlinkIn(tree.Root(), args);
    EXPECT_EQ(r.status, 1) << r.err;
    // Standard output holds the document alone; the Summary is on standard error.
    EXPECT_EQ(r.out.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites ", 0), 0u)
        << r.out;
    EXPECT_NE(r.err.find("Summary: 0 directories, 3 documents"), std::string::npos) << r.err;
    tree.Write("stdout.xml", r.out);
    Json root = ParseXml(tree.Path("stdout.xml"));
    ASSERT_FALSE(root.is_null());

    EXPECT_EQ(root["tag"], "testsuites");
    EXPECT_EQ(root["attrib"]["name"], "vexlink");
    ASSERT_EQ(root["children"].size(), 1u);
    const Json& suite = root["children"][0];
    EXPECT_EQ(suite["tag"], "testsuite");
    EXPECT_EQ(suite["attrib"]["name"], "links");
    // "failures" counts the test cases that failed; "tests" all of them.
    std::map<std::string, std::vector<std::string>> failureTypes;  // by "classname name"
    int failed = 0;
    for (const Json& testcase : suite["children"]) {
        ASSERT_EQ(testcase["tag"], "testcase");
        std::vector<std::string>& types =
            failureTypes[testcase["attrib"]["classname"].get<std::string>() + " " +
                         testcase["attrib"]["name"].get<std::string>()];
        for (const Json& failure : testcase["children"]) {
            EXPECT_EQ(failure["tag"], "failure");
            EXPECT_FALSE(failure["attrib"]["message"].get<std::string>().empty());
            EXPECT_FALSE(failure["text"].get<std::string>().empty());
            types.push_back(failure["attrib"]["type"]);
        }
        failed += types.empty() ? 0 : 1;
    }
    const std::string shownDocument = "site/a<b&c\"d\\x01e\xEF\xBF\xBD.html";
    EXPECT_EQ(failureTypes, (std::map<std::string, std::vector<std::string>>{
                                {"vexlink site/index.html", {"broken", "anchor"}},
                                {"vexlink site/good.html", {}},
                                {"vexlink " + shownDocument, {"broken"}},
                                {"vexlink.unmatched site/orphan.txt", {"orphan"}},
                            }));
    for (const Json& counted : {root, suite}) {
        EXPECT_EQ(counted["attrib"]["tests"], std::to_string(suite["children"].size()));
        EXPECT_EQ(counted["attrib"]["failures"], std::to_string(failed));
        EXPECT_EQ(counted["attrib"]["errors"], "0");
    }
    // The hostile link's failure, as the text line shows it, each odd character kept visible.
    const std::string shownLink = "x<&\"\\x02\xEF\xBF\xBD\xEF\xBF\xBD.png";
    for (const Json& testcase : suite["children"]) {
        if (testcase["attrib"]["name"] != shownDocument) continue;
        const Json& failure = testcase["children"][0];
        EXPECT_EQ(failure["attrib"]["message"],
                  "[A] " + shownLink + " -> not found: site/" + shownLink);
        EXPECT_EQ(failure["text"],
                  shownDocument + ":2: [A] " + shownLink + " -> not found: site/" + shownLink);
    }

    // --output writes the same document to a file; standard output then holds the Summary.
    std::vector<std::string> toFile = args;
    toFile.insert(toFile.end(), {"--output", "findings.xml"});
    RunResult written = RunVexlinkIn(tree.Root(), toFile);
    EXPECT_EQ(written.status, 1) << written.err;
    EXPECT_EQ(written.out.rfind("Summary: ", 0), 0u) << written.out;
    EXPECT_EQ(tree.Read("findings.xml"), r.out);
}

// --- GitHub workflow commands -------------------------------------------------------------------

// The runner's unescaping of a workflow command's property value or message: %25, %0D, %0A,
// %3A, %2C. Any other "%" fails the test.
std::string Unescaped(const std::string& text) {
    static const std::map<std::string, char> kCodes = {
        {"%25", '%'}, {"%0D", '\r'}, {"%0A", '\n'}, {"%3A", ':'}, {"%2C", ','}};
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto code = text[i] == '%' ? kCodes.find(text.substr(i, 3)) : kCodes.end();
        if (text[i] == '%' && code == kCodes.end()) {
            ADD_FAILURE() << "a bare % in " << text;
        } else if (code != kCodes.end()) {
            out += code->second;
            i += 2;
            continue;
        }
        out += text[i];
    }
    return out;
}

struct Command {
    std::string level, file, line, title, message;  // unescaped
    auto operator<=>(const Command&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Command& c) {
        return out << c.level << " [" << c.file << "] " << c.line << " [" << c.title << "] ["
                   << c.message << "]";
    }
};

// Every line of out as a workflow command, each checked against the grammar the runner parses.
std::vector<Command> Commands(const std::string& out) {
    static const std::regex kGrammar(
        R"(^::(error|warning) file=([^,:\r\n]*)(,line=(\d+))?,title=([^,:\r\n]*)::([^\r\n]*)$)");
    std::vector<Command> commands;
    for (const std::string& line : Lines(out)) {
        std::smatch m;
        if (!std::regex_match(line, m, kGrammar)) {
            ADD_FAILURE() << "not a workflow command: " << line;
            continue;
        }
        commands.push_back({m[1], Unescaped(m[2]), m[4], Unescaped(m[5]), Unescaped(m[6])});
    }
    return commands;
}

// File names and links with every character the commands escape: each command keeps to the
// grammar, and the file and the message come back whole.
TEST(CiFormats, GitHubCommandsKeepTheGrammarAndRoundTrip) {
    TempTree tree;
    // ("%zz" is no percent escape: the link to the document reaches it as written.)
    WriteSite(tree, "d,1:%zz\nz.html", "new\r\nline,:%.png");
    RunResult r = RunVexlinkIn(
        tree.Root(), {"--batch", "--data-dir", "no-profile", "--verbose", "--check-anchors",
                      "--list", "all", "--format", "github", "--json", "all.json", "site"});
    EXPECT_EQ(r.status, 1) << r.err;
    // Standard output holds the commands alone, also with --verbose.
    EXPECT_NE(r.err.find("[1] Ready\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\nSummary: "), std::string::npos) << r.err;
    std::set<Command> got;
    for (const Command& c : Commands(r.out)) got.insert(c);

    // What they should say, from the JSON document of the same run.
    Json doc = Json::parse(tree.Read("all.json"));
    EXPECT_FALSE(doc.contains("not_in_sitemap"));  // a crawl's only
    EXPECT_FALSE(doc["summary"].contains("not_in_sitemap"));
    std::set<Command> expected;
    for (const Json& link : doc["links"]) {
        if (!link["broken"].get<bool>()) continue;
        const std::string target = link["link"];
        const bool anchor = link["anchor_missing"].get<bool>();
        expected.insert({"error", link["document"], std::to_string(link["line"].get<int>()),
                         anchor ? "Missing anchor" : "Broken link",
                         "[" + link["tag"].get<std::string>() + "] " + target + " -> " +
                             (anchor ? "anchor not found: " + target.substr(target.find('#'))
                                     : "not found: " + link["path"].get<std::string>())});
    }
    expected.insert({"warning", "site/orphan.txt", "", "Unmatched file",
                     "unmatched file -> no link reaches it"});
    ASSERT_EQ(expected.size(), 4u);
    EXPECT_TRUE(expected.count({"error", "site/d,1:%zz\nz.html", "2", "Broken link",
                                "[A] new\r\nline,:%.png -> not found: site/new\r\nline,:%.png"}));
    EXPECT_EQ(got, expected);
}

// Files are named relative to the working directory when they lie below it (GitHub wants them
// relative to the checkout), else as the search found them.
TEST(CiFormats, GitHubNamesFilesRelativeToTheWorkingDirectory) {
    TempTree tree({{"site/index.html", "<a href=\"gone.html\">g</a>"}, {"elsewhere/", ""}});
    struct Row {
        std::string cwd, dir, file;
    } rows[] = {
        {tree.Root(), "site", "site/index.html"},
        {tree.Root(), tree.Path("site"), "site/index.html"},
        {tree.Path("site"), tree.Path("site/../site"), "index.html"},
        {tree.Path("elsewhere"), tree.Path("site"), tree.Path("site/index.html")},
        {tree.Path("elsewhere"), "../site", "../site/index.html"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.cwd + " " + row.dir);
        RunResult r = RunVexlinkIn(
            row.cwd, {"--batch", "--data-dir", tree.Path("none"), "--format", "github", row.dir});
        std::vector<Command> commands = Commands(r.out);
        ASSERT_EQ(commands.size(), 1u) << r.out;
        EXPECT_EQ(commands[0].file, row.file);
    }
}

// --- Markdown -----------------------------------------------------------------------------------

// Names that would be a tag, a link, emphasis, a heading or a code span's end in Markdown show
// as written, each finding under what it misses.
TEST(CiFormats, MarkdownRendersEveryFindingAndNoHostileMarkup) {
    TempTree tree;
    WriteSite(tree, "<img src=x onerror=alert(1)> *em* _u_ |p| `t``.html",
              "[a](http://evil)<script>x</script>\n# injected &amp;");
    tree.Write("site/[b](javascript:alert(1))\n# injected.txt", "");
    RunResult r =
        RunVexlinkIn(tree.Root(), {"--batch", "--data-dir", "none", "--check-anchors", "--list",
                                   "all", "--format", "markdown", "--output", "report.md", "site"});
    EXPECT_EQ(r.status, 1) << r.err;
    const std::string markdown = tree.Read("report.md");
    const std::string html = RenderMarkdown(tree.Path("report.md"));
    for (const char* markup :
         {"<img", "<script", "<a ", "<em>", "<strong>", "<h1>injected", "<h1>Vexlink", "<table"}) {
        SCOPED_TRACE(markup);
        // The one heading of the document, and (CommonMark has no tables) no table.
        const bool wanted = std::string(markup) == "<h1>Vexlink";
        EXPECT_EQ(html.find(markup) != std::string::npos, wanted) << html;
    }
    EXPECT_NE(html.find("<h1>Vexlink: 3 broken links</h1>"), std::string::npos) << html;
    // The summary counts are a table of What and Count rows, as GitHub renders them.
    EXPECT_NE(markdown.find("\n| What | Count |\n| --- | ---: |\n| Directories | 0 |\n"
                            "| Documents | 3 |\n"),
              std::string::npos)
        << markdown;
    EXPECT_NE(markdown.find("\n| Missing anchors | 1 |\n"), std::string::npos) << markdown;

    const std::string document = "site/<img src=x onerror=alert(1)> *em* _u_ |p| `t``.html";
    // The link as written; the file it maps to ends before the "#".
    const std::string link = "[a](http://evil)<script>x</script>\\n# injected &amp;";
    const std::string target = "site/[a](http:/evil)<script>x</script>\\n";
    // Each group a heading, with the documents and lines that lead there beneath it.
    for (const std::string& part : std::vector<std::string>{
             "<h2>Missing files</h2>\n",
             "<h3><code>site/gone.png</code></h3>\n<ul>\n"
             "<li><code>site/index.html</code>:2 (<code>gone.png</code>)</li>\n</ul>\n",
             "<h3><code>" + HtmlEscaped(target) + "</code></h3>\n<ul>\n<li><code>" +
                 HtmlEscaped(document) + "</code>:2 (<code>" + HtmlEscaped(link) +
                 "</code>)</li>\n</ul>\n",
             "<h2>Missing anchors</h2>\n<h3><code>site/good.html#nowhere</code></h3>\n<ul>\n"
             "<li><code>site/index.html</code>:3 (<code>good.html#nowhere</code>)</li>\n",
             "<h2>Unmatched files</h2>\n<ul>\n",
             "<li><code>site/[b](javascript:alert(1))\\n# injected.txt</code></li>\n",
             "<li><code>site/orphan.txt</code></li>\n",
         }) {
        EXPECT_NE(html.find(part), std::string::npos) << part << "\nnot in:\n" << html;
    }

    // A site without findings says so.
    TempTree clean({{"site/index.html", "<a href=\"index.html\">i</a>"}});
    RunResult none = RunVexlinkIn(clean.Root(), {"--batch", "--data-dir", "none", "--format",
                                                 "markdown", "--output", "clean.md", "site"});
    EXPECT_EQ(none.status, 0) << none.err;
    const std::string cleanHtml = RenderMarkdown(clean.Path("clean.md"));
    EXPECT_NE(cleanHtml.find("<h1>Vexlink: no broken links</h1>"), std::string::npos) << cleanHtml;
    EXPECT_NE(cleanHtml.find("<p>No broken links found.</p>"), std::string::npos) << cleanHtml;
}

// --- Remote findings in every format ------------------------------------------------------------

// A failed check is an error and a redirect a warning; what a server says (its Location) is
// text, never markup.
TEST(CiFormats, FailedChecksAndRedirectsInEveryFormat) {
    ScriptedServer::HandlerOptions options;
    options.keepAlive = true;
    options.lifetimeSeconds = 300;
    ScriptedServer server(
        [](int fd, const ScriptedServer::Request& request, const std::atomic<bool>& stopping) {
            std::string answer = "HTTP/1.1 200 OK\r\n";
            if (request.target == "/gone.html") {
                answer = "HTTP/1.1 404 Not Found\r\n";
            } else if (request.target == "/moved.html") {
                answer = "HTTP/1.1 301 Moved\r\nLocation: /new.html?<i>=1&b=`\r\n";
            }
            SendUnlessStopped(fd, answer + "Content-Length: 0\r\n\r\n", stopping);
        },
        options);
    ASSERT_NE(server.Port(), 0);
    TempTree tree(
        {{"site/index.html", "<a href=\"" + server.Url("/gone.html") + "\">g</a>\n<a href=\"" +
                                 server.Url("/moved.html") + "\">m</a>\n<a href=\"" +
                                 server.Url("/ok.html") + "\">o</a>"}});
    struct Row {
        const char* format;
        std::vector<std::string> wanted;  // in the document
    } rows[] = {
        {"github",
         {"::error file=site/index.html,line=1,title=Failed remote check::[A] " +
              server.Url("/gone.html") + " -> ",
          "::warning file=site/index.html,line=2,title=Redirected link::[A] " +
              server.Url("/moved.html") + " -> moved to " + server.Url("/new.html?<i>=1&b=`")}},
        {"junit",
         {"type=\"failed\">site/index.html:1: [A] " + server.Url("/gone.html") + " -&gt; ",
          "type=\"redirect\">site/index.html:2: [A] " + server.Url("/moved.html") +
              " -&gt; moved to " + server.Url("/new.html?&lt;i&gt;=1&amp;b=`")}},
        {"markdown",
         {"\n## Failed remote checks\n\n### `" + server.Url("/gone.html") + "`: ",
          "\n## Redirected links\n\n### `" + server.Url("/moved.html") + "` moved to `` " +
              server.Url("/new.html?<i>=1&b=`") + " ``",
          // A permanent redirect suggests where the link went.
          "- `site/index.html`:2 (`" + server.Url("/moved.html") + "`): did you mean `` " +
              server.Url("/new.html?<i>=1&b=`") + " ``?\n"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.format);
        RunResult r =
            RunVexlinkIn(tree.Root(), {"--batch", "--data-dir", "none", "--check-http", "--list",
                                       "all", "--format", row.format, "--output", "out", "site"});
        EXPECT_EQ(r.status, 1) << r.err;
        const std::string out = tree.Read("out");
        for (const std::string& wanted : row.wanted) {
            EXPECT_NE(out.find(wanted), std::string::npos) << wanted << "\nnot in:\n" << out;
        }
        if (std::string(row.format) == "junit") {
            EXPECT_FALSE(ParseXml(tree.Path("out")).is_null());
        } else if (std::string(row.format) == "github") {
            EXPECT_EQ(Commands(out).size(), 2u) << out;
        } else {
            const std::string html = RenderMarkdown(tree.Path("out"));
            EXPECT_EQ(html.find("<i>"), std::string::npos) << html;
            EXPECT_NE(html.find("<code>" + HtmlEscaped(server.Url("/new.html?<i>=1&b=`")) +
                                "</code> (redirected 1 time to " +
                                HtmlEscaped(server.Url("/new.html?<i>=1&b=`")) + ", 200)"),
                      std::string::npos)
                << html;
        }
    }
}

// --- A crawl's sitemap findings ----------------------------------------------------------------

// A crawl of a site with a sitemap: the page links reach that the sitemap does not list, and
// the sitemap's page that no link reaches (an unmatched file), in the JSON document and in every
// format, each kind as unmatched files are shown there. The unlisted page's URL holds "&", "%"
// and the URL's own ":" for the escapers.
TEST(CiFormats, ACrawlsSitemapFindingsInTheJsonAndEveryFormat) {
    TempTree site({{"index.html", "<a href=a.html>a</a> <a href=\"b&amp;c%25d.html\">b</a>"},
                   {"a.html", "<p>a</p>"},
                   {"b&c%d.html", "<p>b</p>"},
                   {"orphan.html", "<p>nobody links here</p>"}});
    SiteServer server(site.Root());
    ASSERT_EQ(server.Error(), "");
    site.Write("sitemap.xml",
               "<?xml version=\"1.0\"?>\n"
               "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n"
               "<url><loc>" +
                   server.Url("/") + "</loc></url>\n<url><loc>" + server.Url("/a.html") +
                   "</loc></url>\n<url><loc>" + server.Url("/orphan.html") +
                   "</loc></url>\n</urlset>\n");
    const std::string unlisted = server.Url("/b&c%25d.html");
    const std::string orphan = server.Url("/orphan.html");
    TempTree out;
    auto run = [&](std::vector<std::string> more) {
        std::vector<std::string> args = {"--batch",       "--data-dir", out.Path("none"),
                                         server.Url("/"), "--list",     "sitemap,orphans"};
        args.insert(args.end(), more.begin(), more.end());
        RunResult r = RunVexlinkIn(out.Root(), args);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        return r;
    };

    // Text and JSON: the JSON holds both kinds whatever --list says, as it holds every
    // unmatched file.
    RunResult text = run({"--json", "crawl.json"});
    EXPECT_NE(text.out.find(unlisted + ": not in the sitemap -> links reach it, no sitemap lists "
                                       "it\n"),
              std::string::npos)
        << text.out;
    Json doc = Json::parse(out.Read("crawl.json"));
    EXPECT_EQ(doc["summary"]["not_in_sitemap"], 1);
    EXPECT_EQ(doc["summary"]["unmatched_files"], 1);
    EXPECT_EQ(doc["summary"]["documents"], 3);
    EXPECT_EQ(doc["not_in_sitemap"],
              Json::parse("[{\"path\": \"" + unlisted + "\", \"size\": 8, \"document\": true}]"));
    ASSERT_EQ(doc["unmatched_files"].size(), 1u);
    EXPECT_EQ(doc["unmatched_files"][0]["path"], orphan);
    // The new array last, the document byte for byte as nlohmann writes it.
    const nlohmann::ordered_json ordered = nlohmann::ordered_json::parse(out.Read("crawl.json"));
    EXPECT_EQ(std::prev(ordered.end()).key(), "not_in_sitemap");
    EXPECT_EQ(out.Read("crawl.json"), ordered.dump(2) + "\n");

    RunResult github = run({"--format", "github"});
    std::set<Command> commands;
    for (const Command& c : Commands(github.out)) commands.insert(c);
    EXPECT_EQ(commands,
              (std::set<Command>{
                  {"warning", unlisted, "", "Not in the sitemap",
                   "not in the sitemap -> links reach it, no sitemap lists it"},
                  {"warning", orphan, "", "Unmatched file", "unmatched file -> no link reaches it"},
              }))
        << github.out;

    run({"--format", "junit", "--output", "crawl.xml"});
    Json root = ParseXml(out.Path("crawl.xml"));
    ASSERT_FALSE(root.is_null());
    std::map<std::string, std::vector<std::string>> failures;  // "classname name": types
    for (const Json& testcase : root["children"][0]["children"]) {
        std::vector<std::string>& types =
            failures[testcase["attrib"]["classname"].get<std::string>() + " " +
                     testcase["attrib"]["name"].get<std::string>()];
        for (const Json& failure : testcase["children"]) {
            types.push_back(failure["attrib"]["type"]);
            if (failure["attrib"]["type"] == "sitemap") {
                EXPECT_EQ(failure["text"], unlisted +
                                               ": not in the sitemap -> links reach it, no "
                                               "sitemap lists it");
            }
        }
    }
    EXPECT_EQ(failures["vexlink.sitemap " + unlisted], std::vector<std::string>{"sitemap"});
    EXPECT_EQ(failures["vexlink.unmatched " + orphan], std::vector<std::string>{"orphan"});
    EXPECT_EQ(root["attrib"]["failures"], "2");

    run({"--format", "markdown", "--output", "crawl.md"});
    const std::string markdown = out.Read("crawl.md");
    EXPECT_NE(markdown.find("\n| Pages not in the sitemap | 1 |\n"), std::string::npos) << markdown;
    const std::string html = RenderMarkdown(out.Path("crawl.md"));
    for (const std::string& part : std::vector<std::string>{
             "<h2>Unmatched files</h2>\n<ul>\n<li><code>" + orphan + "</code></li>\n</ul>\n",
             "<h2>Pages not in the sitemap</h2>\n<ul>\n<li><code>" + HtmlEscaped(unlisted) +
                 "</code></li>\n</ul>\n"}) {
        EXPECT_NE(html.find(part), std::string::npos) << part << "\nnot in:\n" << html;
    }
}

// --- --output and the command line -------------------------------------------------------------

TEST(CiFormats, OutputReplacesTheFileWholeOrSaysWhyNot) {
    TempTree tree({{"site/index.html", "<a href=\"gone.html\">g</a>"},
                   {"findings.txt", "old findings\n"},
                   {"a directory/", ""}});
    // The text format to a file: the lines there, the Summary alone on standard output.
    RunResult r = RunVexlinkIn(
        tree.Root(), {"--batch", "--data-dir", "none", "--output", "findings.txt", "site"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(tree.Read("findings.txt"),
              "site/index.html:1: [A] gone.html -> not found: site/gone.html\n");
    EXPECT_EQ(r.out.rfind("Summary: ", 0), 0u) << r.out;
    EXPECT_EQ(Lines(r.out).size(), 1u) << r.out;
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(tree.Root())) {
        names.insert(entry.path().filename().string());
    }
    EXPECT_EQ(names, (std::set<std::string>{"site", "findings.txt", "a directory"}));

    struct Row {
        std::string output, reason;
    } rows[] = {
        {tree.Path("no/such/dir/out.xml"), "No such file or directory"},
        {tree.Path("a directory"), "Is a directory"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.output);
        RunResult bad = RunVexlinkIn(tree.Root(), {"--batch", "--data-dir", "none", "--format",
                                                   "junit", "--output", row.output, "site"});
        EXPECT_EQ(bad.status, 1);
        EXPECT_NE(bad.err.find("vexlink: cannot write the findings file " + row.output + ": " +
                               row.reason + "\n"),
                  std::string::npos)
            << bad.err;
        EXPECT_EQ(bad.out.rfind("Summary: ", 0), 0u) << bad.out;
    }
    // Nothing left behind beside the directory either.
    EXPECT_TRUE(std::filesystem::is_empty(tree.Path("a directory")));
    std::size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(tree.Root())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 3u);
}

TEST(CiFormats, FormatProblemsAreUsageErrors) {
    TempTree tree({{"site/index.html", "<a href=\"index.html\">i</a>"}});
    struct Row {
        std::vector<std::string> args;
        std::string message;  // empty: the run works
    } rows[] = {
        {{"--format", "yaml"}, "--format takes text, github, markdown or junit, not yaml"},
        {{"--format="}, "empty value for --format"},
        {{"--output"}, "missing value for --output"},
        {{"--json", "-", "--format", "junit"}, "--json - and --format both want standard output"},
        {{"--format", "github", "--output", "-", "--json=-"},
         "--json - and --format both want standard output"},
        {{"--json", "-", "--format", "junit", "--output", "out.xml"}, ""},
        {{"--json", "-", "--format", "text"}, ""},
        {{"--format", "JUnit", "--json", "out.json"}, ""},
    };
    for (const Row& row : rows) {
        std::vector<std::string> args = {"--batch", "--data-dir", "none", "site"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        SCOPED_TRACE(args.back());
        RunResult r = RunVexlinkIn(tree.Root(), args);
        if (row.message.empty()) {
            EXPECT_EQ(r.status, 0) << r.err;
            continue;
        }
        EXPECT_EQ(r.status, 2) << r.out << r.err;
        EXPECT_EQ(r.err.rfind("vexlink: " + row.message, 0), 0u) << r.err;
        EXPECT_NE(r.err.find("Try 'vexlink --help'"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace
