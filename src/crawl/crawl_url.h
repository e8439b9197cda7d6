// The URLs of a crawl: the key each URL of the site is known by, the crawl's scope, and the
// pieces of a key that the records, the robots rules and the query bound use. Every URL text the
// crawl compares goes through CrawlKey first.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Whether text names a site to crawl rather than a directory: an http or https URL with a host.
bool IsCrawlURL(std::string_view text);

// The key of a URL of the site: as the checker requests it (NormaliseUrl: scheme and host in
// lower case, the default port, the fragment and dot segments dropped; bytes that cannot stand
// in a request written as %XX), with "/" as the path when it has none, and the escapes of its
// path and query in one form (an unreserved character decoded, capital hex digits). Two links
// lead to the same page exactly when their keys are equal.
std::string CrawlKey(std::string_view url);

// "scheme://authority" of a key, its path (without the query), and its path with the query.
std::string_view OriginOf(std::string_view key);
std::string_view PathOf(std::string_view key);
std::string_view PathAndQueryOf(std::string_view key);
// The key without its query: the URL whose query-string variants are counted together.
std::string_view WithoutQuery(std::string_view key);

// What the crawl fetches and reads: the keys with the same scheme, host and port as the start
// URL whose path begins with the start URL's folder (its path up to and with its last "/"), or,
// for the whole host, every path.
class CrawlScope {
  public:
    CrawlScope(std::string_view startURL, bool wholeHost);

    bool Contains(std::string_view key) const;
    // origin + folder: "http://host:port/docs/".
    const std::string& Base() const { return base_; }
    std::string_view Origin() const { return OriginOf(base_); }

    // The folders of a key in scope below the base, in order ("a", "b" for base + "a/b/c.html";
    // none for base + "c.html?x=/y").
    std::vector<std::string_view> FoldersOf(std::string_view key) const;

  private:
    std::string base_;
};
