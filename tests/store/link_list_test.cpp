#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "store/link_list.h"
#include "base/pool.h"

namespace {

// A list with its own pool, as a job makes it.
class ListTest : public ::testing::Test {
protected:
    void Make(ULONG size) {
        ASSERT_EQ(AllocInitSubMem(&base_, size), 0);
        ab_ = static_cast<PLL_AB>(GetSubMem(base_, sizeof(LinkList_AB)));
        ab_->MemBase = base_;
        ab_->MemSize = size;
    }
    void SetUp() override { Make(1 << 20); }
    void TearDown() override { FreeAllSubMem(base_); }

    // find-or-add, as the walk and the extraction do it
    PLL_R FindOrAdd(LinkList_Rec* anchor, const char* text, const char* phy = nullptr) {
        PLL_R r = FindRecUnder(anchor, text);
        if (r == nullptr) r = LLInsertUnder(ab_, anchor, text, phy);
        if (r != nullptr) r->AccessCount += 1;
        return r;
    }

    PVOID base_ = nullptr;
    PLL_AB ab_ = nullptr;
};

TEST_F(ListTest, RecordsCarryTextAndFileNameInTheirTail) {
    PLL_R r = LLInsert(ab_, "docs/a.html", "/srv/docs/a.html");
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(RecText(r), "docs/a.html");
    EXPECT_STREQ(r->Physical, "/srv/docs/a.html");
    EXPECT_EQ(r->Physical, reinterpret_cast<char*>(r->Buffer) + std::strlen("docs/a.html") + 1);
    EXPECT_EQ(r->Length, offsetof(LinkList_Rec, Buffer) + 4 + 12 + 16);
    EXPECT_EQ(r->HashNum, HashNum(reinterpret_cast<const unsigned char*>("docs/a.html")));
    EXPECT_EQ(r->AccessCount, 0u);
    EXPECT_EQ(r->Status, 0u);

    PLL_R noFile = LLInsert(ab_, "", nullptr);
    ASSERT_NE(noFile, nullptr);
    EXPECT_NE(noFile->Physical, nullptr);
    EXPECT_STREQ(noFile->Physical, "");
    EXPECT_EQ(noFile->HashNum, 0u);
    // The second top-level record follows the first and becomes the last.
    EXPECT_EQ(ab_->FirstRecord, r);
    EXPECT_EQ(ab_->LastRecord, noFile);
    EXPECT_EQ(r->NextRec, noFile);
    EXPECT_EQ(ab_->TotalRec, 2u);
}

TEST_F(ListTest, FindOrAddCountsRepeatsAndKeepsLetterCaseApart) {
    LinkList_Rec anchor{};
    EXPECT_EQ(FindRecUnder(&anchor, ""), nullptr);  // nothing under the head
    PLL_R a = FindOrAdd(&anchor, "a.html");
    PLL_R upper = FindOrAdd(&anchor, "A.html");
    PLL_R again = FindOrAdd(&anchor, "a.html");
    PLL_R empty = FindOrAdd(&anchor, "");
    EXPECT_EQ(a, again);
    EXPECT_NE(a, upper);
    EXPECT_EQ(a->AccessCount, 2u);
    EXPECT_EQ(upper->AccessCount, 1u);
    EXPECT_STREQ(RecText(empty), "");
    // Chain order is the order of first occurrence; the head is never a candidate.
    EXPECT_EQ(anchor.UnderRec, a);
    EXPECT_EQ(a->UnderRec, upper);
    EXPECT_EQ(upper->UnderRec, empty);
    EXPECT_EQ(ab_->TotalRec, 3u);
    LinkList_Rec head{};
    std::strcpy(reinterpret_cast<char*>(head.Buffer), "x");
    EXPECT_EQ(FindRecUnder(&head, "x"), nullptr);
}

TEST_F(ListTest, AFailedInsertChangesNothing) {
    FreeAllSubMem(base_);
    Make(4096);
    PLL_R first = LLInsert(ab_, "root", "/srv");
    ASSERT_NE(first, nullptr);
    LinkList_Rec anchor{};
    PLL_R child = LLInsertUnder(ab_, &anchor, "child", nullptr);
    ASSERT_NE(child, nullptr);
    std::string huge(8000, 'x');
    EXPECT_EQ(LLInsert(ab_, huge.c_str(), nullptr), nullptr);
    EXPECT_EQ(LLInsertUnder(ab_, &anchor, huge.c_str(), nullptr), nullptr);
    EXPECT_EQ(ab_->TotalRec, 2u);
    EXPECT_EQ(ab_->FirstRecord, first);
    EXPECT_EQ(ab_->LastRecord, first);
    EXPECT_EQ(first->NextRec, nullptr);
    EXPECT_EQ(child->UnderRec, nullptr);
}

TEST(HashNum, IsSixteenBitsAndSpreadsTexts) {
    std::set<ULONG> seen;
    for (int i = 0; i < 2000; ++i) {
        std::string text = "page" + std::to_string(i) + ".html";
        ULONG h = HashNum(reinterpret_cast<const unsigned char*>(text.c_str()));
        EXPECT_LT(h, 65536u);
        seen.insert(h);
    }
    EXPECT_GT(seen.size(), 1900u);
    EXPECT_EQ(HashNum(reinterpret_cast<const unsigned char*>("")), 0u);
}

}  // namespace
