#include "scan/remote_checks.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

std::string MovedLink(std::string_view written, std::string_view permanentURL) {
    std::string link(permanentURL);
    // A protocol-relative link ("//host/path") stays one.
    std::size_t scheme = link.find("://");
    if (written.substr(0, 2) == "//" && scheme != std::string::npos) link.erase(0, scheme + 1);
    std::size_t hash = written.find('#');
    if (hash != std::string_view::npos && link.find('#') == std::string::npos) {
        link.append(written.substr(hash));
    }
    return link;
}

RemoteOptions RemoteOptionsOf(const Settings& settings) {
    RemoteOptions options;
    options.timeoutSeconds = settings.httpTimeoutSeconds;
    options.caFile = settings.httpCAFile;
    options.connections = settings.httpConnections;
    options.perHost = settings.httpPerHost;
    options.intervalMs = settings.httpIntervalMs;
    options.retryWaitSeconds = settings.httpRetryWaitSeconds;
    options.userAgent = settings.httpUserAgent;
    options.accept = settings.httpAccept;
    for (const HostSettings& h : settings.hosts) {
        // A section's PerHost and Interval give its host a pace of its own; the pace is kept
        // per host name, so a "host:port" section's pace holds for the host on every port
        // (the first section of a host that sets one counts).
        if (h.perHost != 0 || h.intervalMs != 0) {
            const std::string hostName = h.name.substr(0, h.name.rfind(':'));
            options.hostPaces.try_emplace(
                hostName, HostPace{h.perHost != 0 ? h.perHost : settings.httpPerHost,
                                   h.intervalMs != 0 ? h.intervalMs : settings.httpIntervalMs});
        }
        HostOptions host;
        host.name = h.name;
        host.acceptGiven = h.acceptGiven;
        host.accept = h.accept;
        host.headers = h.headers;
        options.hosts.push_back(std::move(host));
    }
    options.cacheAgeSeconds = settings.httpCacheAgeSeconds;
    return options;
}

std::shared_ptr<const UrlExclusions> CompileExclusions(const Settings& settings,
                                                       std::vector<std::string>* problems) {
    auto exclusions = std::make_shared<UrlExclusions>();
    for (const ExclusionRule& rule : settings.exclusions) {
        std::string error;
        if (!exclusions->Add(rule.expression, &error)) {
            problems->push_back(rule.origin + ": not a regular expression (" + error +
                                "): " + rule.expression);
        }
    }
    std::string error;
    if (!exclusions->Compile(&error)) problems->push_back("The exclusions: " + error);
    return exclusions;
}

namespace {

// The checker's options with the cache the settings name, opened; *warning says why there is
// none when one was asked for.
RemoteOptions OptionsWithCache(const Settings& settings, std::shared_ptr<OutcomeCache>* cache,
                               std::string* warning) {
    RemoteOptions options = RemoteOptionsOf(settings);
    if (!settings.httpCache.empty()) {
        *cache = OutcomeCache::Open(settings.httpCache, warning);
        // Entries ten ages old are of no use to anybody: they go at every start.
        const std::int64_t age = settings.httpCacheAgeSeconds;
        if (*cache && age > 0) {
            (void)(*cache)->Prune(static_cast<std::int64_t>(std::time(nullptr)) - 10 * age);
        }
        options.cache = *cache;
    }
    return options;
}

}  // namespace

RemoteChecks::RemoteChecks(const Settings& settings, StatusReporter& status, LinkList& tree,
                           ScanProgress* progress)
    : status_(status), tree_(tree), progress_(progress), checker_([&] {
          std::vector<std::string> problems;
          exclusions_ = CompileExclusions(settings, &problems);
          for (const std::string& p : problems) status.Error(p);
          std::string warning;
          RemoteOptions options = OptionsWithCache(settings, &cache_, &warning);
          if (!exclusions_->Empty()) options.exclusions = exclusions_;
          if (!warning.empty()) status.Progress(std::string(kWarningPrefix) + warning);
          return options;
      }()) {}

void RemoteChecks::WarnOfCache() {
    if (!cache_) return;
    std::string warning = cache_->TakeWarning();
    if (!warning.empty()) status_.Progress(std::string(kWarningPrefix) + warning);
}

