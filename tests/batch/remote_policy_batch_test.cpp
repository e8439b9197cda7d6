// `vexlink --batch` with remote checks against a scripted server on 127.0.0.1 whose requests
// are counted: the cache between runs, unverified links, exclusions, per-host headers, and the
// hostile inputs of each (cache files that are no cache, an expression that would explode a
// backtracking engine, a header with a line break, a variable that is not set).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <future>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/temp_tree.h"
#include "support/test_servers.h"

namespace {

using Request = ScriptedServer::Request;
using Stop = const std::atomic<bool>&;

// /ok and /page/N: 200; /moved: 301 to /ok; /bot: 403 with a challenge mark; /unknown: 999;
// anything else 404.
ScriptedServer::Handler Site() {
    return [](int fd, const Request& r, Stop stop) {
        std::string answer = ScriptedAnswer(404);
        if (r.target == "/ok" || r.target.rfind("/page/", 0) == 0) answer = ScriptedAnswer(200);
        if (r.target == "/moved") answer = ScriptedAnswer(301, "Location: /ok\r\n");
        if (r.target == "/bot") answer = ScriptedAnswer(403, "cf-mitigated: challenge\r\n");
        if (r.target == "/unknown") answer = ScriptedAnswer(999);
        SendUnlessStopped(fd, answer, stop);
    };
}

// A data directory with a profile that checks remote links and a site whose index links to
// each of urls.
void WriteSite(const TempTree& data, const std::vector<std::string>& urls,
               const std::string& moreKeys = "", const std::string& moreSections = "") {
    std::string page;
    for (const std::string& u : urls) page += "<a href=\"" + u + "\">x</a>\n";
    data.Write("docs/index.html", page);
    data.Write("Vexlink.INI", "[Vexlink]\nServerRoot=" + data.Root() +
                                  "\nDocumentRoot=" + data.Path("docs") +
                                  "\nServerURL=http://www.example.org\nCheckLinks=Yes\n"
                                  "HTTPTimeout=5\n" +
                                  moreKeys + moreSections);
}

RunResult RunBatch(const TempTree& data, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"--batch", "--data-dir", data.Root()};
    args.insert(args.end(), more.begin(), more.end());
    return RunProgram(VEXLINK_BINARY, args, 60);
}

