#include "net/host_pacer.h"

#include <algorithm>
#include <iterator>

namespace {

using Clock = HostPacer::Clock;
using Time = HostPacer::Time;

// After a refusal: half of what was refused; but a refusal near what was refused last time only
// confirms that limit, and so does one after the host had accepted enough answers in the last
// second to tell its rate: then 90 % of it.
constexpr double kDecrease = 0.5;
constexpr double kNear = 0.9;
// Answers accepted, and seconds the host was asked for (since its first request or its last
// pause), that tell its rate.
constexpr double kLeastEvidence = 4;
constexpr double kLeastObserved = 0.5;
// Growth per second of the rate, as a share of the refused rate: away from it, and near it.
constexpr double kFastRate = 0.1;
constexpr double kSlowRate = 0.005;
// Growth of the window per answer, divided by its size: away from its refused size, and near.
constexpr double kFastWindow = 1;
constexpr double kSlowWindow = 0.02;
// A host is first asked with this many requests at a time, one more with each accepted answer
// (twice as many each round trip) until it first refuses: a host with a limit sees a few
// requests beyond it, not a burst of HTTPPerHost.
constexpr double kFirstWindow = 4;
constexpr double kLongestGap = 60;      // seconds between two starts at most
constexpr double kShortestSpan = 0.25;  // seconds a rate is measured over at least
constexpr auto kPaceSpan = std::chrono::seconds(1);

// Within 90 % to 111 % of ceiling: where a limit was met, probed slowly. Beyond it no refusal
// came: the limit is higher than it was, and the probe goes fast again.
bool Near(double value, double ceiling) {
    return ceiling > 0 && value >= kNear * ceiling && value <= ceiling / kNear;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

Clock::duration Duration(double seconds) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Drops the times before now - kPaceSpan.
void Forget(std::deque<Time>& times, Time now) {
    while (!times.empty() && times.front() < now - kPaceSpan) times.pop_front();
}

}  // namespace

HostPacer::HostPacer(HostPace pace)
    : cap_(std::max(pace.perHost, 1u)),
      leastGap_(pace.intervalMs / 1000.0),
      window_(std::min<double>(cap_, kFirstWindow)),
      gap_(leastGap_) {}

unsigned HostPacer::Window() const { return std::clamp(static_cast<unsigned>(window_), 1u, cap_); }

std::chrono::microseconds HostPacer::Gap() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(Duration(gap_));
}

HostPacer::Time HostPacer::NextStart(unsigned inFlight) const {
    if (inFlight >= Window()) return Time::max();
    Time when = resume_;
    if (gap_ > 0 && !recentStarts_.empty()) when = std::max(when, lastStart_ + Duration(gap_));
    return when;
}

void HostPacer::Started(Time now) {
    if (recentStarts_.empty() && lastStart_ == Time{}) firstStart_ = now;
    lastStart_ = now;
    recentStarts_.push_back(now);
    Forget(recentStarts_, now);
}

double HostPacer::RateOf(const std::deque<Time>& times, Time now, long* counted) const {
    // The times of the last second, or since the last pause ended when that is later (the
    // pause would seem a slow rate), over the time since the first of them: a burst is a fast
    // rate, however long ago the ones before it were.
    const Time since = std::max(now - kPaceSpan, std::min(resume_, now));
    auto first = std::find_if(times.begin(), times.end(), [since](Time t) { return t >= since; });
    const auto count = std::distance(first, times.end());
    if (counted != nullptr) *counted = static_cast<long>(count);
    if (count == 0) return 0;
    const double span = std::max(Seconds(now - *first), kShortestSpan);
    return static_cast<double>(count) / span;
}

void HostPacer::PauseFor(Time now, std::chrono::milliseconds wait) {
    if (wait.count() > 0) resume_ = std::max(resume_, now + wait);
}

void HostPacer::RaiseInterval(unsigned intervalMs) {
    leastGap_ = std::max(leastGap_, intervalMs / 1000.0);
    gap_ = std::max(gap_, leastGap_);
}

bool HostPacer::Refused(Time started, Time now, std::chrono::milliseconds wait, unsigned inFlight) {
    const double pace = std::max(RateOf(recentStarts_, now, nullptr), 1.0);
    long accepted = 0;
    const double acceptedRate = RateOf(recentAccepted_, now, &accepted);
    const Time paused = resume_;
    PauseFor(now, wait);
    if (started < slowedAt_) return false;
    slowedAt_ = now;
    startingUp_ = false;
    // The window is lowered only when it was full: with room left the host refused the rate.
    const double refusedWindow = inFlight + 1.0;
    if (refusedWindow >= kNear * Window()) {
        window_ = std::max(
            1.0, refusedWindow * (Near(refusedWindow, windowCeiling_) ? kNear : kDecrease));
        windowCeiling_ = refusedWindow;
    }
    const Time asked = std::max({now - kPaceSpan, std::min(paused, now), firstStart_});
    double rate = 0;
    if (accepted >= kLeastEvidence && Seconds(now - asked) >= kLeastObserved) {
        rateCeiling_ = std::min(acceptedRate, pace);
        rate = kNear * rateCeiling_;
    } else {
        rate = pace * (Near(pace, rateCeiling_) ? kNear : kDecrease);
        rateCeiling_ = pace;
    }
    gap_ = std::clamp(1.0 / rate, leastGap_, kLongestGap);
    return true;
}

void HostPacer::Accepted(Time now) {
    recentAccepted_.push_back(now);
    Forget(recentAccepted_, now);
    if (window_ < cap_) {
        const double step = startingUp_                     ? window_
                            : Near(window_, windowCeiling_) ? kSlowWindow
                                                            : kFastWindow;
        window_ = std::min<double>(cap_, window_ + step / window_);
    }
    if (rateCeiling_ > 0 && gap_ > leastGap_) {
        // About rate answers come in a second: each adds its share of the second's growth.
        double rate = 1.0 / gap_;
        rate += (Near(rate, rateCeiling_) ? kSlowRate : kFastRate) * rateCeiling_ / rate;
        gap_ = std::max(leastGap_, 1.0 / rate);
    }
}
