// The URL module: pieces, resolution, keys, scope, escapes and the mapping's path steps, one
// table per function.
#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "url/url.h"

namespace {

// A piece in quotes, or "(absent)"; built piece by piece (GCC 12's -Wrestrict at -O3 misreads
// a literal + std::string).
std::string Show(const std::optional<std::string_view>& piece) {
    // The quotes keep an empty piece ("" in quotes) apart from a missing one, a difference that
    // ComposeUrl needs to write back a lone "?" or "#".
    if (!piece) return "(absent)";
    std::string out(1, '"');
    out.append(*piece);
    out.push_back('"');
    return out;
}
// The same form for the tables' side of a comparison, with nullptr as the absent piece. The
// explicit optional picks the overload above; passing the pointer on as it is would call this one
// again. A piece given this way ends at its first NUL.
std::string Show(const char* piece) {
    return piece != nullptr ? Show(std::optional<std::string_view>(piece)) : "(absent)";
}

// A text joined from pieces, so that a hex escape such as "\x01" cannot take in the letters after
// it.
std::string Bytes(std::initializer_list<std::string_view> pieces) {
    // For example, "\x01" followed by "b" in one literal would be the single byte 0x1B; as two
    // pieces it stays two bytes.
    std::string out;
    for (std::string_view p : pieces) out += p;
    return out;
}

// ---------------------------------------------------------------------------------------------
// ParseUrl and ComposeUrl

struct ParseRow {
    // A std::string, since some rows build their text with Bytes; the pieces below are pointers so
    // that nullptr can stand for a missing one.
    std::string url;
    // nullptr: absent
    const char* scheme;
    // What stands between "//" and the next "/", "?" or "#", userinfo and port included. It is
    // absent without "//" and empty in "///x".
    const char* authority;
    const char* userinfo;
    // Host and path are compared without Show, so a row must give both a text and not nullptr.
    // Where there is no host, as in "a:", the host is "" and only the authority tells a missing
    // one from an empty one.
    const char* host;
    const char* port;
    const char* path;
    const char* query;
    const char* fragment;
};

TEST(ParseUrl, SplitsEachPieceAsWrittenAndComposesBackToTheSameText) {
    const ParseRow rows[] = {
        {"http://a/b/c/d;p?q#f", "http", "a", nullptr, "a", nullptr, "/b/c/d;p", "q", "f"},
        {"HTTP://User:Pw@Host.Example:8080/P?Q#F", "HTTP", "User:Pw@Host.Example:8080", "User:Pw",
         "Host.Example", "8080", "/P", "Q", "F"},
        // IPv6 literals: the port follows "]"; one left open has no port.
        {"http://[::1]:8080/x", "http", "[::1]:8080", nullptr, "[::1]", "8080", "/x", nullptr,
         nullptr},
        {"http://[fe80::1%25eth0]/", "http", "[fe80::1%25eth0]", nullptr, "[fe80::1%25eth0]",
         nullptr, "/", nullptr, nullptr},
        {"http://[::1/x", "http", "[::1", nullptr, "[::1", nullptr, "/x", nullptr, nullptr},
        {"http://[::1]x:80/", "http", "[::1]x:80", nullptr, "[::1]x", "80", "/", nullptr, nullptr},
        // Ports as written: huge, empty, not digits.
        {"http://h:99999999999999999999/", "http", "h:99999999999999999999", nullptr, "h",
         "99999999999999999999", "/", nullptr, nullptr},
        {"http://h:/", "http", "h:", nullptr, "h", "", "/", nullptr, nullptr},
        {"http://h:8o/", "http", "h:8o", nullptr, "h", "8o", "/", nullptr, nullptr},
        // The userinfo ends at the last "@".
        {"http://a@b@c/", "http", "a@b@c", "a@b", "c", nullptr, "/", nullptr, nullptr},
        {"//u@h:1/p", nullptr, "u@h:1", "u", "h", "1", "/p", nullptr, nullptr},
        // Empty pieces are present; missing ones absent.
        {"http://?#", "http", "", nullptr, "", nullptr, "", "", ""},
        {"", nullptr, nullptr, nullptr, "", nullptr, "", nullptr, nullptr},
        {"?", nullptr, nullptr, nullptr, "", nullptr, "", "", nullptr},
        {"#", nullptr, nullptr, nullptr, "", nullptr, "", nullptr, ""},
        {"//", nullptr, "", nullptr, "", nullptr, "", nullptr, nullptr},
        {"///x", nullptr, "", nullptr, "", nullptr, "/x", nullptr, nullptr},
        {"a:", "a", nullptr, nullptr, "", nullptr, "", nullptr, nullptr},
        // No scheme: it must begin with a letter and hold only letters, digits, "+", "-", ".".
        {":x", nullptr, nullptr, nullptr, "", nullptr, ":x", nullptr, nullptr},
        {"1a:b", nullptr, nullptr, nullptr, "", nullptr, "1a:b", nullptr, nullptr},
        {"a b:c", nullptr, nullptr, nullptr, "", nullptr, "a b:c", nullptr, nullptr},
        {"a%41:b", nullptr, nullptr, nullptr, "", nullptr, "a%41:b", nullptr, nullptr},
        {"svn+ssh.1-x:y", "svn+ssh.1-x", nullptr, nullptr, "", nullptr, "y", nullptr, nullptr},
        {"mailto:Someone@Example.org", "mailto", nullptr, nullptr, "", nullptr,
         "Someone@Example.org", nullptr, nullptr},
        {"http:g", "http", nullptr, nullptr, "", nullptr, "g", nullptr, nullptr},
        // A backslash is a byte of the path, not a "/".
        {"http:\\\\h\\x", "http", nullptr, nullptr, "", nullptr, "\\\\h\\x", nullptr, nullptr},
        // The fragment starts at the first "#", the query at the first "?" before it.
        {"g?y/./x#s/../x", nullptr, nullptr, nullptr, "", nullptr, "g", "y/./x", "s/../x"},
        {"http://h#a?b", "http", "h", nullptr, "h", nullptr, "", nullptr, "a?b"},
        {"http://h?a#b?c", "http", "h", nullptr, "h", nullptr, "", "a", "b?c"},
        // Control bytes, DEL and bytes from 0x80 up are kept where they stand.
        {Bytes({"x\x01", "y\x7F?\x02#\x03\xC3\xA9"}), nullptr, nullptr, nullptr, "", nullptr,
         "x\x01y\x7F", "\x02", "\x03\xC3\xA9"},
        {Bytes({"http://h\t\x01", "/a b"}), "http", "h\t\x01", nullptr, "h\t\x01", nullptr, "/a b",
         nullptr, nullptr},
    };
    for (const ParseRow& row : rows) {
        SCOPED_TRACE(row.url);
        // The pieces are views, not copies; row.url lives in the table and so outlasts them.
        ParsedUrl u = ParseUrl(row.url);
        EXPECT_EQ(Show(u.scheme), Show(row.scheme)) << "scheme";
        EXPECT_EQ(Show(u.authority), Show(row.authority)) << "authority";
        EXPECT_EQ(Show(u.userinfo), Show(row.userinfo)) << "userinfo";
        EXPECT_EQ(u.host, row.host) << "host";
        EXPECT_EQ(Show(u.port), Show(row.port)) << "port";
        EXPECT_EQ(u.path, row.path) << "path";
        EXPECT_EQ(Show(u.query), Show(row.query)) << "query";
        EXPECT_EQ(Show(u.fragment), Show(row.fragment)) << "fragment";
        // Catches what the checks of single pieces cannot, such as a delimiter lost or doubled
        // when the text is written.
        EXPECT_EQ(ComposeUrl(u), row.url);
    }
}

// Regression guard: a path that begins with "//" and has no authority reads back as an
// authority, so ComposeUrlInto gives the pieces it wrote instead of leaving them to a new parse.
TEST(ComposeUrlInto, GivesThePiecesItWroteEvenWhereParsingTheTextWouldNot) {
    // Only path and query are set below; the pieces left at their defaults count as absent and
    // write nothing.
    ParsedUrl pieces;
    pieces.path = "//evil/x";
    // Present but empty, so the text written ends in a bare "?".
    pieces.query = "";
    std::string text;
    // The result points into text, so text has to stay alive and unchanged as long as written is
    // used.
    ParsedUrl written = ComposeUrlInto(pieces, &text);
    EXPECT_EQ(text, "//evil/x?");
    EXPECT_FALSE(written.authority);
    EXPECT_EQ(written.path, "//evil/x");
    EXPECT_EQ(Show(written.query), "\"\"");
    // With no scheme and no authority before it, the path begins at the text's first byte; equal
    // addresses show that it is a view of text and not of pieces.
    EXPECT_EQ(written.path.data(), text.data());  // views of the text written
    // The contrast that the test is about: a new parse of the same text takes "evil" for an
    // authority, which would turn a path on this site into a link to another host.
    EXPECT_EQ(Show(ParseUrl(text).authority), "\"evil\"");
}

// ---------------------------------------------------------------------------------------------
// ResolveReference

struct ResolveRow {
    // A pair of input and expected output. Several tables below reuse it for functions that turn
    // one text into another; there ref is simply the input.
    const char* ref;
    const char* target;
};

// RFC 3986, 5.4.1 and 5.4.2, against its base "http://a/b/c/d;p?q" (strict: "http:g" stays).
TEST(ResolveReference, GivesTheResultsOfRfc3986Section54) {
    // The reference replaces what follows the base path's last "/", then the dot segments go.
    // "../../../g" becomes "/b/c/../../../g": two ".." take back c and b, the third finds nothing
    // and is dropped, leaving "/g". In "g;x=1/../y" the ".." takes back the whole segment "g;x=1".
    // "?y" keeps the path "d;p" and replaces only the query; "" and "#s" keep the base's "?q" as
    // well. Dots after "?" or "#" are left alone.
    const ResolveRow rows[] = {
        // 5.4.1 Normal examples
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"},
        {"g;x", "http://a/b/c/g;x"},
        {"g;x?y#s", "http://a/b/c/g;x?y#s"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../", "http://a/"},
        {"../../g", "http://a/g"},
        // 5.4.2 Abnormal examples
        {"../../../g", "http://a/g"},
        {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g?y/../x", "http://a/b/c/g?y/../x"},
        {"g#s/./x", "http://a/b/c/g#s/./x"},
        {"g#s/../x", "http://a/b/c/g#s/../x"},
        {"http:g", "http:g"},
    };
    for (const ResolveRow& row : rows) {
        SCOPED_TRACE(row.ref);
        EXPECT_EQ(ResolveReference("http://a/b/c/d;p?q", row.ref), row.target);
    }
}

// What the extraction resolves: bases that are only a path on the site (or a relative one, for
// a document outside the root), and texts that hold what documents hold, kept byte for byte.
TEST(ResolveReference, KeepsRelativeBasesAndEveryByteOfTheReference) {
    // A rooted base drops a ".." too many: "/dir/page.html" with "../../x" gives "/x". The
    // relative base "page.html" keeps it, since its folder's own parent is unknown: "../x". An
    // empty segment counts as a segment: "/b/" with ".//x" gives "/b//x". The fields are
    // std::string because some rows use Bytes.
    struct Row {
        std::string base;
        std::string ref;
        std::string target;
    } rows[] = {
        {"/dir/page.html", "x.html", "/dir/x.html"},
        {"/dir/page.html", "../../x", "/x"},
        {"/dir/page.html", "", "/dir/page.html"},
        {"/dir/page.html", "?q", "/dir/page.html?q"},
        {"/dir/page.html?old", "#f", "/dir/page.html?old#f"},
        {"/dir/", "//other.example/x/../y", "//other.example/y"},
        // A relative base keeps the ".." it cannot take back.
        {"page.html", "../x", "../x"},
        {"sub/", "./a/../b", "sub/b"},
        {"", "", ""},
        // An authority with an empty path merges as "/".
        {"//cdn.example", "x", "//cdn.example/x"},
        {"http://h", "x", "http://h/x"},
        // Blanks, control bytes and escapes stay as they are: "%2E%2E" is no dot segment.
        {"/dir/", Bytes({"a\tb c\x01", "\x7F"}), Bytes({"/dir/a\tb c\x01", "\x7F"})},
        {"/dir/", "%2E%2E/x", "/dir/%2E%2E/x"},
        {"/dir/", "caf\xC3\xA9.html", "/dir/caf\xC3\xA9.html"},
        // Userinfo, letter case, ports and empty pieces as written.
        {"HTTP://u:p@H:8080/a/", "b", "HTTP://u:p@H:8080/a/b"},
        {"http://[::1]:99999/a", "../../b?", "http://[::1]:99999/b?"},
        {"http://a/b", "c#", "http://a/c#"},
        {"http://a/b/", ".//x", "http://a/b//x"},
        // A base without an authority and a path: what is merged is only the reference.
        {"mailto:x@y", "z", "mailto:z"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.base + " + " + row.ref);
        EXPECT_EQ(ResolveReference(row.base, row.ref), row.target);
    }
}

// The caller gets the resolved text and its pieces in one call, without a second parse that could
// read the text differently, as the second half of this test shows.
TEST(ResolveReferenceInto, ReturnsTheResultsPiecesAsViewsOfItsText) {
    const std::string base = "http://u@h:81/a/b?q";
    std::string out;
    // ParseUrl's views point into base and into the literal, both of which outlive the call; a
    // temporary string kept as a ParsedUrl would not. Here "/a/" and "../c" merge to "/a/../c",
    // which is "/c", and the base's "?q" goes because the reference has a path of its own.
    ParsedUrl r = ResolveReferenceInto(ParseUrl(base), ParseUrl("../c#f"), &out);
    EXPECT_EQ(out, "http://u@h:81/c#f");
    EXPECT_EQ(Show(r.scheme), "\"http\"");
    EXPECT_EQ(Show(r.userinfo), "\"u\"");
    EXPECT_EQ(r.host, "h");
    EXPECT_EQ(Show(r.port), "\"81\"");
    EXPECT_EQ(r.path, "/c");
    EXPECT_FALSE(r.query);
    EXPECT_EQ(Show(r.fragment), "\"f\"");
    // The scheme comes from the base, yet its view must point into out: the result must not depend
    // on the texts it was made from.
    EXPECT_EQ(r.scheme->data(), out.data());

    // The base "/" with "/.//x" gives a path that begins with "//": it stays a path.
    r = ResolveReferenceInto(ParseUrl("/"), ParseUrl("/.//x"), &out);
    // "/.//x" loses its "/." and leaves "//x", which a parse would read as the host "x". The call
    // also rewrote out, so views taken from the first result no longer hold; its checks have to
    // stand before the call.
    EXPECT_EQ(out, "//x");
    EXPECT_FALSE(r.authority);
    EXPECT_EQ(r.path, "//x");
}

// Whether the path is rooted decides what a spare ".." does. In "a/../../b" the first ".." takes
// back "a", and the second has nothing to take back and stays: "../b". In "/../a" it is dropped. A
// final "." leaves the folder's slash ("a/." gives "a/"), and the empty segment in "a//b/../c"
// survives, unlike in CollapsePath.
TEST(RemoveDotSegments, TakesBackWhatItCanAndKeepsTheRestOfARelativePath) {
    const ResolveRow rows[] = {
        {"/a/b/../c", "/a/c"},
        {"/a/./b/.", "/a/b/"},
        {"/..", "/"},
        {"/../a", "/a"},
        {"../a", "../a"},
        {"a/../../b", "../b"},
        {"a/.", "a/"},
        {".", ""},
        {"", ""},
        {"a//b/../c", "a//c"},
        {"/a/...", "/a/..."},
        {"..a/.b", "..a/.b"},
    };
    for (const ResolveRow& row : rows) {
        SCOPED_TRACE(row.ref);
        EXPECT_EQ(RemoveDotSegments(row.ref), row.target);
    }
}

// ---------------------------------------------------------------------------------------------
// Keys and comparison

TEST(NormaliseUrl, FoldsSchemeAndHostAndDropsDefaultPortsFragmentsAndDotSegments) {
    // Ports are compared by value and by scheme: "0080" is 80 and goes from an http address, while
    // 443 stays on http and 21 on ftp. A port too large for an integer stays as written and must
    // not wrap round to a default one. Userinfo keeps its case, as does the path. Without a
    // scheme, as in "//Host/a/../b", the text is left whole, dot segments included, even with
    // kRemove.
    struct Row {
        std::string url;
        const char* kept;     // DotSegments::kKeep: the remote checks' key
        const char* removed;  // DotSegments::kRemove
    } rows[] = {
        {"HTTP://Example.ORG/Path/A.html#Top", "http://example.org/Path/A.html",
         "http://example.org/Path/A.html"},
        {"http://example.org:80/x", "http://example.org/x", "http://example.org/x"},
        {"https://example.org:443/x", "https://example.org/x", "https://example.org/x"},
        {"http://example.org:443/x", "http://example.org:443/x", "http://example.org:443/x"},
        {"https://User:PW@Host.Example:8443/a?B=C#d", "https://User:PW@host.example:8443/a?B=C",
         "https://User:PW@host.example:8443/a?B=C"},
        {"http://[::1]:80/", "http://[::1]/", "http://[::1]/"},
        {"http://[FE80::A]:8080/", "http://[fe80::a]:8080/", "http://[fe80::a]:8080/"},
        {"http://Host", "http://host", "http://host"},
        {"http://host/wiki/Help:Contents", "http://host/wiki/Help:Contents",
         "http://host/wiki/Help:Contents"},
        {"mailto:Someone@Example.org#x", "mailto:Someone@Example.org",
         "mailto:Someone@Example.org"},
        {"//Host/a/../b", "//Host/a/../b", "//Host/a/../b"},
        // Ports: leading zeros, empty, huge.
        {"http://h:0080/", "http://h/", "http://h/"},
        {"https://h:00443/", "https://h/", "https://h/"},
        {"http://h:/x", "http://h/x", "http://h/x"},
        {"http://h:99999999999999999999/x", "http://h:99999999999999999999/x",
         "http://h:99999999999999999999/x"},
        {"ftp://Files.Example:21/x", "ftp://files.example:21/x", "ftp://files.example:21/x"},
        // The path's case and escapes stay; the query keeps its dot segments.
        {"http://h/A%2fb%41", "http://h/A%2fb%41", "http://h/A%2fb%41"},
        {"http://h/a/../b/./c", "http://h/a/../b/./c", "http://h/b/c"},
        {"HTTP://H/../../x?y/../z#f", "http://h/../../x?y/../z", "http://h/x?y/../z"},
        {"http://h/a/..", "http://h/a/..", "http://h/"},
        {"http://h?#", "http://h?", "http://h?"},
        // Hostile bytes are kept, never a reason to fail.
        {Bytes({"http://H\x01", "x/\x02 "}), "http://h\x01x/\x02 ", "http://h\x01x/\x02 "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        EXPECT_EQ(NormaliseUrl(row.url, DotSegments::kKeep), row.kept);
        // Called without a mode on purpose: this also holds the default argument to the behaviour
        // of kRemove.
        EXPECT_EQ(NormaliseUrl(row.url), row.removed);
    }
}

TEST(SameOrigin, ComparesSchemeHostAndPortAsLibcurlReadsThem) {
    struct Row {
        const char* a;
        const char* b;
        bool same;
    } rows[] = {
        {"http://h/a", "HTTP://H:80/b", true},
        {"http://h/", "https://h/", false},
        {"http://h:8080/", "http://h/", false},
        {"https://h:443/x", "https://h/y", true},
        {"http://u:p@h/", "http://h/", true},
        {"http://[::1]:8080/a", "http://[::1]:8080/b?c", true},
        {"http://[::1]/", "http://[::2]/", false},
        {"http://h/a b\x01", "http://h/", true},  // escaped first, as a request is
        // Where libcurl sends the request: to b.com, and to x.
        {"http://a.com\\@b.com/", "http://b.com/", true},
        {"http:///x", "http://x/", true},
        // No host: never the same.
        {"http://", "http://", false},
        {"mailto:a@b", "mailto:a@b", false},
        {"/docs/a", "/docs/a", false},
        {"http://h:99999/", "http://h:99999/", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.a) + " / " + row.b);
        EXPECT_EQ(SameOrigin(row.a, row.b), row.same);
    }
}

TEST(IsUnderPath, TakesTheScopesFolderAndComparesPathsAsAServerResolvesThem) {
    struct Row {
        // The order of the arguments matters: the link comes first, the scope that limits it
        // second.
        const char* url;
        const char* scope;
        bool under;
    } rows[] = {
        {"http://h/docs/a.html", "http://h/docs/index.html", true},
        {"http://h/docs/", "http://h/docs/index.html", true},
        {"http://h/docs/sub/../b.html?x=/../", "http://h/docs/index.html", true},
        {"HTTP://H:80/docs/a", "http://h/docs/", true},
        {"http://h/docs/a b.html", "http://h/docs/", true},
        {"http://h/docs/%7Euser/", "http://h/docs/", true},
        {"http://h/x", "http://h", true},
        {"http://h/docs", "http://h/docs/index.html", false},
        {"http://h/docsx/a", "http://h/docs/", false},
        {"http://h/docs/../private", "http://h/docs/index.html", false},
        {"http://h/docs/%2E%2E/private", "http://h/docs/", false},
        {"http://h/docs/%2e%2E/private", "http://h/docs/", false},
        {"http://h/docs/.%2e/private", "http://h/docs/", false},
        {"http://h:81/docs/a", "http://h/docs/", false},
        {"https://h/docs/a", "http://h/docs/", false},
        {"http://other/docs/a", "http://h/docs/", false},
        {"/docs/a", "http://h/docs/", false},
        {"not a url", "not a url", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.url) + " under " + row.scope);
        EXPECT_EQ(IsUnderPath(row.url, row.scope), row.under);
    }
}

TEST(HostOf, NamesSchemeHostAndPortOrNothing) {
    const ResolveRow rows[] = {
        {"http://Host.Example/x", "http://host.example:80"},
        {"HTTPS://h:8443/", "https://h:8443"},
        {"http://u:p@[::1]/", "http://[::1]:80"},
        {"http://h:0080/", "http://h:80"},
        {"http://", ""},
        {"http://h:99999/", ""},
        {"not a url", ""},
    };
    for (const ResolveRow& row : rows) {
        SCOPED_TRACE(row.ref);
        EXPECT_EQ(HostOf(row.ref), row.target);
    }
}

// Unlike ResolveReference, which keeps every byte, this escapes what a request cannot hold: "/x y"
// becomes "/x%20y". When the base is no address the location comes back escaped but not joined
// ("x%7F"), so despite the name the result can be relative.
TEST(AbsoluteLocation, JoinsALocationAsLibcurlFollowsIt) {
    struct Row {
        std::string base;
        std::string location;
        std::string absolute;
    } rows[] = {
        {"http://h/a/b", "c", "http://h/a/c"},
        {"http://h/a/b", "/x y", "http://h/x%20y"},
        {"http://h/a/b", "https://Other/p?q", "https://Other/p?q"},  // the host as written
        {"http://h/a/b", "//o:81/p", "http://o:81/p"},
        {"http://h/a/b", Bytes({"/\x01", "x"}), "http://h/%01x"},
        // Cannot be joined: the location, escaped.
        {"not a url", "x\x7F", "x%7F"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.base + " + " + row.location);
        EXPECT_EQ(AbsoluteLocation(row.base, row.location), row.absolute);
    }
}

TEST(IsHttpURL, NeedsAnHttpOrHttpsScheme) {
    // A scheme and its colon are enough for IsHttpURL, in any letter case: "https:x" passes though
    // it names no host, and "http" fails for want of the colon.
    EXPECT_TRUE(IsHttpURL("HTTP://h/"));
    EXPECT_TRUE(IsHttpURL("https:x"));
    EXPECT_FALSE(IsHttpURL("httpx://h/"));
    EXPECT_FALSE(IsHttpURL("http"));
    EXPECT_FALSE(IsHttpURL("//h/"));
    // IsWebUrl asks for the "//" as well, which is why "https:h" fails here and a text of the same
    // form passes above.
    EXPECT_TRUE(IsWebUrl("HTTPS://h"));
    EXPECT_FALSE(IsWebUrl("https:h"));
}

// ---------------------------------------------------------------------------------------------
// Escapes

TEST(RequestURL, EscapesWhatARequestCannotHoldAfterTheHostAndDropsTheFragment) {
    // Escaping begins where the authority ends, at "/" or "?", so the \x01 in the host stays while
    // the same byte in a path would not. A CR LF in the path becomes "%0D%0A", which keeps a link
    // from starting a new header line in the request. Bytes from 0x80 up are escaped one by one:
    // \xC3\xA9 gives "%C3%A9". A text with no authority is escaped from its first byte.
    struct Row {
        std::string url;
        std::string request;
    } rows[] = {
        {"http://h/a b#frag", "http://h/a%20b"},
        {"http://h/caf\xC3\xA9?q=\x7F", "http://h/caf%C3%A9?q=%7F"},
        {Bytes({"http://h\x01", "x/ y\r\nZ: 1"}), Bytes({"http://h\x01", "x/%20y%0D%0AZ:%201"})},
        {"http://h?a b", "http://h?a%20b"},
        {"a b", "a%20b"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        EXPECT_EQ(RequestURL(row.url), row.request);
    }
    // The same escaping without the cut: the "#" stays, and the blank in the fragment is escaped
    // too.
    EXPECT_EQ(EscapeAfterHost("http://h/a b#c d"), "http://h/a%20b#c%20d");
}

// "%", "?" and "#" are what the mapping's steps act on, so a file name that holds them must have
// them escaped. A blank, "&" or control byte passes through those steps unchanged and is left as
// it is.
TEST(EscapePathName, EscapesOnlyWhatTheMappingWouldCutOrDecode) {
    EXPECT_EQ(EscapePathName("a%b?c#d e&\x01"), "a%25b%3Fc%23d e&\x01");
    // The mapping's steps give the name back.
    std::string back(WithoutQueryAndFragment(EscapePathName("100%?#.html")));
    // The cut has to come before the decoding. "100%?#.html" is escaped to "100%25%3F%23.html",
    // where the cut finds nothing, and decoding gives the name back. Decoded first, the cut would
    // stop at the "?" and leave "100%".
    DecodePercent(&back);
    EXPECT_EQ(back, "100%?#.html");
}

// Whichever mark comes first ends the path, so "p?q#f" and "p#f?q" both give "p". A slash after
// the mark is no part of the path: "a/b?c/d" gives "a/b". The result can be empty.
TEST(WithoutQueryAndFragment, CutsAtTheFirstQuestionMarkOrHash) {
    const ResolveRow rows[] = {
        {"p.html", "p.html"},
        {"p.html?q=1", "p.html"},
        {"p.html#f", "p.html"},
        {"p?q#f", "p"},
        {"p#f?q", "p"},
        {"?", ""},
        {"#", ""},
        {"", ""},
        {"a/b?c/d", "a/b"},
    };
    for (const ResolveRow& row : rows) {
        SCOPED_TRACE(row.ref);
        EXPECT_EQ(WithoutQueryAndFragment(row.ref), row.target);
    }
}

// An escape needs "%" and two hex digits in either case; anything else stays as written, so "%zz"
// and a final "%" are no errors. In "%%41" the first "%" has no digits after it and stays, and
// "%41" gives "A". "%00" stays three characters, since a NUL byte would end the text early for
// code that reads C strings.
TEST(DecodePercent, DecodesEscapesExceptNul) {
    const ResolveRow rows[] = {
        {"a%20b", "a b"}, {"%41%2f%2F", "A//"},   {"%00x", "%00x"},
        {"%4", "%4"},     {"%zz", "%zz"},         {"100%", "100%"},
        {"%%41", "%A"},   {"%C3%A9", "\xC3\xA9"}, {"", ""},
    };
    for (const ResolveRow& row : rows) {
        SCOPED_TRACE(row.ref);
        // DecodePercent changes the string in place, so it works on a copy of the row's text.
        std::string text = row.ref;
        DecodePercent(&text);
        EXPECT_EQ(text, row.target);
    }
}

// ---------------------------------------------------------------------------------------------
// The mapping's steps

TEST(CollapsePath, ResolvesDotsAndRepeatedSlashesNeverAboveTheTop) {
    // Stricter than RemoveDotSegments: a ".." with nothing to take back is dropped from a relative
    // path too (".." gives ""), and repeated slashes become one ("a//b" gives "a/b"). A slash at
    // the end stays. Only whole segments of one or two dots count, so "..." and "..a" are plain
    // names.
    const ResolveRow rows[] = {
        {"/a/./b/../c", "/a/c"},
        {"/../x", "/x"},
        {"/../../x/..", "/"},
        {"a//b", "a/b"},
        {"/a//b/", "/a/b/"},
        {"/a/..", "/"},
        {"x/.", "x/"},
        {"..", ""},
        {".", ""},
        {"", ""},
        {"...", "..."},
        {"/..a/b.", "/..a/b."},
        {"/plain/path", "/plain/path"},
    };
    // One string serves all rows on purpose: CollapsePath must replace what it holds. If it
    // appended, the second row would give "/a/c/x" instead of "/x".
    std::string out;
    for (const ResolveRow& row : rows) {
        SCOPED_TRACE(row.ref);
        CollapsePath(row.ref, &out);
        EXPECT_EQ(out, row.target);
    }
}

TEST(SplitSiteAddress, TakesTheAddressApartOrNamesNoHost) {
    struct Row {
        const char* serverURL;
        const char* prefix;
        // The scheme and its slashes as written, letter case included; empty when the address
        // begins with its host.
        const char* lead;
        // The port belongs to it, as in "Host:8443".
        const char* host;
    } rows[] = {
        {"http://www.example.org/", "http://www.example.org", "http://", "www.example.org"},
        {"HTTPS://Host:8443/x?y", "HTTPS://Host:8443/x?y", "HTTPS://", "Host:8443"},
        {"www.example.org/docs//", "www.example.org/docs", "", "www.example.org"},
        {"http:///x", "http:///x", "http:///", "x"},
        {"http://", "", "", ""},
        {"http:", "", "", ""},
        {"", "", "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.serverURL);
        SiteAddress a = SplitSiteAddress(row.serverURL);
        EXPECT_EQ(a.prefix, row.prefix);
        EXPECT_EQ(a.lead, row.lead);
        EXPECT_EQ(a.host, row.host);
    }
}

TEST(BeginsWithAddress, EndsTheAddressAtAPathOrForALinkAtAQueryOrFragment) {
    struct Row {
        const char* text;
        bool link;  // AddressEnd::kPathQueryOrFragment
        bool name;  // AddressEnd::kPath
    } rows[] = {
        {"http://h", true, true},      {"HTTP://H/x", true, true},  {"http://h?x", true, false},
        {"http://h#x", true, false},   {"http://hx", false, false}, {"http://", false, false},
        {"https://h/x", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(BeginsWithAddress(row.text, "http://h", AddressEnd::kPathQueryOrFragment),
                  row.link);
        EXPECT_EQ(BeginsWithAddress(row.text, "http://h", AddressEnd::kPath), row.name);
    }
    // Every text begins with "", yet an empty address must match none. SplitSiteAddress gives an
    // empty prefix when there is no host, and with that prefix any link would otherwise count as
    // one of the site's own.
    EXPECT_FALSE(BeginsWithAddress("x", "", AddressEnd::kPathQueryOrFragment));
}

}  // namespace
