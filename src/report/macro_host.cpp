#include "report/macro_host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "log/debug_log.h"
#include "report/error_capture.h"
#include "report/macro_host_rexx.h"

namespace {

// The names the interpreter knows the macros by, by slot.
const char* const kProgramNames[5] = {"vlInit", "vlLine", "vlSSec", "vlESec", "vlTerm"};

// The macro file of a slot in a report definition.
const std::string& MacroFileOf(const ReportDefinition& def, int slot) {
    switch (slot) {
        case 0:
            return def.init;
        case 1:
            return def.line;
        case 2:
            return def.startSection;
        case 3:
            return def.endSection;
        default:
            return def.term;
    }
}

char sExitName[10] = "vlVarInit";
char sFunctionName[] = "RxvlLineOut";
char sEnvironment[] = "VL";

// The report whose macro runs on this thread.
thread_local ReportContext* sCurrentReport = nullptr;

// What a status line holds; a longer error text is cut there.
constexpr std::size_t kErrorLine = 511;

// A traceback line that shows no clause ("1 +++"): it says nothing.
bool EmptyTraceLine(const char* b, const char* e) {
    const char* p = b;
    while (p < e && *p >= '0' && *p <= '9') ++p;
    if (p == b) return false;
    while (p < e && *p == ' ') ++p;
    return e - p == 3 && std::memcmp(p, "+++", 3) == 0;
}

// The interpreter writes its message over several lines (the failing clause, then the error):
// one error line holds them, each trimmed, separated by " | ". When they do not all fit, the
// last ones are kept: the interpreter's message comes after whatever the macro wrote itself.
void FlattenErrorText(const char* text, char* out, std::size_t size) {
    std::vector<std::string_view> pieces;
    const char* p = text;
    while (*p != '\0') {
        const char* end = std::strchr(p, '\n');
        if (end == nullptr) end = p + std::strlen(p);
        const char* b = p;
        const char* e = end;
        while (b < e && (*b == ' ' || *b == '\t' || *b == '\r')) ++b;
        while (e > b && (e[-1] == ' ' || e[-1] == '\t' || e[-1] == '\r')) --e;
        if (e > b && !EmptyTraceLine(b, e)) pieces.emplace_back(b, static_cast<std::size_t>(e - b));
        p = *end == '\n' ? end + 1 : end;
    }
    const std::size_t room = size - 1;
    constexpr std::string_view kSeparator = " | ";
    // The first piece kept: as many of the last pieces as fit, at least the last one.
    std::size_t first = pieces.size();
    std::size_t length = 0;
    while (first > 0) {
        std::size_t add =
            pieces[first - 1].size() + (first < pieces.size() ? kSeparator.size() : 0);
        if (first < pieces.size() && length + add > room) break;
        length += add;
        --first;
    }
    std::string line;
    for (std::size_t k = first; k < pieces.size(); ++k) {
        if (k > first) line += kSeparator;
        line += pieces[k];
    }
    if (line.size() > room) line.resize(room);
    std::memcpy(out, line.c_str(), line.size() + 1);
}

bool HiddenName(const char* name) {
    const char* slash = std::strrchr(name, '/');
    const char* last = slash != nullptr ? slash + 1 : name;
    return last[0] == '.';
}

void ReportReadError(StatusReporter* status, const char* format, const char* name, int code) {
    if (status == nullptr) return;
    char line[600];
    if (name != nullptr) {
        std::snprintf(line, sizeof line, format, name, code);
    } else {
        std::snprintf(line, sizeof line, format, code);
    }
    status->Error(line);
}

}  // namespace

// One in-storage program per slot: [0] the source text, [1] the tokenised image.
struct MacroHost::Programs {
    rexx::RXSTRING macro[5][2] = {};
};

ReportContext* CurrentReport() { return sCurrentReport; }

