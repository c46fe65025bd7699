// The real program on each sound server, set up only through the keys the
// README names, answers calls from a second station over TCP (PCM, 48 kHz
// stereo): the caller must hear the server's tone for most of each call and
// at its level, and the server must get the caller's tone.
//   endpoints: a PulseAudio server, module-sine-source as input, a null sink
//              as output (its monitor recorded with parec);
//   WAVE:      ALSA's pulse device on such a server, a steady source as input;
//   ASIO:      a JACK server on the dummy driver, two calls in a row, the
//              station's ports patched to a tone player and a listener in the
//              first only.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "MarkedTone.h"
#include "PlayedTone.h"
#include "SoundServerRoads.h"
#include "StationProcess.h"
#include "XDisplay.h"
#include "platform/WaveApi.h"
#include "support/FreePorts.h"
#include "support/JackServer.h"
#include "support/JackTonePlayer.h"
#include "support/PeerProcess.h"
#include "support/PipeWireServer.h"
#include "support/PulseServer.h"
#include "support/TempDir.h"
#include "support/PollUntil.h"
#include "support/StationIni.h"
#include "support/WaveDeviceIds.h"

namespace fs = std::filesystem;

namespace {

// Variables added to a station's environment.
using Environment = std::vector<std::pair<std::string, std::string>>;
constexpr int kHoldSeconds = 20;

struct SoundServerCallTest : ::testing::Test {
    void SetUp() override {
        SKIP_WITHOUT_DISPLAY(CXDisplay());
        if (!HaveTool("python3")) GTEST_SKIP() << "python3 not available";
        fs::create_directories(m_a);
        fs::create_directories(m_b);
        std::ofstream(m_a / "Velmora.Ini") << TcpStationIni(m_ripA, FreeTestPort(1), "Studio A");
    }
    void TearDown() override {
        if (m_stationB > 0) StopStation(m_stationB);
    }

    // Station B with these [Audio] and device keys, on no virtual device of
    // its own, with `extra` added to its environment.
    void StartB(const std::string& deviceKeys, Environment extra = {}) {
        std::ofstream(m_b / "Velmora.Ini") << "[ARIP]\nPortNumber=" << m_ripB << "\n[TCP]\nPortNumber=" << m_portB
                                           << "\nAnswerAcceptCalls=1\nAnswerSameSettings=1\n"
                                              "[Main]\nNoSplash=1\nFastCPU=1\nIDString=Studio B\n"
                                           << deviceKeys;
        StationEnv env;
        env.extra = std::move(extra);
        env.extra.emplace_back("VELMORA_VIRTUAL_AUDIO", "");
        m_stationB = StartStation(m_b, "", env);
    }

    // One call from A to B, held kHoldSeconds; true when the control script
    // saw it come up and end. What A played is in played.raw afterwards.
    bool Call() {
        fs::remove(m_a / "played.raw");
        const pid_t stationA = StartStation(m_a, "Virtual A,tone=1000,level=0.5,sink=" + (m_a / "played.raw").string() +
                                                     ",sink_seconds=60");
        const std::string cmd = "python3 '" VELMORA_SOURCE_DIR "/tests/app/rip_two_stations.py' " +
                                std::to_string(m_ripA) + " " + std::to_string(m_portB) + " 1 1536000 48000 20 " +
                                std::to_string(kHoldSeconds) + " " + std::to_string(m_ripB);
        const int status = RunControlScript(cmd, {stationA, m_stationB});
        PollUntil([&] { return fs::exists(m_a / "played.raw"); }, std::chrono::seconds(10));
        StopStation(stationA);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 && fs::exists(m_a / "played.raw");
    }

    // A heard hz at half scale for at least 80 % of the call.
    void ExpectCallerHeard(double hz, const char* what) {
        const double seconds = SecondsWithTone(m_a / "played.raw", hz, kHalfScale);
        std::printf("caller heard %s (%.0f Hz at half scale) for %.1f s of the %d s call\n", what, hz, seconds,
                    kHoldSeconds);
        EXPECT_GE(seconds, 0.8 * kHoldSeconds) << what;
    }

