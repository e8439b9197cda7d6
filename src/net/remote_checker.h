// Remote link checks on libcurl's multi interface: one request per distinct URL, many in flight
// at once on one thread of the checker's own, redirects followed, a GET after a refused HEAD
// (and only GETs to a host that refused HEAD twice), each host asked at a pace it accepts,
// every wait bounded.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cache/outcome_cache.h"
#include "net/answer_policy.h"
#include "net/host_pacer.h"
#include "net/request_result.h"
#include "net/url_exclusions.h"

// What applies to the requests to one host only (a [Host NAME] section of the profile),
// besides its pace (RemoteOptions::hostPaces).
struct HostOptions {
    std::string name;  // the host in lower case, or "host:port" for that port only
    bool acceptGiven = false;
    std::vector<long> accept;  // with acceptGiven: the statuses counted OK besides 2xx
    // "Name: value" lines sent with each request to this host, never to another one a redirect
    // leads to. Secret: never logged.
    std::vector<std::string> headers;
};

// What a remote check needs from the settings.
struct RemoteOptions {
    unsigned timeoutSeconds = 10;    // name lookup and connect, and each silence of the server
    std::string caFile;              // PEM file of trusted authorities; empty: the system's store
    unsigned connections = 64;       // requests in flight in all
    unsigned perHost = 32;           // requests in flight to one host
    unsigned intervalMs = 0;         // least time between the starts of two requests to one host
    unsigned retryWaitSeconds = 30;  // the longest wait a refusing host is granted
    std::string userAgent = "Vexlink/1.11";
    // Hosts with a pace of their own, by host name in lower case (no scheme, no port); every
    // other host gets perHost and intervalMs. A pace's perHost is bounded by connections.
    std::map<std::string, HostPace, std::less<>> hostPaces;

    // The pace of the host named hostName (in lower case).
    HostPace PaceOf(std::string_view hostName) const;
    std::vector<long> accept;        // statuses counted OK besides 2xx (HTTPAccept)
    std::vector<HostOptions> hosts;  // per-host settings; the first whose name fits counts
    // Outcomes of earlier runs: an OK outcome checked less than cacheAgeSeconds ago is reused
    // without a request, and every new OK outcome is recorded. Null: no cache.
    std::shared_ptr<OutcomeCache> cache;
    std::int64_t cacheAgeSeconds = 86400;  // 0: nothing is reused (outcomes are still recorded)
    // URLs not to request: a redirect to one ends its chain there. Null: none.
    std::shared_ptr<const UrlExclusions> exclusions;
};

// The outcome of the check of one URL.
struct RemoteOutcome {
    // The first answer's status (of the GET when a refused HEAD was followed by one), or a result
    // code (URL_*) when no answer came.
    long firstStatus = 0;
    // The first answer's Location header, made absolute; empty when it had none.
    std::string movedTo;
    // The status of the last answer after the redirects, or a result code when the chain ended
    // without one (URL_TOO_MANY_REDIRECTS for a loop or more than kMaxRedirects hops).
    long finalStatus = 0;
    int redirects = 0;  // redirects followed
    // Where the link has moved for good: the URL reached through the redirects that open the
    // chain, while each is permanent (301, 308), when the chain ends in a success (2xx); empty
    // otherwise.
    std::string permanentURL;
    // One readable line: "HTTP status 200", "redirected 2 times to https://..., 200",
    // "TLS: certificate has expired", "host not found", ...
    std::string note;
    bool challenged = false;  // the last answer carried a bot-challenge mark (cf-mitigated)
    RemoteVerdict verdict = RemoteVerdict::kBroken;  // what the outcome means for the link
    bool accepted = false;       // OK only because the policy accepts its final status
    bool cached = false;         // taken from the cache of an earlier run, without a request
    std::int64_t checkedAt = 0;  // when it was asked (seconds since the epoch)

    // Broken: a failure, or a final status of 400 or more that is neither accepted nor
    // unverified.
    bool Failed() const { return verdict == RemoteVerdict::kBroken; }

    // Fetches only (RemoteChecker::Fetch): what the last answer was and what it held.
    bool fetched = false;          // the outcome of a fetch: the fields below are filled
    std::string finalURL;          // the URL that gave the last answer (empty: not known)
    std::string contentType;       // its Content-Type as sent; empty when it had none
    long long contentLength = -1;  // its Content-Length; -1 when it named none
    bool typeRead = false;         // a 2xx of a type the fetch reads the body of
    bool bodyRead = false;         // typeRead, and its whole body came (TakeBody gives it)
    // typeRead, but the body was longer than maxBody: not kept (with keepFirst its first
    // maxBody bytes are, and bodyRead is set)
    bool bodyTooLarge = false;
    std::string bodyProblem;  // typeRead, but the body stopped early: why (not kept)
    bool leftScope = false;   // a redirect led where FetchOptions::follow said no
    std::string body;         // the body, until TakeBody takes it
};

