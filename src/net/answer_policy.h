// What an answer means for a link: OK, broken, or unverified because the server refuses to
// tell (a challenge for robots, a rate limit that outlasts the retries, the 999 of some sites).
#pragma once

#include <vector>

enum class RemoteVerdict {
    kOK,          // a final 2xx (after any redirects), or a status the policy accepts
    kNotBroken,   // a final 1xx or 3xx: not broken, but not known to be fine either
    kUnverified,  // the server would not say: 999; 403, 429 or 503 with a challenge mark; 429
    kBroken,      // a request failure, or a final status of 400 or more
};

// The verdict on a check that ended with finalStatus (a status, or a result code below 100).
// challenged: the last answer carried a bot-challenge mark (a cf-mitigated header). accept:
// the statuses counted OK besides 2xx; they win over every other rule.
[[nodiscard]] RemoteVerdict JudgeAnswer(long finalStatus, bool challenged,
                                        const std::vector<long>& accept);
