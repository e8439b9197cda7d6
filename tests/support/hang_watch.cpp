/*
 * A watcher thread sleeps on a condition variable until the destructor sets the shared flag or the
 * time runs out. On a timeout it builds the whole report, with gdb's output read through a pipe,
 * before writing it and aborting.
 */
#include "support/hang_watch.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

std::string ThreadBacktraces(pid_t pid) {
    if (access("/usr/bin/gdb", X_OK) != 0) return "(no backtraces: /usr/bin/gdb is missing)\n";
    std::string command = "timeout 60 /usr/bin/gdb -nx -batch -p " + std::to_string(pid) +
                          " -ex 'thread apply all bt' 2>&1";
    FILE* gdb = popen(command.c_str(), "r");
    if (gdb == nullptr) return "(no backtraces: gdb could not be started)\n";
    std::string text;
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, gdb)) > 0;) text.append(buf, n);
    pclose(gdb);
    return text;
}

HangWatch::HangWatch(int seconds, std::function<std::string()> describe) {
    watcher_ = std::thread([this, seconds, describe = std::move(describe)] {
        std::unique_lock<std::mutex> guard(mutex_);
        // The flag is tested before sleeping and after each wake-up, so an early finish or a
        // spurious wake-up is handled correctly.
        if (done_.wait_for(guard, std::chrono::seconds(seconds), [this] { return finished_; })) {
            return;
        }
        std::string text = "\n*** stalled for " + std::to_string(seconds) + " s\n";
        if (describe) text += describe();
        text += "*** threads of the test program:\n" + ThreadBacktraces(getpid());
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
        std::abort();
    });
}

HangWatch::~HangWatch() {
    {
        // The lock is dropped before the join, because the watcher needs it to leave its wait.
        std::lock_guard<std::mutex> guard(mutex_);
        finished_ = true;
    }
    done_.notify_all();
    watcher_.join();
}
