// What exists at a path, answered from directory listings kept in memory instead of one stat()
// per path. Shared by the threads of one walk.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/large_pages.h"

// What a lookup on disk found. The numbers are the described ones.
enum class FileKind : int { kNone = 0, kDirectory = 1, kFile = 2 };

// Answers "what is at this path" exactly as stat() does (symbolic links followed; anything
// that is not a directory, a FIFO or a device too, is a file; kNone when stat() fails), from
// an index built lazily: the first lookup that passes through a directory lists it once
// (names and types) and keeps the directory by its path. A later lookup finds the deepest
// directory of its path that was reached before (usually the last name's own directory: one
// hash of the path up to its last "/"), then looks the remaining names up in the listings, one
// hash lookup each, with no system call and no allocation. The disk is taken not to change
// while the index lives.
//
// A relative path is looked up below the working directory the index was made in (the process
// does not change it during a walk). Names the listings cannot answer are asked of stat() and
// the answer kept, once per distinct path: a relative path when the working directory is not
// known, one with an empty, "." or ".." component or of PATH_MAX bytes or more,
// one that goes on through a symbolic link to a directory (but for the links among the
// components of FollowLinksAlong's folder), and one below a directory that this process may not
// list or search. An entry whose type is a symbolic link (or unknown) is
// resolved by one stat() of that entry, kept with it. Memory grows with the directories
// lookups pass through (their entries and their paths) and with the distinct paths asked of
// stat(), never with the number of lookups.
//
// Every name a listing gives with its type (not a symbolic link) is also kept by its whole path
// in one table, so that most lookups, of a name whose directory was listed before, cost one
// hash of the path and one probe instead of a walk down its directories.
//
// Find may be called by any number of threads at once. A listed directory is never changed
// again, so lookups through listed directories and in the table of paths take no lock; listing
// a directory and keeping a stat() answer do.
class TreeIndex {
  public:
    TreeIndex();
    ~TreeIndex();
    TreeIndex(const TreeIndex&) = delete;
    TreeIndex& operator=(const TreeIndex&) = delete;

    // What stat(path) says; the path ends at its first NUL, as for stat(). No hidden-name rule
    // (FindFileDir keeps that).
    [[nodiscard]] FileKind Find(std::string_view path);
    // The same, with the PathHash of path made already by the caller (kNoHash: none made).
    [[nodiscard]] FileKind Find(std::string_view path, std::size_t pathHash);
    static constexpr std::size_t kNoHash = static_cast<std::size_t>(-1);
    // The names of the directory dirPath (absolute, or relative as Find takes it; a trailing
    // "/" allowed) as its listing gave them, "." and ".." left out, in no order, appended to
    // *names; the directory is listed into the index first when it was not. False, with
    // nothing appended, when the index cannot answer for it: a path that goes through a
    // symbolic link or holds an empty, "." or ".." component, a directory this process may not
    // list or search, or one whose listing failed part of the way (the caller lists it itself).
    // Views into the index: valid while it lives.
    [[nodiscard]] bool ListNames(std::string_view dirPath, std::vector<std::string_view>* names);
    // Lets lookups of paths that begin with dir (absolute, or relative as Find takes it) go
    // through the symbolic links among dir's own names, as if they were directories: a walk
    // given a name with a link in it (a site folder that is a link) then gets every answer from
    // listings instead of stat(). Links below dir are still asked of stat(). One dir at a time;
    // to be called before lookups on other threads begin.
    void FollowLinksAlong(std::string_view dir);
    // Asks the processor to fetch what Find of an absolute path will read in the table of
    // paths: its slot (near = false), or also the path the slot holds (after an earlier call).
    // Changes nothing; for a caller that looks many paths up together.
    void Prefetch(std::string_view path, bool near) const;
    // The same for an absolute path without a trailing "/", by the PathHash the caller made of
    // it (and may use again: the table of texts takes the same hash).
    void Prefetch(std::size_t pathHash, bool near) const;
    // The hash the table of paths keys a path by: the standard library's.
    static std::size_t PathHash(std::string_view path) {
        return std::hash<std::string_view>()(path);
    }
    // Whether a path's PathHash may stand for it in Prefetch(pathHash, near) and Find(path,
    // pathHash): absolute, without a trailing "/".
    static bool HashesAsItStands(std::string_view path) {
        return path.size() > 1 && path.front() == '/' && path.back() != '/';
    }

