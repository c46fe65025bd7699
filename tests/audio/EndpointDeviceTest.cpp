// The endpoint devices and holders on virtual endpoints: listing, volume,
// block times, the start rules, the silence periods and the stretching
// buffers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/EndpointEnum.h"
#include "audio/EndpointInDevice.h"
#include "audio/EndpointOutDevice.h"
#include "audio/EndpointVolume.h"
#include "common/Records.h"
#include "platform/VirtualEndpoints.h"
#include "platform/VirtualWave.h"
#include "tests/audio/NumberedFrames.h"
#include "tests/audio/ToneAnalysis.h"

namespace {

struct EndpointDeviceTest : ::testing::Test {
    // The virtual endpoints come first: with no server named, only they.
    void SetUp() override { unsetenv("PULSE_SERVER"); }
    void TearDown() override { EXPECT_EQ(VirtualEndpointClear(), 1); }

    int Add(const char* name, int blockTimeMs = 0, double toneLevel = 0.5) {
        VirtualEndpointConfig c;
        c.name = name;
        c.blockTimeMs = blockTimeMs;
        c.toneLevel = toneLevel;
        c.sinkSeconds = 4;
        return Add(c);
    }
    // The endpoint `c` on a simulated clock; its number in the list.
    int Add(VirtualEndpointConfig c) {
        c.simulatedClock = true;
        EXPECT_EQ(VirtualEndpointAdd(c), 1);
        CEndpointEnum list(0);
        for (int i = 0; i < list.GetCount(); ++i) {
            char text[100];
            if (list.GetName(i, text, sizeof text) && std::string(text) == c.name) return i;
        }
        return -1;
    }
    // `out` open on a new endpoint "Desk" of `blockMs` blocks for 48 kHz PCM
    // stereo, in the buffering mode given.
    void OpenPlayback(CEndpointOutDevice& out, int blockMs, int mode) {
        VirtualEndpointConfig c;
        c.name = "Desk";
        c.blockTimeMs = blockMs;
        c.sinkSeconds = 4;
        OpenPlayback(out, c, mode);
    }
    // The same on a new endpoint `c` (its block time asked for).
    void OpenPlayback(CEndpointOutDevice& out, const VirtualEndpointConfig& c, int mode) {
        const int desk = Add(c);
        ASSERT_EQ(out.Allocate(c.blockTimeMs), 1);
        out.SelectEndpoint(desk);
        out.SetFormat(CODING_PCM, 48000, 48000, DEVICEMODE_STEREO);
        ASSERT_EQ(out.Open(), 1);
        out.SetBufferingMode(mode, 0);
    }
};

// An endpoint `name` of 3 ms blocks that keeps 8 s of what it played.
VirtualEndpointConfig EightSecondDesk(const char* name) {
    VirtualEndpointConfig c;
    c.name = name;
    c.blockTimeMs = 3;
    c.sinkSeconds = 8;
    return c;
}

// A call's decoder hands the endpoint 1152 numbered frames every 24 ms from
// the worker's passes every 3 ms, for `ms` of the simulated clock.
void FeedAsADecoder(CEndpointOutDevice& out, int ms) {
    CNumberedFeed feed(2);
    for (int t = 0; t < ms; t += 3) {
        VirtualWaveAdvanceMs(3);
        if ((t + 3) / 24 != t / 24) feed.Add(1152);
        out.Service();
        feed.Took(out.Write(feed.Data(), feed.Bytes()));
    }
}

// Up to `seconds` of what the endpoint's last client played (stereo).
std::vector<int16_t> Played(const char* name, int seconds) {
    std::vector<int16_t> sink(static_cast<size_t>(48000 * 2 * seconds));
    sink.resize(VirtualEndpointReadSink(name, 0, sink.data(), sink.size()));
    return sink;
}

TEST_F(EndpointDeviceTest, ListsTheVirtualEndpointsWithTheirVolumes) {
    const int a = Add("Desk A"), b = Add("Desk B");
    EXPECT_EQ(b, a + 1);
    CEndpointEnum capture(1);
    char name[100];
    ASSERT_EQ(capture.GetName(b, name, sizeof name), 1);
    EXPECT_STREQ(name, "Desk B");
    char tiny[4];
    EXPECT_EQ(capture.GetName(b, tiny, sizeof tiny), 0);  // never cut
    EXPECT_EQ(capture.GetName(capture.GetCount(), name, sizeof name), 0);
    EXPECT_GE(capture.GetDefaultIndex(), 0);

    CEndpointVolume out(0, b), in(1, b);
    ASSERT_TRUE(out.IsValid());
    out.SetMasterVolume(0.25f);
    in.SetMasterVolume(0.75f);
    EXPECT_FLOAT_EQ(out.GetMasterVolume(), 0.25f);
    EXPECT_FLOAT_EQ(in.GetMasterVolume(), 0.75f);
    CEndpointVolume none(0, 999);
    EXPECT_FALSE(none.IsValid());
    EXPECT_EQ(none.GetMasterVolume(), 0.0f);
}

// Exits 0 when the endpoint named in the environment is listed first, ahead
// of one added later; a hang ends by the alarm.
[[noreturn]] void ListWithAnEndpointInTheEnvironment() {
    alarm(20);
    setenv("VELMORA_VIRTUAL_ENDPOINTS", "Env Desk,tone=500", 1);
    VirtualEndpointConfig later;
    later.name = "Later Desk";
    const int added = VirtualEndpointAdd(later);
    CEndpointEnum list(1);
    char first[100] = {}, second[100] = {};
    const bool listed = list.GetName(0, first, sizeof first) && list.GetName(1, second, sizeof second);
    const bool inOrder = std::string(first) == "Env Desk" && std::string(second) == "Later Desk";
    std::exit(added == 1 && listed && inOrder ? 0 : 1);
}

// Listing the environment's endpoint must not hang the program. The
// environment is read once per process: the child is a fresh run of this
// case alone, not a fork of a process whose earlier cases listed endpoints.
TEST_F(EndpointDeviceTest, TheEnvironmentsEndpointIsListedFirst) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ListWithAnEndpointInTheEnvironment(), ::testing::ExitedWithCode(0), "");
}

