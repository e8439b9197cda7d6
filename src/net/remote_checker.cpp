// The remote checker: one thread per checker runs libcurl's multi interface. Checks wait in
// queues per host (scheme, host and port) until the limits and the host's pace (HostPacer) let
// them start; each runs as a chain of requests: HEAD, a GET when the HEAD was refused, the hops
// of a redirect, the repeats after a host asked to slow down. Outcomes are kept in a deque, so
// they never move.
#include "net/remote_checker.h"

#include <strings.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "log/debug_log.h"
#include "net/curl_handles.h"
#include "net/rate_limit_field.h"
#include "net/remote_url.h"
#include "url/url.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxRetries = 3;         // repeats of a request a refusing host asked for
constexpr unsigned kHeadRefusals = 2;  // refused HEADs after which a host gets GET only
// A GET's body up to this size (by its Content-Length) is read and dropped over HTTP/1.1, so
// that the connection stays open for the next request, within kDrainTime of its first byte.
constexpr curl_off_t kDrainBytes = 64 * 1024;
constexpr auto kDrainTime = std::chrono::seconds(1);
constexpr std::size_t kSpareHandles = 16;   // easy handles kept for the next transfers
constexpr long kLongestPollMs = 1000;       // the loop looks at its queues at least this often
constexpr unsigned kLongestTimeout = 3600;  // seconds
// A whole request ends this many time-outs after it started, so that a server that sends a
// byte now and then, each within the time-out, cannot hold a check for long.
constexpr unsigned kRequestTimeouts = 3 + 1;

const char* const kCancelled = "cancelled";

struct Host;

// How a hop ended without an answer.
struct Failure {
    long code = URL_NO_ANSWER;
    std::string note;
    bool hostFailed = false;  // the host cannot be reached: later checks of it end at once
};

Failure NoAnswer(const std::string& note) { return Failure{URL_NO_ANSWER, note, false}; }

// A check's state while it runs: the hop being asked and what the earlier hops gave.
struct Chain {
    RemoteChecker::CheckId id = 0;
    std::string url;                // the request URL of this hop
    Host* host = nullptr;           // set when queued
    std::vector<std::string> seen;  // keys of the URLs asked so far (after the first redirect)
    int redirects = 0;
    bool get = false;          // this hop's request is the GET after a refused HEAD
    std::string getReason;     // "HEAD answered 405", "HEAD failed"
    bool headSkipped = false;  // the host refuses HEAD: this hop's request is a GET at once
    // The first hop's HEAD was refused (its GET told), in this run or, with getFirst, in an
    // earlier one that did not end OK: the cache keeps it when this one does not end OK either.
    bool headRefused = false;
    bool getFirst = false;   // the first hop is a GET at once, for that earlier refusal
    int retries = 0;         // of this hop
    bool haveFirst = false;  // the first hop has its answer
    long firstStatus = 0;
    std::string movedTo;
    bool permanentSoFar = true;  // every redirect followed so far was a permanent one
    std::string permanentURL;    // the URL the last of those led to
    bool challenged = false;     // this hop's answer carried a bot-challenge mark
    // The options of the link's own host: its Accept decides what the outcome means.
    const HostOptions* linkHost = nullptr;
    // A fetch: how its answers are read; null for a check (and for a fetch whose redirect left
    // what it follows: the rest of its chain is a check).
    std::shared_ptr<const FetchOptions> fetch;
    bool fetched = false;    // began as a fetch
    bool leftScope = false;  // a redirect led where the fetch does not follow
    // A fetch that keeps bodies holds a share of the bound of bodies held (BodyBudget) from its
    // start to its end: reserved bytes, its bound until its answer tells less.
    bool budgeted = false;
    std::size_t reserved = 0;
    // The last answer of a fetch, as the transfer read it.
    std::string contentType;
    long long contentLength = -1;
    bool typeRead = false;
    bool bodyTooLarge = false;
    std::string bodyProblem;
    std::string body;
};

// A check waiting for a slot: a new one is only its id and URL; a chain that goes on (a GET, a
// redirect, a retry) keeps its state.
struct Waiting {
    RemoteChecker::CheckId id = 0;
    std::string url;
    std::unique_ptr<Chain> chain;  // null for a new check
    std::size_t reserve = 0;       // a new fetch that keeps bodies: the bound of its body
};

// A check submitted, not yet queued.
struct Submitted {
    RemoteChecker::CheckId id = 0;
    std::string url;
    std::size_t reserve = 0;  // as Waiting::reserve
};

// The bytes of fetched bodies the checker holds at once (RemoteChecker::BoundHeldBodies): the
// reservations of the fetches that run (the bound of each body until its answer tells less)
// and the bodies of ended fetches until TakeBody takes them. A new fetch starts only while its
// reservation fits beside them, or when no other fetch runs and either nothing is held (a body
// larger than the bound alone) or a caller waits for it (WaitFor): the bodies held then belong
// to checks that caller takes after it, so that it must start for them to be taken. A fetch
// nobody waits for yet waits for room, however long its consumer takes.
struct BodyBudget {
    std::atomic<std::size_t> bound{0};  // 0: none
    std::atomic<std::size_t> held{0};
    std::atomic<std::size_t> most{0};
    std::atomic<bool> heldBack{false};  // a fetch waits for bodies to be taken
    unsigned running = 0;               // fetches with a reservation (the loop's thread only)

    void Hold(std::size_t bytes) {
        const std::size_t now = held.fetch_add(bytes) + bytes;
        std::size_t seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
    }
    void Free(std::size_t bytes) { held.fetch_sub(bytes); }
    // The chain's reservation becomes bytes.
    void Reserve(Chain& chain, std::size_t bytes) {
        if (bytes > chain.reserved) {
            Hold(bytes - chain.reserved);
        } else {
            Free(chain.reserved - bytes);
        }
        chain.reserved = bytes;
    }
    void Begin(Chain& chain, std::size_t bytes) {
        chain.budgeted = true;
        ++running;
        Reserve(chain, bytes);
    }
    // The reservation ends; the bytes of kept (a body handed on with the outcome) stay held
    // until TakeBody frees them.
    void End(Chain& chain, std::size_t kept) {
        if (!chain.budgeted) {
            Hold(kept);
            return;
        }
        Reserve(chain, kept);
        chain.reserved = 0;
        chain.budgeted = false;
        --running;
    }
    bool Admits(std::size_t bytes, bool awaited) const {
        const std::size_t limit = bound.load();
        if (limit == 0) return true;
        const std::size_t now = held.load();
        return now + bytes <= limit || (running == 0 && (now == 0 || awaited));
    }
};

// Checks of one host waiting for a slot, and its transfers in flight.
struct Host {
    Host(std::string n, HostPace pace) : name(std::move(n)), pacer(pace) {}
    std::string name;  // scheme://host:port
    std::deque<Waiting> waiting;
    unsigned inFlight = 0;
    unsigned headRefusals = 0;  // HEADs refused whose GET then had an answer below 400
    bool refusesHead = false;   // kHeadRefusals reached: every request is a GET
    HostPacer pacer;
    // What is known of the host from earlier runs or this one, kept in the cache: when it was
    // found to refuse HEAD, and when its pace was learnt (0: not known).
    CachedHost learnt;
    bool listed = false;                   // in the list of hosts with waiting checks
    const HostOptions* options = nullptr;  // its [Host NAME] section, if any
    HeaderList headers;                    // that section's header lines, made once
};

// What an answer says about the host's pace.
struct PaceHint {
    bool slowDown = false;              // a 429, or a 503 that names a wait
    bool named = false;                 // it named how long to wait
    bool spent = false;                 // an answer that says no request is left until the wait
    std::chrono::milliseconds wait{0};  // before the next request (bounded by HTTPRetryWait)
};

// One request in flight.
struct Transfer {
    EasyHandle easy;
    std::unique_ptr<Chain> chain;
    char error[CURL_ERROR_SIZE] = "";
    bool atBody = false;    // the GET's body has begun
    bool draining = false;  // its body is small: read to its end to keep the connection
    curl_off_t bodyLeft = 0;
    Clock::time_point drainUntil;
    Clock::time_point started;
    unsigned startedWith = 0;  // requests in flight to the host when it started, itself included
    int socketsMade = 0;       // sockets the transfer opened
    int socketError = 0;       // errno of the last socket that could not be made
    BodyBudget* budget = nullptr;
    // A fetch's body: whether the answer's type is read (known at its first byte), and what
    // came of it.
    bool bodyDecided = false;
    bool keeping = false;
    bool bodyTooLarge = false;
    std::string body;
};

