#include "paths/tree_index.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace {

// An entry's resolved kind: 0 until known, else kKnown | the FileKind | kThroughLink.
constexpr std::uint8_t kKnown = 0x10;
constexpr std::uint8_t kThroughLink = 0x20;

std::size_t HashName(std::string_view name) { return std::hash<std::string_view>()(name); }

}  // namespace

// One name of a listed directory. A directory's own Dir is made when a lookup first goes
// through it. A symbolic link (or a name of unknown type) is resolved by stat() when first
// asked; the answer is kept in resolved.
struct TreeIndex::Entry {
    static constexpr std::uint8_t kDirectory = 0;
    static constexpr std::uint8_t kOther = 1;    // anything else: stat() says "not a directory"
    static constexpr std::uint8_t kLink = 2;     // resolve with stat()
    static constexpr std::uint8_t kUnknown = 3;  // resolve with lstat(), then stat() for a link

    ~Entry();

    std::uint32_t nameAt = 0;  // the name: in the directory's name buffer
    std::uint32_t nameSize = 0;
    std::uint32_t hash = 0;  // the name's hash, low half
    std::uint8_t type = kOther;
    std::atomic<std::uint8_t> resolved{0};
    std::atomic<Dir*> dir{nullptr};
};

// A directory of the index, reached from "/" through directories only (no symbolic link):
// path is its name exactly as the lookups write it, without a trailing "/" ("" for "/"). Its
// names are filled once, under its listing lock, before state says kListed (release); from
// then on they are only read, without a lock. The names lie one after the other in one
// buffer, found through an open-addressing table of entry numbers.
struct TreeIndex::Dir {
    static constexpr std::uint8_t kUnlisted = 0;
    static constexpr std::uint8_t kListed = 1;
    static constexpr std::uint8_t kUnusable = 2;  // cannot be listed or searched: ask stat()

    Dir(std::string_view name, std::size_t nameHash) : path(name), pathHash(nameHash) {}

    Entry* Find(std::string_view name, std::size_t hash) const {
        if (count == 0) return nullptr;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            std::uint32_t slot = slots[at];
            if (slot == 0) return nullptr;
            Entry* entry = &entries[slot - 1];
            if (entry->hash == static_cast<std::uint32_t>(hash) && entry->nameSize == name.size() &&
                std::memcmp(names.data() + entry->nameAt, name.data(), name.size()) == 0) {
                return entry;
            }
        }
    }

    const std::string path;
    const std::size_t pathHash;
    std::atomic<std::uint8_t> state{kUnlisted};
    std::uint32_t count = 0;
    std::uint32_t mask = 0;
    std::string names;
    std::unique_ptr<Entry[]> entries;
    std::unique_ptr<std::uint32_t[]> slots;  // entry number + 1; 0 for a free slot
};

TreeIndex::Entry::~Entry() { delete dir.load(std::memory_order_relaxed); }

// The directories reached so far by their paths: open addressing over pointers that are only
// ever added. Readers take no lock; a fuller table replaces this one whole (the old one is kept
// until the index goes, for readers still in it).
struct TreeIndex::DirTable {
    explicit DirTable(std::size_t size)
        : mask(size - 1), slots(std::make_unique<std::atomic<Dir*>[]>(size)) {}

    Dir* Find(std::string_view path, std::size_t hash) const {
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            Dir* dir = slots[at].load(std::memory_order_acquire);
            if (dir == nullptr) return nullptr;
            if (dir->pathHash == hash && dir->path == path) return dir;
        }
    }
    void Add(Dir* dir) {
        std::size_t at = dir->pathHash & mask;
        while (slots[at].load(std::memory_order_relaxed) != nullptr) at = (at + 1) & mask;
        slots[at].store(dir, std::memory_order_release);
    }

    const std::size_t mask;
    std::unique_ptr<std::atomic<Dir*>[]> slots;
};

// The whole paths of listed names: open addressing over 64-bit slots, each the path's 32-bit
// hash, its kind and where its bytes lie (a piece of pathPieces_ and an offset in it, where a
// 32-bit length comes first). Slots are only ever filled; a fuller table replaces this one
// whole (the old one is kept until the index goes, for readers still in it).
struct TreeIndex::PathTable {
    static constexpr unsigned kOffsetBits = 21;  // pieces of 2 MiB: one large page each
    static constexpr unsigned kPieceBits = 9;
    explicit PathTable(std::size_t size) : mask(size - 1) {
        if (!memory.Make(size * sizeof(std::atomic<std::uint64_t>))) throw std::bad_alloc();
        slots = static_cast<std::atomic<std::uint64_t>*>(memory.Data());
        for (std::size_t i = 0; i < size; ++i) new (&slots[i]) std::atomic<std::uint64_t>(0);
    }

