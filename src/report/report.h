// The report driver: runs the report macros over the record tree.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/cancel.h"
#include "base/types.h"
#include "config/settings.h"
#include "log/status_reporter.h"
#include "store/link_list.h"

// What the report shows of its job: the macros and file, and the job's inputs that the macros
// read as variables.
struct ReportInputs {
    ReportDefinition definition;
    std::string description;
    std::string serverURL;
    std::string serverRoot;
    std::string documentRoot;
    std::string topHTML;
    std::vector<std::string> ignorePrint;  // path prefixes left out of the report
};

// One report run: its inputs, its tree, where it writes, and the walk's current place, which
// the variable exit and the output function read while a macro runs.
class ReportContext {
  public:
    ReportContext(const ReportInputs& reportInputs, LinkRecord* treeRoot, StatusReporter& statusOut,
                  const CancelToken& cancelToken)
        : inputs(reportInputs), root(treeRoot), status(statusOut), cancel(cancelToken) {}
    ReportContext(const ReportContext&) = delete;
    ReportContext& operator=(const ReportContext&) = delete;
    ~ReportContext() {
        if (out != nullptr) std::fclose(out);
    }

    const ReportInputs& inputs;
    LinkRecord* root;  // null when the tree has no root record
    StatusReporter& status;
    const CancelToken& cancel;

    std::FILE* out = nullptr;             // the report file while the report runs
    const LinkRecord* current = nullptr;  // record handed to the macros
    ULONG depth = 0;                      // nesting depth of the report walk
    ULONG totalBytes = 0;                 // bytes of the section just finished
    int runningSlot = 0;                  // macro slot being run
    // Set when the macro host could not capture standard error: the report did not run, and
    // the program must end with this line on standard output and this exit status.
    std::optional<std::pair<std::string, int>> fatal;
};

// Opens the report file, runs the macros over the tree and closes the file. Nothing happens
// when the file cannot be opened.
void WriteReport(ReportContext& report);
// Runs the section of the chain at anchor (and, below, the sections of its records' children).
// 0, or the macro result that ended the walk.
APIRET ReportChain(ReportContext& report, class MacroHost& host, LinkRecord* anchor);
