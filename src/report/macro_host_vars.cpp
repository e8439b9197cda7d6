// The variables handed to the report macros, and the output function they write with.
#include <cstdio>
#include <cstring>

#include "log/debug_log.h"
#include "report/macro_host.h"
#include "report/macro_host_rexx.h"

namespace {

const char* TagName(ULONG recordType) { return RecordTypeName(recordType); }

const char* FileTypeName(ULONG status) {
    if (status & LLS_HTML) return "HTML";
    if (status & LLS_DIRECTORY) return "DIRECTORY";
    if (status & LLS_OTHER) return "OTHER";
    if (status & LLS_HTMLTAG) return "HTMLTAG";
    return nullptr;
}

void SetReportVars(const ReportInputs& in) {
    SetRexxVar("vlReportName", in.definition.reportFile.c_str());
    SetRexxVar("vlReportDescription", in.description.c_str());
    SetRexxVar("vlServerURL", in.serverURL.c_str());
    SetRexxVar("vlServerRoot", in.serverRoot.c_str());
    SetRexxVar("vlDocumentRoot", in.documentRoot.c_str());
    SetRexxVar("vlTopHTML", in.topHTML.c_str());
}

void SetRecordVars(const LinkRecord* r) {
    SetRexxVar("vllDoc", r->Text());
    SetRexxVar("vllPhysical", r->physical != nullptr ? r->physical : "");
    SetRexxVarU("vllFileSize", r->fileSize);
    SetRexxVar("vllHTMLTag", TagName(r->recordType));
    if (const char* type = FileTypeName(r->status)) SetRexxVar("vllFileType", type);
    SetRexxVarYesNo("vllMatched", r->status & LLS_MATCHED);
    SetRexxVarYesNo("vllLocalFound", (r->status & LLS_NOTFOUND) == 0);
    SetRexxVarYesNo("vllAnchorFound", (r->status & LLS_ANCHORMISSING) == 0);
    SetRexxVarYesNo("vllServerRoot", r->status & LLS_SERVERROOT);
    SetRexxVarYesNo("vllOffSite", r->status & LLS_OFFSITE);
    SetRexxVarYesNo("vllHTTPOffSite", r->status & LLS_HTTPOFFSITE);
    SetRexxVarU("vllAccessCount", r->accessCount);
    SetRexxVarU("vllHTTPStatusCode", static_cast<ULONG>(r->httpStatus));
    SetRexxVar("vllNewHTTP", r->movedTo != nullptr ? r->movedTo : "");
    SetRexxVarU("vllFinalHTTP", static_cast<ULONG>(r->finalHTTP));
    SetRexxVar("vllHTTPNote", r->httpNote != nullptr ? r->httpNote : "");
    SetRexxVar("vllSuggestion", r->suggestion != nullptr ? r->suggestion : "");
    SetRexxVarYesNo("vllParent", r->document != nullptr);
    SetRexxVarU("vllLineNo", r->lineNo);
}

void SetParentVars(const LinkRecord* p) {
    SetRexxVar("vlpDoc", p->Text());
    SetRexxVar("vlpPhysical", p->physical != nullptr ? p->physical : "");
    SetRexxVarU("vlpFileSize", p->fileSize);
    SetRexxVar("vlpHTMLTag", TagName(p->recordType));
    if (const char* type = FileTypeName(p->status)) SetRexxVar("vlpFileType", type);
    SetRexxVarYesNo("vlpMatched", p->status & LLS_MATCHED);
    SetRexxVarYesNo("vlpLocalFound", (p->status & LLS_NOTFOUND) == 0);
    SetRexxVarYesNo("vlpServerRoot", p->status & LLS_SERVERROOT);
    SetRexxVarYesNo("vlpOffSite", p->status & LLS_OFFSITE);
    SetRexxVarYesNo("vlpHTTPOffSite", p->status & LLS_HTTPOFFSITE);
    SetRexxVarU("vlpAccessCount", p->accessCount);
}

}  // namespace

void SetRexxVar(const char* Variable, const char* Str) {
    std::size_t nameLen = std::strlen(Variable);
    std::size_t valueLen = std::strlen(Str);
    rexx::SHVBLOCK shv{};
    shv.shvnext = nullptr;
    shv.shvname.strptr = const_cast<char*>(Variable);
    shv.shvname.strlength = nameLen;
    shv.shvnamelen = nameLen;
    shv.shvvalue.strptr = const_cast<char*>(Str);
    shv.shvvalue.strlength = valueLen;
    shv.shvvaluelen = valueLen;
    shv.shvcode = RXSHV_SYSET;
    shv.shvret = 0;
    rexx::RexxVariablePool(&shv);
}

void SetRexxVarU(const char* Variable, ULONG Num) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d", static_cast<int>(Num));
    SetRexxVar(Variable, buf);
}

void SetRexxVarYesNo(const char* Variable, ULONG Num) {
    SetRexxVar(Variable, Num != 0 ? "Yes" : "No");
}

rexx::LONG RxvlLoadVars(rexx::LONG ExitNumber, rexx::LONG SubFunction, rexx::PEXIT ParmBlock) {
    char line[96];
    std::snprintf(line, sizeof line, "ExitNumber = %d, SubFunc=%d, ParmBlock=%d",
                  static_cast<int>(ExitNumber), static_cast<int>(SubFunction),
                  static_cast<int>(reinterpret_cast<std::uintptr_t>(ParmBlock)));
    try {
        MsgLog(line);
    } catch (...) {
        // The interpreter's frames are C: nothing may unwind through them.
    }
    const ReportContext* report = CurrentReport();
    if (report == nullptr) return RXEXIT_HANDLED;
    switch (static_cast<MacroSlot>(report->runningSlot)) {
        case MacroSlot::kInit:
        case MacroSlot::kTerm:
            SetReportVars(report->inputs);
            break;
        case MacroSlot::kEndSection:
            SetRexxVarU("vlTotalBytes", report->totalBytes);
            SetRexxVarU("vlDeep", report->depth);
            break;
        case MacroSlot::kLine:
        case MacroSlot::kStartSection:
            SetRexxVarU("vlDeep", report->depth);
            if (const LinkRecord* r = report->current) {
                SetRecordVars(r);
                if (r->document != nullptr) SetParentVars(r->document);
            }
            break;
    }
    return RXEXIT_HANDLED;
}

rexx::ULONG RxvlLineOut(rexx::PCSZ /*Name*/, rexx::ULONG Argc, rexx::PRXSTRING Argv,
                        rexx::PCSZ /*Queuename*/, rexx::PRXSTRING Retstr) {
    if (Argc != 1) return 40;
    const ReportContext* report = CurrentReport();
    if (report != nullptr && report->out != nullptr) {
        const char* text = Argv[0].strptr != nullptr ? Argv[0].strptr : "";
        std::size_t len = Argv[0].strptr != nullptr ? strnlen(text, Argv[0].strlength) : 0;
        std::fwrite(text, 1, len, report->out);
        std::fputc('\n', report->out);
    }
    if (Retstr->strptr != nullptr && Retstr->strlength >= 2) {
        std::snprintf(Retstr->strptr, Retstr->strlength, "%u", 0u);
    } else {
        Retstr->strptr = static_cast<char*>(rexx::RexxAllocateMemory(2));
        if (Retstr->strptr == nullptr) return 40;
        std::memcpy(Retstr->strptr, "0", 2);
    }
    Retstr->strlength = 1;
    return 0;
}
