#include "app/dialog/viewer.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

extern char** environ;

pid_t StartProgram(const std::vector<std::string>& args) {
    if (args.empty() || args[0].empty()) return -1;
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, copies[0].c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    // The dialog never waits for the program; this thread takes its exit status when it ends,
    // so that no finished program is left behind as a zombie.
    try {
        std::thread([pid] {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread for the wait: the program runs all the same; it is reaped when we end.
    }
    return pid;
}

pid_t StartViewer(const std::string& program, const std::string& file) {
    return StartProgram({program, file});
}

std::string FileArgument(const std::string& file) {
    if (file.empty() || (file[0] != '-' && file[0] != '+')) return file;
    // Built in steps: GCC 12 at -O3 warns, wrongly, about a short literal plus a string.
    std::string argument("./");
    argument += file;
    return argument;
}

std::vector<std::string> EditorCommand(const std::string& file, unsigned long line) {
    std::vector<std::string> argv;
    for (const char* name : {"VISUAL", "EDITOR"}) {
        const char* value = std::getenv(name);
        if (value == nullptr) continue;
        std::string words = value;
        std::size_t start = words.find_first_not_of(" \t");
        while (start != std::string::npos) {
            std::size_t end = words.find_first_of(" \t", start);
            argv.push_back(words.substr(start, end == std::string::npos ? end : end - start));
            start = words.find_first_not_of(" \t", end == std::string::npos ? words.size() : end);
        }
        if (!argv.empty()) break;
    }
    if (argv.empty()) return argv;
    if (line > 0) {
        std::string at("+");
        at += std::to_string(line);
        argv.push_back(std::move(at));
    }
    argv.push_back(FileArgument(file));
    return argv;
}
