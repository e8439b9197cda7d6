// The suggestion of a remote link that moved for good: the permanent redirect's URL, written as
// the link was (its fragment kept, protocol-relative kept).
#include <gtest/gtest.h>

#include "scan/remote_checks.h"

namespace {

TEST(MovedLink, KeepsTheFragmentAndTheLinksForm) {
    const struct {
        const char* written;
        const char* permanentURL;
        const char* want;
    } kRows[] = {
        {"http://a.org/old", "https://a.org/new", "https://a.org/new"},
        {"http://a.org/old#part", "https://a.org/new", "https://a.org/new#part"},
        {"http://a.org/old#part", "https://a.org/new#other", "https://a.org/new#other"},
        {"//a.org/old?q=1", "https://a.org/new?q=1", "//a.org/new?q=1"},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.written);
        EXPECT_EQ(MovedLink(row.written, row.permanentURL), row.want);
    }
}

}  // namespace
