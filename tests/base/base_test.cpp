#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/cancel.h"
#include "base/pool.h"
#include "base/text.h"

namespace {

using List = std::vector<std::string>;

TEST(PoolOwner, ReservesOnConstructionAndReleasesOnEveryWayOut) {
    std::size_t before = PoolLiveCount();
    {
        Pool pool(65536);
        ASSERT_TRUE(pool.Valid());
        EXPECT_EQ(pool.Size(), 65536u);
        EXPECT_EQ(PoolLiveCount(), before + 1);
        PVOID block = nullptr;
        EXPECT_EQ(AllocateSubMem(pool.Base(), 1000, &block), 0);

        Pool moved(std::move(pool));  // the owner moves, the pool stays one
        EXPECT_FALSE(pool.Valid());   // NOLINT(bugprone-use-after-move): the moved-from state
        EXPECT_TRUE(moved.Valid());
        EXPECT_EQ(PoolLiveCount(), before + 1);
        moved.Release();
        EXPECT_FALSE(moved.Valid());
        EXPECT_EQ(PoolLiveCount(), before);
        moved.Release();  // a second release finds nothing
    }
    EXPECT_EQ(PoolLiveCount(), before);
    Pool tooSmall(16);  // no room even for the pool's own bookkeeping
    EXPECT_FALSE(tooSmall.Valid());
    EXPECT_EQ(tooSmall.Size(), 0u);
}

TEST(Text, ListsAreSplitAtCommasAndMatchedAsPrefixesWithoutCase) {
    struct {
        const char* list;
        List items;
    } splits[] = {
        {"", {}},
        {"a", {"a"}},
        {",,a,,b,", {"a", "b"}},
        {" a , b", {" a ", " b"}},
    };
    for (const auto& row : splits) {
        SCOPED_TRACE(row.list);
        EXPECT_EQ(SplitList(row.list), row.items);
    }
    struct {
        const char* text;
        bool found;
    } prefixes[] = {
        {"/ICONS/a.gif", true},
        {"/icons/a.gif", true},
        {"/cgi-bin", false},
        {"/CGI-BIN/x", true},
        {"", false},
        {"/IC", false},
    };
    List list = SplitList("/ICONS/,/cgi-bin/");
    for (const auto& row : prefixes) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(StartsWithAnyPrefix(row.text, list), row.found);
    }
    EXPECT_EQ(FindNoCase("<IMG SRC=x>", "src"), 5u);
    EXPECT_EQ(FindNoCase("abc", "abcd"), std::string::npos);
    EXPECT_EQ(FindNoCase("abc", ""), 0u);
    EXPECT_TRUE(EqualNoCase("Index.HTML", "index.html"));
    EXPECT_FALSE(EqualNoCase("index.html", "index.htm"));
}

TEST(Cancel, APollPointThrowsOnlyOnceCancelled) {
    CancelToken token;
    EXPECT_NO_THROW(token.ThrowIfCancelled());
    token.Cancel();
    EXPECT_TRUE(token.Cancelled());
    EXPECT_THROW(token.ThrowIfCancelled(), JobCancelled);
}

}  // namespace
