// The directory walk on small trees on disk: records, order, counts, limits and failures.
#include "scan/walk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "support/search_fixture.h"
#include "support/temp_tree.h"

namespace fs = std::filesystem;

namespace {

// The roots of a walk of documentRoot as ScanFixture gives them, for tests with settings of
// their own.
SiteRoots RootsAt(const std::string& documentRoot) {
    // The URL comes first and the directory last here, the reverse of the order in which the
    // longer ScanFixture constructor takes them in the tests below.
    return SiteRoots{"http://www.example.org", "", documentRoot};
}

TEST(WalkTest, RecordsTheTreeInSortedOrder) {
    TempTree tree({{"docs/b.html", R"(<a href="a.txt"><a href="a.txt"><img src="sub/">)"},
                   {"docs/a.txt", "12345"},
                   {"docs/Z.gif", "z"},
                   {"docs/.hidden.html", "<a href=x>"},
                   {"docs/.git/config", "x"},
                   {"docs/sub/index.html", ""},
                   {"docs/sub/c.htm", "<a href=/b.html>"},
                   {"docs/page.html/", ""},  // a directory named like a document
                   {"docs/empty.html", ""}});
    ScanFixture job(tree.Path("docs"));
    LinkRecord* root = job.Walk();
    EXPECT_EQ(job.walkResult, WalkResult::kComplete);

    EXPECT_EQ(ChainTexts(root), (std::vector<std::string>{"Z.gif", "a.txt", "b.html", "empty.html",
                                                          "page.html", "sub"}));
    EXPECT_EQ(root->accessCount, 6u);
    std::string d = tree.Path("docs");
    EXPECT_EQ(job.Lines(), (std::vector<std::string>{
                               "DIRECTORY:" + d + "/*.*",
                               "Processing:" + d + "/b.html",
                               "Processing:" + d + "/empty.html",
                               "DIRECTORY:" + d + "/page.html/*.*",
                               "DIRECTORY:" + d + "/sub/*.*",
                               "Processing:" + d + "/sub/c.htm",
                               "Processing:" + d + "/sub/index.html",
                           }));

    const struct {
        const char* path;
        ULONG status;
        ULONG count;
        ULONG size;
        const char* physical;
    } rows[] = {
        {"a.txt", LLS_OTHER, 1, 5, "/a.txt"},
        {"b.html", LLS_HTML, 3, 48, "/b.html"},  // three link occurrences
        {"empty.html", LLS_HTML, 0, 0, "/empty.html"},
        {"page.html", LLS_DIRECTORY, 0, 0, "/page.html"},
        {"sub", LLS_DIRECTORY, 2, 0, "/sub/index.html"},
        {"sub/c.htm", LLS_HTML, 1, 16, "/sub/c.htm"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        LinkRecord* r = At(root, row.path);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->status, row.status);
        EXPECT_EQ(r->accessCount, row.count);
        EXPECT_EQ(r->FileSize(), row.size);
        EXPECT_EQ(r->recordType, LLT_NONE);
        EXPECT_EQ(std::string(r->physical), d + row.physical);
    }
    EXPECT_EQ(ChainTexts(At(root, "b.html")), (std::vector<std::string>{"a.txt", "sub/"}));
    EXPECT_EQ(At(root, "b.html/a.txt")->accessCount, 2u);
    EXPECT_EQ(At(root, "empty.html")->FirstChild(), nullptr);
}

TEST(WalkTest, ARootNamedThroughALinkGivesTheRecordsOfTheFolderItself) {
    // The listings then come from the tree index through the link: the same records, sizes
    // and links as a walk of the folder's own name.
    TempTree tree({{"docs/b.html", R"(<a href="a.txt"><a href="sub/">)"},
                   {"docs/a.txt", "12345"},
                   {"docs/.hidden.html", "<a href=x>"},
                   {"docs/sub/index.html", "<a href=../b.html>"},
                   {"docs/sub/c.htm", "<a href=/missing.html>"}});
    fs::create_symlink(tree.Path("docs"), tree.Path("site"));
    ScanFixture direct(tree.Path("docs"));
    ScanFixture linked(tree.Path("site"));
    LinkRecord* a = direct.Walk();
    LinkRecord* b = linked.Walk();
    EXPECT_EQ(ChainTexts(a), ChainTexts(b));
    EXPECT_EQ(ChainTexts(b), (std::vector<std::string>{"a.txt", "b.html", "sub"}));
    for (const char* path : {"a.txt", "b.html", "sub", "sub/c.htm", "sub/index.html"}) {
        SCOPED_TRACE(path);
        ASSERT_NE(At(b, path), nullptr);
        EXPECT_EQ(At(b, path)->status, At(a, path)->status);
        EXPECT_EQ(At(b, path)->accessCount, At(a, path)->accessCount);
        EXPECT_EQ(At(b, path)->FileSize(), At(a, path)->FileSize());
        EXPECT_EQ(ChainTexts(At(b, path)), ChainTexts(At(a, path)));
    }
    EXPECT_EQ(At(b, "b.html")->FileSize(), 31u);
    EXPECT_EQ(linked.Lines().size(), direct.Lines().size());
}

TEST(WalkTest, IgnoreListCatchesByPrefix) {
    TempTree tree({{"docs/private/a.html", "<a href=x>"},
                   {"docs/private.html", "p"},
                   {"docs/privateer.txt", "t"},
                   {"docs/public.html", "<a href=private.html>"}});
    // As the profile gives the list: an empty item first, which must not catch everything.
    Settings settings = TestSettings();
    // The item is in capitals while the names on disk are in small letters, so the comparison must
    // ignore case. With no separator at its end it takes in the directory private, private.html
    // and privateer.txt alike, but not public.html.
    settings.ignoreDir = SplitList("," + tree.Path("docs/PRIVATE"));
    ScanFixture job(RootsAt(tree.Path("docs")), settings);
    LinkRecord* root = job.Walk();
    EXPECT_EQ(ChainTexts(root), (std::vector<std::string>{"public.html"}));
    // Ignored entries are left out of the directory's count as well as its chain.
    EXPECT_EQ(root->accessCount, 1u);
    // The link to private.html inside public.html is still parsed, but log lines name only what
    // the walk itself visits, so the word must not turn up in them.
    for (const std::string& line : job.Lines()) EXPECT_EQ(line.find("private"), std::string::npos);
}

TEST(WalkTest, MissingDocumentRootGivesOneLineAndNoEntries) {
    TempTree tree;
    ScanFixture job(tree.Path("nothing"));
    LinkRecord* root = job.Walk();
    // A root that cannot be listed is treated as an empty directory and not as a failed walk. The
    // DIRECTORY line is still there because it does not depend on the listing succeeding.
    EXPECT_EQ(job.walkResult, WalkResult::kComplete);
    EXPECT_EQ(root->FirstChild(), nullptr);
    EXPECT_EQ(root->accessCount, 0u);
    EXPECT_EQ(job.Lines(),
              (std::vector<std::string>{"DIRECTORY:" + tree.Path("nothing") + "/*.*"}));
}

TEST(WalkTest, TelnetNamedDocumentIsParsedWithItsPath) {
    // "TELNET" is a scheme only with its ":": the file keeps its name on disk.
    TempTree tree({{"docs/TELNET.HTML", "<a href=x.html>"}});
    ScanFixture job(tree.Path("docs"));
    LinkRecord* root = job.Walk();
    LinkRecord* r = At(root, "TELNET.HTML");
    ASSERT_NE(r, nullptr);
    // The extension is in capitals too, so this also holds the rule that a document is recognised
    // whatever the case of its extension.
    EXPECT_EQ(r->status, LLS_HTML);
    EXPECT_EQ(std::string(r->physical), tree.Path("docs/TELNET.HTML"));
    EXPECT_EQ(ChainTexts(r), (std::vector<std::string>{"x.html"}));
}

TEST(WalkTest, DepthLimitRecordsTheTooDeepDirectoryAndGoesOn) {
    TempTree tree;
    std::string rel = "docs";
    // The directory docs is level 1 and each pass adds one level, so after the loop rel names a
    // directory one level past the limit.
    for (unsigned level = 2; level <= kMaxWalkDepth + 1; ++level) rel += "/d";
    tree.Write(rel + "/deep.html", "<a href=x>");                  // level 51: not listed
    // Cutting two characters removes the last "/d" and gives the parent, the deepest directory
    // that may still be listed.
    tree.Write(rel.substr(0, rel.size() - 2) + "/last.txt", "x");  // level 50: listed
    tree.Write("docs/z.html", "<a href=d/>");                      // after the deep branch
    ScanFixture job(tree.Path("docs"));
    LinkRecord* root = job.Walk();
    EXPECT_EQ(job.walkResult, WalkResult::kDepthLimit);

    LinkRecord* r = root;
    // The root record stands for level 1, so this takes one step fewer than the loop that built
    // rel and stops at the deepest listed directory.
    for (unsigned level = 2; level <= kMaxWalkDepth; ++level) r = Under(r, "d");
    ASSERT_NE(r, nullptr);
    EXPECT_NE(Under(r, "last.txt"), nullptr);
    // The directory past the limit still gets a record from its parent's listing; only its
    // contents are left out, so deep.html must not appear under it.
    LinkRecord* tooDeep = Under(r, "d");
    ASSERT_NE(tooDeep, nullptr);
    EXPECT_EQ(tooDeep->status, LLS_DIRECTORY);
    EXPECT_EQ(tooDeep->accessCount, 0u);
    EXPECT_EQ(tooDeep->FirstChild(), nullptr);
    EXPECT_NE(At(root, "z.html"), nullptr);  // the walk went on

    std::vector<std::string> lines = job.Lines();
    std::string deepPath = tree.Path(rel);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Directory nesting too deep: " + deepPath), 1);
    // The depth is checked before the directory is announced: the message about nesting takes the
    // place of the DIRECTORY line and does not follow it.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "DIRECTORY:" + deepPath + "/*.*"), 0);

    // The next walk has every level at its disposal again.
    ScanFixture again(tree.Path("docs"));
    // A level count left over from the first walk would make this one stop earlier, so the
    // unwinding after the limit has to restore it.
    again.Walk();
    EXPECT_EQ(again.walkResult, WalkResult::kDepthLimit);
}

TEST(WalkTest, SymbolicLinksAreFollowedButLoopsNotEntered) {
    TempTree tree({{"docs/a/page.html", "<a href=../x.html>"}, {"outside/o.txt", "12"}});
    fs::create_directory_symlink("..", tree.Path("docs/a/up"));
    fs::create_directory_symlink(tree.Path("docs/a"), tree.Path("docs/a/self"));
    fs::create_directory_symlink(tree.Path("outside"), tree.Path("docs/out"));
    fs::create_symlink(tree.Path("outside/o.txt"), tree.Path("docs/link.txt"));
    fs::create_symlink(tree.Path("nowhere"), tree.Path("docs/dangling.html"));
    ScanFixture job(tree.Path("docs"));
    LinkRecord* root = job.Walk();
    EXPECT_EQ(job.walkResult, WalkResult::kComplete);
    for (const char* loop : {"a/up", "a/self"}) {
        SCOPED_TRACE(loop);
        LinkRecord* r = At(root, loop);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->status, LLS_DIRECTORY);
        EXPECT_EQ(r->accessCount, 0u);
        EXPECT_EQ(r->FirstChild(), nullptr);
    }
    EXPECT_EQ(At(root, "out/o.txt")->FileSize(), 2u);
    EXPECT_EQ(At(root, "link.txt")->FileSize(), 2u);
    LinkRecord* dangling = At(root, "dangling.html");  // listed: a document that cannot be read
    ASSERT_NE(dangling, nullptr);
    EXPECT_EQ(dangling->status, LLS_HTML);
    EXPECT_EQ(dangling->FirstChild(), nullptr);
    std::vector<std::string> lines = job.Lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("DIRECTORY:", 0) == 0; }),
              3);  // docs, docs/a, docs/out
}

