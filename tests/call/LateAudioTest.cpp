// What of a call's received audio counts as late: a queue that stands above
// the call's settled level for a whole window, never the start-up, the
// link's jitter or an outage.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "call/LateAudio.h"

namespace {

constexpr int kJitterMs = 25;

// Feeds `waiting(t)` every 3 ms (a worker's passes) from `from` to `to` ms of
// the call; returns the first late amount seen, 0 when none.
int Feed(CLateAudio& late, uint32_t from, uint32_t to, const std::function<int(uint32_t)>& waiting) {
    for (uint32_t t = from; t < to; t += 3) {
        late.Observe(waiting(t), t);
        if (late.LateMs() > 0) return late.LateMs();
    }
    return 0;
}

// A settled queue of 400 ms that swings up to 130 ms above that, as device
// blocks come and go.
int Settled(uint32_t t) { return 400 + static_cast<int>(t % 130); }

}  // namespace

TEST(LateAudioTest, StartUpAndJitterAreNotLateAndTheLevelIsTheSettledOne) {
    CLateAudio late;
    late.Start(kJitterMs, 0);
    // The queue fills during the start, and a burst of the sender's start arrives late in it.
    EXPECT_EQ(Feed(late, 0, CLateAudio::kSettleMs, [](uint32_t t) { return static_cast<int>(t / 5); }), 0);
    EXPECT_EQ(Feed(late, CLateAudio::kSettleMs, CLateAudio::kLearntMs, Settled), 0);
    EXPECT_NEAR(late.LevelMs(), 400, 15);
    // A minute of the settled queue, with jitter up to the allowance above it now and then.
    EXPECT_EQ(Feed(late, CLateAudio::kLearntMs, 66000,
                  [](uint32_t t) { return Settled(t) + ((t / 1000) % 7 == 0 ? kJitterMs : 0); }),
              0);
    // An outage empties it: nothing is late.
    EXPECT_EQ(Feed(late, 66000, 73000, [](uint32_t) { return 0; }), 0);
}

TEST(LateAudioTest, AQueueStandingAboveTheLevelForAWindowIsLateAndDroppedQuickly) {
    CLateAudio late;
    late.Start(kJitterMs, 0);
    Feed(late, 0, CLateAudio::kLearntMs, Settled);
    // A peak that falls back within the window is jitter.
    EXPECT_EQ(Feed(late, CLateAudio::kLearntMs, 20000,
                  [](uint32_t t) { return t % 1000 < 400 ? Settled(t) + 900 : Settled(t); }),
              0);
    // What arrived at once after an outage stands 2 s above the level.
    int backlog = 2000;
    const int first = Feed(late, 20000, 24000, [&](uint32_t t) { return Settled(t) + backlog; });
    EXPECT_NEAR(first, 2000, 15);
    // It goes in frames; the next window is a short one and finds the rest,
    // which arrived meanwhile from the far end's queue.
    uint32_t t = 24000;
    for (; late.LateMs() > 0; t += 3) late.Dropped(24, t), backlog -= 24;
    backlog += 300;
    const int rest = Feed(late, t, t + CLateAudio::kWindowMs, [&](uint32_t u) { return Settled(u) + backlog; });
    EXPECT_NEAR(rest, backlog, 15);
    for (; late.LateMs() > 0; t += 3) late.Dropped(24, t), backlog -= 24;
    EXPECT_LE(backlog, 15);
    EXPECT_GT(backlog, -24 - 15);
    EXPECT_EQ(Feed(late, t, t + 10000, Settled), 0);
}

TEST(LateAudioTest, ASmallRiseIsLateOnlyOnceItHasStoodForSeveralWindows) {
    CLateAudio late;
    late.Start(kJitterMs, 0);
    Feed(late, 0, CLateAudio::kLearntMs, Settled);
    // A machine that stalls now and then lifts the queue by 40 ms for two windows at most.
    const uint32_t window = CLateAudio::kWindowMs;
    EXPECT_EQ(Feed(late, CLateAudio::kLearntMs, 60000,
                   [&](uint32_t t) { return Settled(t) + ((t / window) % 4 < 2 ? 40 : 0); }),
              0);
    // Silence the device made up for it keeps the queue 40 ms up for good: late after three windows.
    uint32_t t = 60000;
    for (; t < 60000 + 5 * window && late.LateMs() == 0; t += 3) late.Observe(Settled(t) + 40, t);
    EXPECT_NEAR(late.LateMs(), 40, 15);
    EXPECT_GE(t, 60000 + 2 * window);
}

