#include "scan/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <unordered_set>
#include <vector>

#include "base/text.h"
#include "paths/tree_index.h"
#include "scan/document_prefetch.h"

namespace {

// Directory levels being listed right now on this thread; 0 when no walk runs.
thread_local ULONG sDepth = 0;

// A directory as the file system knows it, whatever name leads to it.
struct DirId {
    dev_t dev;
    ino_t ino;
    bool operator==(const DirId&) const = default;
};
struct DirIdHash {
    std::size_t operator()(const DirId& id) const {
        return std::hash<unsigned long long>()(static_cast<unsigned long long>(id.ino) * 31u +
                                               static_cast<unsigned long long>(id.dev));
    }
};
using DirIdSet = std::unordered_set<DirId, DirIdHash>;

// State of the walk that runs on this thread: every directory the walk has entered (so that
// one reached again through a symbolic link is recorded, not entered again), the directories
// that hold the walk's first directory, the lookup cache, and the documents read ahead.
struct WalkState {
    DirIdSet walked;
    DirIdSet aboveRoot;
    FileLookupScope lookups;
    ParseSetup parseSetup;
    std::unique_ptr<DocumentPrefetch> prefetch;  // destroyed first: its threads use the rest

    explicit WalkState(const ParseSetup& setup) : parseSetup(setup) {}
};
thread_local WalkState* sWalk = nullptr;

// The directories that hold dir: its parent, the parent's parent, ... up to "/". A link to one
// of them leads to dir again and to everything beside it, up to the whole machine.
void FindDirectoriesAbove(const std::string& dir, DirIdSet* above) {
    // O_PATH: a folder above that may only be passed through (no read right) still counts.
    int fd = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && fstat(fd, &st) == 0) {
        DirId current{st.st_dev, st.st_ino};
        for (int level = 0; level < 4096; ++level) {
            int parent = openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
            close(fd);
            fd = parent;
            if (fd < 0 || fstat(fd, &st) != 0) break;
            DirId up{st.st_dev, st.st_ino};
            if (up == current) break;  // "/" is its own parent
            above->insert(up);
            current = up;
        }
    }
    if (fd >= 0) close(fd);
}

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
    WalkScope(ScanContext& scan, const std::string& dir) {
        if (sWalk == nullptr) {
            own_.emplace(
                ParseSetup{scan.settings, scan.mapper, scan.cancel, scan.anchors != nullptr});
            sWalk = &*own_;
            // A site folder named through a symbolic link is listed through it: else every
            // listing and lookup below it would be left to readdir() and stat().
            if (TreeIndex* index = FileLookupScope::Current()) index->FollowLinksAlong(dir);
            FindDirectoriesAbove(dir, &own_->aboveRoot);
            StartReadingAhead(scan, dir);
        }
    }
    ~WalkScope() {
        if (own_) sWalk = nullptr;
    }
    WalkScope(const WalkScope&) = delete;
    WalkScope& operator=(const WalkScope&) = delete;

  private:
    void StartReadingAhead(const ScanContext& scan, const std::string& dir);

    std::optional<WalkState> own_;
};

// Whether the walk reads the file name as a document: an HTML name, or with LinkTags=All a
// style sheet.
bool IsDocumentName(const ScanContext& scan, std::string_view name) {
    return scan.mapper.IsHTMLName(name) || (scan.settings.allLinkTags && IsStyleSheetName(name));
}

// Remembers dir as entered; dirFd: the directory, open, or -1.
void MarkWalked(const std::string& dir, int dirFd, DirIdSet* walked) {
    struct stat st {};
    if ((dirFd >= 0 ? fstat(dirFd, &st) : stat(dir.c_str(), &st)) == 0) {
        walked->insert({st.st_dev, st.st_ino});
    }
}

// True when the directory st has been entered, or holds the walk's first directory: it is
// recorded, not entered.
bool ReachedBefore(const struct stat& st, const DirIdSet& walked, const DirIdSet& aboveRoot) {
    DirId id{st.st_dev, st.st_ino};
    return walked.count(id) != 0 || aboveRoot.count(id) != 0;
}

bool MatchesKey(const char* key, const char* name) {
    if (key[0] == '\0' || std::strcmp(key, "*.*") == 0 || std::strcmp(key, "*") == 0) return true;
    return fnmatch(key, name, 0) == 0;
}

