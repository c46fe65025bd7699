#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio/WaveDeviceInfo.h"
#include "audio/WaveInDevice.h"
#include "audio/SampleRateConverter.h"
#include "audio/WaveOutDevice.h"
#include "common/Translator.h"
#include "platform/VirtualWave.h"
#include "tests/audio/NumberedFrames.h"
#include "tests/audio/ToneAnalysis.h"
#include "support/WaveDeviceIds.h"

namespace {

TEST(WaveOutSizesTest, BlockAndFifoSizesFollowTheBlockTime) {
    CWaveOutDevice d;
    ASSERT_EQ(d.Allocate(10, 1), 1);
    d.SetFormat(48000, 20);
    EXPECT_EQ(d.GetBlockBytes(), 4224);  // 22 ms stereo
    EXPECT_EQ(d.GetWriteThreshold(), 4608);
    EXPECT_EQ(d.GetFifoCapacity(), 12 * 4224);
    d.SetBufferingMode(0, 0);
    EXPECT_EQ(d.GetFifoCapacity(), 4608 + 2 * 4224);  // raised to threshold + 2 blocks
    d.SetFormat(48000, 10);
    EXPECT_EQ(d.GetBlockBytes(), 2112);

    CWaveOutDevice big;
    ASSERT_EQ(big.Allocate(73, 1), 1);
    big.SetFormat(48000, 10);
    EXPECT_EQ(big.GetBlockBytes(), 8160);  // 85 ms mono: at the limit, kept
    ASSERT_EQ(big.Allocate(74, 1), 1);
    big.SetFormat(48000, 10);
    EXPECT_EQ(big.GetBlockBytes(), 8192);  // 8256 is fixed at 8192
    big.SetFormat(48000, 20);
    EXPECT_EQ(big.GetBlockBytes(), 8192);
    EXPECT_EQ(big.GetFifoCapacity(), CWaveOutDevice::kMaxFifo);

    CWaveOutDevice negative;
    ASSERT_EQ(negative.Allocate(-500, 1), 1);  // clamped like the input side
    negative.SetFormat(48000, 10);
    EXPECT_EQ(negative.GetBlockBytes(), 12 * 96);
}

TEST(WaveOutSizesTest, SteeredModeSetsACorrectionOnlyWhenNonePending) {
    CWaveOutDevice d;
    ASSERT_EQ(d.Allocate(10, 1), 1);
    d.SetFormat(48000, 20);
    d.SetBufferingMode(20, 1);
    EXPECT_EQ(d.GetDrift(), 4224 + 1056);
    d.SetBufferingMode(20, -1);
    EXPECT_EQ(d.GetDrift(), 4224 + 1056);  // one correction at a time
    d.SetBufferingMode(10, 0);
    CWaveOutDevice e;
    ASSERT_EQ(e.Allocate(10, 1), 1);
    e.SetFormat(48000, 20);
    e.SetBufferingMode(20, -1);
    EXPECT_EQ(e.GetDrift(), -4224);
}

TEST(WaveInSizesTest, BlocksTargetsAndMarks) {
    CWaveInDevice d;
    ASSERT_EQ(d.Allocate(10, 1, 1), 1);  // 24 ms, at least 3 blocks
    d.SetFormat(16000, 20);
    EXPECT_EQ(d.GetDeviceBlockBytes(), 24 * 2 * 48000 / 500);
    EXPECT_EQ(d.GetEngineBlockBytes(), 24 * 2 * 16000 / 500);
    EXPECT_EQ(d.GetFifoHighMark(), std::min(2 * 2304, 1536) + 4);
    EXPECT_EQ(d.GetFifoTarget(), 4 + 2 * 1536);
    d.SetFormat(44100, 20);  // 4233.6 bytes: whole frames only
    EXPECT_EQ(d.GetEngineBlockBytes() % 4, 0);
    d.SetFormat(0, 10);
    EXPECT_EQ(d.GetEngineBlockBytes(), 0);
    EXPECT_EQ(d.Open(), 0);  // rate 0 cannot be converted: refused with a reason
    ASSERT_NE(d.GetErrorText(), nullptr);
    EXPECT_STREQ(d.GetErrorText(), "Input device error: The audio format is not supported.");
}

TEST(WaveTextsTest, OneTableForBothDirections) {
    CTranslator t;
    EXPECT_EQ(WaveOpenErrorText(true, 0, t), "");
    EXPECT_EQ(WaveOpenErrorText(true, 2, t),
              "Output device error: The device selected does not exist, or there is no device selected.");
    EXPECT_EQ(WaveOpenErrorText(false, 4, t),
              "Input device error: Can't support full-duplex audio, or is already in use by another application.");
    EXPECT_EQ(WaveOpenErrorText(true, 6, t), "Output device error: The driver for the device is not properly installed.");
    EXPECT_EQ(WaveOpenErrorText(true, 7, t), "Output device error: Not enough memory.");
    EXPECT_EQ(WaveOpenErrorText(false, 32, t), "Input device error: The audio format is not supported.");
    EXPECT_EQ(WaveOpenErrorText(false, 1, t), "Input device error: Unknown error.");
}

TEST(WaveLevelsTest, LevelWordKeepsTheStateBitsFree) {
    for (auto [l, r] : {std::pair{0, 0}, {32768, 32768}, {32767, 1}, {12345, 32768}}) {
        const DWORD_PTR w = PackLevels(l, r);
        EXPECT_EQ(w & 3, 0u);
        EXPECT_EQ(UnpackLeft(w | 3), l & ~1);
        EXPECT_EQ(UnpackRight(w | 3), r & 0xFFFE);
    }
}

TEST(WaveStretchTest, InsertsWhereNeighboursDifferLeast) {
    int16_t mono[5] = {0, 10, 11, 30};
    EXPECT_EQ(StretchByOneFrame(mono, 8, 1), 10);
    const int16_t monoWant[5] = {0, 10, 10, 11, 30};
    EXPECT_TRUE(std::equal(mono, mono + 5, monoWant));
    int16_t stereo[10] = {0, 100, 10, 90, 11, 95, 40, 0};
    EXPECT_EQ(StretchByOneFrame(stereo, 16, 2), 20);
    const int16_t stereoWant[10] = {0, 100, 10, 90, 10, 92, 11, 95, 40, 0};
    EXPECT_TRUE(std::equal(stereo, stereo + 10, stereoWant));
}

struct WaveDeviceFixture : ::testing::Test {
    void SetUp() override {
        VirtualWaveConfig c;
        c.name = "Dev";
        c.simulatedClock = true;
        c.sinkSeconds = 8;
        c.toneLevel = 0.5;
        ASSERT_EQ(VirtualWaveAdd(c), 1);
        m_id = WaveOutId("Dev");
    }
    void TearDown() override { EXPECT_EQ(VirtualWaveClear(), 1); }
    // The output on the virtual device, through the converter, open.
    void OpenOutput(CWaveOutDevice& d, int rate, int deviceMode) {
        ASSERT_EQ(d.Allocate(10, 1), 1);
        d.SelectCard(m_id);
        d.SetFormat(rate, deviceMode);
        ASSERT_EQ(d.Open(), 1);
    }
    int m_id = -1;
};

TEST_F(WaveDeviceFixture, DeviceInfoListsTheVirtualDevice) {
    CWaveDeviceInfo out(0), in(1);
    EXPECT_GE(out.GetDeviceCount(), 1);
    EXPECT_GE(in.GetDeviceCount(), 1);
    char name[8];
    ASSERT_EQ(out.GetDeviceName(m_id, name, sizeof name), 1);
    EXPECT_STREQ(name, "Dev");
    EXPECT_EQ(out.GetDeviceName(9999, name, sizeof name), 0);
    EXPECT_EQ(out.SupportsFormat(m_id), 1);
    EXPECT_EQ(in.SupportsFormat(9999), 0);
}

TEST_F(WaveDeviceFixture, FirstTenOutputBlocksAreSilentAndLevelsFollowThePlayedBlock) {
    CWaveOutDevice d;
    ASSERT_NO_FATAL_FAILURE(OpenOutput(d, 48000, 10));
    d.SetBufferingMode(0, 0);
    const auto tone = MakeTone(48000 * 2, 1, 500.0, 48000, 20000);
    size_t pos = 0;
    for (int i = 0; i < 200; ++i) {  // 2 s in 10 ms steps
        VirtualWaveAdvanceMs(10);
        while (pos < tone.size()) {
            const int w = d.Write(tone.data() + pos, static_cast<int>(std::min<size_t>(960, tone.size() - pos) * 2));
            if (w <= 0) break;
            pos += static_cast<size_t>(w) / 2;
        }
    }
    int left = -1, right = -1;
    d.GetLevels(&left, &right);
    EXPECT_NEAR(left, 20000, 2);
    EXPECT_EQ(left, right);
    d.Close();
    std::vector<int16_t> sink(48000 * 2);
    const size_t got = VirtualWaveReadSink("Dev", 0, sink.data(), sink.size());
    ASSERT_GT(got, 48000u);
    size_t first = 0;
    while (first < got && sink[first] == 0) ++first;
    // Ten blocks of 1056 frames were replaced by silence: what plays first is
    // the written tone from frame 10 x 1056 on, give or take the few frames
    // the start-up corrections moved.
    const ToneFit fit = FitTone(sink.data(), first + 48, 480, 1, 0, 500.0, 48000.0);
    EXPECT_NEAR(fit.amplitude, 20000, 400);
    const double want = 2 * M_PI * 500.0 * (10 * 1056 + 48) / 48000.0;
    EXPECT_GT(std::cos(fit.phase - want), std::cos(3 * 2 * M_PI * 500.0 / 48000.0));
}

// A 32 kHz call on a 48 kHz device, its decoder's 1152 frames every 36 ms:
// what the device plays is the call's tone at its exact frequency, its level
// less the converter's gain, steady in every 10 ms block and 80 dB over
// noise and distortion.
TEST_F(WaveDeviceFixture, ThirtyTwoKilohertzCallPlaysItsToneCleanlyAtFortyEight) {
    CWaveOutDevice d;
    ASSERT_NO_FATAL_FAILURE(OpenOutput(d, 32000, 20));
    d.SetBufferingMode(10, 0);
    const double hz = 997.0, peak = 0.5 * 32767;
    const auto tone = MakeTone(32000 * 7, 2, hz, 32000, peak);
    size_t queued = 0, written = 0;
    for (int ms = 0; ms < 7000; ms += 3) {
        VirtualWaveAdvanceMs(3);
        if ((ms + 3) / 36 != ms / 36) queued = std::min(tone.size(), queued + 2 * 1152);
        d.Service();
        if (queued > written) {
            const int w = d.Write(tone.data() + written, static_cast<int>((queued - written) * 2));
            if (w > 0) written += static_cast<size_t>(w) / 2;
        }
    }
    d.Close();
    std::vector<int16_t> sink(48000 * 8 * 2);
    const size_t frames = VirtualWaveReadSink("Dev", 0, sink.data(), sink.size()) / 2;
    ASSERT_GT(frames, 48000u * 6);
    CSampleRateConverter up;
    ASSERT_EQ(up.Init(32000, 2, 48000, 2, 96), 1);
    for (int ch : {0, 1}) {
        const ToneQuality q = JudgeTone(sink.data(), frames - 48000 * 5, 48000 * 4, 2, ch, hz, 48000);
        std::printf("channel %d: %.3f Hz, THD+N %.1f dB, level %.2f dBFS, worst block %.2f dB\n", ch, q.hz, q.thdnDb,
                    q.levelDb, q.worstBlockDb);
        EXPECT_NEAR(q.hz, hz, 0.05);
        EXPECT_GE(q.thdnDb, 80);
        EXPECT_NEAR(q.levelDb, Db(peak * up.GetGain() / 32768), 0.1);
        EXPECT_LT(q.worstBlockDb, 1.0);
    }
}

// A call's decoder hands the device its frames (1152 sample frames every
// 24 ms at 48 kHz; three times that every 72 ms from 16 kHz through the rate
// converter; 480 every 10 ms of G.722), written from the worker's passes
// every 3 ms that also service the device, and the device's clock matches
// the sender's: after the silent start every frame written is played once,
// in order, for the whole call. The samples count frames, so a frame lost or
// played twice shows as a step other than one.
TEST_F(WaveDeviceFixture, MatchedClocksPlayEveryFrameOnceInNormalMode) {
    struct Feed {
        int channels, frames, everyMs;
    };
    for (const Feed f : {Feed{1, 1152, 24}, Feed{2, 1152, 24}, Feed{1, 3456, 72}, Feed{2, 3456, 72}, Feed{2, 480, 10}}) {
        SCOPED_TRACE(testing::Message() << f.channels << " channels, " << f.frames << " frames every " << f.everyMs
                                        << " ms");
        CWaveOutDevice d;
        ASSERT_NO_FATAL_FAILURE(OpenOutput(d, 48000, f.channels == 1 ? 10 : 20));
        d.SetBufferingMode(10, 0);
        CNumberedFeed feed(f.channels);
        for (int ms = 0; ms < 6000; ms += 3) {
            VirtualWaveAdvanceMs(3);
            if ((ms + 3) / f.everyMs != ms / f.everyMs) feed.Add(f.frames);
            d.Service();
            feed.Took(d.Write(feed.Data(), feed.Bytes()));
        }
        const int64_t dropped = d.GetDroppedFrames();
        d.Close();
        std::vector<int16_t> sink(48000 * 8 * 2);
        const size_t got = VirtualWaveReadSink("Dev", 0, sink.data(), sink.size()) / static_cast<size_t>(f.channels);
        const NumberedPlayback played = CheckNumbered(sink.data(), got, f.channels);
        ASSERT_GT(played.frames, 48000u * 4);
        EXPECT_EQ(played.steps, 0) << "frames lost or repeated, of " << played.frames;
        EXPECT_EQ(dropped, 0);
    }
}

TEST_F(WaveDeviceFixture, CaptureStartsWithSilenceAtItsTargetAndSaturatesGain) {
    CWaveInDevice d;
    ASSERT_EQ(d.Allocate(10, 10, 1), 1);
    d.SelectCard(m_id);
    d.SetFormat(48000, 10);
    d.SetLevel(20);  // x e^2: a half-scale tone would wrap without saturation
    ASSERT_EQ(d.Open(), 1);
    std::vector<int16_t> buf(4608);
    const int first = d.Read(buf.data(), 64);
    EXPECT_EQ(first, 64);
    EXPECT_EQ(d.GetFifoFill(), d.GetFifoTarget() - 64);
    EXPECT_TRUE(std::all_of(buf.begin(), buf.begin() + 32, [](int16_t v) { return v == 0; }));
    // 25 blocks of 24 ms are zeroed; after them the tone comes through.
    int16_t peak = 0;
    bool wrapped = false;
    for (int i = 0; i < 120; ++i) {
        VirtualWaveAdvanceMs(10);
        const int n = d.Read(buf.data(), 960);
        for (int k = 0; k < n / 2; ++k) {
            peak = std::max<int16_t>(peak, buf[k]);
            if (k > 0 && std::abs(buf[k] - buf[k - 1]) > 40000) wrapped = true;
        }
    }
    EXPECT_EQ(peak, 32767);
    EXPECT_FALSE(wrapped);
    int left = 0, right = 0;
    d.GetLevels(&left, &right);
    EXPECT_EQ(left, 32768);  // levels are capped at full scale
    d.Close();
}

}  // namespace
