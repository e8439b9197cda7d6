// The answer policy, the cache between runs and the per-host options of the remote checker,
// against scripted servers on 127.0.0.1 whose requests are counted and read.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cache/outcome_cache.h"
#include "net/answer_policy.h"
#include "net/remote_checker.h"
#include "net/url_exclusions.h"
#include "remote_outcome.h"
#include "support/search_fixture.h"
#include "support/temp_tree.h"
#include "support/test_servers.h"

namespace {

using Request = ScriptedServer::Request;
using Stop = const std::atomic<bool>&;

// A server that answers by path: the answers of the table below, and 404 for the rest.
ScriptedServer::Handler ByPath() {
    return [](int fd, const Request& r, Stop stop) {
        static const std::map<std::string, std::string> answers = {
            {"/ok", ScriptedAnswer(200)},
            {"/moved", ScriptedAnswer(301, "Location: /ok\r\n")},
            {"/forbidden", ScriptedAnswer(403)},
            {"/bot", ScriptedAnswer(403, "cf-mitigated: challenge\r\n")},
            {"/busy-bot", ScriptedAnswer(503, "cf-mitigated: challenge\r\n")},
            {"/unknown", ScriptedAnswer(999)},
            {"/limited", ScriptedAnswer(429, "Retry-After: 0\r\n")},
            {"/gone", ScriptedAnswer(404)},
            {"/error", ScriptedAnswer(500)},
        };
        auto it = answers.find(r.target);
        SendUnlessStopped(fd, it != answers.end() ? it->second : ScriptedAnswer(404), stop);
    };
}

RemoteOptions Options() {
    RemoteOptions options;
    options.timeoutSeconds = 5;
    return options;
}

// The outcomes of the paths on server, checked side by side on one checker.
std::map<std::string, RemoteOutcome> CheckAll(ScriptedServer& server,
                                              const std::vector<std::string>& paths,
                                              const RemoteOptions& options) {
    RemoteChecker checker(options);
    std::map<std::string, RemoteChecker::CheckId> ids;
    for (const std::string& p : paths) ids[p] = checker.Submit(server.Url(p));
    std::map<std::string, RemoteOutcome> out;
    for (const auto& [p, id] : ids) out[p] = Outcome(checker, id);
    return out;
}

// How many requests for path the server has received.
int RequestsFor(ScriptedServer& server, const std::string& path) {
    int n = 0;
    for (const Request& r : server.Received()) n += r.target == path ? 1 : 0;
    return n;
}

const char* Name(RemoteVerdict v) {
    switch (v) {
        case RemoteVerdict::kOK:
            return "ok";
        case RemoteVerdict::kNotBroken:
            return "not broken";
        case RemoteVerdict::kUnverified:
            return "unverified";
        case RemoteVerdict::kBroken:
            return "broken";
    }
    return "?";
}

TEST(AnswerPolicy, JudgesEachKindOfFinalAnswer) {
    struct Row {
        long status;
        bool challenged;
        std::vector<long> accept;
        RemoteVerdict verdict;
    } rows[] = {
        {200, false, {}, RemoteVerdict::kOK},
        {204, false, {}, RemoteVerdict::kOK},
        {304, false, {}, RemoteVerdict::kNotBroken},
        {404, false, {}, RemoteVerdict::kBroken},
        {403, false, {}, RemoteVerdict::kBroken},
        {403, true, {}, RemoteVerdict::kUnverified},
        {503, true, {}, RemoteVerdict::kUnverified},
        {503, false, {}, RemoteVerdict::kBroken},
        {429, false, {}, RemoteVerdict::kUnverified},  // still there after the retries
        {999, false, {}, RemoteVerdict::kUnverified},
        {404, true, {}, RemoteVerdict::kBroken},  // a mark on a 404 changes nothing
        {403, false, {403, 999}, RemoteVerdict::kOK},
        {999, false, {403, 999}, RemoteVerdict::kOK},
        {403, true, {403}, RemoteVerdict::kOK},     // accepted wins
        {3, false, {403}, RemoteVerdict::kBroken},  // a failure code is never a status
        {-1, false, {}, RemoteVerdict::kBroken},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.status) + (row.challenged ? " challenged" : ""));
        EXPECT_STREQ(Name(JudgeAnswer(row.status, row.challenged, row.accept)), Name(row.verdict));
    }
}

