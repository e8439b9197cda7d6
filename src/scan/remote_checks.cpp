#include "scan/remote_checks.h"

#include <chrono>
#include <cstdio>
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
    return options;
}

RemoteChecks::RemoteChecks(const Settings& settings, StatusReporter& status, LinkList& tree,
                           ScanProgress* progress)
    : status_(status), tree_(tree), progress_(progress), checker_(RemoteOptionsOf(settings)) {}

RemoteChecks::~RemoteChecks() {
    checker_.Cancel();
    // Every check ends within a second of the cancel; their records and lines are filled so
    // that nothing the walk sent stays behind them.
    for (const Pending& p : pending_) {
        const RemoteOutcome* outcome = checker_.WaitFor(p.id, std::chrono::seconds(2));
        RemoteOutcome cancelled;
        cancelled.firstStatus = cancelled.finalStatus = URL_NO_ANSWER;
        cancelled.note = "cancelled";
        Fill(p, outcome != nullptr ? *outcome : cancelled);
    }
}

void RemoteChecks::Start(LinkRecord* link, std::string_view url) {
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
}

void RemoteChecks::Fill(const Pending& p, const RemoteOutcome& outcome) {
    LinkRecord* link = p.link;
    std::vector<StatusReporter::Line> lines;
    link->httpStatus = outcome.firstStatus;
    link->finalHTTP = outcome.finalStatus;
    // A link met again in the same document shares its record: its texts are copied once.
    if (!outcome.movedTo.empty() && link->movedTo == nullptr) {
        link->movedTo = tree_.CopyText(outcome.movedTo);
        if (link->movedTo == nullptr) {
            lines.emplace_back(StatusType::kError, "Error obtaining memory GetHTMLMoved");
        }
    }
    if (!outcome.note.empty() && link->httpNote == nullptr) {
        link->httpNote = tree_.CopyText(outcome.note);
    }
    if (!outcome.permanentURL.empty() && link->suggestion == nullptr) {
        link->suggestion = tree_.CopyText(MovedLink(link->Text(), outcome.permanentURL));
    }
    char line[256];
    std::snprintf(line, sizeof line, "Status=%d [%-.128s]", static_cast<int>(link->httpStatus),
                  link->Text());
    lines.emplace_back(StatusType::kProgress, line);
    if (link->movedTo != nullptr) {
        std::string moved = "MOVED Location:->";
        moved += link->movedTo;
        lines.emplace_back(StatusType::kProgress, moved.substr(0, 255));
    }
    status_.FillSlot(p.slot, std::move(lines));
    if (progress_ != nullptr) progress_->remoteDone += 1;
}
