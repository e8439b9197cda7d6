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

#include "config/settings.h"
#include "report/report.h"
#include "scan/job.h"
#include "store/link_list.h"
#include "base/pool.h"

namespace {

PLL_R AddUnder(PLL_AB ab, PLL_R owner, PLL_R* last, const char* text, const char* phy) {
    PLL_R r;
    if (*last == nullptr) {
        LL_R anchor{};
        r = LLInsertUnder(ab, &anchor, text, phy);
        owner->NextRec = r;
    } else {
        r = LLInsertUnder(ab, *last, text, phy);
    }
    if (r == nullptr) {
        std::fprintf(stderr, "out of pool memory\n");
        std::exit(1);
    }
    *last = r;
    return r;
}

// 1 root + 100 directories + 10,000 documents + 90,000 links = 100,101 records.
ULONG BuildTree(PLL_AB ab) {
    PLL_R root = LLInsert(ab, "", "/srv/www/html/index.html");
    root->Status = LLS_DIRECTORY;
    PLL_R lastDir = nullptr;
    char name[64];
    char phy[160];
    for (int d = 0; d < 100; ++d) {
        std::snprintf(name, sizeof name, "section%03d", d);
        std::snprintf(phy, sizeof phy, "/srv/www/html/section%03d", d);
        PLL_R dir = AddUnder(ab, root, &lastDir, name, phy);
        dir->Status = LLS_DIRECTORY;
        PLL_R lastDoc = nullptr;
        for (int p = 0; p < 100; ++p) {
            std::snprintf(name, sizeof name, "page%03d.html", p);
            std::snprintf(phy, sizeof phy, "/srv/www/html/section%03d/page%03d.html", d, p);
            PLL_R doc = AddUnder(ab, dir, &lastDoc, name, phy);
            doc->Status = LLS_HTML | LLS_MATCHED;
            doc->FileSize = 4096;
            doc->AccessCount = 9;
            PLL_R lastLink = nullptr;
            for (int l = 0; l < 9; ++l) {
                std::snprintf(name, sizeof name, "../section%03d/page%03d.html", (d + l) % 100,
                              (p * 7 + l) % 100);
                std::snprintf(phy, sizeof phy, "/srv/www/html/section%03d/page%03d.html",
                              (d + l) % 100, (p * 7 + l) % 100);
                PLL_R link = AddUnder(ab, doc, &lastLink, name, phy);
                link->Status = LLS_HTMLTAG | (l == 8 ? LLS_NOTFOUND : 0);
                link->RecordType = l == 7 ? LLT_IMG : LLT_A;
                link->MyParent = doc;
                link->AccessCount = 1;
            }
        }
    }
    return ab->TotalRec;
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
double TimeReport(PHTMLINFOBLOCK HIB, const std::string& dir, const char* lineMacro) {
    WriteFile(dir + "/line.rexx", lineMacro);
    auto start = std::chrono::steady_clock::now();
    Report(HIB);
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
    std::snprintf(gvlInit, sizeof gvlInit, "%s/init.rexx", dir.c_str());
    std::snprintf(gvlSSec, sizeof gvlSSec, "%s/ssec.rexx", dir.c_str());
    std::snprintf(gvlLine, sizeof gvlLine, "%s/line.rexx", dir.c_str());
    std::snprintf(gvlESec, sizeof gvlESec, "%s/esec.rexx", dir.c_str());
    std::snprintf(gvlTerm, sizeof gvlTerm, "%s/term.rexx", dir.c_str());
    gIgnorePrint[0] = '\0';

    PVOID global = nullptr;
    if (AllocInitSubMem(&global, kGlobalPoolSize) != 0) return 1;
    PHTMLINFOBLOCK HIB = NewInfoBlock(global);
    HIB->URL = NewLinkList(64u * 1024 * 1024);
    if (HIB->URL == nullptr) return 1;
    std::snprintf(HIB->Report, sizeof HIB->Report, "%s/report.txt", dir.c_str());
    std::snprintf(HIB->DocumentRoot, sizeof HIB->DocumentRoot, "/srv/www/html");
    gHIB = HIB;  // no front end: status lines go to the debug log only
    ULONG records = BuildTree(HIB->URL);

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
        double best = 1e9;
        for (int round = 0; round < 3; ++round) {
            double s = TimeReport(HIB, dir, c.macro);
            if (s < best) best = s;
        }
        std::printf("%-36s report %.3f s, %.2f us per vlLine run (whole report / records)\n",
                    c.what, best, best * 1e6 / records);
    }
    gHIB = nullptr;
    FreeLinkList(HIB->URL);
    FreeInfoBlock(HIB);
    FreeAllSubMem(global);
    for (const char* f : {"init", "ssec", "line", "esec", "term"}) {
        std::remove((dir + "/" + f + ".rexx").c_str());
    }
    std::remove((dir + "/report.txt").c_str());
    rmdir(dir.c_str());
    return 0;
}
