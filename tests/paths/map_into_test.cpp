// Mapping into a reused MappedLink: the same answers as MapLink, and no heap allocation once
// the buffers have grown. This program replaces the global operator new and delete (plain
// malloc and free, counted only on a thread that asks for it) so that the test can count.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "paths/link_mapping.h"
#include "support/search_fixture.h"
#include "support/temp_tree.h"

namespace {

thread_local bool tCounting = false;
thread_local long tAllocations = 0;

void* Allocate(std::size_t size) {
    if (tCounting) ++tAllocations;
    return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

// Every form of new and delete that does not take an alignment, so that each allocation is
// freed by its own kind (AddressSanitizer checks that).
void* operator new(std::size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

// Heap allocations made by this thread while an object of this class lives.
class AllocationCount {
  public:
    AllocationCount() : start_(tAllocations) { tCounting = true; }
    ~AllocationCount() { tCounting = false; }
    long Now() const { return tAllocations - start_; }

  private:
    long start_;
};

class MapIntoTest : public ::testing::Test {
  protected:
    MapIntoTest()
        : tree_({{"docs/index.html", "i"},
                 {"docs/guide/index.html", "g"},
                 {"docs/guide/intro.html", "in"},
                 {"docs/guide/part one.html", "p1"},
                 {"docs/guide/img/fig.png", "png"},
                 {"docs/api/index.htm", "a"},
                 {"docs/api/ref.htm", "r"},
                 {"docs/style.css", "css"},
                 {"server/icons/home.gif", "gif"}}),
          roots_{"http://www.example.org", tree_.Path("server"), tree_.Path("docs")},
          settings_(TestSettings()) {}

    LinkMapper Mapper() const { return LinkMapper(roots_, settings_); }

    // Links as documents write them: relative with "../", site-absolute, directories served
    // by their index, query and fragment, escapes, off-root, remote and other schemes.
    const std::vector<std::string> links_ = {
        "intro.html",
        "../index.html",
        "../api/ref.htm#section-2",
        "./img/fig.png",
        "/guide/intro.html?lang=en",
        "/api/",
        "../api",
        "/",
        "",
        "?page=2",
        "part%20one.html",
        "../guide/part%20one.html#top",
        "missing.html",
        "../missing/deeper/page.html",
        "../api/ref.html",
        "/icons/home.gif",
        "http://www.example.org/guide/intro.html",
        "http://www.example.org/api/../style.css",
        "//www.example.org/guide/",
        "//cdn.example.net/lib.js",
        "https://www.example.net/other.html",
        "mailto:someone@example.org",
        "#local-anchor",
        "javascript:void(0)",
        "../../../../outside.html",
        "a/b/../../intro.html",
        "x#y.html",
        std::string(300, 'n') + ".html",
    };

    TempTree tree_;
    SiteRoots roots_;
    Settings settings_;
};

TEST_F(MapIntoTest, AnswersAsMapLinkIntoAReusedResult) {
    // Each result is written over the one before: nothing of a longer earlier name may remain,
    // and links that name no file leave the name empty.
    for (bool equivalent : {false, true}) {
        settings_.equivalentHTMLTypes = equivalent;
        LinkMapper mapper = Mapper();
        const std::string currentDir = tree_.Path("docs/guide");
        FileLookupScope scope;
        MappedLink reused;
        for (int pass = 0; pass < 2; ++pass) {
            for (const std::string& link : links_) {
                SCOPED_TRACE(link + (equivalent ? " (equivalent)" : ""));
                MappedLink fresh = mapper.MapLink(link, currentDir);
                mapper.MapLinkInto(link, currentDir, &reused);
                EXPECT_EQ(reused.kind, fresh.kind);
                EXPECT_EQ(reused.path, fresh.path);
                MappedLink entry = mapper.MapEntryName(link, currentDir);
                mapper.MapEntryNameInto(link, currentDir, &reused);
                EXPECT_EQ(reused.kind, entry.kind);
                EXPECT_EQ(reused.path, entry.path);
            }
        }
        // The result may be mapped from its own name.
        mapper.MapLinkInto("../api/", currentDir, &reused);
        std::string expected = mapper.MapLink(reused.path, reused.path).path;
        mapper.MapLinkInto(reused.path, reused.path, &reused);
        EXPECT_EQ(reused.path, expected);
    }
}

TEST_F(MapIntoTest, MappingAndTestingLinksAllocatesNothingOnceWarm) {
    // What extraction and verification do per link: map it, then test its target. After a
    // first round has grown the buffers and listed the directories, no round allocates.
    for (bool equivalent : {false, true}) {
        SCOPED_TRACE(equivalent ? "EquivalentHTMLTypes=Yes" : "EquivalentHTMLTypes=No");
        settings_.equivalentHTMLTypes = equivalent;
        LinkMapper mapper = Mapper();
        const std::string currentDir = tree_.Path("docs/guide");
        FileLookupScope scope;
        MappedLink mapped;
        long found = 0;
        auto round = [&] {
            for (const std::string& link : links_) {
                mapper.MapLinkInto(link, currentDir, &mapped);
                if (!mapped.IsLocal()) continue;
                FileKind kind = mapper.IsHTMLName(mapped.path) ? mapper.FindHTMLFile(mapped.path)
                                                               : FindFileDir(mapped.path);
                found += kind != FileKind::kNone;
            }
        };
        round();
        round();
        AllocationCount count;
        for (int i = 0; i < 10; ++i) round();
        EXPECT_EQ(count.Now(), 0);
        EXPECT_GT(found, 0);
    }
}

TEST_F(MapIntoTest, TheCounterSeesAllocations) {
    // The control of the test above: a MappedLink returned by value allocates its name.
    LinkMapper mapper = Mapper();
    const std::string currentDir = tree_.Path("docs/guide");
    FileLookupScope scope;
    (void)mapper.MapLink("../guide/part%20one.html#top", currentDir);
    AllocationCount count;
    MappedLink mapped = mapper.MapLink("../guide/part%20one.html#top", currentDir);
    EXPECT_GT(count.Now(), 0);
    EXPECT_EQ(mapped.path, tree_.Path("docs/guide/part one.html"));
}

}  // namespace
