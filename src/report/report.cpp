#include "report/report.h"

#include <cstdio>

#include "base/text.h"
#include "report/macro_host.h"

namespace {

// The "Reporting on %s" progress line; a longer link text is cut to the buffer.
void SendReportingOn(ReportContext& report, const LinkRecord* r) {
    char line[1024];
    std::snprintf(line, sizeof line, "Reporting on %s", r->Text());
    report.status.Progress(line);
}

}  // namespace

void WriteReport(ReportContext& report) {
    report.out = std::fopen(report.inputs.definition.reportFile.c_str(), "w");
    if (report.out == nullptr) return;
    report.status.Progress("Starting Report");
    {
        // Released on every way out of the report, a cancelled job included (its poll point
        // unwinds through here): the macros go and standard error returns.
        MacroHost host(report);
        if (!host.Ready()) return;  // the file closes with the context; the job ends
        APIRET rc = host.Run(MacroSlot::kInit);
        report.depth = 0;
        // Without a root record (it could not be stored) there is no tree to walk: the report
        // then holds what vlInit and vlTerm write.
        if (report.root != nullptr) SendReportingOn(report, report.root);
        if (rc == 0) {
            APIRET walk = report.root != nullptr ? ReportChain(report, host, report.root) : 0;
            if (walk == 0) (void)host.Run(MacroSlot::kTerm);
        }
    }
    std::fclose(report.out);
    report.out = nullptr;
    report.status.Progress("Finished Report");
}

APIRET ReportChain(ReportContext& report, MacroHost& host, LinkRecord* anchor) {
    report.current = anchor;
    APIRET rc = host.Run(MacroSlot::kStartSection);
    if (rc != 0) return rc;
    ULONG bytes = 0;
    for (LinkRecord* r = anchor; r != nullptr; r = r->NextSibling()) {
        report.cancel.ThrowIfCancelled();
        bool ignored = StartsWithAnyPrefix(r->physical, report.inputs.ignorePrint);
        report.current = r;
        if (!ignored) {
            rc = host.Run(MacroSlot::kLine);
            if (rc != 0) return rc;
        }
        bytes += r->fileSize;
        if (r->FirstChild() != nullptr && !ignored) {
            ++report.depth;
            SendReportingOn(report, r);
            rc = ReportChain(report, host, r->FirstChild());
            --report.depth;
            if (rc != 0) return rc;
        }
    }
    report.totalBytes = bytes;
    return host.Run(MacroSlot::kEndSection);
}
