// The report definitions of the example profile, run on a small tree whose names need
// escaping: each report says what it is for.
#include "report_fixture.h"

namespace {

// Runs the broken, orphans, sitemap and csv macro sets over one record tree built by hand and
// compares the text they write with literal expected output. SetUp builds the common tree, and a
// test may extend it through root_, index_ and about_ before it calls RunReport, which selects a
// macro set, writes the report and returns the file's text. Expected totals and row order depend
// on every record in SetUp and on the order in which they are added, so a change there touches all
// the tests.
class ExampleMacros : public ReportRun {
  protected:
    void SetUp() override {
        ReportRun::SetUp();
        inputs.serverURL = "http://www.example.org/";
        LinkRecord* root = Root("/srv/site/docs/index.html");
        root->accessCount = 3;
        LinkRecord* index =
            Add(root, "index.html", "/srv/site/docs/index.html", LLS_HTML | LLS_MATCHED, 900);
        // The name holds an ampersand, angle brackets, quotes and a space, so the HTML and CSV
        // reports each have something to escape while the plain text report must show it
        // unchanged.
        AddLink(index, "a&b <\"x\">.html", "/srv/site/docs/a&b <\"x\">.html", LLT_A, LLS_NOTFOUND);
        // Status 0 carries no flag at all: a local link whose target exists, which the csv report
        // shows as found "Yes".
        AddLink(index, "about.html", "/srv/site/docs/about.html", LLT_A, 0);
        LinkRecord* remote = AddLink(index, "http://far.example/gone", "", LLT_A, LLS_HTTPOFFSITE);
        EXPECT_TRUE(list.SetCheckOutcome(remote, 404, 404));
        index_ = index;
        root_ = root;
        AddLink(index, "bg.gif", "/srv/site/docs/img/bg.gif", LLT_BODY, LLS_NOTFOUND);
        about_ = Add(root, "about.html", "/srv/site/docs/about.html", LLS_HTML | LLS_MATCHED, 300);
        LinkRecord* img = Add(root, "img", "/srv/site/docs/img", LLS_DIRECTORY);
        // Without LLS_MATCHED this is the one file that no link reaches; its 42 bytes are the
        // whole total of the orphans report.
        Add(img, "unused & old.gif", "/srv/site/docs/img/unused & old.gif", LLS_OTHER, 42);
    }
    // Sets only the five macro files; the report file and the other inputs stay as they are, so
    // one test can run several reports.
    void UseExample(const std::string& name) {
        const std::string base = std::string(VEXLINK_SOURCE_DIR) + "/examples/macros/" + name + "/";
        inputs.definition.init = base + "init.rexx";
        inputs.definition.startSection = base + "ssec.rexx";
        inputs.definition.line = base + "line.rexx";
        inputs.definition.endSection = base + "esec.rexx";
        inputs.definition.term = base + "term.rexx";
    }
    std::string RunReport(const std::string& name) {
        UseExample(name);
        WriteReport(report);
        StatusLines();
        // The message after << is evaluated only when the check fails, so front() is not called on
        // an empty list.
        EXPECT_TRUE(Errors.empty()) << Errors.front();
        return ReadWholeFile(inputs.definition.reportFile);
    }

