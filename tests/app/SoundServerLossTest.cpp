// A sound server that dies in the middle of a call: the real program (its
// main window in this test's child) answers a call from the far end written
// from the wire format, the test kills the server the call plays through,
// and the station must end the call within a second with a status line
// that names the lost device, its lights dark and its meters down. Once the
// server is back, the next call must carry the tone both ways, with no
// restart of the program. One case per kind of server; a kind is one row.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DialogDriver.h"
#include "MainWindowInChild.h"
#include "SoundServerRoads.h"
#include "XDisplay.h"
#include "audio/DeviceStallWatch.h"
#include "support/PollUntil.h"
#include "support/FreePorts.h"
#include "support/JackServer.h"
#include "support/JackTonePlayer.h"
#include "support/PipeWireServer.h"
#include "support/PulseServer.h"
#include "support/TempDir.h"
#include "support/ToolsOnPath.h"
#include "support/WaveDeviceIds.h"
#include "ui/IndicatorLight.h"
#include "ui/LevelMeter.h"
#include "ui/MainDlg.h"
#include "ui/pages/PageTraits.h"
#include "ui/pages/PhonebookPage.h"

namespace fs = std::filesystem;
using namespace DialogDriver;
using Clock = std::chrono::steady_clock;

namespace {

// A server a call plays through: started (with a 700 Hz source the station
// captures) and started again after a kill, the station's device keys on
// it and the names the station gives its devices there, and what the
// server played of the next call.
class CCallServer {
public:
    virtual ~CCallServer() = default;
    virtual const char* Tools() const = 0;
    // The server with its source; false when it did not come up.
    virtual bool Start(const fs::path& dir) = 0;
    virtual void Kill() = 0;
    // The server stops for a while and goes on, as on a machine under load.
    virtual void Freeze(bool frozen) = 0;
    // Station B's device keys on this server; empty when the device is
    // missing here. Known while the server runs.
    virtual std::string Keys() = 0;
    virtual std::vector<std::string> DeviceNames() const = 0;
    // Listening to what the station plays, for the next call.
    virtual bool Listen(const fs::path& dir) = 0;
    // What the server played of the call (stops listening).
    virtual std::vector<int16_t> Played(int* channels) = 0;
    // What the server itself lost in the next call, which the station is
    // excused (see JudgeLastSeconds), given when the processors stood still
    // meanwhile; none: nothing is.
    virtual std::optional<ServerLosses> ExcusableLosses(const std::vector<CMachinePauseWatch::Pause>&) {
        return std::nullopt;
    }
    // Seconds of the far end's 1000 Hz at half scale the server played.
    double PlayedSeconds() {
        int channels = 2;
        const std::vector<int16_t> pcm = Played(&channels);
        return SecondsWithTone(pcm, channels, 1000.0, kHalfScale);
    }
    // In the station's child: what stays the test's own.
    virtual void LeaveToParent() {}
};

// A server that speaks PulseAudio's protocol (PulseAudio itself, or
// PipeWire's face of it) with the steady source and the null sink.
template <class Server>
class CPulseProtocolCallServer : public CCallServer {
public:
    bool Start(const fs::path& dir) override {
        return m_pulse.Start(dir.string()) && PlaySteadySource(m_source, (dir / "tone.log").string());
    }
    void Kill() override {
        m_monitor.Stop();
        m_heardSource.Stop();
        m_source.Stop();
        m_pulse.Kill();
    }
    void Freeze(bool frozen) override { m_pulse.Freeze(frozen); }
    bool Listen(const fs::path& dir) override {
        m_recording = dir / "monitor.raw";
        return m_monitor.Start(m_recording);
    }
    std::vector<int16_t> Played(int* channels) override {
        *channels = 2;
        return m_monitor.Recorded();
    }
    std::vector<std::string> DeviceNames() const override { return m_names; }

protected:
    Server m_pulse;
    CPeerProcess m_source;
    CMonitorRecording m_monitor, m_heardSource;
    fs::path m_recording;
    std::vector<std::string> m_names;  // output first, then input
};

class CPulseCallServer : public CPulseProtocolCallServer<CPulseServer> {
public:
    const char* Tools() const override { return "pulseaudio pactl parec sox pacat"; }
};

template <class Base>
class CEndpointsOf : public Base {
public:
    std::string Keys() override {
        const int input = PulseIndex("sources", kSteadySource), output = PulseIndex("sinks", CPulseServer::kSink);
        const std::vector<std::string> sinks = CPulseServer::Descriptions("sinks"),
                                       sources = CPulseServer::Descriptions("sources");
        if (input < 0 || output < 0 || output >= static_cast<int>(sinks.size()) ||
            input >= static_cast<int>(sources.size()))
            return {};
        this->m_names = {sinks[static_cast<size_t>(output)], sources[static_cast<size_t>(input)]};
        return "[Audio]\nInterface=3\n[CoreAudio]\nInput=" + std::to_string(input) + "\nOutput=" +
               std::to_string(output) + "\n";
    }
};

using CPulseEndpoints = CEndpointsOf<CPulseCallServer>;

// PipeWire with its session manager and its PulseAudio face. On a loaded
// machine it now and then loses a whole cycle for every client at once: a
// recorder of its own hears the steady source beside the station.
class CPipeWireCallServer : public CPulseProtocolCallServer<CPipeWireServer> {
public:
    const char* Tools() const override { return "pipewire wireplumber pipewire-pulse dbus-daemon pactl parec sox pacat"; }
    bool Listen(const fs::path& dir) override {
        return CPulseProtocolCallServer::Listen(dir) && m_heardSource.Start(dir / "source.raw", kSteadySource);
    }
    std::optional<ServerLosses> ExcusableLosses(const std::vector<CMachinePauseWatch::Pause>&) override {
        const std::vector<int16_t> source = m_heardSource.Recorded();
        return ServerLostBlocks(source, m_heardSource.Times());
    }
};
using CPipeWireEndpoints = CEndpointsOf<CPipeWireCallServer>;

class CAlsaPulseDevice : public CPulseCallServer {
public:
    std::string Keys() override {
        // Station B has no virtual device: its WAVE numbers are ALSA's alone.
        // They are read in a process of their own: a process that has used
        // PulseAudio (ALSA's pulse plugin does) leaves its forks unable to.
        const fs::path ids = fs::temp_directory_path() / ("velmora-wave-ids-" + std::to_string(getpid()));
        const pid_t reader = fork();
        if (reader == 0) {
            const int input = WaveInId("pulse"), output = WaveOutId("pulse");
            WAVEOUTCAPSA out;
            WAVEINCAPSA in;
            if (input < 0 || output < 0 || waveOutGetDevCapsA(static_cast<UINT>(output), &out, sizeof out) != 0 ||
                waveInGetDevCapsA(static_cast<UINT>(input), &in, sizeof in) != 0)
                _exit(1);
            std::ofstream(ids) << input << " " << output << "\n" << out.szPname << "\n" << in.szPname << "\n";
            _exit(0);
        }
        const int status = WaitForChild(reader, std::chrono::seconds(60));
        std::ifstream file(ids);
        int input = -1, output = -1;
        std::string outName, inName;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !(file >> input >> output)) return {};
        file.ignore(1);
        std::getline(file, outName);
        std::getline(file, inName);
        fs::remove(ids);
        m_names = {outName, inName};
        return "[Audio]\nInterface=1\n[Rec]\nCard=" + std::to_string(input) + "\n[Play]\nCard=" +
               std::to_string(output) + "\n";
    }
};