    // What the index holds and what it cost, for tests and measurements.
    struct Totals {
        std::size_t directoriesListed = 0;  // listings read (one per directory at most)
        std::size_t entries = 0;            // names held from those listings
        std::size_t statCalls = 0;          // stat() and lstat() calls made
        std::size_t pathsAskedOfStat = 0;   // distinct paths answered by stat() and kept
    };
    [[nodiscard]] Totals Counts() const;

  private:
    struct Dir;
    struct Entry;
    struct DirTable;
    struct PathTable;
    // Not noexcept: the table then keeps each name's hash, instead of hashing every name it
    // passes again.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const {
            return std::hash<std::string_view>()(s);
        }
    };
    using Answers = std::unordered_map<std::string, FileKind, NameHash, std::equal_to<>>;

    bool EnsureListed(Dir* dir);
    // The listed Dir of an absolute directory path without a trailing "/", reached through
    // directories only; null when there is none (see ListNames).
    Dir* ListedDirAt(std::string_view path);
    // Whether the directory path dirPath is dir or one above it in FollowLinksAlong(dir).
    bool Followed(std::string_view dirPath) const;
    // The kind of an absolute path (no "." or ".." in it, no trailing "/") from the table of
    // paths; kNone when the table does not hold it (the walk down the directories decides).
    FileKind FindListed(std::string_view path, std::size_t hash) const;
    // Keeps the paths of a directory's names whose kind its listing gave.
    void KeepListedPaths(const Dir& dir);
    std::uint8_t Resolve(Entry* entry, std::string_view entryPath);
    Dir* ChildOf(Entry* entry, std::string_view dirPath);
    // The deepest directory reached before among path's first cut bytes and the shorter
    // prefixes that end before a "/" (else "/"); *cut receives where its path ends in path.
    Dir* DeepestReached(std::string_view path, std::size_t* cut) const;
    FileKind AskStat(std::string_view path);

    // The working directory when the index was made (getcwd: no symbolic link in it), so that a
    // relative path is looked up as the absolute one it names; empty when it cannot be used.
    std::string workingDir_;
    std::string followed_;  // FollowLinksAlong's dir, absolute; empty for none
    std::unique_ptr<Dir> root_;
    // Chosen by directory: listings of others go on (a thread waits for one of another
    // directory only when the two share a lock, one time in 64).
    std::array<std::mutex, 64> listLocks_;
    // Every directory reached, by its path, so that a lookup starts in the deepest one its
    // path names instead of at "/". Read without a lock; grown under dirsLock_.
    std::atomic<DirTable*> dirs_{nullptr};
    std::mutex dirsLock_;
    std::vector<std::unique_ptr<DirTable>> tables_;  // the current one last
    std::size_t dirCount_ = 0;
    // The table of paths and the bytes of its paths (pieces of 2 MiB in large pages where the
    // system gives them, never moved); read without a lock, written under pathsLock_.
    static constexpr std::size_t kPathPieces = 512;
    std::atomic<PathTable*> paths_{nullptr};
    std::array<std::atomic<char*>, kPathPieces> pathPieces_{};
    std::mutex pathsLock_;
    std::vector<std::unique_ptr<PathTable>> pathTables_;  // the current one last
    std::vector<LargeBuffer> pathBytes_;
    std::size_t pathUsed_ = 0;  // bytes of the last piece taken
    std::size_t pathCount_ = 0;
    mutable std::shared_mutex answersLock_;
    Answers answers_;
    std::atomic<std::size_t> listed_{0};
    std::atomic<std::size_t> entries_{0};
    std::atomic<std::size_t> statCalls_{0};
};
