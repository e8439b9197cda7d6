// The reading ahead raced on purpose against a walk that asks for other documents than its
// lister lists: documents skipped, listed twice, out of order, gone from the disk or changed in
// size, with windows down to one slot and one to four workers. Every round must end, and every
// parse the walk is handed must be the one of the document it asked for.
#include "scan/document_prefetch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/hang_watch.h"
#include "support/search_fixture.h"
#include "support/temp_tree.h"

namespace {

TEST(WalkOrderTest, ComparesPathsNameByNameAsTheWalkVisitsThem) {
    struct Case {
        const char* a;
        const char* b;
        bool before;
    };
    const Case cases[] = {
        {"/s/a.html", "/s/b.html", true},
        {"/s/b.html", "/s/a.html", false},
        {"/s/a.html", "/s/a.html", false},
        {"/s/a/x.html", "/s/a-b.html", true},  // directory "a" sorts before the name "a-b"
        {"/s/a-b.html", "/s/a/x.html", false},
        {"/s/a.html", "/s/a.html/in.html", true},  // a name before what a folder of it holds
        {"/s/ab/z.html", "/s/a/zz.html", false},
        {"/s/B.html", "/s/a.html", true},  // byte order: capitals first
        {"/s/z.html", "/s/\xc3\xa9.html", true},
        {"/s/a.html", "/s/a.htmlx", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WalkOrderBefore(c.a, c.b), c.before) << c.a << " before " << c.b;
    }
}

// The paths of a random tree in the order a walk visits them (each folder's names sorted by
// byte, a folder entered where its name falls).
void WalkPaths(std::mt19937* rng, const std::string& dir, int depth,
               std::vector<std::string>* out) {
    static const char* const kNames[] = {"a", "a-b", "a.b", "ab", "B", "a b", "z", "\xc3\xa9", "0"};
    std::vector<std::string> names;
    for (const char* n : kNames) {
        if ((*rng)() % 2 == 0) names.emplace_back(n);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        out->push_back(dir + "/" + name);
        if (depth < 3 && (*rng)() % 3 == 0) WalkPaths(rng, dir + "/" + name, depth + 1, out);
    }
}

TEST(WalkOrderTest, AgreesWithTheOrderOfAWalk) {
    std::mt19937 rng(7);
    for (int round = 0; round < 50; ++round) {
        std::vector<std::string> paths;
        WalkPaths(&rng, "/root", 0, &paths);
        for (std::size_t i = 0; i < paths.size(); ++i) {
            for (std::size_t j = 0; j < paths.size(); ++j) {
                ASSERT_EQ(WalkOrderBefore(paths[i], paths[j]), i < j)
                    << paths[i] << " and " << paths[j];
            }
        }
    }
}

// A small site on disk whose documents each link one target of their own name, so that a parse
// tells which document it came from.
class PrefetchRace : public ::testing::Test {
  protected:
    void SetUp() override {
        for (int d = 0; d < 4; ++d) {
            for (int p = 0; p < 12; ++p) {
                // Appended piece by piece: "t" + std::to_string(...) makes GCC 12's -O3 warn
                // (-Wrestrict) about the copy inside the library.
                std::string rel = "docs/d";
                rel += std::to_string(d) + "/p" + std::to_string(p) + ".html";
                std::string target = "t";
                target += std::to_string(d) + "-" + std::to_string(p) + ".html";
                tree_.Write(rel, "<p>text</p><a href=\"" + target + "\">x</a>");
                walk_.push_back(tree_.Path(rel));
                targets_.push_back(target);
            }
        }
    }

    // What a lister that disagrees with the walk lists: each document skipped, listed twice,
    // swapped with the next one, or preceded by one that is not there, at random.
    std::vector<std::string> ListerListing(std::mt19937* rng) const {
        std::vector<std::string> listed;
        for (const std::string& path : walk_) {
            switch ((*rng)() % 10) {
                case 0:
                    break;  // skipped (vanished while listed)
                case 1:
                    listed.push_back(path);
                    listed.push_back(path);
                    break;
                case 2:
                    listed.push_back(path + ".gone/in.html");  // a folder the walk sees as a file
                    listed.push_back(path);
                    break;
                case 3:
                    listed.push_back(path);
                    if (listed.size() >= 2)
                        std::swap(listed[listed.size() - 1], listed[listed.size() - 2]);
                    break;
                default:
                    listed.push_back(path);
            }
        }
        return listed;
    }

    TempTree tree_;
    std::vector<std::string> walk_;
    std::vector<std::string> targets_;
};

TEST_F(PrefetchRace, EveryRoundEndsAndHandsTheWalkOnlyTheDocumentItAskedFor) {
    ScanFixture job(tree_.Path("docs"));
    ParseSetup setup{job.settings, job.mapper, job.cancel, false};
    std::mt19937 rng(2026);
    unsigned handed = 0;
    unsigned asked = 0;
    for (std::size_t window : {1u, 2u, 3u, 5u, 64u}) {
        for (unsigned workers : {1u, 2u, 4u}) {
            for (int round = 0; round < 12; ++round) {
                SCOPED_TRACE("window " + std::to_string(window) + ", " + std::to_string(workers) +
                             " workers, round " + std::to_string(round));
                std::vector<std::string> listed =
                    round == 0 ? walk_ : ListerListing(&rng);  // round 0: the two agree
                unsigned listerPause = rng() % 3;              // 0: none, else yields
                std::atomic<DocumentPrefetch*> watched{nullptr};
                HangWatch watch(30, [&watched] {
                    DocumentPrefetch* prefetch = watched.load();
                    return prefetch != nullptr ? prefetch->Describe() : std::string();
                });
                DocumentPrefetch prefetch(
                    setup,
                    [&listed, listerPause](const DocumentPrefetch::Offer& offer) {
                        for (const std::string& path : listed) {
                            for (unsigned i = 0; i < listerPause; ++i) std::this_thread::yield();
                            if (!offer(path)) return;
                        }
                    },
                    nullptr, workers, 1 << 20, window);
                watched = &prefetch;
                // The walk asks for most documents, skips some (vanished before it came), and
                // now and then gives a size the reader did not find (changed on disk), or none
                // (it made no stat: the reader's size comes back), or stops early, leaving the
                // lister and workers to the destructor.
                std::size_t stopAt = round % 4 == 3 ? rng() % walk_.size() : walk_.size();
                for (std::size_t i = 0; i < stopAt; ++i) {
                    if (rng() % 8 == 0) continue;
                    bool anySize = rng() % 4 == 0;
                    bool changed = !anySize && rng() % 10 == 0;
                    unsigned long long size = ReadWholeFile(walk_[i]).size();
                    unsigned long long asks =
                        anySize ? DocumentPrefetch::kAnySize : size + (changed ? 1 : 0);
                    unsigned long long sizeRead = 0;
                    ++asked;
                    const ParsedDocument* parsed = prefetch.Take(walk_[i], asks, &sizeRead);
                    if (parsed == nullptr) continue;
                    ++handed;
                    EXPECT_FALSE(changed) << walk_[i];
                    EXPECT_EQ(sizeRead, size) << walk_[i];
                    ASSERT_EQ(parsed->Links().size(), 1u) << walk_[i];
                    EXPECT_EQ(parsed->TextOf(parsed->Links()[0]), targets_[i]) << walk_[i];
                }
                watched = nullptr;
            }
        }
    }
    std::printf("reading ahead handed %u of %u documents asked for\n", handed, asked);
    EXPECT_GT(handed, asked / 4) << handed << " of " << asked;
}

}  // namespace
