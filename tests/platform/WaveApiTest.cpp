/*
 * Exercises the wave audio API (waveOut and waveIn calls with prepared headers and completion
 * callbacks) against three kinds of device: virtual devices, ALSA's pulse device backed by a
 * PulseAudio server each test starts, and named ALSA PCMs. Virtual devices are added with
 * VirtualWaveAdd and removed with VirtualWaveClear. Those on a simulated clock move only when
 * VirtualWaveAdvanceMs is called, so callback counts and frame statistics can be checked exactly
 * after each advance. Callbacks report returned blocks through atomics passed as instance data.
 * The pulse tests record the sink's monitor with parec and search the recording for silent gaps
 * inside a continuous tone.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <unistd.h>
#include <string>
#include <vector>

#include "platform/VirtualWave.h"
#include "platform/WaveApi.h"
#include "support/MachinePauseWatch.h"
#include "support/PollUntil.h"
#include "support/PulseServer.h"
#include "support/TempDir.h"
#include "support/WaveDeviceIds.h"

namespace {

// Instance data for the handle opened in the result-code test; CountDone adds to whatever atomic
// the instance points to.
std::atomic<int> g_done{0};
// Adds one per returned block, MM_WOM_DONE for output and MM_WIM_DATA for input, and ignores every
// other message; the atomic behind instance must outlive the handle.
void CountDone(HWAVE, UINT msg, DWORD_PTR instance, DWORD_PTR, DWORD_PTR) {
    if (msg == MM_WOM_DONE || msg == MM_WIM_DATA) reinterpret_cast<std::atomic<int>*>(instance)->fetch_add(1);
}

// A device that is not there: a number no device has.
UINT FindOut(const char* name) {
    // A negative id means no device of that name was found, and it becomes the sentinel that
    // callers compare against before skipping.
    const int id = WaveOutId(name);
    return id >= 0 ? static_cast<UINT>(id) : WAVE_MAPPER - 1;
}

UINT FindIn(const char* name) {
    const int id = WaveInId(name);
    return id >= 0 ? static_cast<UINT>(id) : WAVE_MAPPER - 1;
}

// Each test gets one virtual device pair, "Test Loop", on a simulated clock. TearDown's
// VirtualWaveClear also removes any device a test added itself, such as "Fast Loop".
struct VirtualWaveTest : ::testing::Test {
    void SetUp() override {
        VirtualWaveConfig c;
        c.name = "Test Loop";
        c.simulatedClock = true;
        // Advances are consumed in 5 ms periods of 240 frames at 48 kHz, so a 10 ms advance is two
        // periods and 480 frames.
        c.periodMs = 5;
        c.toneHz = 1000;
        // Half level, so captured samples peak near 16384 of the 32768 full scale; the capture
        // test checks exactly this.
        c.toneLevel = 0.5;
        // Keeps the last two seconds of played frames for VirtualWaveReadSink to read back.
        c.sinkSeconds = 2;
        // Add returns 1 on success and 0 when the name is taken, as the next test shows.
        ASSERT_EQ(VirtualWaveAdd(c), 1);
        m_out = FindOut("Test Loop");
        m_in = FindIn("Test Loop");
    }
    void TearDown() override { EXPECT_EQ(VirtualWaveClear(), 1); }
    UINT m_out = 0, m_in = 0;
};

TEST_F(VirtualWaveTest, VirtualDevicesAreListedFirstWithTheirName) {
    // The fixture's device is at index 0 unless the environment variable has placed a configured
    // device ahead of it.
    const UINT before = std::getenv("VELMORA_VIRTUAL_AUDIO") ? 1 : 0;  // a configured device comes first
    EXPECT_EQ(m_out, before);
    EXPECT_EQ(m_in, before);
    VirtualWaveConfig same;
    same.name = "Test Loop";
    EXPECT_EQ(VirtualWaveAdd(same), 0);  // name taken
}

// Walks the result codes for a bad id, bad formats, null handles, a second open, and the header
// life cycle: unprepared, queued, reset, unprepared again, closed.
TEST_F(VirtualWaveTest, ResultCodesForBadIdsFormatsHandlesAndHeaders) {
    WAVEFORMATEX f = MakePcmFormat(48000, 2);
    HWAVEOUT h = nullptr;
    // 5000 is an id no device has, for both open and capabilities.
    EXPECT_EQ(waveOutOpen(&h, 5000, &f, 0, 0, CALLBACK_FUNCTION), MMSYSERR_BADDEVICEID);
    WAVEOUTCAPSA caps;
    EXPECT_EQ(waveOutGetDevCapsA(5000, &caps, sizeof caps), MMSYSERR_BADDEVICEID);
    // Sample rates 0 and 999 are refused, and so are 0 and 3 channels; 48000 Hz with 1 or 2
    // channels opens elsewhere in the file.
    for (auto bad : {MakePcmFormat(0, 2), MakePcmFormat(999, 2), MakePcmFormat(48000, 0), MakePcmFormat(48000, 3)})
        EXPECT_EQ(waveOutOpen(&h, m_out, &bad, 0, 0, CALLBACK_FUNCTION), WAVERR_BADFORMAT);
    WAVEFORMATEX eight = f;
    eight.wBitsPerSample = 8;
    EXPECT_EQ(waveOutOpen(&h, m_out, &eight, 0, 0, CALLBACK_FUNCTION), WAVERR_BADFORMAT);
    // A format query with a null handle pointer checks the format without opening the device.
    EXPECT_EQ(waveOutOpen(nullptr, m_out, &f, 0, 0, WAVE_FORMAT_QUERY | WAVE_MAPPED), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutPause(nullptr), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutClose(nullptr), MMSYSERR_INVALHANDLE);

    ASSERT_EQ(waveOutOpen(&h, m_out, &f, reinterpret_cast<DWORD_PTR>(&CountDone),
                          reinterpret_cast<DWORD_PTR>(&g_done), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    HWAVEOUT second = nullptr;
    // The device is already open through h, so a second output handle on it is refused.
    EXPECT_EQ(waveOutOpen(&second, m_out, &f, 0, 0, CALLBACK_FUNCTION), MMSYSERR_ALLOCATED);
    std::vector<char> data(960);
    WAVEHDR hdr;
    hdr.lpData = data.data();
    hdr.dwBufferLength = 960;
    // Writing a header that was never prepared is refused before anything is queued.
    EXPECT_EQ(waveOutWrite(h, &hdr, sizeof hdr), WAVERR_UNPREPARED);
    EXPECT_EQ(waveInAddBuffer(h, &hdr, sizeof hdr), MMSYSERR_INVALHANDLE);  // an output handle
    ASSERT_EQ(waveOutPrepareHeader(h, &hdr, sizeof hdr), MMSYSERR_NOERROR);
    // Pausing keeps the written block in the queue, so the next three calls all meet a block still
    // in play.
    ASSERT_EQ(waveOutPause(h), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(h, &hdr, sizeof hdr), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutWrite(h, &hdr, sizeof hdr), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveOutUnprepareHeader(h, &hdr, sizeof hdr), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveOutClose(h), WAVERR_STILLPLAYING);
    // Reset hands back every queued block with WHDR_DONE set; only after that do unprepare and
    // close succeed.
    ASSERT_EQ(waveOutReset(h), MMSYSERR_NOERROR);
    EXPECT_TRUE(WaveHeaderLoadFlags(&hdr) & WHDR_DONE);
    EXPECT_EQ(waveOutUnprepareHeader(h, &hdr, sizeof hdr), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
}

TEST_F(VirtualWaveTest, PlaybackConsumesBlocksAtTheDeviceRateAndRecordsThem) {
    WAVEFORMATEX f = MakePcmFormat(48000, 1);
    std::atomic<int> done{0};
    HWAVEOUT h = nullptr;
    ASSERT_EQ(waveOutOpen(&h, m_out, &f, reinterpret_cast<DWORD_PTR>(&CountDone), reinterpret_cast<DWORD_PTR>(&done),
                          CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    std::vector<int16_t> a(480, 1000), b(480, -1000);  // 10 ms each
    WAVEHDR ha{}, hb{};
    ha.lpData = reinterpret_cast<char*>(a.data());
    hb.lpData = reinterpret_cast<char*>(b.data());
    // 480 mono 16-bit samples are 960 bytes per header.
    ha.dwBufferLength = hb.dwBufferLength = 960;
    ASSERT_EQ(waveOutPrepareHeader(h, &ha, sizeof ha), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutPrepareHeader(h, &hb, sizeof hb), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(h, &ha, sizeof ha), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(h, &hb, sizeof hb), MMSYSERR_NOERROR);
    // Two periods consume exactly block a, so one callback has come back.
    VirtualWaveAdvanceMs(10);
    EXPECT_EQ(done.load(), 1);
    // Three more periods are 720 frames: the 480 of block b, then 240 with nothing queued. That
    // makes 480 + 720 = 1200 frames played, 240 of them underrun.
    VirtualWaveAdvanceMs(15);
    EXPECT_EQ(done.load(), 2);
    VirtualWaveStats st;
    // The second argument 1 selects the output side here; the capture test reads the input side
    // with 0.
    ASSERT_EQ(VirtualWaveGetStats("Test Loop", 1, &st), 1);
    EXPECT_EQ(st.framesPlayed, 1200u);
    EXPECT_EQ(st.underrunFrames, 240u);
    int16_t sink[1200];
    // The sink holds block a at 0..479 and block b at 480..959, and the underrun frames from 960
    // on read as zero.
    ASSERT_EQ(VirtualWaveReadSink("Test Loop", 0, sink, 1200), 1200u);
    EXPECT_EQ(sink[0], 1000);
    EXPECT_EQ(sink[479], 1000);
    EXPECT_EQ(sink[480], -1000);
    EXPECT_EQ(sink[960], 0);
    EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
}

TEST_F(VirtualWaveTest, CaptureDeliversATimedToneOnlyAfterStart) {
    WAVEFORMATEX f = MakePcmFormat(48000, 2);
    std::atomic<int> done{0};
    HWAVEIN h = nullptr;
    ASSERT_EQ(waveInOpen(&h, m_in, &f, reinterpret_cast<DWORD_PTR>(&CountDone), reinterpret_cast<DWORD_PTR>(&done),
                         CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    // 480 stereo frames are 960 samples and 1920 bytes, 10 ms at 48 kHz.
    std::vector<int16_t> buf(2 * 480);
    WAVEHDR hdr{};
    hdr.lpData = reinterpret_cast<char*>(buf.data());
    hdr.dwBufferLength = static_cast<DWORD>(buf.size() * 2);
    ASSERT_EQ(waveInPrepareHeader(h, &hdr, sizeof hdr), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInAddBuffer(h, &hdr, sizeof hdr), MMSYSERR_NOERROR);
    // Twenty milliseconds pass with a buffer queued but capture not started, and no block comes
    // back.
    VirtualWaveAdvanceMs(20);
    EXPECT_EQ(done.load(), 0);  // not started
    ASSERT_EQ(waveInStart(h), MMSYSERR_NOERROR);
    // After waveInStart, two periods fill the only buffer, so it returns with all 1920 bytes
    // recorded.
    VirtualWaveAdvanceMs(10);
    ASSERT_EQ(done.load(), 1);
    EXPECT_EQ(WaveHeaderLoadRecorded(&hdr), 1920u);
    int peak = 0;
    for (int16_t s : buf) peak = std::max(peak, std::abs(int(s)));
    EXPECT_NEAR(peak, 16384, 20);
    EXPECT_EQ(buf[0], buf[1]);  // both channels carry the tone
    // This advance comes after the only buffer was returned, so its 480 frames still count as
    // captured but are lost: 960 captured in total, 480 overrun.
    VirtualWaveAdvanceMs(10);
    VirtualWaveStats st;
    ASSERT_EQ(VirtualWaveGetStats("Test Loop", 0, &st), 1);
    EXPECT_EQ(st.framesCaptured, 960u);
    EXPECT_EQ(st.overrunFrames, 480u);  // no buffer queued for the second 10 ms
    // Reset comes before unprepare and close, whatever is still queued.
    EXPECT_EQ(waveInReset(h), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInUnprepareHeader(h, &hdr, sizeof hdr), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInClose(h), MMSYSERR_NOERROR);
}

TEST_F(VirtualWaveTest, RateErrorChangesTheFramesPerSimulatedSecond) {
    VirtualWaveConfig c;
    c.name = "Fast Loop";
    c.simulatedClock = true;
    // Half a percent fast gives 48000 × 1.005 = 48240 frames per simulated second, so 482400 over
    // the 10 s advanced below. The sink is turned off because nothing is read back.
    c.rateErrorPercent = 0.5;
    c.sinkSeconds = 0;
    ASSERT_EQ(VirtualWaveAdd(c), 1);
    WAVEFORMATEX f = MakePcmFormat(48000, 1);
    HWAVEOUT h = nullptr;
    // Nothing is queued and no callback is set. Frames still count as played, as the 1200 in the
    // playback test included underrun frames.
    ASSERT_EQ(waveOutOpen(&h, FindOut("Fast Loop"), &f, 0, 0, CALLBACK_FUNCTION), MMSYSERR_NOERROR);
    VirtualWaveAdvanceMs(10000);
    VirtualWaveStats st;
    ASSERT_EQ(VirtualWaveGetStats("Fast Loop", 1, &st), 1);
    EXPECT_NEAR(double(st.framesPlayed), 482400.0, 240.0);  // whole periods only
    EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
}

// Without simulatedClock the device runs on its own, so waits are bounded polls. With no fixture,
// this test adds and clears its own device.
TEST(VirtualWaveRealClockTest, PlaysAndRecordsOnTheWallClock) {
    VirtualWaveConfig c;
    c.name = "Wall Clock";
    c.periodMs = 2;
    c.sinkSeconds = 1;
    ASSERT_EQ(VirtualWaveAdd(c), 1);
    const WAVEFORMATEX f = MakePcmFormat(48000, 1);
    std::atomic<int> played{0}, recorded{0};
    HWAVEOUT out = nullptr;
    HWAVEIN in = nullptr;
    ASSERT_EQ(waveOutOpen(&out, FindOut("Wall Clock"), &f, reinterpret_cast<DWORD_PTR>(&CountDone),
                          reinterpret_cast<DWORD_PTR>(&played), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    ASSERT_EQ(waveInOpen(&in, FindIn("Wall Clock"), &f, reinterpret_cast<DWORD_PTR>(&CountDone),
                         reinterpret_cast<DWORD_PTR>(&recorded), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    // a is 480 samples of value 7 to play; b is the 480-sample capture buffer.
    std::vector<int16_t> a(480, 7), b(480);
    WAVEHDR ha{}, hb{};
    ha.lpData = reinterpret_cast<char*>(a.data());
    hb.lpData = reinterpret_cast<char*>(b.data());
    ha.dwBufferLength = hb.dwBufferLength = 960;
    ASSERT_EQ(waveOutPrepareHeader(out, &ha, sizeof ha), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInPrepareHeader(in, &hb, sizeof hb), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(out, &ha, sizeof ha), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInAddBuffer(in, &hb, sizeof hb), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInStart(in), MMSYSERR_NOERROR);
    // The wall clock runs on its own: wait, bounded, for 10 ms of audio each way.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // Yields until both callbacks have fired or two seconds have passed; the exact counts are
    // checked after the loop.
    while ((played.load() == 0 || recorded.load() == 0) && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    // Exactly one block each way was queued, so exactly one callback each way is expected.
    EXPECT_EQ(played.load(), 1);
    EXPECT_EQ(recorded.load(), 1);
    // 480 mono frames are 960 bytes: the capture buffer came back full.
    EXPECT_EQ(WaveHeaderLoadRecorded(&hb), 960u);
    EXPECT_EQ(waveInReset(in), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutReset(out), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInUnprepareHeader(in, &hb, sizeof hb), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutUnprepareHeader(out, &ha, sizeof ha), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
    int16_t first = 0;
    // The sink can still be read after both handles are closed. Only the count of samples read is
    // checked, not the value.
    EXPECT_EQ(VirtualWaveReadSink("Wall Clock", 0, &first, 1), 1u);
    EXPECT_EQ(VirtualWaveClear(), 1);
}

TEST(VirtualWaveParseTest, ReadsNameAndSettingsAndRefusesUnknownOnes) {
    VirtualWaveConfig c;
    // The first comma-separated field is the name, and each further field is key=value.
    ASSERT_EQ(VirtualWaveParse("Studio,rate_error=-0.5,tone=440,level=0.25,clock=sim,sink=/tmp/x.raw", &c), 1);
    EXPECT_EQ(c.name, "Studio");
    EXPECT_DOUBLE_EQ(c.rateErrorPercent, -0.5);
    EXPECT_DOUBLE_EQ(c.toneHz, 440);
    EXPECT_TRUE(c.simulatedClock);
    EXPECT_EQ(c.sinkFile, "/tmp/x.raw");
    // An unknown key, a non-numeric value, nan, an oversized period and an empty string each make
    // the parse return 0.
    EXPECT_EQ(VirtualWaveParse("Studio,volume=3", &c), 0);
    EXPECT_EQ(VirtualWaveParse("Studio,tone=abc", &c), 0);
    EXPECT_EQ(VirtualWaveParse("Studio,rate_error=nan", &c), 0);
    EXPECT_EQ(VirtualWaveParse("Studio,period=1e300", &c), 0);
    EXPECT_EQ(VirtualWaveParse("", &c), 0);
}

// ALSA's pulse device, both ways, on a PulseAudio server of the test's own.
struct AlsaPulseWaveTest : ::testing::Test {
    void SetUp() override {
        // Skips rather than fails on a machine without the PulseAudio tools.
        if (!HaveTool("pulseaudio pactl parec")) GTEST_SKIP() << "pulseaudio, pactl or parec missing";
        ASSERT_TRUE(pulse.Start(dir.Path().string())) << pulse.Log();
        // Rescans after the server is up so the lookups below see the device list as it stands
        // now.
        WaveRescanDevices();
        outId = FindOut("pulse");
        inId = FindIn("pulse");
        // Either side missing skips the test, with the plugin package named as the likely reason.
        if (outId == WAVE_MAPPER - 1 || inId == WAVE_MAPPER - 1)
            GTEST_SKIP() << "ALSA has no pulse device (libasound2-plugins)";
    }
    // A recorder of the sink's monitor, mono, from now on.
    void StartMonitorRecorder() {
        // Records the monitor of the test server's sink as raw mono s16le at 48 kHz into the temp
        // directory, with the tool's log beside the recording.
        ASSERT_TRUE(parec.Start({"parec", "-d", CPulseServer::kMonitor, "--rate=48000", "--channels=1",
                                 "--format=s16le", "--latency-msec=20", "--raw", recording},
                                recording + ".log"));
        std::error_code e;
        // Waits for the recording to become non-empty, so the recorder is capturing before
        // anything plays and the start of the audio is not missed.
        ASSERT_TRUE(
            PollUntil([&] { return std::filesystem::file_size(recording, e) > 0 && !e; }, std::chrono::seconds(10)));
    }
    std::vector<int16_t> StopMonitorRecorder() {
        // Stops the recorder first so the file is complete. The sample count is the byte size
        // halved, and an odd trailing byte is dropped.
        parec.Stop();
        std::ifstream in(recording, std::ios::binary);
        std::vector<int16_t> heard(static_cast<size_t>(std::filesystem::file_size(recording)) / 2);
        in.read(reinterpret_cast<char*>(heard.data()), static_cast<std::streamsize>(heard.size() * 2));
        return heard;
    }
    CTempDir dir;
    CPulseServer pulse;
    UINT outId = 0, inId = 0;
    // Depends on dir being declared earlier: members are initialised in declaration order, and
    // dir.Path() must already exist.
    const std::string recording = (dir.Path() / "monitor.raw").string();
    CPeerProcess parec;
};

// Samples of a half-scale 1000 Hz tone, its phase running on from `from`.
std::vector<int16_t> ToneFrom(size_t from, size_t count) {
    // Sample n is round(16384 × sin(2π × 1000 × n / 48000)), a cycle of 48 samples. Because the
    // phase counts on from `from`, ToneFrom(4800, 2000) joins ToneFrom(0, 4800) with no phase
    // jump.
    std::vector<int16_t> tone(count);
    for (size_t i = 0; i < count; ++i)
        tone[i] = static_cast<int16_t>(
            std::lround(16384 * std::sin(2 * M_PI * 1000.0 * static_cast<double>(from + i) / 48000)));
    return tone;
}

// What a device played, as a recorder of the sink heard it: the runs of
// near-silent samples, 24 or longer, between the first loud sample and the
// last (a half-scale tone has none longer than a sample or two), {where each
// starts, how long}; and the span.
struct Hushes {
    // Each entry is {start offset from the first loud sample, length in samples}.
    std::vector<std::pair<size_t, size_t>> runs;
    size_t span = 0;
};
Hushes HushesInTone(const std::vector<int16_t>& s) {
    // Loud means above 1000 and quiet means below 200. The tone's samples next to a zero crossing
    // are about 16384 × sin(7.5°) ≈ 2138, so within the tone only the crossing sample itself can
    // be quiet.
    const auto loud = [](int16_t v) { return std::abs(v) > 1000; };
    Hushes h;
    const auto first = std::find_if(s.begin(), s.end(), loud);
    // base() of the reverse match points one past the last loud sample.
    const auto last = std::find_if(s.rbegin(), s.rend(), loud).base();
    // With no loud sample, first is end() and last is begin(), so this returns no runs and a span
    // of 0.
    if (first >= last) return h;
    h.span = static_cast<size_t>(last - first);
    size_t run = 0;
    // The loop goes one step past the last sample so that a pending run is closed. The it < last
    // test keeps last itself from being read.
    for (auto it = first; it <= last; ++it) {
        if (it < last && std::abs(*it) < 200) {
            ++run;
            continue;
        }
        // A run starts at the current offset minus its length: quiet samples at offsets 100..129
        // are recorded at offset 130 as {100, 30}.
        if (run >= 24) h.runs.push_back({static_cast<size_t>(it - first) - run, run});
        run = 0;
    }
    return h;
}

// A server that dies while blocks are queued both ways: every block comes
// back, and the device takes no more (MMSYSERR_NODRIVER), as a device that
// went away does.
TEST_F(AlsaPulseWaveTest, ADeviceWhoseServerDiesReturnsItsBlocksAndTakesNoMore) {
    const WAVEFORMATEX f = MakePcmFormat(48000, 2);
    std::atomic<int> played{0}, recorded{0};
    HWAVEOUT out = nullptr;
    HWAVEIN in = nullptr;
    ASSERT_EQ(waveOutOpen(&out, outId, &f, reinterpret_cast<DWORD_PTR>(&CountDone), reinterpret_cast<DWORD_PTR>(&played),
                          CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    ASSERT_EQ(waveInOpen(&in, inId, &f, reinterpret_cast<DWORD_PTR>(&CountDone), reinterpret_cast<DWORD_PTR>(&recorded),
                         CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    // Ten seconds of blocks each way, far more than plays before the kill.
    constexpr int kBlocks = 50;
    // Each block is 9600 stereo frames: 19200 samples, 38400 bytes, 0.2 s. Fifty blocks make ten
    // seconds each way.
    std::vector<int16_t> outData(kBlocks * 2 * 9600), inData(kBlocks * 2 * 9600);
    std::vector<WAVEHDR> outHeaders(kBlocks), inHeaders(kBlocks);
    for (int i = 0; i < kBlocks; ++i) {
        outHeaders[i].lpData = reinterpret_cast<char*>(outData.data() + i * 2 * 9600);
        outHeaders[i].dwBufferLength = 2 * 9600 * 2;
        inHeaders[i].lpData = reinterpret_cast<char*>(inData.data() + i * 2 * 9600);
        inHeaders[i].dwBufferLength = 2 * 9600 * 2;
        ASSERT_EQ(waveOutPrepareHeader(out, &outHeaders[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        ASSERT_EQ(waveOutWrite(out, &outHeaders[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        ASSERT_EQ(waveInPrepareHeader(in, &inHeaders[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        ASSERT_EQ(waveInAddBuffer(in, &inHeaders[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    ASSERT_EQ(waveInStart(in), MMSYSERR_NOERROR);
    // The server is killed only once audio has flowed both ways, so the kill lands on running
    // streams.
    ASSERT_TRUE(PollUntil([&] { return played.load() > 0 && recorded.load() > 0; }, std::chrono::seconds(10)));
    pulse.Kill();
    // After the kill, every one of the 50 queued blocks must come back through the callbacks.
    EXPECT_TRUE(PollUntil([&] { return played.load() == kBlocks && recorded.load() == kBlocks; }, std::chrono::seconds(10)))
        << played.load() << " played and " << recorded.load() << " recorded blocks came back of " << kBlocks;
    EXPECT_EQ(waveOutWrite(out, &outHeaders[0], sizeof(WAVEHDR)), MMSYSERR_NODRIVER);
    EXPECT_EQ(waveInAddBuffer(in, &inHeaders[0], sizeof(WAVEHDR)), MMSYSERR_NODRIVER);
    // Reset and close still succeed on a device whose server is gone, so the handles can be torn
    // down.
    EXPECT_EQ(waveOutReset(out), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInReset(in), MMSYSERR_NOERROR);
    for (int i = 0; i < kBlocks; ++i) {
        // Each header is unprepared before close. The results are not checked, since after a reset
        // each block has already come back.
        waveOutUnprepareHeader(out, &outHeaders[i], sizeof(WAVEHDR));
        waveInUnprepareHeader(in, &inHeaders[i], sizeof(WAVEHDR));
    }
    EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);
}

// Records when each block came back, indexed by the header's dwUser, which must be 0, 1 or 2.
struct DoneTimes {
    std::atomic<int> count{0};
    std::chrono::steady_clock::time_point at[3];
};
void NoteDone(HWAVE, UINT msg, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR) {
    if (msg != MM_WOM_DONE) return;
    auto* times = reinterpret_cast<DoneTimes*>(instance);
    const auto* hdr = reinterpret_cast<const WAVEHDR*>(param1);
    times->at[hdr->dwUser] = std::chrono::steady_clock::now();
    // The release increment is paired with the poller's acquire load, so the times stored before
    // it are visible once the count reads 3.
    times->count.fetch_add(1, std::memory_order_release);
}

// The device holds a tenth of a second. A block handed over late,
// while the device still holds plenty, follows the one before without
// silence between; and the last block comes back once it has played, not
// once the device took it: an application that sees nothing queued may take
// the device for dry.
TEST_F(AlsaPulseWaveTest, ALateBlockFollowsWithoutSilenceAndTheLastComesBackOncePlayed) {
    ASSERT_NO_FATAL_FAILURE(StartMonitorRecorder());
    // Watches for stalls of the whole machine during the test; a long one turns the gap check
    // below into a skip.
    CMachinePauseWatch pauses;

    // A tenth of a second of silence starts the device full; a tone follows
    // in a block shorter than the device's period and, 40 ms later, the rest.
    constexpr int kFirst = 1000, kRest = 47000;
    // 4800 samples of silence are 0.1 s. The tone is 48000 samples, one second, split into a first
    // block of 1000 frames, about 21 ms, and a rest of 47000.
    std::vector<int16_t> silence(4800), tone = ToneFrom(0, kFirst + kRest);
    WAVEHDR headers[3] = {};
    headers[0].lpData = reinterpret_cast<char*>(silence.data());
    headers[0].dwBufferLength = 4800 * 2;
    headers[1].lpData = reinterpret_cast<char*>(tone.data());
    headers[1].dwBufferLength = kFirst * 2;
    headers[2].lpData = reinterpret_cast<char*>(tone.data() + kFirst);
    headers[2].dwBufferLength = kRest * 2;
    DoneTimes done;
    const WAVEFORMATEX f = MakePcmFormat(48000, 1);
    HWAVEOUT out = nullptr;
    // Taken before the open, so the time from it to the last callback can only overstate the
    // playing time.
    const auto opened = std::chrono::steady_clock::now();
    ASSERT_EQ(waveOutOpen(&out, outId, &f, reinterpret_cast<DWORD_PTR>(&NoteDone), reinterpret_cast<DWORD_PTR>(&done),
                          CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    for (int i = 0; i < 3; ++i) {
        headers[i].dwUser = static_cast<DWORD_PTR>(i);
        ASSERT_EQ(waveOutPrepareHeader(out, &headers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    ASSERT_EQ(waveOutWrite(out, &headers[0], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(out, &headers[1], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    const auto firstWritten = std::chrono::steady_clock::now();
    // The rest arrives 40 ms late, while the device still holds most of the silence and the short
    // tone block.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    const auto restWritten = std::chrono::steady_clock::now();
    ASSERT_EQ(waveOutWrite(out, &headers[2], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_TRUE(PollUntil([&] { return done.count.load(std::memory_order_acquire) == 3; }, std::chrono::seconds(10)));

    // All three cannot have played in less than their length from the open;
    // the device took the last frames a tenth of a second before that.
    const double lastBack = std::chrono::duration<double>(done.at[2] - opened).count();
    // The three blocks are 4800 + 1000 + 47000 = 52800 frames, 1.1 s, so the last may come back no
    // sooner than 1.08 s after the open.
    EXPECT_GE(lastBack, (4800 + kFirst + kRest) / 48000.0 - 0.02) << "the last block came back before it played";

    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the sink plays what it holds
    const std::vector<int16_t> heard = StopMonitorRecorder();
    for (auto& h : headers) waveOutUnprepareHeader(out, &h, sizeof(WAVEHDR));
    EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
    const double late = std::chrono::duration<double>(restWritten - firstWritten).count();
    // The skips come after recording and closing, so the device is torn down either way. A stall
    // of 50 ms or more, or a late write over 60 ms, may empty the device for reasons outside the
    // code under test.
    for (const auto& p : pauses.Pauses())
        if (p.seconds >= 0.05) GTEST_SKIP() << "the machine stood still for " << p.seconds << " s: a device may run dry";
    if (late > 0.06) GTEST_SKIP() << "the rest came " << late << " s after the first block: the device may have run low";
    // More than one second of samples must have been recorded for the gap check to mean anything.
    ASSERT_GT(heard.size(), static_cast<size_t>(48000));
    // Any quiet run of 24 samples (0.5 ms) or more between the first and last loud sample fails;
    // the leading silence comes before the first loud sample and is not counted.
    EXPECT_TRUE(HushesInTone(heard).runs.empty()) << "silence went out between two blocks";
}

// Holds up the device's thread once, in the callback of the first block, as
// a machine that stands still holds up every thread; and queues the last
// block as the second comes back, as an application feeds a device.
struct StallOnce {
    // out and last are set after the open but before any write, so the callback sees them before
    // the first block comes back.
    std::atomic<int> done{0};
    HWAVEOUT out = nullptr;
    WAVEHDR* last = nullptr;
};
void StallOnFirstDone(HWAVE, UINT msg, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR) {
    if (msg != MM_WOM_DONE) return;
    auto* stall = reinterpret_cast<StallOnce*>(instance);
    const DWORD_PTR block = reinterpret_cast<const WAVEHDR*>(param1)->dwUser;
    // Sleeps on the device's callback thread, holding the device up for 300 ms as a machine stall
    // would.
    if (block == 0) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (block == 1) {
        // The last block is queued from the callback of block 1, while the device is filling again
        // after the stall.
        EXPECT_EQ(waveOutWrite(stall->out, stall->last, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    // Counted after the possible write, so once the count reaches 4 the last block has been queued
    // and returned.
    stall->done.fetch_add(1, std::memory_order_release);
}

// The device's thread stands still for 300 ms: the device runs dry. When it
// goes on, it loses none of the audio it had taken, and what follows plays
// unbroken: the device starts again with its silence ahead of the audio,
// not between the blocks that come in while it fills; and it starts though
// what came in has filled it unevenly to its periods.
TEST_F(AlsaPulseWaveTest, AfterRunningDryTheAudioComesBackWholeAndUnbroken) {
    ASSERT_NO_FATAL_FAILURE(StartMonitorRecorder());

    // Silence fills the device; the stall comes once the first tone block is
    // taken. The second is queued by then, the third comes once the second
    // is taken, while the device fills again.
    constexpr size_t kFirst = 4800, kSecond = 2000, kThird = 48000;
    std::vector<int16_t> silence(4800);
    std::vector<int16_t> blocks[3] = {ToneFrom(0, kFirst), ToneFrom(kFirst, kSecond), ToneFrom(kFirst + kSecond, kThird)};
    WAVEHDR headers[4] = {};
    headers[0].lpData = reinterpret_cast<char*>(silence.data());
    headers[0].dwBufferLength = static_cast<DWORD>(silence.size() * 2);
    for (int i = 1; i < 4; ++i) {
        headers[i].lpData = reinterpret_cast<char*>(blocks[i - 1].data());
        headers[i].dwBufferLength = static_cast<DWORD>(blocks[i - 1].size() * 2);
    }
    StallOnce stall;
    const WAVEFORMATEX f = MakePcmFormat(48000, 1);
    HWAVEOUT out = nullptr;
    ASSERT_EQ(waveOutOpen(&out, outId, &f, reinterpret_cast<DWORD_PTR>(&StallOnFirstDone),
                          reinterpret_cast<DWORD_PTR>(&stall), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    stall.out = out;
    stall.last = &headers[3];
    for (int i = 0; i < 4; ++i) {
        headers[i].dwUser = static_cast<DWORD_PTR>(i);
        ASSERT_EQ(waveOutPrepareHeader(out, &headers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    // Only the silence and the first two tone blocks are written here; the last comes from the
    // callback.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(waveOutWrite(out, &headers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_TRUE(PollUntil([&] { return stall.done.load(std::memory_order_acquire) == 4; }, std::chrono::seconds(10)));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the sink plays what it holds
    const std::vector<int16_t> heard = StopMonitorRecorder();
    for (auto& h : headers) waveOutUnprepareHeader(out, &h, sizeof(WAVEHDR));
    EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);

    const Hushes h = HushesInTone(heard);
    std::string runs;
    for (const auto& [at, length] : h.runs) runs += " " + std::to_string(length) + " at " + std::to_string(at);
    // The stall must leave exactly one quiet run. A second run would mean silence was played
    // between blocks while the device refilled.
    ASSERT_EQ(h.runs.size(), 1u) << "the device went silent " << h.runs.size() << " times, not once for the stall:"
                                 << runs;
    // The gap must be longer than the 4800 samples the device holds, which shows the device really
    // ran dry.
    EXPECT_GT(h.runs[0].second, 4800u) << "the stall did not run the device dry";
    // The span minus the gap must equal the 4800 + 2000 + 48000 = 54800 tone frames to within 4,
    // so no frames were lost or repeated.
    EXPECT_NEAR(static_cast<double>(h.span - h.runs[0].second), static_cast<double>(kFirst + kSecond + kThird), 4.0)
        << "the tone came back with frames lost or added";
}

// Runs against each ALSA PCM name listed in INSTANTIATE_TEST_SUITE_P.
class AlsaWaveTest : public ::testing::TestWithParam<const char*> {};

// Opens the named ALSA PCM, plays one block and closes; skipped with the
// reason where this machine's ALSA has no such device.
TEST_P(AlsaWaveTest, OpensPlaysAndCloses) {
    const char* name = GetParam();
    WAVEFORMATEX f = MakePcmFormat(48000, 2);
    const UINT id = FindOut(name);
    if (id == WAVE_MAPPER - 1) GTEST_SKIP() << "ALSA lists no '" << name << "' here";
    HWAVEOUT h = nullptr;
    std::atomic<int> done{0};
    const MMRESULT r = waveOutOpen(&h, id, &f, reinterpret_cast<DWORD_PTR>(&CountDone),
                                   reinterpret_cast<DWORD_PTR>(&done), CALLBACK_FUNCTION);
    if (r != MMSYSERR_NOERROR) {
        // A failed open must report a specific result rather than the generic error; the test is
        // then skipped, since this machine cannot play.
        EXPECT_NE(r, MMSYSERR_ERROR) << "ALSA errors map to specific results";
        GTEST_SKIP() << "ALSA '" << name << "' does not open here (result " << r << ")";
    }
    // 480 stereo frames of silence, 1920 bytes, 10 ms.
    std::vector<int16_t> pcm(2 * 480);
    WAVEHDR hdr{};
    hdr.lpData = reinterpret_cast<char*>(pcm.data());
    hdr.dwBufferLength = static_cast<DWORD>(pcm.size() * 2);
    EXPECT_EQ(waveOutPrepareHeader(h, &hdr, sizeof hdr), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutWrite(h, &hdr, sizeof hdr), MMSYSERR_NOERROR);
    // A real device has its own clock: wait (bounded) for the block to play.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (done.load() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    EXPECT_EQ(done.load(), 1);
    EXPECT_EQ(waveOutReset(h), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutUnprepareHeader(h, &hdr, sizeof hdr), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
}

TEST_P(AlsaWaveTest, RecordsOneBlock) {
    const char* name = GetParam();
    WAVEFORMATEX f = MakePcmFormat(48000, 2);
    const UINT id = FindIn(name);
    if (id == WAVE_MAPPER - 1) GTEST_SKIP() << "ALSA lists no capture '" << name << "' here";
    HWAVEIN h = nullptr;
    std::atomic<int> done{0};
    const MMRESULT r = waveInOpen(&h, id, &f, reinterpret_cast<DWORD_PTR>(&CountDone),
                                  reinterpret_cast<DWORD_PTR>(&done), CALLBACK_FUNCTION);
    if (r != MMSYSERR_NOERROR) {
        EXPECT_NE(r, MMSYSERR_ERROR) << "ALSA errors map to specific results";
        GTEST_SKIP() << "ALSA capture '" << name << "' does not open here (result " << r << ")";
    }
    std::vector<int16_t> pcm(2 * 480);
    WAVEHDR hdr{};
    hdr.lpData = reinterpret_cast<char*>(pcm.data());
    hdr.dwBufferLength = static_cast<DWORD>(pcm.size() * 2);
    EXPECT_EQ(waveInPrepareHeader(h, &hdr, sizeof hdr), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInAddBuffer(h, &hdr, sizeof hdr), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInStart(h), MMSYSERR_NOERROR);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (done.load() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    EXPECT_EQ(done.load(), 1);
    // The whole 1920-byte buffer must come back filled.
    EXPECT_EQ(WaveHeaderLoadRecorded(&hdr), 1920u);
    EXPECT_EQ(waveInReset(h), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInUnprepareHeader(h, &hdr, sizeof hdr), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInClose(h), MMSYSERR_NOERROR);
}

INSTANTIATE_TEST_SUITE_P(Pcms, AlsaWaveTest, ::testing::Values("default", "null"));

}  // namespace

namespace {

// Runs only in the child started below, where the variable is set before
// anything lists the devices.
TEST(VirtualWaveEnvTest, NamedDeviceIsListedFirst) {
    const char* env = std::getenv("VELMORA_VIRTUAL_AUDIO");
    // In the parent process this test only skips; the parent's own test below runs it in a child.
    if (env == nullptr) GTEST_SKIP() << "runs in a child process with VELMORA_VIRTUAL_AUDIO set";
    WAVEOUTCAPSA out;
    WAVEINCAPSA in;
    ASSERT_EQ(waveOutGetDevCapsA(0, &out, sizeof out), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInGetDevCapsA(0, &in, sizeof in), MMSYSERR_NOERROR);
    VirtualWaveConfig c;
    ASSERT_EQ(VirtualWaveParse(env, &c), 1);
    // szPname holds at most 31 characters and a terminator, so a longer configured name is cut to
    // 31.
    EXPECT_EQ(std::string(out.szPname), c.name.substr(0, 31));
    EXPECT_EQ(std::string(in.szPname), c.name.substr(0, 31));
    const WAVEFORMATEX f = MakePcmFormat(48000, 2);
    HWAVEIN h = nullptr;
    // Device 0 must open for capture as well, so the listed entry is a usable device and not only
    // a name.
    ASSERT_EQ(waveInOpen(&h, 0, &f, 0, 0, CALLBACK_FUNCTION), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInClose(h), MMSYSERR_NOERROR);
}

TEST(VirtualWaveEnvTest, EnvironmentVariableChoosesAVirtualDevice) {
    // The check keeps the child from starting a child of its own.
    if (std::getenv("VELMORA_VIRTUAL_AUDIO")) GTEST_SKIP() << "this is the child";
    // Runs this same executable through /proc/<pid>/exe with the variable set, filtered to the
    // child test, with all output thrown away. A zero exit status means the child's test passed.
    const std::string cmd =
        "VELMORA_VIRTUAL_AUDIO='Env Studio,rate_error=0.5,clock=sim' /proc/" + std::to_string(getpid()) +
        "/exe --gtest_filter=VirtualWaveEnvTest.NamedDeviceIsListedFirst > /dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

}  // namespace