// The second run with a warm cache sends only the requests of the links that were not OK,
// and its records say which outcomes came from the cache.
TEST(BatchRemotePolicy, AWarmCacheSendsOnlyTheRequestsForFailuresAndUnverifiedLinks) {
    ScriptedServer server(Site(), KeepAlive());
    TempTree data;
    std::vector<std::string> urls = {server.Url("/ok"), server.Url("/moved"), server.Url("/gone"),
                                     server.Url("/bot"), server.Url("/unknown")};
    for (int i = 0; i < 20; ++i) urls.push_back(server.Url("/page/" + std::to_string(i)));
    WriteSite(data, urls);

    RunResult first = RunBatch(data, {"--list", "all"});
    EXPECT_EQ(first.status, 1) << first.out << first.err;  // the 404
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(SummaryCount(first.out, "failed remote checks"), 1) << first.out;
    EXPECT_EQ(SummaryCount(first.out, "unverified remote checks"), 2) << first.out;
    EXPECT_NE(first.out.find("[A] " + server.Url("/bot") + " -> unverified: HTTP status 403"),
              std::string::npos)
        << first.out;
    EXPECT_TRUE(data.Exists("vexlink-cache.sqlite"));
    const std::size_t firstRequests = server.Received().size();
    // 20 pages, /ok, /moved and its hop, and HEAD and GET of each of the other three.
    EXPECT_EQ(firstRequests, 20u + 3 + 6);

    RunResult second = RunBatch(data, {"--json", "-"});
    EXPECT_EQ(second.status, 1) << second.err;
    std::vector<std::string> asked;
    const std::vector<Request> received = server.Received();
    for (std::size_t i = firstRequests; i < received.size(); ++i) {
        asked.push_back(received[i].method + " " + received[i].target);
    }
    std::sort(asked.begin(), asked.end());
    // Only a GET each: their HEAD was refused in the first run, and the cache kept that.
    EXPECT_EQ(asked, (std::vector<std::string>{"GET /bot", "GET /gone", "GET /unknown"}));
    nlohmann::json doc = nlohmann::json::parse(second.out);
    EXPECT_EQ(doc["summary"]["cached_remote_checks"], 22);
    EXPECT_EQ(doc["summary"]["unverified_remote_checks"], 2);
    std::map<std::string, nlohmann::json> byLink;
    for (const auto& link : doc["links"]) byLink[link["link"]] = link;
    const nlohmann::json& moved = byLink[server.Url("/moved")];
    EXPECT_EQ(moved["cached"], true);
    EXPECT_EQ(moved["http_status"], 301);
    EXPECT_EQ(moved["final_status"], 200);
    EXPECT_EQ(moved["moved_to"], server.Url("/ok"));
    EXPECT_EQ(moved["suggestion"], server.Url("/ok"));  // the permanent move, kept in the cache
    EXPECT_NE(moved["note"].get<std::string>().find("from the cache, checked 20"),
              std::string::npos)
        << moved["note"];
    EXPECT_EQ(byLink[server.Url("/gone")]["cached"], false);
    EXPECT_EQ(byLink[server.Url("/bot")]["unverified"], true);
    EXPECT_EQ(byLink[server.Url("/bot")]["broken"], false);

    // --no-cache asks everything again; --cache FILE names another file.
    RunResult fresh = RunBatch(data, {"--no-cache", "--cache", "x"});
    EXPECT_EQ(fresh.status, 2);
    const std::size_t before = server.Received().size();
    RunResult uncached = RunBatch(data, {"--no-cache"});
    EXPECT_EQ(uncached.status, 1);
    EXPECT_EQ(server.Received().size(), before + firstRequests);
}

// Unverified links fail the run only with HTTPUnverified=Fail; --list unverified lists them.
TEST(BatchRemotePolicy, UnverifiedLinksFailTheRunOnlyWhenAskedTo) {
    ScriptedServer server(Site(), KeepAlive());
    TempTree data;
    WriteSite(data, {server.Url("/ok"), server.Url("/unknown"), server.Url("/gone")},
              "HTTPAccept=404\n");
    RunResult warn = RunBatch(data, {"--list", "unverified"});
    EXPECT_EQ(warn.status, 0) << warn.out << warn.err;
    EXPECT_EQ(SummaryCount(warn.out, "failed remote checks"), 0) << warn.out;
    EXPECT_EQ(Count(warn.out, " -> "), 1) << warn.out;
    EXPECT_NE(
        warn.out.find(":2: [A] " + server.Url("/unknown") + " -> unverified: HTTP status 999"),
        std::string::npos)
        << warn.out;
    // For a CI service: a warning, not an error; in Markdown, a section of their own.
    RunResult github = RunBatch(data, {"--list", "unverified", "--format", "github"});
    EXPECT_EQ(github.status, 0) << github.err;
    EXPECT_NE(github.out.find("::warning file=" + data.Path("docs/index.html") +
                              ",line=2,title=Unverified remote check::[A] "),
              std::string::npos)
        << github.out;
    EXPECT_EQ(Count(github.out, "::"), 2) << github.out;  // that one command alone
    RunResult markdown = RunBatch(data, {"--list", "all", "--format", "markdown"});
    EXPECT_NE(markdown.out.find("| Unverified remote checks | 1 |"), std::string::npos)
        << markdown.out;
    EXPECT_NE(markdown.out.find("## Unverified remote checks"), std::string::npos) << markdown.out;
    EXPECT_EQ(markdown.out.find("## Failed remote checks"), std::string::npos) << markdown.out;
    WriteSite(data, {server.Url("/ok"), server.Url("/unknown"), server.Url("/gone")},
              "HTTPAccept=404\nHTTPUnverified=Fail\n");
    RunResult fail = RunBatch(data, {"--no-cache"});
    EXPECT_EQ(fail.status, 1) << fail.out << fail.err;
}

