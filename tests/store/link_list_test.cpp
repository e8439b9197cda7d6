#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "base/pool.h"
#include "store/link_list.h"

namespace {

const char* TextOf(const LinkRecord* r) { return r->Text(); }

// A list with its own pool, as a job makes it.
class ListTest : public ::testing::Test {
  protected:
    void Make(ULONG size) {
        list_ = std::make_unique<LinkList>(size);
        ASSERT_TRUE(list_->Valid());
    }
    void SetUp() override { Make(1 << 20); }

    // find-or-add, as the walk and the extraction do it
    LinkRecord* FindOrAdd(LinkRecord* anchor, const char* text, const char* phy = nullptr) {
        LinkRecord* r = FindInChainAfter(anchor, text);
        if (r == nullptr) r = list_->AppendToChain(anchor, text, phy);
        if (r != nullptr) r->accessCount += 1;
        return r;
    }

    std::unique_ptr<LinkList> list_;
};

TEST_F(ListTest, RecordsCarryTextAndFileNameInTheirTail) {
    LinkRecord* r = list_->Append("docs/a.html", "/srv/docs/a.html");
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(TextOf(r), "docs/a.html");
    EXPECT_STREQ(r->physical, "/srv/docs/a.html");
    EXPECT_EQ(r->length, offsetof(LinkRecord, tail) + std::strlen("docs/a.html") + 1);
    EXPECT_EQ(r->hash, HashNum(reinterpret_cast<const unsigned char*>("docs/a.html")));
    EXPECT_EQ(r->accessCount, 0u);
    EXPECT_EQ(r->status, 0u);

    LinkRecord* noFile = list_->Append("", nullptr);
    ASSERT_NE(noFile, nullptr);
    EXPECT_NE(noFile->physical, nullptr);
    EXPECT_STREQ(noFile->physical, "");
    EXPECT_EQ(noFile->hash, 0u);
    // A file name is kept once for every record that names it.
    LinkRecord anchor{};
    LinkRecord* again = list_->AppendToChain(&anchor, "../a.html", "/srv/docs/a.html");
    LinkRecord* other = list_->AppendToChain(&anchor, "b.html", "/srv/docs/b.html");
    ASSERT_NE(again, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(again->physical, r->physical);
    EXPECT_STREQ(other->physical, "/srv/docs/b.html");
    EXPECT_STREQ(r->physical, "/srv/docs/a.html");
    // The second top-level record follows the first.
    EXPECT_EQ(list_->First(), r);
    EXPECT_EQ(r->firstChild, noFile);
    EXPECT_EQ(list_->TotalRecords(), 4u);
}

TEST_F(ListTest, FindOrAddCountsRepeatsAndKeepsLetterCaseApart) {
    LinkRecord anchor{};
    EXPECT_EQ(FindInChainAfter(&anchor, ""), nullptr);  // nothing under the head
    LinkRecord* a = FindOrAdd(&anchor, "a.html");
    LinkRecord* upper = FindOrAdd(&anchor, "A.html");
    LinkRecord* again = FindOrAdd(&anchor, "a.html");
    LinkRecord* empty = FindOrAdd(&anchor, "");
    EXPECT_EQ(a, again);
    EXPECT_NE(a, upper);
    EXPECT_EQ(a->accessCount, 2u);
    EXPECT_EQ(upper->accessCount, 1u);
    EXPECT_STREQ(TextOf(empty), "");
    // Chain order is the order of first occurrence; the head is never a candidate.
    EXPECT_EQ(anchor.nextSibling, a);
    EXPECT_EQ(a->nextSibling, upper);
    EXPECT_EQ(upper->nextSibling, empty);
    EXPECT_EQ(list_->TotalRecords(), 3u);
    LinkRecord head{};
    std::strcpy(reinterpret_cast<char*>(head.tail), "x");
    EXPECT_EQ(FindInChainAfter(&head, "x"), nullptr);
}

TEST_F(ListTest, AFailedInsertChangesNothing) {
    Make(4096);
    list_->LimitReservation(4096);
    LinkRecord* first = list_->Append("root", "/srv");
    ASSERT_NE(first, nullptr);
    LinkRecord anchor{};
    LinkRecord* child = list_->AppendToChain(&anchor, "child", nullptr);
    ASSERT_NE(child, nullptr);
    std::string huge(8000, 'x');
    EXPECT_EQ(list_->Append(huge.c_str(), nullptr), nullptr);
    EXPECT_EQ(list_->AppendToChain(&anchor, huge.c_str(), nullptr), nullptr);
    EXPECT_EQ(list_->TotalRecords(), 2u);
    EXPECT_EQ(list_->First(), first);
    EXPECT_EQ(first->firstChild, nullptr);
    EXPECT_EQ(child->nextSibling, nullptr);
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
