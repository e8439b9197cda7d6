// robots.txt: lines, groups, the comparison form of paths, and the longest-match rule.
#include "net/robots_rules.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "base/text.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// The first word of a value: values end at the first blank (a path, a URL and a product token
// hold none).
std::string_view FirstWord(std::string_view s) {
    std::size_t end = 0;
    while (end < s.size() && !IsBlank(s[end])) ++end;
    return s.substr(0, end);
}

// The product token at the start of a user agent's name: letters, "-" and "_" ("Vexlink/1.11"
// names the product "Vexlink").
std::string_view ProductToken(std::string_view name) {
    std::size_t end = 0;
    while (end < name.size()) {
        char c = name[end];
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && c != '-' && c != '_') break;
        ++end;
    }
    return name.substr(0, end);
}

enum class Field { kOther, kUserAgent, kAllow, kDisallow, kSitemap, kCrawlDelay };

// The field a line's key names, with the spellings in common use besides the RFC's own.
Field FieldOf(std::string_view key) {
    struct Name {
        std::string_view text;
        Field field;
    };
    static constexpr Name kNames[] = {
        {"user-agent", Field::kUserAgent}, {"useragent", Field::kUserAgent},
        {"user agent", Field::kUserAgent}, {"allow", Field::kAllow},
        {"disallow", Field::kDisallow},    {"sitemap", Field::kSitemap},
        {"site-map", Field::kSitemap},     {"crawl-delay", Field::kCrawlDelay},
        {"crawldelay", Field::kCrawlDelay}};
    for (const Name& name : kNames) {
        if (EqualNoCase(key, name.text)) return name.field;
    }
    return Field::kOther;
}

bool IsUnreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

void AppendEscape(unsigned char c, std::string* out) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out->push_back('%');
    out->push_back(kHex[c >> 4]);
    out->push_back(kHex[c & 15]);
}

// The form in which paths and patterns are compared: an escape of an unreserved character
// becomes the character, every other escape has capital hex digits, and bytes that may not
// stand in a URI as they are (controls, blanks, bytes of 0x80 and up, a "%" that starts no
// escape) are escaped. "/a%7Eb", "/a~b" and "/a%7eb" compare equal; "/a%2Fb" and "/a/b" do not,
// as a reserved character and its escape mean different things.
std::string ComparisonForm(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c == '%' && i + 2 < s.size() && HexDigitValue(s[i + 1]) >= 0 &&
            HexDigitValue(s[i + 2]) >= 0) {
            auto value =
                static_cast<unsigned char>(HexDigitValue(s[i + 1]) * 16 + HexDigitValue(s[i + 2]));
            if (IsUnreserved(value)) {
                out.push_back(static_cast<char>(value));
            } else {
                AppendEscape(value, &out);
            }
            i += 2;
        } else if (c == '%' || c <= 0x20 || c >= 0x7F) {
            AppendEscape(c, &out);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

// A Crawl-delay value in seconds when it is a number in (0, 60].
std::optional<double> SaneDelay(std::string_view value) {
    double seconds = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
    if (!(seconds > 0 && seconds <= 60)) return std::nullopt;
    return seconds;
}

}  // namespace