TEST(WalkTest, EachDirectoryIsEnteredOnceHoweverManyLinksLeadToIt) {
    // Broke: only the walk path was remembered, so 22 levels of two links each walked 2^22
    // copies of the last level and ran out of memory.
    constexpr int kLevels = 22;
    TempTree tree({{"docs/index.html", "<a href=\"l0/index.html\">"}});
    for (int i = 0; i < kLevels; ++i) {
        std::string level = "docs/l" + std::to_string(i);
        tree.Write(level + "/index.html", "<a href=\"a/index.html\"><img src=\"b/x.gif\">");
        // The last level gets no links onward, so its directory holds index.html alone. That is
        // the reason for the count of 1 expected for it below.
        if (i + 1 < kLevels) {
            std::string next = "../l" + std::to_string(i + 1);
            fs::create_directory_symlink(next, tree.Path(level + "/a"));
            fs::create_directory_symlink(next, tree.Path(level + "/b"));
        }
    }
    ScanFixture job(tree.Path("docs"));
    LinkRecord* root = job.Walk();
    EXPECT_EQ(job.walkResult, WalkResult::kComplete);

    // Depth first in name order: l1 ... l21 are first reached through l0/a/a/...; every other
    // way to them is recorded as a directory without entries.
    std::string chain = "l0";
    for (int i = 1; i < kLevels; ++i) {
        SCOPED_TRACE(i);
        // At i = 1 this is l0/b, which leads to l1. The walk took l0/a first and went into l1
        // through it, so b finds the directory already entered.
        LinkRecord* again = At(root, chain + "/b");
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->status, LLS_DIRECTORY);
        EXPECT_EQ(again->accessCount, 0u);
        EXPECT_EQ(again->FirstChild(), nullptr);
        chain += "/a";
        LinkRecord* first = At(root, chain);
        ASSERT_NE(first, nullptr);
        // The three entries are a, b and index.html. The last level has only index.html.
        EXPECT_EQ(first->accessCount, i + 1 < kLevels ? 3u : 1u);
        // Even the real folder directly under docs stays empty: l0 sorts ahead of it, and the walk
        // reached it through l0 before coming to its own name.
        LinkRecord* real = At(root, "l" + std::to_string(i));
        ASSERT_NE(real, nullptr);
        EXPECT_EQ(real->status, LLS_DIRECTORY);
        EXPECT_EQ(real->accessCount, 0u);
    }
    std::vector<std::string> lines = job.Lines();
    auto count = [&](const char* prefix) {
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    };
    EXPECT_EQ(count("DIRECTORY:"), kLevels + 1);  // docs and each level once
    EXPECT_EQ(count("Processing:"), kLevels + 1);
    // Each level comes to about six records: index.html with its two links, a, b, and the entry
    // under docs. The bound of 176 leaves some room but fails at once if levels are copied.
    EXPECT_LT(job.tree.TotalRecords(), 8u * kLevels);  // a few records per level
}

