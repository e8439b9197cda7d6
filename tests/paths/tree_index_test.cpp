// The in-memory index of the document tree: its answers against stat()'s on a real tree, alone
// and shared by several threads.
#include "paths/tree_index.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <latch>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "paths/link_mapping.h"
#include "support/temp_tree.h"

namespace {

using namespace std::string_view_literals;
namespace fs = std::filesystem;

// What stat() says of a name, as the lookups before the index answered.
FileKind StatKind(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return FileKind::kNone;
    return S_ISDIR(st.st_mode) ? FileKind::kDirectory : FileKind::kFile;
}

class TreeIndexTest : public ::testing::Test {
  protected:
    TreeIndexTest()
        : tree_({{"docs/index.html", "i"},
                 {"docs/LMpar.html", "upper"},
                 {"docs/lmpar.html", "lower"},
                 {"docs/.hidden.html", "h"},
                 {"docs/.hid/inner.html", "hi"},
                 {"docs/sub/index.htm", "s"},
                 {"docs/sub/deep/page.html", "p"},
                 {"docs/empty/", ""},
                 {"docs/a.html", "a"},
                 {"docs/locked/secret.html", "l"},
                 {"docs/noread/inner.html", "n"},
                 {"docs/nosearch/inner.html", "n"}}) {
        fs::create_symlink("sub/deep/page.html", tree_.Path("docs/to-file"));
        fs::create_symlink("sub", tree_.Path("docs/to-dir"));
        fs::create_symlink(tree_.Path("docs/sub"), tree_.Path("docs/to-abs-dir"));
        fs::create_symlink("to-dir", tree_.Path("docs/to-link"));  // a link to a link
        fs::create_symlink("missing.html", tree_.Path("docs/dangling"));
        fs::create_symlink("loop", tree_.Path("docs/loop"));
        EXPECT_EQ(mkfifo(tree_.Path("docs/fifo").c_str(), 0600), 0);
        // Taken away last: TempTree gives the rights back before it removes the tree.
        EXPECT_EQ(chmod(tree_.Path("docs/locked").c_str(), 0), 0);
        EXPECT_EQ(chmod(tree_.Path("docs/noread").c_str(), 0311), 0);    // search, no listing
        EXPECT_EQ(chmod(tree_.Path("docs/nosearch").c_str(), 0644), 0);  // listing, no search
    }

    struct Row {
        std::string_view path;  // "$R" stands for the tree's root
        FileKind stat;          // what stat() says (as a user other than root)
        bool needsNonRoot = false;
    };

    std::string Expand(std::string_view pattern) const {
        std::string out(pattern);
        for (std::size_t at = out.find("$R"); at != std::string::npos; at = out.find("$R")) {
            out.replace(at, 2, tree_.Root());
        }
        return out;
    }

