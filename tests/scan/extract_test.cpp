// Link extraction from document text: which tags and attribute values become link records.
#include "scan/extract.h"
#include "base/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/search_fixture.h"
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
    ExtractTest() : job_(tree_.Root()) { document_ = job_.tree.Append("doc.html", ""); }

    // Parses text as one document; returns its links in chain order. last_ keeps what the
    // extraction reported (first link, occurrences, out of memory).
    std::vector<Link> Parse(const std::string& text) {
        std::string buffer = text;  // writable, NUL-terminated
        last_ = ExtractLinks(job_.scan, buffer.data(), "doc.html", document_);
        std::vector<Link> links;
        for (LinkRecord* r = last_.firstLink; r != nullptr; r = r->NextSibling()) {
            links.push_back({r->Text(), r->accessCount, r->recordType});
            EXPECT_EQ(r->document, document_);
            EXPECT_TRUE(r->status & LLS_HTMLTAG);
        }
        return links;
    }

    TempTree tree_;
    ScanFixture job_;
    LinkRecord* document_ = nullptr;
    DocumentLinks last_;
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
        EXPECT_EQ(Parse(row.html), row.links);
        EXPECT_FALSE(last_.outOfMemory);
        EXPECT_EQ(last_.occurrences, row.occurrences);
    }
}

TEST_F(ExtractTest, MissingTagEndDropsTheDocumentsLinks) {
    job_.Lines();
    std::vector<Link> links = Parse(R"(<A HREF="a.html"> <IMG SRC="b.gif"> <p class=x)");
    EXPECT_FALSE(last_.outOfMemory);
    EXPECT_TRUE(links.empty());
    EXPECT_EQ(last_.firstLink, nullptr);
    EXPECT_EQ(last_.occurrences, 0u);
    std::vector<std::string> lines = job_.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Processing:doc.html");
    EXPECT_EQ(lines[1], "BAD HTML No ending '>' [doc.html] - Document NOT included");
}

TEST_F(ExtractTest, SameLinkInTwoDocumentsGivesTwoRecords) {
    std::vector<Link> first = Parse("<A HREF=a.html>");
    LinkRecord* firstRecord = last_.firstLink;
    std::vector<Link> second = Parse("<A HREF=a.html>");
    EXPECT_EQ(first, second);
    EXPECT_NE(firstRecord, last_.firstLink);
}

TEST_F(ExtractTest, FindNoCaseFoldsAsciiOnly) {
    // The attribute search of the extraction folds ASCII letters only.
    EXPECT_EQ(FindNoCase("abcHrEf=x", "HREF"), 3u);
    EXPECT_EQ(FindNoCase("abcHrEf=x", "src"), std::string_view::npos);
    EXPECT_EQ(FindNoCase("ab", "abc"), std::string_view::npos);
    EXPECT_EQ(FindNoCase("\xc3\xa9", "\xc3\x89"), std::string_view::npos);
}

TEST_F(ExtractTest, FindOrAddInChainWithAndWithoutIndexAgree) {
    const char* texts[] = {"b", "a", "b", "c", "a", "b"};
    LinkRecord plain{};
    LinkRecord indexed{};
    ChainIndex index;
    for (const char* text : texts) {
        LinkRecord* r1 = FindOrAddInChain(job_.tree, &plain, text, "p");
        LinkRecord* r2 = FindOrAddInChain(job_.tree, &indexed, text, "p", &index);
        ASSERT_NE(r1, nullptr);
        ASSERT_NE(r2, nullptr);
        EXPECT_EQ(r1->accessCount, r2->accessCount);
    }
    std::vector<std::string> a, b;
    std::vector<ULONG> ca, cb;
    for (LinkRecord* r = plain.NextSibling(); r != nullptr; r = r->NextSibling()) {
        a.emplace_back(r->Text());
        ca.push_back(r->accessCount);
    }
    for (LinkRecord* r = indexed.NextSibling(); r != nullptr; r = r->NextSibling()) {
        b.emplace_back(r->Text());
        cb.push_back(r->accessCount);
    }
    EXPECT_EQ(a, (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(a, b);
    EXPECT_EQ(ca, (std::vector<ULONG>{3, 2, 1}));
    EXPECT_EQ(ca, cb);
}

TEST_F(ExtractTest, CancelIsPolledAtEachTag) {
    job_.cancel.Cancel();
    std::string text = "<A HREF=a.html>";
    EXPECT_THROW(ExtractLinks(job_.scan, text.data(), "doc.html", document_), JobCancelled);
}

}  // namespace
