// The audio engine on device kind 3: virtual endpoints on the simulated
// clock; the engine's send side is carried to its receive side and what the
// playback endpoint played is checked.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/AudioEngine.h"
#include "audio/EndpointEnum.h"
#include "common/SharedState.h"
#include "platform/VirtualEndpoints.h"
#include "platform/VirtualWave.h"
#include "support/TempDir.h"
#include "tests/audio/EngineLoop.h"
#include "tests/audio/ToneAnalysis.h"
#include "support/TestFormat.h"

namespace {

struct EndpointEngineTest : ::testing::Test {
    EndpointEngineTest() {
        unsetenv("PULSE_SERVER");
        setenv("VELMORA_SETTINGS_FILE", m_dir.File("Velmora.Ini").c_str(), 1);
        m_state.endpointFlag = 1;  // endpoints are configured only on such a platform
        m_state.ntPlatform = 1;
        m_oldState = g_sharedState;
        g_sharedState = &m_state;
        m_loop.dropRefused = true;
    }
    ~EndpointEngineTest() override {
        m_engine.reset();
        g_sharedState = m_oldState;
        EXPECT_EQ(VirtualEndpointClear(), 1);
        unsetenv("VELMORA_SETTINGS_FILE");
    }

    void Use(const char* name, double rateError = 0.0, int periodMs = 5, int sinkSeconds = 4) {
        const int index = Add(name, rateError, periodMs, sinkSeconds);
        ASSERT_GE(index, 0);
        m_settings.WriteInt("Audio", "Interface", INTERFACE_COREAUDIO);
        m_settings.WriteInt("CoreAudio", "Input", index);
        m_settings.WriteInt("CoreAudio", "Output", index);
        m_engine = std::make_unique<CAudioEngine>();
        ASSERT_EQ(m_engine->Init(0), 1);
    }

    // Lists a virtual endpoint both ways; its index.
    int Add(const char* name, double rateError = 0.0, int periodMs = 5, int sinkSeconds = 4) {
        VirtualEndpointConfig c;
        c.name = name;
        c.periodMs = periodMs;
        c.simulatedClock = true;
        c.rateErrorPercent = rateError;
        c.toneLevel = 0.5;
        c.sinkSeconds = sinkSeconds;
        EXPECT_EQ(VirtualEndpointAdd(c), 1);
        CEndpointEnum list(0);
        int index = -1;
        for (int i = 0; i < list.GetCount(); ++i) {
            char text[100];
            if (list.GetName(i, text, sizeof text) && std::string(text) == name) index = i;
        }
        EXPECT_GE(index, 0);
        return index;
    }

    // Onset of the 1 kHz tone in what the endpoint played, in frames; the
    // number of frames played when none came.
    size_t ToneOnset(const char* name, std::vector<int16_t>& sink, size_t* got) {
        *got = VirtualEndpointReadSink(name, 0, sink.data(), sink.size()) / 2;
        return ::ToneOnset(sink, *got);
    }

    void OpenBothWays(const AudioFormat& f, int inputMode, int outputMode) {
        ::OpenBothWays(*m_engine, f, inputMode, outputMode);
    }
    void Pass(uint32_t ms, int unit, uint32_t unitMs) { m_loop.Pass(*m_engine, ms, unit, unitMs); }

