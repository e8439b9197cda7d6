#include "report/macro_host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/settings.h"
#include "log/debug_log.h"
#include "report/error_capture.h"
#include "report/macro_host_rexx.h"

namespace {

struct MacroName {
    const char* Program;  // name given to the interpreter
    const char* File;     // the setting that names the macro file
};

// The macro table, by slot.
const MacroName sMacroNames[5] = {
    {"vlInit", gvlInit}, {"vlLine", gvlLine}, {"vlSSec", gvlSSec},
    {"vlESec", gvlESec}, {"vlTerm", gvlTerm},
};

char sExitName[10] = "vlVarInit";
char sFunctionName[] = "RxvlLineOut";
char sEnvironment[] = "VL";

// One in-storage program per slot: [0] the source text, [1] the tokenised image.
rexx::RXSTRING rexxmac[5][2];
rexx::RXSTRING rexxret;
ULONG sFuncCall = 0;
bool sRegistered = false;
char gRexxBuf[4096];

// What a status line holds; a longer error text is cut there.
constexpr std::size_t kErrorLine = 511;

void SendError(const char* text) {
    if (gHIB != nullptr) SendMsg(gHIB, text, ST_ERROR);
}

// A traceback line that shows no clause ("1 +++"): it says nothing.
bool EmptyTraceLine(const char* b, const char* e) {
    const char* p = b;
    while (p < e && *p >= '0' && *p <= '9') ++p;
    if (p == b) return false;
    while (p < e && *p == ' ') ++p;
    return e - p == 3 && std::memcmp(p, "+++", 3) == 0;
}

// The interpreter writes its message over several lines (the failing clause, then the error):
// one error line holds them, each trimmed, separated by " | ", cut to what the line holds.
void FlattenErrorText(const char* text, char* out, std::size_t size) {
    std::size_t n = 0;
    const char* p = text;
    while (*p != '\0' && n + 1 < size) {
        const char* end = std::strchr(p, '\n');
        if (end == nullptr) end = p + std::strlen(p);
        const char* b = p;
        const char* e = end;
        while (b < e && (*b == ' ' || *b == '\t' || *b == '\r')) ++b;
        while (e > b && (e[-1] == ' ' || e[-1] == '\t' || e[-1] == '\r')) --e;
        if (e > b && !EmptyTraceLine(b, e)) {
            if (n > 0) n += std::snprintf(out + n, size - n, " | ");
            if (n + 1 >= size) break;
            std::size_t len = static_cast<std::size_t>(e - b);
            if (len > size - 1 - n) len = size - 1 - n;
            std::memcpy(out + n, b, len);
            n += len;
        }
        p = *end == '\n' ? end + 1 : end;
    }
    out[n < size ? n : size - 1] = '\0';
}

bool HiddenName(const char* name) {
    const char* slash = std::strrchr(name, '/');
    const char* last = slash != nullptr ? slash + 1 : name;
    return last[0] == '.';
}

void ReportReadError(PHTMLINFOBLOCK HIB, const char* format, const char* name, int code) {
    if (HIB == nullptr) return;
    char line[600];
    if (name != nullptr) {
        std::snprintf(line, sizeof line, format, name, code);
    } else {
        std::snprintf(line, sizeof line, format, code);
    }
    SendMsg(HIB, line, ST_ERROR);
}

}  // namespace

ULONG MacroSlotRunning() { return sFuncCall; }

PSZ ReadFile(PHTMLINFOBLOCK HIB, const char* FileName, ULONG* Len) {
    *Len = 0;
    if (FileName == nullptr || FileName[0] == '\0' || HiddenName(FileName)) return nullptr;
    struct stat st {};
    if (stat(FileName, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    if (static_cast<unsigned long long>(st.st_size) >= 0xFFFFFFFFULL) {
        ReportReadError(HIB, "Error obtain buffer for MAC file RC=%d", nullptr, EFBIG);
        return nullptr;
    }
    auto size = static_cast<std::size_t>(st.st_size);
    auto* block = static_cast<PSZ>(std::malloc(size + 1));
    if (block == nullptr) {
        ReportReadError(HIB, "Error obtain buffer for MAC file RC=%d", nullptr, ENOMEM);
        return nullptr;
    }
    int fd = open(FileName, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        ReportReadError(HIB, "Error Opening [%s] RC=%d", FileName, errno);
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

void RexxInitReg() {
    RexxTermReg();  // whatever an earlier report left behind
    for (int slot = 0; slot < 5; ++slot) {
        ULONG len = 0;
        PSZ text = ReadFile(gHIB, sMacroNames[slot].File, &len);
        if (text != nullptr) {
            rexxmac[slot][0].strptr = text;
            rexxmac[slot][0].strlength = len;
        }
    }
    rexx::RexxRegisterFunctionExe(sFunctionName, RxvlLineOut);
    StartErrorCapture();
    rexx::RexxRegisterExitExe(sExitName, RxvlLoadVars, nullptr);
    sRegistered = true;
}

APIRET RexxFunc(int FuncNumber) {
    if (FuncNumber < 0 || FuncNumber > 4) return RXHOST_NO_PROGRAM;
    rexx::RXSYSEXIT exits[2] = {{sExitName, RXINI}, {nullptr, RXENDLST}};
    sFuncCall = static_cast<ULONG>(FuncNumber);
    rexx::RXSTRING* mac = rexxmac[FuncNumber];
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
        rc = static_cast<long>(static_cast<rexx::LONG>(
            rexx::RexxStart(0, nullptr, sMacroNames[FuncNumber].Program, mac, sEnvironment,
                            RXCOMMAND, exits, &retCode, &rexxret)));
        if (rexxret.strptr != nullptr) {
            rexx::RexxFreeMemory(rexxret.strptr);
            rexxret.strptr = nullptr;
            rexxret.strlength = 0;
        }
    }
    if (rc == 0) return retCode;

    std::snprintf(gRexxBuf, sizeof gRexxBuf, "RC from RexxStart = %d", static_cast<int>(rc));
    SendError(gRexxBuf);
    if (rc != RXHOST_NO_PROGRAM) {
        char text[sizeof gRexxBuf];
        TakeErrorCapture(text, sizeof text);
        FlattenErrorText(text, gRexxBuf, kErrorLine + 1);
        if (gRexxBuf[0] != '\0') {
            MsgLog(gRexxBuf);
            SendError(gRexxBuf);
        }
    }
    return rc;
}

void RexxTermReg() {
    for (auto& entry : rexxmac) {
        std::free(entry[0].strptr);  // the source text, read by ReadFile
        if (entry[1].strptr != nullptr) rexx::RexxFreeMemory(entry[1].strptr);  // the image
        entry[0] = entry[1] = rexx::RXSTRING{0, nullptr};
    }
    if (sRegistered) {
        rexx::RexxDeregisterFunction(sFunctionName);
        rexx::RexxDeregisterExit(sExitName, nullptr);
        sRegistered = false;
    }
    StopErrorCapture();
}
