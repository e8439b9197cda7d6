// Hostile trees: binary documents, huge documents, endless tags, odd names, special files. The
// walk must record them all and end, without a crash or a hang.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "scan/walk.h"
#include "support/search_fixture.h"
#include "support/temp_tree.h"

namespace {

// The fixed seed gives the same bytes on every run, so a failure can be repeated. Each byte is the
// low 8 bits of one draw, so all 256 values can occur, NUL included.
std::string RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(gen() & 0xFF);
    return bytes;
}

TEST(HostileWalkTest, BinaryDocumentsAndSpecialFiles) {
    std::string binary = RandomBytes(1 << 20, 7);
    // The second copy has no NUL at which a parser could stop early, so the whole megabyte must be
    // scanned. About one byte in 256 was NUL, which adds some 4,096 tag starts.
    std::string noNul = binary;
    for (char& c : noNul) {
        if (c == '\0') c = '<';  // many tags, some without an end
    }
    TempTree tree({{"docs/binary.html", binary},
                   {"docs/nonul.html", noNul},
                   {"docs/z.html", "<a href=after.html>"}});
    // Opening a FIFO for reading blocks until a writer comes, and there is none here. A walk that
    // opened it like a plain file would hang.
    ASSERT_EQ(mkfifo(tree.Path("docs/pipe.html").c_str(), 0644), 0);
    ScanFixture job(tree.Path("docs"));
    LinkRecord* root = job.Walk();
    EXPECT_EQ(job.walkResult, WalkResult::kComplete);
    EXPECT_EQ(ChainTexts(root),
              (std::vector<std::string>{"binary.html", "nonul.html", "pipe.html", "z.html"}));
    EXPECT_EQ(At(root, "pipe.html")->status, LLS_HTML);  // a FIFO is not read: no links
    EXPECT_EQ(At(root, "pipe.html")->FirstChild(), nullptr);
    // z.html sorts after the other three, so its link shows that the walk got past them.
    EXPECT_EQ(ChainTexts(At(root, "z.html")), (std::vector<std::string>{"after.html"}));
}

TEST(HostileWalkTest, FiftyMegabyteDocument) {
    std::string text;
    text.reserve(50u << 20);
    // Each round adds about 1,030 bytes, so 50 MiB takes some 50,900 rounds. The link names repeat
    // after 500, which gives 500 distinct links but more than 40,000 occurrences, and accessCount
    // counts the occurrences.
    for (int i = 0; text.size() < (50u << 20); ++i) {
        text += "<p>" + std::string(1000, 'w') + " <a href=\"p" + std::to_string(i % 500) +
                ".html\">x</a>\n";
    }
    TempTree tree({{"docs/big.html", text}, {"docs/p1.html", "<a href=big.html>"}});
    // 16,384 units: a document buffer pool of 64 MiB, enough for the document.
    ScanFixture job(tree.Path("docs"), "", "http://www.example.org", 16384);
    LinkRecord* root = job.Walk();
    EXPECT_EQ(job.walkResult, WalkResult::kComplete);
    LinkRecord* big = At(root, "big.html");
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(ChainTexts(big).size(), 500u);
    EXPECT_GT(big->accessCount, 40000u);
    EXPECT_EQ(big->FileSize(), text.size());
    // Of the 500 targets only p1.html is on disk, so one link of each kind is looked at.
    EXPECT_EQ(At(root, "big.html/p1.html")->status & LLS_NOTFOUND, 0u);
    EXPECT_NE(At(root, "big.html/p2.html")->status & LLS_NOTFOUND, 0u);
}

TEST(HostileWalkTest, DocumentThatIsOneLongTag) {
    // Three ways to stretch a tag: a huge attribute before HREF, a huge HREF value, and a tag that
    // never ends. In the last, a parser that searched for ">" anew from each of the 2^23 "<"
    // characters would take about 2^45 steps and seem to hang.
    std::string longName = "<a " + std::string(8u << 20, 'h') + " HREF=tail.html>";
    std::string longValue = "<A HREF=\"" + std::string(4u << 20, 'v') + "\">";
    std::string noEnd = "<a href=x.html " + std::string(8u << 20, '<');
    TempTree tree({{"docs/a.html", longName}, {"docs/b.html", longValue}, {"docs/c.html", noEnd}});
    // At 4,096 bytes a unit this gives a document pool of 16 MiB, enough for the documents of 8
    // MiB.
    ScanFixture job(tree.Path("docs"), "", "http://www.example.org", 4096);
    LinkRecord* root = job.Walk();
    EXPECT_EQ(job.walkResult, WalkResult::kComplete);
    EXPECT_EQ(ChainTexts(At(root, "a.html")), (std::vector<std::string>{"tail.html"}));
    std::vector<std::string> b = ChainTexts(At(root, "b.html"));
    ASSERT_EQ(b.size(), 1u);
    // The link text is kept in full, all 4,194,304 characters. No file can have such a name, so
    // the link must count as not found.
    EXPECT_EQ(b[0].size(), 4u << 20);
    EXPECT_NE(At(root, "b.html")->firstChild, nullptr);
    EXPECT_NE(At(root, "b.html")->FirstChild()->status & LLS_NOTFOUND, 0u);
    EXPECT_EQ(At(root, "c.html")->FirstChild(), nullptr);  // no ">": no links
}

