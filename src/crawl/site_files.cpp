/*
 * Fetches a site's robots.txt and sitemaps through the remote checker and turns them into rules
 * and page keys. Both readers go the same way: start a fetch, wait in WaitForOutcome, judge the
 * outcome, and only then take the body for the parser. Failures do not end the crawl here: they
 * become status lines and a cautious or partial result. Cancelling leaves through the exception of
 * ThrowIfCancelled.
 */
#include "crawl/site_files.h"

#include <chrono>
#include <cmath>
#include <deque>
#include <memory>
#include <set>
#include <utility>

#include "net/sitemap.h"
#include "scan/remote_checks.h"
#include "url/url.h"

const RemoteOutcome& WaitForOutcome(const RemoteChecker& checker, RemoteChecker::CheckId id,
                                    const CancelToken& cancel) {
    for (;;) {
        cancel.ThrowIfCancelled();
        // A null means the check has not ended within this slice, so the loop comes round to the
        // cancel test again.
        if (const RemoteOutcome* outcome = checker.WaitFor(id, std::chrono::milliseconds(100))) {
            return *outcome;
        }
    }
}

RobotsRules ReadRobots(RemoteChecker& checker, std::string_view origin, StatusReporter& status,
                       const CancelToken& cancel) {
    const std::string url = std::string(origin) + "/robots.txt";
    auto how = std::make_shared<FetchOptions>();
    how->maxBody = kRobotsMaxBytes;
    how->keepFirst = true;  // the rules of the first bytes hold
    const RemoteChecker::CheckId id = checker.Fetch(url, how);
    const RemoteOutcome& outcome = WaitForOutcome(checker, id, cancel);
    const long final = outcome.finalStatus;
    // A 2xx whose body was not read matches neither this test nor the next and ends in
    // DisallowAll, since its rules are unknown.
    if (final >= 200 && final < 300 && outcome.bodyRead) {
        status.Progress("robots.txt: " + url + " read (" + outcome.note + ")");
        return RobotsRules::Parse(checker.TakeBody(id), kRobotsAgent);
    }
    if (final >= 400 && final < 500 && final != 429) {
        status.Progress("robots.txt: " + url + " has none (" + outcome.note + "): all allowed");
        return RobotsRules::AllowAll();
    }
    status.Progress(std::string(kWarningPrefix) + "robots.txt " + url + " could not be read (" +
                    outcome.note +
                    "): nothing is fetched that it might forbid (--ignore-robots "
                    "fetches anyway)");
    return RobotsRules::DisallowAll();
}

unsigned CrawlDelayMs(double seconds) {
    const double ms = std::ceil(seconds * 1000);
    // The cap comes before the cast because a double too large for unsigned has no defined
    // conversion. For example, 0.0015 seconds gives 1.5 and is rounded up to 2 ms.
    return ms >= 4e9 ? 0xFFFFFFFFu : static_cast<unsigned>(ms);
}

// Works through a queue, so the given sources are read before the sitemaps their indexes name. Two
// sets keep repeats out: seen for sitemap URLs, kept for page keys.
SitemapPages ReadSitemaps(RemoteChecker& checker, const std::vector<std::string>& sources,
                          bool quietIfMissing, const CrawlScope& scope, StatusReporter& status,
                          const CancelToken& cancel) {
    SitemapPages pages;
    const SitemapLimits limits;
    auto how = std::make_shared<FetchOptions>();
    how->maxBody = limits.maxBytes;
    how->keepFirst = true;  // a sitemap cut at the bound still names its first pages
    std::deque<std::pair<std::string, unsigned>> files;  // URL and nesting
    std::set<std::string> seen;
    for (const std::string& source : sources) {
        if (seen.insert(NormaliseUrl(source)).second) files.emplace_back(source, 0);
    }
    std::set<std::string> kept;
    std::size_t urls = 0;
    std::size_t read = 0;
    bool first = true;
    while (!files.empty()) {
        // The pair is moved into locals first, because pop_front destroys the queue's element
        // while url is still needed below.
        auto [url, depth] = std::move(files.front());
        files.pop_front();
        // Only the first file taken from the queue, which is sources[0], can be quiet; later
        // failures get their warning.
        const bool quiet = first && quietIfMissing;
        first = false;
        if (read >= limits.maxFiles) {
            status.Progress(std::string(kWarningPrefix) + "sitemaps: more than " +
                            std::to_string(limits.maxFiles) + " files, the rest not read");
            break;
        }
        // Counted before the fetch, so files that fail use up the file limit too.
        ++read;
        const RemoteChecker::CheckId id = checker.Fetch(url, how);
        const RemoteOutcome& outcome = WaitForOutcome(checker, id, cancel);
        if (outcome.finalStatus < 200 || outcome.finalStatus >= 300 || !outcome.bodyRead) {
            if (!quiet) {
                status.Progress(std::string(kWarningPrefix) + "sitemap " + url +
                                " could not be read: " + outcome.note);
            }
            continue;
        }
        SitemapContent content = ParseSitemap(checker.TakeBody(id), limits, urls);
        if (!content.error.empty()) {
            status.Progress(std::string(kWarningPrefix) + "sitemap " + url + ": " + content.error);
        }
        if (content.truncated || outcome.bodyTooLarge) {
            status.Progress(std::string(kWarningPrefix) + "sitemap " + url +
                            " was cut at a bound; what came before it is kept");
        }
        // A file with an error still counts as read when it gave some pages.
        pages.read = pages.read || content.error.empty() || !content.pages.empty();
        // Counts pages before scope and repeats are sifted out; the next ParseSitemap call gets
        // this running total along with the limits.
        urls += content.pages.size();
        for (const std::string& page : content.pages) {
            std::string key = CrawlKey(page);
            if (scope.Contains(key) && kept.insert(key).second)
                pages.keys.push_back(std::move(key));
        }
        for (const std::string& index : content.sitemaps) {
            // Sources have depth 0. With a maxDepth of 1, a sitemap named by a source would be
            // queued at depth 1, and one named by that sitemap would be skipped.
            if (depth + 1 > limits.maxDepth) {
                status.Progress(std::string(kWarningPrefix) + "sitemap " + index +
                                " not read: sitemap indexes nested more than " +
                                std::to_string(limits.maxDepth) + " deep");
                continue;
            }
            // An index that names itself or an earlier sitemap adds nothing to the queue, so a
            // cycle comes to an end.
            if (seen.insert(NormaliseUrl(index)).second) files.emplace_back(index, depth + 1);
        }
        status.Progress("Sitemap " + url + ": " + std::to_string(content.pages.size()) +
                        " pages, " + std::to_string(content.sitemaps.size()) + " sitemaps");
    }
    return pages;
}
