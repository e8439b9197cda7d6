#include "report/error_capture.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

// Crash output while the capture is on. A process that dies while fd 2 is the pipe would take
// its last words with it: a sanitizer's report, the text of a failed assertion or of
// std::terminate, whatever the interpreter wrote. So while the capture is on:
// - AddressSanitizer writes its reports to a copy of the original standard error
//   (__sanitizer_set_report_fd of its runtime). GCC's UndefinedBehaviorSanitizer is a library
//   of its own whose report goes to the pipe; it starts only at its first report, and its start
//   sets AddressSanitizer's report file back to fd 2 and closes the copy (so the copy is never
//   the one the capture puts back);
// - every sanitizer runtime in the process, before it ends the process, puts the original
//   standard error back as fd 2 and writes there what was captured and not shown
//   (__sanitizer_set_death_callback);
// - a handler for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT (the interpreter installs none of
//   these) does the same, then hands the signal to the handler that was there before: a signal
//   that was sent (abort(), kill) is raised again, and a fault happens again when the handler
//   returns.

namespace {

// Bytes of the captured text that are kept: its end, where the interpreter's message (or a
// sanitizer's report) is. The kept text grows to kHold bytes, then keeps its last kKeep. A
// fixed block, so that a fatal signal's handler can write it out.
constexpr std::size_t kKeep = 32768;
constexpr std::size_t kHold = 2 * kKeep;

int sSavedErr = -1;  // the original fd 2, moved away while the capture is on
bool sErrWasOpen = false;
int sSanitizerErr = -1;  // a copy of it for AddressSanitizer's reports
dev_t sSanitizerErrDevice = 0;
ino_t sSanitizerErrInode = 0;
int sReadEnd = -1;   // read end of the error pipe, non-blocking
int sStopRead = -1;  // a byte written here ends the drainer
int sStopWrite = -1;
bool sActive = false;
std::thread sDrainer;
std::mutex sTextLock;  // guards sText and every read of sReadEnd
char sText[kHold];
std::size_t sTextLength = 0;

// Whether anything reached the pipe since the last clear. The read end raises SIGIO at the
// thread that started the capture for every write into the pipe, from this process or a child
// (the kernel sends it inside the write call, so for a write of this thread it has been handled
// when the write returns, and for a child's before the child ends). A clear with nothing
// written then needs no system call: a report runs its macros hundreds of thousands of times,
// and one read of the empty pipe per run cost up to a tenth of a line macro's run.
volatile sig_atomic_t sWritten = 1;
bool sWatched = false;  // SIGIO is set up: sWritten can be trusted

void OnPipeWritten(int /*sig*/) { sWritten = 1; }

// Asks for SIGIO at the calling thread for every write into the pipe of read end fd. False when
// that cannot be had (SIGIO blocked on this thread, a handler for SIGIO that is not ours, a
// refused fcntl): every clear then reads the pipe.
bool WatchWrites(int fd) {
    sigset_t blocked;
    if (pthread_sigmask(SIG_BLOCK, nullptr, &blocked) != 0 || sigismember(&blocked, SIGIO) != 0) {
        return false;
    }
    struct sigaction now {};
    if (sigaction(SIGIO, nullptr, &now) != 0) return false;
    if (now.sa_handler != OnPipeWritten) {
        if (now.sa_handler != SIG_DFL && now.sa_handler != SIG_IGN) return false;
        struct sigaction action {};
        action.sa_handler = OnPipeWritten;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        // Kept for the rest of the program: a SIGIO still pending when the capture stops must
        // not end it, as SIGIO's default action would.
        if (sigaction(SIGIO, &action, nullptr) != 0) return false;
    }
    f_owner_ex owner{F_OWNER_TID, static_cast<pid_t>(syscall(SYS_gettid))};
    if (fcntl(fd, F_SETOWN_EX, &owner) != 0) return false;
    int flags = fcntl(fd, F_GETFL);
    return flags != -1 && fcntl(fd, F_SETFL, flags | O_ASYNC) == 0;
}

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction sBeforeFatal[std::size(kFatalSignals)];
volatile sig_atomic_t sFatalErr = -1;  // the original fd 2, for the fatal signals' handler

void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Adds bytes read from the pipe (fewer than kKeep) to the kept text; the caller holds
// sTextLock.
void KeepLocked(const char* data, std::size_t n) {
    if (sTextLength + n > kHold) {
        std::size_t old = kKeep - n;  // the end of the old text that stays
        std::memmove(sText, sText + sTextLength - old, old);
        sTextLength = old;
    }
    std::memcpy(sText + sTextLength, data, n);
    sTextLength += n;
}

// Reads whatever the pipe holds right now; the caller holds sTextLock. Returns false at the end
// of the pipe (no writer left).
bool DrainLocked() {
    char buf[4096];
    static_assert(sizeof buf < kKeep);
    for (;;) {
        ssize_t n = read(sReadEnd, buf, sizeof buf);
        if (n > 0) {
            KeepLocked(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0;  // EAGAIN: empty for now; 0: no writer left
    }
}

void WriteAll(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        data += w;
        n -= static_cast<std::size_t>(w);
    }
}

// Puts the original standard error back as fd 2 and writes there what was captured and not
// shown: the kept text, then what the pipe still holds. Safe in a signal handler.
void ShowCapturedText() {
    if (sFatalErr < 0) return;
    dup2(sFatalErr, 2);
    // The text is the drainer's while it holds the lock; it gets a moment to let go.
    bool locked = false;
    for (int i = 0; i < 100 && !(locked = sTextLock.try_lock()); ++i) sched_yield();
    if (!locked) return;
    WriteAll(2, sText, sTextLength);
    sTextLength = 0;
    char buf[4096];
    ssize_t n;
    while ((n = read(sReadEnd, buf, sizeof buf)) > 0) WriteAll(2, buf, static_cast<std::size_t>(n));
    sTextLock.unlock();
}

void OnFatalSignal(int sig, siginfo_t* info, void* /*context*/) {
    int savedErrno = errno;
    ShowCapturedText();
    for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
        if (kFatalSignals[i] == sig) sigaction(sig, &sBeforeFatal[i], nullptr);
    }
    if (info == nullptr || info->si_code <= 0) raise(sig);  // sent: delivered again on return
    errno = savedErrno;
}

void CatchFatalSignals() {
    struct sigaction action {};
    action.sa_sigaction = OnFatalSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
        sigaction(kFatalSignals[i], &action, &sBeforeFatal[i]);
    }
}

