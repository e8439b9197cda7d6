#include "crawl/crawl_url.h"

#include <cctype>
#include <utility>

#include "url/url.h"

namespace {

// Where the path of a key begins: after "scheme://authority"; the key's size when it has none.
std::size_t PathStart(std::string_view key) {
    std::size_t scheme = key.find("://");
    if (scheme == std::string_view::npos) return key.size();
    std::size_t end = key.find_first_of("/?", scheme + 3);
    return end == std::string_view::npos ? key.size() : end;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool Unreserved(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// The escapes of text from its byte from on in one form (RFC 3986, 6.2.2): an unreserved
// character decoded ("%66" is "f"), every other escape with capital hex digits ("%2f" is "%2F").
void NormaliseEscapes(std::string* text, std::size_t from) {
    std::string out = text->substr(0, from);
    for (std::size_t i = from; i < text->size(); ++i) {
        const char c = (*text)[i];
        if (c == '%' && i + 2 < text->size() && HexValue((*text)[i + 1]) >= 0 &&
            HexValue((*text)[i + 2]) >= 0) {
            const char decoded =
                static_cast<char>(HexValue((*text)[i + 1]) * 16 + HexValue((*text)[i + 2]));
            if (Unreserved(decoded)) {
                out.push_back(decoded);
            } else {
                out.push_back('%');
                out.push_back(static_cast<char>(std::toupper((*text)[i + 1])));
                out.push_back(static_cast<char>(std::toupper((*text)[i + 2])));
            }
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    *text = std::move(out);
}

}  // namespace

bool IsCrawlURL(std::string_view text) {
    if (!IsHttpURL(text)) return false;
    std::size_t scheme = text.find(':');
    if (text.substr(scheme, 3) != "://") return false;
    std::size_t end = text.find_first_of("/?#", scheme + 3);
    std::string_view authority = text.substr(
        scheme + 3, end == std::string_view::npos ? std::string_view::npos : end - scheme - 3);
    return !authority.empty() && authority.find_first_of(" \t\r\n") == std::string_view::npos;
}

std::string CrawlKey(std::string_view url) {
    std::string key = RequestURL(NormaliseUrl(url, DotSegments::kRemove));
    const std::size_t path = PathStart(key);
    if (path == key.size() || key[path] != '/') {
        key.insert(key.begin() + static_cast<std::ptrdiff_t>(path), '/');
    }
    NormaliseEscapes(&key, path);
    // A decoded "%2E" may make a dot segment of its own.
    if (key.find("/.", path) != std::string::npos) key = NormaliseUrl(key, DotSegments::kRemove);
    return key;
}

std::string_view OriginOf(std::string_view key) { return key.substr(0, PathStart(key)); }

std::string_view PathAndQueryOf(std::string_view key) { return key.substr(PathStart(key)); }

std::string_view WithoutQuery(std::string_view key) { return key.substr(0, key.find('?')); }

std::string_view PathOf(std::string_view key) { return PathAndQueryOf(WithoutQuery(key)); }

CrawlScope::CrawlScope(std::string_view startURL, bool wholeHost) {
    const std::string key = CrawlKey(startURL);
    std::string_view path = PathOf(key);
    base_ = OriginOf(key);
    base_ += wholeHost ? std::string_view("/") : path.substr(0, path.rfind('/') + 1);
}

bool CrawlScope::Contains(std::string_view key) const {
    // The prefix first (cheap, and most links of a site fail or pass it), then the reading
    // that agrees with libcurl's, which escapes of "." and ".." cannot lead out of the folder.
    return key.size() >= base_.size() && key.compare(0, base_.size(), base_) == 0 &&
           IsUnderPath(key, base_);
}

std::vector<std::string_view> CrawlScope::FoldersOf(std::string_view key) const {
    std::vector<std::string_view> folders;
    if (!Contains(key)) return folders;
    std::string_view rest = WithoutQuery(key).substr(base_.size());
    for (std::size_t slash = rest.find('/'); slash != std::string_view::npos;
         slash = rest.find('/')) {
        folders.push_back(rest.substr(0, slash));
        rest.remove_prefix(slash + 1);
    }
    return folders;
}