    static std::uint64_t Slot(std::uint32_t hash, FileKind kind, std::size_t piece,
                              std::size_t offset) {
        return std::uint64_t{hash} << 32 | std::uint64_t{static_cast<unsigned>(kind)} << 30 |
               std::uint64_t{piece} << kOffsetBits | offset;
    }
    void Add(std::uint64_t slot) {
        std::size_t at = (slot >> 32) & mask;
        while (slots[at].load(std::memory_order_relaxed) != 0) at = (at + 1) & mask;
        slots[at].store(slot, std::memory_order_release);
    }

    const std::size_t mask;
    LargeBuffer memory;                           // the slots, in large pages where they are given
    std::atomic<std::uint64_t>* slots = nullptr;  // 0: free
};

namespace {

FileKind KindOfMode(mode_t mode) { return S_ISDIR(mode) ? FileKind::kDirectory : FileKind::kFile; }

std::uint8_t Encode(FileKind kind, bool throughLink) {
    return static_cast<std::uint8_t>(kKnown | static_cast<unsigned>(kind) |
                                     (throughLink ? kThroughLink : 0u));
}

FileKind DecodeKind(std::uint8_t resolved) { return static_cast<FileKind>(resolved & 0x0f); }

}  // namespace

TreeIndex::TreeIndex() : root_(std::make_unique<Dir>(std::string_view(), 0)) {
    // Only a working directory that stat() and a search reach the same way as a relative path
    // does stands in for it.
    char here[PATH_MAX];
    struct stat st {};
    if (getcwd(here, sizeof here) != nullptr && here[0] == '/' && stat(here, &st) == 0 &&
        S_ISDIR(st.st_mode) && access(here, X_OK) == 0) {
        workingDir_ = here;
    }
    tables_.push_back(std::make_unique<DirTable>(64));
    dirs_.store(tables_.back().get(), std::memory_order_release);
    pathTables_.push_back(std::make_unique<PathTable>(1024));
    paths_.store(pathTables_.back().get(), std::memory_order_release);
}

FileKind TreeIndex::FindListed(std::string_view path, std::size_t hash) const {
    const PathTable* table = paths_.load(std::memory_order_acquire);
    const auto low = static_cast<std::uint32_t>(hash);
    for (std::size_t at = low & table->mask;; at = (at + 1) & table->mask) {
        std::uint64_t slot = table->slots[at].load(std::memory_order_acquire);
        if (slot == 0) return FileKind::kNone;
        if (static_cast<std::uint32_t>(slot >> 32) != low) continue;
        const char* piece =
            pathPieces_[(slot >> PathTable::kOffsetBits) & ((1u << PathTable::kPieceBits) - 1)]
                .load(std::memory_order_relaxed);
        const char* kept = piece + (slot & ((1u << PathTable::kOffsetBits) - 1));
        std::uint32_t size = 0;
        std::memcpy(&size, kept, sizeof size);
        if (size == path.size() && std::memcmp(kept + sizeof size, path.data(), size) == 0) {
            return static_cast<FileKind>((slot >> 30) & 3);
        }
    }
}

void TreeIndex::Prefetch(std::string_view path, bool near) const {
    if (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path.empty()) return;
    if (path.front() != '/') {
        // A relative path is looked up as the absolute one it names (see Find).
        if (workingDir_.empty()) return;
        thread_local std::string absolute;
        absolute.assign(workingDir_);
        if (absolute.back() != '/') absolute.push_back('/');
        absolute.append(path);
        Prefetch(absolute, near);
        return;
    }
    Prefetch(HashName(path), near);
}

void TreeIndex::Prefetch(std::size_t pathHash, bool near) const {
    const PathTable* table = paths_.load(std::memory_order_acquire);
    const auto low = static_cast<std::uint32_t>(pathHash);
    std::size_t at = low & table->mask;
    if (!near) {
        __builtin_prefetch(&table->slots[at]);
        return;
    }
    for (int probes = 0; probes < 8; ++probes, at = (at + 1) & table->mask) {
        std::uint64_t slot = table->slots[at].load(std::memory_order_relaxed);
        if (slot == 0) return;
        if (static_cast<std::uint32_t>(slot >> 32) != low) continue;
        const char* piece =
            pathPieces_[(slot >> PathTable::kOffsetBits) & ((1u << PathTable::kPieceBits) - 1)]
                .load(std::memory_order_relaxed);
        if (piece != nullptr) {
            // A whole path is longer than a line of the cache more often than not.
            const char* kept = piece + (slot & ((1u << PathTable::kOffsetBits) - 1));
            __builtin_prefetch(kept);
            __builtin_prefetch(kept + 64);
        }
        return;
    }
}