// jackd on the dummy driver; a tone player patched to the station's ports
// once they exist plays 700 Hz into them and hears its left output. A cycle
// the server told its clients was missed while a processor stood still is
// the machine's, as in the tone matrix.
class CJackCallServer : public CCallServer {
public:
    const char* Tools() const override { return "jackd jack_wait"; }
    bool Start(const fs::path& dir) override { return m_jack.Start((dir / "jackd.log").string()); }
    void Kill() override {
        m_stopPatching.store(true, std::memory_order_release);
        if (m_patch.joinable()) m_patch.join();
        m_jack.Kill();
    }
    void Freeze(bool frozen) override { m_jack.Freeze(frozen); }
    // JACK is the only ASIO driver: number 0.
    std::string Keys() override { return "[Audio]\nInterface=2\n[ASIO]\nCard=0\nInput=0\nOutput=0\n"; }
    std::vector<std::string> DeviceNames() const override { return {"JACK"}; }
    void LeaveToParent() override { m_jack.LeaveToParent(); }
    bool Listen(const fs::path&) override {
        m_player = std::make_unique<CJackTonePlayer>();
        m_stopPatching.store(false, std::memory_order_release);
        m_patch = std::thread([this] {
            m_patched = m_player->Start({"Velmora:in_1", "Velmora:in_2"}, 700.0, 0.5, std::chrono::seconds(90),
                                        "Velmora:out_1");
            // Ports the station left behind while its server hung may be the
            // ones patched first; they go once the call opens its own.
            if (m_patched) m_player->KeepPatched(m_stopPatching);
        });
        return true;
    }
    std::vector<int16_t> Played(int* channels) override {
        m_stopPatching.store(true, std::memory_order_release);
        if (m_patch.joinable()) m_patch.join();
        EXPECT_TRUE(m_patched) << m_player->Error();
        *channels = 1;
        return m_player->Heard();
    }
    std::optional<ServerLosses> ExcusableLosses(const std::vector<CMachinePauseWatch::Pause>& held) override {
        ServerLosses losses;
        if (m_player) losses.NoteMissedCycles(m_player->Xruns(), held);
        return losses;
    }
    ~CJackCallServer() override {
        m_stopPatching.store(true, std::memory_order_release);
        if (m_patch.joinable()) m_patch.join();
        m_player.reset();
        m_jack.Stop();
    }

private:
    CJackServer m_jack;
    std::unique_ptr<CJackTonePlayer> m_player;
    std::thread m_patch;
    std::atomic<bool> m_stopPatching{false};
    bool m_patched = false;
};

