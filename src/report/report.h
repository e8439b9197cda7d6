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

// How the report file fared in the last WriteReport.
struct ReportResult {
    bool opened = false;     // the report was opened (a temporary file, or the file itself)
    bool installed = false;  // the new report is in place of the report file
    int error = 0;           // errno of the first open, write, close or rename that failed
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
    // Closes the report file, and removes a temporary report that did not take the report
    // file's place (a cancelled job unwinds through here).
    ~ReportContext();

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
    ReportResult result;  // set by WriteReport

    // The file behind out, for WriteReport: its descriptor, the errno of its first failed write
    // or close, and the temporary file written in place of the report file (empty when the
    // report file itself is written, such as a device).
    int outFd = -1;
    int outError = 0;
    std::string tempFile;
};

// Writes the report: vlInit, the tree's sections and vlTerm, into a temporary file beside the
// report file that takes the report file's place when the report ends normally (see report.cpp);
// otherwise the report file is left as it was. A failure to open, write, close or rename is an
// error line ("Cannot write the report file <name>: <reason>"). Nothing happens when the
// definition names no report file. True when the new report is in place; report.result tells
// more.
bool WriteReport(ReportContext& report);
// Runs the section of the chain at anchor (and, below, the sections of its records' children).
// 0, or the macro result that ended the walk.
APIRET ReportChain(ReportContext& report, class MacroHost& host, LinkRecord* anchor);