void TreeIndex::KeepListedPaths(const Dir& dir) {
    constexpr std::size_t kPiece = std::size_t{1} << PathTable::kOffsetBits;
    // The kept forms of the paths (a 32-bit length, the bytes, padded to 4) and their hashes
    // are made before the lock: under it they are only copied and added, so that other
    // threads that list at the same time wait as little as can be.
    struct Made {
        std::size_t at;
        std::size_t need;
        std::uint32_t hash;
        FileKind kind;
    };
    thread_local std::string bytes;
    thread_local std::vector<Made> made;
    bytes.clear();
    made.clear();
    std::string path;
    for (std::size_t i = 0; i < dir.count; ++i) {
        const Entry& entry = dir.entries[i];
        if (entry.type != Entry::kDirectory && entry.type != Entry::kOther) continue;
        path.assign(dir.path);
        path.push_back('/');
        path.append(dir.names, entry.nameAt, entry.nameSize);
        const std::size_t need = (sizeof(std::uint32_t) + path.size() + 3) / 4 * 4;
        const std::size_t at = bytes.size();
        bytes.resize(at + need);
        const auto size = static_cast<std::uint32_t>(path.size());
        std::memcpy(bytes.data() + at, &size, sizeof size);
        std::memcpy(bytes.data() + at + sizeof size, path.data(), path.size());
        made.push_back({at, need, static_cast<std::uint32_t>(HashName(path)),
                        entry.type == Entry::kDirectory ? FileKind::kDirectory : FileKind::kFile});
    }

    std::lock_guard lock(pathsLock_);
    for (const Made& m : made) {
        if (pathBytes_.empty() || kPiece - pathUsed_ < m.need) {
            if (pathBytes_.size() == kPathPieces || m.need > kPiece) return;  // the walk answers
            LargeBuffer piece;
            if (!piece.Make(kPiece)) return;
            pathBytes_.push_back(std::move(piece));
            pathPieces_[pathBytes_.size() - 1].store(static_cast<char*>(pathBytes_.back().Data()),
                                                     std::memory_order_relaxed);
            pathUsed_ = 0;
        }
        char* kept = static_cast<char*>(pathBytes_.back().Data()) + pathUsed_;
        std::memcpy(kept, bytes.data() + m.at, m.need);
        const std::uint64_t slot =
            PathTable::Slot(m.hash, m.kind, pathBytes_.size() - 1, pathUsed_);
        pathUsed_ += m.need;

        PathTable* table = paths_.load(std::memory_order_relaxed);
        if (2 * (pathCount_ + 1) > table->mask + 1) {
            auto larger = std::make_unique<PathTable>(2 * (table->mask + 1));
            for (std::size_t k = 0; k <= table->mask; ++k) {
                if (std::uint64_t old = table->slots[k].load(std::memory_order_relaxed)) {
                    larger->Add(old);
                }
            }
            pathTables_.push_back(std::move(larger));
            table = pathTables_.back().get();
            paths_.store(table, std::memory_order_release);
        }
        table->Add(slot);
        ++pathCount_;
    }
}

TreeIndex::~TreeIndex() = default;

TreeIndex::Totals TreeIndex::Counts() const {
    Totals totals;
    totals.directoriesListed = listed_.load(std::memory_order_relaxed);
    totals.entries = entries_.load(std::memory_order_relaxed);
    totals.statCalls = statCalls_.load(std::memory_order_relaxed);
    std::shared_lock lock(answersLock_);
    totals.pathsAskedOfStat = answers_.size();
    return totals;
}

