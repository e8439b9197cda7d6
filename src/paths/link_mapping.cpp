#include "paths/link_mapping.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "url/url.h"

namespace {

// The schemes that every link and entry name is tested for. Each word is a scheme only with
// its ":", so that fingerprint.html or telnetguide.html stay names of files.
constexpr std::string_view kOtherSchemes[] = {
    "GOPHER:", "NEWS:", "FTP:", "MAILTO:", "TELNET:", "RLOGIN:", "TN3270:", "WAIS:", "FINGER:",
};
// IsClassicOtherScheme looks for their ":" in a text's first seven bytes only.
constexpr bool SchemesEndWithin(std::size_t bytes) {
    for (std::string_view scheme : kOtherSchemes) {
        if (scheme.find(':') >= bytes) return false;
    }
    return true;
}
static_assert(SchemesEndWithin(7));

// How the part taken from the link is cleaned before it is joined to its base.
enum class PartRules {
    kLink,   // query and fragment cut, %XX decoded
    kEntry,  // a name on disk: taken as it is, never cut at "#" or "?", never decoded
};

// A classic scheme, or (links only) a fragment alone: a name on disk may begin with "#".
bool IsClassicOtherScheme(std::string_view s, PartRules rules) {
    if (rules == PartRules::kLink && !s.empty() && s[0] == '#') return true;
    // Every scheme of the list ends with its ":" within the first seven bytes: a text without
    // one there (nearly every link of a site) is compared with none of them.
    if (s.substr(0, 7).find(':') == std::string_view::npos) return false;
    for (std::string_view scheme : kOtherSchemes) {
        if (StartsWithNoCase(s, scheme)) return true;
    }
    return false;
}

// The scheme a protocol-relative link is requested with: the site's own (ServerURL's), "http"
// when it names none or one that is not http or https.
std::string_view SiteScheme(const SiteRoots& roots) {
    return StartsWithNoCase(roots.serverURL, "https:") ? "https" : "http";
}

// Buffers the mapping steps write into, kept per thread so that mapping one link after another
// allocates nothing once they have grown. Each step has its own: none is written while another
// step still reads it.
struct Scratch {
    std::string own;        // a protocol-relative link as a link to the own address
    std::string clean;      // the part taken from the link, cleaned (CleanPart)
    std::string joined;     // the current directory joined with a relative part
    std::string resolved;   // a path with its dot segments resolved
    std::string candidate;  // an index document or HTML twin being looked for
    MappedLink result;      // the answer, when out is also the input
};
thread_local Scratch tScratch;

// A link's part loses query and fragment and has its escapes decoded; a name on disk is taken
// as it is ("x#y.html" is a file's whole name). A base (a root, the current location) is never
// cut: only the part that came from the link.
void CleanPart(std::string_view part, PartRules rules, std::string* out) {
    if (rules == PartRules::kLink) {
        out->assign(WithoutQueryAndFragment(part));
        DecodePercent(out);
    } else {
        out->assign(part);
    }
}

// A root joined with a path resolved below it, with one "/" between them where both have one.
void JoinUnder(std::string_view root, std::string_view path, std::string* out) {
    // As a browser resolves a link against the page's address before it asks: a ".." at the
    // top is dropped, so the path never climbs above its root. A link that climbs out is looked
    // up as the root's own file (usually not found), never as a file elsewhere on the machine;
    // a server asked for "/../x" as it stands never sends a file above its root either (nginx
    // answers 400).
    std::string& resolved = tScratch.resolved;
    CollapsePath(path, &resolved);
    std::string_view below(resolved);
    if (!root.empty() && root.back() == '/' && !below.empty() && below.front() == '/') {
        below.remove_prefix(1);
    }
    out->assign(root);
    out->append(below);
}

// Server root joined with an off-root path: the path cannot climb above the server root.
void OffRootPath(const SiteRoots& roots, std::string_view part, PartRules rules, std::string* out) {
    CleanPart(part, rules, &tScratch.clean);
    JoinUnder(roots.serverRoot, tScratch.clean, out);
}

// Whether a path holds no "//" or "/." and does not begin with ".": no component of it is
// empty, "." or "..", other than a last empty one.
bool PlainPath(std::string_view path) {
    if (!path.empty() && path.front() == '.') return false;
    for (std::size_t i = 1; i < path.size(); ++i) {
        if (path[i - 1] == '/' && (path[i] == '/' || path[i] == '.')) return false;
    }
    return true;
}

// root, the current directory below it (rel: "" or "/name/..."), and a relative part joined and
// resolved as JoinUnder resolves them, for the common part that only climbs first ("../" a few
// times, then plain names), without a pass over the whole path; false, writing nothing, for any
// other.
bool JoinClimbingPart(std::string_view root, std::string_view rel, std::string_view part,
                      std::string* out) {
    if (!rel.empty() && (rel.front() != '/' || rel.back() == '/' || !PlainPath(rel))) return false;
    std::size_t up = 0;
    while (part.size() >= 3 && part.compare(0, 3, "../") == 0) {
        part.remove_prefix(3);
        ++up;
    }
    if (part.empty() || part.front() == '.' || part.front() == '/' || !PlainPath(part)) {
        return false;
    }
    std::size_t end = rel.size();  // each "../" takes a name of rel away, none past the root
    for (; up > 0 && end > 0; --up) end = rel.rfind('/', end - 1);
    out->assign(root);
    out->append(rel.substr(0, end));
    out->push_back('/');
    out->append(part);
    return true;
}

// A relative part joined to the current directory. The current directory lies under the
// document root (the walk builds it from there), so the path is resolved below the document
// root: ".." climbs at most to the root, as a browser resolves "../" against the site's top.
// A current directory outside the document root (never in a walk) is resolved as a whole,
// below the file system's root.
void RelativePath(const SiteRoots& roots, std::string_view currentDir, std::string_view part,
                  std::string* out) {
    std::string_view root(roots.documentRoot);
    while (!root.empty() && root.back() == '/') root.remove_suffix(1);
    std::string_view rel;
    if (currentDir.substr(0, root.size()) == root &&
        (currentDir.size() == root.size() || currentDir[root.size()] == '/')) {
        rel = currentDir.substr(root.size());
    } else {
        root = {};
        rel = currentDir;
    }
    if (JoinClimbingPart(root, rel, part, out)) return;
    std::string& below = tScratch.joined;
    below.assign(rel);
    below.push_back('/');
    below.append(part);
    JoinUnder(root, below, out);
}

// Replaces a directory by its index document, the first of the index names that exists; what
// the tree holds at *F then. pathHash: TreeIndex::PathHash(*F) when the caller made it, else
// TreeIndex::kNoHash.
FileKind ChooseIndexDocument(std::string* F, const std::vector<std::string>& indexTypes,
                             std::size_t pathHash) {
    const FileKind kind = FindFileDir(*F, pathHash);
    if (kind != FileKind::kDirectory) return kind;
    std::string& candidate = tScratch.candidate;
    for (const std::string& item : indexTypes) {
        candidate.assign(*F);
        if (candidate.empty() || candidate.back() != '/') candidate.push_back('/');
        candidate.append(item);
        FileKind found = FindFileDir(candidate);
        if (found == FileKind::kFile) {
            F->assign(candidate);
            return found;
        }
        if (found != FileKind::kNone) return kind;
    }
    return kind;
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

// The first twin of a name that exists, left in *twin: its stem with each other HTML type, in
// the list's order. Only a name whose extension is one of the types exactly (letter case too,
// as the disk compares) has twins; kNone when none exists. twin must not be name's buffer.
FileKind FindEquivalentHTML(std::string_view name, const std::vector<std::string>& htmlTypes,
                            std::string* twin) {
    std::string_view stem, ext;
    SplitExtension(name, &stem, &ext);
    bool isType = false;
    for (const std::string& item : htmlTypes) isType = isType || ext == item;
    if (!isType) return FileKind::kNone;
    for (const std::string& item : htmlTypes) {
        if (ext == item) continue;
        twin->assign(stem);
        twin->append(item);
        FileKind found = FindFileDir(*twin);
        if (found != FileKind::kNone) return found;
    }
    return FileKind::kNone;
}

void SetLink(MappedLink* out, LinkKind kind) {
    out->kind = kind;
    out->path.clear();
}

// The path of a link that begins with the server's own address: P is what follows it.
void MapOwnPath(const SiteRoots& roots, const Settings& settings, std::string_view P,
                PartRules rules, MappedLink* out) {
    if (StartsWithAnyPrefix(P, settings.offRoot)) {
        out->kind = LinkKind::kServerRoot;
        OffRootPath(roots, P, rules, &out->path);
        return;
    }
    out->kind = LinkKind::kLocal;
    CleanPart(P, rules, &tScratch.clean);
    JoinUnder(roots.documentRoot, tScratch.clean, &out->path);
}

// The lookups of a mapping to a local path: a directory's index document, and for a link what
// exists there (the HTML twin when the name itself does not).
void ResolvePath(const Settings& settings, PartRules rules, MappedLink* out,
                 std::size_t pathHash = TreeIndex::kNoHash) {
    const FileKind found = ChooseIndexDocument(&out->path, settings.indexTypes, pathHash);
    if (rules != PartRules::kLink) return;
    out->found = found;
    // A link names the twin that exists, so that orphan matching finds the file the server
    // sends for it; a name on disk is what it is.
    if (settings.equivalentHTMLTypes && found == FileKind::kNone) {
        FileKind twin = FindEquivalentHTML(out->path, settings.htmlTypes, &tScratch.candidate);
        if (twin != FileKind::kNone) {
            out->path.assign(tScratch.candidate);
            out->found = twin;
        }
    }
}

// Maps S into *out, which is neither S's nor currentDir's buffer, without the lookups of a local
// path (ResolvePath); false when no lookup is left to make (not a local path).
bool MapUnresolved(const SiteRoots& roots, const SiteAddress& own, const Settings& settings,
                   std::string_view S, std::string_view currentDir, PartRules rules,
                   MappedLink* out) {
    out->found = FileKind::kNone;
    if (IsClassicOtherScheme(S, rules)) {
        SetLink(out, LinkKind::kOtherScheme);
        return false;
    }

    const AddressEnd ends =
        rules == PartRules::kLink ? AddressEnd::kPathQueryOrFragment : AddressEnd::kPath;
    if (rules == PartRules::kLink && IsProtocolRelative(S)) {
        // "//host/path": on the site's own host, the link that begins with the server URL;
        // anywhere else a link to that server, requested with the site's scheme.
        std::string_view host = S.substr(2, S.find_first_of("/?#", 2) - 2);
        std::string& asOwn = tScratch.own;
        asOwn.assign(own.lead);
        asOwn.append(S.substr(2));
        if (!own.host.empty() && EqualNoCase(host, own.host) &&
            BeginsWithAddress(asOwn, own.prefix, ends)) {
            MapOwnPath(roots, settings, std::string_view(asOwn).substr(own.prefix.size()), rules,
                       out);
        } else {
            out->kind = LinkKind::kRemoteWeb;
            out->path.assign(SiteScheme(roots));
            out->path.push_back(':');
            out->path.append(S);
            return false;
        }
    } else if (StartsWithAnyPrefix(S, settings.offRoot)) {
        out->kind = LinkKind::kServerRoot;
        OffRootPath(roots, S, rules, &out->path);
    } else if (BeginsWithAddress(S, own.prefix, ends)) {
        MapOwnPath(roots, settings, S.substr(own.prefix.size()), rules, out);
    } else if (rules == PartRules::kLink && IsWebUrl(S)) {
        out->kind = LinkKind::kRemoteWeb;
        out->path.assign(S);
        return false;
    } else if (rules == PartRules::kLink && HasScheme(S)) {
        SetLink(out, LinkKind::kOtherScheme);
        return false;
    } else if (!S.empty() && S[0] == '/') {
        out->kind = LinkKind::kLocal;
        CleanPart(S, rules, &tScratch.clean);
        JoinUnder(roots.documentRoot, tScratch.clean, &out->path);
    } else {
        out->kind = LinkKind::kLocal;
        CleanPart(S, rules, &tScratch.clean);
        RelativePath(roots, currentDir, tScratch.clean, &out->path);
    }
    return true;
}

// Maps S into *out, which is neither S's nor currentDir's buffer.
void Map(const SiteRoots& roots, const SiteAddress& own, const Settings& settings,
         std::string_view S, std::string_view currentDir, PartRules rules, MappedLink* out) {
    if (MapUnresolved(roots, own, settings, S, currentDir, rules, out)) {
        ResolvePath(settings, rules, out);
    }
}

// Whether a view lies in a string's buffer.
bool Overlaps(std::string_view view, const std::string& text) {
    std::less<const char*> before;
    const char* begin = text.data();
    const char* end = begin + text.capacity();
    return !view.empty() && !before(view.data(), begin) && before(view.data(), end);
}

// Maps into *out, through a buffer of its own when an input is a view of out's name; without
// the lookups of a local path when resolve is false.
void MapInto(const SiteRoots& roots, const SiteAddress& own, const Settings& settings,
             std::string_view S, std::string_view currentDir, PartRules rules, MappedLink* out,
             bool resolve = true) {
    MappedLink* into = out;
    if (Overlaps(S, out->path) || Overlaps(currentDir, out->path)) into = &tScratch.result;
    if (MapUnresolved(roots, own, settings, S, currentDir, rules, into) && resolve) {
        ResolvePath(settings, rules, into);
    }
    if (into != out) {
        out->kind = into->kind;
        out->path.assign(into->path);
        out->found = into->found;
    }
}

// The lookup scope of this thread, if one lives.
thread_local FileLookupScope* sScope = nullptr;

// stat() of a name, through a buffer of this thread for its terminating NUL.
FileKind LookUp(std::string_view name) {
    thread_local std::string text;
    text.assign(name);
    struct stat st {};
    if (stat(text.c_str(), &st) != 0) return FileKind::kNone;
    return S_ISDIR(st.st_mode) ? FileKind::kDirectory : FileKind::kFile;
}

}  // namespace

FileLookupScope::FileLookupScope()
    : own_(std::make_unique<TreeIndex>()), index_(own_.get()), outer_(sScope) {
    sScope = this;
}

FileLookupScope::FileLookupScope(TreeIndex& shared) : index_(&shared), outer_(sScope) {
    sScope = this;
}

FileLookupScope::~FileLookupScope() { sScope = outer_; }

TreeIndex* FileLookupScope::Current() { return sScope == nullptr ? nullptr : sScope->index_; }

LinkMapper::LinkMapper(SiteRoots roots, const Settings& settings)
    : roots_(std::move(roots)), settings_(settings) {
    const SiteAddress own = SplitSiteAddress(roots_.serverURL);
    ownPrefix_ = own.prefix.size();
    ownLead_ = own.lead.size();
    if (!own.host.empty())
        ownHostAt_ = static_cast<std::size_t>(own.host.data() - roots_.serverURL.data());
    ownHost_ = own.host.size();
}

SiteAddress LinkMapper::Own() const {
    const std::string_view url(roots_.serverURL);
    return {url.substr(0, ownPrefix_), url.substr(0, ownLead_), url.substr(ownHostAt_, ownHost_)};
}

MappedLink LinkMapper::MapLink(std::string_view link, std::string_view currentDir) const {
    MappedLink mapped;
    Map(roots_, Own(), settings_, link, currentDir, PartRules::kLink, &mapped);
    return mapped;
}

MappedLink LinkMapper::MapEntryName(std::string_view name, std::string_view currentDir) const {
    MappedLink mapped;
    Map(roots_, Own(), settings_, name, currentDir, PartRules::kEntry, &mapped);
    return mapped;
}

void LinkMapper::MapLinkInto(std::string_view link, std::string_view currentDir,
                             MappedLink* out) const {
    MapInto(roots_, Own(), settings_, link, currentDir, PartRules::kLink, out);
}

void LinkMapper::MapEntryNameInto(std::string_view name, std::string_view currentDir,
                                  MappedLink* out) const {
    MapInto(roots_, Own(), settings_, name, currentDir, PartRules::kEntry, out);
}

void LinkMapper::MapLinkIntoUnresolved(std::string_view link, std::string_view currentDir,
                                       MappedLink* out) const {
    MapInto(roots_, Own(), settings_, link, currentDir, PartRules::kLink, out, false);
}

void LinkMapper::ResolveLocal(MappedLink* out, std::size_t pathHash) const {
    if (out->IsLocal()) ResolvePath(settings_, PartRules::kLink, out, pathHash);
}

void LinkMapper::PrefetchLookup(std::string_view path, bool near) {
    if (TreeIndex* index = FileLookupScope::Current()) index->Prefetch(path, near);
}

void LinkMapper::PrefetchLookup(std::size_t pathHash, bool near) {
    if (TreeIndex* index = FileLookupScope::Current()) index->Prefetch(pathHash, near);
}

FileKind FindFileDir(std::string_view path, std::size_t pathHash) {
    if (path.empty()) return FileKind::kNone;
    if (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
        pathHash = TreeIndex::kNoHash;  // of the path with its "/"
    }
    // A last component that begins with "." is a hidden name, unless it is "." or "..".
    std::size_t slash = path.rfind('/');
    std::string_view last = path.substr(slash == std::string_view::npos ? 0 : slash + 1);
    if (!last.empty() && last[0] == '.' && last != "." && last != "..") return FileKind::kNone;
    TreeIndex* index = FileLookupScope::Current();
    return index == nullptr ? LookUp(path) : index->Find(path, pathHash);
}

bool LinkMapper::IsHTMLName(std::string_view name) const {
    std::string_view stem, ext;
    SplitExtension(name, &stem, &ext);
    return StartsWithAnyPrefix(ext, settings_.htmlTypes);
}

FileKind LinkMapper::FindHTMLFile(std::string_view path) const {
    FileKind found = FindFileDir(path);
    if (found != FileKind::kNone || !settings_.equivalentHTMLTypes) return found;
    // The twin is looked up in a buffer of its own: path may be a view of the mapping's.
    thread_local std::string twin;
    return FindEquivalentHTML(path, settings_.htmlTypes, &twin);
}