struct Entry {
    std::string key;
    RemoteOutcome outcome;
    bool done = false;
    std::shared_ptr<const FetchOptions> fetch;  // a fetch: how it reads its answers
    bool getFirst = false;  // an earlier run's check of it failed after a refused HEAD
    bool awaited = false;   // a caller has waited for it (WaitFor)
};

// Whether a fetch reads the body of an answer of that Content-Type.
bool ReadsType(const FetchOptions& how, const char* contentType) {
    if (how.bodyTypes.empty()) return true;
    const std::string type = MediaTypeOf(contentType != nullptr ? contentType : "");
    return std::find(how.bodyTypes.begin(), how.bodyTypes.end(), type) != how.bodyTypes.end();
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

// Only the header section is wanted. Stopping an HTTP/1.1 body closes the connection, so a
// body that announces itself as small is read and dropped (AbortSlowDrain bounds the time);
// any other ends the transfer at its first byte (over HTTP/2 that resets only the stream).
size_t DropBody(char*, size_t, size_t count, void* data) {
    auto* t = static_cast<Transfer*>(data);
    if (count == 0) return 0;
    if (!t->atBody) {
        t->atBody = true;
        curl_off_t length = -1;
        long version = 0;
        curl_easy_getinfo(t->easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        curl_easy_getinfo(t->easy.get(), CURLINFO_HTTP_VERSION, &version);
        t->draining = version == CURL_HTTP_VERSION_1_1 && length >= 0 && length <= kDrainBytes;
        t->bodyLeft = length;
        t->drainUntil = Clock::now() + kDrainTime;
    }
    if (!t->draining || static_cast<curl_off_t>(count) > t->bodyLeft) return 0;
    t->bodyLeft -= static_cast<curl_off_t>(count);
    return count;
}

const char* HeaderValue(CURL* e, const char* name);

// A fetch's body: kept when the answer is a 2xx of a type the fetch reads, up to its bound
// (a body that announces or reaches more ends the transfer); any other is handled as a check
// handles it (DropBody).
size_t KeepBody(char* data, size_t size, size_t count, void* userdata) {
    auto* t = static_cast<Transfer*>(userdata);
    if (count == 0) return 0;
    const FetchOptions& how = *t->chain->fetch;
    if (!t->bodyDecided) {
        t->bodyDecided = true;
        long status = 0;
        char* type = nullptr;
        curl_easy_getinfo(t->easy.get(), CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(t->easy.get(), CURLINFO_CONTENT_TYPE, &type);
        t->keeping = status >= 200 && status < 300 && ReadsType(how, type);
        // A compressed body's length says nothing of what it inflates to.
        curl_off_t length = -1;
        if (t->keeping && HeaderValue(t->easy.get(), "Content-Encoding") == nullptr) {
            curl_easy_getinfo(t->easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        }
        if (t->keeping && !how.keepFirst && length >= 0 &&
            static_cast<unsigned long long>(length) > how.maxBody) {
            t->bodyTooLarge = true;
            t->keeping = false;
        }
        // A 2xx ends the chain: its reservation shrinks to what the body can take.
        if (t->chain->budgeted && status >= 200 && status < 300) {
            std::size_t need = 0;
            if (t->keeping) {
                need = length >= 0
                           ? std::min<std::size_t>(static_cast<std::size_t>(length), how.maxBody)
                           : how.maxBody;
            }
            t->budget->Reserve(*t->chain, need);
        }
        if (t->bodyTooLarge) return 0;
    }
    if (!t->keeping) return DropBody(data, size, count, userdata);
    if (count > how.maxBody - t->body.size()) {
        t->bodyTooLarge = true;
        if (how.keepFirst) {
            t->body.append(data, how.maxBody - t->body.size());
        } else {
            t->body = std::string();
        }
        return 0;
    }
    t->body.append(data, count);
    // A server that sends more than its Content-Length said: what is held is counted.
    if (t->chain->budgeted && t->body.size() > t->chain->reserved) {
        t->budget->Reserve(*t->chain, t->body.size());
    }
    return count;
}

// Ends a small body that does not come in within kDrainTime: the answer is in already.
int AbortSlowDrain(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* t = static_cast<const Transfer*>(data);
    return t->draining && Clock::now() > t->drainUntil ? 1 : 0;
}

curl_socket_t OpenSocket(void* data, curlsocktype, curl_sockaddr* address) {
    auto* transfer = static_cast<Transfer*>(data);
    int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (fd < 0) {
        transfer->socketError = errno;
        return CURL_SOCKET_BAD;
    }
    ++transfer->socketsMade;
    return fd;
}

bool IsTLSFailure(CURLcode rc) {
    switch (rc) {
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_USE_SSL_FAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CLIENTCERT:
            return true;
        default:
            return false;
    }
}

// "TLS: " and curl's reason without its "SSL certificate problem: " or "SSL: ".
std::string TLSNote(std::string reason) {
    for (const char* prefix : {"SSL certificate problem: ", "SSL: "}) {
        if (reason.rfind(prefix, 0) == 0) {
            reason.erase(0, std::strlen(prefix));
            break;
        }
    }
    return "TLS: " + reason;
}

// A failure of a HEAD that a server which does not take HEAD requests gives: the connection
// closed or reset without an answer, or an answer that is not HTTP (libcurl takes one without a
// status line for HTTP/0.9, which it refuses).
bool LooksLikeRefusedHead(CURLcode rc, bool connected) {
    return rc == CURLE_GOT_NOTHING || rc == CURLE_WEIRD_SERVER_REPLY || rc == CURLE_HTTP2_STREAM ||
           ((rc == CURLE_RECV_ERROR || rc == CURLE_UNSUPPORTED_PROTOCOL) && connected);
}

// The host name of a queue's name ("scheme://host:port"): the pace is kept per host name.
std::string_view HostNameOf(std::string_view name) {
    const std::size_t start = name.find("://") + 3;
    return name.substr(start, name.rfind(':') - start);
}

// The time-out of the options, in seconds (1 to an hour).
unsigned TimeoutSeconds(const RemoteOptions& options) {
    return std::clamp(options.timeoutSeconds, 1u, kLongestTimeout);
}

// libcurl's built-in authority file when it is a regular file (Debian: the bundle of
// ca-certificates), else empty. libcurl keeps the store it built from an authority file for
// the next connections of the multi handle, but only when no folder of authorities is named
// beside it; its built-in default names both (the bundle and /etc/ssl/certs, which holds the
// same authorities), so every new TLS connection would read and parse the whole bundle again
// (a few milliseconds each, on the checker's one thread). The file alone is the same trust.
std::string BuiltInCAFile() {
    InitCurlOnce();
    EasyHandle probe(curl_easy_init());
    char* path = nullptr;
    if (!probe || curl_easy_getinfo(probe.get(), CURLINFO_CAINFO, &path) != CURLE_OK ||
        path == nullptr) {
        return "";
    }
    struct stat st {};
    return ::stat(path, &st) == 0 && S_ISREG(st.st_mode) ? std::string(path) : std::string();
}

// Why the authority file cannot be used, or empty when it can (or none is set). It is never
// opened here: a FIFO would block the open.
std::string CAFileProblem(const std::string& caFile) {
    if (caFile.empty()) return "";
    struct stat st {};
    if (::stat(caFile.c_str(), &st) != 0) return "TLS: cannot read HTTPCAFile: " + caFile;
    if (!S_ISREG(st.st_mode)) return "TLS: HTTPCAFile is not a regular file: " + caFile;
    if (::access(caFile.c_str(), R_OK) != 0) return "TLS: cannot read HTTPCAFile: " + caFile;
    return "";
}

std::string Times(int n) { return std::to_string(n) + (n == 1 ? " time" : " times"); }

// The value of the answer's header name, or null when it has none.
const char* HeaderValue(CURL* e, const char* name) {
    curl_header* header = nullptr;
    if (curl_easy_header(e, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK) return nullptr;
    return header->value;
}

// The wait a rate-limit reset header names: seconds from now, or (above a billion) the Unix
// time of the reset, as some servers send it. Empty when it is missing or not a number.
std::optional<std::chrono::milliseconds> ResetWait(CURL* e, const char* name) {
    const char* value = HeaderValue(e, name);
    if (value == nullptr) return std::nullopt;
    char* end = nullptr;
    double seconds = std::strtod(value, &end);
    while (end != value && (*end == ' ' || *end == '\t')) ++end;
    if (end == value || *end != '\0' || !(seconds >= 0 && seconds < 1e12)) return std::nullopt;
    if (seconds > 1e9) seconds = std::max(0.0, seconds - static_cast<double>(::time(nullptr)));
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
}

// The answer's RateLimit fields (the combined form), every one of them taken together.
RateLimitField CombinedRateLimit(CURL* e) {
    RateLimitField tightest;
    curl_header* header = nullptr;
    for (std::size_t i = 0;
         curl_easy_header(e, "RateLimit", i, CURLH_HEADER, -1, &header) == CURLHE_OK; ++i) {
        const RateLimitField field = ParseRateLimitField(header->value);
        if (field.remaining && (!tightest.remaining || *field.remaining < *tightest.remaining)) {
            tightest = field;
        } else if (!tightest.remaining && !tightest.reset) {
            tightest = field;
        }
        if (i + 1 >= header->amount) break;
    }
    return tightest;
}

// True when a header (RateLimit-Remaining, X-RateLimit-Remaining, or the remaining requests of
// the combined RateLimit) says no request is left.
bool NoneRemaining(CURL* e, const RateLimitField& combined) {
    if (combined.remaining == 0) return true;
    for (const char* name : {"RateLimit-Remaining", "X-RateLimit-Remaining"}) {
        const char* value = HeaderValue(e, name);
        if (value != nullptr && std::strcmp(value, "0") == 0) return true;
    }
    return false;
}

}  // namespace

struct RemoteChecker::State {
    explicit State(RemoteOptions o);
    ~State();

    // The callers' side, under lock.
    void Publish(CheckId id, const RemoteOutcome& outcome);
    bool Publish(CheckId id, RemoteOutcome&& outcome);
    void PublishLocked(Entry& entry, const RemoteOutcome& outcome);
    static RemoteOutcome Ended(long code, const std::string& note);

    // The loop's side.
    void Run();
    void Queue(std::unique_ptr<Chain> chain);
    void Queue(CheckId id, std::string url, std::unique_ptr<Chain> chain, std::size_t reserve = 0);
    void StartWhatFits();
    void StartNext(Host* host);
    void Start(std::unique_ptr<Chain> chain);
    void Configure(Transfer& transfer, bool https);
    void TakeMessages();
    void Finished(Transfer* transfer, CURLcode rc);
    void Answered(std::unique_ptr<Chain> chain, long status, const std::string& location,
                  const PaceHint& hint, Clock::time_point started, unsigned startedWith);
    PaceHint PaceHintOf(CURL* easy, long status) const;
    void Failed(std::unique_ptr<Chain> chain, const Failure& failure);
    void TakeAnswerOf(Transfer& transfer, CURLcode rc, Chain* chain);
    void Redirect(std::unique_ptr<Chain> chain, const std::string& location, long status);
    void End(std::unique_ptr<Chain> chain, long finalStatus, const std::string& note);
    void WakeRetries();
    void KeepIdleConnections(std::size_t hostCount);
    void Record(CheckId id, const RemoteOutcome& outcome);
    void RecallHost(Host& host);
    void RecordHost(Host& host);
    std::optional<RemoteOutcome> Reuse(const std::string& key, const std::string& host);
    const std::vector<long>& AcceptOf(const HostOptions* host) const;
    void CancelEverything();
    long PollMs();
    EasyHandle TakeEasy();
    void GiveBack(EasyHandle easy);
    Failure FailureOf(const Transfer& transfer, CURLcode rc, bool https);

    const RemoteOptions options;
    const unsigned timeout;           // seconds
    const std::string caProblem;      // why options.caFile cannot be used; empty when it can
    const std::string builtInCAFile;  // used without a folder when options.caFile is empty
    const unsigned connections;       // in flight in all
    const unsigned perHost;           // in flight to one host
    const std::chrono::milliseconds longestWait;  // granted to a refusing host

    MultiHandle multi;  // made first, cleaned up last

    mutable std::mutex lock;
    mutable std::condition_variable ended;
    std::deque<Entry> entries;                             // index: CheckId
    std::unordered_map<std::string_view, CheckId> byKey;   // views of the entries' keys
    std::vector<Submitted> incoming;                       // submitted, not yet queued
    std::unordered_map<std::string, Failure> failedHosts;  // hosts that cannot be reached
    // Least intervals learnt while running (PaceAtLeast), by host name, and whether the loop
    // has yet to take them.
    std::map<std::string, unsigned, std::less<>> leastIntervals;
    bool intervalsChanged = false;
    bool cancelled = false;
    bool stopping = false;

    std::atomic<unsigned long> heads{0};
    std::atomic<unsigned long> gets{0};
    std::atomic<unsigned long> fetches{0};
    std::atomic<unsigned long> connectionsMade{0};
    BodyBudget bodies;  // the bodies of fetches held at once

    // Only the loop's thread uses these.
    std::map<std::string, unsigned, std::less<>> intervalFloors;  // leastIntervals, as taken
    std::unordered_map<std::string, Host> hosts;
    std::deque<Host*> hostsWithWork;
    std::unordered_map<Transfer*, std::unique_ptr<Transfer>> inFlight;
    std::multimap<Clock::time_point, std::unique_ptr<Chain>> retries;
    // The earliest time a host held by its pace alone may start a request.
    Clock::time_point paceWake = Clock::time_point::max();
    std::vector<EasyHandle> spare;

    std::thread thread;  // last: started when everything else is in place
};

RemoteChecker::State::State(RemoteOptions o)
    : options(std::move(o)),
      timeout(TimeoutSeconds(options)),
      caProblem(CAFileProblem(options.caFile)),
      builtInCAFile(options.caFile.empty() ? BuiltInCAFile() : std::string()),
      connections(std::max(options.connections, 1u)),
      perHost(std::clamp(options.perHost, 1u, std::max(options.connections, 1u))),
      longestWait(std::chrono::seconds(std::min(options.retryWaitSeconds, kLongestTimeout))) {
    InitCurlOnce();
    multi.reset(curl_multi_init());
    if (multi) {
        unsigned mostPerHost = perHost;
        for (const auto& [name, pace] : options.hostPaces) {
            mostPerHost = std::max(mostPerHost, std::min(pace.perHost, connections));
        }
        curl_multi_setopt(multi.get(), CURLMOPT_MAX_HOST_CONNECTIONS,
                          static_cast<long>(mostPerHost));
        KeepIdleConnections(0);
        curl_multi_setopt(multi.get(), CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
        thread = std::thread([this] { Run(); });
    }
}

RemoteChecker::State::~State() {
    {
        std::lock_guard<std::mutex> guard(lock);
        cancelled = stopping = true;
    }
    if (thread.joinable()) {
        curl_multi_wakeup(multi.get());
        thread.join();
    }
    // Checks submitted while there was no multi handle to run them.
    std::lock_guard<std::mutex> guard(lock);
    for (Entry& e : entries) {
        if (!e.done) PublishLocked(e, Ended(URL_NO_ANSWER, kCancelled));
    }
}

RemoteOutcome RemoteChecker::State::Ended(long code, const std::string& note) {
    RemoteOutcome outcome;
    outcome.firstStatus = outcome.finalStatus = code;
    outcome.note = OneLine(note);
    return outcome;
}

void RemoteChecker::State::PublishLocked(Entry& entry, const RemoteOutcome& outcome) {
    entry.outcome = outcome;
    entry.done = true;
    ended.notify_all();
}

void RemoteChecker::State::Publish(CheckId id, const RemoteOutcome& outcome) {
    std::lock_guard<std::mutex> guard(lock);
    Entry& entry = entries[id];
    if (!entry.done) PublishLocked(entry, outcome);
}

bool RemoteChecker::State::Publish(CheckId id, RemoteOutcome&& outcome) {
    std::lock_guard<std::mutex> guard(lock);
    Entry& entry = entries[id];
    if (entry.done) return false;
    entry.outcome = std::move(outcome);
    entry.done = true;
    ended.notify_all();
    return true;
}

// ---------------------------------------------------------------------------------------------
// The loop

void RemoteChecker::State::Run() {
    std::vector<Submitted> taken;
    for (;;) {
        bool cancel = false;
        bool stop = false;
        bool paceChanged = false;
        {
            std::lock_guard<std::mutex> guard(lock);
            taken.swap(incoming);
            cancel = cancelled;
            stop = stopping;
            if (intervalsChanged) {
                intervalFloors = leastIntervals;
                intervalsChanged = false;
                paceChanged = true;
            }
        }
        // Before the checks submitted after it are queued: they start at the new pace.
        if (paceChanged) {
            for (auto& [name, host] : hosts) {
                auto floor = intervalFloors.find(HostNameOf(name));
                if (floor != intervalFloors.end()) host.pacer.RaiseInterval(floor->second);
            }
        }
        if (cancel) {
            for (const Submitted& c : taken) Publish(c.id, Ended(URL_NO_ANSWER, kCancelled));
            taken.clear();
            CancelEverything();
            if (stop) return;
        }
        for (Submitted& c : taken) Queue(c.id, std::move(c.url), nullptr, c.reserve);
        taken.clear();
        WakeRetries();
        StartWhatFits();

        int running = 0;
        curl_multi_perform(multi.get(), &running);
        TakeMessages();
        StartWhatFits();
        curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(PollMs()), nullptr);
    }
}

long RemoteChecker::State::PollMs() {
    long ms = kLongestPollMs;
    long curlMs = -1;
    curl_multi_timeout(multi.get(), &curlMs);
    if (curlMs >= 0) ms = std::min(ms, curlMs);
    Clock::time_point due = paceWake;
    if (!retries.empty()) due = std::min(due, retries.begin()->first);
    if (due != Clock::time_point::max()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now());
        ms = std::min(ms, std::max(0L, static_cast<long>(left.count()) + 1));
    }
    return ms;
}

// A chain that goes on waits before the new checks, so that started checks end first.
void RemoteChecker::State::Queue(std::unique_ptr<Chain> chain) {
    const CheckId id = chain->id;
    std::string url = chain->url;
    Queue(id, std::move(url), std::move(chain));
}

void RemoteChecker::State::Queue(CheckId id, std::string url, std::unique_ptr<Chain> chain,
                                 std::size_t reserve) {
    std::string name = IsHttpURL(url) ? HostOf(url) : "";
    if (name.empty()) {
        if (!chain) {
            chain = std::make_unique<Chain>();
            chain->id = id;
            chain->url = std::move(url);
        }
        Failed(std::move(chain), IsHttpURL(chain->url)
                                     ? Failure{URL_NO_HOST, "malformed URL", false}
                                     : Failure{URL_NOT_HTTP, "not an http or https URL", false});
        return;
    }
    auto found = hosts.find(name);
    if (found == hosts.end()) {
        // "scheme://host:port": the pace is set per host name.
        const std::string_view hostName = HostNameOf(name);
        HostPace pace = options.PaceOf(hostName);
        pace.perHost = std::clamp(pace.perHost, 1u, connections);
        if (auto floor = intervalFloors.find(hostName); floor != intervalFloors.end()) {
            pace.intervalMs = std::max(pace.intervalMs, floor->second);
        }
        found = hosts.try_emplace(name, name, pace).first;
        Host& made = found->second;
        made.options = HostOptionsFor(options.hosts, name);
        if (made.options != nullptr) {
            for (const std::string& line : made.options->headers) {
                curl_slist* grown = curl_slist_append(made.headers.get(), line.c_str());
                if (grown == nullptr) break;
                (void)made.headers.release();
                made.headers.reset(grown);
            }
        }
        KeepIdleConnections(hosts.size());
        RecallHost(made);
    }
    Host& host = found->second;
    if (chain) {
        chain->host = &host;
        host.waiting.push_front(Waiting{id, "", std::move(chain)});
    } else {
        host.waiting.push_back(Waiting{id, std::move(url), nullptr, reserve});
    }
    if (!host.listed) {
        host.listed = true;
        hostsWithWork.push_back(&host);
    }
}

void RemoteChecker::State::StartNext(Host* host) {
    Waiting next = std::move(host->waiting.front());
    host->waiting.pop_front();
    if (!next.chain) {
        next.chain = std::make_unique<Chain>();
        next.chain->id = next.id;
        next.chain->url = std::move(next.url);
        next.chain->host = host;
        next.chain->linkHost = host->options;
        std::lock_guard<std::mutex> guard(lock);
        next.chain->fetch = entries[next.id].fetch;
        next.chain->fetched = next.chain->fetch != nullptr;
        if (entries[next.id].getFirst && !next.chain->fetched) {
            next.chain->get = next.chain->headSkipped = true;
            next.chain->getFirst = next.chain->headRefused = true;
        }
    }
    if (next.reserve > 0) bodies.Begin(*next.chain, next.reserve);
    Start(std::move(next.chain));
}

void RemoteChecker::State::StartWhatFits() {
    const Clock::time_point now = Clock::now();
    paceWake = Clock::time_point::max();
    // Whether host may start a request now; else, when its pace alone holds it, the loop wakes
    // at the time it may.
    auto hasRoom = [this, now](const Host* host) {
        if (host->waiting.empty()) return false;
        // A new fetch waits while the bodies held leave no room for its own. The flag goes up
        // before the test, so that a body taken meanwhile wakes the loop.
        const Waiting& next = host->waiting.front();
        if (!next.chain && next.reserve > 0) {
            bodies.heldBack = true;
            bool awaited = false;
            {
                std::lock_guard<std::mutex> guard(lock);
                awaited = next.id < entries.size() && entries[next.id].awaited;
            }
            if (!bodies.Admits(next.reserve, awaited)) return false;
        }
        const Clock::time_point when = host->pacer.NextStart(host->inFlight);
        if (when <= now) return true;
        paceWake = std::min(paceWake, when);
        return false;
    };
    // One check per host in turn, so that every host with work gets its share of the
    // connections instead of the first hosts taking all of them; in each turn the hosts with
    // the most checks waiting first, as the search ends when they are done. So a slot that
    // frees goes to the host with the most work that has room: a host whose pace keeps it to
    // a few at a time never waits for a connection as well, while hosts of a few links each
    // still get the slots that the big ones' pace leaves. (An idle connection of a host stays
    // open in libcurl's cache for its next check: KeepIdleConnections.)
    if (inFlight.size() < connections && hostsWithWork.size() > 1) {
        std::stable_sort(
            hostsWithWork.begin(), hostsWithWork.end(),
            [](const Host* a, const Host* b) { return a->waiting.size() > b->waiting.size(); });
    }
    bool started = true;
    while (started && inFlight.size() < connections) {
        started = false;
        for (std::size_t n = hostsWithWork.size(); n > 0 && inFlight.size() < connections; --n) {
            Host* host = hostsWithWork.front();
            hostsWithWork.pop_front();
            if (hasRoom(host)) {
                StartNext(host);
                started = true;
            }
            if (host->waiting.empty()) {
                host->listed = false;
            } else {
                hostsWithWork.push_back(host);
            }
        }
    }
}

void RemoteChecker::State::Start(std::unique_ptr<Chain> chain) {
    // A host that failed since the check was queued is not asked again.
    {
        std::unique_lock<std::mutex> guard(lock);
        if (auto it = failedHosts.find(chain->host->name); it != failedHosts.end()) {
            Failure failure = it->second;
            guard.unlock();
            Failed(std::move(chain), failure);
            return;
        }
    }
    const bool https = StartsWithNoCase(chain->url, "https:");
    if (https && !caProblem.empty()) {
        Failed(std::move(chain), Failure{URL_TLS_FAILED, caProblem, false});
        return;
    }

    if (chain->fetch) chain->get = true;  // a fetch asks with GET whatever the host takes
    if (!chain->get && chain->host->refusesHead) chain->get = chain->headSkipped = true;
    auto transfer = std::make_unique<Transfer>();
    transfer->easy = TakeEasy();
    if (!transfer->easy) {
        Failed(std::move(chain), NoAnswer("no answer: out of memory"));
        return;
    }
    transfer->chain = std::move(chain);
    transfer->budget = &bodies;
    Configure(*transfer, https);
    const Chain& c = *transfer->chain;
    MsgLog(((c.get ? "GET " : "HEAD ") + c.url).c_str());
    ++(c.fetch ? fetches : c.get ? gets : heads);
    if (CURLMcode mc = curl_multi_add_handle(multi.get(), transfer->easy.get()); mc != CURLM_OK) {
        Failed(std::move(transfer->chain),
               NoAnswer(std::string("no answer: ") + curl_multi_strerror(mc)));
        return;
    }
    Host& host = *transfer->chain->host;
    ++host.inFlight;
    transfer->started = Clock::now();
    transfer->startedWith = host.inFlight;
    host.pacer.Started(transfer->started);
    Transfer* key = transfer.get();
    inFlight.emplace(key, std::move(transfer));
}

void RemoteChecker::State::Configure(Transfer& t, bool https) {
    CURL* e = t.easy.get();
    const Chain& c = *t.chain;
    const long timeoutMs = static_cast<long>(timeout) * 1000;
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(e, CURLOPT_URL, c.url.c_str());
    curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);  // the path as the link writes it
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // libcurl's threaded resolver would join a lookup that outlived the time-out, and a name
    // server that never answers holds getaddrinfo for its own time-outs (10 s with glibc's
    // defaults), blocking the whole loop; this leaves the lookup's thread to end by itself.
    curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.error);
    curl_easy_setopt(e, CURLOPT_USERAGENT, options.userAgent.c_str());
    // The host's own headers go to this host only: each hop of a redirect is configured for
    // the host it asks.
    if (c.host != nullptr && c.host->headers) {
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, c.host->headers.get());
    }
    if (c.get) {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, AbortSlowDrain);
        curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
    } else {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    }
    if (c.fetch) {
        // Bodies that are read may come compressed; what they inflate to is bounded.
        curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, KeepBody);
    } else {
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, DropBody);
    }
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, OpenSocket);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, &t);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    // Name lookup, connect and TLS handshake; then a silence of the same length; then the
    // whole request.
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(timeout));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, timeoutMs * kRequestTimeouts);
    if (https) {
        // A request waits for a connection being made to the host, which may turn out to take
        // it beside the others (HTTP/2), before libcurl opens one more for it.
        curl_easy_setopt(e, CURLOPT_PIPEWAIT, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(e, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
        const std::string& caFile = options.caFile.empty() ? builtInCAFile : options.caFile;
        if (!caFile.empty()) {
            curl_easy_setopt(e, CURLOPT_CAINFO, caFile.c_str());
            curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);  // only the authorities of that file
        }
    }
}

