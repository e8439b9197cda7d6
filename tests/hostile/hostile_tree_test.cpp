// Scans of document trees built to break a walk: deep nesting, symbolic-link loops, entries the
// scan may not read, names no text display likes, entries that vanish while the walk runs, and
// one very large directory. Every scan must end by itself and lose nothing it could read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "hostile_support.h"

namespace fs = std::filesystem;

namespace {

TEST(HostileTree, NestingBeyondFiftyLevelsIsRecordedButNotEntered) {
    // docs is level 1; sixty directories "d" below it, a document in each linking one down.
    TempTree tree;
    std::string rel = "docs";
    for (int level = 1; level <= 61; ++level) {
        tree.Write(rel + "/p.html", "<a href=\"d/p.html\">down</a>");
        rel += "/d";
    }
    ScanRun run = ScanTree(tree);
    ExpectFinished(run);
    const std::string& out = run.result.out;

    std::string level51 = tree.Path("docs");
    for (int i = 0; i < 50; ++i) level51 += "/d";
    EXPECT_EQ(Occurrences(out, "Directory nesting too deep: "), 1) << out;
    EXPECT_NE(out.find("Directory nesting too deep: " + level51 + "\n"), std::string::npos);
    EXPECT_EQ(out.find("DIRECTORY:" + level51 + "/*.*"), std::string::npos);
    EXPECT_NE(out.find("DIRECTORY:" + level51.substr(0, level51.size() - 2) + "/*.*"),
              std::string::npos);
    // Fifty levels were walked: 50 documents; the 51st level's directory is kept as a record.
    EXPECT_EQ(SummaryCount(out, "documents"), 50) << out;
    EXPECT_EQ(SummaryCount(out, "directories"), 50) << out;
    EXPECT_EQ(SummaryCount(out, "broken local links"), 0) << out;
    EXPECT_EQ(run.result.status, 1);  // the nesting line is an error line
}

TEST(HostileTree, SymbolicLinkLoopsAreRecordedNotFollowedForever) {
    TempTree tree({{"docs/index.html", "<a href=\"a/b/page.html\">b</a> <a href=\"loop/\">l</a>"},
                   {"docs/a/b/page.html", "<a href=\"top/index.html\">top</a>"}});
    fs::create_directory_symlink(".", tree.Path("docs/loop"));
    fs::create_directory_symlink("..", tree.Path("docs/a/up"));
    fs::create_directory_symlink(tree.Path("docs"), tree.Path("docs/a/b/top"));
    fs::create_symlink("y", tree.Path("docs/x"));  // x and y point at each other
    fs::create_symlink("x", tree.Path("docs/y"));
    fs::create_symlink("self.html", tree.Path("docs/self.html"));

    ScanRun run = ScanTree(tree);
    ExpectFinished(run);
    const std::string& out = run.result.out;
    // Only the three real directories are listed; the links back into the walk path are not.
    EXPECT_EQ(Occurrences(out, "DIRECTORY:"), 3) << out;
    EXPECT_NE(out.find("DIRECTORY:" + tree.Path("docs/a/b") + "/*.*"), std::string::npos);
    // docs, a, b and the three links that lead back into them are directories.
    EXPECT_EQ(SummaryCount(out, "directories"), 5) << out;
    EXPECT_EQ(SummaryCount(out, "documents"), 3) << out;  // index, page and the self link
    EXPECT_EQ(SummaryCount(out, "broken local links"), 0) << out;
}

TEST(HostileTree, LinksThatFanOutOrLeadAboveTheRootEndByThemselves) {
    // Broke: 22 levels of two links each ran for minutes into "Out of memory", and links to
    // "/" and /proc/self walked the whole machine.
    TempTree tree({{"docs/index.html", "<a href=\"fan/l0/index.html\">f</a>"}});
    constexpr int kLevels = 22;
    for (int i = 0; i < kLevels; ++i) {
        std::string level = "docs/fan/l" + std::to_string(i);
        tree.Write(level + "/index.html", "");
        if (i + 1 < kLevels) {
            tree.Write(level + "/index.html", "<a href=\"a/index.html\">a</a><a href=\"b/\">b</a>");
            std::string next = "../l" + std::to_string(i + 1);
            fs::create_directory_symlink(next, tree.Path(level + "/a"));
            fs::create_directory_symlink(next, tree.Path(level + "/b"));
        }
    }
    fs::create_directory_symlink("/", tree.Path("docs/up"));
    bool proc = access("/proc/self/root", F_OK) == 0;
    if (proc) fs::create_directory_symlink("/proc/self", tree.Path("docs/self"));
    tree.Write("Vexlink.INI", "[Vexlink]\nServerRoot=" + tree.Root() + "\nDocumentRoot=" +
                                  tree.Path("docs") + "\nServerURL=http://www.example.org\n");
    // Run from the tree's folder, so that /proc/self/cwd leads above the root too.
    ScanRun run;
    run.result = RunProgram(
        "/usr/bin/env",
        {"-C", tree.Root(), VEXLINK_BINARY, "--batch", "--verbose", "--data-dir", tree.Root()},
        120);
    ExpectFinished(run);
    const std::string& out = run.result.out;
    EXPECT_EQ(out.find("Out of memory"), std::string::npos);
    std::string docs = "DIRECTORY:" + tree.Path("docs");
    int site = 0;
    int total = 0;
    for (std::size_t p = out.find("DIRECTORY:"); p != std::string::npos;
         p = out.find("DIRECTORY:", p + 1)) {
        std::string line = out.substr(p, out.find('\n', p) - p);
        ++total;
        ASSERT_EQ(line.rfind(docs, 0), 0u) << line;
        std::string inside = line.substr(docs.size());
        EXPECT_EQ(inside.rfind("/up/", 0), std::string::npos) << line;
        EXPECT_EQ(inside.find("/root/"), std::string::npos) << line;
        EXPECT_EQ(inside.find("/cwd/"), std::string::npos) << line;
        if (inside.rfind("/self/", 0) != 0) ++site;
    }
    EXPECT_EQ(site, 2 + kLevels) << out.substr(0, 4000);  // docs, fan and each level once
    EXPECT_LT(total, 2000) << out.substr(0, 4000);
    EXPECT_EQ(SummaryCount(out, "broken local links"), 0) << out.substr(out.rfind("Summary"));
}

TEST(HostileTree, UnreadableEntriesLeaveTheRestOfTheWalkIntact) {
    // File modes do not stop root, so the scan runs as an unprivileged user where the test is
    // root (setpriv); the tree is made readable for that user except for the hostile entries.
    TempTree tree({{"docs/index.html",
                    "<a href=\"locked.html\">l</a><a href=\"secret/p.html\">s</a>"
                    "<a href=\"z.html\">z</a>"},
                   {"docs/locked.html", "<a href=\"never-seen.html\">x</a>"},
                   {"docs/secret/p.html", "<a href=\"never-seen.html\">x</a>"},
                   {"docs/noexec/q.html", "<a href=\"never-seen.html\">x</a>"},
                   {"docs/z.html", "<a href=\"index.html\">home</a>"}});
    fs::permissions(tree.Root(), fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec);
    chmod(tree.Path("docs/locked.html").c_str(), 0);
    chmod(tree.Path("docs/secret").c_str(), 0);
    chmod(tree.Path("docs/noexec").c_str(), 0744);  // names listable, entries unreachable
    if (geteuid() == 0) {
        // The unprivileged user must be able to start the program where it was built.
        RunResult probe =
            access("/usr/bin/setpriv", X_OK) == 0
                ? RunProgram("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534",
                                                  "--clear-groups", VEXLINK_BINARY, "--version"})
                : RunResult{};
        if (probe.status != 0) {
            GTEST_SKIP() << "running as root, and user 65534 cannot run " << VEXLINK_BINARY
                         << ": file modes cannot be tested";
        }
    }

