// What a site says of itself to a crawler: its robots.txt (what may be fetched, how fast) and
// its sitemaps (the pages it means to have), each read through the remote engine within bounds.
#pragma once

#include <string>
#include <vector>

#include "base/cancel.h"
#include "crawl/crawl_url.h"
#include "log/status_reporter.h"
#include "net/remote_checker.h"
#include "net/robots_rules.h"

// The product token robots.txt groups are matched against.
inline constexpr const char* kRobotsAgent = "Vexlink";

// The outcome of check id once it has ended; polls cancel every 100 ms while it waits.
const RemoteOutcome& WaitForOutcome(const RemoteChecker& checker, RemoteChecker::CheckId id,
                                    const CancelToken& cancel);

// The rules of origin's robots.txt ("scheme://host:port"), fetched through the crawl's checker
// (so the host's pace holds for it as for the pages): a 2xx is parsed, a 4xx other than 429
// allows everything, anything else (5xx, 429, no answer) forbids everything, as robots.txt's
// rules ask. Lines say what was read.
RobotsRules ReadRobots(RemoteChecker& checker, std::string_view origin, StatusReporter& status,
                       const CancelToken& cancel);

// A Crawl-delay (seconds) as the least interval between two requests, in milliseconds
// (rounded up, at most about 49 days).
unsigned CrawlDelayMs(double seconds);

// The pages of a site's sitemaps: the keys in scope of the <loc> of every <url>, in order and
// once each.
struct SitemapPages {
    bool read = false;  // at least one sitemap was read
    std::vector<std::string> keys;
};

// Reads the sitemaps at sources, and the sitemaps their indexes name, within the limits
// (nesting, files, URLs, bytes); a sitemap that cannot be had or read is a warning line, one
// that was cut at a bound too. quietIfMissing: a missing sources[0] is no warning (the
// conventional /sitemap.xml, which most sites have not).
SitemapPages ReadSitemaps(RemoteChecker& checker, const std::vector<std::string>& sources,
                          bool quietIfMissing, const CrawlScope& scope, StatusReporter& status,
                          const CancelToken& cancel);
