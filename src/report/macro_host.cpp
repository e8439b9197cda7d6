#include "report/macro_host.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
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
// The variables the macro running on this thread can read.
const MacroVarSet kEveryVariable = MacroVarSet().set();
thread_local const MacroVarSet* sRunningReads = &kEveryVariable;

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

// The interpreter and the process's signal handlers. Regina 3.6 starts its interpreter on a
// thread at the thread's first call of its interface (a registration, RexxStart, RexxSetHalt),
// and the start installs handlers for SIGTERM, SIGINT and SIGHUP (with SA_RESTART) over
// whatever the process had; they are never taken away. Its handler for SIGINT and SIGTERM marks
// a halt in the interpreter of the thread that receives the signal, and on a thread that never
// started the interpreter (the main thread of the program, say) it writes through a null
// pointer: SIGSEGV. While this guard lives, the three handlers are noted; when it goes, any
// that changed are put back. One thread at a time starts the interpreter under a guard.
constexpr int kInterpreterSignals[] = {SIGHUP, SIGINT, SIGTERM};
std::mutex sInterpreterStart;

class KeepSignalHandlers {
  public:
    KeepSignalHandlers() : lock_(sInterpreterStart) {
        for (std::size_t i = 0; i < std::size(kInterpreterSignals); ++i) {
            sigaction(kInterpreterSignals[i], nullptr, &saved_[i]);
        }
    }
    ~KeepSignalHandlers() {
        for (std::size_t i = 0; i < std::size(kInterpreterSignals); ++i) {
            struct sigaction now {};
            sigaction(kInterpreterSignals[i], nullptr, &now);
            if (now.sa_handler != saved_[i].sa_handler || now.sa_flags != saved_[i].sa_flags) {
                sigaction(kInterpreterSignals[i], &saved_[i], nullptr);
            }
        }
    }
    KeepSignalHandlers(const KeepSignalHandlers&) = delete;
    KeepSignalHandlers& operator=(const KeepSignalHandlers&) = delete;

  private:
    std::lock_guard<std::mutex> lock_;
    struct sigaction saved_[std::size(kInterpreterSignals)]{};
};

// The halt of a running macro. Regina 3.6's RexxSetHalt ignores both of its ids (process and
// thread): it marks a halt in the interpreter of the thread that calls it, which stops the macro
// running there before its next clause ("Error 4 ... Program interrupted", RexxStart's result
// -4, unless the macro traps HALT), or, when none runs, stops the next macro that thread runs
// before its first clause. (Its RXHLT exit is not usable: RexxStart refuses an exit list that
// holds one, with result 1.) So the call must be made on the thread that runs the macro: the
// watch sends that thread MacroHaltSignal(), whose handler calls RexxSetHalt there, and only
// while a macro runs on it.
thread_local volatile sig_atomic_t tMacroRunning = 0;  // this thread is inside RexxStart
thread_local volatile sig_atomic_t tHaltAsked = 0;     // RexxSetHalt was called during the run

void OnHaltSignal(int /*sig*/) {
    if (tMacroRunning == 0) return;
    int saved = errno;
    rexx::RexxSetHalt(static_cast<rexx::LONG>(getpid()), static_cast<rexx::LONG>(gettid()));
    tHaltAsked = 1;
    errno = saved;
}

// A halt asked for just after the macro's last clause stays with this thread's interpreter and
// would stop the thread's next macro before it begins: a run of a one-clause program takes it.
void TakeLeftoverHalt() {
    char text[] = "nop";
    rexx::RXSTRING program[2] = {{3, text}, {0, nullptr}};
    rexx::SHORT retCode = 0;
    rexx::RXSTRING result{0, nullptr};
    char name[] = "vlHalt";
    rexx::RexxStart(0, nullptr, name, program, sEnvironment, RXCOMMAND, nullptr, &retCode, &result);
    if (program[1].strptr != nullptr) rexx::RexxFreeMemory(program[1].strptr);
    if (result.strptr != nullptr) rexx::RexxFreeMemory(result.strptr);
    ClearErrorCapture();  // the interpreter's "Program interrupted", if the halt was still there
}

bool Blank(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n';
}

