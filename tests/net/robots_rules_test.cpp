// robots.txt rules: the examples of RFC 9309, then files no polite site writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/robots_rules.h"

namespace {

using namespace std::string_literals;

// Feeds robots.txt texts to RobotsRules::Parse together with an agent name, and checks what the
// resulting rules allow, which sitemaps they list and which crawl delay they give. The allow and
// disallow cases are table rows. CheckRows parses a row's text for the row's agent and asks about
// one path, so a new case is normally a new row in one of the three tables. The later tests build
// their input themselves, because they check the byte bound, the fixed rule sets, sitemaps and
// delays, which a single yes-or-no path cannot express.
struct AllowRow {
    // Shown by SCOPED_TRACE on a failure, so it should tell the row apart from its neighbours,
    // which often share the same robots text.
    const char* name;
    // A std::string and not a char pointer, since some rows hold NUL bytes. Those rows need the s
    // suffix on the literal; without it the text would end at the first NUL.
    std::string robots;
    const char* agent;
    // May be empty: the row "empty path is /" expects "" to be judged as "/".
    std::string path;
    bool allowed;
};

// RFC 9309, section 5.1.
const std::string kRfcExample =
    "User-Agent: *\n"
    "Disallow: *.gif$\n"
    "Disallow: /example/\n"
    "Allow: /publications/\n"
    "\n"
    "User-Agent: foobot\n"
    "Disallow:/\n"
    "Allow:/example/page.html\n"
    "Allow:/example/allowed.gif\n"
    "\n"
    "User-Agent: barbot\n"
    "User-Agent: bazbot\n"
    "Disallow: /example/page.html\n"
    "\n"
    "User-Agent: quxbot\n"
    "\n"
    "EOF\n";

// RFC 9309, section 2.2.1: two groups for one agent are one.
const std::string kMergedGroups =
    "user-agent: ExampleBot\n"
    "disallow: /foo\n"
    "disallow: /bar\n"
    "\n"
    "user-agent: ExampleBot\n"
    "disallow: /baz\n";

const AllowRow kRfcRows[] = {
    {"foobot: its own group only", kRfcExample, "foobot", "/example/page.html", true},
    {"foobot: allowed gif", kRfcExample, "foobot", "/example/allowed.gif", true},
    {"foobot: the rest", kRfcExample, "foobot", "/publications/x", false},
    {"barbot", kRfcExample, "barbot", "/example/page.html", false},
    {"barbot: not the * rules", kRfcExample, "barbot", "/example/other.gif", true},
    {"bazbot shares the group", kRfcExample, "BazBot", "/example/page.html", false},
    {"quxbot: an empty group allows all", kRfcExample, "quxbot", "/example/a.gif", true},
    {"* group: $ pattern", kRfcExample, "otherbot", "/images/a.gif", false},
    {"* group: $ anchors the end", kRfcExample, "otherbot", "/images/a.gif?size=2", true},
    {"* group: longer allow", kRfcExample, "otherbot", "/publications/a.html", true},
    {"* group: disallowed folder", kRfcExample, "otherbot", "/example/", false},
    {"* group: no rule matches", kRfcExample, "otherbot", "/", true},
    // Section 5.2: the longest match wins.
    {"longest match: allow",
     "User-Agent: foobot\nAllow: /example/page/\nDisallow: /example/page/disallowed.gif\n",
     "foobot", "/example/page/x.gif", true},
    {"longest match: disallow",
     "User-Agent: foobot\nAllow: /example/page/\nDisallow: /example/page/disallowed.gif\n",
     "foobot", "/example/page/disallowed.gif", false},
    {"equal length: allow wins", "User-agent: *\nDisallow: /page\nAllow: /page\n", "x", "/page",
     true},
    {"merged groups: first", kMergedGroups, "ExampleBot", "/foo", false},
    {"merged groups: second", kMergedGroups, "examplebot", "/baz/x", false},
    {"merged groups: others", kMergedGroups, "ExampleBot", "/qux", true},
    // Section 2.2.3: "#", "$" and "*".
    {"comment after a rule", "User-agent: *\nDisallow: /a # not /a/b\n", "x", "/a/b", false},
    {"$ exact: equal", "User-agent: *\nDisallow: /this/path/exactly$\n", "x", "/this/path/exactly",
     false},
    {"$ exact: longer", "User-agent: *\nDisallow: /this/path/exactly$\n", "x",
     "/this/path/exactly/more", true},
    {"* inside", "User-agent: *\nDisallow: /this/*/exactly\n", "x", "/this/a/b/exactly", false},
    {"* inside needs its pieces", "User-agent: *\nDisallow: /this/*/exactly\n", "x",
     "/this/exactly", true},
    {"* and $", "User-agent: *\nDisallow: /*.php$\n", "x", "/a/b.php", false},
    {"* and $ with a query", "User-agent: *\nDisallow: /*.php$\n", "x", "/a/b.php?x=1", true},
    {"query pattern", "User-agent: *\nDisallow: /*?sessionid=\n", "x", "/shop?sessionid=7", false},
    {"$ in the middle is a byte", "User-agent: *\nDisallow: /a$b\n", "x", "/a$b/c", false},
    // Section 2.2.2: percent-encoding before the comparison.
    {"escaped unreserved in the rule", "User-agent: *\nDisallow: /foo/bar/%62%61%7A\n", "x",
     "/foo/bar/baz", false},
    {"escaped unreserved in the path", "User-agent: *\nDisallow: /foo/bar/baz\n", "x",
     "/foo/%62ar/baz", false},
    {"UTF-8 rule, escaped path", "User-agent: *\nDisallow: /foo/bar/\xE3\x83\x84\n", "x",
     "/foo/bar/%E3%83%84", false},
    {"escaped rule, UTF-8 path", "User-agent: *\nDisallow: /foo/bar/%E3%83%84\n", "x",
     "/foo/bar/\xE3\x83\x84", false},
    {"hex digits in either case", "User-agent: *\nDisallow: /foo/bar/%e3%83%84\n", "x",
     "/foo/bar/%E3%83%84", false},
    {"an escaped reserved byte is not the byte", "User-agent: *\nDisallow: /a%2Fb\n", "x", "/a/b",
     true},
    {"an escaped reserved byte matches itself", "User-agent: *\nDisallow: /a%2fb\n", "x", "/a%2Fb",
     false},
    {"query as written", "User-agent: *\nDisallow: /foo/bar?baz=quz\n", "x", "/foo/bar?baz=quz",
     false},
    {"robots.txt is always allowed", "User-agent: *\nDisallow: /\n", "x", "/robots.txt", true},
};

// Product tokens, field names and lines as sites write them.
const AllowRow kAgentRows[] = {
    {"our group over *", "User-agent: *\nDisallow: /\n\nUser-agent: Vexlink\nDisallow: /x\n",
     "Vexlink", "/y", true},
    {"case of the token", "USER-AGENT: VEXLINK\nDISALLOW: /x\n", "vexlink", "/x", false},
    {"a version after the token", "User-agent: Vexlink/1.11\nDisallow: /x\n", "Vexlink", "/x",
     false},
    {"our token with a version", "User-agent: Vexlink\nDisallow: /x\n", "Vexlink/1.11", "/x",
     false},
    {"a longer token is another agent",
     "User-agent: Vexlink-Crawler\nDisallow: /x\nUser-agent: *\nDisallow: /y\n", "Vexlink", "/x",
     true},
    {"several agents in one group", "User-agent: a\nUser-agent: Vexlink\nDisallow: /x\n", "Vexlink",
     "/x", false},
    {"a rule line ends the group's start",
     "User-agent: a\nDisallow: /x\nUser-agent: Vexlink\nDisallow: /y\n", "Vexlink", "/x", true},
    {"rules before any agent line", "Disallow: /x\nUser-agent: *\nDisallow: /y\n", "Vexlink", "/x",
     true},
    {"no group at all", "Disallow: /\n", "Vexlink", "/x", true},
    {"empty disallow allows all", "User-agent: *\nDisallow:\n", "Vexlink", "/x", true},
    {"blanks around key and value", "  User-agent\t:\t*  \n\tDisallow :  /x  \n", "Vexlink", "/x",
     false},
    {"common misspelling of the key", "useragent: *\nDisallow: /x\n", "Vexlink", "/x", false},
    {"unknown fields are skipped", "User-agent: *\nNoindex: /x\nHost: example.org\nDisallow: /y\n",
     "Vexlink", "/y", false},
    {"a line without colon is skipped", "User-agent: *\nDisallow /x\nDisallow: /y\n", "Vexlink",
     "/x", true},
    {"a pattern must start with / or *", "User-agent: *\nDisallow: x\n", "Vexlink", "/x", true},
    {"empty token matches no group but *", "User-agent: \nDisallow: /x\n", "", "/x", true},
};

// Bytes that no editor writes: they must neither crash the parser nor hide the lines after
// them.
const AllowRow kHostileRows[] = {
    {"NUL bytes before the group", "\0\0\0\nUser-agent: *\nDisallow: /x\n"s, "a", "/x", false},
    {"NUL inside a rule", "User-agent: *\nDisallow: /a\0b\n"s, "a", "/a%00b", false},
    {"no line end at the end", "User-agent: *\nDisallow: /x", "a", "/x", false},
    {"CR only", "User-agent: *\rDisallow: /x\rAllow: /x/y\r", "a", "/x/z", false},
    {"CR only, allow", "User-agent: *\rDisallow: /x\rAllow: /x/y\r", "a", "/x/y", true},
    {"CRLF", "User-agent: *\r\nDisallow: /x\r\n", "a", "/x", false},
    {"byte order mark", "\xEF\xBB\xBFUser-agent: *\nDisallow: /x\n", "a", "/x", false},
    {"bytes of 0x80 and up", "User-agent: *\nDisallow: /\xFF\xFE\n", "a", "/%FF%FE/1", false},
    {"a lone percent", "User-agent: *\nDisallow: /a%\n", "a", "/a%25", false},
    {"a percent at the end of the path", "User-agent: *\nDisallow: /a%4\n", "a", "/a%4", false},
    {"empty path is /", "User-agent: *\nDisallow: /$\n", "a", "", false},
    {"many stars", "User-agent: *\nDisallow: /***a****b***$\n", "a", "/xaxbxb", false},
    {"stars that never match", "User-agent: *\nDisallow: /*a*a*a*a*a*a*a*a*a*b\n", "a",
     "/" + std::string(20000, 'a'), true},
    {"a huge line within the bound",
     "User-agent: *\nDisallow: /" + std::string(100000, 'q') + "\nDisallow: /x\n", "a", "/x",
     false},
};

// The count comes separately because an array passed as a pointer loses its length; callers take
// it with std::size. The check is an EXPECT, so a failing row does not keep later rows from
// running.
void CheckRows(const AllowRow* rows, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const AllowRow& row = rows[i];
        SCOPED_TRACE(row.name);
        // The agent is given at parse time, so the result answers for that agent only. Rows with
        // the same text but another agent need a parse of their own.
        RobotsRules rules = RobotsRules::Parse(row.robots, row.agent);
        EXPECT_EQ(rules.Allows(row.path), row.allowed) << row.path;
    }
}

