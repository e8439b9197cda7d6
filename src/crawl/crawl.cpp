// The crawl: a frontier of URLs in scope, fetched through the remote engine a window at a time
// and handled in the order they were found (so that the records, the status lines and the
// report do not depend on which answer came first); each page read with the walk's
// extraction; at the end every link in scope gets the answer of the URL it leads to.
#include "crawl/crawl.h"

#include <chrono>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "crawl/against.h"
#include "crawl/crawl_tree.h"
#include "crawl/crawl_url.h"
#include "crawl/site_files.h"
#include "log/debug_log.h"
#include "net/remote_checker.h"
#include "scan/extract.h"
#include "scan/remote_checks.h"
#include "url/url.h"

namespace {

// URLs of the site fetched at once (their bodies wait in the checker until they are handled).
constexpr std::size_t kWindow = 64;
// The bodies of pages held at once, in documents of the largest size: the fetches in flight
// reserve the document bound each until their Content-Length tells less, and the pages that
// wait to be handled count with their bodies (RemoteChecker::BoundHeldBodies). A site of huge
// pages takes about this many documents' worth, not kWindow's.
constexpr std::size_t kBodiesHeld = 8;

// How the crawl asks for one URL of the site.
enum class Ask {
    kFetch,  // fetched and, when it is a document, read for its links
    kCheck,  // beyond a bound: checked (HEAD), never read
    kNone,   // not requested: excluded, or forbidden by robots.txt
};

// One URL of the site, by key: how it was asked and what its answer was.
struct Target {
    Ask ask = Ask::kFetch;
    unsigned depth = 0;
    RemoteChecker::CheckId id = 0;
    bool ended = false;
    bool excluded = false;
    long firstStatus = 0;
    long finalStatus = 0;
    bool broken = false;
    std::string movedTo;
    std::string note;              // the outcome, or why the URL was not requested
    LinkRecord* record = nullptr;  // the page or file it reached, when the crawl recorded one
    std::string reached;           // the URL whose 2xx answer it had; empty for none
};

class Crawl {
  public:
    Crawl(ScanContext& scan, const CrawlOptions& options, const CrawlScope& scope,
          const RobotsRules& robots, RemoteChecks& remote)
        : scan_(scan),
          options_(options),
          remote_(remote),
          checker_(remote.Engine()),
          robots_(robots),
          scope_(scope),
          tree_(scan.tree, scope_, &scan.status),
          setup_{scan.settings, scan.mapper, scan.cancel, false} {
        auto how = std::make_shared<FetchOptions>();
        // The walk's bound: a document and its NUL must fit the document pool.
        how->maxBody = scan.documentPool.Size() > 0 ? scan.documentPool.Size() - 1 : 0;
        how->bodyTypes = {"text/html", "application/xhtml+xml"};
        if (scan.settings.allLinkTags) how->bodyTypes.push_back("text/css");
        how->follow = [within = scope_](std::string_view url) {
            return within.Contains(CrawlKey(url));
        };
        checker_.BoundHeldBodies(kBodiesHeld * how->maxBody);
        pages_ = std::move(how);
    }

    CrawlReport Run();

  private:
    void Find(const std::string& key, unsigned depth);
    void Pump();
    void Handle(const std::string& key, const RemoteOutcome& outcome, std::string body);
    LinkRecord* Record(const std::string& key, const RemoteOutcome& outcome,
                       const std::string& finalKey);
    void ReadDocument(LinkRecord* document, const std::string& finalKey, const std::string& body,
                      bool styleSheet, unsigned depth);
    void ResolveLinks();
    void CrossCheck();
    void ReadSitemapsOfSite();
    void AskForAMissingPage();
    void HearTheMissingPage();
    // A bound reached, in words: its name, its value and unit ("max pages 100").
    void Bound(int which, const char* name, unsigned long long value, const char* unit = "");
    std::string AliasOf(const std::string& key) const;

    ScanContext& scan_;
    const CrawlOptions& options_;
    RemoteChecks& remote_;
    RemoteChecker& checker_;
    const RobotsRules& robots_;
    const CrawlScope scope_;
    CrawlTree tree_;
    ParseSetup setup_;
    std::shared_ptr<const FetchOptions> pages_;
    CrawlReport report_;

