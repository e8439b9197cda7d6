// The variables handed to the report macros, and the output function they write with.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "log/debug_log.h"
#include "report/macro_host.h"
#include "report/macro_host_rexx.h"
#include "report/macro_variables.h"

namespace {

const char* TagName(ULONG recordType) { return RecordTypeName(recordType); }

// The bits are tested in order and the first one set wins, so a record with both LLS_HTML and
// LLS_OTHER is "HTML". With none of them set the result is null and the callers add no variable,
// which leaves that name unset in the macro.
const char* FileTypeName(ULONG status) {
    if (status & LLS_HTML) return "HTML";
    if (status & LLS_DIRECTORY) return "DIRECTORY";
    if (status & LLS_OTHER) return "OTHER";
    if (status & LLS_HTMLTAG) return "HTMLTAG";
    return nullptr;
}

void SetReportVars(MacroVarBatch& vars, const ReportInputs& in) {
    vars.Text(MacroVar::kReportName, in.definition.reportFile.c_str());
    vars.Text(MacroVar::kReportDescription, in.description.c_str());
    vars.Text(MacroVar::kServerURL, in.serverURL.c_str());
    vars.Text(MacroVar::kServerRoot, in.serverRoot.c_str());
    vars.Text(MacroVar::kDocumentRoot, in.documentRoot.c_str());
    vars.Text(MacroVar::kTopHTML, in.topHTML.c_str());
}

// The batch stores pointers, not copies, so each text here must belong to the record or be a
// literal that lasts until Flush. The caller has checked that r is not null.
void SetRecordVars(MacroVarBatch& vars, const LinkRecord* r) {
    vars.Text(MacroVar::kDoc, r->Text());
    // Text measures its argument with strlen, so a null must become "" first.
    vars.Text(MacroVar::kPhysical, r->physical != nullptr ? r->physical : "");
    vars.Number(MacroVar::kFileSize, r->FileSize());
    vars.Text(MacroVar::kHTMLTag, TagName(r->recordType));
    if (const char* type = FileTypeName(r->status)) vars.Text(MacroVar::kFileType, type);
    vars.YesNo(MacroVar::kMatched, r->status & LLS_MATCHED);
    // This bit and LLS_ANCHORMISSING mark an absence, hence the inverted test: a status of 0 gives
    // "Yes" for both found variables but "No" for kMatched.
    vars.YesNo(MacroVar::kLocalFound, (r->status & LLS_NOTFOUND) == 0);
    vars.YesNo(MacroVar::kAnchorFound, (r->status & LLS_ANCHORMISSING) == 0);
    vars.YesNo(MacroVar::kServerRootLink, r->status & LLS_SERVERROOT);
    vars.YesNo(MacroVar::kOffSite, r->status & LLS_OFFSITE);
    vars.YesNo(MacroVar::kHTTPOffSite, r->status & LLS_HTTPOFFSITE);
    vars.Number(MacroVar::kAccessCount, r->accessCount);
    // The cast keeps a negative value readable, since Number takes the low 32 bits as signed: -1
    // still prints as "-1".
    vars.Number(MacroVar::kHTTPStatusCode, static_cast<ULONG>(r->HttpStatus()));
    vars.Text(MacroVar::kNewHTTP, r->MovedTo() != nullptr ? r->MovedTo() : "");
    vars.Number(MacroVar::kFinalHTTP, static_cast<ULONG>(r->FinalHTTP()));
    vars.Text(MacroVar::kHTTPNote, r->HttpNote() != nullptr ? r->HttpNote() : "");
    vars.Text(MacroVar::kSuggestion, r->Suggestion() != nullptr ? r->Suggestion() : "");
    vars.YesNo(MacroVar::kHTTPUnverified, r->status & LLS_UNVERIFIED);
    vars.YesNo(MacroVar::kHTTPAccepted, r->status & LLS_ACCEPTED);
    vars.YesNo(MacroVar::kHTTPExcluded, r->status & LLS_EXCLUDED);
    vars.YesNo(MacroVar::kHTTPCached, r->status & LLS_CACHED);
    vars.YesNo(MacroVar::kParent, r->document != nullptr);
    vars.Number(MacroVar::kLineNo, r->lineNo);
}

// Used only for a record with a document; for others the parent variables stay unset, and a macro
// can tell by kParent being "No".
void SetParentVars(MacroVarBatch& vars, const LinkRecord* p) {
    vars.Text(MacroVar::kParentDoc, p->Text());
    vars.Text(MacroVar::kParentPhysical, p->physical != nullptr ? p->physical : "");
    vars.Number(MacroVar::kParentFileSize, p->FileSize());
    vars.Text(MacroVar::kParentHTMLTag, TagName(p->recordType));
    if (const char* type = FileTypeName(p->status)) vars.Text(MacroVar::kParentFileType, type);
    vars.YesNo(MacroVar::kParentMatched, p->status & LLS_MATCHED);
    vars.YesNo(MacroVar::kParentLocalFound, (p->status & LLS_NOTFOUND) == 0);
    vars.YesNo(MacroVar::kParentServerRoot, p->status & LLS_SERVERROOT);
    vars.YesNo(MacroVar::kParentOffSite, p->status & LLS_OFFSITE);
    vars.YesNo(MacroVar::kParentHTTPOffSite, p->status & LLS_HTTPOFFSITE);
    vars.Number(MacroVar::kParentAccessCount, p->accessCount);
}

}  // namespace

