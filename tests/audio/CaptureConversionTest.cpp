// Capture through the rate converter on the WAVE and ASIO devices: a 48 kHz
// device clock matching the call's, a consumer that asks for exactly the
// call's rate in real time, and every sample the device hands over must come
// out converted, whatever the call's rate and the sizes of the device's
// blocks and periods.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/AsioDevice.h"
#include "audio/WaveInDevice.h"
#include "common/Codes.h"
#include "common/Records.h"
#include "platform/VirtualAsio.h"
#include "platform/VirtualWave.h"
#include "support/TempDir.h"
#include "support/WaveDeviceIds.h"
#include "tests/audio/ToneAnalysis.h"

namespace {

constexpr int kRates[] = {8000, 16000, 22050, 24000, 32000, 44100, 48000};
constexpr int kSeconds = 6;

// What a real-time consumer got: the frames it asked for in 10 ms steps and
// those it received (a short read is asked for again in the next step).
struct Captured {
    std::vector<int16_t> pcm;
    int64_t asked = 0;
    int channels = 1;
    size_t Frames() const { return pcm.size() / static_cast<size_t>(channels); }
};

// Reads the call's rate for `seconds` through read(dst, bytes) after each
// 10 ms of device time.
template <typename Service, typename Read>
Captured Consume(int rate, int channels, Service service, Read read, int seconds = kSeconds) {
    Captured c;
    c.channels = channels;
    std::vector<int16_t> buf(48000);
    for (int ms = 10; ms <= seconds * 1000; ms += 10) {
        VirtualWaveAdvanceMs(10);
        service();
        c.asked = int64_t{rate} * ms / 1000;
        const int64_t owed = c.asked - static_cast<int64_t>(c.Frames());
        if (owed <= 0) continue;
        const int n = read(buf.data(), static_cast<int>(owed) * 2 * channels);
        c.pcm.insert(c.pcm.end(), buf.begin(), buf.begin() + std::max(n, 0) / 2);
    }
    return c;
}

// The last 3 s carry the device's tone at its frequency, 80 dB over noise
// and distortion, with no 10 ms block off its level.
void ExpectClean(const Captured& c, int rate, double hz, double kept) {
    ASSERT_GT(c.Frames(), static_cast<size_t>(rate) * 3);
    const ToneQuality q = JudgeTone(c.pcm.data(), c.Frames() - rate * 3, rate * 3, c.channels, 0, hz, rate);
    std::printf("%5d Hz: kept %.2f %%, %.3f Hz, THD+N %.1f dB, worst block %.2f dB\n", rate, 100 * kept, q.hz,
                q.thdnDb, q.worstBlockDb);
    EXPECT_NEAR(q.hz, hz, 0.05);
    EXPECT_GE(q.thdnDb, 80);
    EXPECT_LT(q.worstBlockDb, 1.0);
}

// At least 99.5 % of the real-time demand was met, and the tone is clean.
void ExpectKeptAndClean(const Captured& c, int rate, double hz) {
    const double kept = static_cast<double>(c.Frames()) / static_cast<double>(c.asked);
    EXPECT_GE(kept, 0.995);
    ExpectClean(c, rate, hz, kept);
}

// The ALSA layer's period, the device's block time and the capture mode.
struct WavePieces {
    int periodMs, blockTimeMs, deviceMode;
};

class WaveCaptureConversionTest : public ::testing::TestWithParam<WavePieces> {
protected:
    void TearDown() override { EXPECT_EQ(VirtualWaveClear(), 1); }
};

TEST_P(WaveCaptureConversionTest, EveryRateKeepsEverySampleAndItsTone) {
    const WavePieces p = GetParam();
    VirtualWaveConfig config;
    config.name = "Capture";
    config.simulatedClock = true;
    config.periodMs = p.periodMs;
    config.toneHz = 1000.0;
    ASSERT_EQ(VirtualWaveAdd(config), 1);
    for (const int rate : kRates) {
        SCOPED_TRACE(testing::Message() << rate << " Hz");
        CWaveInDevice d;
        ASSERT_EQ(d.Allocate(p.blockTimeMs, 10, 1), 1);
        d.SelectCard(WaveInId("Capture"));
        d.SetFormat(rate, p.deviceMode);
        d.SetBufferingMode(CAPTURE_NETWORK);
        ASSERT_EQ(d.Open(), 1);
        const int channels = p.deviceMode == DEVICEMODE_STEREO ? 2 : 1;
        const Captured c = Consume(
            rate, channels, [&] { d.Service(); }, [&](int16_t* dst, int bytes) { return d.Read(dst, bytes); });
        EXPECT_EQ(d.GetDroppedFrames(), 0);
        d.Close();
        ExpectKeptAndClean(c, rate, 1000.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Pieces, WaveCaptureConversionTest,
                         ::testing::Values(WavePieces{5, 0, DEVICEMODE_MONO}, WavePieces{20, 10, DEVICEMODE_STEREO},
                                           WavePieces{40, 40, DEVICEMODE_MONO_MIX},
                                           WavePieces{3, 25, DEVICEMODE_STEREO}),
                         [](const ::testing::TestParamInfo<WavePieces>& i) {
                             return "Period" + std::to_string(i.param.periodMs) + "msBlock" +
                                    std::to_string(i.param.blockTimeMs) + "msMode" +
                                    std::to_string(i.param.deviceMode);
                         });

// A worker that stops reading for a second (the device's blocks all
// complete meanwhile) loses whole blocks, not the delay: what waits after it
// resumes is at most the FIFO's target and two blocks, and the tone goes on
// clean from there.
TEST(WaveCaptureStallTest, AStalledReaderLosesWholeBlocksAndKeepsItsDelay) {
    VirtualWaveConfig config;
    config.name = "Stalled";
    config.simulatedClock = true;
    config.periodMs = 5;
    ASSERT_EQ(VirtualWaveAdd(config), 1);
    constexpr int kRate = 32000;
    CWaveInDevice d;
    ASSERT_EQ(d.Allocate(10, 10, 1), 1);
    d.SelectCard(WaveInId("Stalled"));
    d.SetFormat(kRate, DEVICEMODE_STEREO);
    ASSERT_EQ(d.Open(), 1);
    std::vector<int16_t> buf(48000);
    auto run = [&](int seconds) {
        return Consume(
            kRate, 2, [&] { d.Service(); }, [&](int16_t* dst, int bytes) { return d.Read(dst, bytes); }, seconds);
    };
    run(2);
    VirtualWaveAdvanceMs(1000);
    EXPECT_EQ(d.GetDroppedFrames(), 0) << "nothing is taken while the reader stalls";
    int waiting = 0;
    for (int n; (n = d.Read(buf.data(), static_cast<int>(buf.size() * 2))) > 0;) waiting += n;
    std::printf("after the stall %d bytes waited, %lld device frames dropped\n", waiting,
                static_cast<long long>(d.GetDroppedFrames()));
    EXPECT_GT(d.GetDroppedFrames(), 0);
    EXPECT_LE(waiting, d.GetFifoTarget() + 2 * d.GetEngineBlockBytes() + 4096);
    const Captured after = run(4);
    d.Close();
    EXPECT_EQ(VirtualWaveClear(), 1);
    // The drained FIFO's cushion is gone: the reads from here on come short
    // by what a block brings, so only the tone is judged.
    ExpectClean(after, kRate, 1000.0, static_cast<double>(after.Frames()) / static_cast<double>(after.asked));
}

// ASIO converts from 48 kHz on the engine's side of its FIFO; the driver's
// buffer size sets the pieces.
class AsioCaptureConversionTest : public ::testing::TestWithParam<long> {
protected:
    void SetUp() override { setenv("VELMORA_REGISTRY_FILE", m_dir.File("registry").c_str(), 1); }
    void TearDown() override { EXPECT_EQ(VirtualAsioClear(), 1); }
    CTempDir m_dir;
};

TEST_P(AsioCaptureConversionTest, EveryRateKeepsEverySampleAndItsTone) {
    VirtualAsioConfig config;
    config.name = "Converting";
    config.simulatedClock = true;
    config.sinkSeconds = 1;
    config.minSize = config.maxSize = config.preferredSize = GetParam();
    ASSERT_EQ(VirtualAsioAdd(config), 1);
    for (const int rate : kRates) {
        SCOPED_TRACE(testing::Message() << rate << " Hz");
        CAsioDevice d;
        ASSERT_EQ(d.EnumerateDrivers(), 1);
        int index = -1;
        for (int i = 0; i < d.GetDriverCount(); ++i) {
            char text[128];
            if (d.GetDriverName(i, text, sizeof text) && std::string(text) == "Converting") index = i;
        }
        ASSERT_GE(index, 0);
        d.SelectDriver(index, 0, 0);
        ASSERT_EQ(d.Open(nullptr, 0), 1);
        ASSERT_EQ(d.Start(), 1);
        VirtualAsioStats stats;
        ASSERT_EQ(VirtualAsioGetStats("Converting", &stats), 1);
        EXPECT_EQ(stats.bufferSize, GetParam());
        d.SetCaptureMode(CAPTURE_NETWORK);
        d.SetCaptureFormat(CODING_PCM, rate, DEVICEMODE_STEREO);
        const Captured c = Consume(
            rate, 2, [&] { d.ServiceCapture(); }, [&](int16_t* dst, int bytes) { return d.Read(dst, bytes); });
        ExpectKeptAndClean(c, rate, 1000.0);
        d.Close();
    }
}

INSTANTIATE_TEST_SUITE_P(Buffers, AsioCaptureConversionTest, ::testing::Values(64L, 256L, 1024L),
                         [](const ::testing::TestParamInfo<long>& i) { return std::to_string(i.param) + "Frames"; });

}  // namespace
