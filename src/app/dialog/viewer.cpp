#include "app/dialog/viewer.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

pid_t StartViewer(const std::string& program, const std::string& file) {
    if (program.empty()) return -1;
    std::string arg0 = program;
    std::string arg1 = file;
    std::vector<char*> argv = {arg0.data(), arg1.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    // The dialog never waits for the viewer; this thread takes its exit status when it ends,
    // so that no finished viewer is left behind as a zombie.
    try {
        std::thread([pid] {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread for the wait: the viewer runs all the same; it is reaped when we end.
    }
    return pid;
}
