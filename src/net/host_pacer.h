// The pace at which the remote checker asks one host: how many requests may be in flight to it
// and how soon the next may start. A host is first asked with a few requests at a time, one more
// with each accepted answer, up to HTTPPerHost (a slow start). A host that asks to slow down (429,
// or 503 with a wait) is left alone for the wait it asked for, then asked at a lower rate (just
// below the rate it accepted in the last second, or half the refused one), and with fewer requests
// at a time when the window was full; both grow again with every answer that is not a refusal,
// quickly while well below what the host last refused and slowly near it (additive increase,
// multiplicative decrease).
#pragma once

#include <chrono>
#include <deque>

// How fast one host may be asked: from HTTPPerHost and HTTPInterval, or a host's own settings.
struct HostPace {
    unsigned perHost = 32;    // requests in flight at most (at least 1)
    unsigned intervalMs = 0;  // least time between the starts of two requests
};

class HostPacer {
  public:
    using Clock = std::chrono::steady_clock;
    using Time = Clock::time_point;

    explicit HostPacer(HostPace pace);

    // The earliest time the next request may start while inFlight requests are in flight:
    // Time::max() when only the end of one of them makes room.
    [[nodiscard]] Time NextStart(unsigned inFlight) const;
    // A request started at now.
    void Started(Time now);
    // An answer that is not a refusal came at now.
    void Accepted(Time now);
    // The host refused the request that started at started (a 429, or a 503 with a wait) and
    // asked for wait before the next (zero when it named none); inFlight requests are still in
    // flight. False when the request went out before the host was last slowed down: it was
    // sent at the old pace, and the pace is not lowered again for it.
    [[nodiscard]] bool Refused(Time started, Time now, std::chrono::milliseconds wait,
                               unsigned inFlight);
    // No request starts before now + wait (the host said it has no requests left until then).
    void PauseFor(Time now, std::chrono::milliseconds wait);
    // From now on at least intervalMs between two starts (a longer interval stays). The last
    // start is kept: the next request waits the new interval after it.
    void RaiseInterval(unsigned intervalMs);

    // Requests allowed in flight now.
    unsigned Window() const;
    // The least time between two starts now (the interval, or longer after a refusal).
    std::chrono::microseconds Gap() const;

  private:
    // Per second, the times of the last second (starts, accepted answers) at now, or of the
    // time since the last pause ended; *counted (when not null) is how many they are.
    double RateOf(const std::deque<Time>& times, Time now, long* counted) const;

    const unsigned cap_;        // pace.perHost, at least 1
    double leastGap_;           // seconds, from pace.intervalMs (or RaiseInterval)
    double window_;             // requests in flight allowed, 1 to cap_
    bool startingUp_ = true;    // no refusal yet: the window grows by one per accepted answer
    double windowCeiling_ = 0;  // in flight when the host last refused; 0: never
    double gap_;                // seconds between two starts, at least leastGap_
    double rateCeiling_ = 0;    // requests per second when the host last refused; 0: never
    Time firstStart_{};
    Time lastStart_{};
    Time resume_{};                    // no start before this
    Time slowedAt_{};                  // when the host was last slowed down
    std::deque<Time> recentStarts_;    // the starts of the last second
    std::deque<Time> recentAccepted_;  // the accepted answers of the last second
};