// Lists dir once; false when it cannot be listed or searched (then names below it are asked
// of stat()).
bool TreeIndex::EnsureListed(Dir* dir) {
    std::uint8_t state = dir->state.load(std::memory_order_acquire);
    if (state != Dir::kUnlisted) return state == Dir::kListed;

    std::lock_guard lock(listLocks_[std::hash<const void*>()(dir) % listLocks_.size()]);
    state = dir->state.load(std::memory_order_acquire);
    if (state != Dir::kUnlisted) return state == Dir::kListed;

    const char* name = dir->path.empty() ? "/" : dir->path.c_str();
    // A listing answers for names below the directory only where stat() could reach them: the
    // directory must be searchable by this process, as stat() checks with its rights. Asked of
    // the open directory ("." in it: the lookup of "." itself needs that search right), so that
    // the kernel walks the whole path once, not twice.
    // Read with getdents64 on that descriptor: opendir's stream would add an fstat and two
    // fcntl calls per directory, and its buffer, for nothing more.
    int fd = open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || faccessat(fd, ".", X_OK, AT_EACCESS) != 0) {
        if (fd >= 0) close(fd);
        dir->state.store(Dir::kUnusable, std::memory_order_release);
        return false;
    }
    struct Listed {
        std::uint32_t nameAt;
        std::uint32_t nameSize;
        std::uint8_t type;
    };
    std::vector<Listed> listed;
    std::string names;
    bool complete = true;
    constexpr std::size_t kListBuffer = 32 * 1024;
    thread_local std::unique_ptr<char[]> buffer;  // new[]: aligned as any entry needs
    if (buffer == nullptr) buffer.reset(new char[kListBuffer]);
    for (bool more = true; more;) {
        const ssize_t got = getdents64(fd, buffer.get(), kListBuffer);
        if (got <= 0) {
            complete = got == 0;
            break;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* item = reinterpret_cast<const struct dirent64*>(buffer.get() + at);
            if (item->d_reclen == 0) {  // never given; ends a listing that would not advance
                complete = false;
                more = false;
                break;
            }
            at += item->d_reclen;
            std::string_view entryName(item->d_name);
            if (entryName == "." || entryName == "..") continue;
            std::uint8_t type = Entry::kOther;
            switch (item->d_type) {
                case DT_DIR:
                    type = Entry::kDirectory;
                    break;
                case DT_LNK:
                    type = Entry::kLink;
                    break;
                case DT_UNKNOWN:
                    type = Entry::kUnknown;
                    break;
                default:
                    break;
            }
            listed.push_back({static_cast<std::uint32_t>(names.size()),
                              static_cast<std::uint32_t>(entryName.size()), type});
            names.append(entryName);
        }
    }
    close(fd);
    if (!complete || names.size() > UINT32_MAX || listed.size() > UINT32_MAX / 4) {
        dir->state.store(Dir::kUnusable, std::memory_order_release);
        return false;
    }

    std::size_t size = 4;  // table slots: a power of two, at most half of them used
    while (size < 2 * listed.size()) size *= 2;
    dir->count = static_cast<std::uint32_t>(listed.size());
    dir->mask = static_cast<std::uint32_t>(size - 1);
    dir->names = std::move(names);
    dir->names.shrink_to_fit();
    dir->entries = std::make_unique<Entry[]>(listed.size());
    dir->slots = std::make_unique<std::uint32_t[]>(size);  // zeroed: all free
    for (std::size_t i = 0; i < listed.size(); ++i) {
        Entry& entry = dir->entries[i];
        entry.nameAt = listed[i].nameAt;
        entry.nameSize = listed[i].nameSize;
        entry.type = listed[i].type;
        std::size_t hash = HashName({dir->names.data() + entry.nameAt, entry.nameSize});
        entry.hash = static_cast<std::uint32_t>(hash);
        std::size_t at = hash & dir->mask;
        while (dir->slots[at] != 0) at = (at + 1) & dir->mask;
        dir->slots[at] = static_cast<std::uint32_t>(i + 1);
    }
    listed_.fetch_add(1, std::memory_order_relaxed);
    entries_.fetch_add(listed.size(), std::memory_order_relaxed);
    KeepListedPaths(*dir);
    dir->state.store(Dir::kListed, std::memory_order_release);
    return true;
}