void ReleaseFatalSignals() {
    for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
        sigaction(kFatalSignals[i], &sBeforeFatal[i], nullptr);
    }
}

// The sanitizer runtimes of the process (none in a plain build): AddressSanitizer's report
// file setter, and the death callback setter of every runtime.
using SetReportFd = void (*)(void*);
using SetDeathCallback = void (*)(void (*)());

struct SanitizerHooks {
    SetReportFd addressReportFd = nullptr;
    std::vector<SetDeathCallback> deathCallbacks;
};

SanitizerHooks FindSanitizerHooks() {
    SanitizerHooks hooks;
    void* asanInit = dlsym(RTLD_DEFAULT, "__asan_init");
    void* reportFd = dlsym(RTLD_DEFAULT, "__sanitizer_set_report_fd");
    Dl_info asanObject{};
    Dl_info reportObject{};
    if (asanInit != nullptr && reportFd != nullptr && dladdr(asanInit, &asanObject) != 0 &&
        dladdr(reportFd, &reportObject) != 0 && asanObject.dli_fbase == reportObject.dli_fbase) {
        hooks.addressReportFd = reinterpret_cast<SetReportFd>(reportFd);
    }
    std::vector<std::string> objects;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            static_cast<std::vector<std::string>*>(data)->emplace_back(info->dlpi_name);
            return 0;
        },
        &objects);
    for (const std::string& name : objects) {
        // The program itself has no name here; dlopen(nullptr) gives its global scope.
        void* handle = name.empty() ? dlopen(nullptr, RTLD_LAZY)
                                    : dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD);
        if (handle == nullptr) continue;
        if (void* symbol = dlsym(handle, "__sanitizer_set_death_callback")) {
            auto setter = reinterpret_cast<SetDeathCallback>(symbol);
            if (std::find(hooks.deathCallbacks.begin(), hooks.deathCallbacks.end(), setter) ==
                hooks.deathCallbacks.end()) {
                hooks.deathCallbacks.push_back(setter);
            }
        }
        dlclose(handle);
    }
    return hooks;
}

const SanitizerHooks& Sanitizers() {
    static const SanitizerHooks sHooks = FindSanitizerHooks();
    return sHooks;
}

// Points the sanitizers at the original standard error, saved in sSavedErr.
void HookSanitizers() {
    const SanitizerHooks& hooks = Sanitizers();
    struct stat st {};
    if (hooks.addressReportFd != nullptr &&
        (sSanitizerErr = fcntl(sSavedErr, F_DUPFD_CLOEXEC, 3)) >= 0 &&
        fstat(sSanitizerErr, &st) == 0) {
        sSanitizerErrDevice = st.st_dev;
        sSanitizerErrInode = st.st_ino;
        hooks.addressReportFd(reinterpret_cast<void*>(static_cast<std::intptr_t>(sSanitizerErr)));
    }
    for (SetDeathCallback setter : hooks.deathCallbacks) setter(ShowCapturedText);
}

// Points them back at fd 2, and closes the copy when it is still the one made (a sanitizer may
// have closed it, and the number may be another file's now).
void UnhookSanitizers() {
    const SanitizerHooks& hooks = Sanitizers();
    for (SetDeathCallback setter : hooks.deathCallbacks) setter(nullptr);
    if (sSanitizerErr < 0) return;
    hooks.addressReportFd(reinterpret_cast<void*>(static_cast<std::intptr_t>(2)));
    struct stat st {};
    if (fstat(sSanitizerErr, &st) == 0 && st.st_dev == sSanitizerErrDevice &&
        st.st_ino == sSanitizerErrInode) {
        close(sSanitizerErr);
    }
    sSanitizerErr = -1;
}