    CTempDir m_dir;
    fs::path m_a = fs::path(m_dir.Path()) / "a", m_b = fs::path(m_dir.Path()) / "b";
    int m_ripA = FreeTestPort(0), m_portB = FreeTestPort(2), m_ripB = FreeTestPort(3);
    pid_t m_stationB = -1;
};

// Loads the sine source (700 Hz at half scale, handed over in pieces of
// seconds) and makes it the server's default source.
bool LoadSineSource() {
    int code = -1;
    RunCommand("pactl load-module module-sine-source source_name=velmora_sine rate=48000 frequency=700 > /dev/null && "
               "pactl set-default-source velmora_sine",
               &code);
    return code == 0;
}

// The operator patches the steady source's monitor to the station's JACK
// inputs on PipeWire once the call brings them up; its outputs find the null
// sink, the first physical playback ports, by themselves.
void PatchStationToSteadySource() {
    const bool up = PollUntil([] { return RunCommand("pw-link -i 2>/dev/null").find("Velmora:in_2") != std::string::npos; },
                              std::chrono::seconds(30));
    ASSERT_TRUE(up) << RunCommand("pw-link -io 2>&1");
    int left = -1, right = -1;
    RunCommand("pw-link velmora_tone:monitor_FL Velmora:in_1 2>&1", &left);
    RunCommand("pw-link velmora_tone:monitor_FR Velmora:in_2 2>&1", &right);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, 0);
}

TEST_F(SoundServerCallTest, WaveOnAlsasPulseDevice) {
    if (!HaveTool("pulseaudio pactl parec")) GTEST_SKIP() << "pulseaudio, pactl or parec missing (tools/setup-debian.sh installs them)";
    if (!HaveTool("sox pacat")) GTEST_SKIP() << "sox or pacat missing";
    CPulseServer pulse;
    ASSERT_TRUE(pulse.Start(m_dir.Path())) << pulse.Log();
    CPeerProcess tone;
    ASSERT_TRUE(PlaySteadySource(tone, m_dir.File("tone.log"))) << pulse.Log();
    // Station B has no virtual device: its WAVE numbers are ALSA's alone,
    // as this process sees them.
    const int card = WaveInId("pulse");
    if (card < 0) GTEST_SKIP() << "ALSA has no pulse device (libasound2-plugins)";
    CMonitorRecording monitor;
    ASSERT_TRUE(monitor.Start(m_dir.File("monitor.raw")));
    StartB("[Audio]\nInterface=1\n[Rec]\nCard=" + std::to_string(card) + "\n[Play]\nCard=" + std::to_string(card) + "\n");
    ASSERT_TRUE(Call());
    ExpectCallerHeard(700.0, "the steady source through ALSA");
    const double played = monitor.SecondsOf(1000.0);
    std::printf("the null sink got the caller's 1000 Hz through ALSA for %.1f s\n", played);
    EXPECT_GE(played, 0.8 * kHoldSeconds);
}

TEST_F(SoundServerCallTest, JackPortsPatchedInTheFirstCallCarryTheSecond) {
    if (!HaveTool("jackd jack_lsp jack_wait")) GTEST_SKIP() << "jackd, jack_lsp or jack_wait missing (tools/setup-debian.sh installs them)";
    CJackServer jack;
    ASSERT_TRUE(jack.Start(m_dir.File("jackd.log"))) << jack.Log();
    // JACK is the only driver: number 0.
    StartB("[Audio]\nInterface=2\n[ASIO]\nCard=0\nInput=0\nOutput=0\n");
    // The operator patches the station's inputs to a 700 Hz player, and its
    // left output to a listener, once the first call brings the ports up,
    // and never again.
    CJackTonePlayer player;
    std::thread patch([&] {
        EXPECT_TRUE(player.Start({"Velmora:in_1", "Velmora:in_2"}, 700.0, 0.5, std::chrono::seconds(60), "Velmora:out_1"))
            << player.Error();
    });
    const bool first = Call();
    patch.join();
    ASSERT_TRUE(first);
    ExpectCallerHeard(700.0, "the JACK input in the first call");
    const double firstHeard = SecondsWithTone(player.Heard(), 1, 1000.0, kHalfScale);
    ASSERT_TRUE(Call());
    ExpectCallerHeard(700.0, "the JACK input in the second call");
    const double bothHeard = SecondsWithTone(player.Heard(), 1, 1000.0, kHalfScale);
    std::printf("the JACK output played the caller's 1000 Hz at half scale for %.1f s, then %.1f s\n", firstHeard,
                bothHeard - firstHeard);
    EXPECT_GE(firstHeard, 0.8 * kHoldSeconds);
    EXPECT_GE(bothHeard - firstHeard, 0.8 * kHoldSeconds);
    std::printf("%s", RunCommand("jack_lsp -c 2>&1").c_str());
}

class WirePeerCallTest : public SoundServerCallTest {
protected:
    // Calls station B from the wire peer for `seconds`; what B sent is in
    // m_sent, and the peer's report in m_report.
    bool PeerCall(const ToneCall& c, int seconds = kToneCallSeconds) {
        return WirePeerCall(fs::path(m_dir.Path()) / "peer", m_portB, m_ripB, c, seconds, {m_stationB}, &m_report,
                            &m_sent);
    }

    fs::path m_sent;
    std::string m_report;
};

