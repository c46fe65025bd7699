// Two real stations under Xvfb. Station A is probed as an attacker on the
// network would probe it (hostile_station.py); afterwards it must still
// answer a normal call from station B with audio both ways, show at most one
// error box of a kind, and close on request within two seconds.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "StationProcess.h"
#include "StationWindowClose.h"
#include "XDisplay.h"
#include "support/ToolsOnPath.h"
#include "support/StationIni.h"
#include "support/PollUntil.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kPatience = std::chrono::seconds(30);
// The window leaves the screen before the closing work starts, in every build.
constexpr auto kCloseWithin = std::chrono::seconds(2);
const StationEnv kAssertsFatal{{{"VELMORA_TOOLKIT_ASSERTS_FATAL", "1"}}, {}};

// Goertzel power of one frequency in every step-th sample.
double Power(const std::vector<int16_t>& s, size_t step, double hz, double rate) {
    const double c = 2 * std::cos(2 * M_PI * hz / rate);
    double q1 = 0, q2 = 0;
    for (size_t i = 0; i < s.size(); i += step) {
        const double q0 = c * q1 - q2 + s[i];
        q2 = q1;
        q1 = q0;
    }
    return q1 * q1 + q2 * q2 - c * q1 * q2;
}

// The played audio holds the far station's tone well above the near one's,
// whether the device played one channel or two. Empty when it does, else
// what was found.
std::string PlayedTone(const fs::path& sink, double hz, double otherHz) {
    std::ifstream in(sink, std::ios::binary);
    std::vector<int16_t> s;
    int16_t v;
    while (in.read(reinterpret_cast<char*>(&v), sizeof v)) s.push_back(v);
    std::string found = std::to_string(s.size()) + " samples;";
    if (s.size() < 48000) return found;
    for (size_t channels : {1u, 2u}) {
        const double wanted = Power(s, channels, hz, 48000), other = Power(s, channels, otherHz, 48000);
        if (wanted > 100 * other) return "";
        found += " " + std::to_string(channels) + " ch: " + std::to_string(wanted) + " vs " + std::to_string(other);
    }
    return found;
}

struct HostileInputTest : ::testing::Test {
    CXDisplay m_x;
    fs::path m_root, m_a, m_b;
    int m_ripA = 0, m_callA = 0, m_ripB = 0, m_callB = 0;
    pid_t m_stationA = -1, m_stationB = -1;
    int m_socksVersion = 4;  // A's proxy listens on its remote-control port + 4 (hostile_station.py)

    void SetUp() override {
        SKIP_WITHOUT_DISPLAY(m_x);
        if (!HaveTool("python3")) GTEST_SKIP() << "python3 not available";
        const int base = 40000 + (getpid() % 2000) * 10;
        m_ripA = base, m_callA = base + 1, m_ripB = base + 2, m_callB = base + 3;
        m_root = fs::temp_directory_path() / ("velmora_hostile_" + std::to_string(getpid()));
        m_a = m_root / "a";
        m_b = m_root / "b";
        fs::create_directories(m_a);
        fs::create_directories(m_b);
        std::ofstream(m_a / "Velmora.Ini") << TcpStationIni(m_ripA, m_callA, "Studio A", kAnswersInKind)
                                          << "[Socks]\nVersion=" << m_socksVersion
                                          << "\nAddress=127.0.0.1\nPortNumber=" << m_ripA + 4 << "\n";
        std::ofstream(m_b / "Velmora.Ini") << TcpStationIni(m_ripB, m_callB, "Studio B");
        m_stationA = StartStation(m_a, "Virtual A,tone=1000,sink=" + (m_a / "played.raw").string(), kAssertsFatal);
        m_stationB = StartStation(m_b, "Virtual B,tone=440,sink=" + (m_b / "played.raw").string(), kAssertsFatal);
    }

    void TearDown() override {
        for (pid_t p : {m_stationA, m_stationB}) {
            if (p > 0) {
                kill(p, SIGKILL);
                waitpid(p, nullptr, 0);
            }
        }
        if (!HasFailure() && !m_root.empty()) fs::remove_all(m_root);
    }