// The text an interpreter is given for a macro that holds nothing but stray commas besides what
// it skips: the same text up to its first NUL, without a final 0x1A, and a last line "nop". The
// interpreter then finds a clause at the end and does not crash; it still reports a comma that
// is a syntax error, at the same place, and the added line adds no clause that runs before it.
char* WithFinalClause(const char* text, ULONG* len) {
    std::size_t n = strnlen(text, *len);
    if (n > 0 && text[n - 1] == '\x1a') --n;
    static constexpr char kEnd[] = "\nnop";
    auto* block = static_cast<char*>(std::malloc(n + sizeof kEnd));
    if (block == nullptr) return nullptr;
    std::memcpy(block, text, n);
    std::memcpy(block + n, kEnd, sizeof kEnd);
    *len = static_cast<ULONG>(n + sizeof kEnd - 1);
    return block;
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

// One in-storage program per slot: [0] the source text, [1] the tokenised image; and whether
// the slot's text is an empty program, which the interpreter is not given.
struct MacroHost::Programs {
    rexx::RXSTRING macro[5][2] = {};
    bool empty[5] = {};
    MacroVarSet reads[5];  // the variables each macro's text can read
};

// Watches the report's cancel token while the host lives and, while a macro runs and the token
// is set, sends the host's thread MacroHaltSignal() every poll period (a macro that traps HALT
// and goes on is asked again). Made on the host's thread, where it unblocks the signal.
class MacroHost::HaltWatch {
  public:
    explicit HaltWatch(const CancelToken& cancel) : cancel_(cancel), target_(pthread_self()) {
        struct sigaction action {};
        action.sa_handler = OnHaltSignal;
        sigemptyset(&action.sa_mask);
        // No SA_RESTART: a macro that waits in a system call (a command, a read) gets EINTR and
        // comes back to the interpreter, which then sees the halt.
        action.sa_flags = 0;
        sigaction(MacroHaltSignal(), &action, nullptr);
        sigset_t halt;
        sigemptyset(&halt);
        sigaddset(&halt, MacroHaltSignal());
        sigset_t before;
        pthread_sigmask(SIG_UNBLOCK, &halt, &before);
        wasBlocked_ = sigismember(&before, MacroHaltSignal()) == 1;
        try {
            thread_ = std::thread(&HaltWatch::Main, this);
        } catch (const std::system_error&) {
            // Without a watch, a cancel still ends the job at the next record.
        }
    }
    ~HaltWatch() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            done_ = true;
        }
        wake_.notify_one();
        if (thread_.joinable()) thread_.join();
        if (wasBlocked_) {
            sigset_t halt;
            sigemptyset(&halt);
            sigaddset(&halt, MacroHaltSignal());
            pthread_sigmask(SIG_BLOCK, &halt, nullptr);
        }
    }
    HaltWatch(const HaltWatch&) = delete;
    HaltWatch& operator=(const HaltWatch&) = delete;

    // Around RexxStart, on the host's thread.
    void Running(bool on) {
        tMacroRunning = on ? 1 : 0;
        running_.store(on);
    }

  private:
    static constexpr std::chrono::milliseconds kPoll{50};

    void Main() {
        std::unique_lock<std::mutex> guard(lock_);
        while (!done_) {
            wake_.wait_for(guard, kPoll);
            if (!done_ && running_.load() && cancel_.Cancelled()) {
                pthread_kill(target_, MacroHaltSignal());
            }
        }
    }

    const CancelToken& cancel_;
    pthread_t target_;
    bool wasBlocked_ = false;
    std::atomic<bool> running_{false};
    std::mutex lock_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

ReportContext* CurrentReport() { return sCurrentReport; }

const MacroVarSet& RunningMacroReads() { return *sRunningReads; }

int MacroHaltSignal() { return SIGRTMIN + 5; }

