#include "net/host_pacer.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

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
// Growth of the window per answer, divided by its size: away from its refused size, and near
// it, where each time the same size is refused again halves the growth (up to kMostHalvings
// times), so that a limit the host keeps to is probed ever more rarely.
constexpr double kFastWindow = 1;
constexpr double kSlowWindow = 0.02;
constexpr unsigned kMostHalvings = 6;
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

// The same for a window, whose steps are whole requests: a window one below the refused one is
// near it too (4 of a refused 5), and so is one above it; and from floor on (what the host was
// seen to take when it refused, when that is known) up to the refused one.
bool NearWindow(double window, double ceiling, double floor) {
    const double low = floor >= 1 ? floor : std::min(kNear * ceiling, ceiling - 1);
    return ceiling > 0 && window >= low && window <= std::max(ceiling / kNear, ceiling + 1);
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

Clock::duration Duration(double seconds) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Drops the times before now - kPaceSpan.
void Forget(std::deque<Time>& times, Time now) {
    while (!times.empty() && times.front() < now - kPaceSpan) times.pop_front();
}

// value when it is a number within [low, high], else fallback.
double Within(double value, double low, double high, double fallback) {
    return std::isfinite(value) && value >= low && value <= high ? value : fallback;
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

bool HostPacer::Refused(Time started, unsigned inFlight, Time now, std::chrono::milliseconds wait) {
    const double pace = std::max(RateOf(recentStarts_, now, nullptr), 1.0);
    long accepted = 0;
    const double acceptedRate = RateOf(recentAccepted_, now, &accepted);
    const Time paused = resume_;
    PauseFor(now, wait);
    if (started < slowedAt_) return false;
    slowedAt_ = now;
    // In a slow start the window doubles every round trip, and the numbers in flight that the
    // checker sees run ahead of the server's (connections being made): what the host took
    // then tells little, so the first refusal halves the window, as after a burst.
    const unsigned taken = startingUp_ ? 0u : mostTaken_;
    mostTaken_ = 0;
    startingUp_ = false;
    // With others in flight, fewer at a time: one fewer than refused, or as many as the host
    // took at once since it was last slowed down, and the rate is left alone (fewer at a time
    // is a lower rate too, and the numbers in flight that the checker sees are those of the
    // server only give or take a request or two: which of the two limits the host keeps to
    // cannot be told apart by them). A single request refused: the rate.
    if (inFlight >= 2) {
        LowerWindow(inFlight, taken);
    } else {
        LowerRate(pace, acceptedRate, accepted, now, paused);
    }
    LearntPace lesson;
    lesson.window = window_;
    lesson.windowCeiling = windowCeiling_;
    lesson.gapSeconds = gap_;
    lesson.rateCeiling = rateCeiling_;
    lesson.confirmations = confirmations_;
    lesson_ = lesson;
    return true;
}

void HostPacer::LowerWindow(double refused, unsigned taken) {
    confirmations_ = refused == windowCeiling_ ? std::min(confirmations_ + 1, kMostHalvings) : 0;
    windowCeiling_ = refused;
    // Between what the host took and what it refused the limit lies: probed slowly from there.
    windowFloor_ = std::min<double>(taken, refused - 1);
    // What the host took, but at least half the refused number (after a burst the answers in
    // flight may all be refused alike), and one fewer than it refused.
    window_ =
        std::clamp(std::max<double>(taken, kDecrease * refused), 1.0, std::max(1.0, refused - 1));
    window_ = std::min<double>(window_, cap_);
}

void HostPacer::LowerRate(double pace, double acceptedRate, long accepted, Time now, Time paused) {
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
}

void HostPacer::Accepted(Time started, unsigned startedWith, Time now, unsigned inFlight) {
    recentAccepted_.push_back(now);
    Forget(recentAccepted_, now);
    if (started >= slowedAt_) mostTaken_ = std::max(mostTaken_, startedWith);
    if (window_ < cap_ && std::max(startedWith, inFlight) >= Window()) {
        double step = kFastWindow;
        if (startingUp_) {
            step = window_;
        } else if (NearWindow(window_, windowCeiling_, windowFloor_)) {
            step = kSlowWindow / static_cast<double>(1u << confirmations_);
        }
        window_ = std::min<double>(cap_, window_ + step / window_);
    }
    if (rateCeiling_ > 0 && gap_ > leastGap_) {
        // About rate answers come in a second: each adds its share of the second's growth.
        double rate = 1.0 / gap_;
        rate += (Near(rate, rateCeiling_) ? kSlowRate : kFastRate) * rateCeiling_ / rate;
        gap_ = std::max(leastGap_, 1.0 / rate);
    }
}

void HostPacer::Resume(const LearntPace& learnt) {
    // The lesson comes from a file: a value out of its range is not taken.
    constexpr double kMostPerSecond = 1e6;
    startingUp_ = false;
    window_ = Within(learnt.window, 1, cap_, window_);
    windowCeiling_ = Within(learnt.windowCeiling, 0, 1e9, 0);
    confirmations_ = std::min(learnt.confirmations, kMostHalvings);
    gap_ = std::max(leastGap_, Within(learnt.gapSeconds, 0, kLongestGap, leastGap_));
    rateCeiling_ = Within(learnt.rateCeiling, 0, kMostPerSecond, 0);
}