    ScanRun run = ScanTree(tree, "", {}, /*asUser=*/true);
    ExpectFinished(run);
    const std::string& out = run.result.out;
    // The unreadable directory is tried and stays empty; the documents that can be read are
    // parsed, before and after the unreadable ones.
    EXPECT_NE(out.find("DIRECTORY:" + tree.Path("docs/secret") + "/*.*"), std::string::npos);
    EXPECT_NE(out.find("Processing:" + tree.Path("docs/index.html")), std::string::npos);
    EXPECT_NE(out.find("Processing:" + tree.Path("docs/z.html")), std::string::npos);
    EXPECT_EQ(out.find("Processing:" + tree.Path("docs/locked.html")), std::string::npos);
    EXPECT_EQ(out.find("Processing:" + tree.Path("docs/secret/p.html")), std::string::npos);
    // index, locked (recorded without links), z and the unreachable q.html in noexec.
    EXPECT_EQ(SummaryCount(out, "documents"), 4) << out;
    // Only index and z were read: their four links; secret/p.html cannot be seen, so broken.
    EXPECT_EQ(SummaryCount(out, "links"), 4) << out;
    EXPECT_EQ(SummaryCount(out, "broken local links"), 1) << out;
}

TEST(HostileTree, NamesWithNewlinesControlAndInvalidBytesAreWalkedAndLinked) {
    TempTree tree;
    tree.Write("docs/index.html",
               "<a href=\"new%0Aline.html\">1</a><a href=\"\xff\xfe.gif\">2</a>"
               "<a href=\"\xc3\x28.html\">3</a><a href=\"ctl%01dir/in.html\">4</a>"
               "<a href=\"tab\there.html\">5</a>");
    tree.Write("docs/new\nline.html", "<a href=\"\xc3\x28.html\">back</a>");
    tree.Write("docs/\xff\xfe.gif", "GIF89a");
    tree.Write("docs/\xc3\x28.html", "<img src=\"%ff%fe.gif\">");
    tree.Write(
        "docs/ctl\x01"
        "dir/in.html",
        "<a href=\"../index.html\">up</a>");
    tree.Write("docs/tab\there.html", "");

    ScanRun run = ScanTree(tree);
    ExpectFinished(run);
    const std::string& out = run.result.out;
    // The lines show the control characters escaped.
    EXPECT_NE(out.find("Processing:" + tree.Path(R"(docs/new\nline.html)")), std::string::npos);
    EXPECT_NE(out.find("Processing:" + tree.Path(R"(docs/ctl\x01dir/in.html)")), std::string::npos);
    EXPECT_EQ(SummaryCount(out, "documents"), 5) << out;
    EXPECT_EQ(SummaryCount(out, "links"), 8) << out;
    EXPECT_EQ(SummaryCount(out, "broken local links"), 0) << out;
    EXPECT_EQ(run.result.status, 0) << out;
}

