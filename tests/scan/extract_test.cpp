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

// A link record: its text, its record type and where it leads (see ExtractTest::Where).
struct Seen {
    std::string text;
    ULONG type;
    std::string where;
    bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& s, std::ostream* os) {
    *os << "{\"" << s.text << "\", " << s.type << ", \"" << s.where << "\"}";
}

class ExtractTest : public ::testing::Test {
  protected:
    ExtractTest() : job_(tree_.Root()) { document_ = job_.tree.Append("doc.html", ""); }

    // Parses text as one document; returns its links in chain order. last_ keeps what the
    // extraction reported (first link, occurrences, out of memory).
    std::vector<Link> Parse(const std::string& text) {
        last_ = ExtractLinks(job_.scan, text.data(), text.size(), "doc.html", document_);
        std::vector<Link> links;
        for (LinkRecord* r = last_.firstLink; r != nullptr; r = r->NextSibling()) {
            links.push_back({r->Text(), r->accessCount, r->recordType});
            EXPECT_EQ(r->document, document_);
            EXPECT_TRUE(r->status & LLS_HTMLTAG);
        }
        return links;
    }

    // Parses text as one document; returns each link record as text, record type and where it
    // leads: the file name under the document root ("/x.html"), "remote" (another web server)
    // or "other" (another scheme, an anchor).
    std::vector<Seen> Records(const std::string& text) {
        Parse(text);
        std::vector<Seen> seen;
        for (LinkRecord* r = last_.firstLink; r != nullptr; r = r->NextSibling()) {
            seen.push_back({r->Text(), r->recordType, Where(r)});
        }
        return seen;
    }
    std::string Where(const LinkRecord* r) const {
        if (r->status & LLS_HTTPOFFSITE) return "remote";
        if (r->status & LLS_OFFSITE) return "other";
        std::string physical = r->physical.CStr();
        if (physical.rfind(tree_.Root(), 0) == 0) physical.erase(0, tree_.Root().size());
        return physical;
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
        {"<A>", {}, 0},
        {"<Abbr href=x.html>", {}, 0},
        {"<A HREF=>", {{"", 1, LLT_A}}, 1},
        {"<A HREF>", {}, 0},
        {R"(<!-- <A HREF="c.html"> -->)", {}, 0},  // a comment is a tag of its own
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

TEST_F(ExtractTest, AttributesAreReadAsBrowsersReadThem) {
    // Keywords were searched as text in the tag: links were lost, or taken from the wrong place.
    const struct {
        const char* html;
        std::vector<Seen> links;
    } rows[] = {
        // A keyword matched inside a longer attribute name (hreflang, srcset, lowsrc, data-src).
        {R"(<a hreflang="en" href="x.html">)", {{"x.html", LLT_A, "/x.html"}}},
        {R"(<img srcset="a.png 2x" src="y.gif">)", {{"y.gif", LLT_IMG, "/y.gif"}}},
        {R"(<img data-src="lazy.gif" src="y.gif">)", {{"y.gif", LLT_IMG, "/y.gif"}}},
        {R"(<img data-src="lazy.gif">)", {}},
        {"<IMG LOWSRC=lo.gif SRC=hi.gif>", {{"hi.gif", LLT_IMG, "/hi.gif"}}},
        // "href=" inside another attribute's value was taken for the keyword.
        {R"(<a title="see href=wrong.html" href="x.html">)", {{"x.html", LLT_A, "/x.html"}}},
        {R"(<a title='href=wrong.html'>)", {}},
        {R"(<A TITLE="see HREF list" HREF=x.html>)", {{"x.html", LLT_A, "/x.html"}}},
        // The second search found only upper-case names.
        {R"(<a title="see href list" href=x.html>)", {{"x.html", LLT_A, "/x.html"}}},
        {"<a HrEf=x.html>", {{"x.html", LLT_A, "/x.html"}}},
        {"<Img Src=a.gif>", {{"a.gif", LLT_IMG, "/a.gif"}}},
        // White space other than a blank after the tag name hid the attributes.
        {"<a\nhref=\"x.html\">", {{"x.html", LLT_A, "/x.html"}}},
        {"<IMG\tSRC=a.gif>", {{"a.gif", LLT_IMG, "/a.gif"}}},
        {"<a\r\n  href='x.html'\r\n>", {{"x.html", LLT_A, "/x.html"}}},
        // Either quote or none; a bare value ends at any white space (a line break was kept).
        {"<a href='x y.html'>", {{"x y.html", LLT_A, "/x y.html"}}},
        {"<a href=x.html\n>", {{"x.html", LLT_A, "/x.html"}}},
        {R"(<a href="it's.html">)", {{"it's.html", LLT_A, "/it's.html"}}},
        {R"(<a href='say "hi".html'>)", {{"say \"hi\".html", LLT_A, "/say \"hi\".html"}}},
        {"<p class=it's><a href=x.html>", {{"x.html", LLT_A, "/x.html"}}},
        // A quoted value may hold ">" (the tag ended at the first ">").
        {R"(<A HREF="a>b.html">)", {{"a>b.html", LLT_A, "/a>b.html"}}},
        {R"(<img alt="1 > 0" src="y.gif">)", {{"y.gif", LLT_IMG, "/y.gif"}}},
        // A quote that never closes runs to the first ">", and the tag ends there.
        {R"(<a href="x.html>Home</a> <a href=y.html>)",
         {{"x.html", LLT_A, "/x.html"}, {"y.html", LLT_A, "/y.html"}}},
        // No blank between attributes, "/" before the end, the first of two names counts.
        {R"(<a name="n"href="x.html">)", {{"x.html", LLT_A, "/x.html"}}},
        {R"(<img src="a.gif"/>)", {{"a.gif", LLT_IMG, "/a.gif"}}},
        {"<img/src=a.gif>", {{"a.gif", LLT_IMG, "/a.gif"}}},
        {"<a href=x.html href=y.html>", {{"x.html", LLT_A, "/x.html"}}},
        {"<a/>", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.html);
        EXPECT_EQ(Records(row.html), row.links);
    }
}

TEST_F(ExtractTest, CharacterReferencesAreDecodedBeforeMapping) {
    // The value was mapped and requested with its references as written.
    const struct {
        const char* value;  // the HREF of an A tag, quoted with "
        const char* where;  // the file it maps to under the document root
    } rows[] = {
        {"a&amp;b.html", "/a&b.html"},
        {"a&amp.html", "/a&.html"},  // an old name may go without ";"
        {"&AMP;x.html", "/&x.html"},
        {"&lt;&gt;&quot;&apos;.html", "/<>\"'.html"},
        {"m&uuml;ller.html", "/m\xC3\xBCller.html"},
        {"a&nbsp;b.html",
         "/a\xC2\xA0"
         "b.html"},
        {"&#97;.html", "/a.html"},
        {"&#97.html", "/a.html"},  // a number may go without ";"
        {"&#x61;.html", "/a.html"},
        {"&#X0061.html", "/a.html"},
        {"sub&sol;x&period;html", "/sub/x.html"},
        {"&percnt;41.html", "/A.html"},  // references first, then the %XX escapes
        {"&#128;.html", "/\xE2\x82\xAC.html"},
        {"&#0;.html", "/\xEF\xBF\xBD.html"},
        {"&#xD800;.html", "/\xEF\xBF\xBD.html"},
        {"&#x110000;.html", "/\xEF\xBF\xBD.html"},
        {"&#99999999999999999999;.html", "/\xEF\xBF\xBD.html"},
        // What is no reference stays as written.
        {"a&b.html", "/a&b.html"},
        {"a & b.html", "/a & b.html"},
        {"&bogus;.html", "/&bogus;.html"},
        {"&Amp;.html", "/&Amp;.html"},
        {"x&copy=2.html", "/x&copy=2.html"},  // an old name without ";" before "="
        {"&notit;.html", "/&notit;.html"},    // or before a letter or digit
        {"&#;.html", "/&"},                   // the "#" then starts the fragment, as in a browser
        {"&#x;.html", "/&"},
        {"&#xZZ;.html", "/&"},
        {"&", "/&"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        // The record keeps the text as written.
        std::string html = std::string("<a href=\"") + row.value + "\">";
        EXPECT_EQ(Records(html), (std::vector<Seen>{{row.value, LLT_A, row.where}}));
    }
    // A bare value is decoded too.
    EXPECT_EQ(Records("<a href=a&amp;b.html>"),
              (std::vector<Seen>{{"a&amp;b.html", LLT_A, "/a&b.html"}}));
}

TEST_F(ExtractTest, BlanksAroundTheValueAreDropped) {
    // " https://x" was taken for a local file name beginning with a blank.
    const struct {
        const char* html;
        Seen link;
    } rows[] = {
        {R"(<a href="  x.html  ">)", {"x.html", LLT_A, "/x.html"}},
        {R"(<a href=" https://far.example/ ">)", {"https://far.example/", LLT_A, "remote"}},
        {"<a href=\"\tx.html\r\n\">", {"x.html", LLT_A, "/x.html"}},
        {R"(<a href="x y.html">)", {"x y.html", LLT_A, "/x y.html"}},  // a blank inside stays
        {R"(<a href="   ">)", {"", LLT_A, "/doc.html"}},               // empty: the document itself
        // A blank made by a reference goes too; a line break inside stays (a name may hold one).
        {R"(<a href="&#32;x.html">)", {"&#32;x.html", LLT_A, "/x.html"}},
        {"<a href=\"a\nb.html\">", {"a\nb.html", LLT_A, "/a\nb.html"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.html);
        EXPECT_EQ(Records(row.html), (std::vector<Seen>{row.link}));
    }
}

TEST_F(ExtractTest, ANulByteDoesNotEndTheDocument) {
    // Links after a NUL were lost, and a "<" without ">" after it went unnoticed.
    std::string nul(1, '\0');
    EXPECT_EQ(Records("<a href=a.html>" + nul + "<a href=b.html>"),
              (std::vector<Seen>{{"a.html", LLT_A, "/a.html"}, {"b.html", LLT_A, "/b.html"}}));
    // A NUL inside a value is read as U+FFFD, as a browser reads it.
    EXPECT_EQ(Records("<a href=\"x" + nul + "y.html\">"),
              (std::vector<Seen>{{"x\xEF\xBF\xBDy.html", LLT_A, "/x\xEF\xBF\xBDy.html"}}));
    job_.Lines();
    EXPECT_TRUE(Records("<a href=a.html>" + nul + "<p class=x").empty());
    EXPECT_EQ(job_.Lines(), (std::vector<std::string>{
                                "Processing:doc.html",
                                "BAD HTML No ending '>' [doc.html] - Document NOT included"}));

    // Read from disk by the walk.
    tree_.Write("nul.html", "<a href=a.html>" + nul + "<img src=b.gif>");
    LinkRecord* root = job_.Walk();
    EXPECT_EQ(ChainTexts(Under(root, "nul.html")), (std::vector<std::string>{"a.html", "b.gif"}));
}

TEST_F(ExtractTest, BaseHrefChangesWhatTheLinksAfterItMean) {
    // A base element was ignored: its relative links were taken for files beside the document.
    const struct {
        const char* html;
        std::vector<Seen> links;
    } rows[] = {
        {R"(<img src="a.gif"><base href="http://cdn.example/lib/"><img src="b.gif">)"
         R"(<a href="/top.html"><a href="#top">)",
         {{"a.gif", LLT_IMG, "/a.gif"},
          {"b.gif", LLT_IMG, "remote"},
          {"/top.html", LLT_A, "remote"},
          {"#top", LLT_A, "remote"}}},
        {R"(<base href="http://cdn.example/lib/"><a href="mailto:x@example.org">)"
         R"(<a href="http://www.example.org/own.html">)",
         {{"mailto:x@example.org", LLT_A, "other"},
          {"http://www.example.org/own.html", LLT_A, "/own.html"}}},
        {R"(<base href="//cdn.example/lib/"><img src="a.gif">)", {{"a.gif", LLT_IMG, "remote"}}},
        // A base on the own site: by the server URL, site-absolute, relative.
        {R"(<base href="http://www.example.org/sub/"><a href="x.html"><a href="../y.html">)",
         {{"x.html", LLT_A, "/sub/x.html"}, {"../y.html", LLT_A, "/y.html"}}},
        {R"(<BASE HREF="/sub/dir/"><a href="x.html"><a href="../y.html"><a href="/z.html">)",
         {{"x.html", LLT_A, "/sub/dir/x.html"},
          {"../y.html", LLT_A, "/sub/y.html"},
          {"/z.html", LLT_A, "/z.html"}}},
        {R"(<base href="sub/page.html"><a href="x.html"><a href="?q=1"><a href="../../up.html">)",
         {{"x.html", LLT_A, "/sub/x.html"},
          {"?q=1", LLT_A, "/sub/page.html"},
          {"../../up.html", LLT_A, "/up.html"}}},
        {R"(<base href=" &#47;sub/ "><a href="x.html">)", {{"x.html", LLT_A, "/sub/x.html"}}},
        // Only the first base element with an href counts.
        {R"(<base href="/a/"><base href="/b/"><a href="x.html">)",
         {{"x.html", LLT_A, "/a/x.html"}}},
        {R"(<base target="_top"><base href="/b/"><a href="x.html">)",
         {{"x.html", LLT_A, "/b/x.html"}}},
        // A base no link can be resolved against leaves the links as written.
        {R"(<base href="mailto:x@example.org"><a href="x.html">)", {{"x.html", LLT_A, "/x.html"}}},
        {R"(<base href="/sub/">)", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.html);
        EXPECT_EQ(Records(row.html), row.links);
    }
}

TEST_F(ExtractTest, LinkTagsAllTakesEveryTagThatLoadsOrLeadsSomewhere) {
    // Only the six described keywords were ever taken.
    const struct {
        const char* html;
        std::vector<Seen> all;    // LinkTags=All
        std::vector<Seen> basic;  // the default
    } rows[] = {
        {R"(<script src="s.js"></script>)", {{"s.js", LLT_SCRIPT, "/s.js"}}, {}},
        {R"(<iframe src="f.html"></iframe>)", {{"f.html", LLT_IFRAME, "/f.html"}}, {}},
        {R"(<FRAME SRC="g.html">)", {{"g.html", LLT_FRAME, "/g.html"}}, {}},
        {R"(<source src="v.webm" srcset="s1.png 1x, s2.png 2x">)",
         {{"v.webm", LLT_SOURCE, "/v.webm"},
          {"s1.png", LLT_SOURCE, "/s1.png"},
          {"s2.png", LLT_SOURCE, "/s2.png"}},
         {}},
        {R"(<img srcset="a.png 1x, b.png 2x" src="c.png">)",
         {{"a.png", LLT_IMG, "/a.png"}, {"b.png", LLT_IMG, "/b.png"}, {"c.png", LLT_IMG, "/c.png"}},
         {{"c.png", LLT_IMG, "/c.png"}}},
        {R"(<video poster="p.jpg" src="v.mp4">)",
         {{"p.jpg", LLT_VIDEO, "/p.jpg"}, {"v.mp4", LLT_VIDEO, "/v.mp4"}},
         {}},
        {R"(<audio src="a.ogg">)", {{"a.ogg", LLT_AUDIO, "/a.ogg"}}, {}},
        {R"(<track src="t.vtt">)", {{"t.vtt", LLT_TRACK, "/t.vtt"}}, {}},
        {R"(<embed src="e.svg">)", {{"e.svg", LLT_EMBED, "/e.svg"}}, {}},
        {R"(<object data="o.pdf">)", {{"o.pdf", LLT_OBJECT, "/o.pdf"}}, {}},
        {R"(<area href="m.html" shape="rect">)", {{"m.html", LLT_AREA, "/m.html"}}, {}},
        {R"(<input type="image" src="i.png">)", {{"i.png", LLT_INPUT, "/i.png"}}, {}},
        {R"(<button formaction="go.html">)", {{"go.html", LLT_BUTTON, "/go.html"}}, {}},
        {R"(<meta http-equiv="refresh" content="5; url=next.html">)",
         {{"next.html", LLT_META, "/next.html"}},
         {}},
        {R"(<a href="x.html"><body background="bg.gif">)",
         {{"x.html", LLT_A, "/x.html"}, {"bg.gif", LLT_BODY, "/bg.gif"}},
         {{"x.html", LLT_A, "/x.html"}, {"bg.gif", LLT_BODY, "/bg.gif"}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.html);
        job_.settings.allLinkTags = true;
        EXPECT_EQ(Records(row.html), row.all);
        job_.settings.allLinkTags = false;
        EXPECT_EQ(Records(row.html), row.basic);
    }
}

TEST_F(ExtractTest, SrcsetCandidatesAreLinksOfTheirOwn) {
    // A srcset was never read: its images went unchecked.
    job_.settings.allLinkTags = true;
    const struct {
        const char* srcset;
        std::vector<Seen> links;
    } rows[] = {
        {"a.png", {{"a.png", LLT_IMG, "/a.png"}}},
        {"a.png 1x,b.png 2x", {{"a.png", LLT_IMG, "/a.png"}, {"b.png", LLT_IMG, "/b.png"}}},
        {"a,b.png 1x, c.png 2x", {{"a,b.png", LLT_IMG, "/a,b.png"}, {"c.png", LLT_IMG, "/c.png"}}},
        {"a.png, b.png", {{"a.png", LLT_IMG, "/a.png"}, {"b.png", LLT_IMG, "/b.png"}}},
        {" , a.png ,, b.png 100w ", {{"a.png", LLT_IMG, "/a.png"}, {"b.png", LLT_IMG, "/b.png"}}},
        {"a.png (x, y) 1x, b.png 2x", {{"a.png", LLT_IMG, "/a.png"}, {"b.png", LLT_IMG, "/b.png"}}},
        {"data:image/png;base64,AA== 1x, b.png 2x",
         {{"data:image/png;base64,AA==", LLT_IMG, "other"}, {"b.png", LLT_IMG, "/b.png"}}},
        {"a.png?x=1&amp;y=2 1x, m&uuml;.png 2x",
         {{"a.png?x=1&amp;y=2", LLT_IMG, "/a.png"}, {"m&uuml;.png", LLT_IMG, "/m\xC3\xBC.png"}}},
        {"a.png&#44;b.png", {{"a.png&#44;b.png", LLT_IMG, "/a.png,b.png"}}},
        {"a.png&#32;1x, b.png", {{"a.png", LLT_IMG, "/a.png"}, {"b.png", LLT_IMG, "/b.png"}}},
        {"", {}},
        {" , ", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.srcset);
        EXPECT_EQ(Records(std::string("<img srcset=\"") + row.srcset + "\">"), row.links);
    }
    // One record per text, each candidate an occurrence.
    EXPECT_EQ(Parse(R"(<img srcset="b.png 1x, b.png 2x" src="b.png">)"),
              (std::vector<Link>{{"b.png", 3, LLT_IMG}}));
    EXPECT_EQ(last_.occurrences, 3u);
}

TEST_F(ExtractTest, MetaRefreshGivesTheUrlAfterTheDelay) {
    // The page a refresh leads to was never checked.
    job_.settings.allLinkTags = true;
    const struct {
        const char* html;
        std::vector<Seen> links;
    } rows[] = {
        {R"(<meta http-equiv="refresh" content="0;URL='q.html'">)",
         {{"q.html", LLT_META, "/q.html"}}},
        {R"(<META HTTP-EQUIV="Refresh" CONTENT="5, next.html">)",
         {{"next.html", LLT_META, "/next.html"}}},
        {R"(<meta http-equiv="refresh" content=".5; url = n.html ">)",
         {{"n.html", LLT_META, "/n.html"}}},
        {R"(<meta http-equiv="refresh" content="0; url=&quot;z.html&quot; x">)",
         {{"z.html", LLT_META, "/z.html"}}},
        {R"(<meta http-equiv="refresh" content="0; url=p.html?a=1&amp;b=2">)",
         {{"p.html?a=1&amp;b=2", LLT_META, "/p.html"}}},
        {R"(<meta content="0; http://far.example/" http-equiv="refresh">)",
         {{"http://far.example/", LLT_META, "remote"}}},
        {R"(<meta http-equiv="refresh" content="0; up.html">)",
         {{"up.html", LLT_META, "/up.html"}}},
        // No URL: the document reloads itself; no refresh at all.
        {R"(<meta http-equiv="refresh" content="30">)", {}},
        {R"(<meta http-equiv="refresh" content="soon; url=n.html">)", {}},
        {R"(<meta http-equiv="refresh" content="5 URL=n.html">)",
         {{"n.html", LLT_META, "/n.html"}}},
        {R"(<meta name="refresh" content="0; url=n.html">)", {}},
        {R"(<meta http-equiv="content-type" content="text/html; url=n.html">)", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.html);
        EXPECT_EQ(Records(row.html), row.links);
    }
}

// A page with every kind of link, decoys between them.
constexpr const char* kEveryKindPage = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="refresh" content="300; url=index.html">
<title>Every kind of link</title>
<link rel="stylesheet" href="style.css" hreflang="en">
<script src="js/app.js"></script>
</head>
<body background="img/bg.gif" class="home">
<!-- <a href="commented.html"> -->
<a
 href="about.html" title="see href=wrong.html">About</a>
<A HREF='products/?a=1&amp;b=2'>Products</A>
<img data-src="lazy.gif" srcset="img/logo-1x.png 1x, img/logo-2x.png 2x" src="img/logo.png" alt="a > b">
<picture><source srcset="img/wide.webp 800w, img/narrow.webp 400w" type="image/webp"></picture>
<video src="media/clip.mp4" poster="media/poster.jpg"><track src="media/subs.vtt"></video>
<audio src="media/sound.ogg"></audio>
<iframe src="frame.html"></iframe><frame src="old-frame.html">
<embed src="media/anim.svg"><object data="media/doc.pdf"></object>
<map name="m"><area href="area.html" shape="rect"></map>
<form action="/cgi-bin/search"><input type="image" src="img/go.png"><button formaction="/cgi-bin/other">Go</button></form>
<isindex action="query.html">
<a href="m&uuml;ller.html">M&uuml;ller</a> <a href=" mailto:info@example.org ">Mail</a>
<base href="http://cdn.example/assets/">
<img src="late.png">
</body>
</html>
)";

TEST_F(ExtractTest, OneDocumentWithEveryKindOfLink) {
    // Every fault above in one page, as a site has them side by side.
    const std::vector<Seen> all = {
        {"index.html", LLT_META, "/index.html"},
        {"style.css", LLT_LINK, "/style.css"},
        {"js/app.js", LLT_SCRIPT, "/js/app.js"},
        {"img/bg.gif", LLT_BODY, "/img/bg.gif"},
        {"about.html", LLT_A, "/about.html"},
        {"products/?a=1&amp;b=2", LLT_A, "/products/"},
        {"img/logo-1x.png", LLT_IMG, "/img/logo-1x.png"},
        {"img/logo-2x.png", LLT_IMG, "/img/logo-2x.png"},
        {"img/logo.png", LLT_IMG, "/img/logo.png"},
        {"img/wide.webp", LLT_SOURCE, "/img/wide.webp"},
        {"img/narrow.webp", LLT_SOURCE, "/img/narrow.webp"},
        {"media/clip.mp4", LLT_VIDEO, "/media/clip.mp4"},
        {"media/poster.jpg", LLT_VIDEO, "/media/poster.jpg"},
        {"media/subs.vtt", LLT_TRACK, "/media/subs.vtt"},
        {"media/sound.ogg", LLT_AUDIO, "/media/sound.ogg"},
        {"frame.html", LLT_IFRAME, "/frame.html"},
        {"old-frame.html", LLT_FRAME, "/old-frame.html"},
        {"media/anim.svg", LLT_EMBED, "/media/anim.svg"},
        {"media/doc.pdf", LLT_OBJECT, "/media/doc.pdf"},
        {"area.html", LLT_AREA, "/area.html"},
        {"/cgi-bin/search", LLT_FORM, "/cgi-bin/search"},
        {"img/go.png", LLT_INPUT, "/img/go.png"},
        {"/cgi-bin/other", LLT_BUTTON, "/cgi-bin/other"},
        {"query.html", LLT_ISINDEX, "/query.html"},
        {"m&uuml;ller.html", LLT_A, "/m\xC3\xBCller.html"},
        {"mailto:info@example.org", LLT_A, "other"},
        {"late.png", LLT_IMG, "remote"},
    };
    job_.settings.allLinkTags = true;
    EXPECT_EQ(Records(kEveryKindPage), all);
    EXPECT_EQ(last_.occurrences, all.size());

    std::vector<Seen> basic;
    for (const Seen& s : all) {
        if (s.type <= LLT_BODY && s.text.find("logo-") == std::string::npos) basic.push_back(s);
    }
    job_.settings.allLinkTags = false;
    EXPECT_EQ(Records(kEveryKindPage), basic);
    EXPECT_EQ(last_.occurrences, basic.size());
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
    EXPECT_THROW(ExtractLinks(job_.scan, text.data(), text.size(), "doc.html", document_),
                 JobCancelled);
}

}  // namespace
