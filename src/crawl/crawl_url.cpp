#include "crawl/crawl_url.h"

#include "url/url.h"

namespace {

// Where the path of a key begins: after "scheme://authority"; the key's size when it has none.
std::size_t PathStart(std::string_view key) {
    std::size_t scheme = key.find("://");
    if (scheme == std::string_view::npos) return key.size();
    std::size_t end = key.find_first_of("/?", scheme + 3);
    return end == std::string_view::npos ? key.size() : end;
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
    if (path == key.size() || key[path] != '/') key.insert(path, "/");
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