RobotsRules RobotsRules::Parse(std::string_view text, std::string_view userAgentToken) {
    // A file cut at the bound loses its last, partial line too: cut, "Allow: /public" would
    // allow more than the site says.
    if (text.size() > kRobotsMaxBytes) {
        text = text.substr(0, kRobotsMaxBytes);
        std::size_t lastEnd = text.find_last_of("\r\n");
        text = lastEnd == std::string_view::npos ? std::string_view() : text.substr(0, lastEnd);
    }
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    std::string_view ourToken = ProductToken(userAgentToken);

    // Rules of the groups that name our agent, and of the "*" groups; a group is one or more
    // user-agent lines and the lines after them up to the next user-agent line that follows
    // one of its rules. Groups that name the same agent are merged.
    struct Chosen {
        bool found = false;
        std::vector<Rule> rules;
        std::optional<double> delay;
    };
    Chosen ours;
    Chosen star;
    bool inStartLines = false;
    bool groupIsOurs = false;
    bool groupIsStar = false;
    RobotsRules result;

    while (!text.empty()) {
        std::size_t end = text.find_first_of("\r\n");
        std::string_view line = text.substr(0, end);
        if (end == std::string_view::npos) {
            text = {};
        } else {
            bool crlf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
            text.remove_prefix(end + (crlf ? 2 : 1));
        }
        line = line.substr(0, line.find('#'));
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        Field field = FieldOf(TrimBlanks(line.substr(0, colon)));
        std::string_view value = FirstWord(TrimBlanks(line.substr(colon + 1)));

        switch (field) {
            case Field::kOther:
                break;
            case Field::kSitemap:
                // Sitemap lines belong to no group and may stand anywhere.
                if ((StartsWithNoCase(value, "http://") || StartsWithNoCase(value, "https://")) &&
                    result.sitemaps_.size() < kRobotsMaxSitemaps &&
                    std::find(result.sitemaps_.begin(), result.sitemaps_.end(), value) ==
                        result.sitemaps_.end()) {
                    result.sitemaps_.emplace_back(value);
                }
                break;
            case Field::kUserAgent: {
                if (!inStartLines) {
                    inStartLines = true;
                    groupIsOurs = groupIsStar = false;
                }
                if (value == "*") {
                    groupIsStar = star.found = true;
                } else {
                    std::string_view token = ProductToken(value);
                    if (!token.empty() && EqualNoCase(token, ourToken)) {
                        groupIsOurs = ours.found = true;
                    }
                }
                break;
            }
            case Field::kCrawlDelay: {
                inStartLines = false;
                std::optional<double> delay = SaneDelay(value);
                if (!delay) break;
                if (groupIsOurs && !ours.delay) ours.delay = delay;
                if (groupIsStar && !star.delay) star.delay = delay;
                break;
            }
            case Field::kAllow:
            case Field::kDisallow: {
                inStartLines = false;
                if (!groupIsOurs && !groupIsStar) break;
                // An empty pattern is no rule ("Disallow:" allows everything); a pattern must
                // start with "/" or "*".
                if (value.empty() || (value.front() != '/' && value.front() != '*')) break;
                Rule rule;
                rule.allow = field == Field::kAllow;
                if (value.back() == '$') {
                    rule.anchored = true;
                    value.remove_suffix(1);
                }
                rule.pattern = ComparisonForm(value);
                // "**" matches what "*" matches: one star each keeps the match linear.
                rule.pattern.erase(std::unique(rule.pattern.begin(), rule.pattern.end(),
                                               [](char a, char b) { return a == '*' && b == '*'; }),
                                   rule.pattern.end());
                if (groupIsOurs) ours.rules.push_back(rule);
                if (groupIsStar) star.rules.push_back(std::move(rule));
                break;
            }
        }
    }

    Chosen& chosen = ours.found ? ours : star;
    result.rules_ = std::move(chosen.rules);
    result.crawlDelay_ = chosen.delay;
    std::stable_sort(result.rules_.begin(), result.rules_.end(), [](const Rule& a, const Rule& b) {
        if (a.Weight() != b.Weight()) return a.Weight() > b.Weight();
        return a.allow && !b.allow;
    });
    return result;
}

RobotsRules RobotsRules::AllowAll() { return RobotsRules(); }

RobotsRules RobotsRules::DisallowAll() {
    RobotsRules rules;
    rules.rules_.push_back(Rule{"/", false, false});
    return rules;
}

bool RobotsRules::Matches(const Rule& rule, std::string_view path) {
    std::string_view pattern = rule.pattern;
    std::size_t star = pattern.find('*');
    if (star == std::string_view::npos) {
        return rule.anchored ? path == pattern : path.starts_with(pattern);
    }
    // The first piece matches at the start, each middle piece at its first place after the
    // one before (the leftmost place leaves the most room for the rest), the last piece at the
    // end when anchored, else anywhere after.
    if (!path.starts_with(pattern.substr(0, star))) return false;
    std::size_t at = star;
    pattern.remove_prefix(star + 1);
    for (star = pattern.find('*'); star != std::string_view::npos; star = pattern.find('*')) {
        std::size_t found = path.find(pattern.substr(0, star), at);
        if (found == std::string_view::npos) return false;
        at = found + star;
        pattern.remove_prefix(star + 1);
    }
    if (rule.anchored) return path.size() - at >= pattern.size() && path.ends_with(pattern);
    return path.find(pattern, at) != std::string_view::npos;
}

bool RobotsRules::Allows(std::string_view pathAndQuery) const {
    if (rules_.empty()) return true;
    std::string path = ComparisonForm(pathAndQuery.empty() ? std::string_view("/") : pathAndQuery);
    if (path == "/robots.txt") return true;  // always allowed, whatever the rules
    for (const Rule& rule : rules_) {
        if (Matches(rule, path)) return rule.allow;
    }
    return true;
}

const std::vector<std::string>& RobotsRules::Sitemaps() const { return sitemaps_; }

std::optional<double> RobotsRules::CrawlDelaySeconds() const { return crawlDelay_; }