TEST(AnswerPolicy, TheCheckerGivesEachOutcomeItsVerdict) {
    ScriptedServer server(ByPath(), KeepAlive());
    RemoteOptions options = Options();
    options.retryWaitSeconds = 0;
    std::map<std::string, RemoteOutcome> got = CheckAll(
        server,
        {"/ok", "/moved", "/forbidden", "/bot", "/busy-bot", "/unknown", "/limited", "/gone"},
        options);
    struct Row {
        const char* path;
        RemoteVerdict verdict;
        bool challenged;
    } rows[] = {
        {"/ok", RemoteVerdict::kOK, false},
        {"/moved", RemoteVerdict::kOK, false},
        {"/forbidden", RemoteVerdict::kBroken, false},
        {"/bot", RemoteVerdict::kUnverified, true},
        {"/busy-bot", RemoteVerdict::kUnverified, true},
        {"/unknown", RemoteVerdict::kUnverified, false},
        {"/limited", RemoteVerdict::kUnverified, false},
        {"/gone", RemoteVerdict::kBroken, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        const RemoteOutcome& o = got[row.path];
        EXPECT_STREQ(Name(o.verdict), Name(row.verdict)) << o.note;
        EXPECT_EQ(o.challenged, row.challenged);
        EXPECT_FALSE(o.cached);
        EXPECT_EQ(o.Failed(), row.verdict == RemoteVerdict::kBroken);
    }
    EXPECT_NE(got["/limited"].note.find("after 3 retries"), std::string::npos)
        << got["/limited"].note;

    // HTTPAccept, and a host's own Accept in its place.
    options.accept = {403};
    got = CheckAll(server, {"/forbidden", "/unknown"}, options);
    EXPECT_EQ(got["/forbidden"].verdict, RemoteVerdict::kOK);
    EXPECT_TRUE(got["/forbidden"].accepted);
    EXPECT_EQ(got["/unknown"].verdict, RemoteVerdict::kUnverified);
    HostOptions host;
    host.name = "127.0.0.1";
    host.acceptGiven = true;
    host.accept = {999};
    options.hosts = {host};
    got = CheckAll(server, {"/forbidden", "/unknown"}, options);
    EXPECT_EQ(got["/forbidden"].verdict, RemoteVerdict::kBroken);
    EXPECT_EQ(got["/unknown"].verdict, RemoteVerdict::kOK);
}

// The second run with a warm cache asks only for the links that were not OK: failures and
// unverified ones. The reused outcomes say where they come from.
TEST(RemoteCache, AWarmCacheAsksOnlyForFailuresAndUnverifiedLinks) {
    TempTree dir;
    ScriptedServer server(ByPath(), KeepAlive());
    const std::vector<std::string> paths = {"/ok", "/moved", "/bot", "/unknown", "/gone", "/error"};
    RemoteOptions options = Options();
    std::string warning;
    options.cache = OutcomeCache::Open(dir.Path("cache.sqlite"), &warning);
    ASSERT_NE(options.cache, nullptr) << warning;
    std::map<std::string, RemoteOutcome> first = CheckAll(server, paths, options);
    options.cache->Flush();
    const std::size_t firstRequests = server.Received().size();

    std::map<std::string, RemoteOutcome> second = CheckAll(server, paths, options);
    std::map<std::string, int> asked;
    for (const std::string& p : paths) asked[p] = RequestsFor(server, p);
    // "/ok" was asked once (HEAD) by the first run, and by the redirect of "/moved".
    EXPECT_EQ(asked["/ok"], 2);
    EXPECT_EQ(asked["/moved"], 1);
    // The rest again: HEAD, then GET after the refusal in the first run; in the second only
    // the GET, as the cache kept that their HEAD was refused.
    for (const char* p : {"/bot", "/unknown", "/gone", "/error"}) {
        SCOPED_TRACE(p);
        EXPECT_EQ(asked[p], 3);
        EXPECT_FALSE(second[p].cached);
        EXPECT_EQ(second[p].finalStatus, first[p].finalStatus);
        EXPECT_EQ(second[p].verdict, first[p].verdict);
        const std::string note = second[p].note;
        EXPECT_NE(note.find(" (GET, as its HEAD was refused in an earlier run)"), std::string::npos)
            << note;
    }
    EXPECT_EQ(server.Received().size(), firstRequests + 4);
    for (std::size_t i = firstRequests; i < server.Received().size(); ++i) {
        EXPECT_EQ(server.Received()[i].method, "GET");
    }

    for (const char* p : {"/ok", "/moved"}) {
        SCOPED_TRACE(p);
        const RemoteOutcome& o = second[p];
        EXPECT_TRUE(o.cached);
        EXPECT_EQ(o.verdict, RemoteVerdict::kOK);
        EXPECT_EQ(o.firstStatus, first[p].firstStatus);
        EXPECT_EQ(o.finalStatus, first[p].finalStatus);
        EXPECT_EQ(o.movedTo, first[p].movedTo);
        EXPECT_EQ(o.permanentURL, first[p].permanentURL);
        EXPECT_EQ(o.checkedAt, first[p].checkedAt);
        EXPECT_EQ(o.note.rfind(first[p].note + "; from the cache, checked 20", 0), 0u) << o.note;
        EXPECT_EQ(o.note.back(), 'Z') << o.note;
    }
    EXPECT_EQ(second["/moved"].movedTo, server.Url("/ok"));
    EXPECT_EQ(second["/moved"].permanentURL, server.Url("/ok"));  // the suggestion survives
}

// What an entry is reused for: never with an age of 0, not once it is older than the age, and
// not when the policy no longer counts it OK.
TEST(RemoteCache, EntriesAreReusedOnlyWhileYoungAndStillOK) {
    TempTree dir;
    ScriptedServer server(ByPath(), KeepAlive());
    RemoteOptions options = Options();
    std::string warning;
    options.cache = OutcomeCache::Open(dir.Path("cache.sqlite"), &warning);
    ASSERT_NE(options.cache, nullptr) << warning;
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    CachedCheck old;
    old.firstStatus = old.finalStatus = 200;
    old.note = "HTTP status 200";
    old.checkedAt = now - 2 * 86400;
    options.cache->Put(server.Url("/ok"), old);
    CachedCheck accepted = old;
    accepted.firstStatus = accepted.finalStatus = 403;
    accepted.checkedAt = now - 60;
    options.cache->Put(server.Url("/forbidden"), accepted);
    options.cache->Flush();

    options.cacheAgeSeconds = 86400;
    std::map<std::string, RemoteOutcome> got = CheckAll(server, {"/ok", "/forbidden"}, options);
    EXPECT_FALSE(got["/ok"].cached);  // two days old
    EXPECT_EQ(RequestsFor(server, "/ok"), 1);
    // The 403 was OK when HTTPAccept named it; today it does not.
    EXPECT_FALSE(got["/forbidden"].cached);
    EXPECT_EQ(got["/forbidden"].verdict, RemoteVerdict::kBroken);
    EXPECT_EQ(RequestsFor(server, "/forbidden"), 2);

    // The fresh 200 is in the cache now; an age of 0 still asks again.
    options.cache->Flush();
    options.cacheAgeSeconds = 0;
    got = CheckAll(server, {"/ok"}, options);
    EXPECT_FALSE(got["/ok"].cached);
    EXPECT_EQ(RequestsFor(server, "/ok"), 2);
    options.cacheAgeSeconds = 86400;
    got = CheckAll(server, {"/ok"}, options);
    EXPECT_TRUE(got["/ok"].cached);
    EXPECT_EQ(RequestsFor(server, "/ok"), 2);
}

// What a host taught one run is remembered in the cache for the next: a host that refused HEAD
// gets GET from its first request on, and a host that refused requests beyond one at a time
// is asked one at a time from the start, without a slow start into its refusals again. With an
// age of 0 neither is reused.
TEST(RemoteCache, WhatAHostTaughtIsRememberedBetweenRuns) {
    struct Counts {
        std::mutex lock;
        int answering = 0;
        int refusals = 0;
        int heads = 0;
    };
    auto counts = std::make_shared<Counts>();
    ScriptedServer server(
        [counts](int fd, const Request& r, Stop stop) {
            bool allow = false;
            {
                std::lock_guard<std::mutex> guard(counts->lock);
                allow = counts->answering == 0;
                counts->answering += allow ? 1 : 0;
                counts->refusals += allow ? 0 : 1;
                counts->heads += r.method == "HEAD" ? 1 : 0;
            }
            if (!allow) {
                SendUnlessStopped(fd, ScriptedAnswer(429, "Retry-After: 0\r\n"), stop);
                return;
            }
            PauseUnlessClosed(fd, 20, stop);
            {
                std::lock_guard<std::mutex> guard(counts->lock);
                --counts->answering;
            }
            SendUnlessStopped(fd, ScriptedAnswer(r.method == "HEAD" ? 405 : 200), stop);
        },
        KeepAlive());
    auto run = [&](const std::string& prefix, const RemoteOptions& options) {
        {
            std::lock_guard<std::mutex> guard(counts->lock);
            counts->refusals = counts->heads = 0;
        }
        std::vector<std::string> paths;
        for (int i = 0; i < 8; ++i) paths.push_back(prefix + std::to_string(i));
        for (const auto& [p, o] : CheckAll(server, paths, options)) {
            EXPECT_EQ(o.finalStatus, 200) << p << " " << o.note;
        }
        options.cache->Flush();
    };
    TempTree dir;
    RemoteOptions options = Options();
    std::string warning;
    options.cache = OutcomeCache::Open(dir.Path("cache.sqlite"), &warning);
    ASSERT_NE(options.cache, nullptr) << warning;

    run("/first/", options);
    EXPECT_GT(counts->refusals, 0);
    EXPECT_GE(counts->heads, 2);
    const std::optional<CachedHost> facts =
        options.cache->GetHost("http://127.0.0.1:" + std::to_string(server.Port()), 0);
    ASSERT_TRUE(facts);
    EXPECT_GT(facts->refusesHeadAt, 0);
    EXPECT_GT(facts->paceAt, 0);
    EXPECT_EQ(facts->window, 1);

    run("/second/", options);  // new URLs: none of them is in the cache
    EXPECT_EQ(counts->refusals, 0);
    EXPECT_EQ(counts->heads, 0);

    options.cacheAgeSeconds = 0;
    run("/third/", options);
    EXPECT_GT(counts->refusals, 0);
    EXPECT_GT(counts->heads, 0);
}

// A host's own headers go with every request to it, HEAD and GET, and never to the host that
// a redirect leads to; no value reaches the debug log.
TEST(HostOptions, HeadersGoToTheirHostOnly) {
    DebugLogScope log;
    ScriptedServer other(ByPath(), KeepAlive());
    const std::string away = other.Url("/ok");
    ScriptedServer docs(
        [away](int fd, const Request& r, Stop stop) {
            if (r.target == "/away") {
                SendUnlessStopped(fd, ScriptedAnswer(302, "Location: " + away + "\r\n"), stop);
            } else {
                SendUnlessStopped(fd, ScriptedAnswer(r.method == "HEAD" ? 405 : 200), stop);
            }
        },
        KeepAlive());
    RemoteOptions options = Options();
    HostOptions host;
    host.name = "127.0.0.1:" + std::to_string(docs.Port());
    host.headers = {"Authorization: Bearer s3cret-token", "X-Team: docs"};
    options.hosts = {host};
    std::map<std::string, RemoteOutcome> got = CheckAll(docs, {"/page", "/away"}, options);
    EXPECT_EQ(got["/page"].finalStatus, 200) << got["/page"].note;
    EXPECT_EQ(got["/away"].finalStatus, 200) << got["/away"].note;
    const std::vector<Request> received = docs.Received();
    ASSERT_EQ(received.size(), 3u);  // HEAD and GET of /page, HEAD of /away
    for (const Request& r : received) {
        SCOPED_TRACE(r.method + " " + r.target);
        EXPECT_NE(r.text.find("\r\nAuthorization: Bearer s3cret-token\r\n"), std::string::npos)
            << r.text;
        EXPECT_NE(r.text.find("\r\nX-Team: docs\r\n"), std::string::npos);
    }
    ASSERT_EQ(other.Received().size(), 1u);
    EXPECT_EQ(other.Received()[0].text.find("s3cret"), std::string::npos);
    EXPECT_EQ(other.Received()[0].text.find("X-Team"), std::string::npos);
    EXPECT_NE(log.Log().find("/away"), std::string::npos);  // the log was written
    EXPECT_EQ(log.Log().find("s3cret"), std::string::npos);
}

// A host section's PerHost and Interval become that host's pace: its PerHost holds the
// requests in flight to it below the checker's own limit.
TEST(HostOptions, PerHostLimitsTheRequestsInFlightToTheHost) {
    ScriptedServer slow(
        [](int fd, const Request&, Stop stop) {
            PauseUnlessClosed(fd, 100, stop);
            SendUnlessStopped(fd, ScriptedAnswer(200), stop);
        },
        KeepAlive());
    Settings settings = TestSettings();
    settings.httpPerHost = 8;
    HostSettings section;
    section.name = "127.0.0.1:" + std::to_string(slow.Port());
    section.perHost = 2;
    section.intervalMs = 5;
    settings.hosts = {section};
    RemoteOptions options = RemoteOptionsOf(settings);
    ASSERT_EQ(options.hostPaces.count("127.0.0.1"), 1u);
    EXPECT_EQ(options.hostPaces.at("127.0.0.1").perHost, 2u);
    EXPECT_EQ(options.hostPaces.at("127.0.0.1").intervalMs, 5u);
    EXPECT_EQ(options.PaceOf("localhost").perHost, 8u);  // every other host: HTTPPerHost
    std::vector<std::string> paths;
    for (int i = 0; i < 8; ++i) paths.push_back("/p" + std::to_string(i));
    std::map<std::string, RemoteOutcome> got = CheckAll(slow, paths, options);
    for (const auto& [p, o] : got) EXPECT_EQ(o.finalStatus, 200) << p << " " << o.note;
    EXPECT_LE(slow.MostAtOnce(), 2);
    EXPECT_GE(slow.MostAtOnce(), 1);
}

}  // namespace