TEST_F(EndpointDeviceTest, AnotherBlockTimeResizesBeforeTheFirstWriteAndPlaybackStartsWhenQueued) {
    const int desk = Add("Desk", 10);
    CEndpointOutDevice out;
    ASSERT_EQ(out.Allocate(3), 1);
    out.SelectEndpoint(desk);
    out.SetFormat(CODING_PCM, 48000, 48000, DEVICEMODE_STEREO);
    EXPECT_EQ(out.GetBlockBytes(), 3 * 192);
    ASSERT_EQ(out.Open(), 1);
    EXPECT_EQ(out.GetBlockMs(), 10);  // the client's own
    EXPECT_EQ(out.GetBlockBytes(), 1920);
    EXPECT_EQ(out.GetHighMark(), 43 * 1920);
    EXPECT_EQ(out.GetLowMark(), 43 * 1920 - 2 * 6912);
    out.SetBufferingMode(10, 0);
    const auto tone = MakeTone(4800, 2, 1000.0, 48000.0, 8000.0);
    int writes = 0;
    while (!out.IsStarted() && writes < 200) {
        const int n = out.Write(tone.data(), 1920);
        ASSERT_GE(n, 0);
        if (n == 0) out.Service();
        ++writes;
    }
    ASSERT_TRUE(out.IsStarted());
    // Started between the marks, once a write and a block below the high one.
    EXPECT_GE(out.GetBuffered(), 43 * 1920 - 4608 - 1920);
    EXPECT_LT(out.GetBuffered(), 43 * 1920);
    out.Close();
}

// A call's decoder hands the endpoint 1152 sample frames every 24 ms from the
// worker's passes every 3 ms, and the endpoint's clock matches the sender's:
// after the silent start every frame written is played once, in order. The
// samples count frames, so a frame lost or played twice shows as a step
// other than one.
TEST_F(EndpointDeviceTest, MatchedClocksPlayEveryFrameOnceInNormalMode) {
    CEndpointOutDevice out;
    ASSERT_NO_FATAL_FAILURE(OpenPlayback(out, 10, PLAYBACK_LOW_DELAY));
    FeedAsADecoder(out, 3990);
    const int64_t dropped = out.GetDroppedFrames(), inserted = out.GetInsertedFrames();
    out.Close();
    const std::vector<int16_t> sink = Played("Desk", 4);
    const NumberedPlayback played = CheckNumbered(sink.data(), sink.size() / 2, 2);
    ASSERT_GT(played.frames, 48000u * 3 / 2);
    EXPECT_EQ(played.steps, 0) << "frames lost or repeated, of " << played.frames;
    EXPECT_EQ(dropped, 0);
    EXPECT_EQ(inserted, 0);
}

