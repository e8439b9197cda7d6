// Makes a test that stalls fail fast and say why: what its own threads wait for, instead of a
// kill by the test runner minutes later with nothing to go on.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// The backtrace of every thread of process pid, as gdb prints them; a line that says why when
// there is none (gdb missing or refused). Waits at most a minute for gdb.
std::string ThreadBacktraces(pid_t pid);

// Watches the code that runs while it lives. When it is still alive after the time limit, it
// writes what describe() says and the backtraces of every thread of this process to standard
// error, then aborts the test program.
class HangWatch {
  public:
    HangWatch(int seconds, std::function<std::string()> describe);
    ~HangWatch();
    HangWatch(const HangWatch&) = delete;
    HangWatch& operator=(const HangWatch&) = delete;

  private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread watcher_;
};