struct ServerKind {
    const char* name;
    std::unique_ptr<CCallServer> (*make)();
};

void PrintTo(const ServerKind& k, std::ostream* os) { *os << k.name; }

template <class T>
std::unique_ptr<CCallServer> Make() {
    return std::make_unique<T>();
}

// What the window showed when a call ended, as its child wrote it down.
struct CallEnd {
    int64_t atNs = 0;     // steady clock, shared by parent and child
    bool lightsDark = false;
    bool metersDown = false;
    std::string status;
};

CallEnd ReadCallEnd(const fs::path& file) {
    std::ifstream in(file);
    CallEnd e;
    int lights = 0, meters = 0;
    in >> e.atNs >> lights >> meters;
    in.ignore(1);
    std::getline(in, e.status);
    e.lightsDark = lights != 0;
    e.metersDown = meters != 0;
    return e;
}

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// The window's script: for each of `calls` calls, waits for it to come up
// and to end, and writes down when it ended, the lights, the meters and the
// status line; then closes the window once the test says so.
CMainDlgHooks WatchCalls(const fs::path& marks, const std::string& shot, int calls) {
    CMainDlgHooks hooks;
    hooks.onShown = [marks, shot, calls](CMainDlg& dlg) {
        ASSERT_TRUE(WaitShownAndIdle(dlg));
        std::ofstream(marks / "up") << "up\n";
        for (int call = 1; call <= calls; ++call) {
            const std::string n = std::to_string(call);
            ASSERT_TRUE(WaitUntil([&] { return dlg.Logic().CallState() == 50; }, std::chrono::seconds(120)))
                << "call " << n << " never came up";
            const int kind = dlg.ActivePageKind();
            CPhonebookPage* page = dlg.PhonebookPage(kind);
            const PageTraits& t = page->Logic().Traits();
            auto* tx = dynamic_cast<CIndicatorLight*>(page->Control(t.transmitIndicator));
            auto* rx = dynamic_cast<CIndicatorLight*>(page->Control(t.receiveIndicator));
            auto* meter = dynamic_cast<CLevelMeter*>(page->Control(t.meter));
            ASSERT_TRUE(tx && rx && meter);
            EXPECT_TRUE(WaitUntil([&] { return rx->DisplayedState() != 0; })) << "call " << n << ": RX light dark";
            std::ofstream(marks / ("connected-" + n)) << "up\n";
            ASSERT_TRUE(WaitUntil([&] { return dlg.Logic().CallState() == 16; }, std::chrono::seconds(120)))
                << "call " << n << " never ended";
            const int64_t at = NowNs();
            auto metersDown = [&] {
                for (int bar = 0; bar < meter->Model().Bars(); ++bar)
                    if (meter->Model().Level(bar) != 0) return false;
                return true;
            };
            const bool lightsDark =
                WaitUntil([&] { return tx->DisplayedState() == 0 && rx->DisplayedState() == 0; }, std::chrono::seconds(5));
            const bool down = WaitUntil(metersDown, std::chrono::seconds(5));
            Settle();
            auto* status = dynamic_cast<wxStaticText*>(dlg.Window()->FindWindow(MainControl::kStatus));
            ASSERT_TRUE(status);
            Screenshot(dlg.Window(), shot + "-call-" + n + "-ended");
            std::ofstream(marks / ("ended-" + n)) << at << " " << lightsDark << " " << down << "\n"
                                                  << status->GetLabel().utf8_string() << "\n";
        }
        ASSERT_TRUE(WaitUntil([&] { return fs::exists(marks / "done"); }, std::chrono::seconds(120)));
        dlg.Window()->Close();
    };
    return hooks;
}

