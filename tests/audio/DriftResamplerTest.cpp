// The playback clock correction: the resampler that plays a block at a ratio
// near 1, and the tracker that finds the ratio from a queue's level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "audio/ClockRatioTracker.h"
#include "audio/DriftResampler.h"
#include "tests/audio/ToneAnalysis.h"

namespace {

std::vector<int16_t> StereoTone(size_t frames, double hz, double peak) {
    std::vector<int16_t> v(2 * frames);
    for (size_t i = 0; i < frames; ++i)
        v[2 * i] = v[2 * i + 1] = static_cast<int16_t>(std::lround(peak * std::sin(2 * M_PI * hz * i / 48000.0)));
    return v;
}

// The resampler's output for the input in pieces of the given lengths (cycled).
std::vector<int16_t> Resample(CDriftResampler& r, const std::vector<int16_t>& in, const std::vector<int>& pieces) {
    std::vector<int16_t> out;
    std::vector<int16_t> buf(2 * 2200);
    size_t at = 0;
    for (size_t k = 0; at < in.size() / 2; ++k) {
        const int n = std::min<int>(pieces[k % pieces.size()], static_cast<int>(in.size() / 2 - at));
        const int got = r.Process(in.data() + 2 * at, n, buf.data(), 2200);
        out.insert(out.end(), buf.begin(), buf.begin() + 2 * got);
        at += static_cast<size_t>(n);
    }
    return out;
}

TEST(DriftResamplerTest, AtRatioOneEveryFrameComesOutUnchangedWhateverThePieces) {
    const std::vector<int16_t> in = StereoTone(48000, 997.0, 30000);
    for (const std::vector<int>& pieces : {std::vector<int>{1152}, std::vector<int>{1, 2047, 5, 480}}) {
        CDriftResampler r;
        const std::vector<int16_t> out = Resample(r, in, pieces);
        constexpr size_t kHeld = CDriftResampler::kTaps / 2;  // frames the taps still wait for
        ASSERT_EQ(out.size(), in.size() - 2 * kHeld);
        for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], in[i]) << "sample " << i;
    }
}

// A clock 100 ppm apart, either way: the length follows the ratio and the
// tone stays clean (a dropped or repeated frame would leave a step).
TEST(DriftResamplerTest, ARatioAwayFromOneStretchesSmoothly) {
    const std::vector<int16_t> in = StereoTone(5 * 48000, 1000.0, 16384);
    for (double ppm : {100.0, -100.0, 5000.0}) {
        CDriftResampler r;
        r.SetRatio(1.0 + ppm * 1e-6);
        const std::vector<int16_t> out = Resample(r, in, {1152, 960, 3});
        const double expected = (in.size() / 2) * (1.0 + ppm * 1e-6);
        EXPECT_NEAR(static_cast<double>(out.size() / 2), expected, CDriftResampler::kTaps);
        const double hz = 1000.0 / (1.0 + ppm * 1e-6);
        for (size_t w = 4800; w + 4800 <= out.size() / 2; w += 4800) {
            const ToneFit fit = FitTone(out.data(), w, 4800, 2, 0, hz, 48000.0);
            EXPECT_NEAR(fit.amplitude, 16384, 2) << ppm << " ppm, window " << w;
            EXPECT_LT(Db(fit.residualRms / fit.amplitude), -85.0) << ppm << " ppm, window " << w;
        }
    }
}

// A device that takes `period` frames every `period` / 48 ms of its own clock
// (1 + error), fed `burst` frames at a time by a source on the true clock, as
// a sound server drains what whole codec frames fill.
struct QueueModel {
    double error = 0;
    int burst = 1152, period = 1200;
    double queue = 9600;
    double sourceClock = 0, deviceClock = 0;
    double minQueue = 1e9, maxQueue = -1e9;
    int64_t fedFrames = 0, deviceFrames = 0;

    void Run(CClockRatioTracker& tracker, double seconds, double* ratioSum = nullptr, int64_t* ratioSamples = nullptr) {
        const double end = sourceClock + seconds;
        while (sourceClock < end) {
            const double nextFeed = sourceClock + burst / 48000.0;
            while (deviceClock + period / (48000.0 * (1 + error)) <= nextFeed) {
                deviceClock += period / (48000.0 * (1 + error));
                queue -= period;
                deviceFrames += period;
            }
            sourceClock = nextFeed;
            const double out = burst * tracker.Ratio();
            queue += out;
            fedFrames += burst;
            tracker.Note(static_cast<int>(std::lround(out)), static_cast<int>(queue));
            if (tracker.HasTarget()) {
                minQueue = std::min(minQueue, queue);
                maxQueue = std::max(maxQueue, queue);
            }
            if (ratioSum) {
                *ratioSum += tracker.Ratio();
                ++*ratioSamples;
            }
        }
    }
};