void RemoteChecker::State::TakeMessages() {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        char* data = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &data);
        Finished(reinterpret_cast<Transfer*>(data), msg->data.result);
    }
}

Failure RemoteChecker::State::FailureOf(const Transfer& t, CURLcode rc, bool https) {
    CURL* e = t.easy.get();
    const std::string reason = OneLine(t.error[0] != '\0' ? t.error : curl_easy_strerror(rc));
    curl_off_t lookup = 0, connect = 0, handshake = 0;
    curl_easy_getinfo(e, CURLINFO_NAMELOOKUP_TIME_T, &lookup);
    curl_easy_getinfo(e, CURLINFO_CONNECT_TIME_T, &connect);
    curl_easy_getinfo(e, CURLINFO_APPCONNECT_TIME_T, &handshake);
    char* ip = nullptr;
    curl_easy_getinfo(e, CURLINFO_PRIMARY_IP, &ip);
    long localPort = 0;  // known once the connection stands, also while TLS is not yet up
    curl_easy_getinfo(e, CURLINFO_LOCAL_PORT, &localPort);
    const bool resolved = lookup > 0 || (ip != nullptr && *ip != '\0');
    const bool connected = connect > 0 || localPort > 0;

    if (rc == CURLE_COULDNT_RESOLVE_HOST) return Failure{URL_NO_HOST, "host not found", true};
    if (rc == CURLE_URL_MALFORMAT) return Failure{URL_NO_HOST, "malformed URL", false};
    if (IsTLSFailure(rc)) return Failure{URL_TLS_FAILED, TLSNote(reason), false};
    if (rc == CURLE_COULDNT_CONNECT && t.socketsMade == 0 && t.socketError != 0) {
        return Failure{URL_NO_SOCKET, "no socket: " + std::string(std::strerror(t.socketError)),
                       false};
    }
    if (rc == CURLE_COULDNT_CONNECT) {
        return Failure{URL_NO_CONNECTION, "connection failed: " + reason, true};
    }
    if (rc == CURLE_COULDNT_RESOLVE_PROXY) {
        return Failure{URL_NO_CONNECTION, "connection failed: " + reason, false};
    }
    if (rc == CURLE_SEND_ERROR) return Failure{URL_SEND_FAILED, "request not sent: " + reason};
    if (rc == CURLE_OPERATION_TIMEDOUT) {
        if (!resolved) return Failure{URL_NO_HOST, "host not found", true};
        // The handshake is part of connecting: a time-out before it ended is a TLS failure.
        const bool inHandshake = https && handshake == 0 && reason.rfind("SSL ", 0) == 0;
        if (https && connected && handshake == 0) {
            return Failure{URL_TLS_FAILED, TLSNote(reason), false};
        }
        if (inHandshake) return Failure{URL_TLS_FAILED, TLSNote(reason), false};
        if (!connected) return Failure{URL_NO_CONNECTION, "connection failed: " + reason, true};
    }
    return NoAnswer("no answer: " + reason);
}

