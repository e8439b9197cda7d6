#include "log/debug_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Stands for the deny-write sharing of the log file: one writer at a time in this process.
std::mutex sLogLock;
int sDel = 0;  // whether this run has deleted the previous log
bool sEnabled = false;
std::string sLogName;  // the data directory followed by "VEXLINK.DBG"

int OpenLog(const char* name) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = open(name, O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return -1;
}

}  // namespace

void ConfigureDebugLog(bool enabled, const std::string& dataPath) {
    std::lock_guard<std::mutex> guard(sLogLock);
    sEnabled = enabled;
    sLogName = dataPath + "VEXLINK.DBG";
}

bool DebugLogEnabled() {
    std::lock_guard<std::mutex> guard(sLogLock);
    return sEnabled;
}

std::string DebugLogName() {
    std::lock_guard<std::mutex> guard(sLogLock);
    return sLogName;
}

void ResetDebugLogRun() {
    std::lock_guard<std::mutex> guard(sLogLock);
    sDel = 0;
}

void MsgLog(const char* Str) {
    std::lock_guard<std::mutex> guard(sLogLock);
    if (!sEnabled) return;
    const std::string& name = sLogName;
    if (sDel == 0) {
        unlink(name.c_str());
        sDel = 1;
    }
    int fd = OpenLog(name.c_str());
    if (fd < 0) return;

    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    char line[256];
    int len = std::snprintf(line, sizeof line, "%02d:%02d:%02d.%02d %-.200s\r\n", local.tm_hour,
                            local.tm_min, local.tm_sec, static_cast<int>(now.tv_nsec / 10000000),
                            Str != nullptr ? Str : "");
    if (len > 0) {
        ssize_t written = write(fd, line, static_cast<std::size_t>(len));
        (void)written;  // a lost line is not reported
    }
    close(fd);
}
