// Writing the fields into the profile: only the keys' lines change, the reader reads the new
// values back, and a write that fails leaves the old profile whole.
#include "config/profile_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "config/profile.h"
#include "support/temp_tree.h"

namespace {

// The writer has to pick the very line the reader would take, or a saved value would not be the
// one read back. Keys match as prefixes here, so setting ServerRoot in a section that starts with
// ServerRootOld=/a changes that line and leaves ServerRoot=/b alone.
TEST(ProfileTextWith, ChangesOnlyTheLinesOfTheKeys) {
    // A key without a line is added after the last non-blank line of its section: in "A=1", blank,
    // "[Other]" the new line goes between A=1 and the blank. The section name matches in either
    // case and may have text after its bracket.
    struct Row {
        const char* what;
        std::string before;
        std::vector<ProfileValue> values;
        std::string after;
    } rows[] = {
        {"value replaced, case and spacing before = kept",
         "[Vexlink]\nDebug=Off\n  serverroot =/old\nTopHTML=x\n",
         {{"ServerRoot", "/new"}},
         "[Vexlink]\nDebug=Off\n  serverroot =/new\nTopHTML=x\n"},
        {"the line the reader takes: the first that begins with the key",
         "[Vexlink]\nServerRootOld=/a\nServerRoot=/b\n",
         {{"ServerRoot", "/c"}},
         "[Vexlink]\nServerRootOld=/c\nServerRoot=/b\n"},
        {"a line without = is passed over",
         "[Vexlink]\nServerRoot\nServerRoot=/a\n",
         {{"ServerRoot", "/b"}},
         "[Vexlink]\nServerRoot\nServerRoot=/b\n"},
        {"only the first section of the name",
         "[vexlink] tail\nA=1\n\n[Other]\nServerRoot=/o\n[Vexlink]\nServerRoot=/late\n",
         {{"ServerRoot", "/new"}},
         "[vexlink] tail\nA=1\nServerRoot=/new\n\n[Other]\nServerRoot=/o\n[Vexlink]\n"
         "ServerRoot=/late\n"},
        {"CR LF kept, and given to a new line",
         "[Vexlink]\r\nA=1\r\n",
         {{"A", "2"}, {"B", "3"}},
         "[Vexlink]\r\nA=2\r\nB=3\r\n"},
        {"no final line end", "[Vexlink]\nA=1", {{"B", "2"}}, "[Vexlink]\nA=1\nB=2\n"},
        {"no section", "[Other]\nK=v\n", {{"A", "1"}}, "[Other]\nK=v\n\n[Vexlink]\nA=1\n"},
        {"empty file", "", {{"A", "1"}}, "[Vexlink]\nA=1\n"},
        {"a tab before the key is no key line",
         "[Vexlink]\n\tA=1\n",
         {{"A", "2"}},
         "[Vexlink]\n\tA=1\nA=2\n"},
        {"empty value", "[Vexlink]\nA=1\n", {{"A", ""}}, "[Vexlink]\nA=\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string after = ProfileTextWith(row.before, "Vexlink", row.values);
        EXPECT_EQ(after, row.after);
        // The result goes through the real reader, which proves that both sides agree on the line.
        // The default "?" differs from the values written, so the row with an empty value must
        // come back as found and empty, not as missing.
        TempTree dir({{"p.ini", after}});
        for (const ProfileValue& v : row.values) {
            char value[64];
            EXPECT_EQ(GetIniString("Vexlink", v.key.c_str(), "?", value, sizeof value,
                                   dir.Path("p.ini").c_str()),
                      INI_FOUND);
            EXPECT_EQ(value, v.value);
        }
    }
}

TEST(StoreProfileValues, WritesAWholeNewFileAndKeepsItsMode) {
    TempTree dir({{"Vexlink.INI", "[Vexlink]\r\nDebug=Off\r\nDocumentRoot=/old\r\n"}});
    // A mode unlike the usual one of a new file, so the check below shows that it was carried
    // over.
    chmod(dir.Path("Vexlink.INI").c_str(), 0600);
    // An empty string means success; a failure returns its reason. One key here has a line to
    // replace and the other has to be added, with CR LF taken from the lines around it.
    EXPECT_EQ(StoreProfileValues(dir.Path("Vexlink.INI"), "Vexlink",
                                 {{"DocumentRoot", "/srv/new docs"}, {"TopHTML", "start.html"}}),
              "");
    EXPECT_EQ(dir.Read("Vexlink.INI"),
              "[Vexlink]\r\nDebug=Off\r\nDocumentRoot=/srv/new docs\r\nTopHTML=start.html\r\n");
    struct stat st {};
    ASSERT_EQ(stat(dir.Path("Vexlink.INI").c_str(), &st), 0);
    // The mask 07777 also covers the setuid, setgid and sticky bits, so none of them may appear.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // A missing profile is made, with its folder.
    EXPECT_EQ(StoreProfileValues(dir.Path("new/Vexlink.INI"), "Vexlink", {{"A", "1"}}), "");
    EXPECT_EQ(dir.Read("new/Vexlink.INI"), "[Vexlink]\nA=1\n");
    // A symbolic link stays one: its target is written.
    ASSERT_EQ(symlink(dir.Path("new/Vexlink.INI").c_str(), dir.Path("link.INI").c_str()), 0);
    EXPECT_EQ(StoreProfileValues(dir.Path("link.INI"), "Vexlink", {{"A", "2"}}), "");
    EXPECT_EQ(dir.Read("new/Vexlink.INI"), "[Vexlink]\nA=2\n");
    // lstat looks at the link itself. With stat the check would follow it, and could not tell a
    // kept link from one replaced by a plain file.
    struct stat link {};
    ASSERT_EQ(lstat(dir.Path("link.INI").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
}

// The names in a folder other than the given ones: what a failed write left behind.
std::vector<std::string> Leftovers(const TempTree& dir) {
    std::vector<std::string> names;
    // With -A the listing includes names that begin with a dot, so a hidden temporary file counts
    // as a leftover too.
    RunResult r = RunProgram("/bin/ls", {"-A", dir.Root()});
    std::size_t start = 0;
    while (start < r.out.size()) {
        std::size_t end = r.out.find('\n', start);
        // On a last line without a line end, end is npos: substr then takes the rest of the text,
        // and start moves to the size, which ends the loop.
        std::string name = r.out.substr(start, end - start);
        if (name != "Vexlink.INI") names.push_back(name);
        start = end == std::string::npos ? r.out.size() : end + 1;
    }
    return names;
}

// The failure tests compare the file with this text byte for byte after the refused write.
const char kOld[] = "[Vexlink]\nServerRoot=/old\nReportDesc1=Links\n";

TEST(StoreProfileValues, AValueThatWouldEndItsLineIsRefused) {
    TempTree dir({{"Vexlink.INI", kOld}});
    // The first value would put ReportKey1=Evil on a line of its own, so setting one key would set
    // another. The last needs its length of 4, since a plain literal would end at the NUL and
    // arrive as a harmless "/a".
    for (const std::string& value :
         {std::string("/a\nReportKey1=Evil"), std::string("/a\r"), std::string("/a\0b", 4)}) {
        // The good DocumentRoot comes first to show that the call is all or nothing: one bad value
        // must keep the good one out of the file as well.
        std::string why = StoreProfileValues(dir.Path("Vexlink.INI"), "Vexlink",
                                             {{"DocumentRoot", "/ok"}, {"ServerRoot", value}});
        EXPECT_NE(why.find("the value of ServerRoot holds a line end"), std::string::npos) << why;
        EXPECT_EQ(dir.Read("Vexlink.INI"), kOld);
    }
}

TEST(StoreProfileValues, AFullDiskLeavesTheOldProfileWhole) {
    TempTree dir({{"Vexlink.INI", kOld}});
    // The file size limit makes the write fail part way, as a full disk does (EFBIG instead
    // of ENOSPC); its signal is ignored, as the program ignores it.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // The new text is 66 bytes long, so 16 bytes fit and the rest is refused. Lowering just the
    // soft limit lets an unprivileged process raise it again afterwards.
    small.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string why = StoreProfileValues(dir.Path("Vexlink.INI"), "Vexlink",
                                         {{"ServerRoot", "/a/much/longer/server/root"}});
    // The limit holds for the whole process, so it is lifted before the checks: a test report
    // written to a file would run into it as well.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(why, std::strerror(EFBIG));
    EXPECT_EQ(dir.Read("Vexlink.INI"), kOld);
    EXPECT_TRUE(Leftovers(dir).empty());
}

TEST(StoreProfileValues, AReadOnlyFolderLeavesTheOldProfileWhole) {
    TempTree dir({{"home/Vexlink.INI", kOld}});
    const std::string home = dir.Path("home");
    // Root writes through file modes: a read-only mount of the folder, in a mount namespace of
    // a child's own, is what refuses it then.
    int pipeFds[2];
    // The pipe carries the child's result text back to the parent, where the checks are made.
    ASSERT_EQ(pipe(pipeFds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeFds[0]);
        std::string why;
        // The private flag keeps the mounts from spreading out of the new namespace. The folder is
        // first bound onto itself to become a mount point, and a second call makes it read-only,
        // because a plain bind ignores that flag.
        if (geteuid() == 0) {
            if (unshare(CLONE_NEWNS) != 0 ||
                mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount(home.c_str(), home.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
                mount(nullptr, home.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) !=
                    0) {
                // A failed setup travels through the pipe like a result, so it shows up in the
                // comparison below instead of passing unseen.
                why = std::string("setup: ") + std::strerror(errno);
            }
        } else {
            chmod(home.c_str(), 0555);
        }
        if (why.empty()) {
            why = StoreProfileValues(home + "/Vexlink.INI", "Vexlink", {{"ServerRoot", "/new"}});
        }
        (void)!write(pipeFds[1], why.data(), why.size());
        // _exit skips destructors and exit handlers, so the child does not tear down its copy of
        // dir or finish the test program's output a second time.
        _exit(0);
    }
    // The parent must close its own write end before reading: while a writer is open, read waits
    // instead of returning 0, and the loop would not end.
    close(pipeFds[1]);
    std::string why;
    char buf[256];
    for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) > 0;) why.append(buf, n);
    close(pipeFds[0]);
    waitpid(child, nullptr, 0);
    // In the unprivileged case the child changed the mode of the real folder, so it is made
    // writable again here.
    chmod(home.c_str(), 0755);
    EXPECT_EQ(why, std::strerror(geteuid() == 0 ? EROFS : EACCES));
    EXPECT_EQ(dir.Read("home/Vexlink.INI"), kOld);
}

TEST(CreateFileWhole, NeverReplacesAFileThatIsThere) {
    TempTree dir({{"there", "old"}});
    EXPECT_EQ(CreateFileWhole(dir.Path("there"), "new", 0644), std::strerror(EEXIST));
    EXPECT_EQ(dir.Read("there"), "old");
    EXPECT_EQ(CreateFileWhole(dir.Path("fresh"), "new", 0644), "");
    EXPECT_EQ(dir.Read("fresh"), "new");
    RunResult r = RunProgram("/bin/ls", {"-A", dir.Root()});
    // The full listing also shows that neither the refused call nor the successful one left a
    // temporary file.
    EXPECT_EQ(r.out, "fresh\nthere\n");
}

}  // namespace