    // The probe, then (unless told not to) a normal call from B that A must answer.
    int Run(const std::string& mode, bool thenCall = true) {
        const std::string cmd = "python3 '" VELMORA_SOURCE_DIR "/tests/app/hostile_station.py' " + mode + " " +
                                std::to_string(m_ripA) + " " + std::to_string(m_callA) + " " +
                                std::to_string(m_ripB) + (thenCall ? "" : " --no-call");
        const int status = std::system(cmd.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // After the input: both stations close on request, A within two seconds,
    // and each played the other's tone.
    void ExpectStationsCloseAndHeardEachOther() {
        const StationClosed a = CloseStationWindow(m_x, m_stationA);
        ASSERT_TRUE(WIFEXITED(a.status)) << "station A status " << a.status;
        EXPECT_EQ(WEXITSTATUS(a.status), 0);
        const auto ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
        std::printf("station A: window gone after %lld ms, process ended after %lld ms\n",
                    static_cast<long long>(ms(a.windowGone)), static_cast<long long>(ms(a.ended)));
        EXPECT_LE(a.windowGone, kCloseWithin) << ms(a.windowGone) << " ms";
        const StationClosed b = CloseStationWindow(m_x, m_stationB);
        ASSERT_TRUE(WIFEXITED(b.status)) << "station B status " << b.status;
        EXPECT_FALSE(fs::exists(m_a / "ERRORLOG.TXT"));
        EXPECT_FALSE(fs::exists(m_b / "ERRORLOG.TXT"));
        EXPECT_EQ(PlayedTone(m_a / "played.raw", 440, 1000), "") << "A did not play B's tone";
        EXPECT_EQ(PlayedTone(m_b / "played.raw", 1000, 440), "") << "B did not play A's tone";
    }
};

}  // namespace

TEST_F(HostileInputTest, BadRemoteRequestsAreRefusedAndTheStationStillAnswers) {
    EXPECT_EQ(Run("request"), 0);
    ScreenshotOfDisplay("hostile_request");
    EXPECT_EQ(m_x.CountWindowsOf("Error...", m_stationA), 0);
    ExpectStationsCloseAndHeardEachOther();
}

// Calls that fail on their format: answered ones end quietly (the operator
// here placed none of them), placed ones leave one box however many failed.
TEST_F(HostileInputTest, FloodsOfAbsurdFormatsLeaveOneErrorBoxAtMost) {
    EXPECT_EQ(Run("flood", false), 0);
    ScreenshotOfDisplay("hostile_flood");
    EXPECT_EQ(m_x.CountWindowsOf("Error...", m_stationA), 0);
    EXPECT_EQ(Run("flood_out", false), 0);
    EXPECT_EQ(m_x.CountWindowsOf("Error...", m_stationA), 1);  // each call failed the same way
    // The operator clicks its OK (bottom right) while the station runs on behind it.
    const unsigned long box = m_x.FindWindowOf("Error...", m_stationA);
    int width = 0, height = 0;
    ASSERT_TRUE(box && m_x.Size(box, width, height));
    const std::string click = "xdotool mousemove --window " + std::to_string(box) + " " + std::to_string(width - 45) +
                              " " + std::to_string(height - 22) + " click 1";
    ASSERT_EQ(std::system(click.c_str()), 0);
    PollUntil([&] { return m_x.CountWindowsOf("Error...", m_stationA) == 0; }, kPatience);
    EXPECT_EQ(m_x.CountWindowsOf("Error...", m_stationA), 0) << "the box took no click";
    // A second flood opens one box again, and the station closes with it open.
    EXPECT_EQ(Run("flood_out"), 0);
    EXPECT_EQ(m_x.CountWindowsOf("Error...", m_stationA), 1);
    ExpectStationsCloseAndHeardEachOther();
}

TEST_F(HostileInputTest, SlowPeersAreCutOffAfterTheStartBound) {
    EXPECT_EQ(Run("slow"), 0);
    ExpectStationsCloseAndHeardEachOther();
}

// Item by item, each probe then a normal call from B that A answers with
// audio both ways.

// A caller during a call is refused at once (nobody listens), and the call
// in progress goes on untouched.
TEST_F(HostileInputTest, SecondCallerIsRefusedAtOnceAndTheCallGoesOn) {
    EXPECT_EQ(Run("second"), 0);
    ExpectStationsCloseAndHeardEachOther();
}

// A format no codec here carries is refused: the caller's connection is
// reset, never held silent, and A answers the next call.
TEST_F(HostileInputTest, FormatsNoCodecCarriesAreRefusedWithAReset) {
    EXPECT_EQ(Run("refused"), 0);
    ExpectStationsCloseAndHeardEachOther();
}

// A SOCKS 4 proxy that grants and then streams garbage: the call ends after
// the start bound with 10060, its text shown to the control application.
TEST_F(HostileInputTest, ProxyStreamingGarbageEndsTheCallWithItsError) {
    EXPECT_EQ(Run("socks4_garbage"), 0);
    ExpectStationsCloseAndHeardEachOther();
}

struct HostileSocks5Test : HostileInputTest {
    HostileSocks5Test() { m_socksVersion = 5; }
};

// A SOCKS 5 proxy that never answers the connect request, and one that hangs
// up in the middle of its reply: each failure reports its error and text.
TEST_F(HostileSocks5Test, StalledOrBrokenRepliesReportTheirErrors) {
    EXPECT_EQ(Run("socks5_stall", false), 0);
    EXPECT_EQ(Run("socks5_hangup"), 0);
    ExpectStationsCloseAndHeardEachOther();
}

// Layer III with two channels at 8 kbit/s, less than the encoder's 8 kbit/s a
// channel: each such call A places ends with a text, never connected and
// silent; one channel at 8 kbit/s and two at 16 kbit/s send frames mpg123
// decodes to A's tone; then A answers B as usual.
TEST_F(HostileInputTest, LayerThreeRatesTheEncoderCannotRunAreRefusedWithAText) {
    if (!HaveTool("mpg123")) GTEST_SKIP() << "mpg123 missing";
    const std::string cmd = "python3 '" VELMORA_SOURCE_DIR "/tests/app/layer3_low_rates.py' " +
                            std::to_string(m_ripA) + " " + std::to_string(m_callA) + " " + std::to_string(m_ripB);
    const int status = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << cmd;
    ExpectStationsCloseAndHeardEachOther();
}