MacroText ScanMacroText(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    const std::size_t n = text.size();
    auto at = [&](std::size_t i, char c) { return i < n && text[i] == c; };
    std::size_t i = 0;
    if (at(0, '#') && at(1, '!')) {
        while (i < n && text[i] != '\n' && text[i] != '\r') ++i;
    }
    bool commas = false;
    while (i < n) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (Blank(c) || c == ';') {
            ++i;
        } else if (c == ',') {
            commas = true;
            ++i;
        } else if (c == '/' && at(i + 1, '*')) {
            int depth = 1;
            i += 2;
            while (i < n && depth > 0) {
                if (text[i] == '/' && at(i + 1, '*')) {
                    ++depth;
                    i += 2;
                } else if (text[i] == '*' && at(i + 1, '/')) {
                    --depth;
                    i += 2;
                } else {
                    ++i;
                }
            }
            if (depth > 0) return MacroText::kClauses;  // unterminated: the interpreter says so
        } else if (c == '-' && at(i + 1, '-')) {
            i += 2;
            while (i < n && static_cast<unsigned char>(text[i]) >= 0x20) ++i;
        } else if (c == 0x1a && i + 1 == n && (i == 0 || at(i - 1, '\n') || at(i - 1, '\r'))) {
            ++i;
        } else {
            return MacroText::kClauses;
        }
    }
    return commas ? MacroText::kOnlyCommas : MacroText::kNoClause;
}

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
    : report_(report), outer_(sCurrentReport), programs_(new Programs), halt_(nullptr) {
    for (int slot = 0; slot < 5; ++slot) {
        ULONG len = 0;
        char* text = ReadMacroFile(&report.status,
                                   MacroFileOf(report.inputs.definition, slot).c_str(), &len);
        if (text == nullptr) continue;
        switch (ScanMacroText(std::string_view(text, len))) {
            case MacroText::kClauses:
                break;
            case MacroText::kNoClause:
                programs_->empty[slot] = true;
                break;
            case MacroText::kOnlyCommas:
                if (char* ended = WithFinalClause(text, &len)) {
                    std::free(text);
                    text = ended;
                } else {
                    programs_->empty[slot] = true;  // no memory for the copy: run nothing
                }
                break;
        }
        programs_->macro[slot][0].strptr = text;
        programs_->macro[slot][0].strlength = len;
        programs_->reads[slot] = VariablesReadBy(std::string_view(text, strnlen(text, len)));
    }
    sCurrentReport = &report_;
    {
        KeepSignalHandlers keep;
        rexx::RexxRegisterFunctionExe(sFunctionName, RxvlLineOut);
        rexx::RexxRegisterExitExe(sExitName, RxvlLoadVars, nullptr);
    }
    if (auto failure = StartErrorCapture()) {
        report_.fatal = std::make_pair(failure->line, failure->code);
    }
    halt_ = new HaltWatch(report_.cancel);
}

APIRET MacroHost::Run(MacroSlot which) {
    int slot = static_cast<int>(which);
    if (slot < 0 || slot > 4) return RXHOST_NO_PROGRAM;
    report_.cancel.ThrowIfCancelled();
    rexx::RXSYSEXIT exits[2] = {{sExitName, RXINI}, {nullptr, RXENDLST}};
    report_.runningSlot = slot;
    rexx::RXSTRING* mac = programs_->macro[slot];
    rexx::SHORT retCode = 0;
    long rc = 0;
    if (mac[0].strptr == nullptr && mac[1].strptr == nullptr) {
        // Given nothing, the interpreter would look for a preloaded macro and, finding none,
        // return 0 without running anything: the host fails the slot itself.
        rc = RXHOST_NO_PROGRAM;
    } else if (programs_->empty[slot]) {
        // A macro file without a clause (an empty file included) is an empty program: it does
        // nothing and succeeds. (The interpreter crashes on a source without a clause.)
        rc = 0;
    } else {
        ClearErrorCapture();
        // A result that fits is copied here; the interpreter allocates only a longer one.
        char resultText[64];
        rexx::RXSTRING result{sizeof resultText, resultText};
        halt_->Running(true);
        sRunningReads = &programs_->reads[slot];
        rc = static_cast<long>(static_cast<rexx::LONG>(
            rexx::RexxStart(0, nullptr, kProgramNames[slot], mac, sEnvironment, RXCOMMAND, exits,
                            &retCode, &result)));
        sRunningReads = &kEveryVariable;
        halt_->Running(false);
        if (result.strptr != nullptr && result.strptr != resultText) {
            rexx::RexxFreeMemory(result.strptr);
        }
        if (tHaltAsked != 0) {
            tHaltAsked = 0;
            TakeLeftoverHalt();
        }
        if (report_.cancel.Cancelled()) {
            // Halted by the cancel, or ended while it came: the job ends as at a poll point,
            // without the interpreter's "Program interrupted".
            ClearErrorCapture();
            throw JobCancelled{};
        }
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
    delete halt_;
    KeepSignalHandlers keep;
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