TEST(HostileTree, EntriesThatVanishDuringTheWalkAreRecordedWithoutTheirContent) {
    // A dangling link named like a document, a FIFO named like one, and a directory whose
    // documents a second thread deletes and re-creates larger while the walk reads them.
    TempTree tree({{"docs/index.html", "<a href=\"churn/c0000.html\">c</a>"}});
    fs::create_symlink("removed-before-the-scan.html", tree.Path("docs/gone.html"));
    // A FIFO named like a document, which nobody ever writes: opening it must not block.
    ASSERT_EQ(mkfifo(tree.Path("docs/fifo.html").c_str(), 0644), 0);
    constexpr int kFiles = 3000;
    auto name = [&](int i) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "docs/churn/c%04d.html", i);
        return tree.Path(buf);
    };
    tree.Write("docs/churn/", "");
    for (int i = 0; i < kFiles; ++i) {
        int fd = open(name(i).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "<a href=\"x.html\">", 17), 17);
        close(fd);
    }
    std::atomic<bool> stop{false};
    std::thread churn([&] {
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        std::string grown(8192, ' ');
        grown += "<a href=\"late.html\">";
        for (int round = 0; !stop && std::chrono::steady_clock::now() < limit; ++round) {
            for (int i = round % 3; i < kFiles && !stop; i += 3) {
                std::string n = name(i);
                if (round % 2 == 0) {
                    unlink(n.c_str());
                } else {
                    int fd = open(n.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                    if (fd >= 0) {
                        (void)!write(fd, grown.data(), grown.size());
                        close(fd);
                    }
                }
            }
        }
    });
    // It ends in about a second; a minute means it hangs (the threads are then written down).
    ScanRun run = ScanTree(tree, "", {}, false, 60);
    stop = true;
    churn.join();
    ExpectFinished(run);
    const std::string& out = run.result.out;
    EXPECT_NE(out.find("DIRECTORY:" + tree.Path("docs/churn") + "/*.*"), std::string::npos);
    // index, fifo.html and the dangling gone.html at least, whatever the churn left.
    EXPECT_GE(SummaryCount(out, "documents"), 3) << out;
}

