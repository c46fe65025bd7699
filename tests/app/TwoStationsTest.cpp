// Two real stations under Xvfb, each with a virtual sound device: a control
// application asks the first, through its remote-control port, to call the
// second over TCP, follows the reports and hangs up.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>
#include <algorithm>
#include <cmath>

#include "audio/ToneAnalysis.h"

#include "CallToneLevels.h"
#include "StationFolders.h"
#include "StationProcess.h"
#include "XDisplay.h"
#include "support/StationIni.h"
#include "support/ToolsOnPath.h"

namespace fs = std::filesystem;

namespace {

// Each station's extra environment: the message-box timeout is set to 3000 ms after the common
// entries, and `enter` is left empty, so the child skips that step and goes straight to its
// folder.
const StationEnv kBoxesClose{{{"VELMORA_MESSAGEBOX_TIMEOUT_MS", "3000"}}, {}};

}  // namespace

TEST(TwoStationsTest, ControlApplicationCallsTheSecondStationAndHangsUp) {
    CXDisplay x;
    SKIP_WITHOUT_DISPLAY(x);
    const char* source = ScriptSourceDir();
    if (!source) GTEST_SKIP() << "python3 not available";

    // Each run takes a block of ten ports picked by its pid, from 30000 up to 59990; pid 12345,
    // for instance, gives 12345 % 3000 = 345, so base 33450: remote control 33450, A 33451, B
    // 33452.
    const int base = 30000 + (getpid() % 3000) * 10;
    const int ripPort = base, portA = base + 1, portB = base + 2;
    const fs::path root = StationRoot("two");
    const fs::path a = StationFolder(root, "a"), b = StationFolder(root, "b");
    // Station A gets a remote-control port as well as its TCP port; B gets only its TCP port, with
    // kAnswersInKind written ahead of its station section.
    std::ofstream(a / "Velmora.Ini") << TcpStationIni(ripPort, portA, "Studio A");
    std::ofstream(b / "Velmora.Ini") << "[TCP]\nPortNumber=" << portB << "\n" << kAnswersInKind << StationIni("Studio B");
    const pid_t stationA = StartStation(a, "Virtual A,tone=1000", kBoxesClose);
    const pid_t stationB = StartStation(b, "Virtual B,tone=440", kBoxesClose);

    // The script gets A's remote-control port and B's TCP port, the port it has A call.
    const std::string cmd = std::string("python3 '") + source + "/tests/app/rip_two_stations.py' " +
                            std::to_string(ripPort) + " " + std::to_string(portB);
    // The stations are stopped only after the script, because RunControlScript prints their stacks
    // on failure and needs them still running.
    const int status = RunControlScript(cmd, {stationA, stationB});
    // SIGKILL ends both, so their exit status says nothing; the only check on their run is that
    // neither folder holds an ERRORLOG.TXT.
    StopStation(stationA);
    StopStation(stationB);
    EXPECT_FALSE(fs::exists(a / "ERRORLOG.TXT"));
    EXPECT_FALSE(fs::exists(b / "ERRORLOG.TXT"));
    // The folders are removed before the status asserts, because a failing ASSERT returns early
    // and would otherwise leave them behind.
    fs::remove_all(root);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

namespace {

// One call: its name also names the file of what was played; rates are in bit/s and Hz; mode 10 is
// checked as one channel and any other mode as two.
struct MpegCall {
    const char* name;
    int bitRate, sampleRate, mode;
};

// Calls one after the other between one pair of stations, in one coding.
struct MpegCalls {
    const char* name;
    int coding;  // 32 Layer II, 64 Layer III
    std::vector<MpegCall> calls;
};

// Lets gtest name a parameter by its `name` rather than dumping its bytes.
void PrintTo(const MpegCalls& c, std::ostream* os) { *os << c.name; }

// The median level (dB against `peak`) of 5 ms pieces fitted to hz over
// [from, to) seconds of a raw file; the SNR median goes to *snrDb.
double MedianToneDb(const fs::path& raw, int channels, double hz, double peak, double from, double to, double* snrDb) {
    // The whole file is read as interleaved 16-bit samples, always taken at 48 kHz, so 240 frames
    // make one 5 ms piece; from 1.0 to 3.0 s gives frames 48000 to 144000, which is 400 pieces, or
    // 800 fits in stereo.
    std::ifstream in(raw, std::ios::binary);
    std::vector<int16_t> pcm(static_cast<size_t>(fs::file_size(raw)) / 2);
    in.read(reinterpret_cast<char*>(pcm.data()), static_cast<std::streamsize>(pcm.size() * 2));
    const size_t frames = pcm.size() / static_cast<size_t>(channels);
    std::vector<double> levels, snrs;
    const size_t first = static_cast<size_t>(from * 48000), last = std::min(frames, static_cast<size_t>(to * 48000));
    for (size_t w = first; w + 240 <= last; w += 240)
        for (int ch = 0; ch < channels; ++ch) {
            const ToneFit fit = FitTone(pcm.data(), w, 240, channels, ch, hz, 48000.0);
            levels.push_back(Db(fit.amplitude / peak));
            // The SNR divides the sine's RMS (amplitude / √2) by the residual's RMS, floored at
            // 1e-9 so that a perfect fit cannot divide by zero.
            snrs.push_back(Db(fit.amplitude / std::sqrt(2.0) / std::max(fit.residualRms, 1e-9)));
        }
    // When no whole piece fits, -200 comes back and *snrDb is left as the caller set it.
    if (levels.empty()) return -200.0;
    std::sort(levels.begin(), levels.end());
    std::sort(snrs.begin(), snrs.end());
    *snrDb = snrs[snrs.size() / 2];
    // For an even count the median is the upper of the two middle values.
    return levels[levels.size() / 2];
}

struct TwoStationsMpegTest : ::testing::TestWithParam<MpegCalls> {};

// MPEG calls between two programs, made through the remote control: in every
// call each station's device plays the other's tone at the level it was
// captured, and each knows the other's name.
TEST_P(TwoStationsMpegTest, ToneBothWaysAndIdentitiesThroughTheRemoteControl) {
    const MpegCalls& g = GetParam();
    CXDisplay x;
    SKIP_WITHOUT_DISPLAY(x);
    const char* source = ScriptSourceDir();
    if (!source) GTEST_SKIP() << "python3 not available";
    // Four ports here, so each block of ten holds A's and B's remote-control and TCP ports, with
    // bases from 40000 up to 59990.
    const int base = 40000 + (getpid() % 2000) * 10;
    const int ripA = base, portA = base + 1, portB = base + 2, ripB = base + 3;
    const fs::path root = StationRoot("mpeg_" + std::string(g.name));
    const fs::path a = StationFolder(root, "a"), b = StationFolder(root, "b");
    std::ofstream(a / "Velmora.Ini") << TcpStationIni(ripA, portA, "Studio A");
    std::ofstream(b / "Velmora.Ini") << TcpStationIni(ripB, portB, "Studio B", kAnswersInKind);
    const pid_t stationA = StartStation(a, "Virtual A,tone=1000,sink=" + (a / "played.raw").string(), kBoxesClose);
    const pid_t stationB = StartStation(b, "Virtual B,tone=440,sink=" + (b / "played.raw").string(), kBoxesClose);
    // Arguments: A's remote-control port, B's TCP port, "--calls 4", B's remote-control port and
    // both folders, then one name,coding,bitRate,sampleRate,mode per call, e.g.
    // "Joint48k128,32,128000,48000,21".
    std::string cmd = std::string("python3 '") + source + "/tests/app/rip_two_stations.py' " + std::to_string(ripA) +
                      " " + std::to_string(portB) + " --calls 4 " + std::to_string(ripB) + " '" + a.string() + "' '" +
                      b.string() + "'";
    for (const MpegCall& c : g.calls)
        cmd += " " + std::string(c.name) + "," + std::to_string(g.coding) + "," + std::to_string(c.bitRate) + "," +
               std::to_string(c.sampleRate) + "," + std::to_string(c.mode);
    const int status = RunControlScript(cmd, {stationA, stationB});
    StopStation(stationA);
    StopStation(stationB);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (const MpegCall& c : g.calls) {
        const int channels = c.mode == 10 ? 1 : 2;
        // B's folder holds what B played, A's 1000 Hz tone, heard by the answerer; A's holds B's
        // 440 Hz tone, heard by the caller.
        for (const auto& [dir, hz, who] : {std::tuple{b, 1000.0, "answerer"}, std::tuple{a, 440.0, "caller"}}) {
            const fs::path raw = dir / (std::string(c.name) + ".played");
            ASSERT_TRUE(fs::exists(raw)) << c.name << " " << who;
            // Two bytes per sample at 48 kHz, so 1,920,000 bytes of stereo make 10 s.
            const double seconds = static_cast<double>(fs::file_size(raw)) / (2.0 * channels * 48000);
            double snr = 0;
            // The expected amplitude is half of full scale scaled by the capture and playback
            // gains for this rate, channel count and tone, so 0 dB means the tone arrived at the
            // level it was captured.
            const double peak =
                0.5 * 32767.0 * CaptureGain(c.sampleRate, channels, hz) * PlaybackGain(c.sampleRate, hz);
            // Only the last 2.2 s are measured, ending 0.3 s before the file's end: about 440
            // pieces per channel.
            const double level = MedianToneDb(raw, channels, hz, peak, seconds - 2.5, seconds - 0.3, &snr);
            std::printf("%s %s hears %.0f Hz: level %+.2f dB, SNR %.1f dB (%.1f s played)\n", c.name, who, hz,
                        level, snr, seconds);
            EXPECT_NEAR(level, 0.0, 0.5) << c.name << " " << who;
            EXPECT_GT(snr, 30.0) << c.name << " " << who;
        }
    }
    // After a failure the folders stay, so the played files can be looked at.
    if (!HasFailure()) fs::remove_all(root);
}

// The coding numbers the script receives: 32 for Layer II and 64 for Layer III.
constexpr int kLayer2 = 32, kLayer3 = 64;

// Every Layer II rate, in mono, stereo and joint stereo between them.
INSTANTIATE_TEST_SUITE_P(
    Layer2, TwoStationsMpegTest,
    ::testing::Values(MpegCalls{"Mpeg1", kLayer2,
                                {{"Stereo48k256", 256000, 48000, 20},
                                 {"Joint48k128", 128000, 48000, 21},
                                 {"Joint44k160", 160000, 44100, 21},
                                 {"Mono32k64", 64000, 32000, 10}}},
                      MpegCalls{"Mpeg2", kLayer2,
                                {{"Mono24k64", 64000, 24000, 10},
                                 {"Stereo22k96", 96000, 22050, 20},
                                 {"Joint16k64", 64000, 16000, 21}}}),
    [](const ::testing::TestParamInfo<MpegCalls>& i) { return std::string(i.param.name); });

// Layer III at every MPEG-1 and MPEG-2 rate (asked for less, a station sends 16 kHz), in mono, stereo and joint
// stereo between them.
INSTANTIATE_TEST_SUITE_P(
    Layer3, TwoStationsMpegTest,
    ::testing::Values(MpegCalls{"Mpeg1", kLayer3,
                                {{"Stereo48k128", 128000, 48000, 20},
                                 {"Joint44k128", 128000, 44100, 21},
                                 {"Mono32k64", 64000, 32000, 10}}},
                      MpegCalls{"Mpeg2", kLayer3,
                                {{"Mono24k32", 32000, 24000, 10},
                                 {"Joint24k64", 64000, 24000, 21},
                                 {"Mono22k64", 64000, 22050, 10},
                                 {"Stereo16k64", 64000, 16000, 20}}}),
    [](const ::testing::TestParamInfo<MpegCalls>& i) { return std::string(i.param.name); });

}  // namespace
