#include "scan/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "base/text.h"

namespace {

// Directory levels being listed right now on this thread; 0 when no walk runs.
thread_local ULONG sDepth = 0;

// State of the walk that runs on this thread: the directories on the current walk path (to
// notice a symbolic link that leads back into one of them) and the lookup cache.
struct WalkState {
    struct DirId {
        dev_t dev;
        ino_t ino;
    };
    std::vector<DirId> path;
    FileLookupScope lookups;
};
thread_local WalkState* sWalk = nullptr;

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};
// Counts one level for as long as it lives, also when a cancel unwinds through it.
class DepthGuard {
  public:
    DepthGuard() { ++sDepth; }
    ~DepthGuard() { --sDepth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
};

// Owns the walk state when this level is the walk's first.
class WalkScope {
  public:
    WalkScope() {
        if (sWalk == nullptr) {
            own_.emplace();
            sWalk = &*own_;
        }
    }
    ~WalkScope() {
        if (own_) sWalk = nullptr;
    }
    WalkScope(const WalkScope&) = delete;
    WalkScope& operator=(const WalkScope&) = delete;

  private:
    std::optional<WalkState> own_;
};

// Keeps a directory on the walk path while it is listed.
class PathEntry {
  public:
    explicit PathEntry(const std::string& dir) {
        struct stat st {};
        if (stat(dir.c_str(), &st) == 0) {
            sWalk->path.push_back({st.st_dev, st.st_ino});
            pushed_ = true;
        }
    }
    ~PathEntry() {
        if (pushed_) sWalk->path.pop_back();
    }
    PathEntry(const PathEntry&) = delete;
    PathEntry& operator=(const PathEntry&) = delete;

  private:
    bool pushed_ = false;
};

bool OnWalkPath(const struct stat& st) {
    return std::any_of(sWalk->path.begin(), sWalk->path.end(), [&](const WalkState::DirId& id) {
        return id.dev == st.st_dev && id.ino == st.st_ino;
    });
}

bool MatchesKey(const char* key, const char* name) {
    if (key[0] == '\0' || std::strcmp(key, "*.*") == 0 || std::strcmp(key, "*") == 0) return true;
    return fnmatch(key, name, 0) == 0;
}

// The names of a directory that the search key matches, sorted in byte order. Names that
// begin with "." are hidden and left out. False when the directory cannot be listed.
bool ReadDirectorySorted(const std::string& dir, const char* key, std::vector<std::string>* names) {
    std::unique_ptr<DIR, DirCloser> handle(opendir(dir.c_str()));
    if (!handle) return false;
    for (;;) {
        errno = 0;
        struct dirent* e = readdir(handle.get());
        if (e == nullptr) break;  // the end, or a failed read: what was listed stays
        if (e->d_name[0] == '.') continue;
        if (!MatchesKey(key, e->d_name)) continue;
        names->emplace_back(e->d_name);
    }
    std::sort(names->begin(), names->end());
    return true;
}

ULONG ClampSize(unsigned long long size) {
    return size > 0xFFFFFFFFULL ? 0xFFFFFFFFu : static_cast<ULONG>(size);
}

// A block of the document buffer pool, returned when it goes out of scope.
class PoolBlock {
  public:
    PoolBlock(PVOID base, ULONG len) : base_(base), len_(len) {
        ptr_ = base != nullptr ? static_cast<char*>(GetSubMem(base, len)) : nullptr;
    }
    ~PoolBlock() {
        if (ptr_ != nullptr) FreeSubMem(base_, ptr_, len_);
    }
    PoolBlock(const PoolBlock&) = delete;
    PoolBlock& operator=(const PoolBlock&) = delete;
    char* get() const { return ptr_; }

  private:
    PVOID base_;
    ULONG len_;
    char* ptr_;
};

struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) close(fd);
    }
};

