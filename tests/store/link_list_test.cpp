#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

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
        // New records start at 0, so the first occurrence brings the count to 1 and each repeat
        // adds one.
        if (r != nullptr) r->accessCount += 1;
        return r;
    }

    std::unique_ptr<LinkList> list_;
};

TEST_F(ListTest, RecordsKeepOneCopyOfEachTextAndFileName) {
    LinkRecord* r = list_->Append("docs/a.html", "/srv/docs/a.html");
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(TextOf(r), "docs/a.html");
    EXPECT_STREQ(r->physical, "/srv/docs/a.html");
    EXPECT_EQ(r->accessCount, 0u);
    EXPECT_EQ(r->status, 0u);
    EXPECT_EQ(r->HttpStatus(), 0);
    EXPECT_EQ(r->MovedTo(), nullptr);
    EXPECT_EQ(r->Suggestion(), nullptr);

    LinkRecord* noFile = list_->Append("", nullptr);
    ASSERT_NE(noFile, nullptr);
    EXPECT_NE(noFile->physical.CStr(), nullptr);
    EXPECT_STREQ(noFile->physical, "");
    EXPECT_STREQ(TextOf(noFile), "");
    // A file name and a text are kept once for every record that holds them.
    LinkRecord anchor{};
    LinkRecord* again = list_->AppendToChain(&anchor, "../a.html", "/srv/docs/a.html");
    LinkRecord* other = list_->AppendToChain(&anchor, "b.html", "/srv/docs/b.html");
    LinkRecord* same = list_->AppendToChain(&anchor, "b.html", nullptr);
    ASSERT_NE(again, nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(again->physical.CStr(), r->physical.CStr());
    EXPECT_STREQ(other->physical, "/srv/docs/b.html");
    EXPECT_STREQ(r->physical, "/srv/docs/a.html");
    EXPECT_EQ(TextOf(same), TextOf(other));
    EXPECT_STREQ(same->physical, "");
    EXPECT_EQ(list_->TextCount(), 6u);  // 4 texts ("" among them), 2 file names
    // The second top-level record follows the first.
    EXPECT_EQ(list_->First(), r);
    EXPECT_EQ(r->firstChild, noFile);
    EXPECT_EQ(list_->TotalRecords(), 5u);
}

// Records name each other by 32-bit references: links read back as the records they were set
// to, across the slabs of several blocks.
TEST_F(ListTest, LinksBetweenRecordsReadBackAcrossSlabsAndBlocks) {
    Make(2 << 20);  // 31 slabs of records or texts a block
    LinkRecord anchor{};
    std::vector<LinkRecord*> made;
    LinkRecord* last = &anchor;
    for (int i = 0; i < 40000; ++i) {
        std::string text = "page" + std::to_string(i) + ".html";
        LinkRecord* r = list_->AppendToChain(last, text.c_str(), text.c_str());
        ASSERT_NE(r, nullptr);
        r->document = made.empty() ? r : made[static_cast<std::size_t>(i) / 2];
        made.push_back(r);
        last = r;
    }
    EXPECT_GT(list_->BlockCount(), 1u);
    LinkRecord* r = anchor.NextSibling();
    for (std::size_t i = 0; i < made.size(); ++i, r = r->NextSibling()) {
        ASSERT_EQ(r, made[i]);
        ASSERT_EQ(r->document, made[i == 0 ? 0 : i / 2]);
        ASSERT_EQ(std::string(r->Text()), "page" + std::to_string(i) + ".html");
    }
    EXPECT_EQ(r, nullptr);
    made.back()->document = nullptr;
    EXPECT_EQ(made.back()->document, nullptr);
}

// A file's size, the answers of a remote check and a suggestion lie beside the record, made
// when first set.
TEST_F(ListTest, SizesRemoteFieldsAndSuggestionsAreKeptBesideTheRecord) {
    LinkRecord* file = list_->Append("a.gif", "/srv/a.gif");
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(list_->SetFileSize(file, 0));
    EXPECT_EQ(file->FileSize(), 0u);
    ASSERT_TRUE(list_->SetFileSize(file, 0xFFFFFFFFu));
    EXPECT_EQ(file->FileSize(), 0xFFFFFFFFu);
    EXPECT_EQ(file->HttpStatus(), 0);

    LinkRecord* r = list_->Append("http://far.example/old", nullptr);
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(list_->SetCheckOutcome(r, 301, 404));
    EXPECT_EQ(r->HttpStatus(), 301);
    EXPECT_EQ(r->FinalHTTP(), 404);
    EXPECT_EQ(r->MovedTo(), nullptr);
    EXPECT_EQ(r->HttpNote(), nullptr);
    ASSERT_TRUE(list_->SetMovedTo(r, "http://far.example/new"));
    ASSERT_TRUE(list_->SetHttpNote(r, ""));
    ASSERT_TRUE(list_->SetSuggestion(r, "http://far.example/new"));
    EXPECT_STREQ(r->MovedTo(), "http://far.example/new");
    ASSERT_NE(r->HttpNote(), nullptr);  // an empty note is still a note
    EXPECT_STREQ(r->HttpNote(), "");
    EXPECT_EQ(r->Suggestion(), r->MovedTo());  // one copy of the same text
    EXPECT_EQ(r->HttpStatus(), 301);
    EXPECT_EQ(r->FileSize(), 0u);

    LinkRecord* full = list_->Append("x", nullptr);
    ASSERT_NE(full, nullptr);
    list_->Exhaust();
    EXPECT_FALSE(list_->SetCheckOutcome(full, 200, 200));
    EXPECT_EQ(full->HttpStatus(), 0);
    EXPECT_FALSE(list_->SetSuggestion(r, "a text not kept yet"));
    EXPECT_STREQ(r->Suggestion(), "http://far.example/new");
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
    EXPECT_EQ(FindInChainAfter(&head, ""), nullptr);  // the head's own text is never found
}

TEST_F(ListTest, AFailedInsertChangesNothing) {
    Make(1 << 20);
    list_->LimitReservation(1 << 20);
    LinkRecord* first = list_->Append("root", "/srv");
    ASSERT_NE(first, nullptr);
    LinkRecord anchor{};
    LinkRecord* child = list_->AppendToChain(&anchor, "child", nullptr);
    ASSERT_NE(child, nullptr);
    std::string huge(2 << 20, 'x');
    EXPECT_EQ(list_->Append(huge.c_str(), nullptr), nullptr);
    EXPECT_EQ(list_->AppendToChain(&anchor, huge.c_str(), nullptr), nullptr);
    EXPECT_EQ(list_->TotalRecords(), 2u);
    EXPECT_EQ(list_->First(), first);
    EXPECT_EQ(first->firstChild, nullptr);
    EXPECT_EQ(child->nextSibling, nullptr);
}

}  // namespace