RemoteChecks::~RemoteChecks() {
    checker_.Cancel();
    // Every check ends within a second of the cancel; their records and lines are filled so
    // that nothing the walk sent stays behind them.
    for (const Pending& p : pending_) {
        // Nothing is popped here, and a null outcome after two seconds is replaced by the
        // cancelled one, so each slot still gets filled.
        const RemoteOutcome* outcome = checker_.WaitFor(p.id, std::chrono::seconds(2));
        RemoteOutcome cancelled;
        cancelled.firstStatus = cancelled.finalStatus = URL_NO_ANSWER;
        cancelled.note = "cancelled";
        Fill(p, outcome != nullptr ? *outcome : cancelled);
    }
}

void RemoteChecks::Start(LinkRecord* link, std::string_view url) {
    if (exclusions_ && exclusions_->Matches(url)) {
        link->status |= LLS_EXCLUDED;
        if (link->HttpNote() == nullptr) (void)tree_.SetHttpNote(link, "excluded");
        return;
    }
    char line[256];
    std::snprintf(line, sizeof line, "Checking: [%-.128s]", link->Text());
    status_.Progress(line);
    RemoteChecker::CheckId id = checker_.Submit(url);
    pending_.push_back(Pending{link, id, status_.OpenSlot()});
    if (progress_ != nullptr) progress_->remoteStarted += 1;
    Collect();
}

void RemoteChecks::Collect() {
    while (!pending_.empty()) {
        const RemoteOutcome* outcome = checker_.Find(pending_.front().id);
        // An unfinished check at the front holds back later ones: if the second ends first, it
        // stays queued until the first is filled.
        if (outcome == nullptr) return;
        Pending p = pending_.front();
        pending_.pop_front();
        Fill(p, *outcome);
    }
}

void RemoteChecks::Finish(const CancelToken& cancel) {
    while (!pending_.empty()) {
        cancel.ThrowIfCancelled();
        (void)checker_.WaitFor(pending_.front().id, std::chrono::milliseconds(100));
        Collect();
    }
    if (cache_) cache_->Flush();
    WarnOfCache();
}

void RemoteChecks::Fill(const Pending& p, const RemoteOutcome& outcome) {
    LinkRecord* link = p.link;
    std::vector<StatusReporter::Line> lines;
    // Without room the record stays unchecked; the walk's next record meets the same shortage.
    (void)tree_.SetCheckOutcome(link, outcome.firstStatus, outcome.finalStatus);
    link->status &= ~(LLS_UNVERIFIED | LLS_ACCEPTED | LLS_CACHED);
    if (outcome.verdict == RemoteVerdict::kUnverified) link->status |= LLS_UNVERIFIED;
    if (outcome.accepted) link->status |= LLS_ACCEPTED;
    if (outcome.cached) link->status |= LLS_CACHED;
    // A link met again in the same document shares its record: its texts are copied once.
    if (!outcome.movedTo.empty() && link->MovedTo() == nullptr) {
        if (!tree_.SetMovedTo(link, outcome.movedTo)) {
            lines.emplace_back(StatusType::kError, "Error obtaining memory GetHTMLMoved");
        }
    }
    if (!outcome.note.empty() && link->HttpNote() == nullptr) {
        (void)tree_.SetHttpNote(link, outcome.note);
    }
    if (!outcome.permanentURL.empty() && link->Suggestion() == nullptr) {
        (void)tree_.SetSuggestion(link, MovedLink(link->Text(), outcome.permanentURL));
    }
    char line[256];
    std::snprintf(line, sizeof line, "Status=%d [%-.128s]", static_cast<int>(outcome.firstStatus),
                  link->Text());
    lines.emplace_back(StatusType::kProgress, line);
    if (link->MovedTo() != nullptr) {
        std::string moved = "MOVED Location:->";
        moved += link->MovedTo();
        lines.emplace_back(StatusType::kProgress, moved.substr(0, 255));
    }
    status_.FillSlot(p.slot, std::move(lines));
    if (progress_ != nullptr) progress_->remoteDone += 1;
}