// A call's decoder writes whole frames of 24 ms to an endpoint of 3 ms
// blocks: its start leaves out 50 blocks (150 ms), not 50 writes, in both of
// a call's modes, and then plays the far end's frames in order.
TEST_F(EndpointDeviceTest, TheStartLeavesOutFiftyBlocksWhateverTheWrites) {
    for (const int mode : {PLAYBACK_VERY_LOW_DELAY, PLAYBACK_LOW_DELAY}) {
        SCOPED_TRACE(mode);
        CEndpointOutDevice out;
        ASSERT_NO_FATAL_FAILURE(OpenPlayback(out, 3, mode));
        FeedAsADecoder(out, 1500);
        const auto lowMark = static_cast<unsigned>(out.GetLowMark() / 4);
        out.Close();
        const std::vector<int16_t> sink = Played("Desk", 2);
        const size_t got = sink.size() / 2;
        size_t silent = 0;
        while (silent < got && sink[2 * silent] == 0) ++silent;
        ASSERT_LT(silent, got) << "nothing but silence";
        const NumberedPlayback played = CheckNumbered(sink.data(), got, 2);
        std::printf("mode %d: %zu silent frames, then frame %d first\n", mode, silent, sink[2 * silent]);
        // The start leaves out 50 blocks of the far end's audio, silenced or,
        // where it piled up while the device started, cut; no more. Its
        // silence may be longer by what tops the queue up to the low mark.
        EXPECT_EQ(sink[2 * silent], 50 * 144 + 1);
        EXPECT_LE(silent, 50u * 144 + lowMark);
        EXPECT_EQ(played.steps, 0);
        EXPECT_EQ(VirtualEndpointClear(), 1);
    }
}

// A server that starts the stream and then takes nothing for 1.5 s (as
// PulseAudio does beside a client of long latency) while a live far end goes
// on: the queue fills with silence meanwhile. Once the server takes, the
// start still leaves out 50 blocks of the far end at most, and the call keeps
// the delay a start leaves, not the whole queue.
TEST_F(EndpointDeviceTest, AServerThatTakesNothingAtFirstLeavesTheCallItsDelay) {
    VirtualEndpointConfig c = EightSecondDesk("Late Desk");
    c.firstTakeMs = 1500;
    CEndpointOutDevice out;
    ASSERT_NO_FATAL_FAILURE(OpenPlayback(out, c, PLAYBACK_VERY_LOW_DELAY));
    CNumberedFeed feed(2);
    int64_t levelSum = 0;
    int levels = 0;
    for (int t = 0; t < 6000; t += 3) {
        VirtualWaveAdvanceMs(3);
        if ((t + 3) / 24 != t / 24) {
            feed.Add(1152);
            feed.KeepNewest(2 * 1152);
        }
        out.Service();
        feed.Took(out.Write(feed.Data(), feed.Bytes()));
        if (t >= 5000) {
            levelSum += out.GetBuffered();
            ++levels;
        }
    }
    const int64_t level = levelSum / levels;
    const int ceiling = std::max(out.GetLowMark() + 2 * 4 * 1152, (out.GetLowMark() + out.GetHighMark()) / 2);
    out.Close();
    std::printf("queued %.1f ms on average in the last second, the start's level %.1f ms\n", level / 192.0,
                ceiling / 192.0);
    EXPECT_LE(level, ceiling + 4 * 1152);
    const std::vector<int16_t> sink = Played("Late Desk", 8);
    size_t silent = 0;
    while (silent < sink.size() / 2 && sink[2 * silent] == 0) ++silent;
    ASSERT_LT(silent, sink.size() / 2) << "nothing but silence";
    EXPECT_EQ(CheckNumbered(sink.data(), sink.size() / 2, 2).steps, 0);
}

