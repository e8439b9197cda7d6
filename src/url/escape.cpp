// Escapes: the text a request is sent with, a name on disk as a piece of a path, and the
// decoding a server does before it looks a path up.
#include <cstdio>
#include <string>
#include <string_view>

#include "base/text.h"
#include "url/url.h"

std::string EscapeAfterHost(std::string_view url) {
    std::size_t authority = url.find("://");
    std::size_t pathStart = 0;
    if (authority != std::string_view::npos) {
        pathStart = url.find_first_of("/?#", authority + 3);
        if (pathStart == std::string_view::npos) pathStart = url.size();
    }
    std::string out(url.substr(0, pathStart));
    for (char c : url.substr(pathStart)) {
        auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F) {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

std::string RequestURL(std::string_view url) {
    return EscapeAfterHost(url.substr(0, url.find('#')));
}

std::string EscapePathName(std::string_view name) {
    std::string out;
    for (char c : name) {
        if (c == '%') {
            out += "%25";
        } else if (c == '?') {
            out += "%3F";
        } else if (c == '#') {
            out += "%23";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

void DecodePercent(std::string* part) {
    std::string& text = *part;
    // Most parts hold no escape: one search, nothing written.
    std::size_t out = text.find('%');
    if (out == std::string::npos) return;
    for (std::size_t i = out; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%' && i + 2 < text.size()) {
            int hi = HexDigitValue(text[i + 1]);
            int lo = HexDigitValue(text[i + 2]);
            if (hi >= 0 && lo >= 0 && (hi | lo) != 0) {
                text[out++] = static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        text[out++] = c;
    }
    text.resize(out);
}