// A PulseAudio source that hands over its audio in pieces of two seconds
// (the server's sine source): the station sends every piece into the call,
// and plays the caller at the null sink.
TEST_F(WirePeerCallTest, EndpointsOfAPulseServerWithALongFragmentSource) {
    if (!HaveTool("pulseaudio pactl parec")) GTEST_SKIP() << "pulseaudio, pactl or parec missing (tools/setup-debian.sh installs them)";
    CPulseServer pulse;
    ASSERT_TRUE(pulse.Start(m_dir.Path())) << pulse.Log();
    ASSERT_TRUE(LoadSineSource()) << pulse.Log();
    const int input = PulseIndex("sources", "velmora_sine"), output = PulseIndex("sinks", CPulseServer::kSink);
    ASSERT_GE(input, 0);
    ASSERT_GE(output, 0);
    CMonitorRecording monitor;
    ASSERT_TRUE(monitor.Start(m_dir.File("monitor.raw")));
    StartB("[Audio]\nInterface=3\n[CoreAudio]\nInput=" + std::to_string(input) + "\nOutput=" + std::to_string(output) +
           "\n");
    ASSERT_TRUE(PeerCall(ToneCall{"pcm48_type10", 48000, 10}, kHoldSeconds));
    const double sent = SecondsWithTone(m_sent, 700.0, kHalfScale);
    const double played = monitor.SecondsOf(1000.0);
    std::printf("the station sent the sine source's 700 Hz for %.1f s, the null sink got the caller's 1000 Hz for "
                "%.1f s, both at half scale, of the %d s call\n",
                sent, played, kHoldSeconds);
    // Every piece but the first, which comes two seconds in, whole.
    EXPECT_GE(sent, kHoldSeconds - 2.5);
    EXPECT_GE(played, 0.8 * kHoldSeconds);
}

// A PulseAudio server whose log names each stream that ran dry.
struct CPulseServerTellingUnderruns : CPulseServer {
    CPulseServerTellingUnderruns() : CPulseServer(true) {}
};

class ServerCallTest : public WirePeerCallTest {
protected:
    // A server of the test's own (PulseAudio or PipeWire) with the steady
    // 700 Hz source; station B on the device keys `keysFor` gives there
    // (none: the device is missing, skipped), with `env` added, answers the
    // call c while the null sink's monitor is recorded into m_played.
    // `patch` runs beside the call, for what an operator connects once the
    // station's ports are up.
    template <typename Server>
    void CallThrough(const ToneCall& c, const std::function<std::string()>& keysFor,
                     const Environment& env = {},
                     const std::function<void()>& patch = {}) {
        if (!kPlainBuild) GTEST_SKIP() << kPlainBuildOnly;
        if (!HaveTool("pactl parec sox pacat")) GTEST_SKIP() << "pactl, parec, sox or pacat missing";
        Server server;
        ASSERT_TRUE(server.Start(m_dir.Path())) << server.Log();
        CPeerProcess source;
        ASSERT_TRUE(PlaySteadySource(source, m_dir.File("tone.log"))) << server.Log();
        const std::string keys = keysFor();
        if (keys.empty()) GTEST_SKIP() << "the server's device is not there (tools/setup-debian.sh installs it)";
        // PipeWire on a loaded machine now and then loses a whole cycle for
        // every client at once: there the station is excused the blocks it
        // lost near a loss a recorder of the server's own heard, or near a
        // cycle the server saw a node miss while a processor stood still. On
        // every server, what came near a processor held longer than a cycle
        // is excused; no other.
        m_serverLossesExcused = std::is_base_of_v<CPipeWireServer, Server>;
        m_processors.emplace();
        CMonitorRecording monitor, heardSource;
        ASSERT_TRUE(monitor.Start(m_played));
        ASSERT_TRUE(heardSource.Start(m_source, kSteadySource));
        StartB(keys, env);
        std::thread patcher([&] {
            if (patch) patch();
        });
        const bool called = PeerCall(c);
        patcher.join();
        ASSERT_TRUE(called);
        monitor.Stop();
        heardSource.Stop();
        m_playedTimes = monitor.Times();
        m_sourceTimes = heardSource.Times();
        if constexpr (std::is_base_of_v<CPipeWireServer, Server>) {
            m_dryAt = server.Underruns("Velmora");
            m_missedCycles = server.MissedCycles();
        }
        if constexpr (std::is_base_of_v<CPulseServerTellingUnderruns, Server>) {
            // The endpoints' stream, and the ALSA pulse device's.
            for (const char* name : {"Velmora playback", "ALSA Playback"})
                for (const double t : server.Underruns(name)) m_dryAt.push_back(t);
        }
    }

