// A site's robots.txt as RFC 9309 reads it, for one user agent: the group that names the agent
// (or the "*" group), its Allow and Disallow rules, its Crawl-delay, and the Sitemap lines of
// the whole file. Parsing takes any bytes and never fails: lines it does not understand are
// skipped, as the RFC asks.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// robots.txt bytes read at most (the RFC asks for at least 500 KiB).
inline constexpr std::size_t kRobotsMaxBytes = 512 * 1024;
// Sitemap lines kept at most.
inline constexpr std::size_t kRobotsMaxSitemaps = 1000;

// The rules of a site's robots.txt for one user agent.
class RobotsRules {
  public:
    // Parses text (any bytes; at most the first kRobotsMaxBytes are read) for the group that
    // names userAgentToken (e.g. "Vexlink", matched without regard to case as a product
    // token), else the "*" group. Never throws on any input.
    static RobotsRules Parse(std::string_view text, std::string_view userAgentToken);
    // Allows everything (no robots.txt, or a 4xx answer for it).
    static RobotsRules AllowAll();
    // Forbids everything (robots.txt answered 5xx or could not be had: the usual
    // conservative reading).
    static RobotsRules DisallowAll();
    // Whether the path (with its query, starting "/", percent escapes as written) may be
    // fetched: longest match wins between Allow and Disallow, "*" and "$" patterns.
    bool Allows(std::string_view pathAndQuery) const;
    // The Sitemap lines' URLs (absolute, as written), in order, at most a bounded number.
    const std::vector<std::string>& Sitemaps() const;
    // Crawl-delay for the chosen group, when given and sane (0 < delay <= 60 s).
    std::optional<double> CrawlDelaySeconds() const;

  private:
    // One Allow or Disallow line: its path pattern in the compared form (percent escapes
    // normalised), "*" matching any run of bytes; anchored when it ended in "$" (the "$" is not
    // in pattern).
    struct Rule {
        std::string pattern;
        bool anchored = false;
        bool allow = false;
        // The rule's weight when several match: its length as written, "$" included.
        std::size_t Weight() const { return pattern.size() + (anchored ? 1 : 0); }
    };
    static bool Matches(const Rule& rule, std::string_view path);

    std::vector<Rule> rules_;  // heaviest first, Allow before Disallow of the same weight
    std::vector<std::string> sitemaps_;
    std::optional<double> crawlDelay_;
};
