// The cache file of remote check outcomes on disk: entries kept and read back, the age a read
// asks for, pruning, files that are no cache (each gives one warning and no crash), two
// connections sharing one file, and a writer process killed at any moment.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "cache/outcome_cache.h"
#include "support/temp_tree.h"

namespace {

CachedCheck Check(long status, std::int64_t at, const std::string& note = "HTTP status 200") {
    CachedCheck c;
    c.firstStatus = status;
    c.finalStatus = status;
    c.note = note;
    c.checkedAt = at;
    return c;
}

// Host facts whose every field can be told from n.
CachedHost Facts(std::int64_t n) {
    CachedHost h;
    h.refusesHeadAt = n;
    h.paceAt = n + 1;
    h.window = static_cast<double>(n % 32) + 1;
    h.windowCeiling = h.window + 1;
    h.gapSeconds = 0.5;
    h.rateCeiling = 20;
    h.confirmations = static_cast<int>(n % 7);
    return h;
}

// Runs sql on the file with a connection of its own; the first column of the first row.
std::string Query(const std::string& file, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string out = "(cannot open)";
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        out = "(error)";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK) {
            out = sqlite3_step(s) == SQLITE_ROW && sqlite3_column_text(s, 0) != nullptr
                      ? reinterpret_cast<const char*>(sqlite3_column_text(s, 0))
                      : "";
        }
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return out;
}

TEST(OutcomeCache, KeepsEntriesAcrossOpensAndReadsOnlyYoungEnoughOnes) {
    TempTree dir;
    const std::string file = dir.Path("cache.sqlite");
    std::string warning;
    {
        auto cache = OutcomeCache::Open(file, &warning);
        ASSERT_NE(cache, nullptr) << warning;
        EXPECT_EQ(warning, "");
        CachedCheck moved = Check(301, 1000);
        moved.finalStatus = 200;
        moved.redirects = 1;
        moved.movedTo = "http://h/new";
        moved.note = "redirected 1 time to http://h/new, 200";
        moved.permanentURL = "http://h/new";
        cache->Put("http://h/old", moved);
        cache->Put("http://h/ok", Check(200, 5000));
        cache->Put("http://h/ok", Check(200, 6000, "again"));  // the newer one replaces it
    }                                                          // closing writes what is pending
    auto cache = OutcomeCache::Open(file, &warning);
    ASSERT_NE(cache, nullptr) << warning;
    std::optional<CachedCheck> old = cache->Get("http://h/old", 1000);
    ASSERT_TRUE(old);
    EXPECT_EQ(old->firstStatus, 301);
    EXPECT_EQ(old->finalStatus, 200);
    EXPECT_EQ(old->redirects, 1);
    EXPECT_EQ(old->movedTo, "http://h/new");
    EXPECT_EQ(old->note, "redirected 1 time to http://h/new, 200");
    EXPECT_EQ(old->permanentURL, "http://h/new");
    EXPECT_FALSE(cache->Get("http://h/old", 1001));  // checked before what the read allows
    std::optional<CachedCheck> ok = cache->Get("http://h/ok", 0);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->note, "again");
    EXPECT_FALSE(cache->Get("http://h/other", 0));
    // A key that would change a statement if it were pasted into one is only a key.
    const std::string hostile = "http://h/'); DROP TABLE outcomes; --";
    cache->Put(hostile, Check(200, 7000));
    cache->Flush();
    EXPECT_TRUE(cache->Get(hostile, 0));
    EXPECT_EQ(cache->Prune(5500), 1u);  // the entry of 1000
    EXPECT_FALSE(cache->Get("http://h/old", 0));
    EXPECT_TRUE(cache->Get("http://h/ok", 0));
    EXPECT_EQ(cache->TakeWarning(), "");
    EXPECT_EQ(Query(file, "PRAGMA journal_mode"), "wal");
}

