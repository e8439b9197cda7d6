/*
 * Searches and splits text and turns characters into numbers or bytes, for callers that compare
 * prefixes without regard to ASCII case. The matching rests on StartsWithNoCase from the header;
 * the functions share no state and need no order of calls.
 */
#include "base/text.h"

std::size_t FindNoCase(std::string_view text, std::string_view find) {
    if (find.empty()) return 0;
    if (text.size() < find.size()) return std::string_view::npos;
    // The bound adds to i and subtracts nothing, so the unsigned sizes cannot wrap; the last start
    // tried leaves exactly find.size() bytes.
    for (std::size_t i = 0; i + find.size() <= text.size(); ++i) {
        if (StartsWithNoCase(text.substr(i), find)) return i;
    }
    return std::string_view::npos;
}

std::vector<std::string> SplitList(std::string_view text) {
    std::vector<std::string> items;
    while (!text.empty()) {
        std::size_t comma = text.find(',');
        std::string_view item = text.substr(0, comma);
        // With no comma left the item was the whole rest, and emptying text ends the loop: "a,,b"
        // gives "a" and "b".
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        if (!item.empty()) items.emplace_back(item);
    }
    return items;
}

bool StartsWithAnyPrefix(std::string_view text, const std::vector<std::string>& prefixes) {
    for (const std::string& item : prefixes) {
        if (StartsWithNoCase(text, item)) return true;
    }
    return false;
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void AppendUtf8(char32_t cp, std::string* out) {
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        // U+20AC becomes E2 82 AC: the top 4 bits, then 6 and 6.
        out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}