    // The rows this user can check: those about missing rights only when rights are checked.
    std::vector<Row> Rows() const {
        const Row rows[] = {
            // Nested directories, files and missing names.
            {"$R/docs", FileKind::kDirectory},
            {"$R/docs/index.html", FileKind::kFile},
            {"$R/docs/sub/deep", FileKind::kDirectory},
            {"$R/docs/sub/deep/page.html", FileKind::kFile},
            {"$R/docs/empty", FileKind::kDirectory},
            {"$R/docs/missing.html", FileKind::kNone},
            {"$R/docs/missing/page.html", FileKind::kNone},
            {"$R/docs/empty/missing.html", FileKind::kNone},
            // Exact letter case: twins are two files, other spellings none.
            {"$R/docs/LMpar.html", FileKind::kFile},
            {"$R/docs/lmpar.html", FileKind::kFile},
            {"$R/docs/LMPAR.html", FileKind::kNone},
            {"$R/docs/Lmpar.html", FileKind::kNone},
            {"$R/DOCS/index.html", FileKind::kNone},
            // Hidden names, last and in the middle (FindFileDir hides only the last).
            {"$R/docs/.hidden.html", FileKind::kFile},
            {"$R/docs/.hid", FileKind::kDirectory},
            {"$R/docs/.hid/inner.html", FileKind::kFile},
            {"$R/docs/.hid/", FileKind::kDirectory},
            // Symbolic links to files and directories, through them, dangling and looping.
            {"$R/docs/to-file", FileKind::kFile},
            {"$R/docs/to-file/", FileKind::kNone},
            {"$R/docs/to-file/x.html", FileKind::kNone},
            {"$R/docs/to-dir", FileKind::kDirectory},
            {"$R/docs/to-dir/", FileKind::kDirectory},
            {"$R/docs/to-dir/index.htm", FileKind::kFile},
            {"$R/docs/to-dir/deep/page.html", FileKind::kFile},
            {"$R/docs/to-dir/missing.html", FileKind::kNone},
            {"$R/docs/to-dir/../index.html", FileKind::kFile},  // ".." of the link's target
            {"$R/docs/to-abs-dir/deep", FileKind::kDirectory},
            {"$R/docs/to-link/deep/page.html", FileKind::kFile},
            {"$R/docs/dangling", FileKind::kNone},
            {"$R/docs/dangling/x", FileKind::kNone},
            {"$R/docs/loop", FileKind::kNone},
            {"$R/docs/loop/x", FileKind::kNone},
            // A FIFO is a file; a file used as a directory is nothing.
            {"$R/docs/fifo", FileKind::kFile},
            {"$R/docs/fifo/x", FileKind::kNone},
            {"$R/docs/a.html/", FileKind::kNone},
            {"$R/docs/a.html/x", FileKind::kNone},
            {"$R/docs/a.html/..", FileKind::kNone},
            // Trailing, repeated "/", "." and ".." components.
            {"$R/docs/sub/", FileKind::kDirectory},
            {"$R/docs/sub//", FileKind::kDirectory},
            {"$R/docs//sub/index.htm", FileKind::kFile},
            {"$R//docs/index.html", FileKind::kFile},
            {"$R/docs/./index.html", FileKind::kFile},
            {"$R/docs/sub/.", FileKind::kDirectory},
            {"$R/docs/sub/..", FileKind::kDirectory},
            {"$R/docs/sub/../index.html", FileKind::kFile},
            {"$R/docs/missing/../index.html", FileKind::kNone},
            {"$R/docs/.", FileKind::kDirectory},
            // The end of the name is its first NUL, as for stat().
            {"$R/docs/index.html\0/x"sv, FileKind::kFile},
            {"$R/docs/sub\0"sv, FileKind::kDirectory},
            // Outside the tree, and relative names (taken from the working directory).
            {"/", FileKind::kDirectory},
            {"//", FileKind::kDirectory},
            {"/dev/null", FileKind::kFile},
            {"/dev/null/x", FileKind::kNone},
            {"/no-such-vexlink-name/x", FileKind::kNone},
            {"$R", FileKind::kDirectory},
            {"$R/..", FileKind::kDirectory},
            {".", FileKind::kDirectory},
            {"no-such-vexlink-name", FileKind::kNone},
            {"", FileKind::kNone},
            // Missing rights: what stat() says to a user other than root.
            {"$R/docs/locked", FileKind::kDirectory, true},
            {"$R/docs/locked/secret.html", FileKind::kNone, true},
            {"$R/docs/locked/", FileKind::kDirectory, true},
            {"$R/docs/noread/inner.html", FileKind::kFile, true},
            {"$R/docs/noread/missing.html", FileKind::kNone, true},
            {"$R/docs/nosearch", FileKind::kDirectory, true},
            {"$R/docs/nosearch/inner.html", FileKind::kNone, true},
        };
        std::vector<Row> out;
        for (const Row& row : rows) {
            if (!row.needsNonRoot || geteuid() != 0) out.push_back(row);
        }
        return out;
    }