TEST(WalkTest, LinksToTheDocumentRootOrAboveItAreRecordedNotEntered) {
    // Broke: a link to "/" or to a folder above the root walked the whole machine.
    TempTree tree({{"docs/index.html", "<a href=\"up/\">"}, {"beside/b.html", "<a href=x>"}});
    // The relative targets are resolved from docs, so "." is the root itself, ".." the tree around
    // it and "../.." the folder above that. Together with the absolute ones they reach the root or
    // an ancestor by different spellings, so comparing path texts would not be enough.
    std::vector<std::string> targets = {"/", "..", "../..", tree.Root(), tree.Path("docs"), "."};
    if (access("/proc/self/root", F_OK) == 0) targets.emplace_back("/proc/self/root");
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        // On the first pass there is nothing to remove, which is not an error; later passes must
        // clear the link because creating one over an existing name fails.
        fs::remove(tree.Path("docs/up"));
        fs::create_directory_symlink(target, tree.Path("docs/up"));
        ScanFixture job(tree.Path("docs"));
        LinkRecord* root = job.Walk();
        EXPECT_EQ(job.walkResult, WalkResult::kComplete);
        // The two entries are index.html and up: the link counts as an entry even though it is not
        // entered.
        EXPECT_EQ(root->accessCount, 2u);
        LinkRecord* up = At(root, "up");
        ASSERT_NE(up, nullptr);
        EXPECT_EQ(up->status, LLS_DIRECTORY);
        EXPECT_EQ(up->accessCount, 0u);
        EXPECT_EQ(up->FirstChild(), nullptr);
        // The whole list is compared, so a single extra line from behind the link fails the test.
        EXPECT_EQ(job.Lines(), (std::vector<std::string>{
                                   "DIRECTORY:" + tree.Path("docs") + "/*.*",
                                   "Processing:" + tree.Path("docs/index.html"),
                               }));
    }
}