    // Judges what the server played (48 kHz, recorded: `played`, `channels`
    // interleaved; by default the null sink's monitor) and what B sent.
    void ExpectBothWaysClean(const ToneCall& c) { ExpectBothWaysClean(c, ReadStereoRaw(m_played), 2); }
    void ExpectBothWaysClean(const ToneCall& c, const std::vector<int16_t>& played, int channels) {
        const double floor = c.rate == 48000 ? 80.0 : 70.0;
        const bool heardSource = fs::exists(m_source);
        ServerLosses losses;
        if (m_serverLossesExcused && heardSource) losses = ServerLostBlocks(ReadStereoRaw(m_source), m_sourceTimes);
        losses.NotePauses(m_machine);
        if (m_processors) {
            losses.NoteMissedCycles(m_missedCycles, m_processors->Pauses());
            losses.NoteHeldProcessors(m_processors->Pauses());
        }
        const ServerLosses* excusable = &losses;
        ExpectBroadcastTone(JudgeLastSeconds(played, 1000.0, 48000, "played", kJudgedSeconds, channels, excusable,
                                             m_playedTimes),
                            1000.0, floor, "what the station played");
        const double hungUp = HungUpAt(m_report);
        ExpectBroadcastTone(JudgeLastSeconds(ReadStereoRaw(m_sent), 700.0, c.rate, "sent", kJudgedSeconds, 2,
                                             hungUp > 0 ? excusable : nullptr, hungUp, ServerLosses::kSendingSeconds),
                            700.0, floor, "what the station sent");
        if (heardSource)
            JudgeLastSeconds(ReadStereoRaw(m_source), 700.0, 48000, "the source, as a recorder of its own heard it");
        TellRanDry(losses, hungUp);
    }

    // The server's own log names the times the station's stream ran dry: a
    // gap on a real sound card, though a null sink may play through it. Told,
    // to read beside the judgement: PulseAudio names only some of them, and
    // PipeWire's PulseAudio face runs a stream dry on a loaded machine
    // whatever the client keeps queued.
    void TellRanDry(const ServerLosses& losses, double hungUp) const {
        if (hungUp <= 0) return;
        int inSpan = 0, unexcused = 0;
        // The far end's audio ends half a second or so before it hangs up,
        // and the stream then runs dry, after the span (which ends a second
        // before the tone does).
        const double spanEnds = hungUp - 2, spanBegins = spanEnds - kJudgedSeconds;
        for (const double t : m_dryAt) {
            if (t < spanBegins || t > spanEnds) continue;
            ++inSpan;
            if (!losses.Near(t)) ++unexcused;
        }
        std::printf("the server's stream ran dry %d times over the span judged, %d of them near a loss or a pause "
                    "of the machine\n", inSpan, inSpan - unexcused);
    }

    // Each way carried its tone at its level for most of the call.
    void ExpectBothWaysCarried() {
        const double played = SecondsWithTone(m_played, 1000.0, kHalfScale);
        const double sent = SecondsWithTone(m_sent, 700.0, kHalfScale);
        std::printf("the null sink got the caller's 1000 Hz for %.1f s, the caller the source's 700 Hz for %.1f s, "
                    "both at half scale, of the %d s call\n",
                    played, sent, kToneCallSeconds);
        EXPECT_GE(played, 0.8 * kToneCallSeconds);
        EXPECT_GE(sent, 0.8 * kToneCallSeconds);
    }

    fs::path m_played = m_dir.File("monitor.raw"), m_source = m_dir.File("source.raw");
    bool m_serverLossesExcused = false;
    std::vector<double> m_dryAt;  // the wall clock's times the server ran the station's stream dry
    std::vector<double> m_missedCycles;  // the wall clock's times the server's graph found a node late
    CMachinePauseWatch m_machine;
    std::optional<CProcessorPauseWatch> m_processors;  // once the server runs
    RecordingTimes m_playedTimes, m_sourceTimes;
};

class SoundServerToneTest : public ServerCallTest, public ::testing::WithParamInterface<ToneCall> {
protected:
    template <typename Server>
    void ToneBothWays(const std::function<std::string()>& keysFor,
                      const Environment& env = {},
                      const std::function<void()>& patch = {}) {
        CallThrough<Server>(GetParam(), keysFor, env, patch);
        if (IsSkipped() || HasFatalFailure()) return;
        ExpectBothWaysClean(GetParam());
    }
    void CallThroughPulse(const std::function<std::string()>& keysFor) {
        if (!HaveTool("pulseaudio")) GTEST_SKIP() << "pulseaudio missing";
        ToneBothWays<CPulseServerTellingUnderruns>(keysFor);
    }
};

// The server's steady source and null sink as endpoints (none: not listed).
std::string EndpointKeys() {
    const int input = PulseIndex("sources", kSteadySource), output = PulseIndex("sinks", CPulseServer::kSink);
    if (input < 0 || output < 0) return std::string();
    return "[Audio]\nInterface=3\n[CoreAudio]\nInput=" + std::to_string(input) + "\nOutput=" + std::to_string(output) +
           "\n";
}

