/*
 * Reads and writes whole files through POSIX descriptors, returning the text of errno on failure.
 * ReplaceFile lets WriteBeside fill a temporary file in the target's own directory, then renames
 * it over the target. A TempFile owns the temporary's name from its creation, so an early return
 * unlinks it.
 */
#include "base/file_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

std::string Reason(int error) { return std::strerror(error); }

}  // namespace

std::string ReadFileText(const std::string& path, std::string* text) {
    text->clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Reason(errno);
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first, because close may change errno.
            int error = errno;
            close(fd);
            return Reason(error);
        }
        if (n == 0) break;
        text->append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    return {};
}

TempFile::~TempFile() {
    if (!path_.empty()) unlink(path_.c_str());
}

std::string WriteBeside(const std::string& path, const std::string& text, mode_t mode,
                        std::unique_ptr<TempFile>* temp) {
    // mkostemp overwrites the six X's in place, so name then holds the real file name.
    std::string name = path + ".XXXXXX";
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return Reason(errno);
    *temp = std::make_unique<TempFile>(name);
    std::size_t done = 0;
    int error = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno; ending here as a full disk keeps the loop from
            // spinning.
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (error == 0 && fchmod(fd, mode) != 0) error = errno;
    if (error == 0 && fsync(fd) != 0) error = errno;
    // The descriptor is closed after a failure too, but the first error is the one reported.
    if (close(fd) != 0 && error == 0) error = errno;
    return error == 0 ? std::string() : Reason(error);
}

std::string ReplaceFile(const std::string& path, const std::string& text, mode_t mode) {
    std::unique_ptr<TempFile> temp;
    std::string why = WriteBeside(path, text, mode, &temp);
    if (!why.empty()) return why;
    if (std::rename(temp->Path().c_str(), path.c_str()) != 0) return Reason(errno);
    // The temporary name is gone after the rename, so the destructor must not unlink it.
    temp->Keep();
    return {};
}