void RemoteChecker::State::Finished(Transfer* raw, CURLcode rc) {
    curl_multi_remove_handle(multi.get(), raw->easy.get());
    auto it = inFlight.find(raw);
    std::unique_ptr<Transfer> t = std::move(it->second);
    inFlight.erase(it);
    std::unique_ptr<Chain> chain = std::move(t->chain);
    --chain->host->inFlight;
    CURL* e = t->easy.get();

    long connects = 0;
    curl_easy_getinfo(e, CURLINFO_NUM_CONNECTS, &connects);
    connectionsMade += static_cast<unsigned long>(std::max(connects, 0L));

    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    // A status counts even when the rest of the header section did not come in whole.
    const bool answered = (rc == CURLE_OK && status > 0) || status >= 200;
    if (!answered) {
        curl_off_t connect = 0;
        curl_easy_getinfo(e, CURLINFO_CONNECT_TIME_T, &connect);
        const bool https = StartsWithNoCase(chain->url, "https:");
        Failure failure = FailureOf(*t, rc, https);
        const bool refused = !chain->get && LooksLikeRefusedHead(rc, connect > 0);
        GiveBack(std::move(t->easy));
        if (refused) {
            MsgLog(
                (chain->url + " -> failure " + std::to_string(failure.code) + ": " + failure.note)
                    .c_str());
            chain->get = true;
            chain->getReason = "HEAD failed";
            chain->headRefused = chain->redirects == 0;
            Queue(std::move(chain));
            return;
        }
        Failed(std::move(chain), failure);
        return;
    }

    std::string location;
    if (status >= 300 && status < 400) {
        char* redirect = nullptr;
        curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &redirect);
        // libcurl hands back a Location it could not join as it came: join it here.
        if (redirect != nullptr) location = AbsoluteLocation(chain->url, redirect);
    }
    curl_header* header = nullptr;
    if (location.empty() &&
        curl_easy_header(e, "Location", 0, CURLH_HEADER, -1, &header) == CURLHE_OK &&
        header->value != nullptr && *header->value != '\0') {
        location = AbsoluteLocation(chain->url, header->value);
    }
    const PaceHint hint = PaceHintOf(e, status);
    chain->challenged = HeaderValue(e, "cf-mitigated") != nullptr;
    if (chain->fetched) TakeAnswerOf(*t, rc, chain.get());
    GiveBack(std::move(t->easy));
    Answered(std::move(chain), status, location, hint, t->started, t->startedWith);
}

