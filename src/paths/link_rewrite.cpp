/*
 * Builds the new link text in stages. RewriteLink sets aside the query or fragment, takes off the
 * site's own address when the link begins with it, and then chooses a site-absolute or a relative
 * form from what is left of the path. Both forms go through EscapeLinkPath, so the new path has to
 * be a name on disk that is not yet escaped. No state is kept between calls.
 */
#include "paths/link_rewrite.h"

#include <strings.h>

#include <vector>

#include "url/url.h"

namespace {

bool NeedsEscape(unsigned char c) {
    if (c <= 0x20 || c == 0x7F) return true;
    switch (c) {
        case '%':
        case '?':
        case '#':
        case '"':
        case '\'':
        case '<':
        case '>':
        case '&':
        case '\\':
        case '`':
            return true;
        default:
            return false;
    }
}

// Empty pieces are dropped, so leading, trailing and doubled "/" make no difference. The parts are
// views into path and last as long as its text.
std::vector<std::string_view> Components(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t begin = 0;
    while (begin <= path.size()) {
        std::size_t slash = path.find('/', begin);
        if (slash == std::string_view::npos) slash = path.size();
        if (slash > begin) parts.push_back(path.substr(begin, slash - begin));
        begin = slash + 1;
    }
    return parts;
}

// The path of file relative to folder (both absolute): ".." up to their common folder, then
// down to the file.
std::string RelativePath(std::string_view folder, std::string_view file) {
    std::vector<std::string_view> from = Components(folder);
    std::vector<std::string_view> to = Components(file);
    // The count stops before the file's last component, so a file name is left to write even when
    // a folder has the same name. From "/a/b/c" to "/a/d/x.html" one component is common, which
    // gives "../../d/x.html".
    std::size_t common = 0;
    while (common < from.size() && common + 1 < to.size() && from[common] == to[common]) ++common;
    std::string out;
    for (std::size_t i = common; i < from.size(); ++i) out += "../";
    for (std::size_t i = common; i < to.size(); ++i) {
        if (i > common) out += '/';
        out += EscapeLinkPath(to[i]);
    }
    return out;
}

// The site's own address without a trailing "/", when it names a host.
std::string_view OwnAddress(std::string_view serverURL) {
    while (!serverURL.empty() && serverURL.back() == '/') serverURL.remove_suffix(1);
    std::size_t scheme = serverURL.find("://");
    if (scheme == std::string_view::npos || scheme + 3 >= serverURL.size()) return {};
    return serverURL;
}

}  // namespace

std::string EscapeLinkPath(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        auto u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass unchanged. "%" is escaped too, so a file named "a%20b" becomes
        // "a%2520b" and decodes back to its own name.
        if (c != '/' && NeedsEscape(u)) {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<std::string> RewriteLink(std::string_view written, std::string_view documentFolder,
                                       std::string_view newPath, const SiteRoots& roots) {
    std::size_t cut = written.find_first_of("?#");
    std::string_view suffix = cut == std::string_view::npos ? "" : written.substr(cut);
    std::string_view path = written.substr(0, cut == std::string_view::npos ? written.size() : cut);

    std::string prefix;  // the site's own address, when the old link names it
    std::string_view own = OwnAddress(roots.serverURL);
    if (!own.empty() && path.size() > own.size() && path[own.size()] == '/' &&
        strncasecmp(path.data(), own.data(), own.size()) == 0) {
        prefix.assign(path.substr(0, own.size()));
        path.remove_prefix(own.size());
    } else if (HasScheme(path) || IsProtocolRelative(path)) {
        return std::nullopt;
    }

    std::string link;
    if (!path.empty() && path[0] == '/') {
        std::string_view root = roots.documentRoot;
        while (!root.empty() && root.back() == '/') root.remove_suffix(1);
        // The "/" has to follow the root here as well, so "/srv/www2/a" does not count as lying
        // under "/srv/www". That "/" then begins the new link.
        if (newPath.size() <= root.size() + 1 || newPath.substr(0, root.size()) != root ||
            newPath[root.size()] != '/') {
            return std::nullopt;
        }
        link = prefix + EscapeLinkPath(newPath.substr(root.size()));
    } else if (!prefix.empty()) {
        return std::nullopt;
    } else {
        link = RelativePath(documentFolder, newPath);
        // A leading "./" is kept unless the new link climbs, where "../" already makes it
        // relative.
        if (path.substr(0, 2) == "./" && link.substr(0, 3) != "../") link.insert(0, "./");
    }
    link.append(suffix);
    return link;
}