TEST(WalkTest, ALinkToProcSelfIsWalkedOnceAndEnds) {
    // Broke: /proc/self/root leads to "/", and from there into every process's folder.
    if (access("/proc/self/root", F_OK) != 0) GTEST_SKIP() << "no /proc here";
    TempTree tree({{"docs/index.html", "<a href=\"self/\">"}});
    fs::create_directory_symlink("/proc/self", tree.Path("docs/self"));
    // The current directory is the tree, above the root: /proc/self/cwd must not be entered
    // either (any other folder would be entered once, as every folder outside the root is).
    std::string before = fs::current_path();
    // The current directory belongs to the whole process, so it is put back straight after the
    // walk, before the first ASSERT that could leave the test early.
    fs::current_path(tree.Root());
    ScanFixture job(tree.Path("docs"));
    LinkRecord* root = job.Walk();
    fs::current_path(before);
    EXPECT_EQ(job.walkResult, WalkResult::kComplete);
    for (const char* path : {"self/root", "self/cwd"}) {
        SCOPED_TRACE(path);
        LinkRecord* r = At(root, path);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->status, LLS_DIRECTORY);
        EXPECT_EQ(r->accessCount, 0u);
    }
    std::string below = "DIRECTORY:" + tree.Path("docs");
    std::size_t directories = 0;
    for (const std::string& line : job.Lines()) {
        if (line.rfind("DIRECTORY:", 0) != 0) continue;
        ++directories;
        // Lines give the path by which a directory was reached, not the resolved one, so even
        // folders of /proc must appear below docs.
        ASSERT_EQ(line.rfind(below, 0), 0u) << line;
        std::string inside = line.substr(below.size());
        EXPECT_EQ(inside.find("/root/"), std::string::npos) << line;
        EXPECT_EQ(inside.find("/cwd/"), std::string::npos) << line;
    }
    // The number depends on the threads the process has at the time, so this is a loose upper
    // bound and not an exact count.
    EXPECT_LT(directories, 2000u);  // a few folders per thread of this process
}

