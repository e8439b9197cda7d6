/*
 * Maps the URLs a crawl reached to file paths, then walks the directory and records each file
 * whose path is not among them. The set of reached paths must be complete before the walk starts,
 * since a file is judged as soon as it is met. Folder records are made lazily through nested
 * callbacks, so a directory with nothing unreached below it leaves no record.
 */
#include "crawl/against.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <unordered_set>
#include <utility>

#include "base/text.h"
#include "paths/link_mapping.h"
#include "scan/walk.h"

namespace {

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

// The visible names of a directory in byte order; empty when it cannot be listed.
std::vector<std::string> SortedNames(const std::string& dir) {
    std::vector<std::string> names;
    std::unique_ptr<DIR, DirCloser> handle(opendir(dir.c_str()));
    if (!handle) return names;
    while (struct dirent* e = readdir(handle.get())) {
        if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    }
    // readdir promises no order; sorting keeps the records the same from run to run.
    std::sort(names.begin(), names.end());
    return names;
}

class UnreachedFiles {
  public:
    UnreachedFiles(ScanContext& scan, CrawlTree& tree, const LinkMapper& mapper,
                   std::unordered_set<std::string> reached)
        : scan_(scan), tree_(tree), mapper_(mapper), reached_(std::move(reached)) {}

    // Lists path (at level depth); its unreached files go under the folder record that
    // folder() gives (made on the first such file).
    void List(const std::string& path, unsigned depth, const std::function<LinkRecord*()>& folder) {
        scan_.cancel.ThrowIfCancelled();
        struct stat st {};
        if (depth > kMaxWalkDepth || stat(path.c_str(), &st) != 0) return;
        // stat follows symbolic links, so a link back to a parent would recurse; the device and
        // inode pair stops that. It must be taken here, because st is overwritten for each entry
        // below.
        if (!entered_.insert({st.st_dev, st.st_ino}).second) return;
        LinkRecord* record = nullptr;
        auto here = [&]() -> LinkRecord* {
            if (record == nullptr) record = folder();
            return record;
        };
        // The names are copied out and the directory closed before the loop, so recursion holds no
        // open handles.
        for (const std::string& name : SortedNames(path)) {
            const std::string full = FileSet(path, name);
            MappedLink mapped = mapper_.MapEntryName(name, path);
            if (mapped.IsLocal() && StartsWithAnyPrefix(mapped.path, scan_.settings.ignoreDir)) {
                continue;
            }
            if (stat(full.c_str(), &st) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
                // Runs only if something below is unreached, and asks upward first: for a/b/x the
                // record of a is made before that of b. The reference to here stays valid because
                // the callback is used only during this nested call.
                List(full, depth + 1, [&, name, full]() -> LinkRecord* {
                    LinkRecord* parent = here();
                    return parent != nullptr ? tree_.Folder(parent, name, full) : nullptr;
                });
                continue;
            }
            // Compares path text, not inodes: a file reached under one name still counts as
            // unreached under another.
            if (reached_.count(full) != 0) continue;
            LinkRecord* parent = here();
            LinkRecord* r = parent != nullptr ? tree_.Add(parent, name, full) : nullptr;
            if (r == nullptr) {
                scan_.status.Error("Out of memory in SearchFiles");
                return;
            }
            r->status |= mapper_.IsHTMLName(name) ? LLS_HTML : LLS_OTHER;
            // Sizes are clamped, not wrapped: a file of 5368709120 bytes is recorded as
            // 4294967295.
            const ULONG size =
                st.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<ULONG>(st.st_size);
            if (!scan_.tree.SetFileSize(r, size)) {
                scan_.status.Error("Out of memory in SearchFiles");
                return;
            }
            ++recorded_;
        }
    }

    unsigned long Recorded() const { return recorded_; }

  private:
    ScanContext& scan_;
    CrawlTree& tree_;
    const LinkMapper& mapper_;
    std::unordered_set<std::string> reached_;
    std::set<std::pair<dev_t, ino_t>> entered_;
    unsigned long recorded_ = 0;
};

}  // namespace

unsigned long RecordUnreachedFiles(ScanContext& scan, CrawlTree& tree, const std::string& dir,
                                   const std::string& serverURL,
                                   const std::vector<std::string>& reached) {
    // "/srv/www//" becomes "/srv/www", while "/" alone is kept.
    std::string root = dir;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    std::string site = serverURL;
    while (!site.empty() && site.back() == '/') site.pop_back();
    LinkMapper mapper(SiteRoots{site, root, root}, scan.settings);
    std::unordered_set<std::string> files;
    {
        FileLookupScope lookups;  // the folders' listings, once each
        for (const std::string& url : reached) {
            MappedLink mapped = mapper.MapLink(url, root);
            // Several URLs may map to one file; the set keeps it once.
            if (mapped.kind == LinkKind::kLocal) files.insert(mapped.path);
        }
    }
    UnreachedFiles unreached(scan, tree, mapper, std::move(files));
    unreached.List(root, 1, [&]() -> LinkRecord* {
        return tree.Root() != nullptr ? tree.Folder(tree.Root(), root, root) : nullptr;
    });
    return unreached.Recorded();
}
