// Two real stations under Xvfb, each in a network namespace of this test,
// in a Layer III call whose link fails the way real links do: cut for 5 s,
// cut for 7 s, and carrying only 90 % of the codec's rate for 10 s. Each
// station sends a marked tone; what the other played tells the call's delay
// mark by mark. A few seconds after the link is whole again each direction
// is as late as before - what was late was dropped, not played late, and a
// queue that came back short was topped up - and the call carries on.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "MarkedTone.h"
#include "StationFolders.h"
#include "StationProcess.h"
#include "XDisplay.h"
#include "support/NetNamespace.h"
#include "support/StationIni.h"
#include "support/ToolsOnPath.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRate = 48000;
constexpr double kLevel = 0.25;
constexpr double kBackWithinSeconds = 5.0;  // after the link's return
constexpr double kSameDelaySeconds = 0.050;

// What happens to the link, in seconds after the call came up.
struct LinkEvent {
    const char* what;
    double from, to;
};
// The first comes once the call has settled and learnt its level.
constexpr LinkEvent kEvents[] = {{"cut for 5 s", 14, 19}, {"cut for 7 s", 31, 38}, {"90 % of the rate", 50, 60}};
constexpr double kCallSeconds = 74;

std::vector<int16_t> ReadRaw(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<int16_t> pcm(static_cast<size_t>(fs::file_size(file)) / 2);
    in.read(reinterpret_cast<char*>(pcm.data()), static_cast<std::streamsize>(pcm.size() * 2));
    return pcm;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? NAN : v[v.size() / 2];
}

// One direction: the marks the sender captured against those the receiver
// played. Around each event: the delay before it, and from when after the
// link's return every mark is within kSameDelaySeconds of it again.
void ExpectDelayComesBack(const char* direction, const marked::Tone& sent, const fs::path& played) {
    SCOPED_TRACE(direction);
    ASSERT_TRUE(fs::exists(played));
    const std::vector<double> heard = marked::Find(ReadRaw(played), 1, kRate, kLevel);
    const std::vector<marked::Delay> delays = marked::Match(sent.marks, heard);
    ASSERT_GE(delays.size(), 60u) << heard.size() << " marks heard";
    const auto between = [&](double from, double to) {
        std::vector<const marked::Delay*> out;
        for (const marked::Delay& d : delays)
            if (d.captured >= from && d.captured < to) out.push_back(&d);
        return out;
    };
    for (size_t e = 0; e < std::size(kEvents); ++e) {
        const LinkEvent& ev = kEvents[e];
        SCOPED_TRACE(ev.what);
        std::vector<double> before;
        for (const marked::Delay* d : between(ev.from - 5.0, ev.from - 0.5)) before.push_back(d->Seconds());
        ASSERT_GE(before.size(), 5u);
        const double usual = Median(before);
        const double next = e + 1 < std::size(kEvents) ? kEvents[e + 1].from : kCallSeconds - 1.0;
        const std::vector<const marked::Delay*> after = between(ev.to, next - 0.5);
        // From the last mark off by more than the bound on, the call is as late as before.
        double backAt = ev.to, worst = 0.0, peak = 0.0;
        for (const marked::Delay* d : after) {
            const double off = std::fabs(d->Seconds() - usual);
            peak = std::max(peak, d->Seconds() - usual);
            if (off > kSameDelaySeconds) backAt = d->captured;
            if (d->captured >= ev.to + kBackWithinSeconds) worst = std::max(worst, off);
        }
        const size_t settled = between(ev.to + kBackWithinSeconds, next - 0.5).size();
        std::printf("%s, %s: delay %.0f ms before, at most %+.0f ms after; back within %.0f ms %.1f s after the "
                    "link's return, then off by %.0f ms at most over %zu marks\n",
                    direction, ev.what, usual * 1000, peak * 1000, kSameDelaySeconds * 1000, backAt - ev.to,
                    worst * 1000, settled);
        EXPECT_GE(settled, 5u) << "the call did not carry on";
        EXPECT_LE(worst, kSameDelaySeconds);
        EXPECT_LE(backAt - ev.to, kBackWithinSeconds);
    }
}

}  // namespace

