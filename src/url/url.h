// URLs in one place: their pieces as written, a reference resolved against its base (RFC 3986),
// the key that two spellings of one URL share, the scope tests of a crawl, the text a request
// is sent with, and the path steps that the tree scan's mapping takes a link through.
//
// The pieces, the resolution and the keys are our own code: they take what documents hold
// (references without a scheme, bases that are only a path on the site, blanks and control
// bytes, any scheme) and give it back byte for byte, which libcurl's URL API does not (it needs
// an absolute base, drops an empty query or fragment, refuses control bytes and escapes what it
// keeps). What must agree with how libcurl itself reads a URL (the host a request goes to, a
// redirect's Location, the scope of a crawl) is read by libcurl's URL API (url/curl_url.cpp).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// ---------------------------------------------------------------------------------------------
// Pieces

// A URL or relative reference split into its pieces as written (RFC 3986, appendix B): views of
// the text parsed, each present or absent. A piece can be present and empty ("http://h/?" has
// an empty query), which is not the same as absent ("http://h/").
struct ParsedUrl {
    std::optional<std::string_view> scheme;     // without its ":"
    std::optional<std::string_view> authority;  // after "//", up to "/", "?", "#" or the end
    std::string_view path;                      // up to "?", "#" or the end; may be empty
    std::optional<std::string_view> query;      // without its "?"
    std::optional<std::string_view> fragment;   // without its "#"

    // The authority's own pieces (all absent or empty without an authority):
    std::optional<std::string_view> userinfo;  // before the authority's last "@"
    std::string_view host;                     // an IPv6 literal keeps its "[" and "]"
    std::optional<std::string_view> port;      // after the host's ":", as written (digits or not)
};

// The pieces of url. Never fails: any text has a path.
[[nodiscard]] ParsedUrl ParseUrl(std::string_view url);

// The length of the "scheme" of a leading "scheme:" (a letter, then letters, digits, "+", "-"
// or "."); 0 when the text has none.
[[nodiscard]] std::size_t SchemeLength(std::string_view text);
[[nodiscard]] inline bool HasScheme(std::string_view text) { return SchemeLength(text) > 0; }

// The pieces written back into one text (RFC 3986, 5.3): the scheme and ":", "//" and the
// authority, the path, "?" and the query, "#" and the fragment, each where present. The
// authority's own pieces are not read.
[[nodiscard]] std::string ComposeUrl(const ParsedUrl& url);
// The same written over *out, which must not hold any piece's text; returns the pieces of *out.
// (Parsing the text again would not always give them back: a path that begins with "//" and has
// no authority before it reads as one.)
ParsedUrl ComposeUrlInto(const ParsedUrl& url, std::string* out);

// Whether text begins with "http://" or "https://" in any letter case.
[[nodiscard]] bool IsWebUrl(std::string_view text);
// Whether url's scheme is http or https in any letter case ("http:x" too).
[[nodiscard]] bool IsHttpURL(std::string_view url);
// Whether text begins with "//": a reference that takes its scheme from its base.
[[nodiscard]] inline bool IsProtocolRelative(std::string_view text) {
    return text.size() >= 2 && text[0] == '/' && text[1] == '/';
}

// text up to its first "?" or "#": a reference without query and fragment.
[[nodiscard]] std::string_view WithoutQueryAndFragment(std::string_view text);

// ---------------------------------------------------------------------------------------------
// Resolution

// path without its "." and ".." segments (RFC 3986, 5.2.4). A relative path keeps the ".."
// segments it cannot take back, so that a relative base stays relative to where it stands.
[[nodiscard]] std::string RemoveDotSegments(std::string_view path);

// ref resolved against base (RFC 3986, 5.2.2 to 5.3): "http://a/b/c/d;p?q" and "../g" give
// "http://a/b/g". base may itself be relative (a path on the site, "/dir/page.html"): the
// result then has no scheme either. Nothing is escaped, decoded or folded.
[[nodiscard]] std::string ResolveReference(std::string_view base, std::string_view ref);
// The same from pieces, written over *out (which must not hold base's or ref's text); returns
// the pieces of the result as views of *out.
ParsedUrl ResolveReferenceInto(const ParsedUrl& base, const ParsedUrl& ref, std::string* out);

// ---------------------------------------------------------------------------------------------
// Keys and comparison

