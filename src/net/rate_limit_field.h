// The RateLimit field of an answer, in the combined forms of the IETF httpapi drafts: a
// dictionary ("RateLimit: limit=100, remaining=0, reset=5") or a list of named policies with
// their parameters ("RateLimit: \"default\";q=100;r=0;t=5"). The older separate fields
// (RateLimit-Reset, X-RateLimit-Remaining, ...) are read by the remote checker itself.
#pragma once

#include <optional>
#include <string_view>

// What a RateLimit field says: the requests left and the seconds until the quota resets. With
// several policies, those of the one with the fewest requests left (the longest reset among
// equals). A value that is not a whole number of 0 or more, of at most 15 digits, is not taken.
struct RateLimitField {
    std::optional<long long> remaining;
    std::optional<long long> reset;  // seconds from now
};

RateLimitField ParseRateLimitField(std::string_view value);
