#include "report/error_capture.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace {

// Bytes of a run's error text that are kept: its end, where the interpreter's message is.
constexpr std::size_t kKeep = 4095;

int sSavedErr = -1;  // the original fd 2, moved away while the capture is on
bool sErrWasOpen = false;
int sReadEnd = -1;   // read end of the error pipe, non-blocking
int sStopRead = -1;  // a byte written here ends the drainer
int sStopWrite = -1;
bool sActive = false;
std::thread sDrainer;
std::mutex sTextLock;  // guards sText and every read of sReadEnd
std::string sText;

void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Reads whatever the pipe holds right now; the caller holds sTextLock. Returns false at the end
// of the pipe (no writer left).
bool DrainLocked() {
    char buf[4096];
    for (;;) {
        ssize_t n = read(sReadEnd, buf, sizeof buf);
        if (n > 0) {
            sText.append(buf, static_cast<std::size_t>(n));
            if (sText.size() > 2 * kKeep) sText.erase(0, sText.size() - kKeep);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0;  // EAGAIN: empty for now; 0: no writer left
    }
}

void DrainerMain() {
    bool open = true;
    for (;;) {
        pollfd fds[2] = {{sStopRead, POLLIN, 0}, {open ? sReadEnd : -1, POLLIN, 0}};
        int n = poll(fds, 2, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents != 0) return;
        if (fds[1].revents != 0) {
            std::lock_guard<std::mutex> guard(sTextLock);
            open = DrainLocked();
        }
    }
}

}  // namespace

std::optional<CaptureFailure> StartErrorCapture() {
    StopErrorCapture();
    int pipeFds[2] = {-1, -1};
    int stopFds[2] = {-1, -1};
    auto fail = [&](const char* line, int code) {
        for (int* fd : {&pipeFds[0], &pipeFds[1], &stopFds[0], &stopFds[1]}) CloseFd(*fd);
        if (sSavedErr >= 0) {
            dup2(sSavedErr, 2);  // standard error as it was
            CloseFd(sSavedErr);
        }
        return CaptureFailure{line, code != 0 ? code : 1};
    };
    if (pipe2(pipeFds, O_CLOEXEC) != 0 || pipe2(stopFds, O_CLOEXEC) != 0) {
        int code = errno;
        char line[32];
        std::snprintf(line, sizeof line, "error1 rc=%d\n", code);
        return fail(line, code);
    }
    fcntl(pipeFds[0], F_SETFL, fcntl(pipeFds[0], F_GETFL) | O_NONBLOCK);

    std::fflush(stderr);
    sErrWasOpen = fcntl(2, F_GETFD) != -1;
    if (sErrWasOpen) {
        sSavedErr = fcntl(2, F_DUPFD_CLOEXEC, 3);
        if (sSavedErr < 0) return fail("error 2\n", errno);
    }
    if (dup2(pipeFds[1], 2) < 0) return fail("error 4\n", errno);
    CloseFd(pipeFds[1]);
    sReadEnd = pipeFds[0];
    sStopRead = stopFds[0];
    sStopWrite = stopFds[1];
    sActive = true;
    {
        std::lock_guard<std::mutex> guard(sTextLock);
        sText.clear();
    }
    try {
        sDrainer = std::thread(DrainerMain);
    } catch (const std::system_error&) {
        // Without a drainer a long text could block the writer: give standard error back.
        StopErrorCapture();
    }
    return std::nullopt;
}

void ClearErrorCapture() {
    if (!sActive) return;
    std::fflush(stderr);
    std::lock_guard<std::mutex> guard(sTextLock);
    DrainLocked();
    sText.clear();
}

std::size_t TakeErrorCapture(char* Buf, std::size_t Size) {
    if (Size == 0) return 0;
    Buf[0] = '\0';
    if (!sActive) return 0;
    std::fflush(stderr);
    std::string text;
    {
        std::lock_guard<std::mutex> guard(sTextLock);
        DrainLocked();
        text.swap(sText);
    }
    std::size_t start = 0;
    if (text.size() > Size - 1) {
        // Keep the end, from the beginning of a line when there is one in what is kept.
        start = text.size() - (Size - 1);
        std::size_t nl = text.find('\n', start);
        if (nl != std::string::npos && nl + 1 < text.size()) start = nl + 1;
    }
    std::size_t len = text.size() - start;
    std::memcpy(Buf, text.data() + start, len);
    Buf[len] = '\0';
    return len;
}

void StopErrorCapture() {
    if (!sActive) return;
    std::fflush(stderr);
    if (sErrWasOpen) {
        dup2(sSavedErr, 2);  // also closes the pipe's write end
        CloseFd(sSavedErr);
    } else {
        close(2);
    }
    if (sDrainer.joinable()) {
        char stop = 1;
        while (write(sStopWrite, &stop, 1) < 0 && errno == EINTR) {
        }
        sDrainer.join();
    }
    CloseFd(sReadEnd);
    CloseFd(sStopRead);
    CloseFd(sStopWrite);
    sActive = false;
    std::lock_guard<std::mutex> guard(sTextLock);
    sText.clear();
}

bool ErrorCaptureActive() { return sActive; }