TEST(HostileWalkTest, OddNames) {
    const std::vector<std::string> names = {
        "a b.html",          "q\"uote'.html", "new\nline.html",  "tab\there.html",
        "\xff\xfe\x80.html", "#hash.html",    "per%20cent.html", "what?.html"};
    TempTree tree;
    for (const std::string& name : names) {
        // The first link reaches "a b.html" only if %20 is decoded. The second repeats the
        // document's own name with its quotes, "#" or "?" unescaped; it is there to be survived,
        // and its record is not checked.
        tree.Write("docs/" + name, "<a href=\"a%20b.html\"> <a href='" + name + "'>");
    }
    tree.Write("docs/dir with space/\xc3\xa9t\xc3\xa9.html", "<a href=\"../a b.html\">");
    ScanFixture job(tree.Path("docs"));
    LinkRecord* root = job.Walk();
    EXPECT_EQ(job.walkResult, WalkResult::kComplete);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        LinkRecord* r = At(root, name);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->status, LLS_HTML);
        // The record keeps the link as written, so it is looked up with %20, while the test on
        // disk uses the decoded name.
        LinkRecord* decoded = Under(r, "a%20b.html");
        ASSERT_NE(decoded, nullptr);
        EXPECT_EQ(decoded->status & LLS_NOTFOUND, 0u);
    }
    // Physical names keep the bytes of the names on disk.
    EXPECT_EQ(std::string(At(root, "\xff\xfe\x80.html")->physical),
              tree.Path("docs/\xff\xfe\x80.html"));
    EXPECT_EQ(std::string(At(root, "new\nline.html")->physical), tree.Path("docs/new\nline.html"));
    EXPECT_NE(At(root, "dir with space/\xc3\xa9t\xc3\xa9.html"), nullptr);
}

TEST(HostileWalkTest, HugeDirectory) {
    TempTree tree;
    for (int i = 0; i < 20000; ++i) tree.Write("docs/f" + std::to_string(i) + ".txt", "");
    ScanFixture job(tree.Path("docs"));
    LinkRecord* root = job.Walk();
    EXPECT_EQ(root->accessCount, 20000u);
    std::vector<std::string> names = ChainTexts(root);
    // The order is by bytes, not by number: f1.txt, f10.txt and f100.txt all come before f2.txt.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

TEST(HostileWalkTest, DirectoryPathLongerThanTheLocationField) {
    TempTree tree;
    // A name of 200 characters is allowed by the file system, but two of them in one path exceed
    // what the walk can store. The outer directory still fits and is listed; the inner one gets a
    // record without entries.
    std::string longDir(200, 'L');
    tree.Write("docs/" + longDir + "/" + longDir + "/a.html", "<a href=x>");
    tree.Write("docs/z.html", "<a href=y.html>");
    ScanFixture job(tree.Path("docs"));
    LinkRecord* root = job.Walk();
    EXPECT_EQ(job.walkResult, WalkResult::kPathTooLong);
    LinkRecord* outer = At(root, longDir);
    ASSERT_NE(outer, nullptr);
    LinkRecord* inner = Under(outer, longDir);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->status, LLS_DIRECTORY);
    EXPECT_EQ(inner->FirstChild(), nullptr);
    // z.html sorts after the long branch: the walk reports the path and goes on with the rest of
    // the tree.
    EXPECT_NE(At(root, "z.html"), nullptr);
    std::vector<std::string> lines = job.Lines();
    std::string innerPath = tree.Path("docs/" + longDir + "/" + longDir);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Directory path too long: " + innerPath), 1);
}

TEST(HostileWalkTest, SizesBeyondFourGigabytesAreClamped) {
    TempTree tree({{"docs/huge.bin", ""}, {"docs/huge.html", ""}, {"docs/z.html", "<a href=y>"}});
    // 5 GiB is 5,368,709,120, above the 32-bit maximum of 4,294,967,295. Plain truncation to 32
    // bits would give 1 GiB, a believable but wrong size, hence the check for 0xFFFFFFFF.
    const off_t fiveGiB = off_t{5} << 30;  // sparse: no space is taken
    ASSERT_EQ(truncate(tree.Path("docs/huge.bin").c_str(), fiveGiB), 0);
    ASSERT_EQ(truncate(tree.Path("docs/huge.html").c_str(), fiveGiB), 0);
    ScanFixture job(tree.Path("docs"));
    LinkRecord* root = job.Walk();
    EXPECT_EQ(job.walkResult, WalkResult::kComplete);
    EXPECT_EQ(At(root, "huge.bin")->FileSize(), 0xFFFFFFFFu);
    EXPECT_EQ(At(root, "huge.html")->FileSize(), 0xFFFFFFFFu);
    EXPECT_EQ(At(root, "huge.html")->status, LLS_HTML);
    EXPECT_EQ(At(root, "huge.html")->FirstChild(), nullptr);
    EXPECT_EQ(ChainTexts(At(root, "z.html")), (std::vector<std::string>{"y"}));
    std::vector<std::string> lines = job.Lines();
    // One message for two huge files: huge.bin is not a document, so the walk does not try to load
    // it. A document that does not fit loses its links, yet the walk still counts as complete.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Out of memory in ProcessHTML"), 1);
}

}  // namespace