// What the last answer of a fetch was: its type and length, and its body when it was read.
void RemoteChecker::State::TakeAnswerOf(Transfer& t, CURLcode rc, Chain* chain) {
    CURL* e = t.easy.get();
    char* type = nullptr;
    curl_easy_getinfo(e, CURLINFO_CONTENT_TYPE, &type);
    chain->contentType = type != nullptr ? OneLine(type) : "";
    curl_off_t length = -1;
    curl_easy_getinfo(e, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    chain->contentLength = static_cast<long long>(length);
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    chain->typeRead =
        chain->fetch != nullptr && status >= 200 && status < 300 && ReadsType(*chain->fetch, type);
    chain->bodyTooLarge = chain->typeRead && t.bodyTooLarge;
    chain->bodyProblem.clear();
    chain->body.clear();
    if (!chain->typeRead) return;
    if (chain->bodyTooLarge) {
        if (chain->fetch->keepFirst) chain->body = std::move(t.body);
        return;
    }
    if (rc != CURLE_OK) {
        // The answer is in, but its body stopped before its end.
        chain->bodyProblem = OneLine(t.error[0] != '\0' ? t.error : curl_easy_strerror(rc));
        return;
    }
    chain->body = std::move(t.body);
}

PaceHint RemoteChecker::State::PaceHintOf(CURL* e, long status) const {
    std::optional<std::chrono::milliseconds> wait;
    if (HeaderValue(e, "Retry-After") != nullptr) {
        curl_off_t seconds = 0;  // 0 for a date in the past
        curl_easy_getinfo(e, CURLINFO_RETRY_AFTER, &seconds);
        wait = std::chrono::seconds(std::max<curl_off_t>(seconds, 0));
    }
    const RateLimitField combined = CombinedRateLimit(e);
    if (!wait) wait = ResetWait(e, "RateLimit-Reset");
    if (!wait) wait = ResetWait(e, "X-RateLimit-Reset");
    if (!wait && combined.reset) wait = std::chrono::seconds(*combined.reset);
    PaceHint hint;
    hint.slowDown = status == 429 || (status == 503 && wait);
    hint.named = wait.has_value();
    hint.spent = !hint.slowDown && hint.named && NoneRemaining(e, combined);
    if (wait) hint.wait = std::min<std::chrono::milliseconds>(*wait, longestWait);
    return hint;
}

void RemoteChecker::State::Answered(std::unique_ptr<Chain> chain, long status,
                                    const std::string& location, const PaceHint& hint,
                                    Clock::time_point started, unsigned startedWith) {
    MsgLog((chain->url + " -> " + std::to_string(status) +
            (location.empty() ? "" : " Location: " + location))
               .c_str());
    const Clock::time_point now = Clock::now();
    Host& host = *chain->host;
    bool exhausted = false;
    if (hint.slowDown) {
        // A 429 that names no wait: 1, 2, 4 s.
        const std::chrono::milliseconds wait =
            hint.named ? hint.wait
                       : std::min<std::chrono::milliseconds>(
                             std::chrono::seconds(1 << std::min(chain->retries, 8)), longestWait);
        // A request sent before the host was last slowed down went out at the old pace: its
        // refusal is the checker's doing and does not count against the URL.
        const bool counts =
            host.pacer.Refused(started, std::max(startedWith, host.inFlight + 1), now, wait);
        if (counts) {
            MsgLog((host.name + " slowed down: " + std::to_string(host.pacer.Window()) +
                    " at a time, " + std::to_string(host.pacer.Gap().count() / 1000) +
                    " ms apart, none for " + std::to_string(wait.count()) + " ms")
                       .c_str());
            RecordHost(host);
        }
        if (!counts || chain->retries < kMaxRetries) {
            if (counts) ++chain->retries;
            retries.emplace(now + wait, std::move(chain));
            return;
        }
        exhausted = true;
    } else {
        host.pacer.Accepted(started, startedWith, now, host.inFlight + 1);
        if (hint.spent) host.pacer.PauseFor(now, hint.wait);
    }
    if (chain->get && !chain->fetch && !chain->headSkipped && status < 400 &&
        ++host.headRefusals == kHeadRefusals) {
        host.refusesHead = true;
        MsgLog((host.name + " refuses HEAD: GET from now on").c_str());
        RecordHost(host);
    }
    if (!exhausted && !chain->get && status >= 400) {
        chain->get = true;
        chain->getReason = "HEAD answered " + std::to_string(status);
        chain->headRefused = chain->redirects == 0;
        Queue(std::move(chain));
        return;
    }
    if (!chain->haveFirst) {
        chain->haveFirst = true;
        chain->firstStatus = status;
        chain->movedTo = location;
    }
    if (status >= 300 && status < 400 && !location.empty()) {
        Redirect(std::move(chain), location, status);
        return;
    }
    std::string note;
    if (chain->redirects == 0) {
        note = "HTTP status " + std::to_string(status);
    } else {
        note = "redirected " + Times(chain->redirects) + " to " + chain->url + ", " +
               std::to_string(status);
    }
    if (exhausted) note += " after " + std::to_string(chain->retries) + " retries";
    if (chain->get && !chain->fetch && chain->redirects == 0) {
        note += chain->host->refusesHead && chain->headSkipped ? " (GET, as this host refuses HEAD)"
                : chain->getFirst ? " (GET, as its HEAD was refused in an earlier run)"
                                  : " (GET after " + chain->getReason + ")";
    }
    End(std::move(chain), status, note);
}

void RemoteChecker::State::Redirect(std::unique_ptr<Chain> chain, const std::string& location,
                                    long status) {
    if (chain->seen.empty()) chain->seen.push_back(NormaliseUrl(chain->url, DotSegments::kKeep));
    const std::string key = NormaliseUrl(location, DotSegments::kKeep);
    if (std::find(chain->seen.begin(), chain->seen.end(), key) != chain->seen.end()) {
        End(std::move(chain), URL_TOO_MANY_REDIRECTS, "redirect loop at " + location);
        return;
    }
    if (chain->redirects >= kMaxRedirects) {
        End(std::move(chain), URL_TOO_MANY_REDIRECTS,
            "too many redirects: more than " + std::to_string(kMaxRedirects) + ", " +
                std::to_string(status) + " to " + location);
        return;
    }
    // An excluded URL is not asked, also when a redirect leads there: the chain ends with the
    // redirect, which is neither OK nor broken.
    if (options.exclusions && options.exclusions->Matches(location)) {
        std::string note = std::to_string(status) + " to an excluded URL, not asked: " + location;
        if (chain->redirects > 0) {
            note = "redirected " + Times(chain->redirects) + " to " + chain->url + ", " + note;
        }
        End(std::move(chain), status, note);
        return;
    }
    // A fetch follows only where it was told to: the rest of the chain is a check.
    if (chain->fetch && chain->fetch->follow && !chain->fetch->follow(location)) {
        chain->fetch.reset();
        chain->leftScope = true;
        bodies.End(*chain, 0);  // a check keeps no body
    }
    chain->seen.push_back(key);
    ++chain->redirects;
    if (chain->permanentSoFar && (status == 301 || status == 308)) {
        chain->permanentURL = location;
    } else {
        chain->permanentSoFar = false;
    }
    chain->url = RequestURL(location);
    chain->get = chain->headSkipped = false;
    chain->getReason.clear();
    chain->retries = 0;
    Queue(std::move(chain));
}

void RemoteChecker::State::Failed(std::unique_ptr<Chain> chain, const Failure& failure) {
    MsgLog(
        (chain->url + " -> failure " + std::to_string(failure.code) + ": " + failure.note).c_str());
    if (failure.hostFailed && chain->host != nullptr) {
        std::lock_guard<std::mutex> guard(lock);
        failedHosts.emplace(chain->host->name, failure);
    }
    if (!chain->haveFirst) {
        chain->haveFirst = true;
        chain->firstStatus = failure.code;
    }
    chain->challenged = false;
    std::string note = failure.note;
    if (chain->redirects > 0) {
        note = "redirected " + Times(chain->redirects) + " to " + chain->url + ", " + note;
    }
    End(std::move(chain), failure.code, note);
}

void RemoteChecker::State::End(std::unique_ptr<Chain> chain, long finalStatus,
                               const std::string& note) {
    RemoteOutcome outcome;
    outcome.firstStatus = chain->haveFirst ? chain->firstStatus : finalStatus;
    outcome.movedTo = std::move(chain->movedTo);
    outcome.finalStatus = finalStatus;
    outcome.redirects = chain->redirects;
    if (finalStatus >= 200 && finalStatus < 300) outcome.permanentURL = chain->permanentURL;
    outcome.note = OneLine(note);
    outcome.challenged = chain->challenged;
    outcome.verdict = JudgeAnswer(finalStatus, outcome.challenged, AcceptOf(chain->linkHost));
    outcome.accepted =
        outcome.verdict == RemoteVerdict::kOK && (finalStatus < 200 || finalStatus >= 300);
    outcome.checkedAt = static_cast<std::int64_t>(std::time(nullptr));
    if (chain->fetched) {
        outcome.fetched = true;
        outcome.finalURL = chain->url;
        outcome.leftScope = chain->leftScope;
        if (!chain->leftScope) {
            outcome.contentType = std::move(chain->contentType);
            outcome.contentLength = chain->contentLength;
            outcome.typeRead = chain->typeRead;
            outcome.bodyTooLarge = chain->bodyTooLarge;
            outcome.bodyProblem = std::move(chain->bodyProblem);
            outcome.bodyRead = chain->typeRead &&
                               (!chain->bodyTooLarge || chain->fetch->keepFirst) &&
                               outcome.bodyProblem.empty();
            outcome.body = std::move(chain->body);
        }
    }
    // The body is held with the outcome until TakeBody takes it.
    const std::size_t kept = outcome.body.size();
    bodies.End(*chain, kept);
    // A fetch's answer whose body was read cannot come from the cache: it is not recorded.
    if (outcome.verdict == RemoteVerdict::kOK && !outcome.typeRead) {
        Publish(chain->id, outcome);  // no body to copy
        Record(chain->id, outcome);
    } else {
        // A check that failed after a refused HEAD is asked with GET at once in the next run.
        const bool getFirst = outcome.verdict != RemoteVerdict::kOK && chain->headRefused &&
                              !chain->fetched && options.cache;
        const std::int64_t checkedAt = outcome.checkedAt;
        if (!Publish(chain->id, std::move(outcome))) {
            bodies.Free(kept);  // the check had ended already (cancelled): nobody takes it
        }
        if (getFirst) {
            std::string key;
            {
                std::lock_guard<std::mutex> guard(lock);
                key = entries[chain->id].key;
            }
            options.cache->PutGetFirst(key, checkedAt);
        }
    }
}

const std::vector<long>& RemoteChecker::State::AcceptOf(const HostOptions* host) const {
    return host != nullptr && host->acceptGiven ? host->accept : options.accept;
}

// Only OK outcomes are kept: failures and unverified links are asked again in every run.
void RemoteChecker::State::Record(CheckId id, const RemoteOutcome& outcome) {
    if (!options.cache) return;
    std::string key;
    {
        std::lock_guard<std::mutex> guard(lock);
        key = entries[id].key;
    }
    CachedCheck check;
    check.firstStatus = outcome.firstStatus;
    check.finalStatus = outcome.finalStatus;
    check.redirects = outcome.redirects;
    check.movedTo = outcome.movedTo;
    check.note = outcome.note;
    check.permanentURL = outcome.permanentURL;
    check.checkedAt = outcome.checkedAt;
    options.cache->Put(key, check);
}

// What earlier runs learnt of a host, while young enough: that it refuses HEAD (it gets GET
// from its first request on) and the pace it was left at after its refusals (no slow start
// into them again).
void RemoteChecker::State::RecallHost(Host& host) {
    if (!options.cache || options.cacheAgeSeconds <= 0) return;
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    std::optional<CachedHost> facts =
        options.cache->GetHost(host.name, now - options.cacheAgeSeconds);
    if (!facts) return;
    host.learnt = *facts;
    if (facts->refusesHeadAt > 0) {
        host.refusesHead = true;
        MsgLog((host.name + " refuses HEAD (from the cache): GET only").c_str());
    }
    if (facts->paceAt > 0) {
        LearntPace pace;
        pace.window = facts->window;
        pace.windowCeiling = facts->windowCeiling;
        pace.gapSeconds = facts->gapSeconds;
        pace.rateCeiling = facts->rateCeiling;
        pace.confirmations = static_cast<unsigned>(std::max(facts->confirmations, 0));
        host.pacer.Resume(pace);
        MsgLog((host.name +
                " paced as before (from the cache): " + std::to_string(host.pacer.Window()) +
                " at a time, " + std::to_string(host.pacer.Gap().count() / 1000) + " ms apart")
                   .c_str());
    }
}

// What this run learnt of a host: each new fact gets the time now, the others keep theirs
// (so a fact taken from the cache still ages out).
void RemoteChecker::State::RecordHost(Host& host) {
    if (!options.cache) return;
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    CachedHost facts = host.learnt;
    if (host.refusesHead && facts.refusesHeadAt == 0) facts.refusesHeadAt = now;
    if (std::optional<LearntPace> pace = host.pacer.Lesson()) {
        facts.paceAt = now;
        facts.window = pace->window;
        facts.windowCeiling = pace->windowCeiling;
        facts.gapSeconds = pace->gapSeconds;
        facts.rateCeiling = pace->rateCeiling;
        facts.confirmations = static_cast<int>(pace->confirmations);
    }
    host.learnt = facts;
    options.cache->PutHost(host.name, facts);
}

// The outcome an earlier run recorded for key, when it is young enough and still OK by
// today's policy (an Accept may have been taken back since).
std::optional<RemoteOutcome> RemoteChecker::State::Reuse(const std::string& key,
                                                         const std::string& host) {
    if (!options.cache || options.cacheAgeSeconds <= 0) return std::nullopt;
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    std::optional<CachedCheck> check = options.cache->Get(key, now - options.cacheAgeSeconds);
    if (!check) return std::nullopt;
    RemoteOutcome outcome;
    outcome.firstStatus = check->firstStatus;
    outcome.finalStatus = check->finalStatus;
    outcome.redirects = check->redirects;
    outcome.movedTo = check->movedTo;
    outcome.permanentURL = check->permanentURL;
    outcome.verdict =
        JudgeAnswer(check->finalStatus, false, AcceptOf(HostOptionsFor(options.hosts, host)));
    if (outcome.verdict != RemoteVerdict::kOK) return std::nullopt;
    outcome.accepted = check->finalStatus < 200 || check->finalStatus >= 300;
    outcome.cached = true;
    outcome.checkedAt = check->checkedAt;
    const std::time_t at = static_cast<std::time_t>(check->checkedAt);
    std::tm utc{};
    char when[32] = "";
    if (gmtime_r(&at, &utc) != nullptr)
        std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &utc);
    outcome.note = OneLine(check->note + (check->note.empty() ? "" : "; ") +
                           "from the cache, checked " + when);
    return outcome;
}