    std::unordered_map<std::string, Target> targets_;
    std::deque<std::string> waiting_;  // found, not yet asked
    std::deque<std::string> asked_;    // asked, not yet handled, in the order they were found
    std::unordered_map<std::string, LinkRecord*> byFinalKey_;  // what each final URL became
    std::unordered_map<std::string, unsigned> variants_;       // URLs asked per path
    // The documents by the URL their twins share (AliasOf) and the hash of their body.
    std::map<std::pair<std::string, std::size_t>, LinkRecord*> twins_;
    unsigned boundsSeen_ = 0;
    // The probe for soft 404s: a page of the scope that cannot exist, asked for beside the start.
    std::optional<RemoteChecker::CheckId> probe_;
    std::string probeURL_;
    bool softNotFound_ = false;  // the probe was answered 2xx: "found" may not mean there
    ParsedDocument parsed_;
    ParsedDocument recorded_;
};

enum BoundBit {
    kPagesBound = 1,
    kDepthBound = 2,
    kQueryBound = 4,
    kSizeBound = 8,
    kRedirectBound = 16
};

void Crawl::Bound(int which, const char* name, unsigned long long value, const char* unit) {
    if (boundsSeen_ & which) return;
    boundsSeen_ |= which;
    // Piece by piece: GCC 12's -O3 warns wrongly on "literal" + std::to_string.
    std::string words = name;
    words += ' ';
    words += std::to_string(value);
    words += unit;
    report_.boundsReached.push_back(words);
    scan_.status.Progress("Crawl bound reached: " + words);
}

// The URL that the twins of a page share: its key without the query, and for an index document
// (IndexTypes) its folder's URL ("http://h/a/index.html?x" and "http://h/a/" share "http://h/a/").
std::string Crawl::AliasOf(const std::string& key) const {
    const std::string path(WithoutQuery(key));
    const std::size_t slash = path.rfind('/');
    std::string_view name = std::string_view(path).substr(slash + 1);
    for (const std::string& index : scan_.settings.indexTypes) {
        if (name == index) return path.substr(0, slash + 1);
    }
    return path;
}

// A URL of the site found at depth: asked for as its bounds allow, once.
void Crawl::Find(const std::string& key, unsigned depth) {
    auto [it, added] = targets_.try_emplace(key);
    if (!added) return;
    Target& t = it->second;
    t.depth = depth;
    if (remote_.Excluded(key)) {
        t.ask = Ask::kNone;
        t.excluded = true;
        t.note = "excluded";
        return;
    }
    if (!robots_.Allows(PathAndQueryOf(key))) {
        t.ask = Ask::kNone;
        t.note = "not requested: robots.txt forbids it";
        ++report_.robotsRefused;
        return;
    }
    unsigned& variants = variants_[std::string(WithoutQuery(key))];
    if (depth > options_.maxDepth) {
        t.ask = Ask::kCheck;
        Bound(kDepthBound, "max depth", options_.maxDepth);
    } else if (report_.pagesRead >= options_.maxPages) {
        t.ask = Ask::kCheck;
        Bound(kPagesBound, "max pages", options_.maxPages);
    } else if (variants >= options_.maxQueryVariants) {
        t.ask = Ask::kCheck;
        Bound(kQueryBound, "query variants", options_.maxQueryVariants);
    } else {
        ++variants;
    }
    waiting_.push_back(key);
}

void Crawl::Pump() {
    while (asked_.size() < kWindow && !waiting_.empty()) {
        std::string key = std::move(waiting_.front());
        waiting_.pop_front();
        Target& t = targets_[key];
        // A page found before the bound was reached is checked once it is.
        if (t.ask == Ask::kFetch && report_.pagesRead >= options_.maxPages) {
            t.ask = Ask::kCheck;
            Bound(kPagesBound, "max pages", options_.maxPages);
        }
        t.id = t.ask == Ask::kFetch ? checker_.Fetch(key, pages_) : checker_.Submit(key);
        asked_.push_back(std::move(key));
    }
}

CrawlReport Crawl::Run() {
    report_.ran = true;
    scan_.status.Progress("Crawling " + scope_.Base() + " from " + options_.startURL);
    const std::string start = CrawlKey(options_.startURL);
    Find(start, 0);
    if (const Target& first = targets_[start]; first.ask == Ask::kNone) {
        if (!tree_.MakeRoot(start)) {
            scan_.status.Error("Error obtaining memory");
            return report_;
        }
        scan_.status.Error("The start page is not requested (" + first.note + "): " + start);
    }
    Pump();
    AskForAMissingPage();
    while (!asked_.empty()) {
        scan_.cancel.ThrowIfCancelled();
        if (scan_.remote != nullptr) scan_.remote->Collect();
        const std::string key = asked_.front();
        Target& t = targets_[key];
        const RemoteOutcome* outcome = checker_.WaitFor(t.id, std::chrono::milliseconds(100));
        if (outcome == nullptr) continue;
        asked_.pop_front();
        std::string body = checker_.TakeBody(t.id);
        // The probe's body says nothing: it is not held for the rest of the crawl.
        if (probe_ && checker_.Find(*probe_) != nullptr) (void)checker_.TakeBody(*probe_);
        if (tree_.Root() == nullptr) {
            // The root stands for the start page, where its answer was.
            std::string top =
                outcome->fetched && !outcome->finalURL.empty() ? CrawlKey(outcome->finalURL) : key;
            if (!tree_.MakeRoot(top)) {
                scan_.status.Error("Error obtaining memory");
                return report_;
            }
            if (outcome->leftScope) {
                scan_.status.Error("The start page leads out of the crawl's scope " +
                                   scope_.Base() + ": " + outcome->note);
            } else if (outcome->verdict == RemoteVerdict::kBroken) {
                scan_.status.Error("The start page " + key +
                                   " cannot be crawled: " + outcome->note);
            }
        }
        Handle(key, *outcome, std::move(body));
        // As a walk does: without records the crawl ends, and what it recorded stays.
        if (report_.outOfMemory) break;
        Pump();
    }
    {
        // What the pages' bodies took (robots.txt's before them; the sitemaps come after).
        std::string line = "Crawl: at most ";
        line += std::to_string(checker_.Count().mostBodyBytes);
        line += " bytes of bodies held at once (bound ";
        line += std::to_string(kBodiesHeld * pages_->maxBody);
        line += ")";
        MsgLog(line.c_str());
    }
    ReadSitemapsOfSite();
    HearTheMissingPage();
    if (scan_.remote != nullptr) scan_.remote->Finish(scan_.cancel);
    ResolveLinks();
    if (report_.robotsRefused > 0) {
        std::string line = "robots.txt kept ";
        line += std::to_string(report_.robotsRefused);
        line += " URLs of the site from being requested";
        scan_.status.Progress(line);
    }
    if (!options_.againstDir.empty()) CrossCheck();
    tree_.SortEntries();
    return report_;
}

// Some servers answer 200 with an HTML page for every path ("soft 404s"), so that a missing page
// looks found. One page of the scope that cannot exist is asked for (unless robots.txt or an
// exclusion forbids it); a 2xx for it is a warning line, and the notes of the links found say so.
void Crawl::AskForAMissingPage() {
    std::random_device random;
    char name[48];
    std::snprintf(name, sizeof name, "vexlink-no-such-page-%08x%08x.html", random(), random());
    probeURL_ = scope_.Base() + name;
    if (remote_.Excluded(probeURL_) || !robots_.Allows(PathAndQueryOf(probeURL_))) return;
    probe_ = checker_.Fetch(probeURL_, pages_);
}

void Crawl::HearTheMissingPage() {
    if (!probe_) return;
    const RemoteOutcome& outcome = WaitForOutcome(checker_, *probe_, scan_.cancel);
    (void)checker_.TakeBody(*probe_);
    if (outcome.finalStatus < 200 || outcome.finalStatus >= 300) return;
    softNotFound_ = true;
    scan_.status.Progress(std::string(kWarningPrefix) + scope_.Base() +
                          " answers a page that does not exist with " + outcome.note + " (" +
                          probeURL_ + "): a missing page there looks found (soft 404)");
}

// The sitemaps that robots.txt names, else /sitemap.xml: the pages they list that no link
// reached are file records nothing marks (the crawl's unmatched pages), and the documents the
// crawl read that they do not list are marked for --list sitemap.
void Crawl::ReadSitemapsOfSite() {
    if (tree_.Root() == nullptr) return;
    // robots.txt holds for the sitemaps of the site too.
    std::vector<std::string> sources;
    for (const std::string& url : robots_.Sitemaps()) {
        const std::string key = CrawlKey(url);
        if (OriginOf(key) != scope_.Origin() || robots_.Allows(PathAndQueryOf(key))) {
            sources.push_back(url);
        }
    }
    const bool conventional = robots_.Sitemaps().empty();
    if (conventional) {
        if (!robots_.Allows("/sitemap.xml")) return;
        sources.push_back(std::string(scope_.Origin()) + "/sitemap.xml");
    }
    SitemapPages sitemap =
        ReadSitemaps(checker_, sources, conventional, scope_, scan_.status, scan_.cancel);
    if (!sitemap.read) return;
    report_.sitemapRead = true;
    std::unordered_map<std::string, bool> listed;
    for (const std::string& key : sitemap.keys) listed.emplace(key, true);
    for (const std::string& key : sitemap.keys) {
        if (targets_.count(key) != 0 || byFinalKey_.count(key) != 0) continue;
        // A page robots.txt forbids could not have been reached by the crawl.
        if (!robots_.Allows(PathAndQueryOf(key))) continue;
        LinkRecord* r = tree_.AddFile(key, key);
        if (r == nullptr) {
            scan_.status.Error("Out of memory in SearchFiles");
            return;
        }
        // A page, by the sitemap's word; never fetched, so never read.
        r->status |= LLS_HTML | LLS_UNREAD;
    }
    // A document is listed when the URL it was reached by, or where it was answered, is.
    std::unordered_map<LinkRecord*, bool> documents;
    for (const auto& [key, t] : targets_) {
        if (t.record == nullptr || !(t.record->status & LLS_HTML)) continue;
        bool& inSitemap = documents[t.record];
        inSitemap = inSitemap || listed.count(key) != 0 ||
                    (!t.reached.empty() && listed.count(CrawlKey(t.reached)) != 0);
    }
    for (const auto& [record, inSitemap] : documents) {
        if (!inSitemap) record->status |= LLS_NOTINSITEMAP;
    }
}

// --against: the files under the directory that no 2xx answer of the crawl reached. The site's
// address there is ServerURL when it names the crawled host, else the scope's folder.
void Crawl::CrossCheck() {
    std::vector<std::string> reached;
    for (const auto& [key, t] : targets_) {
        if (!t.reached.empty()) reached.push_back(t.reached);
    }
    std::string site = scan_.mapper.Roots().serverURL;
    if (site.empty() || OriginOf(CrawlKey(site)) != scope_.Origin()) site = scope_.Base();
    scan_.status.Progress("Cross-checking " + options_.againstDir + " as " + site);
    (void)RecordUnreachedFiles(scan_, tree_, options_.againstDir, site, reached);
}

// The answer of one URL of the site: what it says of the links to it, and its record.
void Crawl::Handle(const std::string& key, const RemoteOutcome& outcome, std::string body) {
    Target& t = targets_[key];
    t.ended = true;
    t.firstStatus = outcome.firstStatus;
    t.finalStatus = outcome.finalStatus;
    t.movedTo = outcome.movedTo;
    t.note = outcome.note;
    t.broken = outcome.verdict == RemoteVerdict::kBroken;
    if (t.ask == Ask::kCheck) t.note += "; checked, not read: beyond a bound of the crawl";
    if (outcome.finalStatus >= 200 && outcome.finalStatus < 300 && !outcome.leftScope) {
        if (!outcome.finalURL.empty()) {
            t.reached = outcome.finalURL;
        } else if (outcome.redirects == 0) {
            t.reached = key;
        }
    }
    if (outcome.finalStatus == URL_TOO_MANY_REDIRECTS) {
        Bound(kRedirectBound, "redirects", kMaxRedirects);
    }
    // Only a 2xx of the site makes a record: a missing page has none, as a missing file has
    // none; a redirect out of scope was checked, never fetched.
    if (!outcome.fetched || outcome.leftScope || outcome.finalURL.empty() ||
        outcome.finalStatus < 200 || outcome.finalStatus >= 300) {
        return;
    }
    const std::string finalKey = CrawlKey(outcome.finalURL);
    if (auto it = byFinalKey_.find(finalKey); it != byFinalKey_.end()) {
        t.record = it->second;  // reached before by another URL
        return;
    }
    // A folder's URL and its index document's, or a page's URL with a query the server does not
    // read ("?print=1"), answer the same body without a redirect: as on disk, they are one
    // document (its relative links lead to the same places).
    std::optional<std::pair<std::string, std::size_t>> twin;
    if (outcome.bodyRead) twin.emplace(AliasOf(finalKey), std::hash<std::string>{}(body));
    if (twin) {
        if (auto it = twins_.find(*twin); it != twins_.end()) {
            t.record = it->second;
            byFinalKey_.emplace(finalKey, t.record);
            return;
        }
    }
    LinkRecord* r = Record(key, outcome, finalKey);
    byFinalKey_.emplace(finalKey, r);
    if (twin) twins_.emplace(std::move(*twin), r);
    t.record = r;
    if (r == nullptr || !outcome.typeRead) return;
    r->status |= LLS_HTML;
    // Until it is read for its links it is a page, but no document of the Summary.
    r->status |= LLS_UNREAD;
    if (outcome.bodyTooLarge) {
        scan_.status.Error("Out of memory in ProcessHTML");
        scan_.status.Error(std::string("Document not read, larger than the document pool "
                                       "(raise MemAlloc): ") +
                           finalKey);
        Bound(kSizeBound, "document size", pages_->maxBody, " bytes");
        return;
    }
    if (!outcome.bodyProblem.empty()) {
        scan_.status.Error("Document not read whole: " + finalKey + ": " + outcome.bodyProblem);
        return;
    }
    if (report_.pagesRead >= options_.maxPages) {
        Bound(kPagesBound, "max pages", options_.maxPages);
        return;
    }
    ++report_.pagesRead;
    r->status &= ~LLS_UNREAD;
    if (!scan_.tree.SetFileSize(r, static_cast<ULONG>(body.size()))) {
        scan_.status.Error("Out of memory in SearchFiles");
        report_.outOfMemory = true;
        return;
    }
    ReadDocument(r, finalKey, body, MediaTypeOf(outcome.contentType) == "text/css", t.depth);
}

LinkRecord* Crawl::Record(const std::string& key, const RemoteOutcome& outcome,
                          const std::string& finalKey) {
    LinkRecord* r = tree_.AddFile(finalKey, key);
    if (r == nullptr) {
        scan_.status.Error("Out of memory in SearchFiles");
        report_.outOfMemory = true;
        return nullptr;
    }
    if (!outcome.typeRead) r->status |= LLS_OTHER;
    if (outcome.contentLength > 0) {
        const ULONG size = outcome.contentLength > 0xFFFFFFFFLL
                               ? 0xFFFFFFFFu
                               : static_cast<ULONG>(outcome.contentLength);
        if (!scan_.tree.SetFileSize(r, size)) {
            scan_.status.Error("Out of memory in SearchFiles");
            report_.outOfMemory = true;
            return nullptr;
        }
    }
    return r;
}

// Reads a document's links and records them under it: those in scope as the crawl's local links
// (their file name is the key of the URL they lead to), the others as links to other servers.
void Crawl::ReadDocument(LinkRecord* document, const std::string& finalKey, const std::string& body,
                         bool styleSheet, unsigned depth) {
    ParsePage(setup_, body, finalKey, styleSheet, &parsed_);
    recorded_.Reset();
    recorded_.end = parsed_.end;
    std::vector<std::string> found;
    MappedLink mapped;
    for (const ParsedLink& link : parsed_.Links()) {
        std::string_view path = parsed_.PathOf(link);
        mapped.kind = link.kind;
        mapped.path.assign(path);
        if (link.kind == LinkKind::kRemoteWeb) {
            std::string key = CrawlKey(path);
            if (scope_.Contains(key)) {
                mapped.kind = LinkKind::kLocal;
                mapped.path = key;
                found.push_back(std::move(key));
            }
        }
        recorded_.AddLink(parsed_.TextOf(link), mapped, link.type, link.line);
    }
    DocumentLinks links = RecordParsedDocument(scan_, recorded_, finalKey.c_str(), document);
    document->firstChild = links.firstLink;
    document->accessCount = links.occurrences;
    if (links.outOfMemory) report_.outOfMemory = true;
    if (recorded_.end != ParsedDocument::End::kComplete || links.outOfMemory) return;
    for (const std::string& key : found) Find(key, depth + 1);
}

// Every link in scope gets the answer of the URL it leads to: found or broken, the record it
// reached (marked as reached, unless it is the link's own document), and its statuses and note.
void Crawl::ResolveLinks() {
    if (tree_.Root() == nullptr) return;
    ForEachRecord(tree_.Root(), scan_.cancel, [this](LinkRecord* r) {
        if (!(r->status & LLS_HTMLTAG) || (r->status & (LLS_HTTPOFFSITE | LLS_OFFSITE))) return;
        auto it = targets_.find(std::string(r->physical.CStr()));
        if (it == targets_.end()) return;
        const Target& t = it->second;
        if (t.excluded) r->status |= LLS_EXCLUDED;
        LinkList& list = scan_.tree;
        // A field that cannot be kept for want of memory leaves the record as it was: the link
        // keeps its place and its verdict.
        bool kept = true;
        if (r->HttpNote() == nullptr && !t.note.empty()) kept = list.SetHttpNote(r, t.note) && kept;
        if (!t.ended) return;
        kept = list.SetCheckOutcome(r, t.firstStatus, t.finalStatus) && kept;
        if (softNotFound_ && !t.broken && r->HttpNote() != nullptr) {
            kept = list.SetHttpNote(
                       r, t.note + "; this server answers 2xx also for pages that do not exist") &&
                   kept;
        }
        if (r->MovedTo() == nullptr && !t.movedTo.empty()) {
            kept = list.SetMovedTo(r, t.movedTo) && kept;
        }
        if (!kept) report_.outOfMemory = true;
        if (t.broken) r->status |= LLS_NOTFOUND;
        if (t.record != nullptr && t.record != r->document) t.record->status |= LLS_MATCHED;
    });
}

}  // namespace