// The entry's kind as stat() sees it, with kThroughLink when it is a symbolic link (a path
// that goes on through it is asked of stat()).
std::uint8_t TreeIndex::Resolve(Entry* entry, std::string_view entryPath) {
    if (entry->type == Entry::kDirectory) return Encode(FileKind::kDirectory, false);
    if (entry->type == Entry::kOther) return Encode(FileKind::kFile, false);
    std::uint8_t resolved = entry->resolved.load(std::memory_order_acquire);
    if (resolved != 0) return resolved;

    // Two threads may both get here: both find the same and store the same.
    std::string name(entryPath);
    struct stat st {};
    bool link = true;
    if (entry->type == Entry::kUnknown) {
        statCalls_.fetch_add(1, std::memory_order_relaxed);
        if (lstat(name.c_str(), &st) != 0) {
            resolved = Encode(FileKind::kNone, false);
        } else if (!S_ISLNK(st.st_mode)) {
            resolved = Encode(KindOfMode(st.st_mode), false);
            link = false;
        }
    }
    if (resolved == 0) {
        statCalls_.fetch_add(1, std::memory_order_relaxed);
        resolved = stat(name.c_str(), &st) == 0 ? Encode(KindOfMode(st.st_mode), link)
                                                : Encode(FileKind::kNone, link);
    }
    entry->resolved.store(resolved, std::memory_order_release);
    return resolved;
}

// The Dir of a directory entry whose path is dirPath; made, and added to the table of
// directories, by the first lookup that goes through it.
TreeIndex::Dir* TreeIndex::ChildOf(Entry* entry, std::string_view dirPath) {
    Dir* dir = entry->dir.load(std::memory_order_acquire);
    if (dir != nullptr) return dir;
    auto fresh = std::make_unique<Dir>(dirPath, HashName(dirPath));
    if (!entry->dir.compare_exchange_strong(dir, fresh.get(), std::memory_order_acq_rel)) {
        return dir;  // another thread made it first, and adds it
    }
    dir = fresh.release();
    std::lock_guard lock(dirsLock_);
    DirTable* table = dirs_.load(std::memory_order_relaxed);
    if (2 * (dirCount_ + 1) > table->mask + 1) {
        auto larger = std::make_unique<DirTable>(2 * (table->mask + 1));
        for (std::size_t i = 0; i <= table->mask; ++i) {
            if (Dir* old = table->slots[i].load(std::memory_order_relaxed)) larger->Add(old);
        }
        tables_.push_back(std::move(larger));
        table = tables_.back().get();
    }
    table->Add(dir);
    ++dirCount_;
    dirs_.store(table, std::memory_order_release);
    return dir;
}

FileKind TreeIndex::AskStat(std::string_view path) {
    {
        std::shared_lock lock(answersLock_);
        auto it = answers_.find(path);
        if (it != answers_.end()) return it->second;
    }
    std::string name(path);
    struct stat st {};
    statCalls_.fetch_add(1, std::memory_order_relaxed);
    FileKind kind = stat(name.c_str(), &st) == 0 ? KindOfMode(st.st_mode) : FileKind::kNone;
    std::unique_lock lock(answersLock_);
    answers_.try_emplace(std::move(name), kind);
    return kind;
}

TreeIndex::Dir* TreeIndex::DeepestReached(std::string_view path, std::size_t* cut) const {
    const DirTable* table = dirs_.load(std::memory_order_acquire);
    while (*cut != 0) {
        std::string_view above = path.substr(0, *cut);
        if (Dir* dir = table->Find(above, HashName(above))) return dir;
        *cut = path.rfind('/', *cut - 1);
    }
    return root_.get();
}

TreeIndex::Dir* TreeIndex::ListedDirAt(std::string_view path) {
    if (path.empty()) return EnsureListed(root_.get()) ? root_.get() : nullptr;  // "/"
    // Start in the deepest directory of the path reached before, as Find does.
    std::size_t cut = path.size();
    Dir* dir = DeepestReached(path, &cut);
    for (std::size_t at = cut + 1; at <= path.size();) {
        std::size_t slash = path.find('/', at);
        std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        std::string_view name = path.substr(at, end - at);
        if (name.empty() || name == "." || name == "..") return nullptr;
        if (!EnsureListed(dir)) return nullptr;
        Entry* entry = dir->Find(name, HashName(name));
        if (entry == nullptr) return nullptr;
        std::uint8_t resolved = Resolve(entry, path.substr(0, end));
        if (DecodeKind(resolved) != FileKind::kDirectory) return nullptr;
        if ((resolved & kThroughLink) != 0 && !Followed(path.substr(0, end))) return nullptr;
        dir = ChildOf(entry, path.substr(0, end));
        at = end + 1;
    }
    return EnsureListed(dir) ? dir : nullptr;
}