TEST(WalkTest, UnreadableDirectoryAndDocumentAreRecordedEmpty) {
    TempTree tree({{"docs/locked/a.html", "x"},
                   {"docs/secret.html", "<a href=x.html>"},
                   {"docs/z.html", "<a href=y.html>"}});
    const auto readable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                          fs::perms::others_read | fs::perms::others_exec;
    // The other user must be able to pass through the tree's top folder; otherwise the walk would
    // already fail at docs and say nothing about the entries in it.
    fs::permissions(tree.Root(), readable);
    fs::permissions(tree.Path("docs/locked"), fs::perms::owner_all);
    fs::permissions(tree.Path("docs/secret.html"), fs::perms::owner_read);
    ScanFixture job(tree.Path("docs"));
    // Root may read everything: then walk as another user on a thread of its own. Only this
    // thread's effective user changes (the raw system call, not the process-wide wrapper).
    bool walked = false;
    std::thread walker([&] {
        bool asRoot = geteuid() == 0;
        // The value -1 leaves an id as it is, so the real and saved ids stay root's, and that is
        // what allows the switch back after the walk. If the change is refused, walked stays false
        // and the test is skipped.
        if (asRoot && syscall(SYS_setresuid, -1, 65534, -1) != 0) return;
        job.Walk();
        walked = true;
        if (asRoot) (void)syscall(SYS_setresuid, -1, 0, -1);
    });
    // The join must come before walked and job.root are read, as both are written on the other
    // thread.
    walker.join();
    if (!walked) GTEST_SKIP() << "cannot walk as a user without root's rights here";
    LinkRecord* root = job.root;
    ASSERT_NE(root, nullptr);
    LinkRecord* locked = At(root, "locked");
    ASSERT_NE(locked, nullptr);
    EXPECT_EQ(locked->status, LLS_DIRECTORY);
    EXPECT_EQ(locked->accessCount, 0u);
    EXPECT_EQ(locked->FirstChild(), nullptr);
    LinkRecord* secret = At(root, "secret.html");
    ASSERT_NE(secret, nullptr);
    EXPECT_EQ(secret->status, LLS_HTML);
    EXPECT_EQ(secret->FirstChild(), nullptr);
    // This document sorts after both of the others, so its link shows that the walk carried on
    // past them.
    EXPECT_EQ(ChainTexts(At(root, "z.html")), (std::vector<std::string>{"y.html"}));
    std::vector<std::string> lines = job.Lines();
    // The directory is announced even though its listing fails, just as a missing document root
    // is.
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "DIRECTORY:" + tree.Path("docs/locked") + "/*.*"),
        lines.end());
}

