#include "paths/link_mapping.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/text.h"

namespace {

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
    if (IsAsciiDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The schemes that every link and entry name is tested for. Each word is a scheme only with
// its ":", so that fingerprint.html or telnetguide.html stay names of files.
constexpr std::string_view kOtherSchemes[] = {
    "GOPHER:", "NEWS:", "FTP:", "MAILTO:", "TELNET:", "RLOGIN:", "TN3270:", "WAIS:", "FINGER:",
};

// How the part taken from the link is cleaned before it is joined to its base.
enum class PartRules {
    kLink,   // query and fragment cut, %XX decoded
    kEntry,  // a name on disk: taken as it is, never cut at "#" or "?", never decoded
};

// A classic scheme, or (links only) a fragment alone: a name on disk may begin with "#".
bool IsClassicOtherScheme(std::string_view s, PartRules rules) {
    if (rules == PartRules::kLink && !s.empty() && s[0] == '#') return true;
    for (std::string_view scheme : kOtherSchemes) {
        if (StartsWithNoCase(s, scheme)) return true;
    }
    return false;
}

bool IsWebURL(std::string_view s) {
    return StartsWithNoCase(s, "http://") || StartsWithNoCase(s, "https://");
}

// A scheme name followed by ":" (a letter, then letters, digits, "+", "-" or ".").
bool HasGenericScheme(std::string_view s) {
    if (s.empty() || !IsAsciiLetter(s[0])) return false;
    for (std::size_t i = 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == ':') return true;
        if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return false;
}

// ServerURL taken apart: the part a link must begin with to belong to this server (without
// trailing "/" characters), what comes before its host ("http://", or nothing), and the host
// (up to a "/", "?" or "#"; with its port when one is written). All empty when the address names
// no host (empty, or a bare scheme such as "http://"): then no link belongs to it.
struct OwnAddress {
    std::string_view prefix;
    std::string_view lead;
    std::string_view host;
};

OwnAddress SplitOwnAddress(const SiteRoots& roots) {
    std::string_view url(roots.serverURL);
    while (!url.empty() && url.back() == '/') url.remove_suffix(1);
    std::size_t at = 0;
    if (HasGenericScheme(url)) at = url.find(':') + 1;
    while (at < url.size() && url[at] == '/') ++at;
    if (at == url.size()) return {};
    std::size_t end = url.find_first_of("/?#", at);
    if (end == std::string_view::npos) end = url.size();
    return {url, url.substr(0, at), url.substr(at, end - at)};
}

// Whether s begins with the server's own address, matched only up to a "/", "?", "#" or the
// end of s. A name on disk holds no query or fragment: there only a "/" or the end counts.
bool BelongsToOwnAddress(std::string_view s, std::string_view own, PartRules rules) {
    if (own.empty() || !StartsWithNoCase(s, own)) return false;
    if (s.size() == own.size() || s[own.size()] == '/') return true;
    return rules == PartRules::kLink && (s[own.size()] == '?' || s[own.size()] == '#');
}

// A link such as "//host/path", which takes its scheme from the page it is on.
bool IsProtocolRelative(std::string_view s) { return s.size() >= 2 && s[0] == '/' && s[1] == '/'; }

// The scheme a protocol-relative link is requested with: the site's own (ServerURL's), "http"
// when it names none or one that is not http or https.
std::string_view SiteScheme(const SiteRoots& roots) {
    return StartsWithNoCase(roots.serverURL, "https:") ? "https" : "http";
}

// Cuts a link's part at its fragment, then at its query.
void CutFragmentAndQuery(std::string* part) {
    std::size_t hash = part->find('#');
    if (hash != std::string::npos) part->resize(hash);
    std::size_t query = part->find('?');
    if (query != std::string::npos) part->resize(query);
}

// Decodes %XX escapes as a web server does before it looks a path up. "%00" stays as written,
// since no name on disk can hold a NUL.
void DecodePercent(std::string* part) {
    std::string out;
    out.reserve(part->size());
    for (std::size_t i = 0; i < part->size(); ++i) {
        char c = (*part)[i];
        if (c == '%' && i + 2 < part->size()) {
            int hi = HexValue((*part)[i + 1]);
            int lo = HexValue((*part)[i + 2]);
            if (hi >= 0 && lo >= 0 && (hi | lo) != 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(c);
    }
    part->swap(out);
}

// A link's part loses query and fragment and has its escapes decoded; a name on disk is taken
// as it is ("x#y.html" is a file's whole name). A base (a root, the current location) is never
// cut: only the part that came from the link.
std::string CleanPart(std::string_view part, PartRules rules) {
    std::string text(part);
    if (rules == PartRules::kLink) {
        CutFragmentAndQuery(&text);
        DecodePercent(&text);
    }
    return text;
}

// Resolves the "." and ".." components and the repeated "/" of a path below a root, as a browser
// resolves a link against the page's address before it asks: a ".." at the top is dropped, so
// the path never climbs above its root ("/../x" is "/x"). A link that climbs out is looked up as
// the root's own file (usually not found), never as a file elsewhere on the machine; a server
// asked for "/../x" as it stands never sends a file above its root either (nginx answers 400).
// A leading "/" stays; a path that ended in "/", "." or ".." names a directory and keeps a
// trailing "/". Only whole components count ("...", "..a" are names). A pure function of the
// text: no file-system calls.
std::string ResolveDotSegments(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    if (!path.empty() && path.front() == '/') out.push_back('/');
    const std::size_t top = out.size();  // ".." never takes away more than was added
    std::string_view last;
    for (std::size_t at = 0; at <= path.size();) {
        std::size_t end = path.find('/', at);
        if (end == std::string_view::npos) end = path.size();
        last = path.substr(at, end - at);
        if (last == "..") {
            std::size_t slash = out.rfind('/');
            out.resize(slash == std::string::npos || slash < top ? top : slash);
        } else if (!last.empty() && last != ".") {
            if (out.size() > top) out.push_back('/');
            out.append(last);
        }
        at = end + 1;
    }
    bool directory = last.empty() || last == "." || last == "..";
    if (directory && out.size() > top) out.push_back('/');
    return out;
}

// A root joined with a path resolved below it, with one "/" between them where both have one.
std::string JoinUnder(std::string_view root, std::string_view path) {
    std::string resolved = ResolveDotSegments(path);
    std::string_view below(resolved);
    if (!root.empty() && root.back() == '/' && !below.empty() && below.front() == '/') {
        below.remove_prefix(1);
    }
    std::string out(root);
    out.append(below);
    return out;
}

// Server root joined with an off-root path: the path cannot climb above the server root.
std::string OffRootPath(const SiteRoots& roots, std::string_view part, PartRules rules) {
    return JoinUnder(roots.serverRoot, CleanPart(part, rules));
}

// A relative part joined to the current directory. The current directory lies under the
// document root (the walk builds it from there), so the path is resolved below the document
// root: ".." climbs at most to the root, as a browser resolves "../" against the site's top.
// A current directory outside the document root (never in a walk) is resolved as a whole,
// below the file system's root.
std::string RelativePath(const SiteRoots& roots, std::string_view currentDir,
                         std::string_view part) {
    std::string_view root(roots.documentRoot);
    while (!root.empty() && root.back() == '/') root.remove_suffix(1);
    std::string below;
    if (currentDir.substr(0, root.size()) == root &&
        (currentDir.size() == root.size() || currentDir[root.size()] == '/')) {
        below.assign(currentDir.substr(root.size()));
    } else {
        root = {};
        below.assign(currentDir);
    }
    below.push_back('/');
    below.append(part);
    return JoinUnder(root, below);
}

// Replaces a directory by its index document, the first of the index names that exists.
void ChooseIndexDocument(std::string* F, const std::vector<std::string>& indexTypes) {
    if (FindFileDir(*F) != FileKind::kDirectory) return;
    for (const std::string& item : indexTypes) {
        std::string candidate = *F;
        if (candidate.empty() || candidate.back() != '/') candidate.push_back('/');
        candidate.append(item);
        FileKind found = FindFileDir(candidate);
        if (found == FileKind::kFile) *F = std::move(candidate);
        if (found != FileKind::kNone) return;
    }
}

// Splits a name into its directory-and-stem part and its extension (the last "." of the last
// component and what follows; empty when there is none).
void SplitExtension(std::string_view name, std::string_view* stem, std::string_view* ext) {
    std::size_t slash = name.rfind('/');
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
        *stem = name;
        *ext = {};
        return;
    }
    *stem = name.substr(0, dot);
    *ext = name.substr(dot);
}

// The first twin of a name that exists, put in its place: its stem with each other HTML type,
// in the list's order. Only a name whose extension is one of the types exactly (letter case
// too, as the disk compares) has twins; kNone, and the name unchanged, when none exists.
FileKind FindEquivalentHTML(std::string* name, const std::vector<std::string>& htmlTypes) {
    std::string_view stem, ext;
    SplitExtension(*name, &stem, &ext);
    bool isType = false;
    for (const std::string& item : htmlTypes) isType = isType || ext == item;
    if (!isType) return FileKind::kNone;
    for (const std::string& item : htmlTypes) {
        if (ext == item) continue;
        std::string candidate(stem);
        candidate.append(item);
        FileKind found = FindFileDir(candidate);
        if (found != FileKind::kNone) {
            *name = std::move(candidate);
            return found;
        }
    }
    return FileKind::kNone;
}

// The path of a link that begins with the server's own address: P is what follows it.
MappedLink MapOwnPath(const SiteRoots& roots, const Settings& settings, std::string_view P,
                      PartRules rules) {
    if (StartsWithAnyPrefix(P, settings.offRoot)) {
        return {LinkKind::kServerRoot, OffRootPath(roots, P, rules)};
    }
    return {LinkKind::kLocal, JoinUnder(roots.documentRoot, CleanPart(P, rules))};
}

MappedLink Map(const SiteRoots& roots, const Settings& settings, std::string_view S,
               std::string_view currentDir, PartRules rules) {
    if (IsClassicOtherScheme(S, rules)) return {LinkKind::kOtherScheme, {}};

    MappedLink mapped;
    OwnAddress own = SplitOwnAddress(roots);
    if (rules == PartRules::kLink && IsProtocolRelative(S)) {
        // "//host/path": on the site's own host, the link that begins with the server URL;
        // anywhere else a link to that server, requested with the site's scheme.
        std::string_view host = S.substr(2, S.find_first_of("/?#", 2) - 2);
        std::string asOwn = std::string(own.lead) + std::string(S.substr(2));
        if (!own.host.empty() && EqualNoCase(host, own.host) &&
            BelongsToOwnAddress(asOwn, own.prefix, rules)) {
            mapped = MapOwnPath(roots, settings, std::string_view(asOwn).substr(own.prefix.size()),
                                rules);
        } else {
            return {LinkKind::kRemoteWeb, std::string(SiteScheme(roots)) + ":" + std::string(S)};
        }
    } else if (StartsWithAnyPrefix(S, settings.offRoot)) {
        mapped = {LinkKind::kServerRoot, OffRootPath(roots, S, rules)};
    } else if (BelongsToOwnAddress(S, own.prefix, rules)) {
        mapped = MapOwnPath(roots, settings, S.substr(own.prefix.size()), rules);
    } else if (rules == PartRules::kLink && IsWebURL(S)) {
        return {LinkKind::kRemoteWeb, std::string(S)};
    } else if (rules == PartRules::kLink && HasGenericScheme(S)) {
        return {LinkKind::kOtherScheme, {}};
    } else if (!S.empty() && S[0] == '/') {
        mapped = {LinkKind::kLocal, JoinUnder(roots.documentRoot, CleanPart(S, rules))};
    } else {
        mapped = {LinkKind::kLocal, RelativePath(roots, currentDir, CleanPart(S, rules))};
    }
    ChooseIndexDocument(&mapped.path, settings.indexTypes);
    // A link names the twin that exists, so that orphan matching finds the file the server
    // sends for it; a name on disk is what it is.
    if (rules == PartRules::kLink && settings.equivalentHTMLTypes &&
        FindFileDir(mapped.path) == FileKind::kNone) {
        (void)FindEquivalentHTML(&mapped.path, settings.htmlTypes);
    }
    return mapped;
}

// The lookup cache of the walk that runs on this thread, if one runs.
thread_local FileLookupScope* sScope = nullptr;

FileKind LookUp(const std::string& name) {
    struct stat st {};
    if (stat(name.c_str(), &st) != 0) return FileKind::kNone;
    return S_ISDIR(st.st_mode) ? FileKind::kDirectory : FileKind::kFile;
}

}  // namespace

FileLookupScope::FileLookupScope() : outer_(sScope) { sScope = this; }

FileLookupScope::~FileLookupScope() { sScope = outer_; }

LinkMapper::LinkMapper(SiteRoots roots, const Settings& settings)
    : roots_(std::move(roots)), settings_(settings) {}

MappedLink LinkMapper::MapLink(std::string_view link, std::string_view currentDir) const {
    return Map(roots_, settings_, link, currentDir, PartRules::kLink);
}

MappedLink LinkMapper::MapEntryName(std::string_view name, std::string_view currentDir) const {
    return Map(roots_, settings_, name, currentDir, PartRules::kEntry);
}

FileKind FindFileDir(std::string_view path) {
    if (path.empty()) return FileKind::kNone;
    std::string name(path);
    if (name.size() > 1 && name.back() == '/') name.pop_back();
    // A last component that begins with "." is a hidden name, unless it is "." or "..".
    std::size_t slash = name.rfind('/');
    std::string_view last =
        std::string_view(name).substr(slash == std::string::npos ? 0 : slash + 1);
    if (!last.empty() && last[0] == '.' && last != "." && last != "..") return FileKind::kNone;
    if (sScope == nullptr) return LookUp(name);
    auto it = sScope->entries_.find(name);
    if (it != sScope->entries_.end()) return it->second;
    FileKind found = LookUp(name);
    sScope->entries_.emplace(std::move(name), found);
    return found;
}

bool LinkMapper::IsHTMLName(std::string_view name) const {
    std::string_view stem, ext;
    SplitExtension(name, &stem, &ext);
    return StartsWithAnyPrefix(ext, settings_.htmlTypes);
}

FileKind LinkMapper::FindHTMLFile(std::string_view path) const {
    FileKind found = FindFileDir(path);
    if (found != FileKind::kNone || !settings_.equivalentHTMLTypes) return found;
    std::string twin(path);
    return FindEquivalentHTML(&twin, settings_.htmlTypes);
}
