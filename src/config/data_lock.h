// The lock of a data directory: one run at a time writes its report and its debug log.
//
// The lock is advisory: flock on the file ".vexlink.lock" in the data directory, made when it
// is taken and removed when it is let go. Where no file can be made there (a read-only data
// directory), the directory itself is locked. A lock that cannot be had at all (the directory
// is missing, or the file system has no locks) lets the run go on unlocked.
#pragma once

#include <string>

inline constexpr const char* kDataLockName = ".vexlink.lock";

class DataDirLock {
  public:
    // Tries once to take the lock of the data directory (with its trailing "/"); never waits.
    explicit DataDirLock(const std::string& dataPath);
    // Lets the lock go.
    ~DataDirLock();
    DataDirLock(const DataDirLock&) = delete;
    DataDirLock& operator=(const DataDirLock&) = delete;

    // Another run holds the lock: this run must not go on.
    bool Busy() const { return busy_; }
    // This object holds the lock.
    bool Held() const { return fd_ >= 0; }
    // The line a front end shows when the lock is busy: "Another Vexlink run is using <dir>".
    std::string BusyText() const;

  private:
    std::string dir_;   // the data directory, as given
    std::string file_;  // the lock file while this object made and holds it; else empty
    int fd_ = -1;
    bool busy_ = false;
};