// ALSA's device `name` for recording and playing (none: ALSA has no such
// device). Station B has no virtual device: its WAVE numbers are ALSA's alone.
std::string WaveKeys(const std::string& name) {
    const int card = WaveInId(name);
    if (card < 0) return std::string();
    return "[Audio]\nInterface=1\n[Rec]\nCard=" + std::to_string(card) + "\n[Play]\nCard=" + std::to_string(card) +
           "\n";
}

// JACK is the only ASIO driver: number 0.
std::string AsioKeys() { return "[Audio]\nInterface=2\n[ASIO]\nCard=0\nInput=0\nOutput=0\n"; }

// The HOME in which ALSA has its `pipewire` device, for this process (before
// ALSA reads its configuration here) and for the station; none without the
// plugin.
Environment PipeWireAlsaHome(const std::string& home) {
    if (!CPipeWireServer::WriteAlsaConfig(home)) return {};
    setenv("HOME", home.c_str(), 1);
    return {{"HOME", home}};
}

// The station run as pw-jack runs it; none without pw-jack.
Environment PipeWireJackLibrary() {
    const std::string path = CPipeWireServer::JackLibraryPath();
    if (path.empty()) return {};
    return {{"LD_LIBRARY_PATH", path}};
}

TEST_P(SoundServerToneTest, EndpointsOnPulseAudio) { CallThroughPulse(EndpointKeys); }

// A player that asks for five seconds of latency plays silence into the
// station's null sink from before the call to its end. Held back, to be run
// with --gtest_also_run_disabled_tests to measure: two rows at once beside a
// build, the station's stream runs dry once or twice, 10 to 16 s into the
// call, in 7 runs of 16 at 48 kHz (types 0 and 10) and 1 of 15 at
// 32 kHz (since capture asks for 20 ms pieces), and each 10 ms left
// silent brings THD+N down to 30-34 dB, while the rows without the player
// played clean in 8 runs of 8 beside it. The server's log names each
// underrun. (The sink, running 2 s periods for the recorders and the player,
// pulls nothing from a stream that joins for up to 2 s, with or without the
// player.)
TEST_P(SoundServerToneTest, DISABLED_EndpointsOnPulseAudioBesideALongLatencyPlayer) {
    if (!HaveTool("pulseaudio")) GTEST_SKIP() << "pulseaudio missing";
    CPeerProcess player;
    ToneBothWays<CPulseServerTellingUnderruns>([&] {
        EXPECT_TRUE(player.Start({"pacat", "--raw", std::string("--device=") + CPulseServer::kSink, "--rate=48000",
                                  "--channels=2", "--format=s16le", "--latency-msec=5000",
                                  "--stream-name=long latency player", "/dev/zero"},
                                 m_dir.File("player.log")));
        EXPECT_TRUE(PollUntil(
            [] { return RunCommand("pactl list sink-inputs 2>/dev/null").find("long latency player") != std::string::npos; },
            std::chrono::seconds(10)))
            << "the player never joined the sink";
        return EndpointKeys();
    });
    std::printf("the server's latencies and underruns:\n%s",
                CPulseServer::LogLines(m_dir.Path(), "Final latency|Underrun on|Implicit underrun").c_str());
}

// A JACK server on the dummy driver: the test's own client plays 700 Hz into
// the station's inputs and records its left output once the call brings the
// ports up. A client the machine holds past a cycle (the station or the
// test's own) leaves that cycle repeated both ways; the server tells every
// client of it, and the station is excused what came near such a cycle
// while a processor stood still, as on PipeWire.
TEST_P(SoundServerToneTest, AsioOnJackdDummy) {
    if (!kPlainBuild) GTEST_SKIP() << kPlainBuildOnly;
    if (!HaveTool("jackd jack_lsp jack_wait")) GTEST_SKIP() << "jackd, jack_lsp or jack_wait missing";
    CJackServer jack;
    ASSERT_TRUE(jack.Start(m_dir.File("jackd.log"))) << jack.Log();
    m_processors.emplace();
    StartB(AsioKeys());
    CJackTonePlayer player;
    std::thread patch([&] {
        EXPECT_TRUE(player.Start({"Velmora:in_1", "Velmora:in_2"}, 700.0, 0.5, std::chrono::seconds(60), "Velmora:out_1"))
            << player.Error();
    });
    const bool called = PeerCall(GetParam());
    patch.join();
    ASSERT_TRUE(called) << m_report;
    const std::vector<int16_t> heard = player.Heard();
    m_playedTimes = WallClockSeconds();
    m_missedCycles = player.Xruns();
    ExpectBothWaysClean(GetParam(), heard, 1);
}

