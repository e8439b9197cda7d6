// One sitemap file (the sitemaps.org XML: a <urlset> of pages or a <sitemapindex> of further
// sitemaps), plain or gzipped, read within bounds. The XML is read by a small scanner of its
// own that knows the few elements a sitemap has; it never reads a DTD and never expands an
// entity other than XML's five and character references, so no outside file or URL is ever
// reached and no entity can multiply the text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct SitemapLimits {
    std::size_t maxBytes = 50u << 20;  // bytes of XML after decompression, per file
    std::size_t maxUrls = 100000;      // page URLs kept in all
    unsigned maxDepth = 3;             // sitemap index nesting followed (the crawl counts)
    std::size_t maxFiles = 1000;       // sitemap files read in all (the crawl counts)
};

struct SitemapContent {
    std::vector<std::string> pages;     // <urlset><url><loc>, absolute, entity-decoded, trimmed
    std::vector<std::string> sitemaps;  // <sitemapindex><sitemap><loc>
    bool truncated = false;             // a limit was reached: what was read is kept
    std::string error;                  // non-empty: not a sitemap / malformed / gzip error
};

// A <loc> longer than this (after decoding) is skipped: sitemaps.org asks for less than 2,048
// characters, and this leaves room for URLs written in UTF-8 rather than escaped.
inline constexpr std::size_t kSitemapMaxLocBytes = 4096;

// Parses one sitemap file's body as received (plain XML, or gzip: detected by its magic
// bytes 1f 8b, inflated with zlib within maxBytes). pagesSoFar counts toward maxUrls.
// A <loc> is kept when it is an http or https URL without control characters; an index keeps
// at most maxFiles sitemaps. What was read before an error is kept as well.
SitemapContent ParseSitemap(std::string_view body, const SitemapLimits& limits,
                            std::size_t pagesSoFar = 0);
