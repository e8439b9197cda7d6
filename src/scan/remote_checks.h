// The remote checks of one walk: each link to another web server is handed to the checker as
// soon as it is extracted and the walk goes on; its "Status=" line and its record are filled
// when the outcome is in, in the order the links were met.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/cancel.h"
#include "base/progress.h"
#include "config/settings.h"
#include "log/status_reporter.h"
#include "net/remote_checker.h"
#include "net/url_exclusions.h"
#include "store/link_list.h"

// The link that replaces written once its server answered with permanent redirects to
// permanentURL: that URL, with the link's fragment when the URL has none (a browser keeps it);
// without its scheme when the link was protocol-relative ("//host/path").
std::string MovedLink(std::string_view written, std::string_view permanentURL);

// Options of a remote check as the settings give them (without the cache).
RemoteOptions RemoteOptionsOf(const Settings& settings);

// The exclusions of the settings, compiled; each expression that is not one adds a line to
// *problems that names where it was written.
std::shared_ptr<const UrlExclusions> CompileExclusions(const Settings& settings,
                                                       std::vector<std::string>* problems);

class RemoteChecks {
  public:
    // progress (may be null) counts the checks started and ended.
    // Opens the cache the settings name (a warning line when it cannot be used) and compiles
    // the exclusions (an error line for each expression that is not one).
    RemoteChecks(const Settings& settings, StatusReporter& status, LinkList& tree,
                 ScanProgress* progress = nullptr);
    // Stops what still runs; the records and lines of checks not ended get the cancelled outcome.
    ~RemoteChecks();
    RemoteChecks(const RemoteChecks&) = delete;
    RemoteChecks& operator=(const RemoteChecks&) = delete;

    // Posts link's "Checking:" line and starts the check of url (the link's text, or the URL
    // its mapping gives); the lines sent after it wait until its outcome is in. A URL that an
    // exclusion matches is not requested and posts no line: its record says "excluded".
    void Start(LinkRecord* link, std::string_view url);
    // Fills the records of the checks that have ended, in the order they were started, and lets
    // their lines out; never waits.
    void Collect();
    // Waits until every check started has ended and its record is filled.
    void Finish(const CancelToken& cancel);

    const RemoteChecker& Checker() const { return checker_; }
    // The checker itself, for a crawl's fetches: they share its pace, limits and cache.
    RemoteChecker& Engine() { return checker_; }
    // Whether an exclusion matches url (such a URL is never requested).
    bool Excluded(std::string_view url) const { return exclusions_ && exclusions_->Matches(url); }

  private:
    struct Pending {
        LinkRecord* link;
        RemoteChecker::CheckId id;
        StatusReporter::Slot slot;
    };
    void Fill(const Pending& pending, const RemoteOutcome& outcome);

    // Posts the cache's warning, if it has one now.
    void WarnOfCache();

    StatusReporter& status_;
    LinkList& tree_;
    ScanProgress* progress_;
    std::shared_ptr<const UrlExclusions> exclusions_;
    std::shared_ptr<OutcomeCache> cache_;
    RemoteChecker checker_;
    std::deque<Pending> pending_;
};
