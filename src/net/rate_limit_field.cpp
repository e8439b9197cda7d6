/*
 * Cuts the value at commas into members and each member at semicolons into parts. A member whose
 * first part is a bare key=value feeds one shared dictionary result; another counts as a policy of
 * its own, read from the parts after the first. The tightest policy is kept along the way, and the
 * dictionary competes with it once at the end.
 */
#include "net/rate_limit_field.h"

#include <vector>

namespace {

constexpr std::size_t kMostDigits = 15;  // a structured field's integer

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// s split at each sep outside a quoted string (a backslash escapes the next byte in one).
std::vector<std::string_view> Split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Skipping the escaped byte keeps a \" from closing the string.
        if (quoted && s[i] == '\\') {
            ++i;
        } else if (s[i] == '"') {
            quoted = !quoted;
        } else if (!quoted && s[i] == sep) {
            parts.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    // Added even when empty, so there is at least one part and parts.front() in
    // ParseRateLimitField is valid for an empty member.
    parts.push_back(s.substr(start));
    return parts;
}

std::optional<long long> WholeNumber(std::string_view s) {
    // Checked before the arithmetic: 15 digits fit in a long long, so n cannot overflow.
    if (s.empty() || s.size() > kMostDigits) return std::nullopt;
    long long n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

// Only key is folded to lower case; a and b must be passed in lower case.
bool KeyIs(std::string_view key, std::string_view a, std::string_view b) {
    auto same = [key](std::string_view name) {
        if (key.size() != name.size()) return false;
        for (std::size_t i = 0; i < key.size(); ++i) {
            const char c = key[i] >= 'A' && key[i] <= 'Z' ? static_cast<char>(key[i] + 32) : key[i];
            if (c != name[i]) return false;
        }
        return true;
    };
    return same(a) || same(b);
}

// Takes one "key=value" into policy.
void Take(std::string_view part, RateLimitField& policy) {
    const std::size_t eq = part.find('=');
    if (eq == std::string_view::npos) return;
    const std::string_view key = Trim(part.substr(0, eq));
    const std::optional<long long> value = WholeNumber(Trim(part.substr(eq + 1)));
    if (!value) return;
    if (KeyIs(key, "remaining", "r")) policy.remaining = value;
    if (KeyIs(key, "reset", "t")) policy.reset = value;
}

// Whether a is more restrictive than b.
bool Tighter(const RateLimitField& a, const RateLimitField& b) {
    // An unknown remaining count is looser than a known one; a reset alone wins only over a policy
    // with neither.
    if (!b.remaining) return a.remaining.has_value() || (a.reset && !b.reset);
    if (!a.remaining) return false;
    if (*a.remaining != *b.remaining) return *a.remaining < *b.remaining;
    // Of r=3;t=5 and r=3;t=60 the second is tighter; a missing reset counts as 0.
    return a.reset.value_or(0) > b.reset.value_or(0);
}

}  // namespace

RateLimitField ParseRateLimitField(std::string_view value) {
    RateLimitField dictionary;  // the members of the dictionary form
    RateLimitField tightest;
    bool anyPolicy = false;
    for (std::string_view member : Split(value, ',')) {
        std::vector<std::string_view> parts = Split(Trim(member), ';');
        const std::string_view first = Trim(parts.front());
        if (!first.empty() && first.front() != '"' && first.find('=') != std::string_view::npos) {
            Take(first, dictionary);  // a member of the dictionary (its parameters say nothing)
            continue;
        }
        // A named policy: its parameters follow it.
        RateLimitField policy;
        for (std::size_t i = 1; i < parts.size(); ++i) Take(Trim(parts[i]), policy);
        if (!anyPolicy || Tighter(policy, tightest)) tightest = policy;
        anyPolicy = true;
    }
    // For "a";r=5, remaining=2 the dictionary wins, as 2 is below 5.
    if (!anyPolicy || Tighter(dictionary, tightest)) return dictionary;
    return tightest;
}