TEST(WalkTest, DocumentLargerThanTheBufferPoolIsKeptWithoutLinks) {
    // 32 units give a document buffer pool of 131,072 bytes.
    std::string big = "<a href=big-link.html>" + std::string(200000, 'x');
    TempTree tree({{"docs/a.html", "<a href=a1.html>"},
                   {"docs/big.html", big},
                   {"docs/c.html", "<a href=c1.html>"}});
    ScanFixture job(tree.Path("docs"), "", "http://www.example.org", 32);
    LinkRecord* root = job.Walk();
    EXPECT_EQ(job.walkResult, WalkResult::kComplete);
    LinkRecord* r = At(root, "big.html");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->status, LLS_HTML);
    EXPECT_EQ(r->accessCount, 0u);
    EXPECT_EQ(r->FirstChild(), nullptr);
    EXPECT_EQ(r->FileSize(), big.size());
    EXPECT_EQ(ChainTexts(At(root, "c.html")), (std::vector<std::string>{"c1.html"}));
    std::vector<std::string> lines = job.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Out of memory in ProcessHTML"), 1);
    // Broke: the error line named no document. The next line does.
    auto oom = std::find(lines.begin(), lines.end(), "Out of memory in ProcessHTML");
    ASSERT_NE(oom, lines.end());
    ASSERT_NE(oom + 1, lines.end());
    EXPECT_EQ(*(oom + 1), "Document not read, larger than the document pool (raise MemAlloc): " +
                              tree.Path("docs/big.html"));
}

// Forty documents, each with one link of 60,000 characters: a block of the record list of 32
// units (2.6 MB) holds about 20 of their records (text and file name).
void WriteLongLinkSite(TempTree& tree) {
    for (int i = 0; i < 40; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "docs/d%02d/p.html", i);
        tree.Write(name, "<a href=" + std::string(60000, static_cast<char>('a' + i % 26)) +
                             std::to_string(i) + ">");
    }
}

// Broke: the record list was one pool of a fixed size, so the default profile ran out of
// records after 35,000 of 100,000 documents and the report covered a third of the site.
TEST(WalkTest, RecordsThatOutgrowTheFirstBlockGetMoreBlocks) {
    TempTree tree;
    WriteLongLinkSite(tree);
    ScanFixture job(tree.Path("docs"), "", "http://www.example.org", 32);
    LinkRecord* root = job.Walk();
    EXPECT_EQ(job.walkResult, WalkResult::kComplete);
    EXPECT_GT(job.tree.BlockCount(), 1u);
    for (const std::string& line : job.Lines()) EXPECT_EQ(line.find("Out of memory"), line.npos);
    std::vector<std::string> entries = ChainTexts(root);
    ASSERT_EQ(entries.size(), 40u);
    for (int i = 0; i < 40; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "d%02d/p.html", i);
        SCOPED_TRACE(name);
        std::vector<std::string> links = ChainTexts(At(root, name));
        ASSERT_EQ(links.size(), 1u);
        EXPECT_EQ(links[0],
                  std::string(60000, static_cast<char>('a' + i % 26)) + std::to_string(i));
    }
}