void DrainerMain() {
    bool open = true;
    for (;;) {
        pollfd fds[2] = {{sStopRead, POLLIN, 0}, {open ? sReadEnd : -1, POLLIN, 0}};
        int n = poll(fds, 2, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents != 0) return;
        if (fds[1].revents != 0) {
            std::lock_guard<std::mutex> guard(sTextLock);
            open = DrainLocked();
        }
    }
}

}  // namespace

std::optional<CaptureFailure> StartErrorCapture() {
    StopErrorCapture();
    int pipeFds[2] = {-1, -1};
    int stopFds[2] = {-1, -1};
    auto fail = [&](const char* line, int code) {
        for (int* fd : {&pipeFds[0], &pipeFds[1], &stopFds[0], &stopFds[1]}) CloseFd(*fd);
        if (sSavedErr >= 0) {
            dup2(sSavedErr, 2);  // standard error as it was
            CloseFd(sSavedErr);
        }
        return CaptureFailure{line, code != 0 ? code : 1};
    };
    if (pipe2(pipeFds, O_CLOEXEC) != 0 || pipe2(stopFds, O_CLOEXEC) != 0) {
        int code = errno;
        char line[32];
        std::snprintf(line, sizeof line, "error1 rc=%d\n", code);
        return fail(line, code);
    }
    fcntl(pipeFds[0], F_SETFL, fcntl(pipeFds[0], F_GETFL) | O_NONBLOCK);
    sWritten = 1;
    sWatched = WatchWrites(pipeFds[0]);

    std::fflush(stderr);
    sErrWasOpen = fcntl(2, F_GETFD) != -1;
    if (sErrWasOpen) {
        sSavedErr = fcntl(2, F_DUPFD_CLOEXEC, 3);
        if (sSavedErr < 0) return fail("error 2\n", errno);
    }
    if (dup2(pipeFds[1], 2) < 0) return fail("error 4\n", errno);
    CloseFd(pipeFds[1]);
    sReadEnd = pipeFds[0];
    sStopRead = stopFds[0];
    sStopWrite = stopFds[1];
    sActive = true;
    {
        std::lock_guard<std::mutex> guard(sTextLock);
        sTextLength = 0;
    }
    if (sErrWasOpen) {
        sFatalErr = sSavedErr;
        HookSanitizers();
    }
    CatchFatalSignals();
    try {
        sDrainer = std::thread(DrainerMain);
    } catch (const std::system_error&) {
        // Without a drainer a long text could block the writer: give standard error back.
        StopErrorCapture();
    }
    return std::nullopt;
}

void ClearErrorCapture() {
    if (!sActive) return;
    // Nothing written since the last clear, neither into the pipe nor into stderr's buffer.
    if (sWatched && sWritten == 0 && __fpending(stderr) == 0) return;
    sWritten = 0;  // before the drain: what comes after it is noticed
    std::fflush(stderr);
    std::lock_guard<std::mutex> guard(sTextLock);
    DrainLocked();
    sTextLength = 0;
}

std::size_t TakeErrorCapture(char* Buf, std::size_t Size) {
    if (Size == 0) return 0;
    Buf[0] = '\0';
    if (!sActive) return 0;
    sWritten = 0;
    std::fflush(stderr);
    std::string text;
    {
        std::lock_guard<std::mutex> guard(sTextLock);
        DrainLocked();
        text.assign(sText, sTextLength);
        sTextLength = 0;
    }
    std::size_t start = 0;
    if (text.size() > Size - 1) {
        // Keep the end, from the beginning of a line when there is one in what is kept.
        start = text.size() - (Size - 1);
        std::size_t nl = text.find('\n', start);
        if (nl != std::string::npos && nl + 1 < text.size()) start = nl + 1;
    }
    std::size_t len = text.size() - start;
    std::memcpy(Buf, text.data() + start, len);
    Buf[len] = '\0';
    return len;
}

void StopErrorCapture() {
    if (!sActive) return;
    std::fflush(stderr);
    ReleaseFatalSignals();
    if (sErrWasOpen) UnhookSanitizers();
    sFatalErr = -1;
    if (sErrWasOpen) {
        dup2(sSavedErr, 2);  // also closes the pipe's write end
        CloseFd(sSavedErr);
    } else {
        close(2);
    }
    if (sDrainer.joinable()) {
        char stop = 1;
        while (write(sStopWrite, &stop, 1) < 0 && errno == EINTR) {
        }
        sDrainer.join();
    }
    CloseFd(sReadEnd);
    CloseFd(sStopRead);
    CloseFd(sStopWrite);
    sActive = false;
    sWatched = false;
    std::lock_guard<std::mutex> guard(sTextLock);
    sTextLength = 0;
}

bool ErrorCaptureActive() { return sActive; }