void TreeIndex::FollowLinksAlong(std::string_view dir) {
    std::string absolute;
    if (!dir.empty() && dir.front() != '/') {
        if (workingDir_.empty()) return;
        absolute.assign(workingDir_);
        if (absolute.back() != '/') absolute.push_back('/');
    }
    absolute.append(dir);
    while (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
    // Only a plain name: one with ".", ".." or an empty component is asked of stat() anyway.
    if (absolute.size() < 2 || absolute.size() >= PATH_MAX ||
        absolute.find("//") != std::string::npos || absolute.find("/./") != std::string::npos ||
        absolute.find("/../") != std::string::npos || absolute.ends_with("/.") ||
        absolute.ends_with("/..")) {
        return;
    }
    followed_ = std::move(absolute);
}

bool TreeIndex::Followed(std::string_view dirPath) const {
    return dirPath.size() <= followed_.size() &&
           followed_.compare(0, dirPath.size(), dirPath) == 0 &&
           (dirPath.size() == followed_.size() || followed_[dirPath.size()] == '/');
}

bool TreeIndex::ListNames(std::string_view dirPath, std::vector<std::string_view>* names) {
    thread_local std::string absolute;
    if (dirPath.empty() || dirPath.find('\0') != std::string_view::npos) return false;
    if (dirPath.front() != '/') {
        if (workingDir_.empty()) return false;
        absolute.assign(workingDir_);
        if (absolute.back() != '/') absolute.push_back('/');
        absolute.append(dirPath);
        dirPath = absolute;
    }
    if (dirPath.size() >= PATH_MAX) return false;
    while (!dirPath.empty() && dirPath.back() == '/') dirPath.remove_suffix(1);  // "" for "/"
    Dir* dir = ListedDirAt(dirPath);
    if (dir == nullptr) return false;
    names->reserve(names->size() + dir->count);
    for (std::size_t i = 0; i < dir->count; ++i) {
        const Entry& entry = dir->entries[i];
        names->emplace_back(dir->names.data() + entry.nameAt, entry.nameSize);
    }
    return true;
}

FileKind TreeIndex::Find(std::string_view path) { return Find(path, kNoHash); }

FileKind TreeIndex::Find(std::string_view path, std::size_t pathHash) {
    const std::size_t given = path.size();  // the hash is of the path as given
    path = path.substr(0, path.find('\0'));
    if (path.empty()) return FileKind::kNone;  // stat("") fails
    if (path.front() != '/' && !workingDir_.empty()) {
        // The absolute name of a relative path, in a buffer kept per thread.
        thread_local std::string absolute;
        absolute.assign(workingDir_);
        if (absolute.back() != '/') absolute.push_back('/');
        absolute.append(path);
        if (absolute.size() < PATH_MAX) return Find(absolute, kNoHash);
    }
    if (path.front() != '/' || path.size() >= PATH_MAX) return AskStat(path);
    // A trailing "/" asks for a directory: "file/" is nothing, "link-to-directory/" is one.
    std::string_view whole = path;
    bool wantDirectory = false;
    if (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
        wantDirectory = true;
    }
    if (path.size() == 1) return FileKind::kDirectory;  // "/" (or "//")
    const std::size_t hash =
        pathHash != kNoHash && path.size() == given ? pathHash : HashName(path);
    if (FileKind kind = FindListed(path, hash); kind != FileKind::kNone) {
        return wantDirectory && kind != FileKind::kDirectory ? FileKind::kNone : kind;
    }

    // Start in the deepest directory of the path that a lookup has reached before (usually
    // the last name's own directory), else at "/".
    std::size_t cut = path.rfind('/');
    Dir* dir = DeepestReached(path, &cut);

    for (std::size_t at = cut + 1;;) {
        std::size_t slash = path.find('/', at);
        bool last = slash == std::string_view::npos;
        std::size_t end = last ? path.size() : slash;
        std::string_view name = path.substr(at, end - at);
        if (name.empty() || name == "." || name == "..") return AskStat(whole);
        if (!EnsureListed(dir)) return AskStat(whole);
        Entry* entry = dir->Find(name, HashName(name));
        if (entry == nullptr) return FileKind::kNone;
        std::uint8_t resolved = Resolve(entry, path.substr(0, end));
        FileKind kind = DecodeKind(resolved);
        if (last) {
            return wantDirectory && kind != FileKind::kDirectory ? FileKind::kNone : kind;
        }
        if (kind != FileKind::kDirectory) return FileKind::kNone;  // ENOTDIR, ENOENT
        if ((resolved & kThroughLink) != 0 && !Followed(path.substr(0, end))) {
            return AskStat(whole);
        }
        dir = ChildOf(entry, path.substr(0, end));
        at = end + 1;
    }
}
