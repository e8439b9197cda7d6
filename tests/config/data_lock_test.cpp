// The lock of a data directory: one run at a time, in this process or another.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "config/data_lock.h"
#include "support/temp_tree.h"

namespace {

TEST(DataDirLock, OneHolderAtATimeAndTheFileGoesWithIt) {
    TempTree dir;
    const std::string dataPath = dir.Root() + "/";
    {
        DataDirLock first(dataPath);
        EXPECT_TRUE(first.Held());
        EXPECT_FALSE(first.Busy());
        EXPECT_TRUE(dir.Exists(kDataLockName));
        DataDirLock second(dataPath);
        EXPECT_TRUE(second.Busy());
        EXPECT_FALSE(second.Held());
        EXPECT_EQ(second.BusyText(), "Another Vexlink run is using " + dir.Root());

        // Another process is refused as well.
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            DataDirLock other(dataPath);
            _exit(other.Busy() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_FALSE(dir.Exists(kDataLockName));
    DataDirLock again(dataPath);
    EXPECT_TRUE(again.Held());
}

// A data directory where no file can be made is locked through the directory itself. (Run as
// an unprivileged user, in a child process, when the test runs as root.)
TEST(DataDirLock, ReadOnlyDirectoryIsLockedAsAWhole) {
    TempTree dir;
    ASSERT_EQ(chmod(dir.Root().c_str(), 0555), 0);
    const std::string dataPath = dir.Root() + "/";
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        DataDirLock first(dataPath);
        DataDirLock second(dataPath);
        _exit(first.Held() && second.Busy() && !second.Held() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(dir.Exists(kDataLockName));
}

// A directory that cannot be locked at all does not stop a run.
TEST(DataDirLock, MissingDirectoryIsNeitherHeldNorBusy) {
    TempTree dir;
    DataDirLock lock(dir.Path("missing/"));
    EXPECT_FALSE(lock.Held());
    EXPECT_FALSE(lock.Busy());
}

}  // namespace