char* ReadMacroFile(StatusReporter* status, const char* FileName, ULONG* Len) {
    *Len = 0;
    if (FileName == nullptr || FileName[0] == '\0' || HiddenName(FileName)) return nullptr;
    struct stat st {};
    if (stat(FileName, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    if (static_cast<unsigned long long>(st.st_size) >= 0xFFFFFFFFULL) {
        ReportReadError(status, "Error obtain buffer for MAC file RC=%d", nullptr, EFBIG);
        return nullptr;
    }
    auto size = static_cast<std::size_t>(st.st_size);
    auto* block = static_cast<char*>(std::malloc(size + 1));
    if (block == nullptr) {
        ReportReadError(status, "Error obtain buffer for MAC file RC=%d", nullptr, ENOMEM);
        return nullptr;
    }
    int fd = open(FileName, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        ReportReadError(status, "Error Opening [%s] RC=%d", FileName, errno);
        std::free(block);
        return nullptr;
    }
    std::size_t got = 0;
    while (got < size) {
        ssize_t n = read(fd, block + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    block[got] = '\0';  // a file that shrank meanwhile ends at what was read
    *Len = static_cast<ULONG>(got);
    return block;
}

MacroHost::MacroHost(ReportContext& report)
    : report_(report), outer_(sCurrentReport), programs_(new Programs) {
    for (int slot = 0; slot < 5; ++slot) {
        ULONG len = 0;
        char* text = ReadMacroFile(&report.status,
                                   MacroFileOf(report.inputs.definition, slot).c_str(), &len);
        if (text != nullptr) {
            programs_->macro[slot][0].strptr = text;
            programs_->macro[slot][0].strlength = len;
        }
    }
    sCurrentReport = &report_;
    rexx::RexxRegisterFunctionExe(sFunctionName, RxvlLineOut);
    if (auto failure = StartErrorCapture()) {
        report_.fatal = std::make_pair(failure->line, failure->code);
    }
    rexx::RexxRegisterExitExe(sExitName, RxvlLoadVars, nullptr);
}

APIRET MacroHost::Run(MacroSlot which) {
    int slot = static_cast<int>(which);
    if (slot < 0 || slot > 4) return RXHOST_NO_PROGRAM;
    rexx::RXSYSEXIT exits[2] = {{sExitName, RXINI}, {nullptr, RXENDLST}};
    report_.runningSlot = slot;
    rexx::RXSTRING* mac = programs_->macro[slot];
    rexx::SHORT retCode = 0;
    long rc = 0;
    if (mac[0].strptr == nullptr && mac[1].strptr == nullptr) {
        // Given nothing, the interpreter would look for a preloaded macro and, finding none,
        // return 0 without running anything: the host fails the slot itself.
        rc = RXHOST_NO_PROGRAM;
    } else if (mac[0].strlength == 0 && mac[1].strptr == nullptr) {
        // An empty macro file is an empty program: it does nothing and succeeds. (The
        // interpreter must not be given a source of length 0.)
        rc = 0;
    } else {
        ClearErrorCapture();
        rexx::RXSTRING result{0, nullptr};
        rc = static_cast<long>(static_cast<rexx::LONG>(
            rexx::RexxStart(0, nullptr, kProgramNames[slot], mac, sEnvironment, RXCOMMAND, exits,
                            &retCode, &result)));
        if (result.strptr != nullptr) rexx::RexxFreeMemory(result.strptr);
    }
    if (rc == 0) return retCode;

    char line[4096];
    std::snprintf(line, sizeof line, "RC from RexxStart = %d", static_cast<int>(rc));
    report_.status.Error(line);
    if (rc != RXHOST_NO_PROGRAM) {
        char text[sizeof line];
        TakeErrorCapture(text, sizeof text);
        FlattenErrorText(text, line, kErrorLine + 1);
        if (line[0] != '\0') {
            MsgLog(line);
            report_.status.Error(line);
        }
    }
    return rc;
}

MacroHost::~MacroHost() {
    for (auto& entry : programs_->macro) {
        std::free(entry[0].strptr);  // the source text, read by ReadMacroFile
        if (entry[1].strptr != nullptr) rexx::RexxFreeMemory(entry[1].strptr);  // the image
    }
    delete programs_;
    rexx::RexxDeregisterFunction(sFunctionName);
    rexx::RexxDeregisterExit(sExitName, nullptr);
    StopErrorCapture();
    sCurrentReport = outer_;
}