    TempTree tree_;
};

TEST_F(TreeIndexTest, AnswersAsStatDoesInEveryOrder) {
    // The index lists each directory once and answers from memory: it must say what stat()
    // says for every name, whichever lookup listed a directory first.
    const std::vector<Row> rows = Rows();
    for (const Row& row : rows) {
        SCOPED_TRACE(Expand(row.path));
        ASSERT_EQ(StatKind(Expand(row.path)), row.stat) << "the fixture is not as written";
    }
    TreeIndex forward;
    TreeIndex backward;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const Row& last = rows[rows.size() - 1 - i];
        std::string path = Expand(row.path);
        SCOPED_TRACE(path);
        TreeIndex alone;
        EXPECT_EQ(alone.Find(path), row.stat);
        EXPECT_EQ(forward.Find(path), row.stat);
        EXPECT_EQ(backward.Find(Expand(last.path)), last.stat) << Expand(last.path);
    }
    // A second round answers the same from memory.
    for (const Row& row : rows) {
        SCOPED_TRACE(Expand(row.path));
        EXPECT_EQ(forward.Find(Expand(row.path)), row.stat);
    }
}

TEST_F(TreeIndexTest, FindFileDirInAScopeAnswersAsWithoutOne) {
    // FindFileDir keeps its own rules (one trailing "/" cut, a hidden last name never found)
    // whether it asks the index or stat().
    const std::vector<Row> rows = Rows();
    std::vector<FileKind> plain;
    ASSERT_EQ(FileLookupScope::Current(), nullptr);
    for (const Row& row : rows) plain.push_back(FindFileDir(Expand(row.path)));
    EXPECT_EQ(FindFileDir(Expand("$R/docs/.hidden.html")), FileKind::kNone);
    EXPECT_EQ(FindFileDir(Expand("$R/docs/.hid/inner.html")), FileKind::kFile);

    TreeIndex shared;
    for (int pass = 0; pass < 2; ++pass) {
        FileLookupScope own;
        FileLookupScope inShared(shared);
        EXPECT_EQ(FileLookupScope::Current(), &shared);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(Expand(rows[i].path));
            EXPECT_EQ(FindFileDir(Expand(rows[i].path)), plain[i]);
        }
    }
    EXPECT_EQ(FileLookupScope::Current(), nullptr);
}

TEST_F(TreeIndexTest, ScopesInstallTheirIndexOnTheirThreadOnly) {
    TreeIndex shared;
    {
        FileLookupScope outer;
        TreeIndex* own = FileLookupScope::Current();
        ASSERT_NE(own, nullptr);
        EXPECT_NE(own, &shared);
        {
            FileLookupScope inner(shared);
            EXPECT_EQ(FileLookupScope::Current(), &shared);
            std::thread([] { EXPECT_EQ(FileLookupScope::Current(), nullptr); }).join();
        }
        EXPECT_EQ(FileLookupScope::Current(), own);
    }
    EXPECT_EQ(FileLookupScope::Current(), nullptr);
}

TEST_F(TreeIndexTest, LookupsInListedDirectoriesNeitherStatNorGrow) {
    // The point of the index: once a directory is listed, any name in it, found or not, costs
    // no system call and no memory.
    TreeIndex index;
    ASSERT_EQ(index.Find(tree_.Path("docs/sub/deep/page.html")), FileKind::kFile);
    ASSERT_EQ(index.Find(tree_.Path("docs/index.html")), FileKind::kFile);
    const TreeIndex::Totals before = index.Counts();
    EXPECT_GT(before.directoriesListed, 0u);
    for (int i = 0; i < 2000; ++i) {
        std::string name = "docs/missing" + std::to_string(i) + ".html";
        EXPECT_EQ(index.Find(tree_.Path(name)), FileKind::kNone);
        EXPECT_EQ(index.Find(tree_.Path("docs/sub/deep/page.html")), FileKind::kFile);
        EXPECT_EQ(index.Find(tree_.Path("docs/sub/")), FileKind::kDirectory);
    }
    const TreeIndex::Totals after = index.Counts();
    EXPECT_EQ(after.directoriesListed, before.directoriesListed);
    EXPECT_EQ(after.entries, before.entries);
    EXPECT_EQ(after.statCalls, before.statCalls);
    EXPECT_EQ(after.pathsAskedOfStat, before.pathsAskedOfStat);

    // A name that falls back to stat() is asked once.
    std::string through = tree_.Path("docs/to-dir/deep/page.html");
    EXPECT_EQ(index.Find(through), FileKind::kFile);
    const TreeIndex::Totals once = index.Counts();
    EXPECT_EQ(index.Find(through), FileKind::kFile);
    EXPECT_EQ(index.Counts().statCalls, once.statCalls);
    EXPECT_EQ(index.Counts().pathsAskedOfStat, once.pathsAskedOfStat);
}