TEST(ClockRatioTrackerTest, MatchingClocksNeverMoveTheRatioWhateverTheBursts) {
    for (int burst : {1152, 576, 480, 2048}) {
        for (int period : {1200, 480, 4800, 128}) {
            CClockRatioTracker tracker;
            QueueModel q;
            q.burst = burst;
            q.period = period;
            double sum = 0;
            int64_t n = 0;
            q.Run(tracker, 600, &sum, &n);
            EXPECT_EQ(tracker.Ratio(), 1.0) << burst << "-frame bursts, " << period << "-frame periods";
            EXPECT_EQ(sum, static_cast<double>(n)) << "the ratio left 1 at some time";
        }
    }
}

// Matching clocks, and the level moves faster than any clock drifts: a
// server that stalled and took its stream up again a whole queue later, or
// a backlog that arrives over seconds. Both are a new delay; the ratio stays
// exactly 1, wherever in the tracker's window a step falls: one that the
// window's end cuts in two leaves a part in each window, one of them perhaps
// too small to tell from a clock. So also while the first windows set the
// target. (Short bursts and periods: the band is narrow, and a part left
// over leaves it.)
TEST(ClockRatioTrackerTest, ALevelThatJumpsOrFillsFasterThanAClockDriftsIsANewDelay) {
    const double window = CClockRatioTracker::kWindowFrames / 48000.0;
    const double settled = CClockRatioTracker::kSettleFrames / 48000.0;
    const double targetSet = settled + CClockRatioTracker::kTargetWindows * window;
    // Frames, and the seconds they arrive over (a backlog of 800 frames
    // over 20 s is what a clock 830 ppm off does).
    const std::pair<double, double> moves[] = {{4000, 0}, {-3000, 0}, {800, 0}, {-800, 0}, {4000, 20}, {-3000, 20}};
    for (const auto& [move, seconds] : moves) {
        // A backlog spans windows: one start is enough.
        const double startStep = seconds > 0 ? window : window / 20;
        for (double at = settled; at < targetSet + 4 * window; at += startStep) {
            CClockRatioTracker tracker;
            QueueModel q;
            q.burst = 480;
            q.period = 256;
            q.Run(tracker, at);
            const double perStep = seconds > 0 ? move / (seconds * 48000.0 / q.burst) : move;
            for (double moved = 0; std::fabs(moved) < std::fabs(move); moved += perStep) {
                q.queue += perStep;
                q.Run(tracker, seconds > 0 ? q.burst / 48000.0 : 0.0);
            }
            double sum = 0;
            int64_t n = 0;
            q.Run(tracker, 300, &sum, &n);
            EXPECT_EQ(sum, static_cast<double>(n))
                << move << " frames over " << seconds << " s, from " << at << " s, moved the ratio";
            EXPECT_NEAR(tracker.TargetFrames(), q.queue, 1200) << "the target did not follow the new delay";
        }
    }
}

// Clocks truly apart: once the level has left its band (a few minutes at
// 100 ppm: the band spans half a burst and a period) the ratio settles at
// their difference and the queue stays within a bound of its target.
TEST(ClockRatioTrackerTest, ClocksApartAreTrackedToAFewPpmWithTheQueueBounded) {
    for (double ppm : {100.0, -100.0, 800.0, -800.0}) {
        CClockRatioTracker tracker;
        QueueModel q;
        q.error = ppm * 1e-6;
        q.Run(tracker, 600);  // leaving the band and settling
        q.minQueue = 1e9, q.maxQueue = -1e9;
        double sum = 0;
        int64_t n = 0;
        q.Run(tracker, 600, &sum, &n);
        const double meanPpm = (sum / n - 1.0) * 1e6;
        std::printf("%+.0f ppm device: ratio %+.2f ppm on average, queue %.0f..%.0f frames (target %.0f)\n", ppm,
                    meanPpm, q.minQueue, q.maxQueue, tracker.TargetFrames());
        EXPECT_NEAR(meanPpm, ppm, 5.0);
        EXPECT_GT(q.minQueue, tracker.TargetFrames() - 2400);
        EXPECT_LT(q.maxQueue, tracker.TargetFrames() + 2400);
    }
}

}  // namespace
