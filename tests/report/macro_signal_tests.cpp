// A running macro inside a real search job: Cancel halts it and ends the job, and signals sent to
// the process while it runs reach the program's own handlers (the interpreter puts handlers of
// its own in place when it starts on a thread).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/status_queue.h"
#include "job/search.h"
#include "support/search_fixture.h"
#include "support/temp_tree.h"

namespace {

using namespace std::chrono_literals;

// A line macro that would run for a minute unless halted.
const char* kLoopingLine =
    "call RxvlLineOut 'looping'\n"
    "call time 'R'\n"
    "do until time('E') > 60; end\n"
    "call RxvlLineOut 'loop ended'\n";

// A site of one document and a report definition whose line macro is the given text.
struct MacroSite {
    explicit MacroSite(const std::string& line) {
        site.Write("docs/index.html", "<a href=\"other.html\">other</a>");
        request = TestRequest(site.Path("docs"), site.Root(), "http://www.example.org");
        WriteMacroFiles(site, &request.report, line, [](const char*) { return "nop\n"; });
        request.report.reportFile = site.Path("report.txt");
    }
    TempTree site;
    SearchRequest request;
};

// Collects the status lines of queue until one satisfies done (true) or the time is up.
template <typename Done>
bool CollectUntil(StatusQueue& queue, std::vector<std::string>& lines, Done done,
                  std::chrono::seconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        auto m = queue.Pop(100ms);
        if (!m) continue;
        lines.push_back(m->Line());
        if (done(lines.back())) return true;
        if (m->Type() == StatusType::kFinished) return false;
    }
    return false;
}

// Regression: Cancel was seen only between records, so a macro that loops kept the job (and the
// dialog's Search) busy until the program ended.
TEST(MacroCancel, CancelHaltsALoopingMacroAndEndsTheJob) {
    MacroSite m(kLoopingLine);
    StatusQueue queue;
    StartResult started = StartSearch(m.request, queue);
    ASSERT_NE(started.search, nullptr);
    std::vector<std::string> lines;
    auto is = [](const char* text) { return [text](const std::string& l) { return l == text; }; };
    ASSERT_TRUE(CollectUntil(queue, lines, is("Starting Report"), 30s));
    std::this_thread::sleep_for(300ms);  // the line macro is in its loop
    started.search->Cancel();
    std::string finished = "[" + std::to_string(started.jobNumber) + "] Finished";
    ASSERT_TRUE(CollectUntil(
        queue, lines, [&](const std::string& l) { return l == finished; }, 30s));
    started.search->Wait();
    EXPECT_TRUE(started.search->Cancelled());
    for (const std::string& line : lines) {
        EXPECT_NE(line, "Finished Report");
        EXPECT_EQ(line.find("RexxStart"), std::string::npos) << line;  // no error lines
    }
}

volatile sig_atomic_t sSignalSeen = 0;

extern "C" void NoteSignal(int sig) { sSignalSeen = sig; }

// In a child process: the program's handler for sig, a job whose line macro loops, sig sent to
// the process while the macro runs. The handler must see it (the front end then cancels, and
// the job ends); the exit status tells which step failed.
void SignalWhileAMacroRuns(int sig) {
    struct sigaction mine {};
    mine.sa_handler = NoteSignal;
    sigemptyset(&mine.sa_mask);
    for (int s : {SIGHUP, SIGINT, SIGTERM}) sigaction(s, &mine, nullptr);
    MacroSite m(kLoopingLine);
    StatusQueue queue;
    StartResult started = StartSearch(m.request, queue);
    if (started.search == nullptr) std::_Exit(2);
    std::vector<std::string> lines;
    auto report = [](const std::string& l) { return l == "Starting Report"; };
    if (!CollectUntil(queue, lines, report, 30s)) std::_Exit(3);
    std::this_thread::sleep_for(300ms);  // the line macro is in its loop
    kill(getpid(), sig);
    for (int i = 0; i < 100 && sSignalSeen != sig; ++i) std::this_thread::sleep_for(100ms);
    if (sSignalSeen != sig) std::_Exit(4);
    started.search->Cancel();
    auto finished = [](const std::string& l) { return l.find("] Finished") != std::string::npos; };
    if (!CollectUntil(queue, lines, finished, 30s)) std::_Exit(5);
    started.search->Wait();
    for (int s : {SIGHUP, SIGINT, SIGTERM}) {
        struct sigaction now {};
        sigaction(s, nullptr, &now);
        if (now.sa_handler != NoteSignal) std::_Exit(6);
    }
    std::_Exit(0);
}

// Regression: the interpreter replaced the program's handlers for SIGHUP, SIGINT and SIGTERM
// with its own, which crash (SIGSEGV) on a thread that never ran a macro, such as the main one.
TEST(MacroSignals, SignalsDuringAMacroReachTheProgramsHandlers) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int sig : {SIGHUP, SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        EXPECT_EXIT(SignalWhileAMacroRuns(sig), ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace
