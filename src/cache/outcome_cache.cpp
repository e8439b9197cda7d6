// The cache's SQL, all of it: one table of entries keyed by URL, its statements prepared once
// and reused with bound parameters, writes batched in transactions.
#include "cache/outcome_cache.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <utility>

namespace {

// The file's marks: application_id "VXLK", and the layout of the table below.
constexpr int kApplicationId = 0x56584C4B;
// Raise this when one of the CREATE texts below changes: a file marked with another number gets
// its tables rebuilt by MakeTable, and only the outcomes of layout 2 survive that.
constexpr int kLayout = 3;             // 2: permanent_url; 3: hosts
constexpr int kBusyTimeoutMs = 10000;  // how long a run waits for another run's write
constexpr std::size_t kBatch = 64;     // entries written in one transaction
constexpr std::int64_t kBatchSeconds = 1;

const char* const kCreate =
    "CREATE TABLE outcomes ("
    " key TEXT PRIMARY KEY NOT NULL,"
    " first_status INTEGER NOT NULL,"
    " final_status INTEGER NOT NULL,"
    " redirects INTEGER NOT NULL,"
    " moved_to TEXT NOT NULL,"
    " note TEXT NOT NULL,"
    " permanent_url TEXT NOT NULL,"
    " checked_at INTEGER NOT NULL) WITHOUT ROWID;"
    "CREATE INDEX outcomes_by_age ON outcomes(checked_at);";

// What was learnt about a host: each fact with its time (0: not known).
const char* const kCreateHosts =
    "CREATE TABLE hosts ("
    " host TEXT PRIMARY KEY NOT NULL,"
    " refuses_head_at INTEGER NOT NULL,"
    " pace_at INTEGER NOT NULL,"
    " window REAL NOT NULL,"
    " window_ceiling REAL NOT NULL,"
    " gap_seconds REAL NOT NULL,"
    " rate_ceiling REAL NOT NULL,"
    " confirmations INTEGER NOT NULL) WITHOUT ROWID;"
    // The URLs whose check did not end OK, whose HEAD was refused and whose GET told.
    "CREATE TABLE get_first ("
    " key TEXT PRIMARY KEY NOT NULL,"
    " checked_at INTEGER NOT NULL) WITHOUT ROWID;";

// The steady clock only measures distances, so a changed system time cannot hold up a flush.
// Fractions are cut off: 10.9 s and 11.0 s count as 10 and 11, so a distance of 1 can be much less
// than a full second.
std::int64_t SteadySeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct StatementFree {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFree>;

// How far an opened file can be used.
enum class FileState {
    kReady,    // ours (or new, and now ours)
    kDamaged,  // not a database, or a damaged one
    kForeign,  // another program's database
    kFailed,   // cannot be opened or read (rights, locks, ...)
};

// Extended result codes carry the basic code in their low byte: SQLITE_CORRUPT_INDEX is 779, and
// 779 & 0xff is 11, SQLITE_CORRUPT.
bool IsDamage(int rc) {
    rc &= 0xff;
    return rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB;
}

// The first column of the first row of a one-value statement as a number.
int QueryNumber(sqlite3* db, const char* sql, int* rc) {
    sqlite3_stmt* raw = nullptr;
    *rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
    // Owns the statement from here on, so every return finalises it; after a failed prepare raw is
    // null and nothing is freed.
    Statement s(raw);
    if (*rc != SQLITE_OK) return 0;
    *rc = sqlite3_step(s.get());
    if (*rc == SQLITE_ROW) {
        *rc = SQLITE_OK;
        return sqlite3_column_int(s.get(), 0);
    }
    // Without a row *rc stays SQLITE_DONE or the error, never SQLITE_OK, so callers can tell this
    // 0 from a stored 0.
    return 0;
}

std::string QueryText(sqlite3* db, const char* sql, int* rc) {
    sqlite3_stmt* raw = nullptr;
    *rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
    Statement s(raw);
    if (*rc != SQLITE_OK) return "";
    *rc = sqlite3_step(s.get());
    if (*rc != SQLITE_ROW) return "";
    *rc = SQLITE_OK;
    const unsigned char* text = sqlite3_column_text(s.get(), 0);
    return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

// Call this before anything else runs on db: sqlite3_errmsg tells of the latest call, and a
// ROLLBACK in between would replace the message.
FileState Fail(sqlite3* db, int rc, std::string* why) {
    *why = sqlite3_errmsg(db);
    return IsDamage(rc) ? FileState::kDamaged : FileState::kFailed;
}

// Makes a new file ours, or the tables of an older layout new (the outcomes of layout 2 are
// kept: it lacks only the hosts). Another run may do the same at once: the write transaction
// lets one of them do it, and the other sees it done.
FileState MakeTable(sqlite3* db, std::string* why) {
    // IMMEDIATE takes the write lock now, so the marks read next cannot change before the COMMIT.
    // OpenFile read them in an earlier transaction, and another run may have finished the same
    // work since; then the block below is skipped.
    int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return Fail(db, rc, why);
    const int id = QueryNumber(db, "PRAGMA application_id", &rc);
    const int layout = rc == SQLITE_OK ? QueryNumber(db, "PRAGMA user_version", &rc) : 0;
    const int objects =
        rc == SQLITE_OK ? QueryNumber(db, "SELECT count(*) FROM sqlite_schema", &rc) : 0;
    if (rc == SQLITE_OK && (id != kApplicationId || layout != kLayout)) {
        // Layout 2 with our id keeps its outcomes table; any other layout with our id that gets
        // here, older or newer, loses all three tables and starts empty.
        const bool keepOutcomes = id == kApplicationId && layout == 2;
        if (id == kApplicationId) {
            rc = sqlite3_exec(db,
                              keepOutcomes
                                  ? "DROP TABLE IF EXISTS hosts; DROP TABLE IF EXISTS get_first"
                                  : "DROP TABLE IF EXISTS outcomes; DROP TABLE IF EXISTS "
                                    "hosts; DROP TABLE IF EXISTS get_first",
                              nullptr, nullptr, nullptr);
        } else if (objects != 0) {
            // The file holds objects under a mark that is not ours: nothing has been written yet,
            // and the write lock must be given up.
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            return FileState::kForeign;
        }
        char marks[96];
        std::snprintf(marks, sizeof marks, "PRAGMA application_id = %d; PRAGMA user_version = %d",
                      kApplicationId, kLayout);
        if (rc == SQLITE_OK && !keepOutcomes) {
            rc = sqlite3_exec(db, kCreate, nullptr, nullptr, nullptr);
        }
        if (rc == SQLITE_OK) rc = sqlite3_exec(db, kCreateHosts, nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) rc = sqlite3_exec(db, marks, nullptr, nullptr, nullptr);
    }
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        FileState state = Fail(db, rc, why);
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return state;
    }
    return FileState::kReady;
}

// Opens path into *db and finds out whether it can serve as the cache.
FileState OpenFile(const std::string& path, sqlite3** db, std::string* why) {
    // Even a failed open hands over a connection, which Fail reads the message from; on every
    // state but kReady the caller has to close it.
    int rc = sqlite3_open_v2(path.c_str(), db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) return Fail(*db, rc, why);
    sqlite3_extended_result_codes(*db, 1);
    sqlite3_busy_timeout(*db, kBusyTimeoutMs);
    // Only reads until the file is known to be ours or new: another program's file is never
    // changed, not even its journal mode. Both marks are read in one transaction, so that a
    // run making the file ours at the same moment is seen either before or after.
    rc = sqlite3_exec(*db, "BEGIN", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return Fail(*db, rc, why);
    const int id = QueryNumber(*db, "PRAGMA application_id", &rc);
    const int objects =
        rc == SQLITE_OK ? QueryNumber(*db, "SELECT count(*) FROM sqlite_schema", &rc) : 0;
    if (rc != SQLITE_OK) {
        FileState state = Fail(*db, rc, why);
        sqlite3_exec(*db, "ROLLBACK", nullptr, nullptr, nullptr);
        return state;
    }
    sqlite3_exec(*db, "COMMIT", nullptr, nullptr, nullptr);
    if (id != kApplicationId && objects != 0) return FileState::kForeign;
    // Damage can show in two ways: as an error code, or as a normal row whose text is not "ok".
    // The second has no error code for Fail to judge, so it is tested by itself.
    const std::string check = QueryText(*db, "PRAGMA quick_check", &rc);
    if (rc != SQLITE_OK) return Fail(*db, rc, why);
    if (check != "ok") {
        *why = check;
        return FileState::kDamaged;
    }
    // WAL where the file system allows it; else the rollback journal, which is as safe.
    QueryText(*db, "PRAGMA journal_mode = WAL", &rc);
    sqlite3_exec(*db, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
    // rc is set anew here, so a refused WAL mode does not keep the file from being used; it goes
    // on with the journal mode it has.
    const int layout = QueryNumber(*db, "PRAGMA user_version", &rc);
    if (rc != SQLITE_OK) return Fail(*db, rc, why);
    if (id == kApplicationId && layout == kLayout) return FileState::kReady;
    return MakeTable(*db, why);
}

void CloseFile(sqlite3** db) {
    sqlite3_close_v2(*db);
    *db = nullptr;
}

}  // namespace

// Prepare fills these once; afterwards they are used only with lock_ held, because a prepared
// statement has one set of bindings and one current row for all its callers.
struct OutcomeCache::Statements {
    Statement get, put, prune, getHost, putHost, pruneHosts, getFirst, putGetFirst, pruneGetFirst,
        begin, commit, rollback;
};

OutcomeCache::OutcomeCache(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}

// Null means no cache and comes with a reason in *warning. A cache can come with a warning too,
// when a damaged file was replaced, so *warning counts in both cases.
std::unique_ptr<OutcomeCache> OutcomeCache::Open(const std::string& path, std::string* warning) {
    warning->clear();
    const std::string name = "The cache " + path;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        *warning = name + " is not a regular file: remote checks go on without it";
        return nullptr;
    }
    sqlite3* db = nullptr;
    std::string why;
    FileState state = OpenFile(path, &db, &why);
    std::string damage;
    if (state == FileState::kDamaged) {
        // Ours or not, a file that is no database any more is nobody's data: it is kept beside
        // the new one for a look, with the journal that belonged to it out of the way.
        CloseFile(&db);
        damage = why;
        // rename replaces an older .broken file, so only the latest damaged file is kept.
        const std::string aside = path + ".broken";
        if (std::rename(path.c_str(), aside.c_str()) != 0) {
            *warning = name + " is damaged (" + damage +
                       ") and cannot be moved aside: remote checks go on without it";
            return nullptr;
        }
        ::unlink((path + "-wal").c_str());
        ::unlink((path + "-shm").c_str());
        state = OpenFile(path, &db, &why);
        if (state == FileState::kReady) {
            *warning = name + " was damaged (" + damage + "): moved aside to " + aside +
                       ", a new one started";
        }
    }
    if (state == FileState::kForeign) {
        CloseFile(&db);
        *warning = name + " is another program's database: remote checks go on without it";
        return nullptr;
    }
    if (state != FileState::kReady) {
        CloseFile(&db);
        *warning = name + " cannot be used (" + why + "): remote checks go on without it";
        return nullptr;
    }
    // From here the cache owns db: when Prepare fails, its destructor closes the connection, after
    // the message has been read from it, so no CloseFile is needed.
    std::unique_ptr<OutcomeCache> cache(new OutcomeCache(db, path));
    if (!cache->Prepare()) {
        *warning =
            name + " cannot be used (" + sqlite3_errmsg(db) + "): remote checks go on without it";
        return nullptr;
    }
    cache->lastFlush_ = SteadySeconds();
    return cache;
}

// Needs the tables in place, since SQLite checks names when it compiles a statement. The && chain
// stops at the first failure, so sqlite3_errmsg still tells of that one when Open asks.
bool OutcomeCache::Prepare() {
    statements_ = std::make_unique<Statements>();
    auto prepare = [this](const char* sql, Statement* out) {
        sqlite3_stmt* raw = nullptr;
        const int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
        out->reset(raw);
        return rc == SQLITE_OK;
    };
    // Get and GetHost read these columns by position and FlushLocked binds by ?n, so a changed
    // order has to change there too. In the outcomes statements checked_at comes before
    // permanent_url, unlike in the table: columns 5 and 6, parameters 7 and 8.
    return prepare(
               "SELECT first_status, final_status, redirects, moved_to, note, checked_at, "
               "permanent_url FROM outcomes WHERE key = ?1 AND checked_at >= ?2",
               &statements_->get) &&
           prepare(
               "INSERT OR REPLACE INTO outcomes (key, first_status, final_status, redirects, "
               "moved_to, note, checked_at, permanent_url) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
               &statements_->put) &&
           prepare("DELETE FROM outcomes WHERE checked_at < ?1", &statements_->prune) &&
           prepare(
               "SELECT refuses_head_at, pace_at, window, window_ceiling, gap_seconds, "
               "rate_ceiling, confirmations FROM hosts WHERE host = ?1",
               &statements_->getHost) &&
           prepare(
               "INSERT OR REPLACE INTO hosts (host, refuses_head_at, pace_at, window, "
               "window_ceiling, gap_seconds, rate_ceiling, confirmations) "
               "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
               &statements_->putHost) &&
           prepare("DELETE FROM hosts WHERE max(refuses_head_at, pace_at) < ?1",
                   &statements_->pruneHosts) &&
           prepare("SELECT 1 FROM get_first WHERE key = ?1 AND checked_at >= ?2",
                   &statements_->getFirst) &&
           prepare("INSERT OR REPLACE INTO get_first (key, checked_at) VALUES (?1, ?2)",
                   &statements_->putGetFirst) &&
           prepare("DELETE FROM get_first WHERE checked_at < ?1", &statements_->pruneGetFirst) &&
           prepare("BEGIN IMMEDIATE", &statements_->begin) &&
           prepare("COMMIT", &statements_->commit) && prepare("ROLLBACK", &statements_->rollback);
}

OutcomeCache::~OutcomeCache() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        FlushLocked();
        statements_.reset();  // every statement before the connection
    }
    sqlite3_close_v2(db_);
}