// libcurl's cache holds the connections in use and the idle ones kept alive, and it closes the
// oldest idle one to make room (also for its limit of connections in all): a new connection
// when that host has work again, as hosts do while the walk finds links. So both limits leave
// room for one idle connection per host known, within half the process's file descriptors;
// the requests in flight are held to HTTPConnections by the loop itself.
void RemoteChecker::State::KeepIdleConnections(std::size_t hostCount) {
    rlimit files{};
    std::size_t budget = 512;
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
        budget = static_cast<std::size_t>(files.rlim_cur / 2);
    }
    const std::size_t idle = std::min(hostCount, budget > connections ? budget - connections : 0);
    const auto most = static_cast<long>(connections + idle);
    curl_multi_setopt(multi.get(), CURLMOPT_MAXCONNECTS, most);
    curl_multi_setopt(multi.get(), CURLMOPT_MAX_TOTAL_CONNECTIONS, most);
}

void RemoteChecker::State::WakeRetries() {
    const Clock::time_point now = Clock::now();
    while (!retries.empty() && retries.begin()->first <= now) {
        std::unique_ptr<Chain> chain = std::move(retries.begin()->second);
        retries.erase(retries.begin());
        Queue(std::move(chain));
    }
}

void RemoteChecker::State::CancelEverything() {
    const RemoteOutcome cancelledOutcome = Ended(URL_NO_ANSWER, kCancelled);
    for (auto& [raw, t] : inFlight) {
        curl_multi_remove_handle(multi.get(), t->easy.get());
        Publish(t->chain->id, cancelledOutcome);
        bodies.End(*t->chain, 0);
    }
    inFlight.clear();
    for (Host* host : hostsWithWork) {
        for (const Waiting& w : host->waiting) {
            Publish(w.id, cancelledOutcome);
            if (w.chain) bodies.End(*w.chain, 0);
        }
        host->waiting.clear();
        host->listed = false;
    }
    hostsWithWork.clear();
    for (const auto& [due, chain] : retries) {
        Publish(chain->id, cancelledOutcome);
        bodies.End(*chain, 0);
    }
    retries.clear();
}

