// The combined RateLimit field, in both forms of the drafts, and values no server should send.
#include "net/rate_limit_field.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(RateLimitField, ReadsBothFormsAndTakesNothingOutOfRange) {
    const std::optional<long long> none;
    struct Row {
        std::string value;
        std::optional<long long> remaining;
        std::optional<long long> reset;
    } rows[] = {
        // The dictionary form, in any order and case, with blanks and members it does not use.
        {"limit=100, remaining=0, reset=5", 0, 5},
        {"reset=30,remaining=7,limit=10", 7, 30},
        {"  Limit=100 ,\tREMAINING=3 , Reset=1  ", 3, 1},
        {"limit=100;w=60, remaining=0, reset=2", 0, 2},
        // The list form: named policies with parameters; the one with the fewest left counts.
        {"\"default\";q=100;r=0;t=30", 0, 30},
        {"\"day\";q=1000;r=500;t=80000, \"second\";q=10;r=0;t=1", 0, 1},
        {"\"a\";r=0;t=5, \"b\";r=0;t=9", 0, 9},
        {"\"quoted, with a comma;r=9\";r=2;t=3", 2, 3},
        // Hostile and broken values: not taken.
        {"remaining=0, reset=-5", 0, none},
        {"remaining=-1, reset=5", none, 5},
        {"remaining=0, reset=99999999999999999999", 0, none},
        {"remaining=0, reset=1234567890123456", 0, none},
        {"remaining=0, reset=123456789012345", 0, 123456789012345},
        {"remaining=0, reset=5.5", 0, none},
        {"remaining=0, reset=5s", 0, none},
        {"remaining=0, reset=", 0, none},
        {"remaining=zero, reset=soon", none, none},
        {"reset", none, none},
        {"=5", none, none},
        {"", none, none},
        {",,,;;;===", none, none},
        {"\"unterminated;r=0;t=5", none, none},
        {std::string(100000, ','), none, none},
        {std::string("remaining=0, reset=\0"
                     "5",
                     22),
         0, none},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value.substr(0, 60));
        const RateLimitField field = ParseRateLimitField(row.value);
        EXPECT_EQ(field.remaining, row.remaining);
        EXPECT_EQ(field.reset, row.reset);
    }
}

}  // namespace