// What was learnt of a host is kept beside the outcomes: each fact read back only while young
// enough, the whole row replaced by a later put, a host name that reads as SQL only a name,
// and a host whose every fact is old pruned with the old entries; so are the URLs to be asked
// with GET at once.
TEST(OutcomeCache, KeepsWhatWasLearntOfEachHost) {
    TempTree dir;
    const std::string file = dir.Path("hosts.sqlite");
    std::string warning;
    {
        auto cache = OutcomeCache::Open(file, &warning);
        ASSERT_NE(cache, nullptr) << warning;
        CachedHost refuses;
        refuses.refusesHeadAt = 1000;
        cache->PutHost("https://refuses.example:443", refuses);
        cache->PutHost("https://paced.example:443", Facts(5000));
        cache->PutHost("https://paced.example:443", Facts(6000));  // replaces it
    }
    auto cache = OutcomeCache::Open(file, &warning);
    ASSERT_NE(cache, nullptr) << warning;
    std::optional<CachedHost> paced = cache->GetHost("https://paced.example:443", 0);
    ASSERT_TRUE(paced);
    const CachedHost want = Facts(6000);
    EXPECT_EQ(paced->refusesHeadAt, want.refusesHeadAt);
    EXPECT_EQ(paced->paceAt, want.paceAt);
    EXPECT_EQ(paced->window, want.window);
    EXPECT_EQ(paced->windowCeiling, want.windowCeiling);
    EXPECT_EQ(paced->gapSeconds, want.gapSeconds);
    EXPECT_EQ(paced->rateCeiling, want.rateCeiling);
    EXPECT_EQ(paced->confirmations, want.confirmations);
    // The refusal of HEAD at 6000 is too old for this read, the pace of 6001 is not.
    paced = cache->GetHost("https://paced.example:443", 6001);
    ASSERT_TRUE(paced);
    EXPECT_EQ(paced->refusesHeadAt, 0);
    EXPECT_EQ(paced->paceAt, 6001);
    EXPECT_FALSE(cache->GetHost("https://paced.example:443", 6002));
    ASSERT_TRUE(cache->GetHost("https://refuses.example:443", 1000));
    EXPECT_EQ(cache->GetHost("https://refuses.example:443", 1000)->paceAt, 0);
    EXPECT_FALSE(cache->GetHost("https://other.example:443", 0));
    const std::string hostile = "https://h'); DROP TABLE hosts; --:443";
    cache->PutHost(hostile, Facts(7000));
    cache->Flush();
    EXPECT_TRUE(cache->GetHost(hostile, 0));
    // The URLs whose HEAD was refused before they failed: the same ages, the same pruning.
    cache->PutGetFirst("http://h/gone", 3000);
    cache->PutGetFirst(hostile, 9000);
    cache->Flush();
    EXPECT_TRUE(cache->AsksGetFirst("http://h/gone", 3000));
    EXPECT_FALSE(cache->AsksGetFirst("http://h/gone", 3001));
    EXPECT_FALSE(cache->AsksGetFirst("http://h/other", 0));
    EXPECT_EQ(cache->Prune(5500), 0u);  // no outcome; the host of 1000 and the URL of 3000 go
    EXPECT_FALSE(cache->GetHost("https://refuses.example:443", 0));
    EXPECT_TRUE(cache->GetHost("https://paced.example:443", 0));
    EXPECT_FALSE(cache->AsksGetFirst("http://h/gone", 0));
    EXPECT_TRUE(cache->AsksGetFirst(hostile, 0));
    EXPECT_EQ(cache->TakeWarning(), "");
}

// A cache of the layout before the hosts were kept opens without a word, with its outcomes,
// and keeps hosts from then on.
TEST(OutcomeCache, AnOlderCacheKeepsItsOutcomesAndGainsHosts) {
    TempTree dir;
    const std::string file = dir.Path("older.sqlite");
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "CREATE TABLE outcomes (key TEXT PRIMARY KEY NOT NULL,"
                               " first_status INTEGER NOT NULL, final_status INTEGER NOT NULL,"
                               " redirects INTEGER NOT NULL, moved_to TEXT NOT NULL,"
                               " note TEXT NOT NULL, permanent_url TEXT NOT NULL,"
                               " checked_at INTEGER NOT NULL) WITHOUT ROWID;"
                               "INSERT INTO outcomes VALUES ('http://h/kept', 200, 200, 0, '',"
                               " 'HTTP status 200', '', 100);"
                               "PRAGMA application_id = 1448627275; PRAGMA user_version = 2;",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    std::string warning;
    auto cache = OutcomeCache::Open(file, &warning);
    ASSERT_NE(cache, nullptr) << warning;
    EXPECT_EQ(warning, "");
    EXPECT_TRUE(cache->Get("http://h/kept", 0));
    cache->PutHost("https://h:443", Facts(10));
    cache->Flush();
    EXPECT_TRUE(cache->GetHost("https://h:443", 0));
    EXPECT_EQ(cache->TakeWarning(), "");
}

