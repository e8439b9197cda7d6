// Sitemap files: the sitemaps.org XML plain and gzipped, and files made to hurt a reader
// (gzip bombs, cut and damaged data, entity tricks, deep nesting, huge values).
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "net/sitemap.h"

namespace {

using namespace std::string_literals;
using Urls = std::vector<std::string>;

// gzip of the text made of head, body repeated times and tail, deflated piece by piece so that
// a body of many megabytes is never held inflated.
std::string Gzip(const std::string& head, const std::string& body = "", std::size_t times = 0,
                 const std::string& tail = "") {
    // The zeroed fields matter: zlib reads zalloc, zfree and opaque during init, and null there
    // selects its own allocator.
    z_stream z{};
    // Adding 16 to MAX_WBITS makes zlib write a gzip header and trailer instead of its own zlib
    // wrapper, which the tests that look for the magic bytes depend on.
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out;
    char buffer[65536];
    // Every call shares z and buffer and appends to out, so pieces join into one stream. A
    // completely filled buffer means more output may be waiting, so the loop calls again; spare
    // room means this piece is fully consumed and its memory can be reused.
    auto feed = [&](const std::string& piece, int flush) {
        // next_in may be declared without const, hence the cast; deflate only reads the input.
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
        z.avail_in = static_cast<uInt>(piece.size());
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            out.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0);
    };
    feed(head, Z_NO_FLUSH);
    for (std::size_t i = 0; i < times; ++i) feed(body, Z_NO_FLUSH);
    // Needed even when tail is empty: Z_FINISH flushes what deflate still holds and writes the
    // check sum and length. Without it each result would be a cut file.
    feed(tail, Z_FINISH);
    deflateEnd(&z);
    return out;
}

// Leaves urlset open, so whoever uses it must append the entries and the end tag.
const char kUrlsetHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\"\n"
    "        xmlns:image=\"http://www.google.com/schemas/sitemap-image/1.1\">\n";

// The s suffix covers the whole joined literal and makes it a std::string; two character arrays
// could not be added. The body mixes in what must not disturb the result: a comment, other child
// elements, blanks around an address and an image:loc that is not a page.
const std::string kNormal = kUrlsetHead +
                            "  <!-- the home page -->\n"
                            "  <url>\n"
                            "    <loc>https://example.org/</loc>\n"
                            "    <lastmod>2024-01-01</lastmod><changefreq>daily</changefreq>\n"
                            "    <priority>1.0</priority>\n"
                            "  </url>\n"
                            "  <url>\n"
                            "    <loc>\n      https://example.org/a.html\n    </loc>\n"
                            "    <image:image><image:loc>https://example.org/a.png</image:loc>"
                            "</image:image>\n"
                            "  </url>\n"
                            "  <url><loc>http://example.org/b%20c.html?x=1&amp;y=2</loc></url>\n"
                            "</urlset>\n"s;
// In document order: line breaks trimmed, the image address absent, the entity turned into a plain
// ampersand, and %20 left as written.
const Urls kNormalPages = {"https://example.org/", "https://example.org/a.html",
                           "http://example.org/b%20c.html?x=1&y=2"};

// limits is passed by value and defaults to the reader's own bounds; soFar stands for pages
// already collected from earlier files.
SitemapContent Parse(const std::string& body, SitemapLimits limits = {}, std::size_t soFar = 0) {
    return ParseSitemap(body, limits, soFar);
}

TEST(Sitemap, ReadsTheLocsOfAUrlset) {
    SitemapContent content = Parse(kNormal);
    EXPECT_EQ(content.pages, kNormalPages);
    EXPECT_TRUE(content.sitemaps.empty());
    EXPECT_FALSE(content.truncated);
    EXPECT_EQ(content.error, "");
}