// Covers how a group is chosen and how patterns compare. Escapes are brought to one form on both
// sides first: "%62ar" equals "bar", but "%2F" stays different from "/".
TEST(RobotsRules, ExamplesOfTheRfc) { CheckRows(kRfcRows, std::size(kRfcRows)); }

// Covers which lines form a group and which group counts. An agent line after a rule starts a new
// group, so "a / Disallow: /x / Vexlink / Disallow: /y" leaves /x open to Vexlink. An unknown
// field such as Noindex does not end the group. The token is compared without its version and
// without regard to case, but as a whole: Vexlink-Crawler is another agent, and Vexlink then falls
// back to the * group.
TEST(RobotsRules, AgentsAndLines) { CheckRows(kAgentRows, std::size(kAgentRows)); }

// The row with 20,000 letters also guards the running time: its pattern needs a "b" the path
// lacks, so a matcher that tries each way of sharing the letters among the stars would not finish
// in reasonable time.
TEST(RobotsRules, HostileBytes) { CheckRows(kHostileRows, std::size(kHostileRows)); }

// Places "Allow: /public" so that exactly its first 9 bytes, "Allow: /p", fit under
// kRobotsMaxBytes.
TEST(RobotsRules, ReadsOnlyTheBoundAndNotTheLineItCuts) {
    // A file that forbids everything, with an Allow line cut by the bound: "Allow: /p" would
    // allow /private, so the cut line is dropped.
    std::string robots = "User-agent: *\nDisallow: /\n";
    // A comment line of 1003 bytes, so the filling adds no rules. The loop stops while the text is
    // still shorter than kRobotsMaxBytes - 9, which keeps the unsigned subtraction after it from
    // wrapping below zero.
    std::string padding = "# " + std::string(1000, '-') + "\n";
    while (robots.size() + padding.size() < kRobotsMaxBytes - 9) robots += padding;
    // One last comment line takes up the remainder. With its line end the text is kRobotsMaxBytes
    // - 9 long, whatever the size of the bound.
    robots += std::string(kRobotsMaxBytes - 10 - robots.size(), '#') + "\n";
    // The second line matters too: "Allow: /" ties with "Disallow: /", and a tie goes to allow, so
    // reading past the bound would open the whole site.
    robots += "Allow: /public\nAllow: /\n";
    // Guards the arithmetic above: if the cut fell elsewhere, the expectations below could pass
    // without testing it.
    ASSERT_EQ(robots.find("Allow: /p"), kRobotsMaxBytes - 9);
    RobotsRules rules = RobotsRules::Parse(robots, "Vexlink");
    // A kept "Allow: /p" has 2 bytes against the 1 of "Disallow: /" and would win here.
    EXPECT_FALSE(rules.Allows("/private"));
    EXPECT_FALSE(rules.Allows("/public"));
    // Inside the bound the same lines count.
    std::string near = "User-agent: *\nDisallow: /\n" + robots.substr(kRobotsMaxBytes - 9);
    // "/public" does not match this path; it is the tie between "Allow: /" and "Disallow: /" that
    // allows it.
    EXPECT_TRUE(RobotsRules::Parse(near, "Vexlink").Allows("/private"));

    // One line longer than the bound is no line.
    RobotsRules huge = RobotsRules::Parse(
        "User-agent: *\nDisallow: /" + std::string(kRobotsMaxBytes, 'x') + "\n", "Vexlink");
    EXPECT_TRUE(huge.Allows("/x"));
}

