// ReadCssLinks: the url() values and @import rules of style sheet text, tokenized as CSS does,
// and its safety on any text at all.
#include "scan/css_links.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support/hang_watch.h"

namespace {

using namespace std::string_view_literals;

// The links as one line: "line:url" each, "line:@url" for an @import, " | " between them.
std::string Render(const std::vector<CssLink>& links) {
    std::string text;
    for (const CssLink& link : links) {
        if (!text.empty()) text += " | ";
        text += std::to_string(link.line) + (link.fromImport ? ":@" : ":") + link.url;
    }
    return text;
}

struct Row {
    std::string_view css;
    const char* links;  // as Render writes them
    const char* why;
    unsigned long firstLine = 1;
};

const Row kRows[] = {
    // The two forms of url() and the whitespace around their values.
    {"a{background:url(a.png)}", "1:a.png", "unquoted"},
    {"a{background:url(\"a.png\")}", "1:a.png", "double quotes"},
    {"a{background:url('a b.png')}", "1:a b.png", "single quotes may hold a blank"},
    {"url(  \"a.png\"\t)", "1:a.png", "whitespace around the string"},
    {"url(\n  a.png  \n)", "1:a.png", "whitespace around the unquoted value, the line of url("},
    {"url(\" a.png \")", "1:a.png", "whitespace inside the quotes is trimmed"},
    {"URL(a.png) Url(b.png) uRl('c.png')", "1:a.png | 1:b.png | 1:c.png", "any letter case"},
    {"u\\72l(a.png) \\75 RL(b.png) u\\rl(c.png)", "1:a.png | 1:b.png | 1:c.png",
     "the name url written with escapes"},
    {"x{a:url(a.png),url(b.png)}y{b:url(c.png)}", "1:a.png | 1:b.png | 1:c.png", "several"},
    {"\"s\"url(a.png)", "1:a.png", "a url( right after a string"},
    {"<!--url(a.png)-->", "1:a.png", "a url( right after <!--"},
    {"myurl(a) -url(b) --url(c) #url(d) @url(e) 1url(f) url (g) src(h.woff)", "",
     "no url function: longer names, a hash, an at-keyword, a unit, a blank before ("},
    {"a{b:url(a.png)", "1:a.png", "a style attribute's value or an unclosed block"},

    // @import.
    {"@import \"x.css\";", "1:@x.css", "a string"},
    {"@import 'x.css' screen and (min-width: 40em);", "1:@x.css", "media queries after"},
    {"@import url(x.css) print;", "1:@x.css", "url(): one link, not two"},
    {"@import url( \"x.css\" );@import URL('y.css')", "1:@x.css | 1:@y.css", "quoted url()"},
    {"@IMPORT \"x.css\";@\\69mport \"y.css\";", "1:@x.css | 1:@y.css", "any case, escaped"},
    {"@import /* a */ \"x.css\";", "1:@x.css", "a comment before the string"},
    {"@import\n  url(x.css);", "1:@x.css", "the line of the @import"},
    {"@import x.css; @importer \"y.css\"; @import;", "", "no string or url(), another rule"},
    {"@import \"data:text/css,a{}\"; @import \"\";", "", "data: and empty imports"},
    {"@media print{a{background:url(p.png)}}", "1:p.png", "inside another at-rule"},

    // Comments.
    {"/* url(a.png) @import 'x.css'; */ url(b.png)", "1:b.png", "nothing inside a comment"},
    {"a/**/url(b.png)", "1:b.png", "a comment ends a name"},
    {"url(/*x*/a.png)", "1:/*x*/a.png", "no comment inside an unquoted url"},
    {"url(a.png) /* url(b.png)", "1:a.png", "an unterminated comment runs to the end"},
    {"/*/ url(a.png) */", "", "\"/*/\" opens but does not close a comment"},

    // Strings outside url().
    {"a{content:\"url(x.png)\"}", "", "url( inside a string"},
    {"a{content:\"a\\\"url(x.png)\"}", "", "an escaped quote does not end the string"},
    {"a{content:'it\\'s url(x.png)'}", "", "in single quotes too"},
    {"a{content:\"a\\\nurl(x.png)\"}", "", "a backslash before a newline continues the string"},
    {"a{content:\"abc\n url(b.png)}", "2:b.png", "a newline breaks an unterminated string"},
    {"a{content:'a\r url(b.png)}\nb{content:\"c\f url(d.png)}", "2:b.png | 4:d.png",
     "so do '\\r' and '\\f'"},
    {"a{content:\"url(x.png)", "", "a string unterminated at the end"},

    // data: and empty values.
    {"url(data:image/png;base64,AAAA) url(\"DATA:text/plain,x\") url( Data:x )", "",
     "data: URLs in any case"},
    {"url(data.png) url(./data:x) url(\\64 ata:x)", "1:data.png | 1:./data:x",
     "data: only as the scheme, also when escaped"},
    {"url() url(\"\") url( ) url('  ') url(\"\\20\")", "", "empty values"},

    // Escapes in values.
    {"url(a\\2e png) url(a\\2epng) url(\\2e\\2e/b.png)", "1:a.png | 1:a.png | 1:../b.png",
     "hex with and without the whitespace that ends it"},
    {"url(\"a\\41\r\nb\")", "1:aAb", "\"\\r\\n\" after hex digits is one whitespace"},
    {"url(caf\\e9.png) url(\\1F600) url(\\000041B)",
     "1:caf\xC3\xA9.png | 1:\xF0\x9F\x98\x80 | 1:AB", "UTF-8, at most six digits"},
    {"url(\\0) url(a\\D800) url(a\\110000) url(a\\FFFFFF)",
     "1:\xEF\xBF\xBD | 1:a\xEF\xBF\xBD | 1:a\xEF\xBF\xBD | 1:a\xEF\xBF\xBD",
     "zero, a surrogate, beyond U+10FFFF"},
    {"url(a\\)b) url(a\\(b) url(a\\\"b) url(a\\'b) url(a\\ b) url(a\\\\b) url(a\\z)",
     "1:a)b | 1:a(b | 1:a\"b | 1:a'b | 1:a b | 1:a\\b | 1:az",
     "escaped characters in an unquoted url"},
    {"url(\"a\\\"b\") url('a\\\nb.png') url(\"a\\\r\nb.png\")\nurl(c)",
     "1:a\"b | 1:ab.png | 2:ab.png | 4:c", "escaped quote, line continuations (counted)"},
    {"url(\\\xC3\xA9) url('\\\xC3\xA9')", "1:\xC3\xA9 | 1:\xC3\xA9",
     "an escaped non-ASCII character"},
    {"url(a\0b) url('\0') url(\\\0)"sv,
     "1:a\xEF\xBF\xBD"
     "b | 1:\xEF\xBF\xBD | 1:\xEF\xBF\xBD",
     "a NUL, also an escaped one, is U+FFFD"},

    // Bad urls: no link, and the text after the ')' that ends them is read on.
    {"url(a b.png) url(a\"b) url(a'b) url(a(b) url(a\x01z) url(a\x7f) url(a\x0b)", "",
     "whitespace inside, a quote, '(', a non-printable character"},
    {"url(a b\\) url(c.png)) url(d.png)", "1:d.png", "an escaped ')' does not end a bad url"},
    {"url(a\\\nb) url(c.png)", "2:c.png", "a backslash before a newline"},
    {"url(\"a.png\n) url(b.png)", "2:b.png", "a string broken by a newline"},
    {"url(a b", "", "a bad url unterminated at the end"},

    // Lines: "\r\n", '\n', '\r' and '\f' are one break each, counted from firstLine.
    {"a{}\r\nb{c:url(a.png)}\r\n\r\nc{c:url(b.png)}\rd{}\fe{c:url(c.png)}\n",
     "11:a.png | 13:b.png | 15:c.png", "all four line breaks", 10},
    {"/*\n\r\n*/\"\\\r\n\" '\n@import 'x.css'", "5:@x.css",
     "breaks inside comments, strings and broken strings count", 1},
    {"\n\nurl(a)", "7:a", "a style attribute further down its document", 5},

    // Ends of text.
    {"url(a.png", "1:a.png", "an unquoted url unterminated at the end"},
    {"url(a.png  ", "1:a.png", "whitespace, then the end"},
    {"url(\"a.png", "1:a.png", "an unterminated quoted url"},
    {"url(a\\", "1:a\xEF\xBF\xBD", "a backslash at the end of an unquoted url"},
    {"url('a\\", "1:a", "a backslash at the end of a string stands for nothing"},
    {"url(", "", "url( alone"},
    {"@import", "", "@import alone"},
    {"@import url(", "", "@import url( alone"},
    {"@", "", "'@' alone"},
    {"\\", "", "a backslash alone"},
    {"", "", "empty text"},
};

TEST(CssLinks, ReadsTheLinksOfEachRow) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(std::string(row.css) + "  (" + row.why + ")");
        std::vector<CssLink> links;
        ReadCssLinks(row.css, row.firstLine, &links);
        EXPECT_EQ(Render(links), row.links);
    }
}

