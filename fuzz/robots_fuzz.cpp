// Fuzz target of the robots.txt rules: the input's first line is a path to ask about, the rest
// the robots.txt. Parsing must never fail, the answers must keep their bounds, and line ends
// and comments must not change what the rules allow.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"
#include "fuzz_support.h"
#include "net/robots_rules.h"

namespace {

void CheckBounds(const RobotsRules& rules) {
    FUZZ_CHECK(rules.Allows("/robots.txt"));
    FUZZ_CHECK(rules.Sitemaps().size() <= kRobotsMaxSitemaps);
    for (const std::string& url : rules.Sitemaps()) {
        FUZZ_CHECK(StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://"));
    }
    if (std::optional<double> delay = rules.CrawlDelaySeconds()) {
        FUZZ_CHECK(*delay > 0 && *delay <= 60);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t newline = input.find('\n');
    std::string_view path = input.substr(0, newline);
    std::string_view robots = newline == std::string_view::npos ? "" : input.substr(newline + 1);

    RobotsRules rules = RobotsRules::Parse(robots, "Vexlink");
    CheckBounds(rules);
    bool allowed = rules.Allows(path);
    (void)rules.Allows("");
    (void)rules.Allows("/");

    // Without any Disallow line everything is allowed.
    if (FindNoCase(robots, "disallow") == std::string_view::npos) FUZZ_CHECK(allowed);

    // CRLF line ends and a comment line at the end read as LF and nothing.
    if (robots.size() < kRobotsMaxBytes / 2 && robots.find('\r') == std::string_view::npos) {
        std::string crlf;
        for (char c : robots) {
            if (c == '\n') crlf += '\r';
            crlf += c;
        }
        if (!crlf.empty() && crlf.back() != '\n') crlf += "\r\n";
        crlf += "# the end";
        RobotsRules same = RobotsRules::Parse(crlf, "Vexlink");
        CheckBounds(same);
        FUZZ_CHECK(same.Allows(path) == allowed);
        FUZZ_CHECK(same.Sitemaps() == rules.Sitemaps());
        FUZZ_CHECK(same.CrawlDelaySeconds() == rules.CrawlDelaySeconds());
    }
    return 0;
}
