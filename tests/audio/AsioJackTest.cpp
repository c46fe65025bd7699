// The ASIO device on the JACK driver, with a JACK server of the test's own:
// ports appear for the chosen channels, the server's period is the block,
// and a sine played into the input ports is read back at its level.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <jack/jack.h>

#include "audio/AsioDevice.h"
#include "common/Records.h"
#include "support/JackServer.h"
#include "support/JackTonePlayer.h"
#include "support/TempDir.h"
#include "tests/audio/ToneAnalysis.h"

namespace {

int SelectJack(CAsioDevice& d, int firstInput, int firstOutput) {
    d.EnumerateDrivers();
    for (int i = 0; i < d.GetDriverCount(); ++i) {
        char text[32];
        if (d.GetDriverName(i, text, sizeof text) && std::string(text) == "JACK") {
            d.SelectDriver(i, firstInput, firstOutput);
            return i;
        }
    }
    return -1;
}

// Reads what arrives until half a second of it carries the tone (1000 Hz at
// `sent`) in at least 45 of its 50 windows of 10 ms, or 60 s pass; those
// windows, with the mean level found. A loaded machine may make the server
// skip a period now and then.
int ReadUntilTheToneIsClean(CAsioDevice& d, double sent, double& level) {
    std::vector<int16_t> got;
    std::vector<int16_t> buf(8192);
    int clean = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end && clean < 45) {
        d.ServiceCapture();
        const int n = d.Read(buf.data(), 8192);
        got.insert(got.end(), buf.begin(), buf.begin() + n / 2);
        if (n > 0 && got.size() >= 2 * 24000) {
            clean = 0;
            level = 0;
            for (int w = 0; w < 50; ++w) {
                const size_t at = got.size() / 2 - 24000 + static_cast<size_t>(w) * 480;
                const ToneFit fit = FitTone(got.data(), at, 480, 2, w % 2, 1000.0, 48000.0);
                level += fit.amplitude / 50;
                if (std::fabs(Db(fit.amplitude / sent)) < 0.2 && Db(fit.residualRms / fit.amplitude) < -30) ++clean;
            }
        }
        if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the real server's next period
    }
    return clean;
}

// Half full scale: in 16-bit samples, a peak of 16384.
constexpr double kSent = 0.5 * 32768;

// The device reads 48 kHz PCM stereo while a 1000 Hz tone at kSent plays
// into the ports until the test stops it, however late the reading starts.
bool PlayToneInto(CAsioDevice& d, CJackTonePlayer& player, const std::vector<std::string>& ports) {
    d.SetCaptureMode(10);
    d.SetCaptureFormat(CODING_PCM, 48000, DEVICEMODE_STEREO);
    return player.Start(ports, 1000.0, 0.5);
}

// A JACK server of the test's own with a period of 1024 frames, the
// program's registry in the test's folder.
bool StartServer(const CTempDir& dir, CJackServer& jack) {
    setenv("VELMORA_REGISTRY_FILE", dir.File("registry").c_str(), 1);
    return jack.Start(dir.File("jackd.log"), 1024);
}

