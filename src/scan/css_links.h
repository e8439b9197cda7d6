// ReadCssLinks: the links of a style sheet's text (a .css file, a <style> element's text or a
// style attribute's value), its url() values and @import rules, found in one forward pass that
// tokenizes the text as CSS does. Standard C++ only: it knows nothing of the rest of the program.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// One link of a style sheet: its URL as CSS means it (escapes decoded, quotes and url( ) taken
// off, surrounding whitespace trimmed), the 1-based line where its url( or @import starts, and
// whether an @import rule gave it.
struct CssLink {
    std::string url;
    unsigned long line = 0;
    bool fromImport = false;

    bool operator==(const CssLink&) const = default;
};

// Appends the links of css to *out, in text order. firstLine is the line of css's first
// character in its file (a <style> element or style attribute inside an HTML document starts
// further down). Empty values and data: URLs are no links. Any text is safe: binary bytes,
// NULs, unterminated comments, strings and url( at its end.
void ReadCssLinks(std::string_view css, unsigned long firstLine, std::vector<CssLink>* out);