// A server that keeps 60 ms of the stream in a buffer of its own (as
// PulseAudio and PipeWire do) takes what it has room for at once, and so
// empties the queue after every take. The start must leave the server's
// buffer full and the low mark in hand, or each frame that comes a little
// late leaves the server with nothing to play.
TEST_F(EndpointDeviceTest, AServerWithABufferOfItsOwnNeverRunsDry) {
    for (const int mode : {PLAYBACK_VERY_LOW_DELAY, PLAYBACK_LOW_DELAY}) {
        SCOPED_TRACE(mode);
        VirtualEndpointConfig c = EightSecondDesk("Buffered Desk");
        c.serverBufferMs = 60;
        CEndpointOutDevice out;
        ASSERT_NO_FATAL_FAILURE(OpenPlayback(out, c, mode));
        // The far end's frames come up to 12 ms late. What the server lacked
        // while the start was silent anyway is not heard.
        CNumberedFeed feed(2);
        VirtualEndpointStats started;
        for (int t = 0, due = 24; t < 6000; t += 3) {
            if (t == 1002) {
                ASSERT_EQ(VirtualEndpointGetStats("Buffered Desk", &started), 1);
            }
            VirtualWaveAdvanceMs(3);
            if (t + 3 >= due + (due / 24 % 3) * 6) {
                feed.Add(1152);
                due += 24;
            }
            out.Service();
            feed.Took(out.Write(feed.Data(), feed.Bytes()));
        }
        VirtualEndpointStats stats;
        ASSERT_EQ(VirtualEndpointGetStats("Buffered Desk", &stats), 1);
        out.Close();
        const std::vector<int16_t> sink = Played("Buffered Desk", 8);
        const NumberedPlayback played = CheckNumbered(sink.data(), sink.size() / 2, 2);
        std::printf("mode %d: the server short of %llu frames in the first second, %llu after\n", mode,
                    static_cast<unsigned long long>(started.underrunFrames),
                    static_cast<unsigned long long>(stats.underrunFrames - started.underrunFrames));
        EXPECT_EQ(stats.underrunFrames, started.underrunFrames);
        EXPECT_GT(played.frames, 48000u * 5);
        EXPECT_EQ(played.steps, 0);
        EXPECT_EQ(VirtualEndpointClear(), 1);
    }
}

TEST_F(EndpointDeviceTest, IsdnModeStartsAboveTheLowMarkAndCloseEndsTheClient) {
    const int desk = Add("Isdn Desk");
    CEndpointOutDevice out;
    ASSERT_EQ(out.Allocate(3), 1);
    out.SelectEndpoint(desk);
    out.SetBufferingMode(0, 0);
    out.SetFormat(CODING_PCM, 48000, 48000, DEVICEMODE_STEREO);
    ASSERT_EQ(out.Open(), 1);
    EXPECT_EQ(out.GetLowMark(), 3 * 576);
    const auto tone = MakeTone(480, 2, 1000.0, 48000.0, 8000.0);
    out.Write(tone.data(), 1152);
    EXPECT_FALSE(out.IsStarted());  // 576 bytes buffered: not above 1728
    out.Write(tone.data(), 1920);
    out.Service();
    EXPECT_TRUE(out.IsStarted());
    out.Close();
    EXPECT_FALSE(out.IsOpen());
    // TearDown: no client is left behind.
}

TEST_F(EndpointDeviceTest, CaptureStartsSilentThenDeliversTheTone) {
    const int desk = Add("Mic Desk", 0, 0.25);
    CEndpointInDevice in;
    ASSERT_EQ(in.Allocate(3, 15), 1);
    EXPECT_EQ(in.GetOpenCount(), 25);  // at least 75 ms of blocks
    in.SelectEndpoint(desk);
    in.SetFormat(48000, 48000, DEVICEMODE_STEREO);
    ASSERT_EQ(in.Open(), 1);
    std::vector<int16_t> got, buf(4096);
    for (int i = 0; i < 200; ++i) {  // 1 s
        VirtualWaveAdvanceMs(5);
        const int n = in.Read(buf.data(), 1920);
        got.insert(got.end(), buf.begin(), buf.begin() + n / 2);
    }
    ASSERT_GT(got.size(), 2u * 24000);
    size_t onset = 0;
    while (onset < got.size() / 2 && got[2 * onset] == 0 && got[2 * onset + 1] == 0) ++onset;
    // The FIFO starts at its target with silence, then 10 deliveries (of the
    // endpoint's 5 ms periods) are zeroed.
    EXPECT_NEAR(onset / 48.0, in.GetTarget() / 192.0 + 10 * 5, 6.0);
    const ToneFit left = FitTone(got.data(), got.size() / 2 - 9600, 9600, 2, 0, 1000.0, 48000.0);
    const ToneFit right = FitTone(got.data(), got.size() / 2 - 9600, 9600, 2, 1, 1500.0, 48000.0);
    EXPECT_NEAR(left.amplitude, 0.25 * 32767, 2);
    EXPECT_NEAR(right.amplitude, 0.25 * 32767, 2);
    EXPECT_LT(left.residualRms, 2.0);
}