// The caller holds lock_. Only the first reason is kept, and nothing here turns the cache on
// again: look-ups then miss, new entries are dropped, and the warning waits for TakeWarning.
void OutcomeCache::Stop(const std::string& why) {
    if (stopped_) return;
    stopped_ = true;
    pending_.clear();
    pendingHosts_.clear();
    pendingGetFirst_.clear();
    warning_ =
        "The cache " + path_ + " stopped working (" + why + "): remote checks go on without it";
}

// Nothing comes back alike for a key that is absent, one checked before notBefore, a busy file and
// a stopped cache. Entries still queued by Put are not looked at; they can be found after the next
// flush.
std::optional<CachedCheck> OutcomeCache::Get(const std::string& key, std::int64_t notBefore) {
    std::lock_guard<std::mutex> guard(lock_);
    if (stopped_) return std::nullopt;
    sqlite3_stmt* s = statements_->get.get();
    sqlite3_reset(s);
    sqlite3_bind_text(s, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(s, 2, notBefore);
    const int rc = sqlite3_step(s);
    std::optional<CachedCheck> found;
    if (rc == SQLITE_ROW) {
        CachedCheck c;
        c.firstStatus = static_cast<long>(sqlite3_column_int64(s, 0));
        c.finalStatus = static_cast<long>(sqlite3_column_int64(s, 1));
        c.redirects = sqlite3_column_int(s, 2);
        auto text = [s](int column) {
            const unsigned char* t = sqlite3_column_text(s, column);
            return t != nullptr ? std::string(reinterpret_cast<const char*>(t)) : std::string();
        };
        c.movedTo = text(3);
        c.note = text(4);
        c.checkedAt = sqlite3_column_int64(s, 5);
        c.permanentURL = text(6);
        found = std::move(c);
    } else if (rc != SQLITE_DONE && (rc & 0xff) != SQLITE_BUSY) {
        // A lock held too long costs one reuse; anything else stops the cache.
        Stop(sqlite3_errmsg(db_));
    }
    // After a row the SELECT is still running and holds a read of the file open; the reset ends
    // it. Clearing the bindings drops the copy of the key.
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    return found;
}

void OutcomeCache::Put(const std::string& key, const CachedCheck& check) {
    std::lock_guard<std::mutex> guard(lock_);
    if (stopped_) return;
    // The same key may be queued twice: rows are written in this order with INSERT OR REPLACE, so
    // the later one stands.
    pending_.emplace_back(key, check);
    // No timer writes the queue: a Put that finds 64 entries, or the last flush a second back,
    // does so itself, and what is left waits for another call or the destructor.
    if (pending_.size() >= kBatch || SteadySeconds() - lastFlush_ >= kBatchSeconds) FlushLocked();
}

std::optional<CachedHost> OutcomeCache::GetHost(const std::string& host, std::int64_t notBefore) {
    std::lock_guard<std::mutex> guard(lock_);
    if (stopped_) return std::nullopt;
    sqlite3_stmt* s = statements_->getHost.get();
    sqlite3_reset(s);
    sqlite3_bind_text(s, 1, host.data(), static_cast<int>(host.size()), SQLITE_TRANSIENT);
    // The query has no time limit, unlike Get's, because one row holds two facts of different age;
    // they are judged one by one below.
    const int rc = sqlite3_step(s);
    std::optional<CachedHost> found;
    if (rc == SQLITE_ROW) {
        CachedHost h;
        h.refusesHeadAt = sqlite3_column_int64(s, 0);
        h.paceAt = sqlite3_column_int64(s, 1);
        h.window = sqlite3_column_double(s, 2);
        h.windowCeiling = sqlite3_column_double(s, 3);
        h.gapSeconds = sqlite3_column_double(s, 4);
        h.rateCeiling = sqlite3_column_double(s, 5);
        h.confirmations = sqlite3_column_int(s, 6);
        // With notBefore 300, a row of refusesHeadAt 100 and paceAt 500 comes back with 0 and 500.
        // With paceAt 200 both would become 0 and the host would count as not known.
        if (h.refusesHeadAt < notBefore) h.refusesHeadAt = 0;
        if (h.paceAt < notBefore) h.paceAt = 0;
        if (h.refusesHeadAt > 0 || h.paceAt > 0) found = h;
    } else if (rc != SQLITE_DONE && (rc & 0xff) != SQLITE_BUSY) {
        Stop(sqlite3_errmsg(db_));
    }
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    return found;
}

void OutcomeCache::PutHost(const std::string& host, const CachedHost& facts) {
    std::lock_guard<std::mutex> guard(lock_);
    if (stopped_) return;
    pendingHosts_.emplace_back(host, facts);
    // Hosts are flushed by time alone; their number starts no flush.
    if (SteadySeconds() - lastFlush_ >= kBatchSeconds) FlushLocked();
}

bool OutcomeCache::AsksGetFirst(const std::string& key, std::int64_t notBefore) {
    std::lock_guard<std::mutex> guard(lock_);
    if (stopped_) return false;
    sqlite3_stmt* s = statements_->getFirst.get();
    sqlite3_reset(s);
    sqlite3_bind_text(s, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(s, 2, notBefore);
    const int rc = sqlite3_step(s);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE && (rc & 0xff) != SQLITE_BUSY) {
        Stop(sqlite3_errmsg(db_));
    }
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    // The row's presence is the whole answer, and rc still holds it after the reset. A busy file
    // counts as no.
    return rc == SQLITE_ROW;
}

void OutcomeCache::PutGetFirst(const std::string& key, std::int64_t checkedAt) {
    std::lock_guard<std::mutex> guard(lock_);
    if (stopped_) return;
    pendingGetFirst_.emplace_back(key, checkedAt);
    if (pendingGetFirst_.size() >= kBatch || SteadySeconds() - lastFlush_ >= kBatchSeconds) {
        FlushLocked();
    }
}

void OutcomeCache::Flush() {
    std::lock_guard<std::mutex> guard(lock_);
    FlushLocked();
}

// The caller holds lock_. The three queues go into one transaction and are emptied only after its
// COMMIT, so a flush is written whole or not at all.
void OutcomeCache::FlushLocked() {
    if (stopped_ || (pending_.empty() && pendingHosts_.empty() && pendingGetFirst_.empty())) {
        return;
    }
    // Set before the attempt, so a flush that finds the file busy also restarts the clock that
    // PutHost and the others go by.
    lastFlush_ = SteadySeconds();
    auto run = [](sqlite3_stmt* s) {
        const int rc = sqlite3_step(s);
        sqlite3_reset(s);
        return rc;
    };
    int rc = run(statements_->begin.get());
    if ((rc & 0xff) == SQLITE_BUSY)
        return;  // another run writes: the entries wait for the next try
    if (rc != SQLITE_DONE) {
        Stop(sqlite3_errmsg(db_));
        return;
    }
    sqlite3_stmt* put = statements_->put.get();
    for (const auto& [key, c] : pending_) {
        sqlite3_bind_text(put, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(put, 2, c.firstStatus);
        sqlite3_bind_int64(put, 3, c.finalStatus);
        sqlite3_bind_int(put, 4, c.redirects);
        sqlite3_bind_text(put, 5, c.movedTo.data(), static_cast<int>(c.movedTo.size()),
                          SQLITE_TRANSIENT);
        sqlite3_bind_text(put, 6, c.note.data(), static_cast<int>(c.note.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(put, 7, c.checkedAt);
        sqlite3_bind_text(put, 8, c.permanentURL.data(), static_cast<int>(c.permanentURL.size()),
                          SQLITE_TRANSIENT);
        rc = run(put);
        sqlite3_clear_bindings(put);
        if (rc != SQLITE_DONE) break;
    }
    sqlite3_stmt* putHost = statements_->putHost.get();
    // rc still holds SQLITE_DONE from BEGIN when pending_ is empty, so hosts alone are written
    // too; after a failed row this loop and the next do nothing.
    for (std::size_t i = 0; rc == SQLITE_DONE && i < pendingHosts_.size(); ++i) {
        const auto& [host, h] = pendingHosts_[i];
        sqlite3_bind_text(putHost, 1, host.data(), static_cast<int>(host.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(putHost, 2, h.refusesHeadAt);
        sqlite3_bind_int64(putHost, 3, h.paceAt);
        sqlite3_bind_double(putHost, 4, h.window);
        sqlite3_bind_double(putHost, 5, h.windowCeiling);
        sqlite3_bind_double(putHost, 6, h.gapSeconds);
        sqlite3_bind_double(putHost, 7, h.rateCeiling);
        sqlite3_bind_int(putHost, 8, h.confirmations);
        rc = run(putHost);
        sqlite3_clear_bindings(putHost);
    }
    sqlite3_stmt* putGetFirst = statements_->putGetFirst.get();
    for (std::size_t i = 0; rc == SQLITE_DONE && i < pendingGetFirst_.size(); ++i) {
        const auto& [key, at] = pendingGetFirst_[i];
        sqlite3_bind_text(putGetFirst, 1, key.data(), static_cast<int>(key.size()),
                          SQLITE_TRANSIENT);
        sqlite3_bind_int64(putGetFirst, 2, at);
        rc = run(putGetFirst);
        sqlite3_clear_bindings(putGetFirst);
    }
    if (rc == SQLITE_DONE) rc = run(statements_->commit.get());
    if (rc != SQLITE_DONE) {
        // Copied first, since the ROLLBACK would replace the message. Stop then empties the
        // queues: a failure after BEGIN, a busy one included, ends the cache's work.
        const std::string why = sqlite3_errmsg(db_);
        run(statements_->rollback.get());
        Stop(why);
        return;
    }
    pending_.clear();
    pendingHosts_.clear();
    pendingGetFirst_.clear();
}

// Removes outcomes with checked_at below olderThan, the ones a Get with the same limit would no
// longer return. Entries still queued are not touched.
unsigned long OutcomeCache::Prune(std::int64_t olderThan) {
    std::lock_guard<std::mutex> guard(lock_);
    if (stopped_) return 0;
    auto run = [olderThan](sqlite3_stmt* s) {
        sqlite3_bind_int64(s, 1, olderThan);
        const int rc = sqlite3_step(s);
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
        return rc;
    };
    int rc = run(statements_->prune.get());
    // Read before the next DELETE, which would set the count anew; removed rows of hosts and
    // get_first are not counted.
    const auto deleted = static_cast<unsigned long>(sqlite3_changes(db_));
    // Each DELETE is a transaction of its own, so the first stays done when a later one fails; the
    // result is then 0.
    if (rc == SQLITE_DONE) rc = run(statements_->pruneHosts.get());
    if (rc == SQLITE_DONE) rc = run(statements_->pruneGetFirst.get());
    if (rc == SQLITE_DONE) return deleted;
    if ((rc & 0xff) != SQLITE_BUSY) Stop(sqlite3_errmsg(db_));
    return 0;
}

// Hands the warning over once; the next call returns an empty string.
std::string OutcomeCache::TakeWarning() {
    std::lock_guard<std::mutex> guard(lock_);
    return std::exchange(warning_, std::string());
}
