// The pace of one host, on a clock the tests move by hand.
#include "net/host_pacer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace {

using namespace std::chrono_literals;
using Time = HostPacer::Time;

const Time kStart = Time() + 1h;  // far from the clock's zero

// Starts count requests at the pace the pacer allows, each answered a millisecond later with
// the window full (as when the host has more work than the window lets out); the time of the
// last answer.
Time RunAccepted(HostPacer& pacer, Time now, int count) {
    for (int i = 0; i < count; ++i) {
        now = std::max(now, pacer.NextStart(0));
        pacer.Started(now);
        now += 1ms;
        pacer.Accepted(now - 1ms, pacer.Window(), now, pacer.Window());
    }
    return now;
}

// Accepted answers from *now on, full windows, until the window reaches want; their number
// (-1 when it did not within limit).
int AnswersUntilWindow(HostPacer& pacer, Time* now, unsigned want, int limit = 100000) {
    for (int n = 1; n <= limit; ++n) {
        *now = RunAccepted(pacer, *now, 1);
        if (pacer.Window() >= want) return n;
    }
    return -1;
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

// A window that the host's work never fills does not grow: answers of requests that went out
// one or two at a time say nothing about what the host takes at once.
TEST(HostPacer, OnlyAFullWindowGrows) {
    HostPacer pacer(HostPace{32, 0});
    for (int i = 0; i < 50; ++i) {
        pacer.Started(kStart);
        pacer.Accepted(kStart, 1, kStart, 2);
    }
    EXPECT_EQ(pacer.Window(), 4u);
    pacer.Accepted(kStart, 3, kStart, 4);  // the fourth of four in flight
    EXPECT_EQ(pacer.Window(), 5u);
}

// A refusal with others in flight lowers the window and leaves the rate alone: the first,
// which ends the slow start, to half the number refused (what the host took while the window
// doubled tells little); a later one to what the host took since, one fewer than refused at
// most. The host is paused for the wait it asked for, and refusals of requests sent before
// that lower nothing more.
TEST(HostPacer, ARefusalWithOthersInFlightLowersTheWindow) {
    HostPacer pacer(HostPace{32, 0});
    RunAccepted(pacer, kStart, 3);  // slow start: 7 at a time
    ASSERT_EQ(pacer.Window(), 7u);
    Time now = kStart + 1s;
    EXPECT_TRUE(pacer.Refused(now - 50ms, 8, now, 1000ms));
    EXPECT_EQ(pacer.Window(), 4u);
    EXPECT_EQ(pacer.Gap().count(), 0);
    EXPECT_EQ(pacer.NextStart(0), now + 1000ms);
    // Sent at the old pace: paused longer if asked, slowed no more.
    EXPECT_FALSE(pacer.Refused(now - 40ms, 7, now + 10ms, 2000ms));
    EXPECT_EQ(pacer.Window(), 4u);
    EXPECT_EQ(pacer.NextStart(0), now + 10ms + 2000ms);
    // The host took 3 at once since; refused with 5.
    now += 3s;
    pacer.Started(now);
    pacer.Accepted(now, 3, now + 100ms, 4);
    now += 300ms;
    EXPECT_TRUE(pacer.Refused(now - 100ms, 5, now, 0ms));
    EXPECT_EQ(pacer.Window(), 3u);
    EXPECT_EQ(pacer.Gap().count(), 0);
    // Refused with 5 after it took 6 (counts seen give or take one): one fewer than refused.
    now += 1s;
    pacer.Started(now);
    pacer.Accepted(now, 6, now + 100ms, 6);
    now += 300ms;
    EXPECT_TRUE(pacer.Refused(now - 100ms, 5, now, 0ms));
    EXPECT_EQ(pacer.Window(), 4u);
}

// Near a refused window the probe upward is slow, and slower each time the same window is
// refused again, so that a limit the host keeps to costs few refusals; a window that grows
// past it without a refusal grows quickly again.
TEST(HostPacer, ARefusedWindowIsProbedEverMoreRarely) {
    HostPacer pacer(HostPace{32, 0});
    Time now = RunAccepted(pacer, kStart, 4);
    ASSERT_TRUE(pacer.Refused(now, 8, now, 0ms));  // the end of the slow start
    now = RunAccepted(pacer, now, 2);              // 4 at a time taken
    ASSERT_TRUE(pacer.Refused(now, 5, now, 0ms));
    ASSERT_EQ(pacer.Window(), 4u);
    const int first = AnswersUntilWindow(pacer, &now, 5);
    EXPECT_GT(first, 100);
    ASSERT_TRUE(pacer.Refused(now, 5, now, 0ms));  // the same limit again
    ASSERT_EQ(pacer.Window(), 4u);
    const int second = AnswersUntilWindow(pacer, &now, 5);
    EXPECT_GT(second, first * 3 / 2);
    // No refusal at 5: the probe goes on, slowly up to one above the limit, then fast.
    ASSERT_GT(AnswersUntilWindow(pacer, &now, 7), 0);
    const int past = AnswersUntilWindow(pacer, &now, 12);
    EXPECT_GT(past, 0);
    EXPECT_LT(past, 100);
}

// A single request refused is the rate: it is lowered to half the pace refused, and the
// window stays.
TEST(HostPacer, ASingleRequestRefusedLowersTheRate) {
    HostPacer pacer(HostPace{8, 0});
    Time now = kStart;
    for (int i = 0; i < 20; ++i) pacer.Started(now + std::chrono::milliseconds(i * 50));
    now += 1s;  // 20 starts in the last second
    EXPECT_TRUE(pacer.Refused(kStart + 900ms, 1, now, 1000ms));
    EXPECT_EQ(pacer.Window(), 4u);
    EXPECT_NEAR(pacer.Gap().count(), 100000, 5);  // 10 a second: 20 halved
    EXPECT_EQ(pacer.NextStart(0), now + 1000ms);
    // A later one slows it again.
    const Time later = now + 3s;
    pacer.Started(later);
    EXPECT_TRUE(pacer.Refused(later, 1, later + 100ms, 0ms));
    EXPECT_GT(pacer.Gap(), 100000us);
}

// After a refused rate the pace grows again with the accepted answers: quickly well below the
// refused pace, slowly near it. A refusal after enough accepted answers in the last second
// lowers the rate to 90 % of theirs.
TEST(HostPacer, AcceptedAnswersProbeTheRateUpwardAgain) {
    HostPacer pacer(HostPace{4, 0});
    Time now = kStart;
    for (int i = 0; i < 20; ++i) pacer.Started(now + std::chrono::milliseconds(i * 50));
    now += 1s;  // 20 a second
    ASSERT_TRUE(pacer.Refused(now, 1, now, 0ms));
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
    // Refused again, a single request in flight.
    const double accepted = rate();
    ASSERT_TRUE(pacer.Refused(now, 1, now, 0ms));
    EXPECT_GT(rate(), 0.85 * accepted);
    EXPECT_LT(rate(), 0.95 * accepted);
}

// A refusal soon after a pause ended: the rates are taken over the time since the pause ended,
// answers and starts alike, so neither the pause nor the answers before it make the host seem
// slow (one request a minute, in a version that mixed the two).
TEST(HostPacer, ARefusalJustAfterAPauseKeepsThePaceSinceIt) {
    HostPacer pacer(HostPace{8, 0});
    Time now = kStart;
    for (int i = 0; i < 10; ++i) {
        pacer.Started(now + std::chrono::milliseconds(i * 50));
        pacer.Accepted(now + std::chrono::milliseconds(i * 50), 1,
                       now + std::chrono::milliseconds(i * 50 + 40), 1);
    }
    now += 500ms;
    ASSERT_TRUE(pacer.Refused(now, 1, now, 1000ms));
    now += 1050ms;  // the pause is over
    for (int i = 0; i < 3; ++i) pacer.Started(now + std::chrono::milliseconds(i * 10));
    ASSERT_TRUE(pacer.Refused(now, 1, now + 50ms, 0ms));
    EXPECT_LT(pacer.Gap(), 500ms);
}

// Answers of the first moments tell no rate: four answers within 0.2 s of the first request
// are a slow start's, not the host's limit. The refused pace is halved instead.
TEST(HostPacer, TheFirstAnswersTellNoRate) {
    HostPacer pacer(HostPace{8, 0});
    for (int i = 0; i < 5; ++i) pacer.Started(kStart + std::chrono::milliseconds(i * 10));
    for (int i = 0; i < 4; ++i) {
        pacer.Accepted(kStart, 1, kStart + std::chrono::milliseconds(100 + i * 10), 1);
    }
    ASSERT_TRUE(pacer.Refused(kStart + 40ms, 1, kStart + 200ms, 0ms));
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

// What a host's refusals taught is handed to the next run: a pacer resumed from it starts at
// that window and rate, with no slow start, and probes as slowly near the refused window. A
// lesson read from a damaged file cannot make a pace out of range.
TEST(HostPacer, ALessonResumesThePaceItTaught) {
    HostPacer first(HostPace{32, 0});
    EXPECT_FALSE(first.Lesson());  // nothing taught before a refusal
    RunAccepted(first, kStart, 2);
    ASSERT_TRUE(first.Refused(kStart + 1s, 5, kStart + 1s, 1000ms));
    Time now = RunAccepted(first, kStart + 2s, 20);
    ASSERT_TRUE(first.Refused(now, 5, now, 1000ms));
    const std::optional<LearntPace> lesson = first.Lesson();
    ASSERT_TRUE(lesson);
    EXPECT_EQ(lesson->window, 4);
    EXPECT_EQ(lesson->windowCeiling, 5);
    EXPECT_EQ(lesson->confirmations, 1u);
    RunAccepted(first, now, 10);
    EXPECT_EQ(first.Lesson()->window, 4);  // the pace the refusal left, not the probe since

    HostPacer next(HostPace{32, 0});
    next.Resume(*lesson);
    EXPECT_EQ(next.Window(), 4u);
    EXPECT_EQ(next.Gap().count(), 0);
    EXPECT_FALSE(next.Lesson());  // taken, not taught again
    now = kStart;
    EXPECT_GT(AnswersUntilWindow(next, &now, 5), 100);
    // A host's own smaller PerHost still holds.
    HostPacer narrow(HostPace{2, 0});
    narrow.Resume(*lesson);
    EXPECT_EQ(narrow.Window(), 2u);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        const char* name;
        LearntPace lesson;
    } rows[] = {
        {"not numbers", {nan, nan, nan, nan, 0}},
        {"infinite", {inf, inf, inf, inf, 0}},
        {"negative", {-5, -5, -1, -20, 0}},
        {"huge", {1e300, 1e300, 1e300, 1e300, 4000000000u}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HostPacer pacer(HostPace{8, 100});
        pacer.Resume(row.lesson);
        EXPECT_GE(pacer.Window(), 1u);
        EXPECT_LE(pacer.Window(), 8u);
        EXPECT_GE(pacer.Gap(), 100ms);
        EXPECT_LE(pacer.Gap(), 60s);
        pacer.Started(kStart);
        EXPECT_LE(pacer.NextStart(0), kStart + 60s);
        RunAccepted(pacer, kStart, 10);
        EXPECT_TRUE(std::isfinite(static_cast<double>(pacer.Gap().count())));
    }
}

}  // namespace
