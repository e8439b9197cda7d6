#include "paths/link_mapping.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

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

// The schemes that every link and entry name is tested for; the last five without a colon.
struct SchemeWord {
    const char* word;
    std::size_t len;
};
constexpr SchemeWord kOtherSchemes[] = {
    {"GOPHER:", 7}, {"NEWS:", 5},  {"FTP:", 4}, {"MAILTO:", 7}, {"TELNET", 6},
    {"RLOGIN", 6},  {"TN3270", 6}, {"WAIS", 4}, {"FINGER", 6},
};

bool IsClassicOtherScheme(std::string_view s) {
    if (!s.empty() && s[0] == '#') return true;
    for (const auto& scheme : kOtherSchemes) {
        if (StartsWithNoCase(s, std::string_view(scheme.word, scheme.len))) return true;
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

// The part of ServerURL that a link must begin with to belong to this server: without
// trailing "/" characters. Empty when the address names no host (empty, or a bare scheme
// such as "http://"): then no link belongs to it.
std::string_view OwnServerPrefix(const SiteRoots& roots) {
    std::string_view url(roots.serverURL);
    while (!url.empty() && url.back() == '/') url.remove_suffix(1);
    std::string_view rest = url;
    if (HasGenericScheme(rest)) {
        rest.remove_prefix(rest.find(':') + 1);
        while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    }
    if (rest.empty()) return {};
    return url;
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

// How the part taken from the link is cleaned before it is joined to its base.
enum class PartRules {
    kLink,   // query and fragment cut, %XX decoded
    kEntry,  // a name on disk: no decoding; the query stays unless the path names the server
};

// Query and fragment are cut from links, and from any name that passed through the off-root or
// server-address steps; an entry name loses only a fragment. A base (a root, the current
// location) is never cut: only the part that came from the link.
std::string CleanPart(std::string_view part, PartRules rules, bool cutQuery) {
    std::string text(part);
    if (rules == PartRules::kLink || cutQuery) {
        CutFragmentAndQuery(&text);
    } else {
        std::size_t hash = text.find('#');
        if (hash != std::string::npos) text.resize(hash);
    }
    if (rules == PartRules::kLink) DecodePercent(&text);
    return text;
}

// Server root joined with an off-root path.
std::string OffRootPath(const SiteRoots& roots, std::string_view part, PartRules rules) {
    std::string_view root(roots.serverRoot);
    if (root.size() >= 2 && root.back() == '/' && !part.empty()) part.remove_prefix(1);
    return std::string(root) + CleanPart(part, rules, true);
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

MappedLink Map(const SiteRoots& roots, const Settings& settings, std::string_view S,
               std::string_view currentDir, PartRules rules) {
    if (IsClassicOtherScheme(S)) return {LinkKind::kOtherScheme, {}};

    std::string F;
    LinkKind result = LinkKind::kLocal;
    std::string_view own = OwnServerPrefix(roots);
    if (StartsWithAnyPrefix(S, settings.offRoot)) {
        F = OffRootPath(roots, S, rules);
        result = LinkKind::kServerRoot;
    } else if (!own.empty() && StartsWithNoCase(S, own) &&
               (S.size() == own.size() || S[own.size()] == '/' || S[own.size()] == '?' ||
                S[own.size()] == '#')) {
        std::string_view P = S.substr(own.size());
        if (StartsWithAnyPrefix(P, settings.offRoot)) {
            F = OffRootPath(roots, P, rules);
            result = LinkKind::kServerRoot;
        } else {
            F = roots.documentRoot + CleanPart(P, rules, true);
        }
    } else if (rules == PartRules::kLink && IsWebURL(S)) {
        return {LinkKind::kRemoteWeb, {}};
    } else if (rules == PartRules::kLink && HasGenericScheme(S)) {
        return {LinkKind::kOtherScheme, {}};
    } else if (!S.empty() && S[0] == '/') {
        F = roots.documentRoot + CleanPart(S, rules, false);
    } else {
        F = std::string(currentDir) + "/" + CleanPart(S, rules, false);
    }
    ChooseIndexDocument(&F, settings.indexTypes);
    return {result, std::move(F)};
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

namespace {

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

}  // namespace

bool LinkMapper::IsHTMLName(std::string_view name) const {
    std::string_view stem, ext;
    SplitExtension(name, &stem, &ext);
    return StartsWithAnyPrefix(ext, settings_.htmlTypes);
}

FileKind LinkMapper::FindHTMLFile(std::string_view path) const {
    std::string_view stem, ext;
    SplitExtension(path, &stem, &ext);
    for (const std::string& item : settings_.htmlTypes) {
        std::string candidate(stem);
        candidate.append(item);
        FileKind found = FindFileDir(candidate);
        if (found != FileKind::kNone) return found;
    }
    return FileKind::kNone;
}