bool WaitForFile(const fs::path& file, std::chrono::seconds patience) {
    return PollUntil([&] { return fs::exists(file); }, patience);
}

class SoundServerLossTest : public ::testing::TestWithParam<ServerKind> {
protected:
    // The server, and station B's window on it answering `calls` calls; the
    // case is skipped where it cannot run, and fails when they do not come up.
    void StartServerAndStation(int calls) {
        if (!kPlainBuild) GTEST_SKIP() << kPlainBuildOnly;
        SKIP_WITHOUT_DISPLAY(m_x);
        m_server = GetParam().make();
        if (!HaveTool(std::string("python3 ") + m_server->Tools())) GTEST_SKIP() << "missing one of " << m_server->Tools();
        fs::create_directories(m_root / "b");
        fs::create_directories(m_marks);
        ASSERT_TRUE(m_server->Start(m_root)) << "the server did not come up";
        const std::string keys = m_server->Keys();
        if (keys.empty()) GTEST_SKIP() << "the server's device is not there (libasound2-plugins for ALSA's pulse)";
        const std::string ini = "[ARIP]\nPortNumber=" + std::to_string(m_rip) + "\n[TCP]\nPortNumber=" +
                                std::to_string(m_port) +
                                "\nAnswerAcceptCalls=1\nAnswerSameSettings=1\n[Main]\nNoSplash=1\nFastCPU=1\n"
                                "IDString=Studio B\n" +
                                keys;
        CCallServer* server = m_server.get();
        m_child = StartMainWindowInChild(m_root / "b", ini,
                                         WatchCalls(m_marks, std::string("server-loss-") + GetParam().name, calls),
                                         [server] {
                                             server->LeaveToParent();
                                             return unsetenv("VELMORA_VIRTUAL_AUDIO") == 0;
                                         });
        ASSERT_TRUE(WaitForFile(m_marks / "up", std::chrono::seconds(120))) << "the window never came up";
    }
    bool Started() const { return !IsSkipped() && !HasFailure(); }

    // What the station is excused in a call that ran beside m_processors.
    ServerLosses Excusable() {
        ServerLosses losses = m_server->ExcusableLosses(m_processors->Pauses()).value_or(ServerLosses{});
        losses.NotePauses(m_machine);
        losses.NoteHeldProcessors(m_processors->Pauses());
        return losses;
    }

    // Lets the window close and waits for its child.
    void CloseStation() {
        std::ofstream(m_marks / "done") << "done\n";
        EXPECT_EQ(WaitForMainWindowChild(m_child, std::chrono::seconds(60)), 0);
    }

    CXDisplay m_x;
    CTempDir m_dir;
    const fs::path m_root = m_dir.Path(), m_marks = m_root / "marks";
    const int m_port = FreeTestPort(2), m_rip = FreeTestPort(3);
    std::unique_ptr<CCallServer> m_server;
    pid_t m_child = -1;
    CMachinePauseWatch m_machine;
    std::optional<CProcessorPauseWatch> m_processors;  // while the next call runs
};

// The first call runs a while, both ways, before `lose` takes its server;
// then it must end with the lost device named, its lights dark and its
// meters down. *seconds: how long after `lose` it ended.
class SoundServerLossRoads : public SoundServerLossTest {
protected:
    bool FirstCallLosesItsServer(const std::function<void()>& lose, double* seconds);
    void NextCallCarriesTheTone();
    void KillMidCallThenCallAgain();

    const ToneCall m_call{"pcm48_type10", 48000, 10};
};

