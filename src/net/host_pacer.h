// The pace at which the remote checker asks one host: how many requests may be in flight to it
// and how soon the next may start. A host is first asked with a few requests at a time, one more
// with each accepted answer, up to HTTPPerHost (a slow start). A host that asks to slow down (429,
// or 503 with a wait) is left alone for the wait it asked for, then asked more gently: with others
// in flight, fewer at a time (half as many at the end of the slow start, later as many as it took
// since it was last slowed down); a single request refused, at a lower rate (just below the rate
// it accepted in the last second, or half the refused one). Both grow again with every answer
// that is not a refusal (the window only while it is full): quickly while well below what the
// host last refused, slowly from what it took up to what it refused, and more slowly each time
// the same window is refused again (additive increase, multiplicative decrease). What the last
// refusal taught can be kept for the next run (Lesson, Resume).
#pragma once

#include <chrono>
#include <deque>
#include <optional>

// How fast one host may be asked: from HTTPPerHost and HTTPInterval, or a host's own settings.
struct HostPace {
    unsigned perHost = 32;    // requests in flight at most (at least 1)
    unsigned intervalMs = 0;  // least time between the starts of two requests
};

// What a host's refusals taught about its pace, kept between runs so that the next run starts
// at a pace the host takes instead of probing into its refusals again.
struct LearntPace {
    double window = 1;           // requests in flight allowed
    double windowCeiling = 0;    // in flight when the host refused the number; 0: never
    double gapSeconds = 0;       // between two starts
    double rateCeiling = 0;      // requests per second when the host refused the rate; 0: never
    unsigned confirmations = 0;  // times the same window was refused again since it was found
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
    // An answer that is not a refusal came at now to the request that started at started with
    // startedWith requests in flight; inFlight were in flight when it came, itself included.
    // The window grows only when one of the two filled it: a window that the host's work (or
    // the limit of connections in all) never fills says nothing about what the host takes.
    void Accepted(Time started, unsigned startedWith, Time now, unsigned inFlight);
    // The host refused the request that started at started (a 429, or a 503 with a wait) and
    // asked for wait before the next (zero when it named none); inFlight requests were in
    // flight with it, itself included, when it started or when the refusal came, whichever
    // were more. False when the request went out before the host was last slowed down: it was
    // sent at the old pace, and the pace is not lowered again for it.
    [[nodiscard]] bool Refused(Time started, unsigned inFlight, Time now,
                               std::chrono::milliseconds wait);
    // No request starts before now + wait (the host said it has no requests left until then).
    void PauseFor(Time now, std::chrono::milliseconds wait);
    // From now on at least intervalMs between two starts (a longer interval stays). The last
    // start is kept: the next request waits the new interval after it.
    void RaiseInterval(unsigned intervalMs);

    // Requests allowed in flight now.
    unsigned Window() const;
    // The least time between two starts now (the interval, or longer after a refusal).
    std::chrono::microseconds Gap() const;

    // What this pacer's refusals taught: the pace it was left at by the last refusal that
    // slowed it (not what the probe upward reached since); nothing before a refusal.
    std::optional<LearntPace> Lesson() const { return lesson_; }
    // Goes on from what an earlier run learnt: no slow start, the window and the rate that run
    // ended with (within this host's own HostPace), probed upward as after a refusal.
    void Resume(const LearntPace& learnt);

  private:
    // Per second, the times of the last second (starts, accepted answers) at now, or of the
    // time since the last pause ended; *counted (when not null) is how many they are.
    double RateOf(const std::deque<Time>& times, Time now, long* counted) const;
    // Refused with refused requests in flight, after the host took taken at once (0: not to be
    // trusted): fewer at a time.
    void LowerWindow(double refused, unsigned taken);
    // A single request refused: a lower rate.
    void LowerRate(double pace, double acceptedRate, long accepted, Time now, Time paused);

    const unsigned cap_;          // pace.perHost, at least 1
    double leastGap_;             // seconds, from pace.intervalMs (or RaiseInterval)
    double window_;               // requests in flight allowed, 1 to cap_
    bool startingUp_ = true;      // no refusal yet: the window grows by one per accepted answer
    double windowCeiling_ = 0;    // in flight when the host last refused the number; 0: never
    double windowFloor_ = 0;      // the most it was seen to take then; 0: not known
    unsigned confirmations_ = 0;  // the same window refused again: probed more slowly near it
    unsigned mostTaken_ = 0;      // most in flight at the start of a request the host accepted
                                  // since it was last slowed down
    double gap_;                  // seconds between two starts, at least leastGap_
    double rateCeiling_ = 0;      // requests per second when the host last refused; 0: never
    Time firstStart_{};
    Time lastStart_{};
    Time resume_{};                     // no start before this
    Time slowedAt_{};                   // when the host was last slowed down
    std::deque<Time> recentStarts_;     // the starts of the last second
    std::deque<Time> recentAccepted_;   // the accepted answers of the last second
    std::optional<LearntPace> lesson_;  // set by each refusal that slows the host
};