// A cache file that is no cache gives one warning line on standard error; the run goes on,
// without it or with a new one, and its exit status is that of the links.
TEST(BatchRemotePolicy, ACacheFileThatIsNoCacheGivesOneWarningLine) {
    ScriptedServer server(Site(), KeepAlive());
    TempTree data;
    WriteSite(data, {server.Url("/ok")});
    ASSERT_EQ(RunBatch(data).status, 0);  // a real cache to cut short
    data.Write("sqlite-header.sqlite", "SQLite format 3");
    data.Write("a-directory.sqlite/", "");
    const std::string whole = data.Read("vexlink-cache.sqlite");
    data.Write("truncated.sqlite", whole.substr(0, whole.size() / 3));
    struct Row {
        std::string file;
        std::string saying;
    } rows[] = {
        {"truncated.sqlite", "moved aside to"},
        {"sqlite-header.sqlite", "moved aside to"},
        {"a-directory.sqlite", "is not a regular file: remote checks go on without it"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        RunResult r = RunBatch(data, {"--cache", data.Path(row.file)});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(Count(r.err, "\n"), 1) << r.err;
        EXPECT_EQ(r.err.rfind("Warning: The cache " + data.Path(row.file), 0), 0u) << r.err;
        EXPECT_NE(r.err.find(row.saying), std::string::npos) << r.err;
        EXPECT_EQ(SummaryCount(r.out, "failed remote checks"), 0) << r.out;
    }
    // The rebuilt cache serves the next run without a word.
    RunResult again = RunBatch(data, {"--cache", data.Path("truncated.sqlite")});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.err, "");
}

// Two runs with data directories of their own share one cache file at the same time: both
// finish without an error, and a third run finds every entry of both.
TEST(BatchRemotePolicy, TwoRunsShareOneCacheFile) {
    ScriptedServer server(Site(), KeepAlive());
    TempTree shared;
    const std::string cache = shared.Path("shared.sqlite");
    TempTree a, b;
    std::vector<std::string> urlsA, urlsB, all;
    for (int i = 0; i < 60; ++i) {
        urlsA.push_back(server.Url("/page/a" + std::to_string(i)));
        urlsB.push_back(server.Url("/page/b" + std::to_string(i)));
    }
    WriteSite(a, urlsA);
    WriteSite(b, urlsB);
    auto runA = std::async(std::launch::async, [&] { return RunBatch(a, {"--cache", cache}); });
    auto runB = std::async(std::launch::async, [&] { return RunBatch(b, {"--cache", cache}); });
    RunResult ra = runA.get();
    RunResult rb = runB.get();
    EXPECT_EQ(ra.status, 0) << ra.out << ra.err;
    EXPECT_EQ(rb.status, 0) << rb.out << rb.err;
    EXPECT_EQ(ra.err, "");
    EXPECT_EQ(rb.err, "");
    const std::size_t before = server.Received().size();
    EXPECT_EQ(before, 120u);
    all = urlsA;
    all.insert(all.end(), urlsB.begin(), urlsB.end());
    TempTree c;
    WriteSite(c, all);
    RunResult rc = RunBatch(c, {"--cache", cache});
    EXPECT_EQ(rc.status, 0) << rc.err;
    EXPECT_EQ(server.Received().size(), before);  // nothing lost: every link from the cache
}