bool SoundServerLossRoads::FirstCallLosesItsServer(const std::function<void()>& lose, double* seconds) {
    std::string report;
    fs::path sent;
    // The station ends this call: no stacks of it are wanted when it does.
    std::thread first(
        [&] { WirePeerCall(m_root / "first", m_port, m_rip, m_call, kToneCallSeconds, {}, &report, &sent); });
    const bool up = WaitForFile(m_marks / "connected-1", std::chrono::seconds(120));
    if (up) std::this_thread::sleep_for(std::chrono::seconds(3));
    const int64_t lostAt = NowNs();
    lose();
    const bool ended = WaitForFile(m_marks / "ended-1", std::chrono::seconds(60));
    first.join();
    EXPECT_TRUE(up) << "the first call never came up";
    EXPECT_TRUE(ended) << "the call went on without its server";
    if (!up || !ended) return false;
    const CallEnd end = ReadCallEnd(m_marks / "ended-1");
    *seconds = static_cast<double>(end.atNs - lostAt) / 1e9;
    std::printf("%s: the call ended %.3f s after its server went; status \"%s\"; lights %s, meters %s\n",
                GetParam().name, *seconds, end.status.c_str(), end.lightsDark ? "dark" : "lit",
                end.metersDown ? "down" : "up");
    bool named = false;
    for (const std::string& name : m_server->DeviceNames())
        named = named || end.status.find("The sound device \"" + name + "\" was lost during the call.") !=
                             std::string::npos;
    EXPECT_TRUE(named) << end.status;
    EXPECT_TRUE(end.lightsDark);
    EXPECT_TRUE(end.metersDown);
    return true;
}

// The server is back: the next call plays and sends the tone again.
void SoundServerLossRoads::NextCallCarriesTheTone() {
    ASSERT_FALSE(m_server->Keys().empty());
    m_processors.emplace();
    ASSERT_TRUE(m_server->Listen(m_root));
    std::string report;
    fs::path sent;
    const bool second = WirePeerCall(m_root / "second", m_port, m_rip, m_call, kToneCallSeconds, {m_child}, &report,
                                     &sent);
    const double played = m_server->PlayedSeconds();
    const ServerLosses losses = Excusable();
    EXPECT_TRUE(second) << report;
    std::printf("the next call: the server played the caller's 1000 Hz at half scale for %.1f s of %d s\n", played,
                kToneCallSeconds);
    EXPECT_GE(played, 0.8 * kToneCallSeconds);
    if (fs::exists(sent))
        ExpectBroadcastTone(JudgeLastSeconds(ReadStereoRaw(sent), 700.0, m_call.rate, "sent", 20, 2,
                                             HungUpAt(report) > 0 ? &losses : nullptr, HungUpAt(report),
                                             ServerLosses::kSendingSeconds),
                            700.0, 80.0,
                            "what the station sent in the next call");
    ASSERT_TRUE(WaitForFile(m_marks / "ended-2", std::chrono::seconds(60)));
    const CallEnd next = ReadCallEnd(m_marks / "ended-2");
    EXPECT_EQ(next.status.find("Last error"), std::string::npos) << next.status;
}

void SoundServerLossRoads::KillMidCallThenCallAgain() {
    StartServerAndStation(2);
    if (!Started()) return;
    double seconds = 0;
    if (!FirstCallLosesItsServer([this] { m_server->Kill(); }, &seconds)) return;
    EXPECT_LE(seconds, 1.0);
    ASSERT_TRUE(m_server->Start(m_root)) << "the server did not come back";
    NextCallCarriesTheTone();
    CloseStation();
}

class SoundServerKillTest : public SoundServerLossRoads {};
TEST_P(SoundServerKillTest, AKilledServerEndsTheCallAndTheNextCallCarriesTheTone) { KillMidCallThenCallAgain(); }

// A server that stops and stays stopped (hung, or stopped by a signal for
// good) ends the call once its device has answered nothing for the bound a
// call rides out, and not before; the next call after it goes on works.
class SoundServerHangTest : public SoundServerLossRoads {
protected:
    // The bound after which a device that answers nothing counts as lost
    // (the hung server's playback, told first).
    static constexpr double kLostAfter = CDeviceStallWatch::kPlaybackLostAfterMs / 1000.0;
    // However a case ends, its server goes on before it is stopped.
    void TearDown() override {
        if (m_server) m_server->Freeze(false);
    }
};