// WAVE on ALSA's pulse device; then PipeWire's faces: its PulseAudio server
// (endpoints), ALSA's pipewire device (WAVE) and its JACK library (ASIO),
// the station's JACK ports patched to the steady source.
TEST_P(SoundServerToneTest, WaveOnAlsasPulseDevice) { CallThroughPulse([] { return WaveKeys("pulse"); }); }

// With several PipeWire servers and a build on the machine at once, a
// whole quantum or more now and then goes silent in every server at the
// same moment: in the steady source as a recorder of its own hears it, and
// in what peer tools with the station's buffer sizes play and record. The
// station is excused the blocks it lost near those, no other (see
// CallThrough).
TEST_P(SoundServerToneTest, EndpointsOnPipeWire) { ToneBothWays<CPipeWireServer>(EndpointKeys); }

// A PipeWire server set up, as a user may, never to run its graph at less
// than 2048 frames (43 ms): playback keeps more than a cycle queued.
struct CPipeWireServerOfLongCycles : CPipeWireServer {
    CPipeWireServerOfLongCycles() : CPipeWireServer(2048) {}
};
TEST_P(SoundServerToneTest, EndpointsOnPipeWireOfLongCycles) {
    ToneBothWays<CPipeWireServerOfLongCycles>(EndpointKeys);
}

TEST_P(SoundServerToneTest, WaveOnAlsasPipeWireDevice) {
    const auto home = PipeWireAlsaHome(m_dir.File("home"));
    if (home.empty()) GTEST_SKIP() << "no ALSA plugin for PipeWire";
    ToneBothWays<CPipeWireServer>([] { return WaveKeys("pipewire"); }, home);
}

TEST_P(SoundServerToneTest, AsioOnPipeWiresJack) {
    const auto jack = PipeWireJackLibrary();
    if (jack.empty()) GTEST_SKIP() << "pw-jack missing";
    ToneBothWays<CPipeWireServer>(AsioKeys, jack, PatchStationToSteadySource);
}

INSTANTIATE_TEST_SUITE_P(Calls, SoundServerToneTest,
                         ::testing::Values(ToneCall{"pcm48_type0", 48000, 0}, ToneCall{"pcm48_type10", 48000, 10},
                                           ToneCall{"pcm32_type0", 32000, 0}, ToneCall{"pcm32_type10", 32000, 10}),
                         [](const ::testing::TestParamInfo<ToneCall>& i) { return std::string(i.param.name); });

// The station on each of PipeWire's faces carries a call both ways: each
// way must carry its tone at its level for most of the call. (The matrix
// above holds the broadcast bar; a PipeWire server without real-time
// scheduling on a loaded machine still drops a period now and then.)
class PipeWireCallTest : public ServerCallTest {
protected:
    static constexpr ToneCall kCall{"pcm48_type10", 48000, 10};
};

TEST_F(PipeWireCallTest, EndpointsOfPipeWirePulse) {
    CallThrough<CPipeWireServer>(kCall, EndpointKeys);
    if (IsSkipped() || HasFatalFailure()) return;
    ExpectBothWaysCarried();
}

TEST_F(PipeWireCallTest, WaveOnAlsasPipeWireDevice) {
    const Environment home = PipeWireAlsaHome(m_dir.File("home"));
    if (home.empty()) GTEST_SKIP() << "no ALSA plugin for PipeWire";
    CallThrough<CPipeWireServer>(kCall, [] { return WaveKeys("pipewire"); }, home);
    if (IsSkipped() || HasFatalFailure()) return;
    ExpectBothWaysCarried();
}

TEST_F(PipeWireCallTest, AsioOnPipeWiresJack) {
    const Environment jack = PipeWireJackLibrary();
    if (jack.empty()) GTEST_SKIP() << "pw-jack missing";
    CallThrough<CPipeWireServer>(kCall, AsioKeys, jack, PatchStationToSteadySource);
    if (IsSkipped() || HasFatalFailure()) return;
    ExpectBothWaysCarried();
}

// A far end calling a station on PulseAudio's endpoints over a direct TCP
// link (no receive delay buffer): the station stops reading for a moment
// while its devices start, and the far end's audio meanwhile waits in the
// system's queue; once the station reads on, the link must carry the rest
// of the call, not stall till the receive time-out ends it.
TEST_F(ServerCallTest, EndpointsOnPulseAudioPlayTheFarEndForTheWholeCall) {
    if (!HaveTool("pulseaudio")) GTEST_SKIP() << "pulseaudio missing";
    CallThrough<CPulseServer>(ToneCall{"pcm48_type0", 48000, 0}, EndpointKeys);
    if (IsSkipped() || HasFatalFailure()) return;
    ExpectBothWaysCarried();
}

