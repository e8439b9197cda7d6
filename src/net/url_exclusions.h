// URLs that are not requested: a set of regular expressions, any of which may match anywhere in
// a URL. RE2 runs them in time linear in the URL, whatever the expressions, so a hostile one
// cannot stall a search.
#pragma once

#include <memory>
#include <string>
#include <string_view>

class UrlExclusions {
  public:
    UrlExclusions();
    ~UrlExclusions();
    UrlExclusions(const UrlExclusions&) = delete;
    UrlExclusions& operator=(const UrlExclusions&) = delete;

    // Adds an expression (RE2 syntax); false, and *error RE2's reason, when it is not one.
    [[nodiscard]] bool Add(std::string_view expression, std::string* error);
    // Makes the set ready; after it nothing can be added. False (and *error) when the
    // expressions together are too large.
    [[nodiscard]] bool Compile(std::string* error);

    bool Empty() const;
    // Whether any expression matches somewhere in url (false before Compile).
    bool Matches(std::string_view url) const;

  private:
    struct Set;
    std::unique_ptr<Set> set_;
};