TEST_F(EndpointDeviceTest, UnconvertibleRatesFailTheOpenWithAText) {
    const int desk = Add("Odd Desk");
    CEndpointInDevice in;
    ASSERT_EQ(in.Allocate(3, 15), 1);
    in.SelectEndpoint(desk);
    in.SetFormat(48000, 11025, DEVICEMODE_MONO);
    EXPECT_EQ(in.Open(), 0);
    EXPECT_EQ(in.GetErrorText(), "Input device error: The audio format is not supported.");
    CEndpointOutDevice out;
    ASSERT_EQ(out.Allocate(3), 1);
    out.SelectEndpoint(desk);
    out.SetFormat(CODING_PCM, 48000, 11025, DEVICEMODE_MONO);
    EXPECT_EQ(out.Open(), 0);
    EXPECT_EQ(out.GetErrorText(), "Output device error: The audio format is not supported.");
}

TEST_F(EndpointDeviceTest, IsdnStretchOfAFullReadBufferStaysInside) {
    const int desk = Add("Stretch Desk");
    CEndpointInDevice in;
    ASSERT_EQ(in.Allocate(3, 15), 1);
    in.SelectEndpoint(desk);
    in.SetBufferingMode(0);
    in.SetFormat(48000, 48000, DEVICEMODE_STEREO);
    ASSERT_EQ(in.Open(), 1);
    std::vector<int16_t> buf(8192);
    in.Read(buf.data(), 4);  // starts the client
    for (int i = 0; i < 12; ++i) in.Read(buf.data(), 1152);  // past the silent blocks
    for (int round = 0; round < 5; ++round) {
        VirtualWaveAdvanceMs(100);  // more than one read buffer waits
        EXPECT_GT(in.RequestStretch(), 0);
        in.Read(buf.data(), 8192);
        EXPECT_LE(in.GetFill(), in.GetTarget());
    }
}

// ISDN mode on an endpoint whose server hands over long pieces (21 ms, as
// PipeWire's quantum of 1024 frames): a reader that keeps up gets every
// frame, none dropped for the piece's length; a device clock 0.05 % ahead
// of a reader at the line's rate is held at the mark by dropped frames.
struct IsdnCapture {
    CEndpointInDevice in;
    std::vector<int16_t> got, buf = std::vector<int16_t>(4096);
    int lowestFill = 1 << 30;  // over the last second

    void Open(int endpoint) {
        ASSERT_EQ(in.Allocate(3, 15), 1);
        in.SelectEndpoint(endpoint);
        in.SetBufferingMode(0);
        in.SetFormat(48000, 48000, DEVICEMODE_STEREO);
        ASSERT_EQ(in.Open(), 1);
    }
    // Each simulated millisecond the reader asks for up to `perMs` bytes.
    void Run(int seconds, int perMs) {
        for (int ms = 0; ms < seconds * 1000; ++ms) {
            VirtualWaveAdvanceMs(1);
            const int n = in.Read(buf.data(), perMs);
            got.insert(got.end(), buf.begin(), buf.begin() + n / 2);
            if (ms >= (seconds - 1) * 1000) lowestFill = std::min(lowestFill, in.GetFill());
        }
    }
};

TEST_F(EndpointDeviceTest, IsdnModeCorrectsOnlyADriftNotTheServersPieces) {
    {
        VirtualEndpointConfig c;
        c.name = "Long Pieces";
        c.periodMs = 21;
        IsdnCapture keepsUp;
        keepsUp.Open(Add(c));
        keepsUp.Run(3, 1152);  // the worker drains what is there
        const std::vector<int16_t>& got = keepsUp.got;
        ASSERT_GT(got.size(), 2u * 96000);
        const ToneFit tone = FitTone(got.data(), got.size() / 2 - 48000, 48000, 2, 0, 1000.0, 48000.0);
        EXPECT_NEAR(tone.amplitude, 0.5 * 32767, 2);
        EXPECT_LT(tone.residualRms, 2.0) << "frames dropped or repeated";
    }
    VirtualEndpointConfig c;
    c.name = "Fast Clock";
    c.rateErrorPercent = 0.05;
    IsdnCapture lineRate;
    lineRate.Open(Add(c));
    lineRate.Run(20, 192);  // 48 frames each millisecond
    EXPECT_LE(lineRate.lowestFill, lineRate.in.GetHighMark());
}

}  // namespace