// A far end calls a station on PulseAudio's endpoints with a marked tone
// (connection types 0 and 10, at 48 kHz and through the converter): the
// station must play it from the first mark on, and its first sound no later
// than the call's own delay keeps the rest. Both are timed on the wall clock
// against when the far end began to send.
class CallStartTest : public ServerCallTest, public ::testing::WithParamInterface<ToneCall> {};

TEST_P(CallStartTest, EndpointsOnPulseAudioPlayTheFarEndFromTheStart) {
    if (!kPlainBuild) GTEST_SKIP() << kPlainBuildOnly;
    if (!HaveTool("pulseaudio pactl parec sox pacat")) GTEST_SKIP() << "pulseaudio, pactl, parec, sox or pacat missing";
    const ToneCall c = GetParam();
    constexpr int kSeconds = 10;
    CPulseServer pulse;
    ASSERT_TRUE(pulse.Start(m_dir.Path())) << pulse.Log();
    CPeerProcess source;
    ASSERT_TRUE(PlaySteadySource(source, m_dir.File("tone.log"))) << pulse.Log();
    const std::string keys = EndpointKeys();
    ASSERT_FALSE(keys.empty());
    CMonitorRecording monitor;
    ASSERT_TRUE(monitor.Start(m_played));
    const double recordingFrom = monitor.FirstSampleAt();
    StartB(keys);
    const marked::Tone tone = marked::Make(kSeconds + 2, c.rate, 0.5, 7);
    std::vector<int16_t> stereo;
    for (const int16_t v : tone.pcm) stereo.insert(stereo.end(), {v, v});
    ASSERT_TRUE(WirePeerCall(fs::path(m_dir.Path()) / "peer", m_portB, m_ripB, c, kSeconds, {m_stationB}, &m_report,
                             &m_sent, &stereo))
        << m_report;
    monitor.Stop();
    const double sentFrom = AudioFrom(m_report);
    ASSERT_GT(sentFrom, 0.0) << m_report;

    const std::vector<int16_t> played = ReadStereoRaw(m_played);
    const size_t block = 480;
    size_t first = 0;
    while (first + block <= played.size() / 2 &&
           std::max(FitTone(played.data(), first, block, 2, 0, marked::kToneHz, 48000).amplitude,
                    FitTone(played.data(), first, block, 2, 0, marked::kMarkHz, 48000).amplitude) < 0.25 * 32767)
        first += block;
    ASSERT_LT(first + block, played.size() / 2) << "the station played nothing";
    const double firstSound = recordingFrom + static_cast<double>(first) / 48000 - sentFrom;
    const std::vector<double> heard = marked::Find(played, 2, 48000, 0.5);
    const std::vector<marked::Delay> delays = marked::Match(tone.marks, heard);
    ASSERT_GE(delays.size(), tone.marks.size() / 2) << "too few marks heard";
    std::vector<double> late;
    for (const marked::Delay& d : delays) late.push_back(recordingFrom + d.played - (sentFrom + d.captured));
    std::sort(late.begin(), late.end());
    const double usual = late[late.size() / 2];
    // The first mark heard, at the call's delay, was sent when.
    const double firstMarkSent = recordingFrom + heard.front() - sentFrom - usual;
    std::printf("%s: first sound %.0f ms after the far end's first; the first mark heard was sent at %.2f s (the "
                "first at %.2f s); the call's delay %.0f ms (%.0f to %.0f ms over %zu marks)\n",
                c.name, firstSound * 1000, firstMarkSent, tone.marks.front(), usual * 1000, late.front() * 1000,
                late.back() * 1000, late.size());
    // The marks are found to 5 ms, the two recordings timed to 20 ms each.
    EXPECT_NEAR(firstMarkSent, tone.marks.front(), 0.05) << "the start of the far end's audio went unheard";
    // The device's lead-in silence: 50 blocks of 3 ms.
    EXPECT_LE(firstSound, usual + 0.15 + 0.05) << "the far end's first audio was held up or went unheard";
}

INSTANTIATE_TEST_SUITE_P(Calls, CallStartTest,
                         ::testing::Values(ToneCall{"start48_type0", 48000, 0}, ToneCall{"start48_type10", 48000, 10},
                                           ToneCall{"start32_type10", 32000, 10}),
                         [](const ::testing::TestParamInfo<ToneCall>& i) { return std::string(i.param.name); });