TEST_P(SoundServerHangTest, AHungServerEndsTheCallAndTheNextCallAfterItGoesOnCarriesTheTone) {
    StartServerAndStation(2);
    if (!Started()) return;
    double seconds = 0;
    if (!FirstCallLosesItsServer([this] { m_server->Freeze(true); }, &seconds)) return;
    // Not before the bound (less the last piece a device moved before the
    // server stopped: 100 ms at most), and soon after it: a device's period
    // and the worker's pass come on top.
    EXPECT_GE(seconds, kLostAfter - 0.1);
    EXPECT_LE(seconds, kLostAfter + 0.5);
    m_server->Freeze(false);
    NextCallCarriesTheTone();
    CloseStation();
}

// Nothing of the station waits on a hung server: the window closes and the
// program ends while the server is still stopped.
TEST_P(SoundServerHangTest, TheStationClosesWhileItsServerStillHangs) {
    StartServerAndStation(1);
    if (!Started()) return;
    double seconds = 0;
    if (!FirstCallLosesItsServer([this] { m_server->Freeze(true); }, &seconds)) return;
    const auto closing = Clock::now();
    std::ofstream(m_marks / "done") << "done\n";
    const int status = WaitForMainWindowChild(m_child, std::chrono::seconds(60));
    const double closed = std::chrono::duration<double>(Clock::now() - closing).count();
    m_server->Freeze(false);
    std::printf("%s: with its server still stopped the station closed in %.2f s\n", GetParam().name, closed);
    EXPECT_EQ(status, 0);
    EXPECT_LE(closed, 5.0);
}

// A server that stops for a second, as on a machine under load, and goes
// on: the call runs its course and, judged per 10 ms block both ways, loses
// only what lies in one span around the stop, hardly longer than the stop
// itself; every block before and after it is at level.
class SoundServerStallTest : public SoundServerLossTest {
protected:
    // `comesBack`: the gap is judged too, not only that the call goes on.
    void StallForASecond(bool comesBack);
    static constexpr int kStallMs = 1000;
    // What the devices and servers take to hand audio on again after the stop.
    static constexpr int kComeBackMs = 300;
};

TEST_P(SoundServerStallTest, AServerThatStallsForASecondKeepsTheCallAndComesBackAtOnce) { StallForASecond(true); }

void SoundServerStallTest::StallForASecond(bool comesBack) {
    StartServerAndStation(1);
    if (!Started()) return;
    m_processors.emplace();
    ASSERT_TRUE(m_server->Listen(m_root));
    const ToneCall call{"pcm48_type10", 48000, 10};
    std::string report;
    fs::path sent;
    bool ranItsCourse = false;
    std::thread peer([&] {
        ranItsCourse =
            WirePeerCall(m_root / "stalled", m_port, m_rip, call, kToneCallSeconds, {m_child}, &report, &sent);
    });
    if (WaitForFile(m_marks / "connected-1", std::chrono::seconds(120))) {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        m_server->Freeze(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(kStallMs));
        m_server->Freeze(false);
    }
    peer.join();
    EXPECT_TRUE(ranItsCourse) << report;
    ASSERT_TRUE(WaitForFile(m_marks / "ended-1", std::chrono::seconds(60)));
    const CallEnd end = ReadCallEnd(m_marks / "ended-1");
    std::printf("%s stalled for 1 s: status at the end \"%s\"\n", GetParam().name, end.status.c_str());
    EXPECT_EQ(end.status.find("Last error"), std::string::npos) << end.status;
    int channels = 2;
    const std::vector<int16_t> played = m_server->Played(&channels);
    const double playedEndsAt = WallClockSeconds();
    const std::vector<int16_t> heard = fs::exists(sent) ? ReadStereoRaw(sent) : std::vector<int16_t>();
    // Away from the stop, a block lost where the machine held the server
    // or the station is excused, as in the tone matrix.
    const ServerLosses losses = Excusable();
    const ToneGaps out = GapsPerBlock(played, channels, 1000.0, kHalfScale, 48000,
                                      BlocksNear(losses, played.size() / static_cast<size_t>(channels), playedEndsAt));
    const ToneGaps in = GapsPerBlock(heard, 2, 700.0, kHalfScale, 48000,
                                     HungUpAt(report) > 0 ? BlocksNear(losses, heard.size() / 2, HungUpAt(report),
                                                                       ServerLosses::kSendingSeconds)
                                                          : std::vector<bool>());
    std::printf("of the %d s call, per 10 ms block: the server played the far end's tone over %.2f s, %d blocks off "
                "level in %d stretches over %d ms, the longest %d ms; the far end heard the station's source over %.2f "
                "s, %d blocks off level in %d stretches over %d ms, the longest %d ms\n",
                kToneCallSeconds, out.seconds, out.offBlocks, out.stretches, out.spanMs, out.longestMs, in.seconds,
                in.offBlocks, in.stretches, in.spanMs, in.longestMs);
    std::printf("excused near a loss of the server's or a pause: %d blocks played, %d sent\n", out.excusedBlocks,
                in.excusedBlocks);
    // Both ways the tone at its level for most of the call.
    EXPECT_GE(out.seconds - out.offBlocks / 100.0, 0.8 * kToneCallSeconds) << "played";
    EXPECT_GE(in.seconds - in.offBlocks / 100.0, 0.8 * kToneCallSeconds) << "sent";
    if (!comesBack) return CloseStation();
    // Whatever is off level lies around the stop: a block at either edge of
    // it may be cut apart from the rest by one that carried the tone.
    EXPECT_LE(out.spanMs, kStallMs + kComeBackMs) << "played";
    EXPECT_LE(in.spanMs, kStallMs + kComeBackMs) << "sent";
    CloseStation();
}