TEST(AsioJackTest, WithoutAServerTheOpenFailsWithTheDriversText) {
    CTempDir dir;
    setenv("VELMORA_REGISTRY_FILE", dir.File("registry").c_str(), 1);
    setenv("JACK_DEFAULT_SERVER", ("velmora-none-" + std::to_string(getpid())).c_str(), 1);
    CAsioDevice d;
    ASSERT_GE(SelectJack(d, 0, 0), 0);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(d.Open(nullptr, 0), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "the device dialog probes this at every opening";
    EXPECT_STREQ(d.GetErrorText(), "ASIO driver init failed - you may wish to reinstall the driver\n");
    unsetenv("JACK_DEFAULT_SERVER");
}

TEST(AsioJackTest, PortsAppearAndAToneComesInAtItsLevel) {
    if (!HaveTool("jackd jack_lsp jack_wait")) GTEST_SKIP() << "jackd, jack_lsp or jack_wait missing (tools/setup-debian.sh installs them)";
    CTempDir dir;
    setenv("VELMORA_REGISTRY_FILE", dir.File("registry").c_str(), 1);
    CJackServer jack;
    ASSERT_TRUE(jack.Start(dir.File("jackd.log"), 1024, 4, 6)) << jack.Log();

    CAsioDevice d;
    ASSERT_GE(SelectJack(d, 2, 4), 0);  // inputs 3 and 4, outputs 5 and 6
    ASSERT_EQ(d.Open(nullptr, 0), 1) << d.GetErrorText();
    EXPECT_EQ(d.GetBlockSamples(), 1024);  // the server's period, whatever the setting
    EXPECT_EQ(d.GetChannelCount(1), 4);  // the server's physical ports
    EXPECT_EQ(d.GetChannelCount(0), 6);
    char name[32];
    ASSERT_EQ(d.GetChannelName(2, 1, name, sizeof name), 1);
    EXPECT_STREQ(name, "system:capture_3");
    ASSERT_EQ(d.Start(), 1) << d.GetErrorText();
    const std::string ports = jack.Ports();
    for (const char* port : {"Velmora:in_3", "Velmora:in_4", "Velmora:out_5", "Velmora:out_6"})
        EXPECT_NE(ports.find(port), std::string::npos) << port << " not in:\n" << ports;
    EXPECT_EQ(ports.find("Velmora:in_1"), std::string::npos);

    CJackTonePlayer player;
    ASSERT_TRUE(PlayToneInto(d, player, {"Velmora:in_3", "Velmora:in_4"})) << player.Error() << jack.Log();
    double level = 0;
    const int clean = ReadUntilTheToneIsClean(d, kSent, level);
    EXPECT_GE(clean, 45) << "mean level " << level << " of " << kSent << "\n" << jack.Log();
    int l = 0, r = 0;
    d.GetCaptureLevels(&l, &r);
    EXPECT_NEAR(l, kSent, 0.03 * kSent);
    player.Stop();
    EXPECT_EQ(d.Stop(), 1);
    d.Close();
    EXPECT_EQ(jack.Ports().find("Velmora:"), std::string::npos);
}

// A server whose physical ports have long names (as PipeWire's JACK names
// them after its devices): the channels carry the names whole.
TEST(AsioJackTest, ChannelsAreNamedAfterTheirPortsInFull) {
    if (!HaveTool("jackd jack_lsp jack_wait")) GTEST_SKIP() << "jackd, jack_lsp or jack_wait missing (tools/setup-debian.sh installs them)";
    CTempDir dir;
    CJackServer jack;
    ASSERT_TRUE(StartServer(dir, jack)) << jack.Log();
    const std::string device = "alsa_output.pci-0000_00_1f.3.analog-stereo";
    jack_client_t* card = jack_client_open(device.c_str(), JackNoStartServer, nullptr);
    ASSERT_NE(card, nullptr);
    ASSERT_NE(jack_port_register(card, "playback_FL", JACK_DEFAULT_AUDIO_TYPE,
                                 JackPortIsInput | JackPortIsPhysical | JackPortIsTerminal, 0),
              nullptr);
    ASSERT_EQ(jack_activate(card), 0);
    CAsioDevice d;
    ASSERT_GE(SelectJack(d, 0, 0), 0);
    ASSERT_EQ(d.Open(nullptr, 1), 1) << d.GetErrorText();
    ASSERT_EQ(d.GetChannelCount(0), 4);  // the server's two and the card's one, in pairs
    char name[256];
    ASSERT_EQ(d.GetChannelName(2, 0, name, sizeof name), 1);
    EXPECT_EQ(std::string(name), device + ":playback_FL");
    // A caller's shorter buffer still gets a terminated name.
    char shorter[8];
    ASSERT_EQ(d.GetChannelName(2, 0, shorter, sizeof shorter), 1);
    EXPECT_STREQ(shorter, "alsa_ou");
    d.Close();
    jack_client_close(card);
}

// A server that changes its period while the device runs (as PipeWire's
// JACK does when clients come and go) keeps the tone coming in at its level:
// its periods are gathered into the device's blocks.
TEST(AsioJackTest, AServerThatChangesItsPeriodKeepsTheToneComing) {
    if (!HaveTool("jackd jack_lsp jack_wait jack_bufsize")) GTEST_SKIP() << "jackd's tools missing (tools/setup-debian.sh installs them)";
    CTempDir dir;
    CJackServer jack;
    ASSERT_TRUE(StartServer(dir, jack)) << jack.Log();
    CAsioDevice d;
    ASSERT_GE(SelectJack(d, 0, 0), 0);
    ASSERT_EQ(d.Open(nullptr, 0), 1) << d.GetErrorText();
    ASSERT_EQ(d.Start(), 1) << d.GetErrorText();
    CJackTonePlayer player;
    ASSERT_TRUE(PlayToneInto(d, player, {"Velmora:in_1", "Velmora:in_2"})) << player.Error() << jack.Log();
    double level = 0;
    ASSERT_GE(ReadUntilTheToneIsClean(d, kSent, level), 45) << "before the change: mean level " << level;
    for (const int period : {256, 2048}) {
        int code = -1;
        RunCommand("jack_bufsize " + std::to_string(period) + " 2>&1", &code);
        ASSERT_EQ(code, 0) << jack.Log();
        EXPECT_GE(ReadUntilTheToneIsClean(d, kSent, level), 45)
            << "with a period of " << period << ": mean level " << level << "\n" << jack.Log();
        EXPECT_EQ(d.GetBlockSamples(), 1024);
    }
    player.Stop();
    EXPECT_EQ(d.Stop(), 1);
    d.Close();
}

// The ports a port of ours is connected to, as `jack_lsp -c` shows them.
std::string PeersOf(const std::string& port) {
    const std::string listing = "\n" + RunCommand("jack_lsp -c 2>&1");
    std::string peers;
    size_t at = listing.find("\n" + port + "\n");  // the port's own line, not one under another port
    if (at == std::string::npos) return peers;
    for (at += port.size() + 2; at < listing.size() && listing[at] == ' ';) {
        const size_t end = listing.find('\n', at);
        peers += listing.substr(at + 3, end - at - 3) + ";";  // lines start with three blanks
        at = end + 1;
    }
    return peers;
}

// The ports exist only while the device runs: a first start connects them to
// the physical ports of their numbers, a later one to what they were patched
// to when the last run ended.
TEST(AsioJackTest, PortsKeepTheOperatorsConnectionsFromOneStartToTheNext) {
    if (!HaveTool("jackd jack_lsp jack_wait")) GTEST_SKIP() << "jackd, jack_lsp or jack_wait missing (tools/setup-debian.sh installs them)";
    CTempDir dir;
    CJackServer jack;
    ASSERT_TRUE(StartServer(dir, jack)) << jack.Log();
    const auto run = [](CAsioDevice& d) {
        ASSERT_GE(SelectJack(d, 0, 0), 0);
        ASSERT_EQ(d.Open(nullptr, 0), 1) << d.GetErrorText();
        d.SetCaptureFormat(CODING_PCM, 48000, DEVICEMODE_STEREO);
        d.SetPlaybackFormat(CODING_PCM, 48000, DEVICEMODE_STEREO);
        ASSERT_EQ(d.Start(), 1) << d.GetErrorText();
    };
    {
        CAsioDevice first;
        run(first);
        EXPECT_EQ(PeersOf("Velmora:in_1"), "system:capture_1;");
        EXPECT_EQ(PeersOf("Velmora:out_2"), "system:playback_2;");
        // The operator patches: in_1 from the second capture port, out_2 to nothing.
        int code = -1;
        RunCommand("jack_disconnect system:capture_1 Velmora:in_1 && jack_connect system:capture_2 Velmora:in_1 && "
                   "jack_disconnect Velmora:out_2 system:playback_2",
                   &code);
        ASSERT_EQ(code, 0);
        EXPECT_EQ(first.Stop(), 1);
        first.Close();
    }
    EXPECT_EQ(jack.Ports().find("Velmora:"), std::string::npos);
    CAsioDevice second;
    run(second);
    EXPECT_EQ(PeersOf("Velmora:in_1"), "system:capture_2;");
    EXPECT_EQ(PeersOf("Velmora:in_2"), "system:capture_2;");
    EXPECT_EQ(PeersOf("Velmora:out_1"), "system:playback_1;");
    EXPECT_EQ(PeersOf("Velmora:out_2"), "");
    EXPECT_EQ(second.Stop(), 1);
    second.Close();
}

}  // namespace
