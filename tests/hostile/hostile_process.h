// A vexlink run in a child process that a test watches line by line and can signal: for the
// tests of signals, concurrent runs and closed standard files.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

class ChildRun {
  public:
    // Starts program with args; its standard output goes to a pipe this object reads, its
    // standard error to another. Each fd in closeFds is closed in the child instead.
    ChildRun(const std::string& program, const std::vector<std::string>& args,
             const std::vector<int>& closeFds = {}) {
        int outPipe[2];
        int errPipe[2];
        if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
        posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
        for (int fd : closeFds) posix_spawn_file_actions_addclose(&actions, fd);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(outPipe[1]);
        close(errPipe[1]);
        outFd_ = outPipe[0];
        errFd_ = errPipe[0];
        if (rc != 0) pid_ = -1;
    }
    ~ChildRun() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            Finish(10);
        }
        if (outFd_ >= 0) close(outFd_);
        if (errFd_ >= 0) close(errFd_);
    }
    ChildRun(const ChildRun&) = delete;
    ChildRun& operator=(const ChildRun&) = delete;

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }

    // Reads standard output until it holds text (true), it ends, or the time is up.
    bool WaitFor(const std::string& text, int seconds) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (out.find(text) == std::string::npos) {
            if (!ReadSome(end)) return false;
        }
        return true;
    }
    void Signal(int signal) const { kill(pid_, signal); }

    // Reads everything until the child ends (killed after the time limit); returns its exit
    // status, or 128 + the signal that ended it.
    int Finish(int seconds) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (ReadSome(end)) {
        }
        if (outFd_ >= 0 || errFd_ >= 0) kill(pid_, SIGKILL);  // the time is up
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    std::string out;
    std::string err;

  private:
    // Reads what is there within the time limit; false when both pipes are at their end or
    // the time is up.
    bool ReadSome(std::chrono::steady_clock::time_point end) {
        while (outFd_ >= 0 || errFd_ >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            end - std::chrono::steady_clock::now())
                            .count();
            if (left <= 0) return false;
            pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
            if (poll(fds, 2, static_cast<int>(left)) <= 0) continue;
            bool got = false;
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd < 0 || fds[i].revents == 0) continue;
                char buf[4096];
                ssize_t n = read(fds[i].fd, buf, sizeof buf);
                int& fd = i == 0 ? outFd_ : errFd_;
                if (n <= 0) {
                    close(fd);
                    fd = -1;
                } else {
                    (i == 0 ? out : err).append(buf, static_cast<std::size_t>(n));
                    got = got || i == 0;
                }
            }
            if (got) return true;
        }
        return false;
    }

    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
};