// The names of a directory that the search key matches, sorted in byte order. Names that
// begin with "." are hidden and left out. False when the directory cannot be listed. Taken
// from the file index of the walk where it can answer (each directory is then read from disk
// once, for the walk, its reading ahead and the lookups of links alike; *fromIndex is set),
// else read here.
bool ReadDirectorySorted(const std::string& dir, const char* key, std::vector<std::string>* names,
                         bool* fromIndex = nullptr) {
    if (fromIndex != nullptr) *fromIndex = false;
    if (TreeIndex* index = FileLookupScope::Current()) {
        thread_local std::vector<std::string_view> listed;
        listed.clear();
        if (index->ListNames(dir, &listed)) {
            std::string name;
            for (std::string_view view : listed) {
                if (view.front() == '.') continue;
                name.assign(view);  // NUL-terminated for the key's match
                if (!MatchesKey(key, name.c_str())) continue;
                names->push_back(name);
            }
            std::sort(names->begin(), names->end());
            if (fromIndex != nullptr) *fromIndex = true;
            return true;
        }
    }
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

// Whether the directory path is too long for the walk's location bound: its entries' links
// would be mapped against a cut name.
bool LocationTooLong(const std::string& path) {
    std::string location = FileSet(path, "x");
    return location.size() - 2 >= kMaxLocation;
}

// Records one directory entry under the level's anchor and walks or parses it. Returns
// kNoMemory when the level must end, else kComplete; *limit receives a limit from below.
// dirFd: the directory, open, that the entry is looked up in (one system call less to resolve
// its path), or -1. fromIndex: the level's names came from the file index, which then knows
// each one's kind: a document needs no stat of its own (its reader's fstat gives its size).
WalkResult RecordEntry(ScanContext& scan, const std::string& path, const std::string& name,
                       int dirFd, bool fromIndex, LinkRecord* level, ChainIndex* index,
                       WalkResult* limit) {
    std::string full = FileSet(path, name);
    scan.currentLocation = DirectoryOf(full);
    MappedLink mapped = scan.mapper.MapEntryName(name, scan.currentLocation);
    if (mapped.IsLocal() && StartsWithAnyPrefix(mapped.path, scan.settings.ignoreDir)) {
        return WalkResult::kComplete;
    }

    DirEntry entry;
    entry.name = name;
    struct stat st {};
    const bool document = IsDocumentName(scan, name);
    TreeIndex* files = fromIndex ? FileLookupScope::Current() : nullptr;
    if (document && files != nullptr && files->Find(full) == FileKind::kFile) {
        entry.sized = false;  // a document that is not a directory: its reader finds its size
    } else {
        // Follows symbolic links, as the server does.
        bool known =
            (dirFd >= 0 ? fstatat(dirFd, name.c_str(), &st, 0) : stat(full.c_str(), &st)) == 0;
        entry.directory = known && S_ISDIR(st.st_mode);
        entry.size = known && !entry.directory ? static_cast<unsigned long long>(st.st_size) : 0;
    }

    const char* physical = mapped.IsLocal() ? mapped.path.c_str() : nullptr;
    LinkRecord* r = FindOrAddInChain(scan.tree, level, name.c_str(), physical, index);
    if (r == nullptr || (entry.sized && !scan.tree.SetFileSize(r, ClampSize(entry.size)))) {
        scan.status.Error("Out of memory in SearchFiles");
        return WalkResult::kNoMemory;
    }
    level->accessCount += 1;

    if (entry.directory) {
        r->status |= LLS_DIRECTORY;
        if (ReachedBefore(st, sWalk->walked, sWalk->aboveRoot)) {
            r->accessCount = 0;  // reached again through a link: recorded, not entered
            return WalkResult::kComplete;
        }
        WalkResult rc = WalkDirectory(scan, full, r);
        if (rc == WalkResult::kNoMemory) return rc;
        if (rc != WalkResult::kComplete) *limit = rc;
        return WalkResult::kComplete;
    }
    if (document) {
        DocumentLinks links = ReadDocument(scan, entry, full.c_str(), r);
        r->firstChild = links.firstLink;
        r->accessCount = links.occurrences;
        r->status |= LLS_HTML;
        if (!entry.sized && !scan.tree.SetFileSize(r, ClampSize(entry.size))) {
            scan.status.Error("Out of memory in SearchFiles");
            return WalkResult::kNoMemory;
        }
        return links.outOfMemory ? WalkResult::kNoMemory : WalkResult::kComplete;
    }
    r->status |= LLS_OTHER;
    return WalkResult::kComplete;
}

// What the walk of path will parse, in its order, offered to the reading ahead: the same
// listing, hidden names, ignored directories, directories entered once, depth and length
// bounds. A document it lists that the walk does not ask for, or the reverse, costs only the
// reading ahead: the walk checks each document's name and reads the others itself.
// self: the directory's identity when its owner's listing found it (the first has none).
bool ListDocuments(const ScanContext& scan, const std::string& path, unsigned depth,
                   const DirIdSet& aboveRoot, DirIdSet* walked,
                   const DocumentPrefetch::Offer& offer, const DirId* self = nullptr) {
    if (depth > kMaxWalkDepth || LocationTooLong(path)) return true;
    std::string dir = path.empty() ? std::string("/") : path;
    if (self != nullptr) {
        walked->insert(*self);
    } else {
        MarkWalked(dir, -1, walked);
    }
    std::vector<std::string> names;
    if (!ReadDirectorySorted(dir, kSearchKey, &names)) return true;
    TreeIndex* index = FileLookupScope::Current();
    MappedLink mapped;
    for (const std::string& name : names) {
        std::string full = FileSet(path, name);
        if (!scan.settings.ignoreDir.empty()) {
            scan.mapper.MapEntryNameInto(name, DirectoryOf(full), &mapped);
            if (mapped.IsLocal() && StartsWithAnyPrefix(mapped.path, scan.settings.ignoreDir)) {
                continue;
            }
        }
        // Only a directory needs a stat of its own (its identity); the kind of the others is
        // known from the index's listing, and a document's size from its reader's fstat.
        bool html = IsDocumentName(scan, name);
        FileKind kind = index != nullptr ? index->Find(full) : FileKind::kDirectory;
        if (kind == FileKind::kFile) {
            if (html && !offer(full)) return false;
            continue;
        }
        if (kind == FileKind::kNone) continue;
        struct stat st {};
        if (stat(full.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            if (ReachedBefore(st, *walked, aboveRoot)) continue;
            const DirId id{st.st_dev, st.st_ino};
            if (!ListDocuments(scan, full, depth + 1, aboveRoot, walked, offer, &id)) return false;
        } else if (html) {
            if (!offer(full)) return false;
        }
    }
    return true;
}

// The threads that read and parse documents ahead of the walk: one per core the process may
// run on (a process bound to two of many cores gets two, not one per core of the machine,
// which would only take turns), or as many as VEXLINK_PARSE_THREADS says (1: none, the walk
// parses each document itself).
unsigned ParseThreads() {
    if (const char* text = std::getenv("VEXLINK_PARSE_THREADS"); text != nullptr && *text) {
        return static_cast<unsigned>(std::strtoul(text, nullptr, 10));
    }
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0) {
        return static_cast<unsigned>(CPU_COUNT(&cores));
    }
    return std::thread::hardware_concurrency();
}

// How many documents may be read ahead of the walk: VEXLINK_READ_AHEAD, else the default.
std::size_t ReadAheadWindow() {
    if (const char* text = std::getenv("VEXLINK_READ_AHEAD"); text != nullptr && *text) {
        unsigned long n = std::strtoul(text, nullptr, 10);
        if (n >= 1) return std::min<unsigned long>(n, 4096);
    }
    return DocumentPrefetch::kDefaultWindow;
}

void WalkScope::StartReadingAhead(const ScanContext& scan, const std::string& dir) {
    unsigned threads = std::min(ParseThreads(), 16u);
    if (threads <= 1) return;
    // The walk's own path, as WalkDirectory got it ("" for "/").
    std::string path = dir == "/" ? std::string() : dir;
    const DirIdSet* aboveRoot = &own_->aboveRoot;
    auto lister = [&scan, path, aboveRoot](const DocumentPrefetch::Offer& offer) {
        DirIdSet walked;
        (void)ListDocuments(scan, path, 1, *aboveRoot, &walked, offer);
    };
    try {
        own_->prefetch = std::make_unique<DocumentPrefetch>(
            own_->parseSetup, lister, FileLookupScope::Current(), threads, scan.documentPool.Size(),
            ReadAheadWindow());
    } catch (const std::exception&) {
        // No thread to spare (or no memory): the walk parses every document itself.
    }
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

namespace {

// Takes a block of the document pool for a document of size bytes into *block; false, the
// shortage reported, when there is none.
bool DocumentBlock(ScanContext& scan, unsigned long long size, const char* fileName,
                   std::optional<PoolBlock>* block) {
    unsigned long long want = size + 1;
    if (want <= 0xFFFFFFF0ULL) block->emplace(scan.documentPool.Base(), static_cast<ULONG>(want));
    if (*block && (*block)->get() != nullptr) return true;
    scan.status.Error("Out of memory in ProcessHTML");
    // Which document: the line above names none, and its links are not read.
    scan.status.Error(std::string("Document not read, larger than the document pool "
                                  "(raise MemAlloc): ") +
                      fileName);
    block->reset();
    return false;
}

}  // namespace

DocumentLinks ReadDocument(ScanContext& scan, DirEntry& entry, const char* fileName,
                           LinkRecord* document) {
    std::optional<PoolBlock> block;
    if (entry.sized) {
        // Recorded as a document without links when there is none; the walk goes on.
        if (!DocumentBlock(scan, entry.size, fileName, &block)) return {};
    }
    if (sWalk != nullptr && sWalk->prefetch != nullptr) {
        std::string name(fileName);
        unsigned long long size = 0;
        if (const ParsedDocument* parsed = sWalk->prefetch->Take(
                name, entry.sized ? entry.size : DocumentPrefetch::kAnySize, &size)) {
            if (!entry.sized) {
                entry.size = size;
                // The reading ahead leaves documents larger than the pool to the walk; the
                // block is still asked for, so that a pool too full says so as the walk would.
                if (!DocumentBlock(scan, entry.size, fileName, &block)) return {};
            }
            return RecordParsedDocument(scan, *parsed, fileName, document);
        }
    }
    // Non-blocking, so that a FIFO that carries a document's name cannot stop the walk.
    FdCloser file{open(fileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (file.fd < 0) return {};
    struct stat st {};
    if (fstat(file.fd, &st) != 0) return {};
    if (!entry.sized) {
        // As a stat of the name would have found it (symbolic links followed).
        entry.size = S_ISDIR(st.st_mode) ? 0 : static_cast<unsigned long long>(st.st_size);
        if (!S_ISREG(st.st_mode)) return {};
        if (!DocumentBlock(scan, entry.size, fileName, &block)) return {};
    }
    if (!S_ISREG(st.st_mode)) return {};
    char* text = block->get();
    std::size_t have = 0;
    while (have < entry.size) {
        ssize_t n = read(file.fd, text + have, static_cast<std::size_t>(entry.size - have));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        have += static_cast<std::size_t>(n);
    }
    text[have] = '\0';
    return ExtractLinks(scan, text, have, fileName, document);  // NULs included
}

WalkResult WalkDirectory(ScanContext& scan, const std::string& path, LinkRecord* anchor) {
    scan.cancel.ThrowIfCancelled();
    std::string dir = path.empty() ? std::string("/") : path;
    WalkScope walk(scan, dir);
    DepthGuard depth;
    if (sDepth > kMaxWalkDepth) {
        scan.status.Error("Directory nesting too deep: " + path);
        anchor->firstChild = nullptr;
        anchor->accessCount = 0;
        return WalkResult::kDepthLimit;
    }
    if (LocationTooLong(path)) {
        scan.status.Error("Directory path too long: " + path);
        anchor->firstChild = nullptr;
        anchor->accessCount = 0;
        return WalkResult::kPathTooLong;
    }

    FdCloser dirFd{open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    MarkWalked(dir, dirFd.fd, &sWalk->walked);
    std::string pattern = FileSet(path, kSearchKey);
    scan.status.Send(StatusType::kDirectory, pattern);

    LinkRecord level{};
    ChainIndex index;
    WalkResult rc = WalkResult::kComplete;
    WalkResult limit = WalkResult::kComplete;
    std::vector<std::string> names;
    bool fromIndex = false;
    if (ReadDirectorySorted(dir, kSearchKey, &names, &fromIndex)) {
        for (const std::string& name : names) {
            rc = RecordEntry(scan, path, name, dirFd.fd, fromIndex, &level, &index, &limit);
            if (rc != WalkResult::kComplete) break;
        }
    }
    // Every level hands its records to its owner, also after an early end.
    anchor->firstChild = level.nextSibling;
    anchor->accessCount = level.accessCount;
    return rc != WalkResult::kComplete ? rc : limit;
}
