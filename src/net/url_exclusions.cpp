/*
 * Gathers expressions into one RE2 set, builds it once, then tests a URL against them all in a
 * single pass; the count and flag kept beside the set decide what each call may do.
 */
#include "net/url_exclusions.h"

#include <re2/re2.h>
#include <re2/set.h>

#include <vector>

namespace {

RE2::Options ExclusionOptions() {
    RE2::Options options;
    options.set_log_errors(false);  // errors are returned to the caller, not printed
    return options;
}

}  // namespace

struct UrlExclusions::Set {
    Set() : set(ExclusionOptions(), RE2::UNANCHORED) {}
    RE2::Set set;
    int count = 0;
    bool compiled = false;
};

UrlExclusions::UrlExclusions() : set_(std::make_unique<Set>()) {}
// Defined here because unique_ptr needs the complete Set to delete it.
UrlExclusions::~UrlExclusions() = default;

bool UrlExclusions::Add(std::string_view expression, std::string* error) {
    if (set_->compiled) {
        *error = "the set is already compiled";
        return false;
    }
    std::string why;
    if (set_->set.Add(re2::StringPiece(expression.data(), expression.size()), &why) < 0) {
        *error = why;
        return false;
    }
    // Counts accepted expressions only: one good and one refused leave 1.
    ++set_->count;
    return true;
}

bool UrlExclusions::Compile(std::string* error) {
    // An empty set stays uncompiled, so Add still works afterwards and Matches answers false.
    if (set_->count == 0) return true;
    if (!set_->set.Compile()) {
        *error = "the expressions together need more memory than RE2 allows";
        return false;
    }
    set_->compiled = true;
    return true;
}

bool UrlExclusions::Empty() const { return set_->count == 0; }

bool UrlExclusions::Matches(std::string_view url) const {
    if (!set_->compiled) return false;
    // Null: which expressions matched is not asked for.
    return set_->set.Match(re2::StringPiece(url.data(), url.size()), nullptr);
}