TEST(Sitemap, ReadsTheLocsOfAnIndex) {
    // Starts with a UTF-8 byte order mark, which must not count as text before the root. The url
    // entry checks that the root decides the kind of entry: inside an index it adds neither a page
    // nor a sitemap.
    SitemapContent content = Parse(
        "\xEF\xBB\xBF<sitemapindex xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">"
        "<sitemap><loc>https://example.org/s1.xml</loc><lastmod>2024-01-01</lastmod></sitemap>"
        "<sitemap><loc>https://example.org/s2.xml.gz</loc></sitemap>"
        "<url><loc>https://example.org/not-an-entry</loc></url>"
        "</sitemapindex>");
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(content.sitemaps,
              (Urls{"https://example.org/s1.xml", "https://example.org/s2.xml.gz"}));
    EXPECT_TRUE(content.pages.empty());
    EXPECT_EQ(content.error, "");
}

TEST(Sitemap, NamespacesDecideWhichElementsCount) {
    struct Row {
        const char* name;
        std::string xml;
        Urls pages;
        const char* error;
    };
    // Both the entry and its loc must be in the sitemap namespace or in none. In the third row the
    // first url fails by its own prefix and takes its plain loc with it, while the second loses
    // only x:loc. In the fourth, the prefix s ends with the entry that declares it, so the second
    // s:loc no longer counts.
    const Row rows[] = {
        {"no namespace at all",
         "<urlset><url><loc>http://a/1</loc></url></urlset>",
         {"http://a/1"},
         ""},
        {"a prefix for the sitemap namespace",
         "<sm:urlset xmlns:sm=\"http://www.sitemaps.org/schemas/sitemap/0.9\"><sm:url>"
         "<sm:loc>http://a/1</sm:loc></sm:url></sm:urlset>",
         {"http://a/1"},
         ""},
        {"another namespace's url and loc",
         "<urlset xmlns:x='urn:other'><x:url><loc>http://a/1</loc></x:url>"
         "<url><x:loc>http://a/2</x:loc><loc>http://a/3</loc></url></urlset>",
         {"http://a/3"},
         ""},
        {"a prefix declared on the entry",
         "<urlset><url xmlns:s='http://www.sitemaps.org/schemas/sitemap/0.9'><s:loc>http://a/1"
         "</s:loc></url><url><s:loc>http://a/2</s:loc></url></urlset>",
         {"http://a/1"},
         ""},
        {"an undeclared prefix on the root",
         "<x:urlset><url><loc>http://a/1</loc></url></x:urlset>",
         {},
         "not a sitemap: the root element is <x:urlset>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SitemapContent content = Parse(row.xml);
        EXPECT_EQ(content.pages, row.pages);
        EXPECT_EQ(content.error, row.error);
    }
}

TEST(Sitemap, EntitiesAndCDataInALoc) {
    struct Row {
        const char* loc;   // the text of the <loc>
        const char* page;  // nullptr: the loc is skipped
    };
    // Only the five predefined entities and numeric references are decoded, once, and never inside
    // CDATA. U+00E9 becomes the two bytes C3 A9 and U+1F600 four bytes. References to zero, a
    // surrogate such as D800, a control character or a value above 10FFFF drop the whole loc
    // rather than just the character.
    const Row rows[] = {
        {"http://a/?a=1&amp;b=2", "http://a/?a=1&b=2"},
        {"http://a/&lt;&gt;&quot;&apos;", "http://a/<>\"'"},
        {"http://a/&#38;&#x26;&#X26;", "http://a/&&&"},
        {"http://a/&#xE9;&#x1F600;", "http://a/\xC3\xA9\xF0\x9F\x98\x80"},
        {"http://a/?a=1&b=2", "http://a/?a=1&b=2"},  // a bare "&", as sites write it
        {"http://a/&amp", "http://a/&amp"},
        {" \r\n\t http://a/x \n", "http://a/x"},
        {"<![CDATA[http://a/?a=1&amp;b]]>", "http://a/?a=1&amp;b"},
        {"http://a/<![CDATA[x&y]]>&amp;z", "http://a/x&y&z"},
        {"http://a/&nbsp;", nullptr},  // an entity of a DTD
        {"http://a/&#0;", nullptr},
        {"http://a/&#xD800;", nullptr},
        {"http://a/&#x110000;", nullptr},
        {"http://a/&#99999999999999999999;", nullptr},
        {"http://a/&#1;", nullptr},
        {"http://a/\x01", nullptr},
        {"http://a/<b>x</b>", nullptr},  // a <loc> holds text only
        {"/relative.html", nullptr},
        {"ftp://a/file", nullptr},
        {"", nullptr},
        {"<![CDATA[]]>", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.loc);
        // The second entry proves that a skipped loc costs only itself: reading goes on and no
        // error is set.
        std::string xml = "<urlset><url><loc>"s + row.loc +
                          "</loc></url><url><loc>http://a/next</loc></url></urlset>";
        SitemapContent content = Parse(xml);
        Urls expected = {"http://a/next"};
        if (row.page != nullptr) expected.insert(expected.begin(), row.page);
        EXPECT_EQ(content.pages, expected);
        EXPECT_EQ(content.error, "");
    }
}

TEST(Sitemap, NoEntityOfADtdIsEverExpanded) {
    // External entities (a file, a URL) and a "billion laughs" in the internal subset, whose
    // brackets, quotes and comments must not end the DOCTYPE early.
    std::string xml =
        "<?xml version=\"1.0\"?>\n"
        "<!DOCTYPE urlset [\n"
        "  <!ENTITY file SYSTEM \"file:///etc/passwd\">\n"
        "  <!ENTITY remote SYSTEM \"http://127.0.0.1:1/x\">\n"
        "  <!ENTITY lol \"lol\">\n"
        "  <!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n"
        "  <!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">\n"
        "  <!-- a ] and a > and a ' in a comment -->\n"
        "  <!ENTITY tricky \"]>\">\n"
        "]>\n"
        "<urlset>"
        "<url><loc>http://a/&file;</loc></url>"
        "<url><loc>http://a/&remote;</loc></url>"
        "<url><loc>http://a/&lol3;</loc></url>"
        "<url><loc>&tricky;</loc></url>"
        "<url><loc>http://a/kept</loc></url>"
        "</urlset>";
    // Four entries use entities declared in the DTD and are dropped whole, even the one whose
    // replacement is plain text. The entry after them shows that the DOCTYPE ended at the right
    // bracket.
    SitemapContent content = Parse(xml);
    EXPECT_EQ(content.pages, Urls{"http://a/kept"});
    EXPECT_EQ(content.error, "");
}

TEST(Sitemap, GzipIsDetectedAndInflated) {
    SitemapContent content = Parse(Gzip(kNormal));
    EXPECT_EQ(content.pages, kNormalPages);
    EXPECT_EQ(content.error, "");
    EXPECT_FALSE(content.truncated);

    // Two members one after another are one file; bytes after the last are ignored.
    std::string half = kNormal.substr(0, 200);
    // The first 200 bytes end inside the first url tag, so this passes only if the scanner carries
    // its state from one member to the next.
    SitemapContent members = Parse(Gzip(half) + Gzip(kNormal.substr(200)) + "trailing junk");
    EXPECT_EQ(members.pages, kNormalPages);
    EXPECT_EQ(members.error, "");
}

TEST(Sitemap, AGzipBombStopsAtTheBound) {
    // 60 MB of XML in 60 KB of gzip: the default bound (50 MB) stops it, with what came
    // before it kept and no error.
    std::string bomb = Gzip(kUrlsetHead + "<url><loc>http://a/first</loc></url>"s,
                            std::string(1 << 20, ' '), 60, "</urlset>");
    // Guards the premise of the test: the input is tiny, so only a bound on the inflated size can
    // stop the reading.
    ASSERT_LT(bomb.size(), 200u * 1024);
    SitemapContent content = Parse(bomb);
    EXPECT_TRUE(content.truncated);
    EXPECT_EQ(content.error, "");
    EXPECT_EQ(content.pages, Urls{"http://a/first"});

    // A bomb of pages: a small bound stops it in the middle of an element.
    std::string entry = "<url><loc>http://a/page</loc></url>\n";
    SitemapLimits limits;
    limits.maxBytes = 100000;
    // A million entries of 36 bytes are 36 MB, under the default bound, so the small limit is what
    // stops this one.
    SitemapContent pages = Parse(Gzip(kUrlsetHead, entry, 1000000, "</urlset>"), limits);
    EXPECT_TRUE(pages.truncated);
    EXPECT_EQ(pages.error, "");
    std::string read = kUrlsetHead;
    while (read.size() < limits.maxBytes) read += entry;
    // Rebuilds the exact prefix the reader may see. The head takes 170 bytes and 2773 entries take
    // 99828, which leaves 2 bytes of the next tag; the loop below therefore counts 2773 closed
    // locs.
    read.resize(limits.maxBytes);
    std::size_t ends = 0;
    for (std::size_t at = read.find("</loc>"); at != std::string::npos;
         at = read.find("</loc>", at + 1)) {
        ++ends;
    }
    EXPECT_EQ(pages.pages.size(), ends);

    // Exactly the bound is not beyond it.
    limits.maxBytes = kNormal.size();
    SitemapContent exact = Parse(Gzip(kNormal), limits);
    EXPECT_FALSE(exact.truncated);
    EXPECT_EQ(exact.pages, kNormalPages);
    // ... also when a further member might add to it: one more byte is asked for.
    EXPECT_FALSE(Parse(Gzip(kNormal) + Gzip(""), limits).truncated);
    // The extra byte is only a line end after the root, yet it is still beyond the bound: the
    // limit counts bytes, not content.
    EXPECT_TRUE(Parse(Gzip(kNormal) + Gzip("\n"), limits).truncated);
}

// Damage is reported through error and leaves truncated false, which is kept for limits that were
// reached.
TEST(Sitemap, CutAndDamagedGzipSayWhyAndKeepWhatCameBefore) {
    std::string xml = kUrlsetHead;
    for (int i = 0; i < 20000; ++i)
        xml += "<url><loc>http://a/" + std::to_string(i) + "</loc></url>\n";
    std::string gz = Gzip(xml + "</urlset>");
    SitemapContent cut = Parse(gz.substr(0, gz.size() / 2));
    EXPECT_EQ(cut.error, "the gzip data are cut short");
    EXPECT_FALSE(cut.truncated);
    // Loose bounds on purpose: how many entries lie in half of the compressed bytes depends on how
    // zlib packs them.
    EXPECT_GT(cut.pages.size(), 100u);
    EXPECT_LT(cut.pages.size(), 20000u);

    std::string damaged = gz;
    damaged[2] = 7;  // a compression method that is not deflate
    SitemapContent bad = Parse(damaged);
    EXPECT_EQ(bad.error, "damaged gzip data (unknown compression method)");
    EXPECT_TRUE(bad.pages.empty());
    // Damage inside the stream: an error, whoever finds it first (zlib, or the XML scanner).
    damaged = gz;
    // XOR with a nonzero value changes each of the 64 bytes, whatever it held.
    for (std::size_t i = damaged.size() / 2; i < damaged.size() / 2 + 64; ++i) damaged[i] ^= 0x5A;
    EXPECT_NE(Parse(damaged).error, "");

    // Only the magic bytes, and a header with nothing after it.
    EXPECT_EQ(Parse("\x1f\x8b"s).error, "the gzip data are cut short");
    // The s suffix keeps the zero bytes, which would otherwise end the string. After the ten
    // header bytes comes "g", 0x67, whose low three bits announce a last block of the reserved
    // type 3, so inflating fails at once.
    EXPECT_NE(Parse("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03garbage"s).error, "");
    // The check sum at the end is wrong.
    std::string sum = Gzip(kNormal);
    // The trailer is four bytes of CRC and then four of length, so the sixth byte from the end
    // belongs to the CRC.
    sum[sum.size() - 6] ^= 1;
    EXPECT_NE(Parse(sum).error, "");
}

TEST(Sitemap, WhatIsNotASitemapOrNotWellFormedSaysSo) {
    // Built piece by piece: GCC's -Wrestrict misreads "<" + std::string(...) at -O3.
    std::string longTag = "<urlset a='";
    // 70000 bytes exceed the 65536 allowed for one tag, and the quote never closes; the row
    // expects the size message, not the one for data that end inside a tag.
    longTag.append(70000, 'x');
    std::string longName(1, '<');
    longName.append(100, 'n');
    longName += "/>";
    struct Row {
        const char* name;
        std::string body;
        const char* error;  // its start
        std::size_t pages;
    };
    // Offsets count from zero and point at the offending tag, or at the end of the data. The
    // urlset tag (8 bytes) and one entry (32) give 40, and a blank before the lone bracket makes
    // it 41. The last column shows that entries completed before the error are kept.
    const Row rows[] = {
        {"empty", "", "not a sitemap: no XML element", 0},
        {"blanks", " \n\t ", "not a sitemap: no XML element", 0},
        {"plain text", "hello world", "not a sitemap: text before the first XML element", 0},
        {"JSON", "{\"urls\": []}", "not a sitemap: text before the first XML element", 0},
        {"binary", "\x00\xff\x10<\x01"s, "not a sitemap: text before the first XML element", 0},
        {"an HTML page (a soft 404)", "<!DOCTYPE html><html><body>Page not found</body></html>",
         "not a sitemap: the root element is <html>", 0},
        {"UTF-16", "\xFF\xFE<\0u\0"s, "not a sitemap: UTF-16 text", 0},
        {"unclosed root", "<urlset><url><loc>http://a/1</loc></url>",
         "malformed XML at byte 40: the data end before the end of <urlset>", 1},
        {"wrong end tag", "<urlset><url><loc>http://a/1</loc></url></urlx><url>",
         "malformed XML at byte 40: </urlx> where </urlset> was due", 1},
        {"end tag of nothing", "</urlset>", "malformed XML at byte 0: an end tag </urlset> with",
         0},
        {"second root", "<urlset></urlset><urlset>", "malformed XML at byte 17: a second root", 0},
        {"a lone <", "<urlset><url><loc>http://a/1</loc></url> < </urlset>",
         "malformed XML at byte 41: a \"<\" that starts no tag", 1},
        {"ends in a tag", "<urlset><url", "malformed XML at byte 8: the data end inside a tag", 0},
        {"ends in a comment", "<urlset><!-- ", "malformed XML", 0},
        {"ends in CDATA", "<urlset><url><loc><![CDATA[http", "malformed XML", 0},
        {"ends in a DOCTYPE", "<!DOCTYPE urlset [ <!ENTITY a 'b'>", "malformed XML", 0},
        {"ends at a <", "<urlset><", "malformed XML", 0},
        {"attribute without value", "<urlset xmlns><url><loc>http://a/1</loc></url></urlset>",
         "malformed XML at byte 0: the attributes of <urlset>", 0},
        {"unquoted attribute", "<urlset a=b></urlset>", "malformed XML", 0},
        {"a tag longer than 64 KiB", longTag, "malformed XML at byte 0: a tag longer than 64 KiB",
         0},
        {"a long name shown short", longName,
         "not a sitemap: the root element is <nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn...>", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SitemapContent content = Parse(row.body);
        // Searching backwards from position 0 can match only at the start, so this tests a prefix
        // and leaves the rest of the message free.
        EXPECT_EQ(content.error.rfind(row.error, 0), 0u) << content.error;
        EXPECT_EQ(content.pages.size(), row.pages);
        EXPECT_FALSE(content.truncated);
    }
}

TEST(Sitemap, DeepNestingCostsNothingAndTheEntriesAfterItCount) {
    // The nest sits inside the first entry, after its loc, so the reader must track 200000 levels
    // to know where that entry ends and the next begins.
    std::string deep = "<urlset><url><loc>http://a/1</loc>";
    for (int i = 0; i < 200000; ++i) deep += "<a>";
    for (int i = 0; i < 200000; ++i) deep += "</a>";
    deep += "</url><url><loc>http://a/2</loc></url></urlset>";
    SitemapContent content = Parse(deep);
    EXPECT_EQ(content.pages, (Urls{"http://a/1", "http://a/2"}));
    EXPECT_EQ(content.error, "");

    // Never closed: an error at the end, no crash.
    std::string open = "<urlset><url><loc>http://a/1</loc></url>";
    for (int i = 0; i < 200000; ++i) open += "<a x='1'>";
    SitemapContent unclosed = Parse(open);
    EXPECT_EQ(unclosed.pages, Urls{"http://a/1"});
    EXPECT_NE(unclosed.error, "");
}

TEST(Sitemap, HugeLocsAreSkipped) {
    std::string longest = "http://a/" + std::string(kSitemapMaxLocBytes - 9, 'x');
    std::string xml = "<urlset><url><loc>" + longest + "</loc></url>" + "<url><loc>http://a/" +
                      std::string(kSitemapMaxLocBytes, 'y') + "</loc></url>" +
                      "<url><loc>http://a/" + std::string(10 << 20, 'z') + "</loc></url>" +
                      "<url><loc><![CDATA[http://a/" + std::string(1 << 20, 'c') +
                      "]]></loc></url><url><loc>http://a/last</loc></url></urlset>";
    SitemapContent content = Parse(xml);
    EXPECT_EQ(content.pages, (Urls{longest, "http://a/last"}));
    EXPECT_EQ(content.error, "");
}

TEST(Sitemap, BoundsOnPagesSitemapsAndBytes) {
    std::string pages = "<urlset>";
    for (int i = 0; i < 10; ++i)
        pages += "<url><loc>http://a/" + std::to_string(i) + "</loc></url>";
    pages += "</urlset>";
    SitemapLimits limits;
    limits.maxUrls = 100;
    // pagesSoFar counts toward maxUrls.
    SitemapContent some = Parse(pages, limits, 97);
    EXPECT_EQ(some.pages, (Urls{"http://a/0", "http://a/1", "http://a/2"}));
    EXPECT_TRUE(some.truncated);
    EXPECT_EQ(some.error, "");
    SitemapContent none = Parse(pages, limits, 100);
    EXPECT_TRUE(none.pages.empty());
    EXPECT_TRUE(none.truncated);
    SitemapContent all = Parse(pages, limits, 90);
    EXPECT_EQ(all.pages.size(), 10u);
    EXPECT_FALSE(all.truncated);

    std::string index = "<sitemapindex>";
    for (int i = 0; i < 10; ++i) {
        index += "<sitemap><loc>http://a/" + std::to_string(i) + ".xml</loc></sitemap>";
    }
    index += "</sitemapindex>";
    limits.maxFiles = 4;
    SitemapContent files = Parse(index, limits);
    EXPECT_EQ(files.sitemaps.size(), 4u);
    EXPECT_TRUE(files.truncated);

    // A plain body longer than maxBytes: cut there, in the middle of a tag, without error.
    limits = SitemapLimits();
    // The offset of the sixth address, 8 + 5 * 32 + 10 = 178, is also the number of bytes before
    // it, which hold the five whole entries 0 to 4.
    limits.maxBytes = pages.find("http://a/5");
    SitemapContent cut = Parse(pages, limits);
    EXPECT_EQ(cut.pages.size(), 5u);
    EXPECT_TRUE(cut.truncated);
    EXPECT_EQ(cut.error, "");
}

TEST(Sitemap, OnlyTheFirstLocOfAnEntry) {
    // A loc that is refused does not use up its entry: after the ftp address the next loc is
    // taken. An empty url or loc adds nothing and is no error.
    SitemapContent content = Parse(
        "<urlset><url><loc>http://a/1</loc><loc>http://a/2</loc></url>"
        "<url><loc>ftp://a/3</loc><loc>http://a/4</loc></url><url/><url><loc/></url></urlset>");
    EXPECT_EQ(content.pages, (Urls{"http://a/1", "http://a/4"}));
    EXPECT_EQ(content.error, "");
}

}  // namespace