std::string KindName(const ::testing::TestParamInfo<ServerKind>& i) { return i.param.name; }

const auto kEveryKind = ::testing::Values(ServerKind{"EndpointsOnPulseAudio", &Make<CPulseEndpoints>},
                                          ServerKind{"WaveOnAlsasPulseDevice", &Make<CAlsaPulseDevice>},
                                          ServerKind{"AsioOnJackd", &Make<CJackCallServer>});
INSTANTIATE_TEST_SUITE_P(Servers, SoundServerStallTest,
                         ::testing::Values(ServerKind{"AsioOnJackd", &Make<CJackCallServer>}), KindName);

// Endpoints on PulseAudio and WAVE on ALSA's pulse device, stalled for a
// second: the call goes on. How soon and how cleanly it comes back is held
// back, to be run with --gtest_also_run_disabled_tests. WAVE: in some runs
// the device takes no audio for about two seconds more after the stop
// (after the underrun the stop left, a stream ALSA's pulse plugin starts
// again plays nothing for that long, in a plain ALSA client too), and what
// it sends loses a 10 ms block now and then. Endpoints: beside a build,
// what the station plays loses a second stretch of about 60 ms some 11 s
// after the stop.
class SoundServerStallKeepsTheCallTest : public SoundServerStallTest {};
TEST_P(SoundServerStallKeepsTheCallTest, AServerThatStallsForASecondKeepsTheCall) { StallForASecond(false); }
TEST_P(SoundServerStallKeepsTheCallTest, DISABLED_AServerThatStallsForASecondKeepsTheCallAndComesBackAtOnce) {
    StallForASecond(true);
}
INSTANTIATE_TEST_SUITE_P(Servers, SoundServerStallKeepsTheCallTest,
                         ::testing::Values(ServerKind{"EndpointsOnPulseAudio", &Make<CPulseEndpoints>},
                                           ServerKind{"WaveOnAlsasPulseDevice", &Make<CAlsaPulseDevice>}),
                         KindName);
INSTANTIATE_TEST_SUITE_P(Servers, SoundServerKillTest, kEveryKind, KindName);
INSTANTIATE_TEST_SUITE_P(Servers, SoundServerHangTest, kEveryKind, KindName);

// PipeWire killed under endpoint calls: the call ends at once with the
// device named, and the next call plays clean, excused what the server
// itself lost in it.
class PipeWireKillTest : public SoundServerKillTest {};
TEST_P(PipeWireKillTest, AKilledServerEndsTheCallAndTheNextCallCarriesTheTone) { KillMidCallThenCallAgain(); }
INSTANTIATE_TEST_SUITE_P(Servers, PipeWireKillTest,
                         ::testing::Values(ServerKind{"EndpointsOnPipeWire", &Make<CPipeWireEndpoints>}), KindName);

}  // namespace
