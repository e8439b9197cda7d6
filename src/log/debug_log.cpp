#include "log/debug_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <system_error>

namespace {

// One writer at a time in this process; guards everything below.
std::mutex sLogLock;
bool sEnabled = false;
std::string sLogName;  // the data directory followed by "VEXLINK.DBG"
// The next line starts the run's log: it deletes the previous one and creates the file anew.
bool sNewRun = true;
// The log of this run, open from its first line to the end of the run; -1 before the first
// line, and for the rest of a run whose log could not be created.
int sFd = -1;

void CloseLog() {
    if (sFd >= 0) close(sFd);
    sFd = -1;
}

// Closes the log when the program ends; later lines are not written.
struct LogAtExit {
    ~LogAtExit() {
        std::lock_guard<std::mutex> guard(sLogLock);
        CloseLog();
        sEnabled = false;
    }
} sLogAtExit;

// Deletes the previous log and creates the file anew, never through a symbolic link, and keeps
// it open for the run. When that fails, says so once on standard error.
void StartLog() {
    sNewRun = false;
    CloseLog();
    const char* name = sLogName.c_str();
    int error = 0;
    if (unlink(name) != 0 && errno != ENOENT) {
        error = errno;
    } else {
        sFd = open(name, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (sFd < 0) error = errno;
    }
    if (error == 0) return;
    std::string text = "vexlink: cannot write the debug log " + sLogName + ": " +
                       std::system_category().message(error) + "; debugging is off for this run\n";
    ssize_t written = write(STDERR_FILENO, text.data(), text.size());
    (void)written;  // nowhere else to say it
}

}  // namespace

void ConfigureDebugLog(bool enabled, const std::string& dataPath) {
    std::lock_guard<std::mutex> guard(sLogLock);
    sEnabled = enabled;
    std::string name = dataPath + "VEXLINK.DBG";
    if (name != sLogName) {
        // A log in another place starts anew there.
        CloseLog();
        sNewRun = true;
        sLogName = std::move(name);
    }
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
    CloseLog();
    sNewRun = true;
}

void MsgLog(const char* Str) {
    std::lock_guard<std::mutex> guard(sLogLock);
    if (!sEnabled) return;
    if (sNewRun) StartLog();
    if (sFd < 0) return;

    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    char line[256];
    int len = std::snprintf(line, sizeof line, "%02d:%02d:%02d.%02d %-.200s\r\n", local.tm_hour,
                            local.tm_min, local.tm_sec, static_cast<int>(now.tv_nsec / 10000000),
                            Str != nullptr ? Str : "");
    if (len > 0) {
        ssize_t written = write(sFd, line, static_cast<std::size_t>(len));
        (void)written;  // a lost line is not reported
    }
}