// The names readdir() gives for dir, "." and ".." left out, sorted; null when it cannot
// list it.
std::optional<std::vector<std::string>> ReadNames(const std::string& dir) {
    DIR* stream = opendir(dir.c_str());
    if (stream == nullptr) return std::nullopt;
    std::vector<std::string> names;
    while (const dirent* e = readdir(stream)) {
        std::string_view name(e->d_name);
        if (name != "." && name != "..") names.emplace_back(name);
    }
    closedir(stream);
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(TreeIndexTest, ListingsAreTheDirectorysNamesOrRefusedWhereStatWouldBeAsked) {
    // The walk takes its listings from here: every name, hidden ones too (the walk hides
    // them), listed once however often asked and whatever Find listed before, and no answer
    // where the index does not keep the directory (the walk then reads it itself).
    const struct {
        std::string_view path;
        bool answers;
    } rows[] = {
        {"$R/docs", true},
        {"$R/docs/", true},
        {"$R/docs/sub/deep", true},
        {"$R/docs/.hid", true},
        {"$R/docs/empty", true},
        {"$R", true},
        {"/", true},
        {"$R/docs/to-dir", false},       // through a symbolic link
        {"$R/docs/to-dir/deep", false},  // below one
        {"$R/docs/a.html", false},       // a file
        {"$R/docs/fifo", false},         // a FIFO
        {"$R/docs/missing", false},      // nothing
        {"$R/docs//sub", false},         // an empty component
        {"$R/docs/./sub", false},        // "."
        {"$R/docs/sub/../sub", false},   // ".."
        {"", false},
    };
    TreeIndex index;
    ASSERT_EQ(index.Find(tree_.Path("docs/sub/index.htm")), FileKind::kFile);
    std::size_t listedAfterFirstPass = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& row : rows) {
            std::string dir = Expand(row.path);
            SCOPED_TRACE(dir);
            std::vector<std::string_view> listed{"kept"};
            ASSERT_EQ(index.ListNames(dir, &listed), row.answers);
            if (!row.answers) {
                EXPECT_EQ(listed.size(), 1u);  // nothing appended
                continue;
            }
            std::vector<std::string> names(listed.begin() + 1, listed.end());
            std::sort(names.begin(), names.end());
            EXPECT_EQ(names, ReadNames(dir).value());
        }
        if (pass == 0) {
            listedAfterFirstPass = index.Counts().directoriesListed;
        } else {
            EXPECT_EQ(index.Counts().directoriesListed, listedAfterFirstPass);
        }
    }
    // A directory this process may not list or search: refused exactly where the listing or
    // the search is refused (root may do both).
    for (const char* name : {"docs/locked", "docs/noread", "docs/nosearch"}) {
        std::string dir = tree_.Path(name);
        SCOPED_TRACE(dir);
        bool usable = ReadNames(dir).has_value() && access(dir.c_str(), X_OK) == 0;
        std::vector<std::string_view> listed;
        EXPECT_EQ(index.ListNames(dir, &listed), usable);
    }
    // Relative to the working directory, as Find takes them.
    std::string previous = fs::current_path().string();
    ASSERT_EQ(chdir(tree_.Root().c_str()), 0);
    {
        TreeIndex relative;
        std::vector<std::string_view> listed;
        EXPECT_TRUE(relative.ListNames("docs/sub", &listed));
        std::vector<std::string> names(listed.begin(), listed.end());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"deep", "index.htm"}));
    }
    ASSERT_EQ(chdir(previous.c_str()), 0);
}

