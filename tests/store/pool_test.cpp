/*
 * These tests drive a pool allocator through creating, taking, freeing and releasing, and check
 * what its callers depend on: zeroed first use, a fixed size, refusal of a bad free, merging of
 * free blocks and use by two threads at once. Callers keep the length of each block themselves,
 * since a free has to pass it again. The last test goes through a record list instead and reads
 * the log of a growth that fails.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/pool.h"
#include "log/debug_log.h"
#include "store/link_list.h"
#include "support/temp_tree.h"
#include "support/test_servers.h"

namespace {

// A pool created for one test and released at its end.
struct ScopedPool {
    // A failed check here is recorded but does not stop the test, so the destructor has to cope
    // with a base that is still null.
    explicit ScopedPool(ULONG size) { EXPECT_EQ(AllocInitSubMem(&base, size), 0); }
    ~ScopedPool() {
        if (base != nullptr) FreeAllSubMem(base);
    }
    PVOID base = nullptr;
};

TEST(Pool, FreshMemoryReadsZeroAndTheSizeIsAHardLimit) {
    ScopedPool pool(65536);
    ASSERT_NE(pool.base, nullptr);
    auto* block = static_cast<unsigned char*>(GetSubMem(pool.base, 60000));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 60000; ++i) ASSERT_EQ(block[i], 0) << i;
    // What is left is less than asked for: the pool never grows past its creation size.
    EXPECT_EQ(GetSubMem(pool.base, 8192), nullptr);
    EXPECT_NE(GetSubMem(pool.base, 1024), nullptr);
}

TEST(Pool, FreedBlocksAreReusedAndTheLengthIsChecked) {
    ScopedPool pool(8192);
    void* a = GetSubMem(pool.base, 4000);
    ASSERT_NE(a, nullptr);
    std::memset(a, 0xAB, 4000);
    // At most 8192 - 4000 = 4192 bytes are left, so 5000 can only fit once the first block has
    // been freed and joined to the rest.
    EXPECT_EQ(GetSubMem(pool.base, 5000), nullptr);
    EXPECT_EQ(FreeSubMem(pool.base, a, 4000), 0);
    EXPECT_EQ(PoolBytesInUse(pool.base), 0u);
    void* b = GetSubMem(pool.base, 5000);
    ASSERT_NE(b, nullptr);
    // A reused block keeps old contents: whoever needs it cleared clears it.
    EXPECT_EQ(static_cast<unsigned char*>(b)[0], 0xAB);
    // A second free of the same block is refused and changes nothing.
    EXPECT_EQ(FreeSubMem(pool.base, b, 5000), 0);
    EXPECT_NE(FreeSubMem(pool.base, b, 5000), 0);
    EXPECT_NE(FreeSubMem(pool.base, nullptr, 16), 0);
}

TEST(Pool, ManySmallBlocksFreedInAnyOrderCoalesce) {
    ScopedPool pool(131072);
    std::vector<void*> blocks;
    for (int i = 0; i < 1000; ++i) {
        void* p = GetSubMem(pool.base, static_cast<ULONG>(20 + i % 90));
        ASSERT_NE(p, nullptr);
        blocks.push_back(p);
    }
    // Freeing the even blocks first leaves holes between blocks still in use; each odd block freed
    // afterwards has to join with its neighbours. The lengths are worked out from the index again
    // and must match those asked for above.
    for (std::size_t i = 0; i < blocks.size(); i += 2) {
        FreeSubMem(pool.base, blocks[i], static_cast<ULONG>(20 + i % 90));
    }
    for (std::size_t i = 1; i < blocks.size(); i += 2) {
        FreeSubMem(pool.base, blocks[i], static_cast<ULONG>(20 + i % 90));
    }
    // The blocks took 64,100 bytes together, so without merging, the untouched end of the pool
    // could not supply the 120,000 asked for below.
    EXPECT_EQ(PoolBytesInUse(pool.base), 0u);
    // All of it is one free run again.
    EXPECT_NE(GetSubMem(pool.base, 120000), nullptr);
}

TEST(Pool, TwoThreadsAllocateAndFreeAtOnce) {
    ScopedPool pool(1 << 20);
    // Each thread fills its blocks with its own seed and checks them before freeing, so a block
    // handed to both would show the other's byte. A thread holds at most 51 blocks of up to 215
    // bytes, about 11 KB, so a null result cannot come from a full pool.
    auto churn = [&](int seed) {
        std::vector<std::pair<void*, ULONG>> held;
        for (int i = 0; i < 20000; ++i) {
            ULONG len = static_cast<ULONG>(16 + (i * 7 + seed) % 200);
            void* p = GetSubMem(pool.base, len);
            ASSERT_NE(p, nullptr);
            std::memset(p, seed, len);
            held.emplace_back(p, len);
            if (held.size() > 50) {
                auto [q, qlen] = held.front();
                for (ULONG k = 0; k < qlen; ++k) {
                    ASSERT_EQ(static_cast<unsigned char*>(q)[k], seed) << "block shared by threads";
                }
                EXPECT_EQ(FreeSubMem(pool.base, q, qlen), 0);
                held.erase(held.begin());
            }
        }
        for (auto [q, qlen] : held) FreeSubMem(pool.base, q, qlen);
    };
    std::thread one(churn, 1);
    std::thread two(churn, 2);
    one.join();
    two.join();
    EXPECT_EQ(PoolBytesInUse(pool.base), 0u);
}

TEST(Pool, ReleasingAPoolEndsItAndIsCounted) {
    // The count is compared with its value at the start, because pools made elsewhere in the
    // process may still be alive.
    std::size_t before = PoolLiveCount();
    PVOID base = nullptr;
    ASSERT_EQ(AllocInitSubMem(&base, 4096), 0);
    EXPECT_EQ(PoolLiveCount(), before + 1);
    EXPECT_EQ(FreeAllSubMem(base), 0);
    EXPECT_EQ(PoolLiveCount(), before);
    // Starting from a non-null value proves that the refused call itself clears the pointer.
    PVOID none = reinterpret_cast<PVOID>(1);
    EXPECT_NE(AllocInitSubMem(&none, 0), 0);
    EXPECT_EQ(none, nullptr);
}

TEST(Pool, AFailedGrowLogsItsFourLinesAndEveryLaterGrowFailsTheSameWay) {
    std::string log;
    {
        DebugLogScope debugLog;
        LinkList list(20971520);
        ASSERT_TRUE(list.Valid());
        // The bound is twice the first block, which leaves 20,971,520 bytes for growth. The huge
        // text needs more, while the small one still fits in the first block after both failures.
        list.LimitReservation(41943040);  // room for one more block
        std::string huge(30000000, 'x');
        EXPECT_EQ(list.Append(huge.c_str(), nullptr), nullptr);
        EXPECT_EQ(list.Append(huge.c_str(), nullptr), nullptr);
        EXPECT_NE(list.Append("small", nullptr), nullptr);
        log = debugLog.Log();
    }

    // The huge text needs a block of its own (30,085,120 bytes: its slabs, their alignment and
    // the pool's header), more than the bound leaves.
    const char* expected[] = {
        "Growing Buffer FROM 20971520", "Growing Buffer TO 51056640",
        "Error on DosSubSetMem could not grow block! RC=", "Error getting DosSubAllocMem! RC="};
    // The search moves forward only, so the second round must find its own four lines after the
    // first round's last one. Finding the same FROM and TO again shows that a failed growth leaves
    // the total as it was: 20,971,520 + 30,085,120 = 51,056,640.
    std::size_t at = 0;
    for (int round = 0; round < 2; ++round) {
        for (const char* line : expected) {
            SCOPED_TRACE(line);
            std::size_t found = log.find(line, at);
            ASSERT_NE(found, std::string::npos) << log;
            at = found;
        }
    }
}

}  // namespace