enum class DotSegments {
    kRemove,  // "/a/../b" and "/b" are one URL
    kKeep,    // the path stays as written (the remote checks ask a server for it as written)
};

// The key that two spellings of one URL share: scheme and host in lower case, a default port
// (80 for http, 443 for https, leading zeros ignored; an empty one) dropped, the fragment
// dropped and, with DotSegments::kRemove, the path's dot segments removed. The userinfo, the
// path's letter case and its escapes, the query and a port that is not the default stay as
// written. A URL without "scheme://" is only cut at its fragment.
[[nodiscard]] std::string NormaliseUrl(std::string_view url,
                                       DotSegments dots = DotSegments::kRemove);

// The following four read URLs as libcurl reads them (url/curl_url.cpp), so that they agree
// with where a request goes. SameOrigin and IsUnderPath take any URL and escape it for a
// request first (RequestURL).

// Whether a and b name the same scheme, host and port. False when either names no host.
[[nodiscard]] bool SameOrigin(std::string_view a, std::string_view b);
// Whether url lies on scope's origin and under scope's folder (its path up to its last "/"),
// both paths compared with their dot segments removed and escapes of unreserved characters
// decoded, so that neither "/docs/../private" nor "/docs/%2E%2E/private" is under "/docs/".
[[nodiscard]] bool IsUnderPath(std::string_view url, std::string_view scope);

// "scheme://host:port" of a request URL as libcurl reads it: scheme and host in lower case, the
// port always written. Empty when libcurl cannot read the URL or it names no host.
[[nodiscard]] std::string HostOf(const std::string& requestURL);

// location made absolute against base (the URL that answered with it) as libcurl does when it
// follows a redirect, every byte after the host that cannot stand in a URL written as %XX;
// location so escaped when the two cannot be joined.
[[nodiscard]] std::string AbsoluteLocation(const std::string& base, const std::string& location);

// ---------------------------------------------------------------------------------------------
// Escapes

// url with every byte after its host that cannot stand in a URL (0x20 and below, 0x7F and
// above) written as %XX, the fragment included. Without "://" all of url counts as after it.
[[nodiscard]] std::string EscapeAfterHost(std::string_view url);
// url without its fragment, every byte after the host that cannot stand in a request written as
// %XX (EscapeAfterHost), as browsers send them.
[[nodiscard]] std::string RequestURL(std::string_view url);

// A name on disk as a piece of a URL path: "%", "?" and "#" escaped, so that a reader that
// decodes %XX and cuts query and fragment (the mapping) gets the name back.
[[nodiscard]] std::string EscapePathName(std::string_view name);

// Decodes %XX escapes in place, as a web server does before it looks a path up. "%00" stays as
// written, since no name on disk can hold a NUL.
void DecodePercent(std::string* text);

// ---------------------------------------------------------------------------------------------
// The tree scan's mapping

// The "." and ".." components and repeated "/" of a path resolved below its top, written over
// *out (which must not be path's buffer): a ".." at the top is dropped, so the path never climbs
// above it ("/../x" is "/x"). A leading "/" stays; a path that ended in "/", "." or ".." names a
// folder and keeps a trailing "/". Only whole components count ("...", "..a" are names).
void CollapsePath(std::string_view path, std::string* out);

// A site's own address (ServerURL) taken apart: the text a link must begin with to be on the
// site (without trailing "/" characters), what comes before its host ("http://", or nothing),
// and the host (up to a "/", "?" or "#"; with its port when one is written). All empty when the
// address names no host (empty, or a bare scheme such as "http://"): then nothing is on it.
struct SiteAddress {
    std::string_view prefix;
    std::string_view lead;
    std::string_view host;
};
[[nodiscard]] SiteAddress SplitSiteAddress(std::string_view serverURL);

// Where a text that begins with a site's address may end that address.
enum class AddressEnd {
    kPathQueryOrFragment,  // a link: at a "/", "?", "#" or the end
    kPath,                 // a name on disk, which holds no query or fragment: a "/" or the end
};
// Whether text begins with prefix (SiteAddress::prefix, ASCII case ignored) followed by an end
// that ends allows. False for an empty prefix.
[[nodiscard]] bool BeginsWithAddress(std::string_view text, std::string_view prefix,
                                     AddressEnd ends);