TEST(LinkOutageTest, DelayComesBackAfterOutagesAndTooLittleBandwidth) {
    if (!kPlainBuild) GTEST_SKIP() << kPlainBuildOnly;
    CXDisplay x;
    SKIP_WITHOUT_DISPLAY(x);
    const char* source = ScriptSourceDir();
    if (!source) GTEST_SKIP() << "python3 not available";
    CTestNetwork net("ab");
    if (!net.IsUp()) GTEST_SKIP() << net.Why();

    const int ripPort = 4700, tcpPort = 5003;  // each station has a network of its own
    const fs::path root = StationRoot("outage");
    const fs::path a = StationFolder(root, "a"), b = StationFolder(root, "b");
    std::ofstream(a / "Velmora.Ini") << TcpStationIni(ripPort, tcpPort, "Studio A");
    std::ofstream(b / "Velmora.Ini") << TcpStationIni(ripPort, tcpPort, "Studio B", kAnswersInKind);
    const marked::Tone toneA = marked::Make(kCallSeconds + 60, kRate, kLevel, 1);
    const marked::Tone toneB = marked::Make(kCallSeconds + 60, kRate, kLevel, 2);
    for (const auto& [dir, tone] : {std::pair{a, &toneA}, std::pair{b, &toneB}})
        std::ofstream(dir / "tone.raw", std::ios::binary)
            .write(reinterpret_cast<const char*>(tone->pcm.data()), static_cast<std::streamsize>(tone->pcm.size() * 2));
    const auto device = [](const char* name, const fs::path& dir) {
        return std::string(name) + ",source=" + (dir / "tone.raw").string() + ",sink=" + (dir / "played.raw").string() +
               ",sink_seconds=" + std::to_string(static_cast<int>(kCallSeconds) + 30);
    };
    const pid_t stationA = StartStationIn(net, 'a', a, device("Virtual A", a));
    const pid_t stationB = StartStationIn(net, 'b', b, device("Virtual B", b));

    // Layer III, 128 kbit/s, 48 kHz mono, connection type 10.
    const std::string cmd = "ip netns exec " + net.Name('a') + " python3 '" + source +
                            "/tests/app/rip_call_through.py' " + std::to_string(ripPort) + " " + net.AddressText('b') +
                            " " + std::to_string(tcpPort) + " 64 128000 48000 10 10 " +
                            std::to_string(static_cast<int>(kCallSeconds)) + " '" + a.string() + "' '" + b.string() +
                            "'";
    FILE* script = popen(cmd.c_str(), "r");
    ASSERT_NE(script, nullptr);
    char line[512];
    bool up = false;
    std::string output;
    while (!up && std::fgets(line, sizeof line, script)) {
        output += line;
        up = std::string(line).rfind("UP", 0) == 0;
    }
    if (up) {
        const auto start = std::chrono::steady_clock::now();
        const auto at = [&](double seconds) {
            // Real time: the link changes while the call runs.
            std::this_thread::sleep_until(start + std::chrono::milliseconds(static_cast<int>(seconds * 1000)));
        };
        for (const LinkEvent& ev : kEvents) {
            at(ev.from);
            const bool cut = std::string(ev.what).rfind("cut", 0) == 0;
            EXPECT_TRUE(cut ? net.CutLink('a', true) : net.ShapeLink('a', "115200bit")) << ev.what;
            at(ev.to);
            EXPECT_TRUE(cut ? net.CutLink('a', false) : net.ShapeLink('a', "")) << ev.what;
        }
    }
    while (std::fgets(line, sizeof line, script)) output += line;
    const int status = pclose(script);
    std::printf("%s", output.c_str());
    StopStation(stationA);
    StopStation(stationB);
    ASSERT_TRUE(up) << output;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_FALSE(fs::exists(a / "ERRORLOG.TXT"));
    EXPECT_FALSE(fs::exists(b / "ERRORLOG.TXT"));

    ExpectDelayComesBack("A to B", toneA, b / "played.raw");
    ExpectDelayComesBack("B to A", toneB, a / "played.raw");
    if (!HasFailure()) fs::remove_all(root);
}
