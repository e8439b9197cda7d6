#include "report/report.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/text.h"
#include "report/macro_host.h"

// The report file and when it is replaced.
//
// The report is written to a temporary file in the report file's folder (".<name>.<random>",
// made with O_EXCL and the mode a new report file gets), and renamed over the report file only
// when the report ends normally: the file was opened, every write, the flush to disk and the
// close succeeded, vlInit returned 0, each of the five macro files could be read, and the job
// was not cancelled. A vlLine, vlSSec or vlESec that returns a number other than 0 (its own,
// or the interpreter's for a failed run) ends the walk and skips vlTerm; the report then holds
// what was written up to there, and it is installed. Otherwise the temporary file is removed
// and the report file stays as it was.
//
// A report file that exists and is not a regular file (a device, a pipe) is written in place,
// as is a writable report file in a folder where no new file can be made. A symbolic link is
// followed: the file it leads to is replaced, the link stays.

namespace {

// The "Reporting on %s" progress line; a longer link text is cut to the buffer.
void SendReportingOn(ReportContext& report, const LinkRecord* r) {
    char line[1024];
    std::snprintf(line, sizeof line, "Reporting on %s", r->Text());
    report.status.Progress(line);
}

// How long a write to a pipe, FIFO or device waits for room before it looks at the cancel.
constexpr int kCancelCheckMs = 100;

// The writer of the report's FILE: every byte goes to the descriptor, or the first error is
// kept and nothing more is written. A pipe or FIFO whose reader stops reading is waited for
// only until the job is cancelled (such an output is written without blocking).
ssize_t WriteOut(void* cookie, const char* data, std::size_t size) {
    auto* report = static_cast<ReportContext*>(cookie);
    if (report->outError != 0) return 0;
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = write(report->outFd, data + done, size - done);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            if (report->cancel.Cancelled()) {
                report->outError = ECANCELED;
                return 0;
            }
            if (errno == EAGAIN) {
                pollfd room{report->outFd, POLLOUT, 0};
                (void)poll(&room, 1, kCancelCheckMs);
            }
            continue;
        }
        if (n <= 0) {
            report->outError = n < 0 ? errno : EIO;
            return 0;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(size);
}

int CloseOut(void* cookie) {
    auto* report = static_cast<ReportContext*>(cookie);
    int rc = close(report->outFd);
    if (rc != 0 && report->outError == 0) report->outError = errno;
    report->outFd = -1;
    return rc;
}

// The folder of a path, with its trailing "/" ("" for a bare name), and its last component.
std::string FolderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}
std::string BaseOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Creates a new temporary file beside target: its descriptor and name, or -1 with errno set.
int CreateTemporary(const std::string& target, std::string* name) {
    static std::atomic<unsigned> sCounter{0};
    static const char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string base = BaseOf(target).substr(0, 200);
    for (int attempt = 0; attempt < 100; ++attempt) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        unsigned long long seed = (static_cast<unsigned long long>(now.tv_nsec) << 20) ^
                                  (static_cast<unsigned long long>(getpid()) << 8) ^
                                  sCounter.fetch_add(1) ^ static_cast<unsigned long long>(attempt);
        std::string suffix;
        for (int i = 0; i < 8; ++i) {
            suffix += kDigits[seed % 36];
            seed /= 36;
        }
        *name = FolderOf(target) + "." + base + "." + suffix;
        int fd = open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// Opens a report file that is no regular file (a FIFO, a device) for writing in place, without
// blocking: a FIFO is waited for until a reader opens it or the job is cancelled (ECANCELED).
int OpenInPlace(const std::string& name, const CancelToken& cancel) {
    for (;;) {
        int fd = open(name.c_str(), O_WRONLY | O_NONBLOCK | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != ENXIO) return fd;  // ENXIO: a FIFO that nobody reads yet
        if (cancel.Cancelled()) {
            errno = ECANCELED;
            return -1;
        }
        poll(nullptr, 0, kCancelCheckMs);
    }
}

// Opens where the report goes: a temporary file beside the report file, or the file itself.
// The name that a finished temporary file is renamed to goes to *target. False with
// report.result.error set when nothing can be opened.
bool OpenOutput(ReportContext& report, std::string* target) {
    const std::string& name = report.inputs.definition.reportFile;
    *target = name;
    struct stat st {};
    bool exists = stat(name.c_str(), &st) == 0;
    struct stat link {};
    if (exists && lstat(name.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        char resolved[PATH_MAX];
        if (realpath(name.c_str(), resolved) != nullptr) *target = resolved;
    }
    int fd = -1;
    if (exists && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
    } else if (exists && !S_ISREG(st.st_mode)) {
        fd = OpenInPlace(name, report.cancel);
    } else if (exists && access(target->c_str(), W_OK) != 0) {
        // A report file this run may not write stays as it is.
    } else {
        fd = CreateTemporary(*target, &report.tempFile);
        if (fd < 0) report.tempFile.clear();
        if (fd < 0 && exists && (errno == EACCES || errno == EPERM || errno == EROFS)) {
            // No new file can be made in the folder, but the report file can be written.
            fd = open(name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        }
    }
    if (fd < 0) {
        report.result.error = errno;
        return false;
    }
    report.outFd = fd;
    report.outError = 0;
    cookie_io_functions_t io{nullptr, WriteOut, nullptr, CloseOut};
    report.out = fopencookie(&report, "w", io);
    if (report.out == nullptr) {
        report.result.error = errno != 0 ? errno : ENOMEM;
        close(fd);
        report.outFd = -1;
        return false;
    }
    report.result.opened = true;
    return true;
}

// Flushes and closes the report file: the errno of the first failure, or 0.
int CloseOutput(ReportContext& report, bool toDisk) {
    if (report.out == nullptr) return report.outError;
    if (std::fflush(report.out) == 0 && toDisk && report.outError == 0 &&
        fsync(report.outFd) != 0) {
        report.outError = errno;
    }
    std::fclose(report.out);
    report.out = nullptr;
    return report.outError;
}

void SendCannotWrite(ReportContext& report, int error) {
    report.result.error = error;
    std::string line = "Cannot write the report file " + report.inputs.definition.reportFile +
                       ": " + std::strerror(error);
    report.status.Error(line);
}

// Whether every macro file of the definition can be read, as the macro host reads them.
bool AllMacrosReadable(const ReportDefinition& def) {
    for (const std::string* file :
         {&def.init, &def.line, &def.startSection, &def.endSection, &def.term}) {
        ULONG len = 0;
        char* text = ReadMacroFile(nullptr, file->c_str(), &len);
        if (text == nullptr) return false;
        std::free(text);
    }
    return true;
}

void RemoveTemporary(ReportContext& report) {
    if (report.tempFile.empty()) return;
    unlink(report.tempFile.c_str());
    report.tempFile.clear();
}

}  // namespace

ReportContext::~ReportContext() {
    if (out != nullptr) std::fclose(out);
    if (!tempFile.empty()) unlink(tempFile.c_str());
}

bool WriteReport(ReportContext& report) {
    report.result = ReportResult{};
    if (report.out != nullptr) CloseOutput(report, false);
    RemoveTemporary(report);
    if (report.inputs.definition.reportFile.empty()) return false;  // no report asked for
    std::string target;
    if (!OpenOutput(report, &target)) {
        SendCannotWrite(report, report.result.error);
        return false;
    }
    report.status.Progress("Starting Report");
    bool initDone = false;
    bool ready = true;
    {
        // Released on every way out of the report, a cancelled job included (its poll point
        // unwinds through here): the macros go and standard error returns.
        MacroHost host(report);
        ready = host.Ready();  // false: nothing runs, the job ends with report.fatal's line
        if (ready) {
            APIRET rc = host.Run(MacroSlot::kInit);
            report.depth = 0;
            // Without a root record (it could not be stored) there is no tree to walk: the
            // report then holds what vlInit and vlTerm write.
            if (report.root != nullptr) SendReportingOn(report, report.root);
            if (rc == 0) {
                initDone = true;
                APIRET walk = report.root != nullptr ? ReportChain(report, host, report.root) : 0;
                if (walk == 0) (void)host.Run(MacroSlot::kTerm);
            }
        }
    }
    if (!ready) {
        CloseOutput(report, false);
        RemoveTemporary(report);
        return false;
    }
    // A cancel that stopped a running macro ends the job here, as at any poll point.
    report.cancel.ThrowIfCancelled();

    bool normal = initDone && AllMacrosReadable(report.inputs.definition);
    bool temporary = !report.tempFile.empty();
    if (int error = CloseOutput(report, temporary && normal)) {
        SendCannotWrite(report, error);
        RemoveTemporary(report);
    } else if (temporary && !normal) {
        report.status.Error("Report not written: " + report.inputs.definition.reportFile +
                            " is left as it was");
        RemoveTemporary(report);
    } else if (temporary && rename(report.tempFile.c_str(), target.c_str()) != 0) {
        SendCannotWrite(report, errno);
        RemoveTemporary(report);
    } else {
        report.tempFile.clear();
        report.result.installed = true;
    }
    report.status.Progress("Finished Report");
    return report.result.installed;
}

APIRET ReportChain(ReportContext& report, MacroHost& host, LinkRecord* anchor) {
    report.current = anchor;
    APIRET rc = host.Run(MacroSlot::kStartSection);
    if (rc != 0) return rc;
    ULONG bytes = 0;
    for (LinkRecord* r = anchor; r != nullptr; r = r->NextSibling()) {
        report.cancel.ThrowIfCancelled();
        bool ignored = StartsWithAnyPrefix(r->physical, report.inputs.ignorePrint);
        report.current = r;
        if (!ignored) {
            rc = host.Run(MacroSlot::kLine);
            if (rc != 0) return rc;
        }
        bytes += r->FileSize();
        if (r->FirstChild() != nullptr && !ignored) {
            ++report.depth;
            SendReportingOn(report, r);
            rc = ReportChain(report, host, r->FirstChild());
            --report.depth;
            if (rc != 0) return rc;
        }
    }
    report.totalBytes = bytes;
    return host.Run(MacroSlot::kEndSection);
}