// The two ready-made rule sets need no robots.txt text.
TEST(RobotsRules, AllowAllAndDisallowAll) {
    EXPECT_TRUE(RobotsRules::AllowAll().Allows("/anything?q=1"));
    EXPECT_TRUE(RobotsRules::AllowAll().Sitemaps().empty());
    EXPECT_FALSE(RobotsRules::DisallowAll().Allows("/"));
    EXPECT_FALSE(RobotsRules::DisallowAll().Allows("/a/b.html"));
    // The exemption of /robots.txt holds here just as it does for a parsed "Disallow: /".
    EXPECT_TRUE(RobotsRules::DisallowAll().Allows("/robots.txt"));
    EXPECT_FALSE(RobotsRules::DisallowAll().CrawlDelaySeconds().has_value());
}

// Sitemap lines belong to no group, so those around the group of another agent count as well.
TEST(RobotsRules, SitemapLinesStandAnywhere) {
    RobotsRules rules = RobotsRules::Parse(
        "Sitemap: https://example.org/first.xml\n"
        "User-agent: other\n"
        "Sitemap: http://example.org/second.xml.gz # a comment\n"
        "Disallow: /\n"
        "SITEMAP:https://example.org/first.xml\n"  // the same again
        "Sitemap: /relative.xml\n"                 // not absolute
        "Sitemap:\n"
        "site-map: https://cdn.example.org/third.xml",
        "Vexlink");
    // The order is that of first appearance. The repeated, relative and empty values are dropped,
    // the trailing comment is cut off, and both the "site-map" spelling and a last line without a
    // line end are accepted.
    EXPECT_EQ(rules.Sitemaps(), (std::vector<std::string>{"https://example.org/first.xml",
                                                          "http://example.org/second.xml.gz",
                                                          "https://cdn.example.org/third.xml"}));
    // There is no * group to fall back on either, so no rule applies to Vexlink.
    EXPECT_TRUE(rules.Allows("/x"));  // the other agent's Disallow is not ours

    std::string many;
    // The 3000 different lines come to 82,890 bytes, less than the 100,000-byte line that a row
    // above expects to fit, so the limit on the count ends the list and not the bound on bytes.
    for (int i = 0; i < 3000; ++i) many += "Sitemap: https://e.org/" + std::to_string(i) + "\n";
    RobotsRules bounded = RobotsRules::Parse(many, "Vexlink");
    ASSERT_EQ(bounded.Sitemaps().size(), kRobotsMaxSitemaps);
    // The first entries are kept and later ones dropped. Numbering starts at 0, so this literal
    // holds only for a limit of 1000 and must change along with kRobotsMaxSitemaps.
    EXPECT_EQ(bounded.Sitemaps().back(), "https://e.org/999");
}