rexx::LONG RxvlLoadVars(rexx::LONG ExitNumber, rexx::LONG SubFunction, rexx::PEXIT ParmBlock) {
    try {
        // The line is made only for a log that takes it: this runs once for every record.
        if (DebugLogEnabled()) {
            char line[96];
            std::snprintf(line, sizeof line, "ExitNumber = %d, SubFunc=%d, ParmBlock=%d",
                          static_cast<int>(ExitNumber), static_cast<int>(SubFunction),
                          static_cast<int>(reinterpret_cast<std::uintptr_t>(ParmBlock)));
            MsgLog(line);
        }
    } catch (...) {
        // The interpreter's frames are C: nothing may unwind through them.
    }
    const ReportContext* report = CurrentReport();
    if (report == nullptr) return RXEXIT_HANDLED;
    MacroVarBatch vars(RunningMacroReads());
    // A slot number outside the five cases collects nothing, and Flush then returns without
    // calling the interpreter.
    switch (static_cast<MacroSlot>(report->runningSlot)) {
        case MacroSlot::kInit:
        case MacroSlot::kTerm:
            SetReportVars(vars, report->inputs);
            break;
        case MacroSlot::kEndSection:
            // ReportChain stores its own sum just before this slot runs, after nested sections
            // have stored theirs. With records of 100 and 50 bytes and a child section of 30, the
            // inner end sees 30 and the outer end 150.
            vars.Number(MacroVar::kTotalBytes, report->totalBytes);
            vars.Number(MacroVar::kDeep, report->depth);
            break;
        case MacroSlot::kLine:
        case MacroSlot::kStartSection:
            vars.Number(MacroVar::kDeep, report->depth);
            // At a section start the current record is the section's first one, which afterwards
            // gets its own line run unless its path is ignored.
            if (const LinkRecord* r = report->current) {
                SetRecordVars(vars, r);
                if (r->document != nullptr) SetParentVars(vars, r->document);
            }
            break;
    }
    // This must happen while vars is in scope, because the digits of its numbers lie in the batch
    // itself.
    vars.Flush();
    return RXEXIT_HANDLED;
}

rexx::ULONG RxvlLineOut(rexx::PCSZ /*Name*/, rexx::ULONG Argc, rexx::PRXSTRING Argv,
                        rexx::PCSZ /*Queuename*/, rexx::PRXSTRING Retstr) {
    if (Argc != 1) return 40;
    const ReportContext* report = CurrentReport();
    // Without an open report the line is dropped and the macro still gets "0". A failed write does
    // not show here either: WriteOut keeps the first error and CloseOutput returns it at the end.
    if (report != nullptr && report->out != nullptr) {
        const char* text = Argv[0].strptr != nullptr ? Argv[0].strptr : "";
        // An RXSTRING carries its length and need not end in NUL, so strlength bounds the scan. An
        // embedded NUL ends the line early: "ab", NUL, "cd" writes "ab".
        std::size_t len = Argv[0].strptr != nullptr ? strnlen(text, Argv[0].strlength) : 0;
        // Unlocked: the report file is written by this thread alone, once for every row.
        fwrite_unlocked(text, 1, len, report->out);
        putc_unlocked('\n', report->out);
    }
    // The interpreter's own buffer is used when it holds the digit and its NUL; otherwise the
    // block comes from RexxAllocateMemory, as the interpreter releases it.
    if (Retstr->strptr != nullptr && Retstr->strlength >= 2) {
        std::memcpy(Retstr->strptr, "0", 2);  // "%u" of 0
    } else {
        Retstr->strptr = static_cast<char*>(rexx::RexxAllocateMemory(2));
        if (Retstr->strptr == nullptr) return 40;
        std::memcpy(Retstr->strptr, "0", 2);
    }
    // The length counts the digit alone, not the NUL copied with it.
    Retstr->strlength = 1;
    return 0;
}