TEST(CssLinks, AppendsToWhatTheListHolds) {
    std::vector<CssLink> links{{"first.css", 1, true}};
    ReadCssLinks("b{background:url(b.png)}", 3, &links);
    ReadCssLinks("", 7, &links);
    const std::vector<CssLink> expected{{"first.css", 1, true}, {"b.png", 3, false}};
    EXPECT_EQ(links, expected);
}

// Reads text and checks what holds for any text: every link has a value, and a line within the
// text's lines. Under ASan this also catches any read past the text.
void ReadAnyText(std::string_view text) {
    const unsigned long firstLine = 3;
    unsigned long lastLine = firstLine;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\f' || (c == '\n' && (i == 0 || text[i - 1] != '\r'))) ++lastLine;
    }
    // A copy of exactly the text's bytes, so that a read past them is a heap overflow.
    const std::vector<char> bytes(text.begin(), text.end());
    std::vector<CssLink> links;
    ReadCssLinks(std::string_view(bytes.data(), bytes.size()), firstLine, &links);
    for (const CssLink& link : links) {
        ASSERT_FALSE(link.url.empty());
        ASSERT_GE(link.line, firstLine);
        ASSERT_LE(link.line, lastLine);
    }
}

TEST(CssLinks, AnyTextIsSafe) {
    const std::string sheet =
        "@charset \"utf-8\";\r\n@import url(\"base.css\") screen;\n@import 'print.css' print;\n"
        "/* header: url(old.png) */\nbody{background:URL( img/bg\\2e png )no-repeat;\f"
        "font:12px/1.5 \"Helvetica\\\nNeue\"}\n.a::before{content:\"\\201C url(q.png)\"}\n"
        "@font-face{src:url('f.woff2')format(\"woff2\"),url(f\\ x.woff)}\n"
        "li{list-style:url(data:image/png;base64,AAAA)}\r.b{c:url(a b)}.c{d:u\\72l(e.png)}";
    std::string described;
    HangWatch watch(120, [&described] { return "still reading: " + described; });

    // Every prefix of a realistic sheet: each construct cut off at every point.
    described = "the prefixes of a sheet";
    for (size_t length = 0; length <= sheet.size(); ++length) {
        ReadAnyText(std::string_view(sheet).substr(0, length));
    }

    // Random bytes, most of them drawn from those that matter to CSS.
    described = "random texts";
    std::mt19937 rng(20240611);
    const std::string_view pieces[] = {"url(",  "URL(", "@import", "/*", "*/",   "\"",  "'",  "\\",
                                       "\\\n",  "\\41", ")",       "(",  " ",    "\n",  "\r", "\f",
                                       "data:", "a",    "#",       "@",  "<!--", "\0"sv};
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const size_t parts = rng() % 40;
        for (size_t i = 0; i < parts; ++i) {
            if (rng() % 4 == 0) {
                text.push_back(static_cast<char>(rng() % 256));
            } else {
                text += pieces[rng() % std::size(pieces)];
            }
        }
        ReadAnyText(text);
    }

    // Long runs of what could make a careless reader look back or nest: linear time keeps these
    // quick, a quadratic step would hang here.
    described = "long repetitions";
    const std::string_view units[] = {"url(a b", "url(",   "\"",       "@import ", "\\",
                                      "/*",      "u\\72l", "url(\\\n", "url('\n",  "@import/**/"};
    for (std::string_view unit : units) {
        std::string text;
        while (text.size() < 400000) text += unit;
        ReadAnyText(text);
    }
}

}  // namespace