TEST(WalkTest, RunningOutOfRecordsKeepsWhatWasCollected) {
    TempTree tree;
    WriteLongLinkSite(tree);
    ScanFixture job(tree.Path("docs"), "", "http://www.example.org", 32);
    job.tree.LimitReservation(job.tree.ReservedBytes());  // the machine has no more
    LinkRecord* root = job.Walk();
    EXPECT_EQ(job.walkResult, WalkResult::kNoMemory);
    std::vector<std::string> lines = job.Lines();
    EXPECT_EQ(lines.back(), "Out of memory in SearchHTML");
    std::vector<std::string> entries = ChainTexts(root);
    ASSERT_GT(entries.size(), 5u);
    ASSERT_LT(entries.size(), 40u);
    EXPECT_EQ(root->accessCount, entries.size());
    EXPECT_EQ(ChainTexts(At(root, "d00/p.html")).size(), 1u);  // earlier documents keep links
}

TEST(WalkTest, CancelUnwindsAndTheNextWalkStartsAtLevelOne) {
    TempTree tree({{"docs/a/b/c.html", "<a href=x>"}});
    {
        ScanFixture job(tree.Path("docs"));
        // The request is already set when the walk begins, so the exception must come from the
        // walk's own check and not from any timing.
        job.cancel.Cancel();
        EXPECT_THROW(job.Walk(), JobCancelled);
    }
    ScanFixture job(tree.Path("docs"));
    LinkRecord* root = job.Walk();
    EXPECT_EQ(job.walkResult, WalkResult::kComplete);
    EXPECT_NE(At(root, "a/b/c.html"), nullptr);
}

TEST(WalkTest, CancelWhileDocumentsAreReadAheadStopsTheThreadsAndTheWalk) {
    // The threads that read ahead must stop with the walk: a thread left running, or joined
    // only after it, would end the program or outlive the records it writes into.
    TempTree tree;
    for (int d = 0; d < 40; ++d) {
        std::string dir = "docs/d" + std::to_string(d);
        for (int p = 0; p < 50; ++p) {
            std::string name = dir + "/p";
            name += std::to_string(p);
            name += ".html";
            // The three targets differ, so each document gets three child records; the last check
            // of this test relies on that.
            tree.Write(name, "<a href=../d0/p0.html>x</a><img src=i.gif><a href=/missing.html>");
        }
    }
    ASSERT_EQ(setenv("VEXLINK_PARSE_THREADS", "4", 1), 0);  // also on a machine with one core
    {
        ScanFixture job(tree.Path("docs"));
        ScanProgress progress;
        job.scan.progress = &progress;
        std::atomic<bool> walkEnded{false};
        // Waiting for 20 documents makes the cancel arrive while work is under way. The second
        // condition ends the wait if the walk stops before it gets that far.
        std::thread canceller([&] {
            while (progress.documents.load() < 20 && !walkEnded.load()) std::this_thread::yield();
            job.cancel.Cancel();
        });
        // This has to be EXPECT and not ASSERT: leaving the test here would destroy a thread that
        // has not been joined, and that ends the program.
        EXPECT_THROW(job.Walk(), JobCancelled);
        // Set before the join, or the other thread could wait for its 20 documents forever.
        walkEnded = true;
        canceller.join();
        // The tree holds 40 times 50, or 2,000 documents, so a lower number shows that the walk
        // stopped partway.
        EXPECT_LT(progress.documents.load(), 2000u);
    }
    ScanFixture job(tree.Path("docs"));
    LinkRecord* root = job.Walk();
    // The setting has to last through the second walk as well, and is taken away so that later
    // tests in this process do not inherit it.
    unsetenv("VEXLINK_PARSE_THREADS");
    EXPECT_EQ(job.walkResult, WalkResult::kComplete);
    EXPECT_EQ(ChainTexts(At(root, "d39/p49.html")).size(), 3u);
}

TEST(FileSetTest, JoinsWithOneSeparator) {
    // A separator is added only where the directory does not already end in one. An empty
    // directory therefore gives the same result as "/".
    EXPECT_EQ(FileSet("/srv/www", "a.html"), "/srv/www/a.html");
    EXPECT_EQ(FileSet("/srv/www/", "a.html"), "/srv/www/a.html");
    EXPECT_EQ(FileSet("/", "*.*"), "/*.*");
    EXPECT_EQ(FileSet("", "*.*"), "/*.*");
}

}  // namespace
