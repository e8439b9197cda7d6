// Link extraction from document text: which tags and attribute values become link records.
#include "scan/extract.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scan/scan_test_job.h"
#include "support/temp_tree.h"

namespace {

struct Link {
    std::string text;
    ULONG count;
    ULONG type;
    bool operator==(const Link&) const = default;
};

void PrintTo(const Link& l, std::ostream* os) {
    *os << "{\"" << l.text << "\", " << l.count << ", " << l.type << "}";
}

class ExtractTest : public ::testing::Test {
  protected:
    ExtractTest() : job_(tree_.Root()) { document_ = LLInsert(job_.hib->URL, "doc.html", ""); }

    // Parses text as one document; returns its links in chain order.
    std::vector<Link> Parse(const std::string& text, APIRET* rc = nullptr) {
        std::string buffer = text;  // writable, NUL-terminated
        job_.hib->Parent = document_;
        job_.hib->TreeAnchor = nullptr;
        job_.hib->AccessCount = 0;
        APIRET result = SearchHTML(job_.hib, buffer.data(), "doc.html");
        if (rc != nullptr) *rc = result;
        std::vector<Link> links;
        for (PLL_R r = job_.hib->TreeAnchor; r != nullptr; r = UnderOf(r)) {
            links.push_back({RecText(r), r->AccessCount, r->RecordType});
            EXPECT_EQ(r->MyParent, document_);
            EXPECT_TRUE(r->Status & LLS_HTMLTAG);
        }
        return links;
    }

