// The pace of one host, on a clock the tests move by hand.
#include "net/host_pacer.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;
using Time = HostPacer::Time;

const Time kStart = Time() + 1h;  // far from the clock's zero

// Starts count requests at the pace the pacer allows, each answered at once.
Time RunAccepted(HostPacer& pacer, Time now, int count) {
    for (int i = 0; i < count; ++i) {
        now = std::max(now, pacer.NextStart(0));
        pacer.Started(now);
        pacer.Accepted(now);
    }
    return now;
}

TEST(HostPacer, KeepsToTheWindowAndTheInterval) {
    HostPacer pacer(HostPace{3, 200});
    EXPECT_EQ(pacer.Window(), 3u);
    EXPECT_LE(pacer.NextStart(0), kStart);
    EXPECT_LE(pacer.NextStart(2), kStart);
    EXPECT_EQ(pacer.NextStart(3), Time::max());
    pacer.Started(kStart);
    EXPECT_EQ(pacer.NextStart(1), kStart + 200ms);
    // A slow start: 4 at a time at first, one more with each accepted answer, up to the cap.
    HostPacer wide(HostPace{32, 0});
    EXPECT_EQ(wide.Window(), 4u);
    RunAccepted(wide, kStart, 4);
    EXPECT_EQ(wide.Window(), 8u);
    RunAccepted(wide, kStart, 100);
    EXPECT_EQ(wide.Window(), 32u);
    // Without an interval nothing but the window holds a start.
    HostPacer free(HostPace{2, 0});
    free.Started(kStart);
    EXPECT_LE(free.NextStart(1), kStart);
    EXPECT_EQ(free.NextStart(2), Time::max());
    // An interval learnt after the first start holds from that start on; a shorter one
    // changes nothing.
    free.RaiseInterval(500);
    EXPECT_EQ(free.NextStart(1), kStart + 500ms);
    free.RaiseInterval(100);
    EXPECT_EQ(free.NextStart(0), kStart + 500ms);
}

// A refusal pauses the host for the wait it asked for, lowers the rate, and the window when it
// was full; the refusals of requests sent before that lower nothing more.
TEST(HostPacer, ARefusalSlowsTheHostOnce) {
    HostPacer pacer(HostPace{8, 0});
    Time now = kStart;
    for (int i = 0; i < 20; ++i) pacer.Started(now + std::chrono::milliseconds(i * 50));
    now += 1s;  // 20 starts in the last second
    EXPECT_TRUE(pacer.Refused(kStart + 900ms, now, 1000ms, 7));
    EXPECT_EQ(pacer.Window(), 4u);                // 8 in flight, halved
    EXPECT_NEAR(pacer.Gap().count(), 100000, 5);  // 10 a second: 20 halved
    EXPECT_EQ(pacer.NextStart(0), now + 1000ms);
    // Sent at the old pace: paused longer if asked, slowed no more.
    EXPECT_FALSE(pacer.Refused(kStart + 950ms, now + 10ms, 2000ms, 6));
    EXPECT_EQ(pacer.Window(), 4u);
    EXPECT_NEAR(pacer.Gap().count(), 100000, 5);
    EXPECT_EQ(pacer.NextStart(0), now + 10ms + 2000ms);
    // A request sent after the slow-down that is refused slows it again, the window not: one
    // request in flight of four allowed was not too many.
    const Time later = now + 3s;
    pacer.Started(later);
    EXPECT_TRUE(pacer.Refused(later, later + 100ms, 0ms, 0));
    EXPECT_EQ(pacer.Window(), 4u);
    EXPECT_GT(pacer.Gap(), 100000us);
}