TEST(LateAudioTest, AFreshStartForgetsTheLastFormatsLevel) {
    CLateAudio late;
    late.Start(kJitterMs, 0);
    Feed(late, 0, CLateAudio::kLearntMs, Settled);
    late.Start(kJitterMs, 10000);
    EXPECT_EQ(late.LevelMs(), -1);
    // The new format's queue is longer; it is its level, not late.
    EXPECT_EQ(Feed(late, 10000, 30000, [](uint32_t t) { return Settled(t) + 600; }), 0);
    EXPECT_NEAR(late.LevelMs(), 1000, 15);
}

// A queue that ran out during an outage and came back holding less than its
// level: once a whole window shows where it stands, the call is short by that
// much, and topped up once. A queue that only sank while the link was slow,
// never running out, is left alone, and so is one that comes back at its level.
TEST(LateAudioTest, AQueueThatRanOutAndCameBackLowIsToppedUpOnce) {
    CLateAudio late;
    late.Start(kJitterMs, 0);
    Feed(late, 0, CLateAudio::kLearntMs, Settled);
    // Too little bandwidth: the queue sinks 150 ms, then the link keeps up again.
    EXPECT_EQ(Feed(late, CLateAudio::kLearntMs, 20000,
                   [](uint32_t t) { return Settled(t) - std::min<int>((t - CLateAudio::kLearntMs) / 20, 150); }),
              0);
    EXPECT_EQ(late.ShortMs(), 0);
    EXPECT_EQ(Feed(late, 20000, 25000, Settled), 0);
    // An outage: the queue runs out, and the link comes back with 170 ms less.
    Feed(late, 25000, 30000, [](uint32_t) { return 0; });
    uint32_t t = 30000;
    int standing = -170;
    for (; t < 30000 + 3 * CLateAudio::kWindowMs && late.ShortMs() == 0; t += 3) late.Observe(Settled(t) + standing, t);
    EXPECT_NEAR(late.ShortMs(), 170, 15);
    EXPECT_GE(t, 30000 + CLateAudio::kWindowMs);  // a whole window shows it
    standing += late.ShortMs();
    late.ToppedUp(t);
    for (const uint32_t end = t + 20000; t < end; t += 3) {
        late.Observe(Settled(t) + standing, t);
        ASSERT_EQ(late.ShortMs(), 0) << t;
        ASSERT_EQ(late.LateMs(), 0) << t;
    }
    // Another outage after which the queue comes back at its level.
    Feed(late, t, t + 5000, [](uint32_t) { return 0; });
    t += 5000;
    for (const uint32_t end = t + 20000; t < end; t += 3) {
        late.Observe(Settled(t), t);
        ASSERT_EQ(late.ShortMs(), 0) << t;
    }
}

// The devices settle 40 ms lower over the minute after the level was learnt:
// the level follows, so an outage after which the queue comes back where it
// stood just before is neither late nor short.
TEST(LateAudioTest, TheLevelFollowsAQueueThatSettlesLower) {
    CLateAudio late;
    late.Start(kJitterMs, 0);
    Feed(late, 0, CLateAudio::kLearntMs, Settled);
    const auto lower = [](uint32_t t) { return Settled(t) - std::min<int>((t - CLateAudio::kLearntMs) / 1500, 40); };
    EXPECT_EQ(Feed(late, CLateAudio::kLearntMs, 80000, lower), 0);
    EXPECT_NEAR(late.LevelMs(), 360, 8);
    Feed(late, 80000, 85000, [](uint32_t) { return 0; });
    for (uint32_t t = 85000; t < 100000; t += 3) {
        late.Observe(lower(t), t);
        ASSERT_EQ(late.ShortMs(), 0) << t;
        ASSERT_EQ(late.LateMs(), 0) << t;
    }
}
