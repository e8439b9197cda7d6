// The pieces of a URL as written, and the predicates that look at its beginning.
#include <algorithm>
#include <string>
#include <string_view>

#include "base/text.h"
#include "url/url.h"

namespace {

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The userinfo, host and port of url's authority, which is set.
void SplitAuthority(ParsedUrl* url) {
    std::string_view authority = *url->authority;
    // The last "@" divides, so "a@b@h" has userinfo "a@b" and host "h". Only the local view is
    // shortened; url->authority keeps the whole text.
    if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        url->userinfo = authority.substr(0, at);
        authority.remove_prefix(at + 1);
    }
    std::size_t colon = authority.find(':');
    if (!authority.empty() && authority[0] == '[') {  // an IPv6 literal: the port follows "]"
        std::size_t close = authority.find(']');
        // The search starts at "]" because the literal holds colons of its own: "[::1]:80" gives
        // host "[::1]" and port "80". With no "]" there is no port and all of it is the host.
        colon = close == std::string_view::npos ? close : authority.find(':', close);
    }
    url->host = authority.substr(0, colon);
    // A colon with nothing after it sets a present, empty port; without a colon the port stays
    // absent.
    if (colon != std::string_view::npos) url->port = authority.substr(colon + 1);
}

}  // namespace

std::size_t SchemeLength(std::string_view text) {
    if (text.empty() || !IsLetter(text[0])) return 0;
    for (std::size_t i = 1; i < text.size(); ++i) {
        char c = text[i];
        if (c == ':') return i;
        if (!IsLetter(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return 0;
    }
    // The text ended before any ":", so "abc" has no scheme, and neither has "a/b:c", which
    // stopped at its "/".
    return 0;
}

ParsedUrl ParseUrl(std::string_view s) {
    ParsedUrl u;
    if (std::size_t length = SchemeLength(s); length > 0) {
        u.scheme = s.substr(0, length);
        s.remove_prefix(length + 1);
    }
    if (IsProtocolRelative(s)) {
        s.remove_prefix(2);
        std::size_t end = std::min(s.find_first_of("/?#"), s.size());
        u.authority = s.substr(0, end);
        s.remove_prefix(end);
        SplitAuthority(&u);
    }
    // The fragment is cut off before the query is looked for, so a "?" behind the "#" belongs to
    // the fragment: "a#b?c" has fragment "b?c" and no query.
    if (std::size_t hash = s.find('#'); hash != std::string_view::npos) {
        u.fragment = s.substr(hash + 1);
        s = s.substr(0, hash);
    }
    if (std::size_t question = s.find('?'); question != std::string_view::npos) {
        u.query = s.substr(question + 1);
        s = s.substr(0, question);
    }
    u.path = s;
    return u;
}

ParsedUrl ComposeUrlInto(const ParsedUrl& url, std::string* out) {
    // Where each piece goes, as offsets: *out may move while it grows.
    struct Span {
        std::size_t at, length;
    };
    auto put = [out](std::string_view piece) {
        Span span{out->size(), piece.size()};
        out->append(piece);
        return span;
    };
    // From here the old contents are gone, which is why no piece of url may be a view of *out.
    out->clear();
    std::optional<Span> scheme, authority, query, fragment;
    if (url.scheme) {
        scheme = put(*url.scheme);
        out->push_back(':');
    }
    if (url.authority) {
        out->append("//");
        authority = put(*url.authority);
    }
    Span path = put(url.path);
    if (url.query) {
        out->push_back('?');
        query = put(*url.query);
    }
    if (url.fragment) {
        out->push_back('#');
        fragment = put(*url.fragment);
    }
    // Taken only after the last append, since a later one could move the buffer and leave the
    // views dangling.
    std::string_view text(*out);
    auto view = [text](const std::optional<Span>& span) -> std::optional<std::string_view> {
        if (!span) return std::nullopt;
        return text.substr(span->at, span->length);
    };
    ParsedUrl written;
    written.scheme = view(scheme);
    written.authority = view(authority);
    written.path = text.substr(path.at, path.length);
    written.query = view(query);
    written.fragment = view(fragment);
    // Userinfo, host and port are split afresh from the written authority, so they too are views
    // of *out, whatever url held in those fields.
    if (written.authority) SplitAuthority(&written);
    return written;
}

std::string ComposeUrl(const ParsedUrl& url) {
    std::string out;
    ComposeUrlInto(url, &out);
    return out;
}

bool IsWebUrl(std::string_view text) {
    return StartsWithNoCase(text, "http://") || StartsWithNoCase(text, "https://");
}

bool IsHttpURL(std::string_view url) {
    // Without a scheme the length is 0, and the empty view equals neither name.
    std::string_view scheme = url.substr(0, SchemeLength(url));
    return EqualNoCase(scheme, "http") || EqualNoCase(scheme, "https");
}

std::string_view WithoutQueryAndFragment(std::string_view text) {
    // Two searches of one byte each: find_first_of tests each byte against the set with a call
    // of its own, and every link of a walk passes here.
    const std::size_t query = text.find('?');
    // The "#" is looked for only before the "?", and npos is the largest value, so min picks
    // whichever comes first: "a?b#c" and "a#b?c" both give "a".
    return text.substr(0, std::min(query, text.substr(0, query).find('#')));
}

SiteAddress SplitSiteAddress(std::string_view url) {
    while (!url.empty() && url.back() == '/') url.remove_suffix(1);
    std::size_t at = 0;
    if (std::size_t length = SchemeLength(url); length > 0) at = length + 1;
    while (at < url.size() && url[at] == '/') ++at;
    if (at == url.size()) return {};
    std::size_t end = std::min(url.find_first_of("/?#", at), url.size());
    return {url, url.substr(0, at), url.substr(at, end - at)};
}

bool BeginsWithAddress(std::string_view text, std::string_view prefix, AddressEnd ends) {
    if (prefix.empty() || !StartsWithNoCase(text, prefix)) return false;
    if (text.size() == prefix.size() || text[prefix.size()] == '/') return true;
    return ends == AddressEnd::kPathQueryOrFragment &&
           (text[prefix.size()] == '?' || text[prefix.size()] == '#');
}
