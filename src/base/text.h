// Small text helpers every stage shares: ASCII case folding, prefix lists, hex digits and
// UTF-8 encoding.
#pragma once

#include <string>
#include <string_view>
#include <vector>

inline char FoldAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// True when text begins with prefix, ASCII letters compared without regard to case. In line:
// the tag reader and the mapping ask it several times for every attribute and link.
inline bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (FoldAscii(text[i]) != FoldAscii(prefix[i])) return false;
    }
    return true;
}
// True when a and b are equal, ASCII letters compared without regard to case.
inline bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && StartsWithNoCase(a, b);
}
// First position of find in text, ASCII letters compared without regard to case; npos if none.
std::size_t FindNoCase(std::string_view text, std::string_view find);

// A comma-separated list split into its items; empty items are dropped, blanks are kept.
std::vector<std::string> SplitList(std::string_view text);
// True when text begins with one of the items (ASCII case ignored).
bool StartsWithAnyPrefix(std::string_view text, const std::vector<std::string>& prefixes);

// The value of a hexadecimal digit (either letter case), or -1 for any other byte.
int HexDigitValue(char c);
// Appends the UTF-8 encoding of the code point cp (at most U+10FFFF) to out.
void AppendUtf8(char32_t cp, std::string* out);
