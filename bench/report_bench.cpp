// Measures the report of a 100,000-record tree: the time per vlLine run, with every variable
// of the record and its parent set by the variable exit. The tree is built directly in a list
// pool (100 directories of 100 documents with 9 links each); the macros are real REXX files.
//
//   report_bench     prints one line per line macro measured
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/cancel.h"
#include "config/settings.h"
#include "log/status_reporter.h"
#include "report/report.h"
#include "store/link_list.h"

namespace {

LinkRecord* AddUnder(LinkList& list, LinkRecord* owner, LinkRecord** last, const char* text,
                     const char* phy) {
    LinkRecord* r;
    if (*last == nullptr) {
        LinkRecord anchor{};
        r = list.AppendToChain(&anchor, text, phy);
        owner->firstChild = r;
    } else {
        r = list.AppendToChain(*last, text, phy);
    }
    if (r == nullptr) {
        std::fprintf(stderr, "out of pool memory\n");
        std::exit(1);
    }
    *last = r;
    return r;
}

// 1 root + 100 directories + 10,000 documents + 90,000 links = 100,101 records.
ULONG BuildTree(LinkList& list) {
    LinkRecord* root = list.Append("", "/srv/www/html/index.html");
    if (root == nullptr) {
        std::fprintf(stderr, "out of pool memory\n");
        std::exit(1);
    }
    root->status = LLS_DIRECTORY;
    LinkRecord* lastDir = nullptr;
    char name[64];
    char phy[160];
    for (int d = 0; d < 100; ++d) {
        std::snprintf(name, sizeof name, "section%03d", d);
        std::snprintf(phy, sizeof phy, "/srv/www/html/section%03d", d);
        LinkRecord* dir = AddUnder(list, root, &lastDir, name, phy);
        dir->status = LLS_DIRECTORY;
        // Declared inside the loop, so that each directory starts a chain of its own; a pointer
        // kept from the previous directory would append these documents there and leave firstChild
        // unset.
        LinkRecord* lastDoc = nullptr;
        for (int p = 0; p < 100; ++p) {
            std::snprintf(name, sizeof name, "page%03d.html", p);
            std::snprintf(phy, sizeof phy, "/srv/www/html/section%03d/page%03d.html", d, p);
            LinkRecord* doc = AddUnder(list, dir, &lastDoc, name, phy);
            doc->status = LLS_HTML | LLS_MATCHED;
            (void)list.SetFileSize(doc, 4096);  // the pool holds the whole tree
            // Agrees with the links made below: for each l from 0 to 8 exactly one d and one p
            // lead to a given page, as 7 and 100 share no factor, so nine links name each
            // document.
            doc->accessCount = 9;
            LinkRecord* lastLink = nullptr;
            for (int l = 0; l < 9; ++l) {
                // Both numbers wrap at 100, so the target is always a page of this tree. With d =
                // 99, p = 50 and l = 3 it is section002/page053.html. The physical path below has
                // to use the same two expressions.
                std::snprintf(name, sizeof name, "../section%03d/page%03d.html", (d + l) % 100,
                              (p * 7 + l) % 100);
                std::snprintf(phy, sizeof phy, "/srv/www/html/section%03d/page%03d.html",
                              (d + l) % 100, (p * 7 + l) % 100);
                LinkRecord* link = AddUnder(list, doc, &lastLink, name, phy);
                // Of a document's nine links the last is marked not found and the one before it is
                // an image, which gives 10,000 of each in the tree.
                link->status = LLS_HTMLTAG | (l == 8 ? LLS_NOTFOUND : 0);
                link->recordType = l == 7 ? LLT_IMG : LLT_A;
                link->document = doc;
                link->accessCount = 1;
            }
        }
    }
    return list.TotalRecords();
}

void WriteFile(const std::string& path, const char* text) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::fputs(text, f);
    std::fclose(f);
}

// Runs one report with the line macro given; returns the seconds taken.
double TimeReport(ReportContext& report, const std::string& dir, const char* lineMacro) {
    // Written before the clock starts, to the path that the report's definition names, so one
    // context serves all the cases. The time covers the whole report, with its init, section and
    // term macros.
    WriteFile(dir + "/line.rexx", lineMacro);
    auto start = std::chrono::steady_clock::now();
    WriteReport(report);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
    char dirTemplate[] = "/tmp/vexlink-report-bench-XXXXXX";
    if (mkdtemp(dirTemplate) == nullptr) return 1;
    std::string dir = dirTemplate;
    WriteFile(dir + "/init.rexx", "call RxvlLineOut 'report of' vlReportName\n");
    WriteFile(dir + "/ssec.rexx", "nop\n");
    WriteFile(dir + "/esec.rexx", "nop\n");
    WriteFile(dir + "/term.rexx", "call RxvlLineOut 'end'\n");

    // The tree lives in a 64 MiB list pool, released when the list goes.
    LinkList list(64u * 1024 * 1024);
    if (!list.Valid()) return 1;
    ULONG records = BuildTree(list);

    ReportInputs inputs;
    inputs.definition.init = dir + "/init.rexx";
    inputs.definition.startSection = dir + "/ssec.rexx";
    inputs.definition.line = dir + "/line.rexx";
    inputs.definition.endSection = dir + "/esec.rexx";
    inputs.definition.term = dir + "/term.rexx";
    inputs.definition.reportFile = dir + "/report.txt";
    inputs.documentRoot = "/srv/www/html";
    StatusReporter status;  // no front end: status lines go to the debug log only
    CancelToken cancel;
    ReportContext report(inputs, list.First(), status, cancel);

    // In the last macro the comma that ends the first line is REXX's continuation mark; without it
    // the second line would be a clause of its own.
    struct Case {
        const char* what;
        const char* macro;
    } cases[] = {
        {"empty line macro (variables only)", "nop\n"},
        {"writes broken links",
         "if vllLocalFound = 'No' then call RxvlLineOut vlpDoc '->' vllDoc\n"},
        {"writes every record (CSV-like)",
         "call RxvlLineOut vllDoc || ',' || vllHTMLTag || ',' || vllFileType || ',' ||,\n"
         "  vllLocalFound || ',' || vllAccessCount || ',' || vlpDoc\n"},
    };
    std::printf("records: %u (vlLine runs per report), sections: %u\n", records,
                1u + 100u + 10000u);
    for (const Case& c : cases) {
        // Larger than any real run, so the first round replaces it. The fastest of three rounds
        // counts, since other load on the machine only adds time.
        double best = 1e9;
        for (int round = 0; round < 3; ++round) {
            double s = TimeReport(report, dir, c.macro);
            if (s < best) best = s;
        }
        // Seconds to microseconds, shared out over the records: 0.5 s over 100,101 records prints
        // as 5.00 us.
        std::printf("%-36s report %.3f s, %.2f us per vlLine run (whole report / records)\n",
                    c.what, best, best * 1e6 / records);
    }
    // These names must match the macro files written above, because rmdir removes only an empty
    // directory.
    for (const char* f : {"init", "ssec", "line", "esec", "term"}) {
        std::remove((dir + "/" + f + ".rexx").c_str());
    }
    std::remove((dir + "/report.txt").c_str());
    rmdir(dir.c_str());
    return 0;
}
