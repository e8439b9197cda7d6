// A report run without the scan: a record tree built by hand in a real list pool, a job around
// it, the five macros written to a temporary directory, and the status lines collected.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "base/status_queue.h"
#include "config/settings.h"
#include "report/report.h"
#include "scan/job.h"
#include "store/link_list.h"
#include "base/pool.h"
#include "support/temp_tree.h"

// Macro bodies by slot; an empty text leaves the slot's setting pointing at no file.
struct Macros {
    std::string Init = "call RxvlLineOut 'init'";
    std::string SSec = "call RxvlLineOut strip('ssec' vlDeep vllDoc)";
    std::string Line = "call RxvlLineOut strip('line' vllDoc)";
    std::string ESec = "call RxvlLineOut 'esec' vlDeep vlTotalBytes";
    std::string Term = "call RxvlLineOut 'term'";
};

class ReportRun : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(AllocInitSubMem(&pool_, kGlobalPoolSize), 0);
        HIB = NewInfoBlock(pool_);
        ASSERT_NE(HIB, nullptr);
        HIB->URL = NewLinkList(4 * 1024 * 1024);
        ASSERT_NE(HIB->URL, nullptr);
        HIB->hwnd = &queue_;
        std::snprintf(HIB->Report, sizeof HIB->Report, "%s", dir.Path("report.txt").c_str());
        std::snprintf(HIB->DocumentRoot, sizeof HIB->DocumentRoot, "/srv/site/docs");
        gIgnorePrint[0] = '\0';
        gHIB = HIB;
    }

    void TearDown() override {
        gHIB = nullptr;
        if (HIB != nullptr && HIB->FP != nullptr) std::fclose(HIB->FP);
        FreeLinkList(HIB->URL);
        FreeAllSubMem(pool_);
        gIgnorePrint[0] = '\0';
    }

    // Writes the macros into dir/<sub>/ and points the settings at them.
    void UseMacros(const Macros& m, const std::string& sub = "m") {
        struct Slot {
            const std::string* text;
            char* setting;
            const char* file;
        } slots[] = {{&m.Init, gvlInit, "init.rexx"},
                     {&m.SSec, gvlSSec, "ssec.rexx"},
                     {&m.Line, gvlLine, "line.rexx"},
                     {&m.ESec, gvlESec, "esec.rexx"},
                     {&m.Term, gvlTerm, "term.rexx"}};
        for (const Slot& s : slots) {
            std::string path = dir.Path(sub + "/" + s.file);
            if (!s.text->empty()) dir.Write(sub + "/" + s.file, *s.text + "\n");
            std::snprintf(s.setting, 256, "%s", path.c_str());
        }
    }

    PLL_R Root(const char* physical = "/srv/site/docs") {
        PLL_R r = LLInsert(HIB->URL, "", physical);
        r->Status |= LLS_DIRECTORY;
        return r;
    }
    // Appends a record to the chain under owner (the owner's NextRec chain).
    PLL_R Add(PLL_R owner, const char* text, const char* physical, ULONG status, ULONG size = 0) {
        PLL_R r;
        if (owner->NextRec == nullptr) {
            LL_R anchor{};
            r = LLInsertUnder(HIB->URL, &anchor, text, physical);
            owner->NextRec = r;
        } else {
            PLL_R last = NextOf(owner);
            while (UnderOf(last) != nullptr) last = UnderOf(last);
            r = LLInsertUnder(HIB->URL, last, text, physical);
        }
        r->Status |= status;
        r->FileSize = size;
        return r;
    }
    PLL_R AddLink(PLL_R doc, const char* text, const char* physical, ULONG type, ULONG status) {
        PLL_R r = Add(doc, text, physical, LLS_HTMLTAG | status);
        r->RecordType = type;
        r->MyParent = doc;
        r->AccessCount = 1;
        return r;
    }

    // The report file, one entry per line.
    std::vector<std::string> ReportLines() const {
        std::vector<std::string> lines;
        std::string text = ReadWholeFile(HIB->Report);
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t nl = text.find('\n', start);
            if (nl == std::string::npos) nl = text.size();
            lines.push_back(text.substr(start, nl - start));
            start = nl + 1;
        }
        return lines;
    }

    // Status lines posted so far, as the front end shows them; errors also in Errors.
    std::vector<std::string> StatusLines() {
        std::vector<std::string> lines;
        while (auto m = queue_.Pop(std::chrono::milliseconds(0))) {
            char line[512] = {};
            ULONG type = SetTextError(m->mp1, m->mp2, line);
            lines.push_back(line);
            if (type == ST_ERROR) Errors.push_back(line);
        }
        return lines;
    }

    TempTree dir;
    PHTMLINFOBLOCK HIB = nullptr;
    std::vector<std::string> Errors;

  private:
    PVOID pool_ = nullptr;
    StatusQueue queue_;
};