    ScanSettings settings_;
    TempTree tree_;
    TestJob job_;
    PLL_R document_ = nullptr;
};

TEST_F(ExtractTest, TagsAndValues) {
    const struct {
        const char* html;
        std::vector<Link> links;
        ULONG occurrences;
    } rows[] = {
        {R"(<A HREF="a.html">x</A> <a href='a.html'>y</a>)", {{"a.html", 2, LLT_A}}, 2},
        {"<A NAME=top>", {}, 0},
        {"<A HREF=x.html TARGET=y>", {{"x.html", 1, LLT_A}}, 1},
        {R"(<A HREF = "x y.html">)", {{"x y.html", 1, LLT_A}}, 1},
        {R"(<A HREF="x.html"  >)", {{"x.html", 1, LLT_A}}, 1},
        {"<   a href=x.html>", {{"x.html", 1, LLT_A}}, 1},  // blanks before the tag name
        {"<IMG\nSRC=a.gif>", {}, 0},                        // no blank after the tag name
        {"<IMG\tSRC=a.gif>", {}, 0},
        {"<A>", {}, 0},
        {"<Abbr href=x.html>", {}, 0},
        {"<IMG LOWSRC=lo.gif SRC=hi.gif>", {{"lo.gif", 1, LLT_IMG}}, 1},
        // The first HREF lies in the title's value; the second search sees only upper case.
        {R"(<a title="see href list" href=x.html>)", {}, 0},
        {R"(<A TITLE="see HREF list" HREF=x.html>)", {{"x.html", 1, LLT_A}}, 1},
        {"<A HREF=>", {{"", 1, LLT_A}}, 1},
        {"<A HREF>", {}, 0},
        {R"(<A HREF="a>b.html">)", {{"a", 1, LLT_A}}, 1},    // the tag ends at the first ">"
        {R"(<!-- <A HREF="c.html"> -->)", {}, 0},            // a comment is a tag of its own
        {"<A HREF=x.html\n>", {{"x.html\n", 1, LLT_A}}, 1},  // only a blank ends a bare value
        {"<BODY BGCOLOR=white BACKGROUND=bg.gif>", {{"bg.gif", 1, LLT_BODY}}, 1},
        {"<LINK REL=stylesheet HREF=s.css>", {{"s.css", 1, LLT_LINK}}, 1},
        {R"(<FORM ACTION="/cgi-bin/s" METHOD=get>)", {{"/cgi-bin/s", 1, LLT_FORM}}, 1},
        {"<ISINDEX ACTION=q.html>", {{"q.html", 1, LLT_ISINDEX}}, 1},
        // One record per text; the type of the latest occurrence stays.
        {"<IMG SRC=a.gif><A HREF=a.gif>", {{"a.gif", 2, LLT_A}}, 2},
        {"<A HREF=b.html><A HREF=a.html><A HREF=b.html>",
         {{"b.html", 2, LLT_A}, {"a.html", 1, LLT_A}},
         3},
        {"no tags at all", {}, 0},
        {"", {}, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.html);
        APIRET rc = -1;
        EXPECT_EQ(Parse(row.html, &rc), row.links);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(job_.hib->AccessCount, row.occurrences);
    }
}

TEST_F(ExtractTest, MissingTagEndDropsTheDocumentsLinks) {
    job_.Lines();
    APIRET rc = -1;
    std::vector<Link> links = Parse(R"(<A HREF="a.html"> <IMG SRC="b.gif"> <p class=x)", &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(links.empty());
    EXPECT_EQ(job_.hib->AccessCount, 0u);
    std::vector<std::string> lines = job_.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Processing:doc.html");
    EXPECT_EQ(lines[1], "BAD HTML No ending '>' [doc.html] - Document NOT included");
}

TEST_F(ExtractTest, SameLinkInTwoDocumentsGivesTwoRecords) {
    std::vector<Link> first = Parse("<A HREF=a.html>");
    PLL_R firstRecord = job_.hib->TreeAnchor;
    std::vector<Link> second = Parse("<A HREF=a.html>");
    EXPECT_EQ(first, second);
    EXPECT_NE(firstRecord, job_.hib->TreeAnchor);
}

TEST_F(ExtractTest, StristrFoldsAsciiOnly) {
    const char* text = "abcHrEf=x";
    EXPECT_EQ(stristr(text, "HREF"), text + 3);
    EXPECT_EQ(stristr(text, "src"), nullptr);
    EXPECT_EQ(stristr("ab", "abc"), nullptr);
    EXPECT_EQ(stristr("\xc3\xa9", "\xc3\x89"), nullptr);
}

TEST_F(ExtractTest, AddToListUnderWithAndWithoutIndexAgree) {
    const char* texts[] = {"b", "a", "b", "c", "a", "b"};
    LinkList_Rec plain{};
    LinkList_Rec indexed{};
    ChainIndex index;
    for (const char* text : texts) {
        PLL_R r1 = AddToListUnder(job_.hib, &plain, text, "p");
        PLL_R r2 = AddToListUnder(job_.hib, &indexed, text, "p", &index);
        ASSERT_NE(r1, nullptr);
        ASSERT_NE(r2, nullptr);
        EXPECT_EQ(r1->AccessCount, r2->AccessCount);
    }
    std::vector<std::string> a, b;
    std::vector<ULONG> ca, cb;
    for (PLL_R r = UnderOf(&plain); r != nullptr; r = UnderOf(r)) {
        a.emplace_back(RecText(r));
        ca.push_back(r->AccessCount);
    }
    for (PLL_R r = UnderOf(&indexed); r != nullptr; r = UnderOf(r)) {
        b.emplace_back(RecText(r));
        cb.push_back(r->AccessCount);
    }
    EXPECT_EQ(a, (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(a, b);
    EXPECT_EQ(ca, (std::vector<ULONG>{3, 2, 1}));
    EXPECT_EQ(ca, cb);
}

TEST_F(ExtractTest, CancelIsPolledAtEachTag) {
    job_.hib->Quit.store(1);
    std::string text = "<A HREF=a.html>";
    EXPECT_ANY_THROW(SearchHTML(job_.hib, text.data(), "doc.html"));
    job_.hib->Quit.store(0);
}

}  // namespace
