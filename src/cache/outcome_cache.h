// The outcomes of remote checks kept between runs, in one SQLite file, and what was learnt
// about their hosts (which refuse HEAD, the pace a host that refused requests was left at) and
// about the URLs that failed (which must be asked with GET at once). A cache is only a cache:
// a file that will not open, is damaged or belongs to another program gives one warning, and
// the run goes on without it; a damaged file of ours is moved aside and started afresh.
//
// The file is in WAL mode (a rollback journal where WAL cannot be had), every write is part of
// a transaction, so a process killed at any moment leaves whole entries only; writes are
// batched, and a busy timeout lets two runs share one file.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct sqlite3;

// What one check gave, as the cache keeps it.
struct CachedCheck {
    long firstStatus = 0;
    long finalStatus = 0;
    int redirects = 0;
    std::string movedTo;
    std::string note;
    // Where permanent redirects (301, 308) that ended well led; empty when there were none.
    std::string permanentURL;
    std::int64_t checkedAt = 0;  // seconds since the epoch (UTC)
};

// What the checker learnt about one host (a scheme, host and port) in an earlier run, as the
// cache keeps it: each fact with the time it was learnt, 0 when it was not.
struct CachedHost {
    std::int64_t refusesHeadAt = 0;  // the host refused HEAD (it gets GET only)
    std::int64_t paceAt = 0;         // the host refused requests: the pace it was left at
    double window = 0;               // requests in flight allowed
    double windowCeiling = 0;        // in flight when it refused the number; 0: never
    double gapSeconds = 0;           // between two starts
    double rateCeiling = 0;          // requests a second when it refused the rate; 0: never
    int confirmations = 0;           // times the same window was refused again
};

class OutcomeCache {
  public:
    // Opens the cache at path, creating it when it is missing. Null when it cannot be used;
    // *warning then says why. A damaged file of this program is moved aside to path +
    // ".broken" and a new one made: the cache then works and *warning says so. Empty
    // *warning when all went well.
    static std::unique_ptr<OutcomeCache> Open(const std::string& path, std::string* warning);

    // Writes what is still pending.
    ~OutcomeCache();
    OutcomeCache(const OutcomeCache&) = delete;
    OutcomeCache& operator=(const OutcomeCache&) = delete;

    // The entry of key checked at notBefore or later; nothing when there is none, or when the
    // cache has stopped working.
    std::optional<CachedCheck> Get(const std::string& key, std::int64_t notBefore);
    // Records check under key, replacing an older entry. Written with the next batch.
    void Put(const std::string& key, const CachedCheck& check);
    // Writes the pending entries in one transaction now.
    void Flush();
    // Deletes the entries checked before olderThan, and the hosts whose every fact is older;
    // the number of entries.
    unsigned long Prune(std::int64_t olderThan);

    // The facts about host learnt at notBefore or later (each older one zeroed); nothing when
    // there is none, or when the cache has stopped working.
    std::optional<CachedHost> GetHost(const std::string& host, std::int64_t notBefore);
    // Records the facts about host, replacing what was kept. Written with the next batch.
    void PutHost(const std::string& host, const CachedHost& facts);

    // Whether the check of key that did not end OK, at notBefore or later, had its HEAD
    // refused and its GET told the outcome: the next check of it asks GET at once.
    bool AsksGetFirst(const std::string& key, std::int64_t notBefore);
    // Records that of key, checked at checkedAt. Written with the next batch.
    void PutGetFirst(const std::string& key, std::int64_t checkedAt);

    // Why the cache stopped working during the run (a read or write failed); empty while it
    // works. Given once: later calls return an empty text.
    std::string TakeWarning();

  private:
    struct Statements;
    OutcomeCache(sqlite3* db, std::string path);
    bool Prepare();
    void FlushLocked();
    void Stop(const std::string& why);

    std::mutex lock_;
    sqlite3* db_;
    std::string path_;
    std::unique_ptr<Statements> statements_;
    std::vector<std::pair<std::string, CachedCheck>> pending_;
    std::vector<std::pair<std::string, CachedHost>> pendingHosts_;
    std::vector<std::pair<std::string, std::int64_t>> pendingGetFirst_;
    std::int64_t lastFlush_ = 0;  // steady seconds of the last write
    bool stopped_ = false;
    std::string warning_;
};