// ALSA devices with no clock of their own: the station captures from
// `null` and plays into a `file` plugin over `null`; a 20 s call must carry
// 20 s of audio each way, and the file must hold the far end's tone with no
// gap.
TEST_F(WirePeerCallTest, AlsaDevicesWithoutAClockRunAtTheirRate) {
    if (!kPlainBuild) GTEST_SKIP() << kPlainBuildOnly;
    const fs::path home = fs::path(m_dir.Path()) / "home", recording = fs::path(m_dir.Path()) / "played.raw";
    fs::create_directories(home);
    std::ofstream(home / ".asoundrc") << "pcm.velmora_file {\n  type file\n  slave.pcm \"null\"\n  file \""
                                      << recording.string()
                                      << "\"\n  format \"raw\"\n  hint { show on description \"Recorder\" }\n}\n";
    setenv("HOME", home.c_str(), 1);  // before ALSA reads its configuration in this process
    const int input = WaveInId("null"), output = WaveOutId("velmora_file");
    if (input < 0 || output < 0) GTEST_SKIP() << "ALSA lists no null device or no file plugin here";
    StartB("[Audio]\nInterface=1\n[Rec]\nCard=" + std::to_string(input) + "\n[Play]\nCard=" + std::to_string(output) +
           "\n");
    constexpr int kSeconds = 20;
    ASSERT_TRUE(PeerCall({"null_and_file", 48000, 10}, kSeconds)) << m_report;
    // The peer holds the call for the seconds it sent and half a second more.
    const double held = kSeconds + 0.5;
    const double sentSeconds = static_cast<double>(fs::file_size(m_sent)) / (48000 * 4);
    std::printf("a %.1f s call: the station sent %.2f s of audio\n", held, sentSeconds);
    EXPECT_NEAR(sentSeconds, held, 0.01 * held + 0.25);
    ASSERT_TRUE(fs::exists(recording));
    const std::vector<int16_t> played = ReadStereoRaw(recording);
    const double playedSeconds = played.size() / 2 / 48000.0;
    std::printf("the file holds %.2f s\n", playedSeconds);
    EXPECT_NEAR(playedSeconds, held, 0.01 * held + 0.5);
    const ToneQuality q = JudgeLastSeconds(played, 1000.0, 48000, "the file", 15);
    EXPECT_LE(q.worstBlockDb, 1.0) << "a gap in the file";
    EXPECT_NEAR(q.hz, 1000.0, 0.05);
}

// WAVE capture on ALSA's pulse device: the server's steady 700 Hz reaches
// the far end whole at 48 kHz and through the converter at 32 kHz, in both
// connection types; what the station sends is judged over the last 20 s,
// with what came near a pause of the whole machine or of a processor
// excused as in the tone matrix.
class WaveCaptureToneTest : public WirePeerCallTest, public ::testing::WithParamInterface<ToneCall> {
protected:
    CMachinePauseWatch m_machine;
    CProcessorPauseWatch m_processors;
};

TEST_P(WaveCaptureToneTest, SendsTheServersToneWhole) {
    if (!kPlainBuild) GTEST_SKIP() << kPlainBuildOnly;
    if (!HaveTool("pulseaudio pactl sox pacat")) GTEST_SKIP() << "pulseaudio, pactl, sox or pacat missing";
    const ToneCall c = GetParam();
    CPulseServer pulse;
    ASSERT_TRUE(pulse.Start(m_dir.Path())) << pulse.Log();
    CPeerProcess source;
    ASSERT_TRUE(PlaySteadySource(source, m_dir.File("tone.log"))) << pulse.Log();
    // Station B has no virtual device: its WAVE numbers are ALSA's alone.
    const int card = WaveInId("pulse");
    if (card < 0) GTEST_SKIP() << "ALSA has no pulse device (libasound2-plugins)";
    StartB("[Audio]\nInterface=1\n[Rec]\nCard=" + std::to_string(card) + "\n[Play]\nCard=" + std::to_string(card) +
           "\n");
    ASSERT_TRUE(PeerCall(c)) << m_report;
    const double hungUp = HungUpAt(m_report);
    ASSERT_GT(hungUp, 0.0) << m_report;
    ServerLosses pauses;
    pauses.NotePauses(m_machine);
    pauses.NoteHeldProcessors(m_processors.Pauses());
    ExpectBroadcastTone(JudgeLastSeconds(ReadStereoRaw(m_sent), 700.0, c.rate, "sent", kJudgedSeconds, 2, &pauses,
                                         hungUp, ServerLosses::kSendingSeconds),
                        700.0, c.rate == 48000 ? 80.0 : 70.0, "what the station sent");
}

INSTANTIATE_TEST_SUITE_P(Calls, WaveCaptureToneTest,
                         ::testing::Values(ToneCall{"wave48_type10", 48000, 10}, ToneCall{"wave32_type0", 32000, 0},
                                           ToneCall{"wave32_type10", 32000, 10}),
                         [](const ::testing::TestParamInfo<ToneCall>& i) { return std::string(i.param.name); });

}  // namespace