namespace {

// The checks of a walk open the cache the settings name and delete the entries ten ages old.
TEST(RemoteCache, EntriesTenAgesOldAreDeletedWhenTheChecksStart) {
    TempTree dir;
    const std::string file = dir.Path("cache.sqlite");
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    {
        std::string warning;
        auto cache = OutcomeCache::Open(file, &warning);
        ASSERT_NE(cache, nullptr) << warning;
        CachedCheck c;
        c.firstStatus = c.finalStatus = 200;
        c.checkedAt = now - 11 * 3600;
        cache->Put("http://h/eleven-hours", c);
        c.checkedAt = now - 9 * 3600;
        cache->Put("http://h/nine-hours", c);
    }
    Settings settings = TestSettings();
    settings.checkLinks = true;
    settings.httpCache = file;
    settings.httpCacheAgeSeconds = 3600;
    {
        ScanFixture scan(SiteRoots{"http://www.example.org", dir.Root(), dir.Root()}, settings);
        EXPECT_EQ(scan.Lines(), std::vector<std::string>{});  // no warning
    }
    std::string warning;
    auto cache = OutcomeCache::Open(file, &warning);
    ASSERT_NE(cache, nullptr) << warning;
    EXPECT_FALSE(cache->Get("http://h/eleven-hours", 0));
    EXPECT_TRUE(cache->Get("http://h/nine-hours", 0));
}

// A cache that cannot be used is one warning line among the progress lines; the checks go on.
TEST(RemoteCache, ACacheThatCannotBeUsedIsOneWarningLine) {
    TempTree dir;
    dir.Write("cache.sqlite/", "");
    Settings settings = TestSettings();
    settings.checkLinks = true;
    settings.httpCache = dir.Path("cache.sqlite");
    ScanFixture scan(SiteRoots{"http://www.example.org", dir.Root(), dir.Root()}, settings);
    EXPECT_EQ(scan.TypedLines(),
              (std::vector<std::pair<StatusType, std::string>>{
                  {StatusType::kProgress, "Warning: The cache " + dir.Path("cache.sqlite") +
                                              " is not a regular file: remote checks go on "
                                              "without it"}}));
}

}  // namespace