// A delay counts when it is above 0 and at most 60 seconds and the whole value is a number, so
// "5s" gives none. The first of two good values wins.
TEST(RobotsRules, CrawlDelayOfTheChosenGroupWhenSane) {
    struct DelayRow {
        const char* robots;
        // Zero can stand for none because a written delay of 0 is itself expected to be refused.
        double delay;  // 0: none
    };
    // The last three rows concern groups: Vexlink's own group replaces the * group entirely, so
    // without a delay of its own it does not inherit the 3, and a delay before the first agent
    // line belongs to nobody.
    const DelayRow rows[] = {
        {"User-agent: *\nCrawl-delay: 5\n", 5},
        {"User-agent: *\nCrawl-delay: 2.5\nCrawl-delay: 7\n", 2.5},
        {"User-agent: *\nCrawl-delay: 60\n", 60},
        {"User-agent: *\nCrawl-delay: 61\n", 0},
        {"User-agent: *\nCrawl-delay: 0\n", 0},
        {"User-agent: *\nCrawl-delay: -1\n", 0},
        {"User-agent: *\nCrawl-delay: soon\n", 0},
        {"User-agent: *\nCrawl-delay: 5s\n", 0},
        {"User-agent: *\nCrawl-delay: nan\n", 0},
        {"User-agent: *\nCrawl-delay: inf\n", 0},
        {"User-agent: *\nCrawl-delay: 3\nUser-agent: Vexlink\nCrawl-delay: 1\n", 1},
        {"User-agent: *\nCrawl-delay: 3\nUser-agent: Vexlink\nDisallow: /x\n", 0},
        {"Crawl-delay: 3\n", 0},
    };
    for (const DelayRow& row : rows) {
        SCOPED_TRACE(row.robots);
        std::optional<double> delay = RobotsRules::Parse(row.robots, "Vexlink").CrawlDelaySeconds();
        if (row.delay == 0) {
            EXPECT_FALSE(delay.has_value());
        } else {
            // An ASSERT, since the next line dereferences the optional. A failure here leaves the
            // test, and the remaining rows are not run.
            ASSERT_TRUE(delay.has_value());
            EXPECT_DOUBLE_EQ(*delay, row.delay);
        }
    }
}

}  // namespace
