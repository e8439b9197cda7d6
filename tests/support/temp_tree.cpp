/*
 * Gives tests a directory tree that disappears with its object, a few helpers that read and count
 * text, and a way to run a program and capture what it prints. TempTree joins each relative name
 * to root_, which is set once when the directory is made. RunProgram starts the child with its two
 * outputs on pipes, drains both under one deadline, then reaps it and turns its end into a status;
 * RunVexlink is the same call for the built program.
 */
#include "support/temp_tree.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/hang_watch.h"

namespace fs = std::filesystem;

extern char** environ;

TempTree::TempTree() {
    std::string pattern = (fs::temp_directory_path() / "vexlink-test-XXXXXX").string();
    // mkdtemp overwrites the X characters in place, so pattern holds the real name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
}

// Once the delegated constructor is done the object counts as built, so the destructor removes the
// directory even when a Write here throws.
TempTree::TempTree(std::initializer_list<std::pair<std::string, std::string>> files) : TempTree() {
    for (const auto& [path, content] : files) Write(path, content);
}

TempTree::~TempTree() {
    std::error_code ec;
    // Make every directory writable and searchable again so that removal cannot fail.
    for (auto it = fs::recursive_directory_iterator(
             root_, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // The mode is changed before the iterator steps on and tries to enter the directory.
        // Symbolic links are left out because the change would reach their target, which may lie
        // outside the tree.
        if (it->is_directory(ec) && !it->is_symlink(ec)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
    }
    fs::remove_all(root_, ec);
}

void TempTree::Write(const std::string& relative, const std::string& content) const {
    fs::path path = fs::path(root_) / relative;
    if (!relative.empty() && relative.back() == '/') {
        fs::create_directories(path);
        return;
    }
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << content;
}

std::string TempTree::Read(const std::string& relative) const {
    return ReadWholeFile(Path(relative));
}

bool TempTree::Exists(const std::string& relative) const {
    std::error_code ec;
    return fs::exists(Path(relative), ec);
}

std::string WriteEndlessTree(const TempTree& tree, const std::string& dir) {
    // A directory is entered once a walk, but a document is read under every name it has.
    constexpr int kTags = 40000;
    // A walk meets index.html and 10,000 links to it: 10,001 documents of 40,000 links, about 400
    // million in all.
    constexpr int kNames = 10000;
    std::string document;
    for (int i = 0; i < kTags; ++i) document += "<a href=\"x.html\">";
    std::string root = dir + "/l0";
    tree.Write(root + "/index.html", document);
    for (int i = 0; i < kNames; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/p%05d.html", i);
        // A relative target is resolved from the link's own directory, so each name leads to the
        // index.html beside it.
        fs::create_symlink("index.html", tree.Path(root + name));
    }
    return tree.Path(root);
}

int Count(const std::string& text, const std::string& part) {
    int n = 0;
    // Moving on by one character finds overlaps: "aa" stands three times in "aaaa".
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// For "Summary: 12 files, 3 broken" and "broken", at is the blank before the word and start the
// blank before the 3, which gives 3.
long SummaryCount(const std::string& out, const std::string& what) {
    std::size_t line = out.rfind("Summary: ");
    std::size_t at = line == std::string::npos ? line : out.find(" " + what, line);
    if (at == std::string::npos) return -1;
    std::size_t start = out.rfind(' ', at - 1);
    return std::strtol(out.c_str() + start + 1, nullptr, 10);
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     int timeoutSeconds) {
    RunResult result;
    int outPipe[2];
    int errPipe[2];
    // Close-on-exec keeps the pipe's own descriptors out of the child; the copies made as 1 and 2
    // lack the flag and stay open.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While this process held a write end, the reads below would never see the end of the output.
    close(outPipe[1]);
    close(errPipe[1]);
    if (rc != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        return result;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    bool killed = false;
    // Both pipes are read in one loop, so a child that fills one of them is not stuck while the
    // other is being waited for. The loop ends when both are closed or the time is up.
    while (open > 0) {
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        deadline - std::chrono::steady_clock::now())
                                        .count());
        if (left <= 0) {
            // What the program was doing when its time ran out, before it is gone.
            result.err += "\n[threads at the time limit]\n" + ThreadBacktraces(pid);
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        if (poll(fds, 2, left) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                close(fds[i].fd);
                // poll skips a negative descriptor, so a finished pipe no longer wakes the loop.
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(n));
            }
        }
    }
    for (auto& f : fds) {
        if (f.fd >= 0) close(f.fd);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        // A program killed at the time limit ends by signal 9 and so gets status 137.
        result.status = 128 + WTERMSIG(status);
    }
    if (killed) result.err += "\n[killed after the time limit]";
    return result;
}

RunResult RunVexlink(std::initializer_list<std::string> args, int timeoutSeconds) {
    return RunProgram(VEXLINK_BINARY, std::vector<std::string>(args), timeoutSeconds);
}