TEST_F(TreeIndexTest, TheWalksOwnFolderNamedThroughALinkIsAnsweredFromListings) {
    // A site folder given as a symbolic link: lookups below it used to be asked of stat() one
    // by one. Answers stay stat()'s, and links elsewhere are still asked of stat().
    TreeIndex index;
    index.FollowLinksAlong(tree_.Path("docs/to-dir") + "/");
    std::vector<std::string_view> listed;
    ASSERT_TRUE(index.ListNames(tree_.Path("docs/to-dir"), &listed));
    std::vector<std::string> names(listed.begin(), listed.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, ReadNames(tree_.Path("docs/sub")).value());
    const char* const paths[] = {"docs/to-dir/index.htm", "docs/to-dir/deep/page.html",
                                 "docs/to-dir/deep", "docs/to-dir/missing.html",
                                 "docs/to-dir/deep/missing.html"};
    for (const char* path : paths)
        EXPECT_EQ(index.Find(tree_.Path(path)), StatKind(tree_.Path(path)));
    const std::size_t statCalls = index.Counts().statCalls;
    for (const char* path : paths)
        EXPECT_EQ(index.Find(tree_.Path(path)), StatKind(tree_.Path(path)));
    EXPECT_EQ(index.Counts().statCalls, statCalls);
    EXPECT_EQ(index.Counts().pathsAskedOfStat, 0u);

    listed.clear();
    EXPECT_FALSE(index.ListNames(tree_.Path("docs/to-link"), &listed));  // not the walk's folder
    EXPECT_EQ(index.Find(tree_.Path("docs/to-link/deep/page.html")), FileKind::kFile);
    EXPECT_EQ(index.Counts().pathsAskedOfStat, 1u);
}

TEST_F(TreeIndexTest, RelativePathsAreAnsweredFromTheListingsOfTheWorkingDirectory) {
    // A site given as a relative directory ("vexlink --batch site") has relative paths only:
    // they used to fall back to one stat() each.
    std::string previous = fs::current_path().string();
    ASSERT_EQ(chdir(tree_.Root().c_str()), 0);
    {
        TreeIndex index;
        for (const Row& row : Rows()) {
            std::string_view absolute = row.path;
            if (absolute.substr(0, 3) != "$R/") continue;
            std::string relative(absolute.substr(3));
            SCOPED_TRACE(relative);
            EXPECT_EQ(index.Find(relative), StatKind(relative));
        }
        const TreeIndex::Totals before = index.Counts();
        for (int i = 0; i < 100; ++i) {
            EXPECT_EQ(index.Find("docs/sub/deep/page.html"), FileKind::kFile);
            EXPECT_EQ(index.Find("docs/missing" + std::to_string(i) + ".html"), FileKind::kNone);
        }
        EXPECT_EQ(index.Counts().statCalls, before.statCalls);
        EXPECT_EQ(index.Counts().pathsAskedOfStat, before.pathsAskedOfStat);
    }
    ASSERT_EQ(chdir(previous.c_str()), 0);
}

TEST_F(TreeIndexTest, ThreadsSharingOneIndexGetStatsAnswers) {
    // Four threads look the same names up at once through one index, each round on a fresh
    // one, so that they race to list the same directories.
    const std::vector<Row> rows = Rows();
    std::vector<std::string> paths;
    std::vector<FileKind> expected;
    for (const Row& row : rows) {
        paths.push_back(Expand(row.path));
        expected.push_back(FindFileDir(paths.back()));
    }
    constexpr int kThreads = 4;
    for (int round = 0; round < 20; ++round) {
        TreeIndex shared;
        std::latch start(kThreads);
        std::vector<int> wrong(kThreads, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                FileLookupScope scope(shared);
                start.arrive_and_wait();
                for (int pass = 0; pass < 5; ++pass) {
                    for (std::size_t k = 0; k < paths.size(); ++k) {
                        std::size_t i = (k + static_cast<std::size_t>(t) * 7) % paths.size();
                        if (FindFileDir(paths[i]) != expected[i]) ++wrong[t];
                        if (shared.Find(paths[i]) != rows[i].stat) ++wrong[t];
                    }
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
    }
}

}  // namespace
