#include "config/data_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Takes the lock of an open file without waiting: 0, or the errno of the failure.
int LockNow(int fd) {
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
        if (errno != EINTR) return errno;
    }
}

}  // namespace

DataDirLock::DataDirLock(const std::string& dataPath) : dir_(dataPath) {
    std::string folder = dataPath.empty() ? std::string("./") : dataPath;
    if (folder.back() != '/') folder += '/';
    const std::string name = folder + kDataLockName;
    // The file can be removed by the run that lets it go between our open and our lock: the
    // lock counts only when the name still leads to the file locked.
    for (int attempt = 0; attempt < 100; ++attempt) {
        int fd = open(name.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) break;
        int rc = LockNow(fd);
        if (rc == EWOULDBLOCK) {
            close(fd);
            busy_ = true;
            return;
        }
        if (rc != 0) {
            close(fd);
            break;
        }
        struct stat held {};
        struct stat named {};
        if (fstat(fd, &held) == 0 && lstat(name.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            fd_ = fd;
            file_ = name;
            return;
        }
        close(fd);  // removed meanwhile: take the new one
    }
    // No lock file: the directory itself, opened for reading, holds the lock.
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    int rc = LockNow(fd);
    if (rc == 0) {
        fd_ = fd;
        return;
    }
    close(fd);
    busy_ = rc == EWOULDBLOCK;
}

DataDirLock::~DataDirLock() {
    if (fd_ < 0) return;
    // Removed while still locked: a run that opened it meanwhile finds the name gone and retries.
    if (!file_.empty()) unlink(file_.c_str());
    close(fd_);
}

std::string DataDirLock::BusyText() const {
    std::string dir = dir_;
    if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return "Another Vexlink run is using " + dir;
}