// How a fetch (RemoteChecker::Fetch) reads its answers.
struct FetchOptions {
    // The longest body kept, in bytes: a longer one is not kept (bodyTooLarge), and its
    // transfer ends as soon as that is known.
    std::size_t maxBody = 0;
    // The media types, in lower case and without parameters ("text/html"), whose 2xx bodies
    // are read; every other answer is read up to the end of its header section, as a check
    // reads it. Empty: every type is read.
    std::vector<std::string> bodyTypes;
    // A longer body is cut at maxBody and its first bytes kept (bodyTooLarge and bodyRead),
    // instead of none.
    bool keepFirst = false;
    // Whether a redirect to url is followed as a fetch. When it says no, the chain goes on as a
    // check (HEAD first, no body read) and the outcome is marked leftScope. Null: every
    // redirect is followed as a fetch. Called on the checker's thread.
    std::function<bool(std::string_view url)> follow;
};

// The media type of a Content-Type value: in lower case, without parameters and blanks.
std::string MediaTypeOf(std::string_view contentType);

// The per-host options of a host as HostOf names it ("scheme://host:port"): the first entry
// named by its host with its port, else by its host alone; null for none.
const HostOptions* HostOptionsFor(const std::vector<HostOptions>& hosts, const std::string& name);

// Redirects followed at most; one more is the failure URL_TOO_MANY_REDIRECTS.
inline constexpr int kMaxRedirects = 10;

// Runs remote checks side by side on a thread of its own. Submit never blocks; outcomes are
// read with Find or WaitFor from any thread.
class RemoteChecker {
  public:
    using CheckId = std::size_t;

    explicit RemoteChecker(RemoteOptions options);
    // Stops every request in flight (within a second) and joins the checker's thread.
    ~RemoteChecker();
    RemoteChecker(const RemoteChecker&) = delete;
    RemoteChecker& operator=(const RemoteChecker&) = delete;

    // The check of url: a new one, started as soon as the limits allow, or the one an earlier
    // Submit of the same key began. A URL that is not http or https ends at once with
    // URL_NOT_HTTP; one whose host failed before (not found, no connection) ends at once with
    // that host's outcome.
    CheckId Submit(std::string_view url);
    // A fetch of url: a GET whose answer's body is read when it is a 2xx of one of the types
    // of how (within how.maxBody), else a check's GET that reads the header section only. Its
    // redirects are followed as how.follow says. The same pace, limits, per-host headers,
    // exclusions and policy as a check; the cache only for answers whose body is not read.
    // A second Fetch of the same URL with the same types shares the first's outcome.
    CheckId Fetch(std::string_view url, std::shared_ptr<const FetchOptions> how);
    // Moves the body of ended check id out of its outcome (empty when it has none, or when it
    // was taken before).
    std::string TakeBody(CheckId id);
    // Bounds the bytes of fetched bodies held at once to about bytes: the fetches that run
    // reserve their FetchOptions::maxBody until their answer tells less (a Content-Length),
    // the bodies of ended ones count until TakeBody takes them, and a new fetch waits until its
    // reservation fits beside them. When no other fetch runs, one that a caller waits for
    // (WaitFor), or any one while nothing is held, starts anyway, so that a caller is never
    // stuck behind bodies it has yet to take: for a caller who takes the bodies in the order it
    // asked for them, the bytes held pass the bound by one body at most, however slowly it
    // takes them. 0: no bound.
    void BoundHeldBodies(std::size_t bytes);

    // The outcome once check id has ended, else null. The outcome stays in place for the
    // checker's life.
    const RemoteOutcome* Find(CheckId id) const;
    // Waits at most wait for check id to end; its outcome, or null when it has not ended.
    const RemoteOutcome* WaitFor(CheckId id, std::chrono::milliseconds wait) const;

    // Ends every check that has not ended, in flight or queued, within a second; they end
    // with URL_NO_ANSWER and the note "cancelled".
    void Cancel();

    // From now on the requests to the host named hostName (in lower case, on any scheme and
    // port) start at least intervalMs apart, counted from the last one already started (a
    // longer interval of its pace stays): a pace learnt while the checker runs, such as a
    // robots.txt's Crawl-delay. It holds for every request submitted after the call.
    void PaceAtLeast(std::string_view hostName, unsigned intervalMs);

    // What has been sent so far, for tests and the bench.
    struct Counters {
        unsigned long heads = 0;        // HEAD requests
        unsigned long gets = 0;         // GET requests (after a refused HEAD)
        unsigned long fetches = 0;      // GET requests of fetches
        unsigned long connections = 0;  // connections opened
        // The most bytes of fetched bodies held at once (reserved and kept, as the bound of
        // BoundHeldBodies counts them).
        std::size_t mostBodyBytes = 0;
    };
    Counters Count() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// One check from start to end on a checker of its own.
RemoteOutcome CheckURL(std::string_view url, const RemoteOptions& options);