CrawlReport RunCrawl(ScanContext& scan, const CrawlOptions& options) {
    const CrawlScope scope(options.startURL, options.wholeHost);
    // The remote engine of the crawl: robots.txt, the pages, the sitemaps and the remote links
    // all go through its checker, so one pace holds for the host from the first request on.
    RemoteChecks remote(scan.settings, scan.status, scan.tree, scan.progress);
    RobotsRules robots = RobotsRules::AllowAll();
    if (!options.ignoreRobots) {
        robots = ReadRobots(remote.Engine(), scope.Origin(), scan.status, scan.cancel);
        if (std::optional<double> delay = robots.CrawlDelaySeconds()) {
            const std::string host(ParseUrl(scope.Origin()).host);
            remote.Engine().PaceAtLeast(host, CrawlDelayMs(*delay));
            char line[160];
            std::snprintf(line, sizeof line, "robots.txt: Crawl-delay %.3g s for %s", *delay,
                          host.c_str());
            scan.status.Progress(line);
        }
    }
    RemoteChecks* before = scan.remote;
    scan.remote = scan.settings.checkLinks ? &remote : nullptr;
    struct Restore {
        ScanContext& scan;
        RemoteChecks* before;
        ~Restore() { scan.remote = before; }
    } restore{scan, before};
    Crawl crawl(scan, options, scope, robots, remote);
    return crawl.Run();
}
