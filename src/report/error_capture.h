// Captures what the process writes to its standard error (fd 2) while report macros run, so
// that the interpreter's error messages can be shown as error lines.
//
// While a capture is on, fd 2 is the write end of a pipe. A drainer thread empties the pipe
// continuously, so a macro that writes megabytes never blocks; only the last part of the text
// is kept. The original standard error is put back when the capture stops.
//
// A crash still reaches the original standard error: while the capture is on, sanitizer reports
// are written there, and SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT put it back as fd 2, write
// there the captured text nobody was shown, and go on to the handler that was there before.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

// Why the capture could not be put in place: the line the program ends with ("error1 rc=%d",
// "error 2", "error 4", each with its newline) and the exit status.
struct CaptureFailure {
    std::string line;
    int code = 1;
};

// Redirects fd 2 into a new pipe and starts draining it; a capture already on is stopped first.
// The calling thread is the one told of writes into the pipe (see ClearErrorCapture).
// When the pipe cannot be put in place, standard error stays as it was and the failure is
// returned: the report cannot tell the interpreter's messages from anything else, and the
// program ends with the failure's line.
[[nodiscard]] std::optional<CaptureFailure> StartErrorCapture();
// Discards whatever was captured so far: the next text taken belongs to the next run. Costs no
// system call when nothing was written since the last clear (the pipe tells the thread that
// started the capture of every write with SIGIO, whose handler the capture installs once and
// keeps; where that cannot be set up, every clear reads the pipe). Call it on that thread.
void ClearErrorCapture();
// Copies the text captured since the last clear into Buf (NUL-terminated, at most Size - 1
// bytes, the end of the text when it is longer) and clears the capture. Returns its length.
std::size_t TakeErrorCapture(char* Buf, std::size_t Size);
// Puts the original standard error back and stops the drainer. Harmless when no capture is on.
void StopErrorCapture();
// Whether fd 2 is redirected right now.
bool ErrorCaptureActive();