// Files that are no cache of ours: each gives one warning and the run goes on; a damaged one
// is moved aside and a new cache started, another program's database is never changed.
TEST(OutcomeCache, AFileThatIsNoCacheGivesOneWarning) {
    TempTree dir;
    // A real cache with entries, to cut short.
    const std::string good = dir.Path("good.sqlite");
    {
        std::string warning;
        auto cache = OutcomeCache::Open(good, &warning);
        ASSERT_NE(cache, nullptr);
        for (int i = 0; i < 500; ++i) {
            cache->Put("http://h/" + std::to_string(i), Check(200, 100, std::string(200, 'n')));
            if (i % 10 == 0) cache->PutHost("https://h" + std::to_string(i) + ":443", Facts(i));
        }
    }
    Query(good, "PRAGMA wal_checkpoint(TRUNCATE)");
    const std::string whole = ReadWholeFile(good);
    ASSERT_GT(whole.size(), 8192u);
    // Another program's database: a table of its own.
    const std::string foreign = dir.Path("foreign.sqlite");
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(foreign.c_str(), &db), SQLITE_OK);
        sqlite3_exec(db,
                     "CREATE TABLE moz_places(id INTEGER PRIMARY KEY, url TEXT);"
                     "INSERT INTO moz_places(url) VALUES ('http://kept');",
                     nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    const std::string foreignBytes = ReadWholeFile(foreign);
    dir.Write("truncated.sqlite", whole.substr(0, whole.size() / 2));
    dir.Write("header-only.sqlite", whole.substr(0, 60));
    dir.Write("text.sqlite", "this is a text file, not a database\n");
    dir.Write("a-directory.sqlite/", "");

    struct Row {
        std::string name;
        bool works;          // a cache is there after the warning (a new one)
        std::string saying;  // part of the warning
    } rows[] = {
        {"truncated.sqlite", true, "moved aside to"},
        {"header-only.sqlite", true, "moved aside to"},
        {"text.sqlite", true, "moved aside to"},
        {"foreign.sqlite", false, "is another program's database"},
        {"a-directory.sqlite", false, "is not a regular file"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string file = dir.Path(row.name);
        std::string warning;
        auto cache = OutcomeCache::Open(file, &warning);
        EXPECT_NE(warning.find(row.saying), std::string::npos) << warning;
        EXPECT_EQ(warning.find('\n'), std::string::npos) << warning;  // one line
        EXPECT_EQ(warning.rfind("The cache " + file, 0), 0u) << warning;
        ASSERT_EQ(cache != nullptr, row.works);
        if (!row.works) continue;
        EXPECT_TRUE(dir.Exists(row.name + ".broken"));
        cache->Put("http://h/new", Check(200, 1));
        cache->PutHost("https://h:443", Facts(1));
        cache->PutGetFirst("http://h/gone", 1);
        cache->Flush();
        EXPECT_TRUE(cache->Get("http://h/new", 0));
        EXPECT_TRUE(cache->GetHost("https://h:443", 0));
        EXPECT_TRUE(cache->AsksGetFirst("http://h/gone", 0));
        cache.reset();
        // The new file opens without a word.
        EXPECT_NE(OutcomeCache::Open(file, &warning), nullptr);
        EXPECT_EQ(warning, "");
    }
    EXPECT_EQ(ReadWholeFile(foreign), foreignBytes);
    EXPECT_EQ(Query(foreign, "SELECT url FROM moz_places"), "http://kept");
}

// A cache that cannot be created (its folder is a file) is a warning too, also for root.
TEST(OutcomeCache, AFileThatCannotBeCreatedGivesOneWarning) {
    TempTree dir;
    dir.Write("plain-file", "x");
    std::string warning;
    auto cache = OutcomeCache::Open(dir.Path("plain-file/cache.sqlite"), &warning);
    EXPECT_EQ(cache, nullptr);
    EXPECT_EQ(warning, "The cache " + dir.Path("plain-file/cache.sqlite") +
                           " cannot be used (unable to open database file): remote checks go on "
                           "without it");
}

// Two connections, as two runs have, write into one file at the same time: every entry of
// both is there.
TEST(OutcomeCache, TwoWritersShareOneFile) {
    TempTree dir;
    const std::string file = dir.Path("shared.sqlite");
    auto write = [&](const std::string& prefix) {
        std::string warning;
        auto cache = OutcomeCache::Open(file, &warning);
        ASSERT_NE(cache, nullptr) << warning;
        for (int i = 0; i < 400; ++i) {
            cache->Put(prefix + std::to_string(i), Check(200, 10));
            if (i % 4 == 0) cache->PutHost(prefix + std::to_string(i) + ":443", Facts(i));
            if (i % 50 == 0) cache->Flush();
        }
        cache->Flush();
        EXPECT_EQ(cache->TakeWarning(), "");
    };
    std::thread a(write, "http://a/");
    std::thread b(write, "http://b/");
    a.join();
    b.join();
    EXPECT_EQ(Query(file, "SELECT count(*) FROM outcomes"), "800");
    EXPECT_EQ(Query(file, "SELECT count(*) FROM hosts"), "200");
}

// A process that writes entries and host facts is killed (SIGKILL) at moments spread over its
// work; after each kill the file opens without a warning and every entry and host in it is
// whole.
TEST(OutcomeCache, AWriterKilledAtAnyMomentLeavesWholeEntries) {
    TempTree dir;
    const std::string file = dir.Path("killed.sqlite");
    long entries = 0;
    long hosts = 0;
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[0]);
            std::string warning;
            auto cache = OutcomeCache::Open(file, &warning);
            if (!cache) _exit(3);
            (void)!write(ready[1], "r", 1);
            // Entries whose every field can be told from the key: a torn one would show.
            for (long i = 0;; ++i) {
                const std::string key =
                    "http://h/" + std::to_string(round) + "/" + std::to_string(i);
                CachedCheck c = Check(200, i, "note of " + key + std::string(i % 300, '.'));
                c.movedTo = key + "/moved";
                c.redirects = static_cast<int>(key.size());
                cache->Put(key, c);
                if (i % 3 == 0) {
                    CachedHost h = Facts(i);
                    h.window = static_cast<double>(key.size());
                    h.windowCeiling = h.window + 1;
                    cache->PutHost(key + ":443", h);
                }
                if (i % 5 == 0) cache->PutGetFirst(key + "/gone", i);
                if (i % 7 == 0) cache->Flush();
            }
        }
        close(ready[1]);
        char byte = 0;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        close(ready[0]);
        std::this_thread::sleep_for(std::chrono::milliseconds(3 + 17 * round));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));

        std::string warning;
        auto cache = OutcomeCache::Open(file, &warning);
        ASSERT_NE(cache, nullptr) << warning;
        EXPECT_EQ(warning, "");
        EXPECT_EQ(Query(file, "PRAGMA integrity_check"), "ok");
        EXPECT_EQ(Query(file,
                        "SELECT count(*) FROM outcomes WHERE moved_to != key || '/moved' OR "
                        "redirects != length(key) OR substr(note, 1, 8 + length(key)) != "
                        "'note of ' || key OR length(note) != 8 + length(key) + checked_at % 300"),
                  "0");
        EXPECT_EQ(Query(file,
                        "SELECT count(*) FROM hosts WHERE window != length(host) - 4 OR "
                        "pace_at != refuses_head_at + 1 OR window_ceiling != window + 1 OR "
                        "confirmations != refuses_head_at % 7 OR gap_seconds != 0.5 OR "
                        "rate_ceiling != 20"),
                  "0");
        EXPECT_EQ(Query(file,
                        "SELECT count(*) FROM get_first WHERE substr(key, -5) != '/gone' OR "
                        "checked_at % 5 != 0"),
                  "0");
        const long now = std::stol(Query(file, "SELECT count(*) FROM outcomes"));
        const long hostsNow = std::stol(Query(file, "SELECT count(*) FROM hosts"));
        EXPECT_GE(now, entries);  // nothing written before is lost
        EXPECT_GE(hostsNow, hosts);
        entries = now;
        hosts = hostsNow;
    }
    EXPECT_GT(entries, 0);
    EXPECT_GT(hosts, 0);
}

}  // namespace