namespace {

// An excluded URL is not asked when a redirect leads to it either: the chain ends there.
TEST(RemoteExclusions, ARedirectToAnExcludedURLIsNotFollowed) {
    ScriptedServer server(ByPath(), KeepAlive());
    auto exclusions = std::make_shared<UrlExclusions>();
    std::string error;
    ASSERT_TRUE(exclusions->Add("/ok$", &error)) << error;
    ASSERT_TRUE(exclusions->Compile(&error)) << error;
    RemoteOptions options = Options();
    options.exclusions = exclusions;
    std::map<std::string, RemoteOutcome> got = CheckAll(server, {"/moved"}, options);
    const RemoteOutcome& o = got["/moved"];
    EXPECT_EQ(o.firstStatus, 301);
    EXPECT_EQ(o.finalStatus, 301);
    EXPECT_EQ(o.verdict, RemoteVerdict::kNotBroken);
    EXPECT_EQ(o.note, "301 to an excluded URL, not asked: " + server.Url("/ok"));
    EXPECT_EQ(RequestsFor(server, "/ok"), 0);
}

// RE2 reports what is wrong with an expression, and matches anywhere in the URL.
TEST(RemoteExclusions, ExpressionsMatchAnywhereAndBadOnesAreRefused) {
    UrlExclusions set;
    std::string error;
    EXPECT_FALSE(set.Add("(unclosed", &error));
    EXPECT_EQ(error, "missing ): (unclosed");
    EXPECT_FALSE(set.Add("a{2,1}", &error));
    EXPECT_FALSE(error.empty());
    ASSERT_TRUE(set.Add("linkedin\\.com", &error));
    ASSERT_TRUE(set.Add("(x+x+)+y", &error));
    ASSERT_TRUE(set.Compile(&error));
    EXPECT_TRUE(set.Matches("https://www.linkedin.com/in/someone"));
    EXPECT_FALSE(set.Matches("https://example.org/"));
    // Exponential for a backtracking engine, linear for RE2.
    EXPECT_FALSE(set.Matches("http://h/" + std::string(100000, 'x')));
}

}  // namespace