EasyHandle RemoteChecker::State::TakeEasy() {
    if (spare.empty()) return EasyHandle(curl_easy_init());
    EasyHandle easy = std::move(spare.back());
    spare.pop_back();
    return easy;
}

void RemoteChecker::State::GiveBack(EasyHandle easy) {
    if (spare.size() >= kSpareHandles) return;
    curl_easy_reset(easy.get());
    spare.push_back(std::move(easy));
}

// ---------------------------------------------------------------------------------------------

HostPace RemoteOptions::PaceOf(std::string_view hostName) const {
    if (auto it = hostPaces.find(hostName); it != hostPaces.end()) return it->second;
    return HostPace{perHost, intervalMs};
}

RemoteChecker::RemoteChecker(RemoteOptions options)
    : state_(std::make_unique<State>(std::move(options))) {}

RemoteChecker::~RemoteChecker() = default;

RemoteChecker::CheckId RemoteChecker::Submit(std::string_view url) {
    State& s = *state_;
    // The path's dot segments stay in the key: the request asks for the path as written.
    std::string key = NormaliseUrl(url, DotSegments::kKeep);
    std::string requestURL;
    std::string host;
    const bool http = IsHttpURL(key);
    if (http) {
        requestURL = RequestURL(key);
        host = HostOf(requestURL);
    }
    bool wake = false;
    CheckId id = 0;
    // The cache is read outside the lock, and only for a URL not submitted before.
    std::optional<RemoteOutcome> reused;
    bool getFirst = false;
    if (http && !host.empty() && s.options.cache) {
        {
            std::lock_guard<std::mutex> guard(s.lock);
            if (auto it = s.byKey.find(key); it != s.byKey.end()) return it->second;
        }
        reused = s.Reuse(key, host);
        if (!reused && s.options.cacheAgeSeconds > 0) {
            const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
            getFirst = s.options.cache->AsksGetFirst(key, now - s.options.cacheAgeSeconds);
        }
    }
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (auto it = s.byKey.find(key); it != s.byKey.end()) return it->second;
        id = s.entries.size();
        Entry& entry = s.entries.emplace_back();
        entry.key = std::move(key);
        entry.getFirst = getFirst;
        s.byKey.emplace(entry.key, id);
        if (!http) {
            s.PublishLocked(entry, State::Ended(URL_NOT_HTTP, "not an http or https URL"));
        } else if (reused) {
            s.PublishLocked(entry, *reused);
        } else if (s.cancelled || !s.multi) {
            s.PublishLocked(entry, State::Ended(URL_NO_ANSWER, kCancelled));
        } else if (host.empty()) {
            s.PublishLocked(entry, State::Ended(URL_NO_HOST, "malformed URL"));
        } else if (auto failed = s.failedHosts.find(host); failed != s.failedHosts.end()) {
            s.PublishLocked(entry, State::Ended(failed->second.code, failed->second.note));
        } else {
            // The loop takes every waiting submission at once: one wake-up is enough for them.
            wake = s.incoming.empty();
            s.incoming.push_back(Submitted{id, std::move(requestURL), 0});
        }
    }
    if (wake) curl_multi_wakeup(s.multi.get());
    return id;
}