// Records one directory entry under the level's anchor and walks or parses it. Returns
// kNoMemory when the level must end, else kComplete; *limit receives a limit from below.
WalkResult RecordEntry(ScanContext& scan, const std::string& path, const std::string& name,
                       LinkRecord* level, ChainIndex* index, WalkResult* limit) {
    std::string full = FileSet(path, name);
    scan.currentLocation = DirectoryOf(full);
    MappedLink mapped = scan.mapper.MapEntryName(name, scan.currentLocation);
    if (mapped.IsLocal() && StartsWithAnyPrefix(mapped.path, scan.settings.ignoreDir)) {
        return WalkResult::kComplete;
    }

    DirEntry entry;
    entry.name = name;
    struct stat st {};
    bool known = stat(full.c_str(), &st) == 0;  // follows symbolic links, as the server does
    entry.directory = known && S_ISDIR(st.st_mode);
    entry.size = known && !entry.directory ? static_cast<unsigned long long>(st.st_size) : 0;

    const char* physical = mapped.IsLocal() ? mapped.path.c_str() : nullptr;
    LinkRecord* r = FindOrAddInChain(scan.tree, level, name.c_str(), physical, index);
    if (r == nullptr) {
        scan.status.Error("Out of memory in SearchFiles");
        return WalkResult::kNoMemory;
    }
    r->fileSize = ClampSize(entry.size);
    level->accessCount += 1;

    if (entry.directory) {
        r->status |= LLS_DIRECTORY;
        if (OnWalkPath(st)) {
            r->accessCount = 0;  // a link back into the walk path: recorded, not entered
            return WalkResult::kComplete;
        }
        WalkResult rc = WalkDirectory(scan, full, r);
        if (rc == WalkResult::kNoMemory) return rc;
        if (rc != WalkResult::kComplete) *limit = rc;
        return WalkResult::kComplete;
    }
    if (scan.mapper.IsHTMLName(name)) {
        DocumentLinks links = ReadDocument(scan, entry, full.c_str(), r);
        r->firstChild = links.firstLink;
        r->accessCount = links.occurrences;
        r->status |= LLS_HTML;
        return links.outOfMemory ? WalkResult::kNoMemory : WalkResult::kComplete;
    }
    r->status |= LLS_OTHER;
    return WalkResult::kComplete;
}

}  // namespace

std::string FileSet(const std::string& Path, const std::string& File) {
    if (!Path.empty() && Path.back() == '/') return Path + File;
    return Path + "/" + File;
}

std::string DirectoryOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

DocumentLinks ReadDocument(ScanContext& scan, const DirEntry& entry, const char* fileName,
                           LinkRecord* document) {
    unsigned long long want = entry.size + 1;
    std::optional<PoolBlock> block;
    if (want <= 0xFFFFFFF0ULL) block.emplace(scan.documentPool.Base(), static_cast<ULONG>(want));
    if (!block || block->get() == nullptr) {
        scan.status.Error("Out of memory in ProcessHTML");
        return {};  // recorded as a document without links; the walk goes on
    }
    // Non-blocking, so that a FIFO that carries a document's name cannot stop the walk.
    FdCloser file{open(fileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (file.fd < 0) return {};
    struct stat st {};
    if (fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return {};
    char* text = block->get();
    std::size_t have = 0;
    while (have < entry.size) {
        ssize_t n = read(file.fd, text + have, static_cast<std::size_t>(entry.size - have));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        have += static_cast<std::size_t>(n);
    }
    text[have] = '\0';
    return ExtractLinks(scan, text, fileName, document);
}

WalkResult WalkDirectory(ScanContext& scan, const std::string& path, LinkRecord* anchor) {
    scan.cancel.ThrowIfCancelled();
    WalkScope walk;
    DepthGuard depth;
    if (sDepth > kMaxWalkDepth) {
        scan.status.Error("Directory nesting too deep: " + path);
        anchor->firstChild = nullptr;
        anchor->accessCount = 0;
        return WalkResult::kDepthLimit;
    }
    // The entries' directory must fit the walk's location bound, or their links would be
    // mapped against a cut name.
    std::string location = FileSet(path, "x");
    location.resize(location.size() - 2);
    if (location.size() >= kMaxLocation) {
        scan.status.Error("Directory path too long: " + path);
        anchor->firstChild = nullptr;
        anchor->accessCount = 0;
        return WalkResult::kPathTooLong;
    }

    std::string pattern = FileSet(path, scan.searchKey);
    scan.status.Send(StatusType::kDirectory, pattern);

    LinkRecord level{};
    ChainIndex index;
    WalkResult rc = WalkResult::kComplete;
    WalkResult limit = WalkResult::kComplete;
    std::vector<std::string> names;
    std::string dir = path.empty() ? std::string("/") : path;
    if (ReadDirectorySorted(dir, scan.searchKey.c_str(), &names)) {
        PathEntry onPath(dir);
        for (const std::string& name : names) {
            rc = RecordEntry(scan, path, name, &level, &index, &limit);
            if (rc != WalkResult::kComplete) break;
        }
    }
    // Every level hands its records to its owner, also after an early end.
    anchor->firstChild = level.nextSibling;
    anchor->accessCount = level.accessCount;
    return rc != WalkResult::kComplete ? rc : limit;
}
