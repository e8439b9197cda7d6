// The profile's keys of the cache, the answer policy, the exclusions and the [Host NAME]
// sections: defaults, whole-key matching, times, status lists, header lines with environment
// variables, and the problems a bad value gives (which never quote a header's value).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "config/settings.h"
#include "support/temp_tree.h"

namespace {

// The tree's root is passed as the option, which outranks the environment, so variables such as
// VEXLINK_HOME do not affect these tests. Relative names in the profile resolve against the same
// root.
Settings Load(const TempTree& dir, const std::string& profile) {
    dir.Write("Vexlink.INI", profile);
    return LoadMainSection(ProfileFileIn(ResolveDataPath(dir.Root()))).settings;
}

// Joining with a line end after each entry lets one comparison check the number, order and wording
// of the problems; no problems give "".
std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

TEST(RemoteSettings, DefaultsLiveInTheDataDirectory) {
    TempTree dir;
    Settings s = Load(dir, "[Vexlink]\n");
    EXPECT_EQ(s.httpCache, dir.Root() + "/vexlink-cache.sqlite");
    // One day: 24 * 3600 seconds.
    EXPECT_EQ(s.httpCacheAgeSeconds, 86400u);
    EXPECT_TRUE(s.httpAccept.empty());
    EXPECT_FALSE(s.httpUnverifiedFail);
    EXPECT_EQ(s.httpExclude, dir.Root() + "/vexlink-exclude.txt");
    EXPECT_TRUE(s.exclusions.empty());  // the default file need not be there
    EXPECT_TRUE(s.hosts.empty());
    EXPECT_EQ(Joined(s.problems), "");
}

// HTTPCache is not read from the line of HTTPCacheAge before it, Header1 not from Header10.
TEST(RemoteSettings, KeysMatchWhole) {
    TempTree dir;
    // The longer key stands first on purpose: a prefix match would take "12h" as the cache file.
    // This differs from ServerRoot in the profile writer's tests, where the first line that begins
    // with the key wins. Blanks around the = and after a comma are dropped.
    Settings s =
        Load(dir,
             "[Vexlink]\nHTTPCacheAge = 12h\nHTTPCache=/tmp/c.sqlite\nHTTPAccept=403, 999\n"
             "HTTPUnverified=fail\n"
             "[Host Docs.Example.org]\nHeader10=X-Ten: 10\nHeader1=X-One: 1\n"
             "PerHost=3\nInterval=250\nAccept=401\n"
             "[Host cdn.example.org:8443]\nInterval=2s\n");
    EXPECT_EQ(Joined(s.problems), "");
    EXPECT_EQ(s.httpCache, "/tmp/c.sqlite");
    EXPECT_EQ(s.httpCacheAgeSeconds, 12u * 3600);
    EXPECT_EQ(s.httpAccept, (std::vector<long>{403, 999}));
    EXPECT_TRUE(s.httpUnverifiedFail);
    ASSERT_EQ(s.hosts.size(), 2u);
    // Host names are stored in lower case, and a port stays part of the name, as the second
    // section shows.
    EXPECT_EQ(s.hosts[0].name, "docs.example.org");
    // Headers keep the order of their lines, not of their numbers, so Header10 comes before
    // Header1.
    EXPECT_EQ(s.hosts[0].headers, (std::vector<std::string>{"X-Ten: 10", "X-One: 1"}));
    EXPECT_EQ(s.hosts[0].perHost, 3u);
    // A bare Interval counts milliseconds, so 250 stays 250, while "2s" in the other section
    // becomes 2000.
    EXPECT_EQ(s.hosts[0].intervalMs, 250u);
    EXPECT_TRUE(s.hosts[0].acceptGiven);
    EXPECT_EQ(s.hosts[0].accept, (std::vector<long>{401}));
    EXPECT_EQ(s.hosts[1].name, "cdn.example.org:8443");
    EXPECT_EQ(s.hosts[1].intervalMs, 2000u);
    // The flag tells whether the section had an Accept line of its own.
    EXPECT_FALSE(s.hosts[1].acceptGiven);
}

TEST(RemoteSettings, TimesTakeAUnit) {
    // A bare number is multiplied by the row's bare value: "3600" with 1000 gives 3600000, "250"
    // with 1 gives 250. A written unit overrides it, so "250ms" is 250 even with 1000. Units match
    // in either case and blanks are allowed: " 2D " is 2 * 86400000. The last row, about 8.6e15
    // ms, would still fit in 64 bits but is refused, so the parser's upper bound lies below the
    // range of the type.
    struct Row {
        const char* text;
        unsigned long long bare;  // ms of a bare number
        bool ok;
        unsigned long long ms;
    } rows[] = {
        {"1d", 1000, true, 86400000},    {"12h", 1000, true, 43200000},
        {"30m", 1000, true, 1800000},    {"45 s", 1000, true, 45000},
        {"3600", 1000, true, 3600000},   {"0", 1000, true, 0},
        {"250", 1, true, 250},           {"250ms", 1000, true, 250},
        {" 2D ", 1000, true, 172800000}, {"", 1000, false, 0},
        {"1w", 1000, false, 0},          {"-1d", 1000, false, 0},
        {"1.5h", 1000, false, 0},        {"d", 1000, false, 0},
        {"99999999d", 1000, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // The odd start value catches a parser that reports success without storing a result,
        // above all for "0". After a failure the content is not checked.
        unsigned long long ms = 12345;
        EXPECT_EQ(ParseDuration(row.text, row.bare, &ms), row.ok);
        if (row.ok) {
            EXPECT_EQ(ms, row.ms);
        }
    }
}

// Header values come from the environment with ${VAR}; a variable that is not set, a line
// break or a line that is no header is a problem that names the key and never the value.
TEST(RemoteSettings, HeaderLinesAndTheirProblems) {
    setenv("VEXLINK_TEST_TOKEN", "tok-123", 1);
    // Put in unchanged, this value would turn one header into two lines, so the check has to come
    // after the expansion and not on the profile's text.
    setenv("VEXLINK_TEST_BROKEN", "abc\r\nX-Injected: yes", 1);
    unsetenv("VEXLINK_TEST_UNSET");
    TempTree dir;
    // Bad lines are dropped one by one: Header1 and Header6 survive between the others. A $
    // without a brace after it is plain text, so "$5 each" needs no escape, while "${" without its
    // closing brace is a problem.
    Settings s = Load(dir,
                      "[Vexlink]\n[Host docs.example.org]\n"
                      "Header1=Authorization: Bearer ${VEXLINK_TEST_TOKEN}\n"
                      "Header2=X-Secret: ${VEXLINK_TEST_UNSET}\n"
                      "Header3=X-Split: ${VEXLINK_TEST_BROKEN}\n"
                      "Header4=no colon here\n"
                      "Header5=X-Open: ${VEXLINK_TEST_TOKEN\n"
                      "Header6=X-Cost: $5 each\n"
                      "PerHost=0\nInterval=soon\nAccept=abc\nColour=blue\n"
                      "[Host ]\n");
    // The section without a name gives a problem but no entry.
    ASSERT_EQ(s.hosts.size(), 1u);
    EXPECT_EQ(s.hosts[0].headers,
              (std::vector<std::string>{"Authorization: Bearer tok-123", "X-Cost: $5 each"}));
    const std::string problems = Joined(s.problems);
    EXPECT_EQ(problems,
              "Header2 of [Host docs.example.org] names ${VEXLINK_TEST_UNSET}, which is not set "
              "in the environment\n"
              "Header3 of [Host docs.example.org] holds a line break (CR or LF) once its "
              "variables are expanded: it is not sent\n"
              "Header4 of [Host docs.example.org] is not a header line \"Name: value\"\n"
              "Header5 of [Host docs.example.org] holds a \"${\" that is not a variable name in "
              "braces, such as ${TOKEN}\n"
              "PerHost of [Host docs.example.org] must be a number from 1 to 1024, not \"0\"\n"
              "Interval of [Host docs.example.org] must be a time of at most an hour (500ms, 2s; "
              "a bare number counts milliseconds), not \"soon\"\n"
              "Accept of [Host docs.example.org] takes status numbers (403,999), not \"abc\"\n"
              "Unknown key \"Colour\" in [Host docs.example.org] (it takes PerHost, Interval, "
              "Accept, Header1, Header2, ...)\n"
              "A section [Host ] names no host\n");
    // The comparison above already implies this, but the rule is stated on its own so that it
    // still holds when the wording of the messages changes.
    EXPECT_EQ(problems.find("tok-123"), std::string::npos);
    EXPECT_EQ(problems.find("abc\r"), std::string::npos);
    // The environment belongs to the whole process, so the variables are removed for the tests
    // that follow.
    unsetenv("VEXLINK_TEST_TOKEN");
    unsetenv("VEXLINK_TEST_BROKEN");
}

TEST(RemoteSettings, BadMainValuesAreProblems) {
    TempTree dir;
    Settings s = Load(dir,
                      "[Vexlink]\nHTTPCacheAge=forever\nHTTPAccept=403,2000\nHTTPUnverified=Maybe\n"
                      "HTTPExclude=missing-exclusions.txt\n");
    // A bad time falls back to the default of a day and not to 0, which would turn reuse off.
    EXPECT_EQ(s.httpCacheAgeSeconds, 86400u);
    EXPECT_TRUE(s.httpAccept.empty());  // not the 403 before the bad item
    // A file named in the profile has to exist, unlike the default one, and the message gives its
    // name resolved in the data directory.
    EXPECT_EQ(Joined(s.problems),
              "HTTPCacheAge must be a time such as 1d, 12h, 30m or 3600 (a bare number counts "
              "seconds; 0 turns reuse off), not \"forever\"\n"
              "HTTPAccept takes status numbers (403,999), not \"2000\"\n"
              "HTTPUnverified takes Warn or Fail, not \"Maybe\"\n"
              "The exclusion file " +
                  dir.Root() +
                  "/missing-exclusions.txt cannot be read: No such file or directory\n");
}

TEST(RemoteSettings, TheExclusionFileHoldsOneExpressionALine) {
    TempTree dir;
    // Comments, empty lines and lines of blanks give no entry but still count as lines, so the
    // second expression has the origin ":5". Blanks around an expression and the CR of a CR LF are
    // trimmed, or they would become part of the pattern.
    dir.Write("vexlink-exclude.txt",
              "# social sites block robots\n^https?://(www\\.)?linkedin\\.com/\n\n   \n"
              "  \\.example\\.net/private  \r\n#last\n");
    Settings s = Load(dir, "[Vexlink]\n");
    EXPECT_EQ(Joined(s.problems), "");
    ASSERT_EQ(s.exclusions.size(), 2u);
    EXPECT_EQ(s.exclusions[0].expression, "^https?://(www\\.)?linkedin\\.com/");
    EXPECT_EQ(s.exclusions[0].origin, dir.Root() + "/vexlink-exclude.txt:2");
    EXPECT_EQ(s.exclusions[1].expression, "\\.example\\.net/private");
    EXPECT_EQ(s.exclusions[1].origin, dir.Root() + "/vexlink-exclude.txt:5");

    // A directory in its place cannot be read.
    TempTree other;
    // A missing default file is no problem, but something unreadable under its name is. On Linux a
    // folder can be opened for reading and fails at the first read, so the open alone does not
    // show it.
    other.Write("vexlink-exclude.txt/", "");
    Settings d = Load(other, "[Vexlink]\n");
    ASSERT_EQ(d.problems.size(), 1u);
    EXPECT_NE(d.problems[0].find("cannot be read"), std::string::npos) << d.problems[0];
}

}  // namespace
