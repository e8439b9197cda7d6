/*
 * Matches text against prefixes and substrings through one ASCII-folding comparison, and splits
 * comma lists into items that can serve as such prefixes.
 */
#include "base/text.h"

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (FoldAscii(text[i]) != FoldAscii(prefix[i])) return false;
    }
    return true;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    // With equal lengths, a prefix match covers the whole of both texts.
    return a.size() == b.size() && StartsWithNoCase(a, b);
}

std::size_t FindNoCase(std::string_view text, std::string_view find) {
    if (find.empty()) return 0;
    if (text.size() < find.size()) return std::string_view::npos;
    for (std::size_t i = 0; i + find.size() <= text.size(); ++i) {
        if (StartsWithNoCase(text.substr(i), find)) return i;
    }
    return std::string_view::npos;
}

std::vector<std::string> SplitList(std::string_view text) {
    std::vector<std::string> items;
    while (!text.empty()) {
        std::size_t comma = text.find(',');
        // Without a comma the count is npos, which substr clamps to the rest of the text; "a,,b,"
        // yields "a" and "b".
        std::string_view item = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        if (!item.empty()) items.emplace_back(item);
    }
    return items;
}

bool StartsWithAnyPrefix(std::string_view text, const std::vector<std::string>& prefixes) {
    for (const std::string& item : prefixes) {
        // An empty item would match every text; lists built by SplitList hold none.
        if (StartsWithNoCase(text, item)) return true;
    }
    return false;
}
