// Link-to-file mapping: classifies a link (or a directory entry's name) and turns it into a
// file name on disk; the file tests around it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "config/settings.h"
#include "paths/tree_index.h"

// What a link is, as the mapping classifies it. The numbers are the ones macros and the debug
// log have always known.
enum class LinkKind : int {
    kLocal = 0,         // a file under the document root
    kServerRoot = 1,    // a file under the server root (an OffRoot prefix)
    kOtherScheme = -1,  // another scheme (mailto:, ftp:, a fragment alone ...): not checked
    kRemoteWeb = -2,    // an http or https link to another server
};

// A link's class and its name:
// - kLocal, kServerRoot: the file name on disk, "." and ".." resolved below the root the link
//   maps under (it never climbs above it) and repeated "/" made one; the record keeps it as its
//   physical name.
// - kRemoteWeb: the absolute URL to request: the link as given to MapLink, or, for a
//   protocol-relative link ("//host/path"), the link with the site's scheme in front. The scan
//   layer requests path when it is not empty (else the record's text).
// - kOtherScheme: empty.
// found: for a link of the first two kinds, what the tree holds at path (FindFileDir, an HTML
// name's twin counted), as the mapping looked it up on its way; kNone for the others and for a
// directory entry's name (not looked up).
struct MappedLink {
    LinkKind kind = LinkKind::kLocal;
    std::string path;
    FileKind found = FileKind::kNone;

    bool IsLocal() const { return kind == LinkKind::kLocal || kind == LinkKind::kServerRoot; }
};

struct SiteAddress;

// The roots a link is mapped under.
struct SiteRoots {
    std::string serverURL;     // the site's own address: links that begin with it are local
    std::string serverRoot;    // base of the OffRoot paths
    std::string documentRoot;  // base of site-absolute links
};

// Maps links and entry names of one search.
class LinkMapper {
  public:
    LinkMapper(SiteRoots roots, const Settings& settings);

    // Maps a link as written in a document whose directory is currentDir (no trailing "/").
    [[nodiscard]] MappedLink MapLink(std::string_view link, std::string_view currentDir) const;
    // Maps the name of a directory entry (a name on disk already: no decoding, never cut at "#"
    // or "?", no other schemes than the classic list).
    [[nodiscard]] MappedLink MapEntryName(std::string_view name, std::string_view currentDir) const;
    // The same answers, written over *out: its name reuses its buffer, and the steps use
    // buffers kept per thread, so that mapping link after link allocates nothing once they
    // have grown (lookups through a FileLookupScope's index allocate nothing either). link and
    // currentDir may be views of out->path.
    void MapLinkInto(std::string_view link, std::string_view currentDir, MappedLink* out) const;
    void MapEntryNameInto(std::string_view name, std::string_view currentDir,
                          MappedLink* out) const;
    // MapLinkInto in two steps, for a caller that makes the lookups of many links together:
    // the mapping without its lookups (a local link's path before a directory's index document
    // and an HTML name's twin are chosen, found kNone), then ResolveLocal, which makes them
    // (nothing for the other kinds). Together they give what MapLinkInto gives.
    void MapLinkIntoUnresolved(std::string_view link, std::string_view currentDir,
                               MappedLink* out) const;
    // pathHash: TreeIndex::PathHash(out->path) when the caller made it (the lookup then makes
    // none), else TreeIndex::kNoHash.
    void ResolveLocal(MappedLink* out, std::size_t pathHash = TreeIndex::kNoHash) const;
    // Asks the processor to fetch what ResolveLocal of a link mapped to path will read first
    // (near = false), or next (after an earlier call). Changes nothing.
    static void PrefetchLookup(std::string_view path, bool near);
    // The same for a path of which TreeIndex::HashesAsItStands holds, by its PathHash.
    static void PrefetchLookup(std::size_t pathHash, bool near);
    // Whether a name's extension is one of the HTML types.
    [[nodiscard]] bool IsHTMLName(std::string_view name) const;
    // What exists at path, as FindFileDir says. With EquivalentHTMLTypes=Yes, a path that does
    // not exist and whose extension is one of the HTML types (exact case) is also found as its
    // stem joined with each other HTML type: the first that exists.
    [[nodiscard]] FileKind FindHTMLFile(std::string_view path) const;

    const SiteRoots& Roots() const { return roots_; }
    const Settings& SettingsInUse() const { return settings_; }

  private:
    // ServerURL split as SplitSiteAddress splits it: views of roots_.serverURL.
    SiteAddress Own() const;

    SiteRoots roots_;
    const Settings& settings_;
    // Where ServerURL's pieces lie in roots_.serverURL (SplitSiteAddress, made once rather
    // than for every link): the address's length, that of its scheme and slashes, its host.
    std::size_t ownPrefix_ = 0;
    std::size_t ownLead_ = 0;
    std::size_t ownHostAt_ = 0;
    std::size_t ownHost_ = 0;
};

// Whether a file or directory of that name exists. A last component that begins with "." is a
// hidden name and never found, unless it is "." or "..".
// pathHash: TreeIndex::PathHash(path) when the caller made it, else TreeIndex::kNoHash.
[[nodiscard]] FileKind FindFileDir(std::string_view path,
                                   std::size_t pathHash = TreeIndex::kNoHash);

// While an object of this class lives, FindFileDir on the same thread answers through a
// TreeIndex (directory listings kept in memory), so that a link repeated all over a site, and
// any name of a directory already listed, costs no stat(). The walk holds one for its whole
// run: the disk is taken not to change during a job, and nothing is remembered past the index.
// Scopes nest; the innermost on a thread is the one in use.
class FileLookupScope {
  public:
    // An index of its own, for this thread.
    FileLookupScope();
    // The shared index, for this thread (each thread that looks up installs its own scope on
    // the same index). The index must outlive the scope.
    explicit FileLookupScope(TreeIndex& shared);
    ~FileLookupScope();
    FileLookupScope(const FileLookupScope&) = delete;
    FileLookupScope& operator=(const FileLookupScope&) = delete;

    // The index FindFileDir uses on this thread; null when no scope lives on it.
    [[nodiscard]] static TreeIndex* Current();

  private:
    std::unique_ptr<TreeIndex> own_;
    TreeIndex* index_;
    FileLookupScope* outer_;
};