TEST(HostileTree, ScansOfATreeThatChangesUnderTheWalkAllEnd) {
    // Documents deleted, re-created larger, renamed over each other, grown, replaced by folders
    // and back, and a whole folder replaced by a file and back, while scans read ahead on four
    // threads with windows down to one document: the walk's listing and the reading ahead's
    // differ all the time. Every scan must end with its Summary.
    TempTree tree({{"docs/index.html", "<a href=\"churn/c000.html\">c</a>"}});
    constexpr int kFiles = 600;
    auto name = [&](int i) {
        char buf[48];
        std::snprintf(buf, sizeof buf, "docs/churn/%s/c%03d.html", i % 2 ? "odd" : "even", i);
        return tree.Path(buf);
    };
    for (int i = 0; i < kFiles; ++i)
        tree.Write(name(i).substr(tree.Root().size() + 1), "<a href=x.html>");
    std::atomic<bool> stop{false};
    std::thread churn([&] {
        std::minstd_rand rng(1);
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(300);
        const std::string grown = std::string(8192, ' ') + "<a href=\"late.html\">";
        const std::string folder = tree.Path("docs/churn/odd");
        while (!stop && std::chrono::steady_clock::now() < limit) {
            std::string n = name(static_cast<int>(rng() % kFiles));
            std::error_code ec;
            switch (rng() % 7) {
                case 0:
                    fs::remove_all(n, ec);
                    break;
                case 1:
                case 2: {  // re-created larger, or grown
                    if (fs::is_directory(n, ec)) fs::remove_all(n, ec);
                    int fd = open(n.c_str(), O_WRONLY | O_CREAT | (rng() % 2 ? O_APPEND : O_TRUNC),
                                  0644);
                    if (fd >= 0) {
                        (void)!write(fd, grown.data(), grown.size());
                        close(fd);
                    }
                    break;
                }
                case 3:
                    (void)rename(n.c_str(), name(static_cast<int>(rng() % kFiles)).c_str());
                    break;
                case 4:  // a document replaced by a folder of the same name
                    fs::remove_all(n, ec);
                    if (mkdir(n.c_str(), 0755) == 0) {
                        int fd = open((n + "/in.html").c_str(), O_WRONLY | O_CREAT, 0644);
                        if (fd >= 0) close(fd);
                    }
                    break;
                case 5:  // a folder replaced by a file, now and then
                    if (rng() % 50 == 0) {
                        std::string aside = folder + ".aside";
                        if (rename(folder.c_str(), aside.c_str()) == 0) {
                            int fd = open(folder.c_str(), O_WRONLY | O_CREAT, 0644);
                            if (fd >= 0) close(fd);
                            std::this_thread::sleep_for(std::chrono::milliseconds(2));
                            unlink(folder.c_str());
                            (void)rename(aside.c_str(), folder.c_str());
                        }
                    }
                    break;
                default:
                    std::this_thread::yield();
            }
        }
    });
    ASSERT_EQ(setenv("VEXLINK_PARSE_THREADS", "4", 1), 0);
    for (const char* window : {"1", "2", "3", "8", "1", "2", "3", "8"}) {
        SCOPED_TRACE(std::string("VEXLINK_READ_AHEAD=") + window);
        ASSERT_EQ(setenv("VEXLINK_READ_AHEAD", window, 1), 0);
        // A scan takes a second or two; a minute means it hangs (the threads are written down).
        ScanRun run = ScanTree(tree, "", {}, false, 60);
        ExpectFinished(run);
        EXPECT_NE(run.result.out.find("DIRECTORY:" + tree.Path("docs/churn") + "/*.*"),
                  std::string::npos);
        if (HasFailure()) break;
    }
    unsetenv("VEXLINK_READ_AHEAD");
    unsetenv("VEXLINK_PARSE_THREADS");
    stop = true;
    churn.join();
}

TEST(HostileTree, HundredThousandEntriesInOneDirectory) {
    TempTree tree({{"docs/index.html",
                    "<a href=\"big/f000001.gif\">1</a>"
                    "<a href=\"big/f099999.gif\">2</a>"
                    "<a href=\"big/missing.gif\">3</a>"}});
    tree.Write("docs/big/", "");
    constexpr int kEntries = 100000;
    for (int i = 0; i < kEntries; ++i) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "/f%06d.gif", i);
        int fd = open((tree.Path("docs/big") + buf).c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        close(fd);
    }
    ScanRun run = ScanTree(tree);
    ExpectFinished(run);
    const std::string& out = run.result.out;
    RecordProperty("scan_seconds", std::to_string(run.seconds));
    std::printf("scan of %d entries in one directory: %.2f s\n", kEntries, run.seconds);
    EXPECT_EQ(SummaryCount(out, "other files"), kEntries) << out;
    EXPECT_EQ(SummaryCount(out, "links"), 3) << out;
    EXPECT_EQ(SummaryCount(out, "broken local links"), 1) << out;
    EXPECT_EQ(SummaryCount(out, "unmatched files"), kEntries - 2) << out;
}

}  // namespace
