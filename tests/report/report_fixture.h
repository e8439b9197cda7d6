// A report run without the scan: a record tree built by hand in a real link list, the report's
// inputs and context around it, the five macros written to a temporary directory, and the
// status lines collected.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/cancel.h"
#include "base/status_queue.h"
#include "config/settings.h"
#include "log/status_reporter.h"
#include "report/report.h"
#include "store/link_list.h"
#include "support/search_fixture.h"
#include "support/temp_tree.h"

// The names in a directory, hidden ones included, sorted: shows a temporary report left behind.
inline std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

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
        ASSERT_TRUE(list.Valid());
        inputs.definition.reportFile = dir.Path("report.txt");
        inputs.documentRoot = "/srv/site/docs";
    }

    // Writes the macros into dir/<sub>/ and points the report definition at them.
    void UseMacros(const Macros& m, const std::string& sub = "m") {
        struct Slot {
            const std::string* text;
            std::string* setting;
            const char* file;
        } slots[] = {{&m.Init, &inputs.definition.init, "init.rexx"},
                     {&m.SSec, &inputs.definition.startSection, "ssec.rexx"},
                     {&m.Line, &inputs.definition.line, "line.rexx"},
                     {&m.ESec, &inputs.definition.endSection, "esec.rexx"},
                     {&m.Term, &inputs.definition.term, "term.rexx"}};
        for (const Slot& s : slots) {
            std::string path = dir.Path(sub + "/" + s.file);
            if (!s.text->empty()) dir.Write(sub + "/" + s.file, *s.text + "\n");
            *s.setting = path;
        }
    }

    // The root record, inserted first as the job inserts it, and handed to the report.
    LinkRecord* Root(const char* physical = "/srv/site/docs") {
        LinkRecord* r = list.Append("", physical);
        EXPECT_NE(r, nullptr);
        r->status |= LLS_DIRECTORY;
        report.root = list.First();
        return r;
    }
    // Appends a record to the chain under owner (the owner's first-child chain).
    LinkRecord* Add(LinkRecord* owner, const char* text, const char* physical, ULONG bits,
                    ULONG size = 0) {
        LinkRecord* r;
        if (owner->firstChild == nullptr) {
            LinkRecord anchor{};
            r = list.AppendToChain(&anchor, text, physical);
            owner->firstChild = r;
        } else {
            r = list.AppendToChain(owner->FirstChild(), text, physical);
        }
        EXPECT_NE(r, nullptr);
        r->status |= bits;
        EXPECT_TRUE(list.SetFileSize(r, size));
        return r;
    }
    LinkRecord* AddLink(LinkRecord* doc, const char* text, const char* physical, ULONG type,
                        ULONG bits) {
        LinkRecord* r = Add(doc, text, physical, LLS_HTMLTAG | bits);
        r->recordType = type;
        r->document = doc;
        r->accessCount = 1;
        return r;
    }

    // The report file, one entry per line.
    std::vector<std::string> ReportLines() const {
        std::vector<std::string> lines;
        std::string text = ReadWholeFile(inputs.definition.reportFile);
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
        for (auto& [type, line] : DrainTypedLines(queue)) {
            if (type == StatusType::kError) Errors.push_back(line);
            lines.push_back(std::move(line));
        }
        return lines;
    }

    TempTree dir;
    LinkList list{4 * 1024 * 1024};
    StatusQueue queue;
    StatusReporter reporter{&queue};
    CancelToken cancel;
    ReportInputs inputs;
    // The report of the tests: without a root until Root() inserts one.
    ReportContext report{inputs, nullptr, reporter, cancel};
    std::vector<std::string> Errors;
};