// Excluded URLs are not requested; their records say so and the Summary counts them. RE2 runs
// an expression that makes a backtracking engine take exponential time in linear time; one
// that is no expression stops the run before it starts, with where it was written.
TEST(BatchRemotePolicy, ExclusionsAreNotRequested) {
    ScriptedServer server(Site(), KeepAlive());
    TempTree data;
    const std::string longA = "/" + std::string(40, 'a') + "!";
    WriteSite(data, {server.Url("/ok"), server.Url("/private/one"), server.Url("/skip-me"),
                     server.Url(longA)});
    data.Write("vexlink-exclude.txt", "# private pages\n/private/\n");
    RunResult r = RunBatch(data, {"--exclude", "skip-me$", "--exclude", "(a+)+$", "--json", "-"});
    EXPECT_EQ(r.status, 1) << r.err;  // the long path is requested: a 404
    nlohmann::json doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc["summary"]["excluded_remote_links"], 2);
    std::map<std::string, nlohmann::json> byLink;
    for (const auto& link : doc["links"]) byLink[link["link"]] = link;
    EXPECT_EQ(byLink[server.Url("/private/one")]["excluded"], true);
    EXPECT_EQ(byLink[server.Url("/private/one")]["note"], "excluded");
    EXPECT_EQ(byLink[server.Url("/skip-me")]["excluded"], true);
    EXPECT_EQ(byLink[server.Url(longA)]["excluded"], false);
    for (const Request& req : server.Received()) {
        EXPECT_EQ(req.target.find("private"), std::string::npos);
        EXPECT_EQ(req.target.find("skip-me"), std::string::npos);
    }

    RunResult bad = RunBatch(data, {"--exclude", "(unclosed"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(
        bad.err.rfind("--exclude: not a regular expression (missing ): (unclosed): (unclosed\n", 0),
        0u)
        << bad.err;
    data.Write("vexlink-exclude.txt", "ok\n[z-a]\n");
    RunResult badFile = RunBatch(data);
    EXPECT_EQ(badFile.status, 2);
    EXPECT_NE(badFile.err.find(data.Path("vexlink-exclude.txt") + ":2: not a regular expression"),
              std::string::npos)
        << badFile.err;
}

// A host's headers reach that host and are never shown or logged; a header that cannot be
// sent (a line break in it, a variable that is not set) stops the run with a clear message.
TEST(BatchRemotePolicy, HostHeadersAreSentAndNeverShown) {
    ScriptedServer server(Site(), KeepAlive());
    TempTree data;
    setenv("VEXLINK_TEST_DOCS_TOKEN", "tok-9f8e7d", 1);
    const std::string section =
        "[Host 127.0.0.1]\nHeader1=Authorization: Bearer ${VEXLINK_TEST_DOCS_TOKEN}\nPerHost=2\n";
    WriteSite(data, {server.Url("/ok"), server.Url("/gone")}, "Debug=On\n", section);
    RunResult r = RunBatch(data, {"--verbose", "--json", data.Path("out.json"), "--list", "all"});
    EXPECT_EQ(r.status, 1) << r.err;
    for (const Request& req : server.Received()) {
        EXPECT_NE(req.text.find("\r\nAuthorization: Bearer tok-9f8e7d\r\n"), std::string::npos);
    }
    for (const std::string& text :
         {r.out, r.err, data.Read("VEXLINK.DBG"), data.Read("out.json")}) {
        EXPECT_EQ(text.find("tok-9f8e7d"), std::string::npos) << text;
    }
    EXPECT_NE(data.Read("VEXLINK.DBG").find("/gone"), std::string::npos);

    setenv("VEXLINK_TEST_DOCS_TOKEN", "tok\r\nX-Injected: 1", 1);
    RunResult split = RunBatch(data);
    EXPECT_EQ(split.status, 2);
    EXPECT_EQ(split.err,
              "Header1 of [Host 127.0.0.1] holds a line break (CR or LF) once its variables are "
              "expanded: it is not sent\n");
    unsetenv("VEXLINK_TEST_DOCS_TOKEN");
    const std::size_t before = server.Received().size();
    RunResult unset = RunBatch(data);
    EXPECT_EQ(unset.status, 2);
    EXPECT_EQ(unset.err,
              "Header1 of [Host 127.0.0.1] names ${VEXLINK_TEST_DOCS_TOKEN}, which is not set in "
              "the environment\n");
    EXPECT_EQ(server.Received().size(), before);  // nothing was asked
    // Without remote checks the headers do not matter.
    EXPECT_EQ(RunBatch(data, {"--no-check-http"}).status, 0);
}

}  // namespace