    LinkRecord* root_ = nullptr;
    LinkRecord* index_ = nullptr;
    LinkRecord* about_ = nullptr;
};

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Broke: a file missing from a thousand pages took two thousand lines of the report. Links are
// grouped by what they miss, each group with its counts and its first five links.
TEST_F(ExampleMacros, BrokenLinksByMissingTarget) {
    // First result 301 and last result 200: the link works after its redirect, so it belongs in
    // the redirected section and not among the broken links.
    LinkRecord* moved = AddLink(index_, "http://far.example/old", "", LLT_A, LLS_HTTPOFFSITE);
    ASSERT_TRUE(list.SetCheckOutcome(moved, 301, 200));
    ASSERT_TRUE(list.SetMovedTo(moved, "http://far.example/new"));
    ASSERT_TRUE(list.SetHttpNote(moved, "redirected 1 time to http://far.example/new, 200"));
    for (int k = 1; k <= 7; ++k) {
        const std::string link = "a&b%20<x>.html#" + std::to_string(k);
        LinkRecord* r = AddLink(k <= 6 ? about_ : index_, link.c_str(),
                                "/srv/site/docs/a&b <\"x\">.html", LLT_A, LLS_NOTFOUND);
        r->lineNo = static_cast<ULONG>(10 + k);
    }
    std::string text = RunReport("broken");
    const std::string expected =
        "missing: a&b <\"x\">.html, linked from 2 document(s)\n"
        "    index.html:0: [A] a&b <\"x\">.html\n"
        "    index.html:17: [A] a&b%20<x>.html#7\n"
        "    about.html:11: [A] a&b%20<x>.html#1\n"
        "    about.html:12: [A] a&b%20<x>.html#2\n"
        "    about.html:13: [A] a&b%20<x>.html#3\n"
        "    ... and 3 more link(s)\n"
        "\n"
        "missing: img/bg.gif, linked from 1 document(s)\n"
        "    index.html:0: [BACKGROUND] bg.gif\n"
        "\n"
        "failing: http://far.example/gone (HTTP status 404), linked from 1 document(s)\n"
        "    index.html:0: [A] http://far.example/gone\n"
        "\n"
        "10 broken link(s): to 2 missing file(s) and 1 failing URL(s).\n"
        "\n"
        "Redirected links (update these links)\n" +
        std::string(72, '-') +
        "\n"
        "moved: http://far.example/old (redirected 1 time to http://far.example/new, 200), "
        "linked from 1 document(s)\n"
        "    index.html:0: [A] http://far.example/old\n"
        "\n"
        "1 redirected link(s).\n";
    // Without this check a shorter text would make the unsigned subtraction below wrap round, and
    // substr would throw instead of showing the text.
    ASSERT_GE(text.size(), expected.size()) << text;
    EXPECT_EQ(text.substr(text.size() - expected.size()), expected) << text;
}

TEST_F(ExampleMacros, FilesThatNoLinkReaches) {
    std::string text = RunReport("orphans");
    EXPECT_TRUE(Has(text, "          42  img/unused & old.gif\n")) << text;
    // The file about.html carries LLS_MATCHED and so must not be listed; the line end ties the
    // check to a name that closes a line.
    EXPECT_FALSE(Has(text, "about.html\n"));
    EXPECT_TRUE(Has(text, "\n1 file(s), 42 bytes, that no link reaches.\n")) << text;
}

TEST_F(ExampleMacros, SiteMapIsOneEscapedHtmlPage) {
    std::string text = RunReport("sitemap");
    // A search backwards from position 0 can match only at the very start, so this tests that
    // nothing precedes the doctype.
    EXPECT_EQ(text.rfind("<!DOCTYPE html>\n", 0), 0u);
    EXPECT_TRUE(Has(text,
                    "  </ul>\n</ul>\n<p>9 entries and links, 2 broken link(s), 1 link(s) to "
                    "other servers.</p>\n</body>\n</html>\n"))
        << text;
    // The ampersand has to be escaped once only: a second pass would turn &lt; into &amp;lt; and
    // fail here.
    EXPECT_TRUE(
        Has(text, "<span class=\"broken\">a&amp;b &lt;&quot;x&quot;&gt;.html (broken)</span>"))
        << text;
    EXPECT_TRUE(
        Has(text, "<span class=\"remote\">http://far.example/gone</span> (check result 404)"));
    // The server URL ends in "/" and must be joined to the path without a second one. The
    // ampersand is escaped inside the href too, while the space stays as it is.
    EXPECT_TRUE(Has(text,
                    "<a href=\"http://www.example.org/img/unused &amp; old.gif\">unused &amp; "
                    "old.gif</a> <span class=\"unlinked\">"))
        << text;
    EXPECT_FALSE(Has(text, "a&b"));
    // Lists open and close in pairs: one per section.
    std::size_t open = 0, close = 0;
    // Each step past a match lets the next search find a later one; npos ends the loop.
    for (std::size_t p = 0; (p = text.find("<ul>", p)) != std::string::npos; ++p) ++open;
    for (std::size_t p = 0; (p = text.find("</ul>", p)) != std::string::npos; ++p) ++close;
    // Exact numbers, because comparing the two counts with each other would also pass for a page
    // without lists.
    EXPECT_EQ(open, 4u);
    EXPECT_EQ(close, 4u);
}

TEST_F(ExampleMacros, AllLinksAsCsv) {
    std::string text = RunReport("csv");
    // The whole file is compared: one row for each link and none for documents without links, such
    // as about.html. Quotes inside a quoted text are doubled, and the remote link leaves "found"
    // empty but has a status.
    EXPECT_EQ(
        text,
        "document,link,tag,kind,target,found,http_status,moved_to,occurrences\n"
        "\"index.html\",\"a&b <\"\"x\"\">.html\",A,local,"
        "\"/srv/site/docs/a&b <\"\"x\"\">.html\",No,,\"\",1\n"
        "\"index.html\",\"about.html\",A,local,\"/srv/site/docs/about.html\",Yes,,\"\",1\n"
        "\"index.html\",\"http://far.example/gone\",A,remote,\"\",,404,\"\",1\n"
        "\"index.html\",\"bg.gif\",BACKGROUND,local,\"/srv/site/docs/img/bg.gif\",No,,\"\",1\n");
}

// Every column's cases: each kind of link and the order in which its flags count, found and
// the status only where they apply, quotes in every quoted text, and the document's name
// relative to the document root only when it lies below it.
TEST_F(ExampleMacros, AllLinksAsCsvEveryColumn) {
    // No directory record for "sub" exists, yet the row must say sub/q""d.html: the document
    // column comes from the file's path, not from its place in the tree.
    LinkRecord* q = Add(root_, "q\"d.html", "/srv/site/docs/sub/q\"d.html", LLS_HTML, 10);
    AddLink(q, "mailto:a@b", "", LLT_A, LLS_OFFSITE);
    AddLink(q, "/cgi-bin/s", "/srv/site/cgi-bin/s", LLT_FORM, LLS_SERVERROOT);
    AddLink(q, "/cgi-bin/t", "/srv/site/cgi-bin/t", LLT_FORM, LLS_SERVERROOT | LLS_NOTFOUND);
    LinkRecord* moved = AddLink(q, "http://far.example/old", "", LLT_IMG, LLS_HTTPOFFSITE);
    // With a first result of 301 and a last of 0, the status column must show 301.
    ASSERT_TRUE(list.SetCheckOutcome(moved, 301, 0));
    ASSERT_TRUE(list.SetMovedTo(moved, "http://far.example/\"new\""));
    // All four flags at once: remote wins, and "found" stays empty in spite of LLS_NOTFOUND. The
    // ftp link below lacks LLS_HTTPOFFSITE, so there LLS_OFFSITE wins and the kind is "other".
    LinkRecord* all = AddLink(q, "http://a.example/", "", LLT_LINK,
                              LLS_HTTPOFFSITE | LLS_OFFSITE | LLS_SERVERROOT | LLS_NOTFOUND);
    // A negative result is written as it is, -1.
    ASSERT_TRUE(list.SetCheckOutcome(all, -1, 0));
    AddLink(q, "ftp://b.example/", "", LLT_A, LLS_OFFSITE | LLS_SERVERROOT | LLS_NOTFOUND);
    LinkRecord* twice = AddLink(q, "about.html", "/srv/site/docs/about.html", LLT_A, 0);
    // The count goes to the occurrences column of a single row; it does not repeat the row.
    twice->accessCount = 3;
    // Documents whose names do not begin with the document root and a "/".
    LinkRecord* beside = Add(root_, "y.html", "/srv/site/docs2/y.html", LLS_HTML, 10);
    AddLink(beside, "y1.html", "/srv/site/docs2/y1.html", LLT_A, 0);
    // Here the document root appears in the middle of the path, which a search anywhere in the
    // text would take for a match.
    LinkRecord* inner = Add(root_, "z.html", "/x/srv/site/docs/z.html", LLS_HTML, 10);
    AddLink(inner, "z1.html", "/x/srv/site/docs/z1.html", LLT_A, 0);
    std::string text = RunReport("csv");
    const std::string tail =
        "\"sub/q\"\"d.html\",\"mailto:a@b\",A,other,\"\",,,\"\",1\n"
        "\"sub/q\"\"d.html\",\"/cgi-bin/s\",FORM,server-root,\"/srv/site/cgi-bin/s\",Yes,,\"\",1\n"
        "\"sub/q\"\"d.html\",\"/cgi-bin/t\",FORM,server-root,\"/srv/site/cgi-bin/t\",No,,\"\",1\n"
        "\"sub/q\"\"d.html\",\"http://far.example/old\",IMG,remote,\"\",,301,"
        "\"http://far.example/\"\"new\"\"\",1\n"
        "\"sub/q\"\"d.html\",\"http://a.example/\",LINK,remote,\"\",,-1,\"\",1\n"
        "\"sub/q\"\"d.html\",\"ftp://b.example/\",A,other,\"\",,,\"\",1\n"
        "\"sub/q\"\"d.html\",\"about.html\",A,local,\"/srv/site/docs/about.html\",Yes,,\"\",3\n"
        "\"/srv/site/docs2/y.html\",\"y1.html\",A,local,\"/srv/site/docs2/y1.html\",Yes,,\"\",1\n"
        "\"/x/srv/site/docs/z.html\",\"z1.html\",A,local,\"/x/srv/site/docs/"
        "z1.html\",Yes,,\"\",1\n";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);

    // With the server's root as the document root ("/", handed on as ""), names stay whole.
    inputs.documentRoot = "";
    text = RunReport("csv");
    // The leading line end pins the name to the first column. Every absolute path begins with ""
    // and a "/", so cutting the root as usual would lose the first slash.
    EXPECT_TRUE(Has(text, "\n\"/srv/site/docs/index.html\",\"about.html\",A,local,"));
    EXPECT_TRUE(Has(text, "\n\"/srv/site/docs/sub/q\"\"d.html\",\"mailto:a@b\",A,other,"));
}

}  // namespace