    CTempDir m_dir;
    CSettings m_settings{m_dir.File("Velmora.Ini")};
    SharedState m_state;
    SharedState* m_oldState = nullptr;
    std::unique_ptr<CAudioEngine> m_engine;
    EngineLoop m_loop;
};

class EndpointLoopbackTest : public EndpointEngineTest, public ::testing::WithParamInterface<int> {};

TEST_P(EndpointLoopbackTest, ToneArrivesWholeThroughTheEngine) {
    const int mode = GetParam();
    Use("Loop Desk");
    const bool stereo = mode >= 20;
    const int unit = stereo ? 1920 : 960;
    OpenBothWays(TestFormat(CODING_PCM, 0, 48000, mode, unit), 10, 10);
    for (int i = 0; i < 500; ++i) Pass(5, unit, 10);  // 2.5 s

    std::vector<int16_t> sink(2 * 48000 * 3);
    size_t got = 0;
    const size_t onset = ToneOnset("Loop Desk", sink, &got);
    ASSERT_GT(got, 48000u * 2);
    ASSERT_LT(onset, got) << "no tone arrived";
    const double delayMs = onset / 48.0;
    std::printf("endpoint loopback: tone after %.1f ms\n", delayMs);
    EXPECT_LT(delayMs, 600.0);
    const size_t from = onset + 2400, to = got - 96;
    ASSERT_GT(to, from + 24000);
    ASSERT_NO_FATAL_FAILURE(ExpectNoGap(sink, from, to));
    int windows = 0, clean = 0;
    for (size_t w = from; w + 480 <= to; w += 480) {
        ++windows;
        if (mode == DEVICEMODE_MONO_MIX) {
            // The mean of both inputs: 1000 and 1500 Hz at half the level each.
            const ToneFit a = FitTone(sink.data(), w, 480, 2, 0, 1000.0, 48000.0);
            const ToneFit b = FitTone(sink.data(), w, 480, 2, 1, 1500.0, 48000.0);
            EXPECT_NEAR(a.amplitude, 0.25 * 32767, 0.25 * 32767 * 0.02);
            EXPECT_NEAR(b.amplitude, 0.25 * 32767, 0.25 * 32767 * 0.02);
            ++clean;
            continue;
        }
        const ToneFit l = FitTone(sink.data(), w, 480, 2, 0, 1000.0, 48000.0);
        const ToneFit r = FitTone(sink.data(), w, 480, 2, 1, stereo ? 1500.0 : 1000.0, 48000.0);
        EXPECT_NEAR(l.amplitude, 0.5 * 32767, 0.5 * 32767 * 0.01) << "window " << w;
        EXPECT_NEAR(r.amplitude, 0.5 * 32767, 0.5 * 32767 * 0.01) << "window " << w;
        if (Db(l.residualRms / l.amplitude) < -20 && Db(r.residualRms / r.amplitude) < -20) ++clean;
    }
    EXPECT_GE(clean, windows * 95 / 100);
    int l = 0, r = 0;
    m_engine->GetLevels(0, &l, &r);
    EXPECT_GT(l, 10000);
    m_engine->GetLevels(1, &l, &r);
    EXPECT_GT(l, 10000);
}

INSTANTIATE_TEST_SUITE_P(Modes, EndpointLoopbackTest,
                         ::testing::Values(DEVICEMODE_STEREO, DEVICEMODE_MONO, DEVICEMODE_MONO_MIX),
                         [](const ::testing::TestParamInfo<int>& i) { return "Mode" + std::to_string(i.param); });

TEST_F(EndpointEngineTest, MissingEndpointGivesTheOpenFailure) {
    Use("Only Desk");
    m_settings.WriteInt("CoreAudio", "Output", 999);
    m_engine = std::make_unique<CAudioEngine>();
    ASSERT_EQ(m_engine->Init(0), 1);
    const AudioFormat f = TestFormat(CODING_PCM, 0, 48000, DEVICEMODE_STEREO, 1920);
    int changed = 0;
    EXPECT_EQ(m_engine->SetReceiveFormat(&f, &changed), 0);
    EXPECT_EQ(m_engine->GetDecodeType(), CODING_PCM);  // the codec side stays selected
    m_engine->SetSendFormat(&f);
    EXPECT_EQ(m_engine->OpenEncoder(), 1);  // the input endpoint exists
}

// A station started on WAVE read no endpoint numbers; an endpoint chosen
// afterwards must carry the very next call, with no rebuild in between.
TEST_F(EndpointEngineTest, AnEndpointChosenAfterStartCarriesTheNextCall) {
    const int index = Add("Chosen Desk");
    m_settings.WriteInt("Audio", "Interface", INTERFACE_WAVE);
    m_engine = std::make_unique<CAudioEngine>();
    ASSERT_EQ(m_engine->Init(0), 1);
    m_settings.WriteInt("Audio", "Interface", INTERFACE_COREAUDIO);
    m_settings.WriteInt("CoreAudio", "Input", index);
    m_settings.WriteInt("CoreAudio", "Output", index);
    m_engine->ReloadDeviceSettings();
    OpenBothWays(TestFormat(CODING_PCM, 0, 48000, DEVICEMODE_STEREO, 1920), 10, 10);
    for (int i = 0; i < 300; ++i) Pass(5, 1920, 10);  // 1.5 s
    std::vector<int16_t> sink(2 * 48000 * 2);
    size_t got = 0;
    const size_t onset = ToneOnset("Chosen Desk", sink, &got);
    EXPECT_GT(got, 48000u);
    EXPECT_LT(onset, got) << "the chosen endpoint never carried the tone";
}

class EndpointDriftTest : public EndpointEngineTest, public ::testing::WithParamInterface<double> {};

// Ten simulated minutes with the endpoints' clock 0.5 % off the connection's:
// every FIFO and queue stays within its bounds and the link keeps carrying.
TEST_P(EndpointDriftTest, FillsStayBoundedForTenMinutes) {
    const double e = GetParam();
    Use(e > 0 ? "Fast Desk" : "Slow Desk", e);
    constexpr int kUnit = 1920;
    OpenBothWays(TestFormat(CODING_PCM, 0, 48000, DEVICEMODE_STEREO, kUnit), 10, 10);
    CEndpointOutDevice& out = m_engine->EndpointOut();
    CEndpointInDevice& in = m_engine->EndpointIn();
    int maxQueued = 0, maxIn = 0, maxSend = 0, maxReceive = 0, maxPlayback = 0;
    constexpr int kSeconds = 600;
    for (int pass = 0; pass < kSeconds * 100; ++pass) {
        Pass(10, kUnit, 10);
        maxQueued = std::max(maxQueued, out.GetBuffered());
        maxIn = std::max(maxIn, in.GetFill());
        maxSend = std::max(maxSend, m_engine->GetSendFill());
        maxReceive = std::max(maxReceive, m_engine->GetReceiveFill());
        maxPlayback = std::max(maxPlayback, m_engine->GetPlaybackFill());
    }
    VirtualEndpointStats stats;
    ASSERT_EQ(VirtualEndpointGetStats(e > 0 ? "Fast Desk" : "Slow Desk", &stats), 1);
    std::printf("queue up to %d (high mark %d), input FIFO up to %d of %d; inserted %lld dropped %lld, "
                "played %llu with %llu silent, captured %llu with %llu lost, carried %lld units\n",
                maxQueued, out.GetHighMark(), maxIn, in.GetTarget(), (long long)out.GetInsertedFrames(),
                (long long)out.GetDroppedFrames(), (unsigned long long)stats.framesPlayed,
                (unsigned long long)stats.underrunFrames, (unsigned long long)stats.framesCaptured,
                (unsigned long long)stats.overrunFrames, (long long)m_loop.carried);
    EXPECT_LE(maxQueued, 50 * out.GetBlockBytes());  // the 50 blocks the client was opened with
    EXPECT_LE(maxIn, in.GetTarget());
    EXPECT_LE(maxSend, m_engine->GetSendLimit());
    EXPECT_LE(maxReceive, m_engine->GetReceiveLimit());
    EXPECT_LE(maxPlayback, m_engine->GetPlaybackLimit());
    EXPECT_GT(m_loop.carried, kSeconds * 100 * (e > 0 ? 99 : 98) / 100);
    EXPECT_EQ(stats.overrunFrames, 0u);  // the engine keeps draining the client
}

INSTANTIATE_TEST_SUITE_P(PlusMinusHalfPercent, EndpointDriftTest, ::testing::Values(0.5, -0.5),
                         [](const ::testing::TestParamInfo<double>& i) {
                             return std::string(i.param > 0 ? "EndpointFast" : "EndpointSlow");
                         });

struct ClockApart {
    double ppm;
    int mode;
};

class EndpointClockApartTest : public EndpointEngineTest, public ::testing::WithParamInterface<ClockApart> {};

// An endpoint whose clock runs 100 ppm fast or slow, fed a clean 1000 Hz
// tone at the true clock in 20 ms units, as a far end sends: the follower
// bends the ratio smoothly, so the tone it played keeps its purity, is
// played at the rate the endpoint's clock gives it, and the delay stays
// bounded; no frame is cut or repeated at a mark.
TEST_P(EndpointClockApartTest, FollowsTheClockInaudiblyWithTheDelayBounded) {
    const ClockApart c = GetParam();
    constexpr int kSeconds = 240, kUnit = 3840;
    const char* name = c.ppm > 0 ? "Fast Clock Desk" : "Slow Clock Desk";
    Use(name, c.ppm * 1e-4, 5, kSeconds + 10);
    const AudioFormat f = TestFormat(CODING_PCM, 0, 48000, DEVICEMODE_STEREO, kUnit);
    int changed = 0;
    ASSERT_EQ(m_engine->SetReceiveFormat(&f, &changed), 1);
    m_engine->SetDeviceBuffering(CAPTURE_NETWORK, c.mode, 0);
    m_engine->SetOutputMute(0);
    const std::vector<int16_t> tone = MakeTone(static_cast<size_t>(kSeconds) * 48000, 2, 1000.0, 48000, 0.5 * 32767);
    CEndpointOutDevice& out = m_engine->EndpointOut();
    double lowest = 1e9, highest = 0;
    // Each unit arrives up to 4 ms early or late, as over a network.
    uint32_t seed = 12345, now = 0;
    for (int unit = 0; unit < kSeconds * 50; ++unit) {
        seed = seed * 1664525u + 1013904223u;
        const uint32_t due = 20u * static_cast<uint32_t>(unit) + 4 + (seed >> 16) % 9;
        VirtualWaveAdvanceMs(due - now);
        now = due;
        ASSERT_EQ(m_engine->PutReceiveData(reinterpret_cast<const uint8_t*>(tone.data()) + size_t(unit) * kUnit, kUnit), 1)
            << "refused at " << unit / 50.0 << " s";
        m_engine->ProcessPlayback();
        if (unit >= 30 * 50) {
            const double ms = (out.GetBuffered() + m_engine->GetPlaybackFill()) / 192.0;
            lowest = std::min(lowest, ms), highest = std::max(highest, ms);
        }
    }
    std::vector<int16_t> played(2 * 48000 * static_cast<size_t>(kSeconds + 10));
    const size_t frames = VirtualEndpointReadSink(name, 0, played.data(), played.size()) / 2;
    ASSERT_GT(frames, static_cast<size_t>(kSeconds - 5) * 48000);
    // The endpoint's clock runs (1 + ppm) fast: it plays the true 1000 Hz
    // at 1000 / (1 + ppm) of its own frames.
    const double hz = 1000.0 / (1.0 + c.ppm * 1e-6);
    const ToneQuality q = JudgeTone(played.data(), frames - 21 * 48000, 20 * 48000, 2, 0, hz, 48000);
    std::printf("%+.0f ppm, mode %d: ratio %.6f, %.4f Hz (%.4f expected), THD+N %.1f dB, worst block %.2f dB; "
                "delay %.1f..%.1f ms after 30 s; %lld frames inserted, %lld dropped\n",
                c.ppm, c.mode, out.GetClockFollower().Ratio(), q.hz, hz, q.thdnDb, q.worstBlockDb, lowest, highest,
                static_cast<long long>(out.GetInsertedFrames()), static_cast<long long>(out.GetDroppedFrames()));
    EXPECT_GE(q.thdnDb, 60.0);
    EXPECT_NEAR(q.hz, hz, 0.05) << "the pitch does not follow the clock";
    EXPECT_LT(q.worstBlockDb, 0.5);
    EXPECT_LT(highest - lowest, 60.0) << "the delay wanders";
    EXPECT_EQ(out.GetInsertedFrames(), 0);
    EXPECT_EQ(out.GetDroppedFrames(), 0);
}

INSTANTIATE_TEST_SUITE_P(HundredPpm, EndpointClockApartTest,
                         ::testing::Values(ClockApart{100, PLAYBACK_LOW_DELAY}, ClockApart{-100, PLAYBACK_LOW_DELAY},
                                           ClockApart{100, PLAYBACK_VERY_LOW_DELAY},
                                           ClockApart{-100, PLAYBACK_VERY_LOW_DELAY}),
                         [](const ::testing::TestParamInfo<ClockApart>& i) {
                             return std::string(i.param.ppm > 0 ? "Fast" : "Slow") +
                                    (i.param.mode == PLAYBACK_LOW_DELAY ? "LowDelay" : "VeryLowDelay");
                         });

struct CapturePieces {
    int rate;
    int pieceMs;
};

class EndpointCapturePiecesTest : public EndpointEngineTest, public ::testing::WithParamInterface<CapturePieces> {};

// A source that hands over 5, 20 or 40 ms at a time: every captured sample
// reaches the send FIFO at every codec rate, converted or not, and the tone
// sent stays whole (a lost piece would break its phase).
TEST_P(EndpointCapturePiecesTest, EverySampleIsSent) {
    const CapturePieces p = GetParam();
    const std::string name = "Pieces Desk " + std::to_string(p.rate) + "/" + std::to_string(p.pieceMs);
    Use(name.c_str(), 0.0, p.pieceMs);
    const int unit = p.rate * 4 / 100;  // 10 ms of stereo
    const AudioFormat f = TestFormat(CODING_PCM, 0, p.rate, DEVICEMODE_STEREO, unit);
    m_engine->SetSendFormat(&f);
    ASSERT_EQ(m_engine->OpenEncoder(), 1);
    m_engine->SetDeviceBuffering(CAPTURE_NETWORK, 10, 0);
    constexpr int kSeconds = 20;
    std::vector<int16_t> sent;
    std::vector<int16_t> buf(static_cast<size_t>(unit) / 2);
    for (int pass = 0; pass < kSeconds * 200; ++pass) {
        VirtualWaveAdvanceMs(5);
        for (;;) {
            m_engine->EncodeCapture();
            if (m_engine->GetSendFill() < unit) break;
            m_engine->GetSendData(reinterpret_cast<uint8_t*>(buf.data()), unit);
            sent.insert(sent.end(), buf.begin(), buf.end());
        }
    }
    VirtualEndpointStats stats;
    ASSERT_EQ(VirtualEndpointGetStats(name.c_str(), &stats), 1);
    EXPECT_EQ(stats.overrunFrames, 0u);
    const double prefillFrames = m_engine->EndpointIn().GetTarget() / 4.0;
    const double capturedFrames = stats.framesCaptured * (p.rate / 48000.0);
    const double kept = (sent.size() / 2 - prefillFrames) / capturedFrames;
    std::printf("%d Hz, %d ms pieces: %.2f %% of %.0f frames kept\n", p.rate, p.pieceMs, 100 * kept, capturedFrames);
    EXPECT_GE(kept, 0.995);
    EXPECT_LE(kept, 1.001);
    const size_t frames = sent.size() / 2;
    ASSERT_GT(frames, static_cast<size_t>(12 * p.rate));
    const ToneQuality q = JudgeTone(sent.data(), frames - 10 * p.rate, 10 * p.rate, 2, 0, 1000.0, p.rate);
    // A lost piece leaves a step far below these; the converter's own
    // images and noise keep converted rates near 60 dB.
    EXPECT_GE(q.thdnDb, p.rate == 48000 ? 80.0 : 55.0) << "the tone sent is broken";
    EXPECT_NEAR(q.hz, 1000.0, 0.01);
    EXPECT_LT(q.worstBlockDb, 0.1);
}

INSTANTIATE_TEST_SUITE_P(
    RatesAndPieces, EndpointCapturePiecesTest,
    ::testing::ValuesIn([] {
        std::vector<CapturePieces> v;
        for (int rate : {8000, 16000, 32000, 44100, 48000})
            for (int piece : {5, 20, 40}) v.push_back({rate, piece});
        return v;
    }()),
    [](const ::testing::TestParamInfo<CapturePieces>& i) {
        return std::to_string(i.param.rate) + "Hz" + std::to_string(i.param.pieceMs) + "ms";
    });

}  // namespace