// After a refusal the pace grows again with the accepted answers: quickly well below the
// refused pace, slowly near it, and the window back to its cap. A refusal after enough accepted
// answers in the last second lowers the rate to 90 % of theirs.
TEST(HostPacer, AcceptedAnswersProbeUpwardAgain) {
    HostPacer pacer(HostPace{4, 0});
    Time now = kStart;
    for (int i = 0; i < 20; ++i) pacer.Started(now + std::chrono::milliseconds(i * 50));
    now += 1s;  // 20 a second
    ASSERT_TRUE(pacer.Refused(now, now, 0ms, 3));
    EXPECT_EQ(pacer.Window(), 2u);
    const double refusedRate = 20;
    auto rate = [&pacer] { return 1e6 / static_cast<double>(pacer.Gap().count()); };
    EXPECT_NEAR(rate(), 0.5 * refusedRate, 0.1);
    // Up to 90 % of the refused rate within a few seconds of answers ...
    now = RunAccepted(pacer, now, 80);
    EXPECT_GT(rate(), 0.89 * refusedRate);
    // ... then a few percent in the next ten seconds of answers, no more.
    const double nearRate = rate();
    now = RunAccepted(pacer, now, 190);
    EXPECT_GT(rate(), nearRate);
    EXPECT_LT(rate(), 1.05 * refusedRate);
    EXPECT_EQ(pacer.Window(), 4u);
    // Refused again, 4 in flight.
    const double accepted = rate();
    ASSERT_TRUE(pacer.Refused(now, now, 0ms, 3));
    EXPECT_GT(rate(), 0.85 * accepted);
    EXPECT_LT(rate(), 0.95 * accepted);
    EXPECT_EQ(pacer.Window(), 3u);
}

// A refusal soon after a pause ended: the rates are taken over the time since the pause ended,
// answers and starts alike, so neither the pause nor the answers before it make the host seem
// slow (one request a minute, in a version that mixed the two).
TEST(HostPacer, ARefusalJustAfterAPauseKeepsThePaceSinceIt) {
    HostPacer pacer(HostPace{8, 0});
    Time now = kStart;
    for (int i = 0; i < 10; ++i) {
        pacer.Started(now + std::chrono::milliseconds(i * 50));
        pacer.Accepted(now + std::chrono::milliseconds(i * 50 + 40));
    }
    now += 500ms;
    ASSERT_TRUE(pacer.Refused(now, now, 1000ms, 7));
    now += 1050ms;  // the pause is over
    for (int i = 0; i < 3; ++i) pacer.Started(now + std::chrono::milliseconds(i * 10));
    ASSERT_TRUE(pacer.Refused(now, now + 50ms, 0ms, 2));
    EXPECT_LT(pacer.Gap(), 500ms);
}

// Answers of the first moments tell no rate: four answers within 0.2 s of the first request
// are a slow start's, not the host's limit. The refused pace is halved instead.
TEST(HostPacer, TheFirstAnswersTellNoRate) {
    HostPacer pacer(HostPace{8, 0});
    for (int i = 0; i < 5; ++i) pacer.Started(kStart + std::chrono::milliseconds(i * 10));
    for (int i = 0; i < 4; ++i) pacer.Accepted(kStart + std::chrono::milliseconds(100 + i * 10));
    ASSERT_TRUE(pacer.Refused(kStart + 40ms, kStart + 200ms, 0ms, 3));
    // 5 starts in 0.25 s (the shortest span): 20 a second, halved.
    EXPECT_NEAR(pacer.Gap().count(), 100000, 5);
}

TEST(HostPacer, APauseHoldsEveryStart) {
    HostPacer pacer(HostPace{4, 0});
    pacer.PauseFor(kStart, 1500ms);
    EXPECT_EQ(pacer.NextStart(0), kStart + 1500ms);
    pacer.PauseFor(kStart, 500ms);  // a shorter pause ends none earlier
    EXPECT_EQ(pacer.NextStart(0), kStart + 1500ms);
    EXPECT_EQ(pacer.Window(), 4u);  // and slows nothing
    EXPECT_EQ(pacer.Gap().count(), 0);
}

}  // namespace
