// Fuzz target of the macro host: the input is the source text of a report macro, run by the
// host as the line macro of a report, with the real interpreter.
//
// The interpreter is a system library that crashes on some texts (a text without a clause), so
// each run happens in a child process; a child that dies is the finding (the host handed the
// interpreter a text it cannot take). The child is fenced in: no program can be started from
// it (a seccomp filter refuses execve, so a macro's commands fail), it works in a scratch
// directory, files it writes stay small, standard input is empty and standard output goes
// nowhere; a macro that runs on is halted by a cancel after a moment, and a child that still
// runs after a few seconds is killed (a macro that traps HALT and goes on is no finding).
//
// ScanMacroText, which decides what the host does with a text, runs in this process (where
// the fuzzer sees its coverage) and is checked against the interpreter itself: a text it finds
// without a clause must crash the interpreter, as given; for a text with stray commas besides,
// the host's result must be the interpreter's (its syntax error), or 0 where the interpreter
// crashes.
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "fuzz_support.h"
#include "report/macro_host.h"
#include "report/macro_host_rexx.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

constexpr auto kHaltAfter = 300ms;  // a running macro is cancelled after this
constexpr auto kKillAfter = 5s;     // a child that still runs is killed
constexpr long kCancelled = LONG_MIN;

// The child's work directory, one per process, emptied after every child.
const std::string& ScratchDirectory() {
    static const std::string dir = [] {
        std::string pattern = (fs::temp_directory_path() / "vexlink-fuzz-macro-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        return pattern;
    }();
    return dir;
}

void EmptyScratchDirectory() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(ScratchDirectory(), ec)) {
        fs::remove_all(entry.path(), ec);
    }
}

// Refuses execve and execveat to this process from now on (EPERM). False when the kernel
// does not take the filter.
bool ForbidPrograms() {
#if defined(__x86_64__)
    constexpr std::uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr std::uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
    return false;
#endif
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_execve, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_execveat, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

void Limit(int resource, rlim_t value) {
    rlimit limit{value, value};
    setrlimit(resource, &limit);
}

// The fence of a child (see the top of the file).
void FenceIn(bool quiet) {
    if (!ForbidPrograms()) {
        setenv("PATH", "", 1);  // the best that is left: commands are not found by name
        Limit(RLIMIT_NPROC, 0);
    }
    if (chdir(ScratchDirectory().c_str()) != 0) std::_Exit(120);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    if (quiet) dup2(null, 2);
    Limit(RLIMIT_FSIZE, 1 << 20);
    signal(SIGXFSZ, SIG_IGN);
    Limit(RLIMIT_CORE, 0);
    Limit(RLIMIT_CPU, 20);
}

// How a child ended: with a result it reported, killed for running too long, or otherwise
// (a signal of its own, an exit without a result).
struct Outcome {
    bool reported = false;
    bool overtime = false;
    long value = 0;
    int status = 0;  // from waitpid, when not reported
};

// Runs body in a child process; body returns the result the child reports.
Outcome InChild(const std::function<long()>& body) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) std::abort();
    pid_t child = fork();
    if (child < 0) std::abort();
    if (child == 0) {
        close(pipeFds[0]);
        long value = body();
        if (write(pipeFds[1], &value, sizeof value) != sizeof value) std::_Exit(121);
        std::_Exit(0);
    }
    close(pipeFds[1]);
    Outcome outcome;
    long value = 0;
    std::size_t got = 0;
    auto end = std::chrono::steady_clock::now() + kKillAfter;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left <= 0ms) {
            kill(child, SIGKILL);
            outcome.overtime = true;
            break;
        }
        pollfd p{pipeFds[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        ssize_t n = read(pipeFds[0], reinterpret_cast<char*>(&value) + got, sizeof value - got);
        if (n <= 0) break;  // the child ended
        got += static_cast<std::size_t>(n);
        if (got == sizeof value) break;
    }
    close(pipeFds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    EmptyScratchDirectory();
    outcome.status = status;
    outcome.reported =
        !outcome.overtime && got == sizeof value && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    outcome.value = value;
    return outcome;
}

// In the child: the host runs the text (a file) as the line macro of a report over a root
// record; a cancel comes after kHaltAfter. Its result, or kCancelled.
long RunInHost(const char* file) {
    FenceIn(false);
    static LinkList list{1024 * 1024};
    LinkRecord* root = list.Append("", "/srv/site/docs");
    if (root == nullptr) std::_Exit(122);
    root->status |= LLS_DIRECTORY;
    StatusQueue queue;
    StatusReporter reporter{&queue};
    static CancelToken cancel;  // the canceller may outlive this frame
    ReportInputs inputs;
    inputs.definition.line = file;
    inputs.definition.reportFile = "report.txt";
    ReportContext report{inputs, root, reporter, cancel};
    report.current = root;
    report.out = std::fopen("report.txt", "w");
    std::thread([] {
        std::this_thread::sleep_for(kHaltAfter);
        cancel.Cancel();
    }).detach();
    try {
        MacroHost host(report);
        if (!host.Ready()) std::_Exit(123);
        return host.Run(MacroSlot::kLine);
    } catch (const JobCancelled&) {
        return kCancelled;
    }
}

// In the child: the interpreter itself on the text as given (no host): RexxStart's result, or
// the macro's own when it succeeded. A crash ends the child with its signal.
long RunRaw(const std::string& text) {
    FenceIn(true);
    signal(SIGSEGV, SIG_DFL);  // the crash is the answer: no sanitizer or fuzzer report for it
    signal(SIGBUS, SIG_DFL);
    std::string copy = text;
    rexx::RXSTRING program[2] = {{copy.size(), copy.data()}, {0, nullptr}};
    rexx::SHORT retCode = 0;
    rexx::RXSTRING result{0, nullptr};
    char name[] = "vlLine";
    char environment[] = "VL";
    auto rc = static_cast<long>(static_cast<rexx::LONG>(rexx::RexxStart(
        0, nullptr, name, program, environment, RXCOMMAND, nullptr, &retCode, &result)));
    return rc != 0 ? rc : retCode;
}

bool CrashedBySegv(const Outcome& o) {
    return !o.reported && !o.overtime && WIFSIGNALED(o.status) && WTERMSIG(o.status) == SIGSEGV;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text = AsText(data, size);
    MacroText shape = ScanMacroText(text);
    const char* file = WriteScratchFile(data, size);

    Outcome host = InChild([file] { return RunInHost(file); });
    if (!host.reported && !host.overtime) {
        std::fprintf(stderr, "the host's child ended with status %#x\n", host.status);
    }
    FUZZ_CHECK(host.reported || host.overtime);

    // A cancel that came first (a slow machine) leaves nothing to compare.
    if (shape == MacroText::kClauses || !host.reported || host.value == kCancelled) return 0;
    Outcome raw = InChild([&text] { return RunRaw(text); });
    FUZZ_CHECK(raw.reported || CrashedBySegv(raw));
    if (shape == MacroText::kNoClause) {
        // An empty program for the host; a text the interpreter cannot take as it is.
        FUZZ_CHECK(host.value == 0);
        FUZZ_CHECK(CrashedBySegv(raw));
    } else {
        FUZZ_CHECK(host.value == (raw.reported ? raw.value : 0));
    }
    return 0;
}
