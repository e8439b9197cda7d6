// The variables each macro sees and the output function, checked through real macros that
// write what they see into the report.
#include <map>

#include "report/macro_variables.h"
#include "report_fixture.h"

namespace {

using Lines = std::vector<std::string>;
using Vars = std::map<std::string, std::string>;

// Writes "<vllDoc>|<name>=<value>" for every variable of the interface; an unset variable shows
// its own name in capitals.
const char* kDump =
    "names = 'vlReportName vlReportDescription vlServerURL vlServerRoot vlDocumentRoot',\n"
    "  'vlTopHTML vlTotalBytes vlDeep vllDoc vllPhysical vllFileSize vllHTMLTag vllFileType',\n"
    "  'vllMatched vllLocalFound vllServerRoot vllOffSite vllHTTPOffSite vllAccessCount',\n"
    "  'vllHTTPStatusCode vllNewHTTP vllParent vlpDoc vlpPhysical vlpFileSize vlpHTMLTag',\n"
    "  'vlpFileType vlpMatched vlpLocalFound vlpServerRoot vlpOffSite vlpHTTPOffSite',\n"
    "  'vlpAccessCount'\n"
    "do i = 1 to words(names)\n"
    "  n = word(names, i)\n"
    "  call RxvlLineOut '@' || MACRO || '|' || n || '=' || value(n)\n"
    "end\n";

// The tag goes between single quotes in the macro text, so it must not hold one itself. The dump
// reads its names through value(n), which makes VariablesReadBy count every variable as read, so a
// variable left unset is one this kind of macro does not get.
std::string DumpAs(const std::string& tag) {
    return std::string("MACRO = '") + tag + "'\n" + kDump;
}

// Turns the report of a dumping macro back into variables. The key is the text between '@' and the
// first '|', so the line "@line missing.html|vlDeep=2" becomes runs["line missing.html"]["vlDeep"]
// = "2".
class MacroVars : public ReportRun {
  protected:
    // Variables per "<macro>:<vllDoc>" key (macro runs of the same kind and record merge).
    std::map<std::string, Vars> Collect() {
        std::map<std::string, Vars> runs;
        for (const std::string& line : ReportLines()) {
            // An empty line is tested first because line[0] is read next; lines without the '@'
            // mark do not come from the dump.
            if (line.empty() || line[0] != '@') continue;
            std::size_t bar = line.find('|');
            // The search starts at the bar, and only the first '=' after it splits name from
            // value, so a value may hold further '=' signs.
            std::size_t eq = line.find('=', bar);
            std::string name = line.substr(bar + 1, eq - bar - 1);
            // A later run with the same key overwrites the values name by name.
            runs[line.substr(1, bar - 1)][name] = line.substr(eq + 1);
        }
        return runs;
    }
};

// The tree has three levels: the root at depth 0, index.html and big.bin at depth 1, and the links
// of index.html at depth 2. One report is written with dumping macros in all five places, then
// each run is looked up by its key.
TEST_F(MacroVars, EachMacroSeesItsVariables) {
    inputs.description = "Broken links";
    inputs.serverURL = "http://www.example.org";
    inputs.serverRoot = "/srv/site";
    inputs.topHTML = "index.html";
    LinkRecord* root = Root();
    root->accessCount = 1;
    LinkRecord* index =
        Add(root, "index.html", "/srv/site/docs/index.html", LLS_HTML | LLS_MATCHED, 321);
    // The count differs from the 2 of missing.html below, so a mix-up of a link's own variables
    // with its parent's would show.
    index->accessCount = 5;
    LinkRecord* broken =
        AddLink(index, "missing.html", "/srv/site/docs/missing.html", LLT_A, LLS_NOTFOUND);
    broken->accessCount = 2;
    LinkRecord* remote = AddLink(index, "http://far.example/x", "", LLT_A, LLS_HTTPOFFSITE);
    ASSERT_TRUE(list.SetCheckOutcome(remote, 3, 0));
    LinkRecord* moved = AddLink(index, "http://far.example/old", "", LLT_IMG, LLS_HTTPOFFSITE);
    ASSERT_TRUE(list.SetCheckOutcome(moved, 301, 0));
    ASSERT_TRUE(list.SetMovedTo(moved, "http://far.example/new"));
    AddLink(index, "bg.gif", "/srv/site/docs/bg.gif", LLT_BODY, LLS_MATCHED);
    AddLink(index, "/cgi-bin/s", "/srv/site/cgi-bin/s", LLT_FORM, LLS_SERVERROOT);
    AddLink(index, "mailto:a@b", "", LLT_LINK, LLS_OFFSITE);
    // The size is 2147483648, one more than a signed 32-bit number can hold, which tests both the
    // file size and the byte total.
    Add(root, "big.bin", "/srv/site/docs/big.bin", LLS_OTHER, 0x80000000u);

    Macros m;
    m.Init = DumpAs("init");
    m.Term = DumpAs("term");
    // In REXX a blank between two terms joins them with one blank, so the tag becomes "esec 1" at
    // depth 1. An ESec macro has no vllDoc to use, hence the depth as its key.
    m.ESec = "MACRO = 'esec' vlDeep\n" + std::string(kDump);
    m.SSec = "MACRO = 'ssec' vllDoc\n" + std::string(kDump);
    // The tag takes in vllDoc, which gives each record a key of its own, such as "line bg.gif".
    m.Line = "MACRO = 'line' vllDoc\n" + std::string(kDump);
    UseMacros(m);
    WriteReport(report);
    std::map<std::string, Vars> runs = Collect();

    // vlInit and vlTerm: the report variables only.
    for (const char* tag : {"init", "term"}) {
        SCOPED_TRACE(tag);
        // Looking up a missing key yields an empty map, and a missing name an empty string. A
        // check against "" therefore proves little alone; the non-empty values checked beside it
        // show that the macro ran.
        Vars v = runs[tag];
        EXPECT_EQ(v["vlReportName"], inputs.definition.reportFile);
        EXPECT_EQ(v["vlReportDescription"], "Broken links");
        EXPECT_EQ(v["vlServerURL"], "http://www.example.org");
        EXPECT_EQ(v["vlServerRoot"], "/srv/site");
        EXPECT_EQ(v["vlDocumentRoot"], "/srv/site/docs");
        EXPECT_EQ(v["vlTopHTML"], "index.html");
        EXPECT_EQ(v["vlDeep"], "VLDEEP");
        EXPECT_EQ(v["vllDoc"], "VLLDOC");
        EXPECT_EQ(v["vlTotalBytes"], "VLTOTALBYTES");
    }

    // vlESec: the byte count and the depth, nothing else.
    Vars esec1 = runs["esec 1"];
    // The sum is 2147483969, and taking away 2^32 (4294967296) leaves -2147483327.
    EXPECT_EQ(esec1["vlTotalBytes"], "-2147483327");  // 321 + 2^31 bytes, written with %d
    EXPECT_EQ(esec1["vlDeep"], "1");
    EXPECT_EQ(esec1["vllDoc"], "VLLDOC");
    EXPECT_EQ(esec1["vlReportName"], "VLREPORTNAME");

    // The root record.
    Vars root0 = runs["line "];
    // The root's vllDoc is empty, so its key ends in the joining blank: "line ", not "line".
    EXPECT_EQ(root0["vlDeep"], "0");
    EXPECT_EQ(root0["vllDoc"], "");
    EXPECT_EQ(root0["vllPhysical"], "/srv/site/docs");
    EXPECT_EQ(root0["vllFileType"], "DIRECTORY");
    EXPECT_EQ(root0["vllHTMLTag"], "");
    EXPECT_EQ(root0["vllParent"], "No");
    // The root has no parent, so the vlp variables are left unset, not set to empty.
    EXPECT_EQ(root0["vlpDoc"], "VLPDOC");
    EXPECT_EQ(root0["vlReportName"], "VLREPORTNAME");
    EXPECT_EQ(runs["ssec "]["vllFileType"], "DIRECTORY");

    // A broken A link found in index.html, with its parent's variables.
    Vars b = runs["line missing.html"];
    EXPECT_EQ(b["vlDeep"], "2");
    EXPECT_EQ(b["vllHTMLTag"], "A");
    EXPECT_EQ(b["vllFileType"], "HTMLTAG");
    EXPECT_EQ(b["vllLocalFound"], "No");
    EXPECT_EQ(b["vllMatched"], "No");
    EXPECT_EQ(b["vllAccessCount"], "2");
    EXPECT_EQ(b["vllFileSize"], "0");
    EXPECT_EQ(b["vllHTTPStatusCode"], "0");
    EXPECT_EQ(b["vllNewHTTP"], "");
    EXPECT_EQ(b["vllParent"], "Yes");
    EXPECT_EQ(b["vlpDoc"], "index.html");
    EXPECT_EQ(b["vlpPhysical"], "/srv/site/docs/index.html");
    EXPECT_EQ(b["vlpFileSize"], "321");
    EXPECT_EQ(b["vlpHTMLTag"], "");
    EXPECT_EQ(b["vlpFileType"], "HTML");
    EXPECT_EQ(b["vlpMatched"], "Yes");
    EXPECT_EQ(b["vlpLocalFound"], "Yes");
    EXPECT_EQ(b["vlpAccessCount"], "5");
    EXPECT_EQ(b["vlpServerRoot"], "No");
    // The section of index.html's links starts with the broken link.
    EXPECT_EQ(runs["ssec missing.html"]["vlpDoc"], "index.html");

    // A remote link whose request could not connect.
    Vars r = runs["line http://far.example/x"];
    EXPECT_EQ(r["vllHTTPOffSite"], "Yes");
    EXPECT_EQ(r["vllHTTPStatusCode"], "3");
    EXPECT_EQ(r["vllNewHTTP"], "");
    // Only the link added with LLS_NOTFOUND expects No here; this one lacks that bit, so it shows
    // Yes even with an empty physical path.
    EXPECT_EQ(r["vllLocalFound"], "Yes");
    EXPECT_EQ(r["vllPhysical"], "");
    EXPECT_EQ(runs["line http://far.example/old"]["vllNewHTTP"], "http://far.example/new");
    EXPECT_EQ(runs["line http://far.example/old"]["vllHTMLTag"], "IMG");

    // Tag names and flags of the other links.
    EXPECT_EQ(runs["line bg.gif"]["vllHTMLTag"], "");
    EXPECT_EQ(runs["line bg.gif"]["vllMatched"], "Yes");
    EXPECT_EQ(runs["line /cgi-bin/s"]["vllHTMLTag"], "FORM");
    EXPECT_EQ(runs["line /cgi-bin/s"]["vllServerRoot"], "Yes");
    EXPECT_EQ(runs["line mailto:a@b"]["vllHTMLTag"], "LINK");
    EXPECT_EQ(runs["line mailto:a@b"]["vllOffSite"], "Yes");
    EXPECT_EQ(runs["line big.bin"]["vllFileType"], "OTHER");
    EXPECT_EQ(runs["line big.bin"]["vllFileSize"], "-2147483648");
}

// Numbers are written as "%d" of a signed 32-bit number: every digit count, both ends of the
// range, and the values of 2^31 and more that come out negative.
TEST_F(MacroVars, NumbersAreWrittenAsSigned32BitDecimals) {
    // Below 2^31 the shown text equals the value; from there on it is the value minus 2^32, as in
    // 3000000000 - 4294967296 = -1294967296.
    struct Row {
        ULONG value;
        const char* shown;
    } rows[] = {{0, "0"},
                {7, "7"},
                {10, "10"},
                {4096, "4096"},
                {1000000000, "1000000000"},
                {2147483647, "2147483647"},
                {2147483648u, "-2147483648"},
                {3000000000u, "-1294967296"},
                {4294967295u, "-1"}};
    LinkRecord* root = Root();
    for (const Row& row : rows) {
        std::string name = std::to_string(row.value);
        // The unsigned number serves as the document name, so each report line shows it next to
        // its signed form, once from the file size and once from the access count.
        LinkRecord* file = Add(root, name.c_str(), "/srv/site/docs/f", LLS_OTHER, row.value);
        file->accessCount = row.value;
    }
    Macros m;
    // The root is skipped by its empty name, which leaves one line per row in the order the files
    // were added.
    m.Line = "if vllDoc \\== '' then call RxvlLineOut vllDoc vllFileSize vllAccessCount";
    UseMacros(m);
    WriteReport(report);
    Lines expected{"init"};
    for (const Row& row : rows) {
        expected.push_back(std::to_string(row.value) + " " + row.shown + " " + row.shown);
    }
    expected.push_back("term");
    Lines got;
    for (const std::string& line : ReportLines()) {
        // The default section macros write lines of their own; rfind at position 0 tests for a
        // prefix, and dropping those lines leaves "init", the rows and "term".
        if (line.rfind("ssec", 0) != 0 && line.rfind("esec", 0) != 0) got.push_back(line);
    }
    EXPECT_EQ(got, expected);
}

// An unset vllFileType shows its own name, while vllHTMLTag is set but empty. The final '.' makes
// the difference visible: an unset tag would give "VLLHTMLTAG." in its place.
TEST_F(MacroVars, RecordWithoutTypeBitsLeavesFileTypeUnset) {
    LinkRecord* root = Root();
    root->status = 0;
    Macros m;
    m.Line = "call RxvlLineOut vllFileType vllHTMLTag || '.'";
    UseMacros(m);
    WriteReport(report);
    // Index 2 is the root's line, after "init" and "ssec 0" from the default macros.
    EXPECT_EQ(ReportLines()[2], "VLLFILETYPE .");
}

// The tree is the root alone, so the line macro runs once per row. A call with no argument or with
// two fails with error 40 and writes nothing.
TEST_F(MacroVars, LineOutTakesExactlyOneArgument) {
    Root();
    struct Row {
        const char* line;   // the line macro
        Lines report;       // what the report holds afterwards
        const char* error;  // first error line, or "" for none
    } rows[] = {
        {"x = RxvlLineOut('')\ncall RxvlLineOut 'ret=' || x", {"", "ret=0"}, ""},
        {"call RxvlLineOut 'one'\ncall RxvlLineOut 'tab\tand  blanks '",
         {"one", "tab\tand  blanks "},
         ""},
        {"call RxvlLineOut 'a', 'b'", {}, "RC from RexxStart = -40"},
        {"x = RxvlLineOut()", {}, "RC from RexxStart = -40"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        Macros m;
        // With the other macros silent, the report holds just what the line macro wrote.
        m.Init = m.SSec = m.ESec = m.Term = "nop";
        m.Line = row.line;
        UseMacros(m);
        // Errors lives across the rows, so it is emptied to let the count below cover a single
        // run.
        Errors.clear();
        WriteReport(report);
        EXPECT_EQ(ReportLines(), row.report);
        StatusLines();
        if (row.error[0] == '\0') {
            EXPECT_TRUE(Errors.empty());
        } else {
            // The count is asserted, not just expected, because both entries are indexed next.
            ASSERT_EQ(Errors.size(), 2u);
            EXPECT_EQ(Errors[0], row.error);
            EXPECT_NE(Errors[1].find("Error 40 running \"vlLine\""), std::string::npos)
                << Errors[1];
        }
    }
}

// What a remote check's outcome means, one Yes/No each: unverified, accepted by HTTPAccept,
// excluded from the checks, taken from the cache.
TEST_F(MacroVars, RemoteOutcomesCarryTheirVerdict) {
    LinkRecord* index = Add(Root(), "index.html", "/srv/site/index.html", LLS_HTML, 1);
    struct Row {
        const char* link;
        ULONG bits;
        const char* expected;  // unverified accepted excluded cached
    } rows[] = {
        {"http://a.example/", 0, "No No No No"},
        {"http://b.example/", LLS_UNVERIFIED, "Yes No No No"},
        {"http://c.example/", LLS_ACCEPTED | LLS_CACHED, "No Yes No Yes"},
        {"http://d.example/", LLS_EXCLUDED, "No No Yes No"},
    };
    for (const Row& row : rows) {
        LinkRecord* r = AddLink(index, row.link, "", LLT_A, LLS_HTTPOFFSITE | row.bits);
        // Every link gets the same outcome, so the four answers can differ only through the status
        // bits of the row.
        ASSERT_TRUE(list.SetCheckOutcome(r, 200, 200));
    }
    Macros m;
    // The blank that ends each piece matters: without it two variable names would fuse into one.
    m.Line =
        "if vllParent = 'Yes' then call RxvlLineOut vllDoc vllHTTPUnverified vllHTTPAccepted "
        "vllHTTPExcluded vllHTTPCached\n";
    UseMacros(m);
    WriteReport(report);
    Lines expected;
    for (const Row& row : rows) expected.push_back(std::string(row.link) + " " + row.expected);
    Lines links;  // the other macros write lines of their own
    for (const std::string& line : ReportLines()) {
        if (line.rfind("http://", 0) == 0) links.push_back(line);
    }
    EXPECT_EQ(links, expected);
}

}  // namespace

// A run sets only the variables its macro's text names, unless the text can name one at run
// time; every variable it can reach still has its value.
TEST(MacroVarsRead, AMacroGetsTheVariablesItsTextNames) {
    // Lists the names in the order of the enum, not of the text: a macro that mentions vllNewHTTP
    // before vlDeep still gives "vlDeep" first.
    auto names = [](const MacroVarSet& set) {
        std::string out;
        for (int i = 0; i < static_cast<int>(MacroVar::kCount); ++i) {
            if (set.test(static_cast<std::size_t>(i))) {
                out += std::string(out.empty() ? "" : " ") + MacroVarName(static_cast<MacroVar>(i));
            }
        }
        return out;
    };
    const std::string every = names(MacroVarSet().set());
    // Case does not matter: VLLDOC and vlpdoc count as vllDoc and vlpDoc. The last five texts can
    // reach a variable through a name built or listed at run time, so they must give the full set.
    struct Row {
        const char* text;
        std::string reads;
    } rows[] = {
        {"exit 0", ""},
        {"call RxvlLineOut VLLDOC vlpdoc", "vllDoc vlpDoc"},
        // a name inside a longer one, a comment or a string still counts (never too few)
        {"/* vllNewHTTP */ x = 'vlDeep'; y = vllHTTPStatusCodeX",
         "vlDeep vllHTTPStatusCode vllNewHTTP"},
        {"say value('vll' || 'Doc')", every},
        {"interpret 'say vll' || 'Doc'", every},
        {"if Symbol('VLLDOC') = 'VAR' then nop", every},
        {"f: procedure Expose (list)", every},
        {"drop (names)", every},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(names(VariablesReadBy(row.text)), row.reads);
    }
}

// Unlike the dump, this macro never calls value, so it runs with only the variables found in its
// text.
TEST_F(MacroVars, AMacroThatNamesItsVariablesSeesTheirValues) {
    LinkRecord* index = Add(Root(), "index.html", "/srv/site/docs/index.html", LLS_HTML, 12);
    LinkRecord* link = AddLink(index, "a.html", "/srv/site/docs/a.html", LLT_IMG, LLS_NOTFOUND);
    link->lineNo = 7;
    Macros m;
    m.Init = m.SSec = m.ESec = m.Term = "nop";
    // The comma at the line's end is REXX's continuation mark, not an argument separator, so
    // RxvlLineOut still gets its single argument.
    m.Line =
        "if vllParent = 'Yes' then call RxvlLineOut vlpDoc vllDoc vllHTMLTag vllLocalFound,\n"
        "  vllLineNo vlDeep";
    UseMacros(m);
    WriteReport(report);
    // A single line is expected, so the vllParent test must be false for the root and also for
    // index.html, which sits directly under it.
    EXPECT_EQ(ReportLines(), Lines{"index.html a.html IMG No 7 2"});
}
