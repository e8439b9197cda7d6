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

#include "config/settings.h"
#include "paths/link_mapping.h"
#include "scan/extract.h"
#include "store/link_list.h"
#include "store/pool.h"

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

// Records one directory entry under the level's anchor and walks or parses it. Returns the
// code that ends the level (WALK_NO_MEMORY) or 0; *limit receives a limit code from below.
APIRET RecordEntry(PHTMLINFOBLOCK HIB, const std::string& path, const std::string& name,
                   PLL_R level, ChainIndex* index, APIRET* limit) {
    std::string full = FileSet(path, name);
    SetCurrentPath(HIB, full.c_str());
    char* mapped = nullptr;
    Cvt2PhysicalEntry(HIB, name.c_str(), &mapped);
    MappedName physical(mapped);
    if (physical != nullptr && CheckInString(physical.get(), gIgnoreDir)) return 0;

    DirEntry entry;
    entry.name = name;
    struct stat st {};
    bool known = stat(full.c_str(), &st) == 0;  // follows symbolic links, as the server does
    entry.directory = known && S_ISDIR(st.st_mode);
    entry.size = known && !entry.directory ? static_cast<unsigned long long>(st.st_size) : 0;

    PLL_R r = AddToListUnder(HIB, level, name.c_str(), physical.get(), index);
    if (r == nullptr) {
        SendMsg(HIB, "Out of memory in SearchFiles", ST_ERROR);
        return WALK_NO_MEMORY;
    }
    physical.reset();
    r->FileSize = ClampSize(entry.size);
    level->AccessCount += 1;

    if (entry.directory) {
        r->Status |= LLS_DIRECTORY;
        if (OnWalkPath(st)) {
            r->AccessCount = 0;  // a link back into the walk path: recorded, not entered
            return 0;
        }
        APIRET rc = SearchFiles(HIB, full.c_str(), r);
        if (rc == WALK_NO_MEMORY) return rc;
        if (rc != 0) *limit = rc;
        return 0;
    }
    if (CheckHTML(name.c_str())) {
        HIB->Parent = r;
        HIB->AccessCount = 0;
        HIB->TreeAnchor = nullptr;
        APIRET rc = ProcessHTML(HIB, entry, full.c_str());
        r->NextRec = HIB->TreeAnchor;
        r->AccessCount = HIB->AccessCount;
        r->Status |= LLS_HTML;
        return rc;
    }
    r->Status |= LLS_OTHER;
    return 0;
}

}  // namespace

std::string FileSet(const std::string& Path, const std::string& File) {
    if (!Path.empty() && Path.back() == '/') return Path + File;
    return Path + "/" + File;
}

void SetCurrentPath(PHTMLINFOBLOCK HIB, const char* Buffer) {
    const char* slash = std::strrchr(Buffer, '/');
    int len = slash != nullptr ? static_cast<int>(slash - Buffer) : 0;
    std::snprintf(HIB->CurrentLocation, sizeof HIB->CurrentLocation, "%.*s", len, Buffer);
}

APIRET ProcessHTML(PHTMLINFOBLOCK HIB, const DirEntry& FFB, const char* FileName) {
    unsigned long long want = FFB.size + 1;
    std::optional<PoolBlock> block;
    if (want <= 0xFFFFFFF0ULL) block.emplace(HIB->FRB, static_cast<ULONG>(want));
    if (!block || block->get() == nullptr) {
        SendMsg(HIB, "Out of memory in ProcessHTML", ST_ERROR);
        return 0;  // recorded as a document without links; the walk goes on
    }
    // Non-blocking, so that a FIFO that carries a document's name cannot stop the walk.
    FdCloser file{open(FileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (file.fd < 0) return 0;
    struct stat st {};
    if (fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    char* text = block->get();
    std::size_t have = 0;
    while (have < FFB.size) {
        ssize_t n = read(file.fd, text + have, static_cast<std::size_t>(FFB.size - have));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        have += static_cast<std::size_t>(n);
    }
    text[have] = '\0';
    return SearchHTML(HIB, text, FileName);
}

APIRET SearchFiles(PHTMLINFOBLOCK HIB, const char* Path, PLL_R Anchor) {
    PollQuit(HIB);
    WalkScope walk;
    DepthGuard depth;
    std::string path(Path);
    if (sDepth > kMaxWalkDepth) {
        SendMsg(HIB, ("Directory nesting too deep: " + path).c_str(), ST_ERROR);
        Anchor->NextRec = nullptr;
        Anchor->AccessCount = 0;
        return WALK_DEPTH_LIMIT;
    }
    // The entries' directory must fit the job's CurrentLocation, or their links would be
    // mapped against a cut name.
    std::string location = FileSet(path, "x");
    location.resize(location.size() - 2);
    if (location.size() >= sizeof HIB->CurrentLocation) {
        SendMsg(HIB, ("Directory path too long: " + path).c_str(), ST_ERROR);
        Anchor->NextRec = nullptr;
        Anchor->AccessCount = 0;
        return WALK_PATH_TOO_LONG;
    }

    std::string pattern = FileSet(path, HIB->SearchKey);
    SendMsg(HIB, pattern.c_str(), ST_DIRECTORY);

    LinkList_Rec level{};
    ChainIndex index;
    APIRET rc = 0;
    APIRET limit = 0;
    std::vector<std::string> names;
    std::string dir = path.empty() ? std::string("/") : path;
    if (ReadDirectorySorted(dir, HIB->SearchKey, &names)) {
        PathEntry onPath(dir);
        for (const std::string& name : names) {
            rc = RecordEntry(HIB, path, name, &level, &index, &limit);
            if (rc != 0) break;
        }
    }
    // Every level hands its records to its owner, also after an early end.
    Anchor->NextRec = level.UnderRec;
    Anchor->AccessCount = level.AccessCount;
    return rc != 0 ? rc : limit;
}
