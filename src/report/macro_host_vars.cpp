// The variables handed to the report macros, and the output function they write with.
#include <cstdio>
#include <cstring>

#include "log/debug_log.h"
#include "report/macro_host.h"
#include "report/macro_host_rexx.h"

namespace {

// The one request block, reused for every variable.
rexx::SHVBLOCK sShv;

const char* TagName(ULONG recordType) {
    switch (recordType) {
        case LLT_A:
            return "A";
        case LLT_IMG:
            return "IMG";
        case LLT_LINK:
            return "LINK";
        case LLT_FORM:
            return "FORM";
        case LLT_ISINDEX:
            return "ISINDEX";
        default:
            return "";
    }
}

// File type name from the first of the four type bits that is set; null when none is.
const char* FileTypeName(ULONG status) {
    if (status & LLS_HTML) return "HTML";
    if (status & LLS_DIRECTORY) return "DIRECTORY";
    if (status & LLS_OTHER) return "OTHER";
    if (status & LLS_HTMLTAG) return "HTMLTAG";
    return nullptr;
}

void SetReportVars(const InfoBlock* HIB) {
    SetRexxVar("vlReportName", HIB->Report);
    SetRexxVar("vlReportDescription", HIB->ReportDescription);
    SetRexxVar("vlServerURL", HIB->ServerURL);
    SetRexxVar("vlServerRoot", HIB->ServerRoot);
    SetRexxVar("vlDocumentRoot", HIB->DocumentRoot);
    SetRexxVar("vlTopHTML", HIB->TopHTML);
}

void SetRecordVars(const LinkList_Rec* r) {
    SetRexxVar("vllDoc", RecText(r));
    SetRexxVar("vllPhysical", r->Physical != nullptr ? r->Physical : "");
    SetRexxVarU("vllFileSize", r->FileSize);
    SetRexxVar("vllHTMLTag", TagName(r->RecordType));
    if (const char* type = FileTypeName(r->Status)) SetRexxVar("vllFileType", type);
    SetRexxVarYesNo("vllMatched", r->Status & LLS_MATCHED);
    SetRexxVarYesNo("vllLocalFound", (r->Status & LLS_NOTFOUND) == 0);
    SetRexxVarYesNo("vllServerRoot", r->Status & LLS_SERVERROOT);
    SetRexxVarYesNo("vllOffSite", r->Status & LLS_OFFSITE);
    SetRexxVarYesNo("vllHTTPOffSite", r->Status & LLS_HTTPOFFSITE);
    SetRexxVarU("vllAccessCount", r->AccessCount);
    SetRexxVarU("vllHTTPStatusCode", static_cast<ULONG>(r->HTTPStatusCode));
    SetRexxVar("vllNewHTTP", r->NewHTTP != nullptr ? r->NewHTTP : "");
    SetRexxVarYesNo("vllParent", r->MyParent != nullptr);
}

void SetParentVars(const LinkList_Rec* p) {
    SetRexxVar("vlpDoc", RecText(p));
    SetRexxVar("vlpPhysical", p->Physical != nullptr ? p->Physical : "");
    SetRexxVarU("vlpFileSize", p->FileSize);
    SetRexxVar("vlpHTMLTag", TagName(p->RecordType));
    if (const char* type = FileTypeName(p->Status)) SetRexxVar("vlpFileType", type);
    SetRexxVarYesNo("vlpMatched", p->Status & LLS_MATCHED);
    SetRexxVarYesNo("vlpLocalFound", (p->Status & LLS_NOTFOUND) == 0);
    SetRexxVarYesNo("vlpServerRoot", p->Status & LLS_SERVERROOT);
    SetRexxVarYesNo("vlpOffSite", p->Status & LLS_OFFSITE);
    SetRexxVarYesNo("vlpHTTPOffSite", p->Status & LLS_HTTPOFFSITE);
    SetRexxVarU("vlpAccessCount", p->AccessCount);
}

}  // namespace

void SetRexxVar(const char* Variable, const char* Str) {
    std::size_t nameLen = std::strlen(Variable);
    std::size_t valueLen = std::strlen(Str);
    sShv.shvnext = nullptr;
    sShv.shvname.strptr = const_cast<char*>(Variable);
    sShv.shvname.strlength = nameLen;
    sShv.shvnamelen = nameLen;
    sShv.shvvalue.strptr = const_cast<char*>(Str);
    sShv.shvvalue.strlength = valueLen;
    sShv.shvvaluelen = valueLen;
    sShv.shvcode = RXSHV_SYSET;
    sShv.shvret = 0;
    rexx::RexxVariablePool(&sShv);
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
    const InfoBlock* HIB = gHIB;
    if (HIB == nullptr) return RXEXIT_HANDLED;
    switch (MacroSlotRunning()) {
        case VL_INIT:
        case VL_TERM:
            SetReportVars(HIB);
            break;
        case VL_ESEC:
            SetRexxVarU("vlTotalBytes", HIB->TotalBytes);
            SetRexxVarU("vlDeep", HIB->Deep);
            break;
        case VL_LINE:
        case VL_SSEC:
            SetRexxVarU("vlDeep", HIB->Deep);
            if (const LinkList_Rec* r = HIB->CurLLR) {
                SetRecordVars(r);
                if (r->MyParent != nullptr)
                    SetParentVars(static_cast<const LinkList_Rec*>(r->MyParent));
            }
            break;
        default:
            break;
    }
    return RXEXIT_HANDLED;
}

rexx::ULONG RxvlLineOut(rexx::PCSZ /*Name*/, rexx::ULONG Argc, rexx::PRXSTRING Argv,
                        rexx::PCSZ /*Queuename*/, rexx::PRXSTRING Retstr) {
    if (Argc != 1) return 40;
    const InfoBlock* HIB = gHIB;
    if (HIB != nullptr && HIB->FP != nullptr) {
        const char* text = Argv[0].strptr != nullptr ? Argv[0].strptr : "";
        std::size_t len = Argv[0].strptr != nullptr ? strnlen(text, Argv[0].strlength) : 0;
        std::fwrite(text, 1, len, HIB->FP);
        std::fputc('\n', HIB->FP);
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