const RemoteOutcome* RemoteChecker::Find(CheckId id) const {
    std::lock_guard<std::mutex> guard(state_->lock);
    if (id >= state_->entries.size() || !state_->entries[id].done) return nullptr;
    return &state_->entries[id].outcome;
}

const RemoteOutcome* RemoteChecker::WaitFor(CheckId id, std::chrono::milliseconds wait) const {
    State& s = *state_;
    std::unique_lock<std::mutex> guard(s.lock);
    auto ready = [&] { return id < s.entries.size() && s.entries[id].done; };
    // A fetch held back for room may start once somebody waits for it.
    if (id < s.entries.size() && !s.entries[id].done && !s.entries[id].awaited) {
        s.entries[id].awaited = true;
        if (s.entries[id].fetch && s.bodies.heldBack.exchange(false) && s.multi) {
            curl_multi_wakeup(s.multi.get());
        }
    }
    if (!s.ended.wait_for(guard, wait, ready)) return nullptr;
    return &s.entries[id].outcome;
}

void RemoteChecker::Cancel() {
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        state_->cancelled = true;
    }
    if (state_->multi) curl_multi_wakeup(state_->multi.get());
}

void RemoteChecker::PaceAtLeast(std::string_view hostName, unsigned intervalMs) {
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        unsigned& least = state_->leastIntervals[std::string(hostName)];
        least = std::max(least, intervalMs);
        state_->intervalsChanged = true;
    }
    if (state_->multi) curl_multi_wakeup(state_->multi.get());
}

RemoteChecker::CheckId RemoteChecker::Fetch(std::string_view url,
                                            std::shared_ptr<const FetchOptions> how) {
    State& s = *state_;
    const std::string remoteKey = NormaliseUrl(url, DotSegments::kKeep);
    const bool http = IsHttpURL(remoteKey);
    std::string requestURL;
    std::string host;
    if (http) {
        requestURL = RequestURL(remoteKey);
        host = HostOf(requestURL);
    }
    // Fetches are shared apart from checks, and by the types they read: answers of the same
    // URL read in another way are other outcomes (and other entries of the cache).
    std::string key = "fetch ";
    for (const std::string& type : how->bodyTypes) {
        key += type;
        key += ',';
    }
    key += ' ';
    key += remoteKey;
    std::optional<RemoteOutcome> reused;
    if (http && !host.empty() && s.options.cache) {
        {
            std::lock_guard<std::mutex> guard(s.lock);
            if (auto it = s.byKey.find(key); it != s.byKey.end()) return it->second;
        }
        reused = s.Reuse(key, host);
        if (reused) {
            reused->fetched = true;
            // Where a redirect led is not kept: only an answer without one names its URL.
            if (reused->redirects == 0) reused->finalURL = requestURL;
        }
    }
    bool wake = false;
    CheckId id = 0;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (auto it = s.byKey.find(key); it != s.byKey.end()) return it->second;
        id = s.entries.size();
        Entry& entry = s.entries.emplace_back();
        entry.key = std::move(key);
        entry.fetch = std::move(how);
        const std::size_t reserve = entry.fetch->maxBody;
        s.byKey.emplace(entry.key, id);
        auto ended = [&](long code, const char* note) {
            RemoteOutcome outcome = State::Ended(code, note);
            outcome.fetched = true;
            outcome.finalURL = http ? requestURL : std::string(url);
            s.PublishLocked(entry, outcome);
        };
        if (!http) {
            ended(URL_NOT_HTTP, "not an http or https URL");
        } else if (reused) {
            s.PublishLocked(entry, *reused);
        } else if (s.cancelled || !s.multi) {
            ended(URL_NO_ANSWER, kCancelled);
        } else if (host.empty()) {
            ended(URL_NO_HOST, "malformed URL");
        } else if (auto failed = s.failedHosts.find(host); failed != s.failedHosts.end()) {
            ended(failed->second.code, failed->second.note.c_str());
        } else {
            wake = s.incoming.empty();
            s.incoming.push_back(Submitted{id, std::move(requestURL), reserve});
        }
    }
    if (wake) curl_multi_wakeup(s.multi.get());
    return id;
}

std::string RemoteChecker::TakeBody(CheckId id) {
    State& s = *state_;
    std::string body;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (id >= s.entries.size() || !s.entries[id].done) return {};
        body = std::move(s.entries[id].outcome.body);
        s.entries[id].outcome.body.clear();
    }
    s.bodies.Free(body.size());
    // A fetch that waits for room may start now.
    if (!body.empty() && s.bodies.heldBack.exchange(false) && s.multi) {
        curl_multi_wakeup(s.multi.get());
    }
    return body;
}

void RemoteChecker::BoundHeldBodies(std::size_t bytes) { state_->bodies.bound = bytes; }

std::string MediaTypeOf(std::string_view contentType) {
    std::string_view type = contentType.substr(0, contentType.find(';'));
    while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
    std::string lower(type);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

RemoteChecker::Counters RemoteChecker::Count() const {
    Counters c;
    c.heads = state_->heads;
    c.gets = state_->gets;
    c.fetches = state_->fetches;
    c.connections = state_->connectionsMade;
    c.mostBodyBytes = state_->bodies.most;
    return c;
}

RemoteOutcome CheckURL(std::string_view url, const RemoteOptions& options) {
    RemoteChecker checker(options);
    RemoteChecker::CheckId id = checker.Submit(url);
    const RemoteOutcome* outcome = nullptr;
    while ((outcome = checker.WaitFor(id, std::chrono::seconds(1))) == nullptr) {
    }
    return *outcome;
}
