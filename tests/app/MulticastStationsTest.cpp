// Two real stations under Xvfb, each in a network namespace of this test:
// a control application in a third namespace asks A, through its
// remote-control port, to send its tone to a multicast group (Layer II,
// 192 kbit/s, 48 kHz stereo) and B to receive it. B reports A's identity and format, and plays
// A's tone.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "StationFolders.h"
#include "StationProcess.h"
#include "XDisplay.h"
#include "audio/ToneAnalysis.h"
#include "support/NetNamespace.h"
#include "support/ToolsOnPath.h"
#include "support/StationIni.h"

namespace fs = std::filesystem;

namespace {

std::vector<int16_t> ReadRaw(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<int16_t> pcm;
    int16_t s;
    while (in.read(reinterpret_cast<char*>(&s), sizeof s)) pcm.push_back(s);
    return pcm;
}

// What B played (48 kHz stereo, written when the call's device closed) is
// A's tone, not B's own, at A's level: judged window by window (20 ms), since
// real devices on a busy machine may slip now and then, and B, which joined
// before A began, also catches up on what queued meanwhile.
void ExpectPlaysTheSendersTone(const fs::path& played) {
    const std::vector<int16_t> pcm = ReadRaw(played);
    const size_t frames = pcm.size() / 2;
    const double level = 0.25 * 32767.0;
    std::vector<double> toneDb;
    size_t firstTone = frames;
    for (size_t w = 0; w + 960 <= frames; w += 960) {
        const ToneFit a = FitTone(pcm.data(), w, 960, 2, 0, 1000.0, 48000.0);
        if (a.amplitude < 0.5 * level) continue;  // muted start, or a slip
        toneDb.push_back(20.0 * std::log10(a.amplitude / level));
        firstTone = std::min(firstTone, w);
    }
    ASSERT_GE(toneDb.size(), 20u) << "B played " << frames << " frames, little of it A's tone";
    std::sort(toneDb.begin(), toneDb.end());
    const double median = toneDb[toneDb.size() / 2];
    // B's own tone, were it looped through, would show over the whole stretch.
    const double own = FitTone(pcm.data(), firstTone, frames - firstTone, 2, 0, 440.0, 48000.0).amplitude / level;
    std::printf("B plays A's 1000 Hz tone in %zu windows of 20 ms, median level %+.2f dB; its own 440 Hz at %.4f\n",
                toneDb.size(), median, own);
    EXPECT_NEAR(median, 0.0, 0.5);
    EXPECT_LT(own, 0.01);
}

// The largest step of a window away from a pure tone of `hz`: each sample
// against the one the two before it predict. Noise, clicks and gaps stand
// out; the sample or two the player drops now and then to catch up (steps
// of up to 6 % of a 1000 Hz tone, every 22 ms at most) do not.
double LargestStep(const std::vector<int16_t>& pcm, size_t first, size_t count, double hz) {
    const double k = 2.0 * std::cos(2.0 * M_PI * hz / 48000.0);
    double largest = 0;
    for (size_t i = std::max<size_t>(first, 2); i < first + count; ++i)
        largest = std::max(largest, std::fabs(pcm[2 * i] - (k * pcm[2 * (i - 1)] - pcm[2 * (i - 2)])));
    return largest;
}

// What B played after each odd announcement: the PCM tone that followed it,
// in most 20 ms windows of the stretch it was sent for (less the mute after
// a new format), at its level and clean (no step within 12 dB of the tone);
// never noise in its place.
void ExpectPlaysThePcmAfterEachTinyFrameFormat(const fs::path& played) {
    const std::vector<int16_t> pcm = ReadRaw(played);
    const size_t frames = pcm.size() / 2;
    const double level = 0.25 * 32767.0;
    size_t clean = 0, noisy = 0;
    for (size_t w = 0; w + 960 <= frames; w += 960) {
        const ToneFit a = FitTone(pcm.data(), w, 960, 2, 0, 1000.0, 48000.0);
        const bool tone = std::fabs(Db(a.amplitude / level)) < 1.0;
        const bool steps = LargestStep(pcm, w, 960, 1000.0) > 0.25 * level;
        if (tone && !steps) ++clean;
        if (steps) ++noisy;
    }
    // Two stretches of 5 s (tiny_frames_multicast.py), each less the 1.3 s
    // mute after a new format and a margin for a loaded machine.
    const size_t wanted = 2 * static_cast<size_t>((5.0 - 2.0) / 0.02);
    std::printf("B played %zu frames: %zu windows of the clean tone (%zu wanted), %zu of noise\n", frames, clean,
                wanted, noisy);
    EXPECT_GE(clean, wanted);
    // Each start and end of a stretch steps too: a few windows of them.
    EXPECT_LE(noisy, wanted / 10);
}

// Stations A and B, each in a network namespace of its own, driven by a
// control script (run in a third, x, with the two addresses, the
// remote-control port and the rest of its arguments); then B's played audio
// must pass the check (by default: it is A's tone).
void RunStationsWith(const std::string& script, const std::string& arguments,
                     void (*check)(const fs::path& played) = ExpectPlaysTheSendersTone) {
    CXDisplay x;
    SKIP_WITHOUT_DISPLAY(x);
    const char* source = ScriptSourceDir();
    if (!source) GTEST_SKIP() << "python3 not available";
    CTestNetwork net("abx");
    if (!net.IsUp()) GTEST_SKIP() << net.Why();

    const int ripPort = 4700;  // each station has a network of its own
    const fs::path root = StationRoot("multicast");
    const fs::path a = StationFolder(root, "a"), b = StationFolder(root, "b");
    for (const auto& [dir, name] : {std::pair{a, "Studio A"}, std::pair{b, "Studio B"}})
        std::ofstream(dir / "Velmora.Ini") << "[ARIP]\nPortNumber=" << ripPort << "\n" << StationIni(name);
    const fs::path played = b / "played.raw";
    const pid_t stationA = StartStationIn(net, 'a', a, "Virtual A,tone=1000,level=0.25");
    const pid_t stationB = StartStationIn(net, 'b', b, "Virtual B,tone=440,sink=" + played.string());

    const std::string cmd = "ip netns exec " + net.Name('x') + " python3 '" + source + "/tests/app/" + script + "' " +
                            net.AddressText('a') + " " + net.AddressText('b') + " " + std::to_string(ripPort) + " " +
                            arguments;
    const int status = std::system(cmd.c_str());
    StopStation(stationA);
    StopStation(stationB);
    EXPECT_FALSE(fs::exists(a / "ERRORLOG.TXT"));
    EXPECT_FALSE(fs::exists(b / "ERRORLOG.TXT"));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    check(played);
    if (!::testing::Test::HasFailure()) fs::remove_all(root);
}

}  // namespace

TEST(MulticastStationsTest, ReceiverReportsTheSendersIdentityAndFormatAndPlaysItsTone) {
    RunStationsWith("rip_multicast.py", "239.255.30.1 5004 32 192000 48000 20");
}

// Anyone may send to a group: what a stranger sends there - formats no codec
// carries, broken frames, garbage - never ends the receiver's session, and a
// sender that starts afterwards is heard at once.
TEST(MulticastStationsTest, StrangersDatagramsLeaveTheReceiverListeningForTheNextSender) {
    RunStationsWith("hostile_multicast.py", "239.255.30.2 5006");
}

// A sender announcing G.711 and then apt-X with one-byte frames, each for a
// second before PCM: the codec's own frames are used, and B plays the PCM
// after each, clean.
TEST(MulticastStationsTest, FormatsAnnouncedWithOneByteFramesLeaveTheNextFormatPlaying) {
    RunStationsWith("tiny_frames_multicast.py", "239.255.30.3 5008", ExpectPlaysThePcmAfterEachTinyFrameFormat);
}
