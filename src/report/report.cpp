#include "report/report.h"

#include <cstdio>

#include "config/settings.h"
#include "paths/link_mapping.h"
#include "report/macro_host.h"

namespace {

// The "Reporting on %s" progress line; a longer link text is cut to the buffer.
char sPBuf[1024];

void SendReportingOn(PHTMLINFOBLOCK HIB, const LinkList_Rec* r) {
    std::snprintf(sPBuf, sizeof sPBuf, "Reporting on %s", RecText(r));
    SendMsg(HIB, sPBuf, ST_PROGRESS);
}

// Keeps the macro host consistent on every way out of the report, a cancelled job included
// (its poll point unwinds through here): the macros are released and standard error returns.
struct MacroHostSession {
    MacroHostSession() { RexxInitReg(); }
    ~MacroHostSession() { RexxTermReg(); }
    MacroHostSession(const MacroHostSession&) = delete;
    MacroHostSession& operator=(const MacroHostSession&) = delete;
};

}  // namespace

void Report(PHTMLINFOBLOCK HIB) {
    HIB->FP = std::fopen(HIB->Report, "w");
    if (HIB->FP == nullptr) return;
    SendMsg(HIB, "Starting Report", ST_PROGRESS);
    {
        MacroHostSession host;
        APIRET rc = RexxFunc(VL_INIT);
        std::snprintf(HIB->CurrentLocation, sizeof HIB->CurrentLocation, "%s", HIB->DocumentRoot);
        HIB->Deep = 0;
        // Without a root record (it could not be stored) there is no tree to walk: the report
        // then holds what vlInit and vlTerm write.
        PLL_R root = HIB->URL != nullptr ? HIB->URL->FirstRecord : nullptr;
        if (root != nullptr) SendReportingOn(HIB, root);
        if (rc == 0) {
            APIRET walk = root != nullptr ? PrintTree(HIB, root) : 0;
            if (walk == 0) (void)RexxFunc(VL_TERM);
        }
    }
    std::fclose(HIB->FP);
    HIB->FP = nullptr;
    SendMsg(HIB, "Finished Report", ST_PROGRESS);
}

APIRET PrintTree(PHTMLINFOBLOCK HIB, PLL_R Anchor) {
    HIB->CurLLR = Anchor;
    APIRET rc = RexxFunc(VL_SSEC);
    if (rc != 0) return rc;
    ULONG bytes = 0;
    for (PLL_R r = Anchor; r != nullptr; r = UnderOf(r)) {
        PollQuit(HIB);
        bool ignored = CheckInString(r->Physical, gIgnorePrint) != 0;
        HIB->CurLLR = r;
        if (!ignored) {
            rc = RexxFunc(VL_LINE);
            if (rc != 0) return rc;
        }
        bytes += r->FileSize;
        if (NextOf(r) != nullptr && !ignored) {
            ++HIB->Deep;
            SendReportingOn(HIB, r);
            rc = PrintTree(HIB, NextOf(r));
            --HIB->Deep;
            if (rc != 0) return rc;
        }
    }
    HIB->TotalBytes = bytes;
    return RexxFunc(VL_ESEC);
}
