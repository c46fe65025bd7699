// Two real stations under Xvfb call each other through the simulated ISDN
// exchange with every codec the line carries, driven through their
// remote-control ports: each call carries a tone both ways, and what each
// station played is judged for level and noise. One row per case; the rows
// of a group share one exchange and one pair of stations and run one after
// another, and the groups run side by side.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/SrcDesign.h"
#include "audio/ToneAnalysis.h"

#include "StationProcess.h"
#include "XDisplay.h"
#include "support/StationIni.h"
#include "support/ToolsOnPath.h"
#include "support/PollUntil.h"

namespace fs = std::filesystem;

namespace {

struct IsdnMatrixRow {
    const char* group;
    const char* name;
    int coding, bitRate, sampleRate, mode;
    double snrFloorDb;  // tone against everything else in what the far end played
    // A fault on the second channel towards each station: "delay,<ms>" from
    // the moment the call is up, or "slip,<bits>" once the tone has held; and
    // the blocks of the coding's a fault may cost, each blockSamples long.
    const char* fault;
    int faultBlocks, blockSamples;
};

constexpr double kToneA = 1000.0, kToneB = 440.0, kLevel = 0.25;
constexpr int kDeviceRate = 48000;
// Each call lasts until both stations have decoded the sent format this
// long on end, and the tone is judged in what they played since.
constexpr int kHoldSeconds = 3;

// One row per call. Rows of a group share one exchange and one pair of
// stations; groups run side by side. A starved sender on a loaded machine
// leaves idle fill on the line: the far end rides it out in its format.
const IsdnMatrixRow kRows[] = {
    {"Voice", "G711ALaw64k", 2, 64000, 8000, 10, 30.0, nullptr, 0, 0},
    {"Layer2At128k", "Layer2Stereo48kAt128k", 32, 128000, 48000, 20, 40.0, nullptr, 0, 0},
    {"Layer3", "Layer3Mono48kAt64k", 64, 64000, 48000, 10, 40.0, nullptr, 0, 0},
    {"Layer3", "Layer3Stereo48kAt128k", 64, 128000, 48000, 20, 40.0, nullptr, 0, 0},
    {"Layer3", "Layer3Mono24kAt64k", 64, 64000, 24000, 10, 40.0, nullptr, 0, 0},
    {"G722", "G722At64k", 8, 64000, 16000, 10, 40.0, nullptr, 0, 0},
    {"Layer2At64k", "Layer2Mono48kAt64k", 32, 64000, 48000, 10, 40.0, nullptr, 0, 0},
    {"Layer3At24kOverTwo", "Layer3Stereo24kAt128k", 64, 128000, 24000, 20, 40.0, nullptr, 0, 0},
    // The far end pairs the two channels again: a Layer II call within 48
    // frames, a Layer III call within 128 blocks (one frame a block at 48 kHz,
    // two at 24 kHz).
    {"Layer2At128kApart", "Layer2Stereo48kAt128k100ms", 32, 128000, 48000, 20, 40.0, "delay,100", 48, 1152},
    {"Layer2At128kApart", "Layer2Stereo48kAt128k300ms", 32, 128000, 48000, 20, 40.0, "delay,300", 48, 1152},
    {"Layer2At128kApart", "Layer2Stereo48kAt128kSlip", 32, 128000, 48000, 20, 40.0, "slip,3", 48, 1152},
    {"Layer3At128kApart", "Layer3Stereo48kAt128k100ms", 64, 128000, 48000, 20, 40.0, "delay,100", 128, 1152},
    {"Layer3At128kApart", "Layer3Stereo48kAt128k300ms", 64, 128000, 48000, 20, 40.0, "delay,300", 128, 1152},
    {"Layer3At128kApart", "Layer3Stereo48kAt128kSlip", 64, 128000, 48000, 20, 40.0, "slip,3", 128, 1152},
    {"Layer3At24kApart", "Layer3Stereo24kAt128k100ms", 64, 128000, 24000, 20, 40.0, "delay,100", 128, 1152},
    {"Layer3At24kApart", "Layer3Stereo24kAt128k300ms", 64, 128000, 24000, 20, 40.0, "delay,300", 128, 1152},
    {"Layer3At24kApart", "Layer3Stereo24kAt128kSlip", 64, 128000, 24000, 20, 40.0, "slip,3", 128, 1152},
};

// How long the far end's decoder may take to find the pairing of the
// channels again.
double BoundSeconds(const IsdnMatrixRow& r) {
    return static_cast<double>(r.faultBlocks) * r.blockSamples / r.sampleRate;
}

bool IsSlip(const IsdnMatrixRow& r) { return std::string(r.fault).rfind("slip", 0) == 0; }

// A decoder that lost the stream opens again with its device, which plays
// muted until the station's device-change wait (250 ms) and unmute wait
// (1000 ms) have run, then ten blocks of silence (120 ms), then the
// decoder's first frames through the converter: from the device's opening
// to the tone 1.33 s seen at Layer II 48 kHz, 1.70 s at Layer III 24 kHz.
constexpr double kDeviceRestartSeconds = 2.0;

// How long after the fault the far end may play the tone again.
double ToneBoundSeconds(const IsdnMatrixRow& r) { return BoundSeconds(r) + kDeviceRestartSeconds; }

// The capture and playback converters' gain at f for a call at another
// rate than the devices'.
double ConverterGain(int callRate, double f) {
    return callRate == kDeviceRate ? 1.0 : RoundTripGain(kDeviceRate, callRate, 1, f);
}

struct Heard {
    double toneSeconds = 0, levelDb = -200, snrDb = 0;
    // From the device's start to the first piece with the tone, and the
    // longest run of pieces without it between the first and the last.
    double firstToneSeconds = -1, lastToneSeconds = -1, longestGapSeconds = 0;
};

// What a station's device played since it last opened, in 5 ms pieces: the
// pieces that carry the tone within 3 dB (a starved line leaves pauses in
// them), and the medians of their level and noise.
Heard Judge(const fs::path& raw, int channels, double hz, double peak) {
    Heard h;
    std::ifstream in(raw, std::ios::binary);
    std::vector<int16_t> pcm(static_cast<size_t>(fs::file_size(raw)) / 2);
    in.read(reinterpret_cast<char*>(pcm.data()), static_cast<std::streamsize>(pcm.size() * 2));
    const size_t frames = pcm.size() / static_cast<size_t>(channels), piece = kDeviceRate / 200;
    std::vector<double> levels, snrs;
    size_t lastTone = 0;
    for (size_t w = 0; w + piece <= frames; w += piece) {
        const ToneFit fit = FitTone(pcm.data(), w, piece, channels, 0, hz, kDeviceRate);
        const double level = Db(fit.amplitude / peak);
        if (std::abs(level) > 3.0) continue;
        if (h.firstToneSeconds < 0) h.firstToneSeconds = static_cast<double>(w) / kDeviceRate;
        else h.longestGapSeconds = std::max(h.longestGapSeconds, static_cast<double>(w - lastTone - piece) / kDeviceRate);
        lastTone = w;
        h.lastToneSeconds = static_cast<double>(w + piece) / kDeviceRate;
        for (int ch = 0; ch < channels; ++ch) {
            const ToneFit f = FitTone(pcm.data(), w, piece, channels, ch, hz, kDeviceRate);
            levels.push_back(Db(f.amplitude / peak));
            snrs.push_back(Db(f.amplitude / std::sqrt(2.0) / std::max(f.residualRms, 1e-9)));
        }
    }
    h.toneSeconds = static_cast<double>(levels.size() / channels * piece) / kDeviceRate;
    if (levels.empty()) return h;
    std::sort(levels.begin(), levels.end());
    std::sort(snrs.begin(), snrs.end());
    h.levelDb = levels[levels.size() / 2];
    h.snrDb = snrs[snrs.size() / 2];
    return h;
}

// An exchange and two stations for one test: B answers 3412 on its first
// channel and any number on its second, so a call at 128 kbit/s dials 3412
// and 3413. Run hands the cases to the control application.
class CIsdnPair {
public:
    CIsdnPair() : m_root(fs::temp_directory_path() / ("velmora_isdn_matrix_" + std::to_string(getpid()))) {}
    ~CIsdnPair() {
        if (m_stationA > 0) StopStation(m_stationA);
        if (m_stationB > 0) StopStation(m_stationB);
        if (m_exchange > 0) {
            kill(m_exchange, SIGTERM);
            waitpid(m_exchange, nullptr, 0);
        }
    }
    const fs::path& Root() const { return m_root; }
    pid_t Exchange() const { return m_exchange; }

    bool Start() {
        const fs::path a = m_root / "a", b = m_root / "b";
        fs::create_directories(a);
        fs::create_directories(b);
        std::ofstream(m_root / "exchange.conf") << "controller 1 2 3411\ncontroller 2 2 3412 3413\n";
        std::ofstream(a / "Velmora.Ini") << IsdnStationIni(m_base, 0, "3411", 0, "Studio A", "MSN-1=\n");
        std::ofstream(b / "Velmora.Ini") << IsdnStationIni(m_base + 1, 1, "3412", 1, "Studio B", "MSN-1=\n");
        m_exchange = fork();
        if (m_exchange == 0) {
            setenv("VELMORA_ISDN_EXCHANGE", m_socket.c_str(), 1);
            execl(VELMORA_EXCHANGE, VELMORA_EXCHANGE, "--config", (m_root / "exchange.conf").c_str(), "--trace",
                  (m_root / "trace.txt").c_str(), "--capture", m_root.c_str(), static_cast<char*>(nullptr));
            _exit(96);
        }
        if (!PollUntil([&] { return fs::exists(m_socket); }, std::chrono::seconds(20))) return false;
        const StationEnv env{{{"VELMORA_ISDN_EXCHANGE", m_socket}, {"VELMORA_MESSAGEBOX_TIMEOUT_MS", "3000"}}, {}};
        auto device = [&](const char* name, double hz, const fs::path& dir) {
            return std::string(name) + ",tone=" + std::to_string(static_cast<int>(hz)) + ",level=" +
                   std::to_string(kLevel) + ",sink=" + (dir / "played.raw").string() + ",sink_seconds=60";
        };
        m_stationA = StartStation(a, device("Virtual A", kToneA, a), env);
        m_stationB = StartStation(b, device("Virtual B", kToneB, b), env);
        return true;
    }

    // The control application's exit status once the stations are stopped.
    int Run(const std::string& source, const std::vector<std::string>& cases) {
        std::string cmd = "cd '" + source + "/tests/app' && python3 rip_isdn_matrix.py " + std::to_string(m_base) +
                          " " + std::to_string(m_base + 1) + " '" + m_socket + "' '" + m_root.string() + "' " +
                          std::to_string(kHoldSeconds);
        for (const std::string& c : cases) cmd += " " + c;
        const int status = RunControlScript(cmd, {m_stationA, m_stationB});
        StopStation(m_stationA);
        StopStation(m_stationB);
        m_stationA = m_stationB = -1;
        return status;
    }

private:
    const int m_base = 36000 + (getpid() % 2000) * 10;
    const fs::path m_root;
    const std::string m_socket = (m_root / "exchange.sock").string();
    pid_t m_exchange = -1, m_stationA = -1, m_stationB = -1;
};

struct IsdnMatrixTest : ::testing::TestWithParam<const char*> {};

// In the race-checked build on a heavily loaded machine a station's start-up
// (most of it the enumeration of the sound devices, which the race checker
// slows with every library it loads) outlasted the minute the control
// application waits for its port in the Layer III group. The groups whose
// channels lie apart or slip are the longest calls of all (three calls of
// 10 to 20 s each, a minute a group in the plain build on a loaded machine):
// the checked passes have no room for them.
bool IsPlainBuildOnly(const std::string& group) { return group == "Layer3" || group.ends_with("Apart"); }

}  // namespace

TEST_P(IsdnMatrixTest, ToneBothWaysThroughTheExchange) {
    CXDisplay x;
    SKIP_WITHOUT_DISPLAY(x);
    const char* source = ScriptSourceDir();
    if (!source) GTEST_SKIP() << "python3 not available";
    if (!kPlainBuild && IsPlainBuildOnly(GetParam())) GTEST_SKIP() << kPlainBuildOnly;
    std::vector<IsdnMatrixRow> rows;
    for (const IsdnMatrixRow& r : kRows)
        if (std::string(r.group) == GetParam()) rows.push_back(r);
    ASSERT_FALSE(rows.empty());

    CIsdnPair pair;
    ASSERT_TRUE(pair.Start());
    std::vector<std::string> cases;
    for (const IsdnMatrixRow& r : rows)
        cases.push_back(std::string(r.name) + "," + std::to_string(r.coding) + "," + std::to_string(r.bitRate) + "," +
                        std::to_string(r.sampleRate) + "," + std::to_string(r.mode) +
                        (r.fault ? std::string(",") + r.fault + "," + std::to_string(BoundSeconds(r)) : ""));
    const int status = pair.Run(source, cases);
    const fs::path& root = pair.Root();
    EXPECT_FALSE(fs::exists(root / "a" / "ERRORLOG.TXT"));
    EXPECT_FALSE(fs::exists(root / "b" / "ERRORLOG.TXT"));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    for (const IsdnMatrixRow& r : rows) {
        const int channels = r.mode == 10 ? 1 : 2;
        for (const auto& [who, hz] : {std::pair{"b", kToneA}, std::pair{"a", kToneB}}) {
            const fs::path raw = root / (std::string(r.name) + "-" + who + ".raw");
            if (!fs::exists(raw)) {
                ADD_FAILURE() << r.name << ": station " << who << " played nothing";
                continue;
            }
            const Heard h = Judge(raw, channels, hz, kLevel * 32767.0 * ConverterGain(r.sampleRate, hz));
            std::printf("%-22s station %s hears %4.0f Hz: level %+.2f dB, SNR %.1f dB (%.1f s of tone)\n", r.name,
                        who == std::string("a") ? "A" : "B", hz, h.levelDb, h.snrDb, h.toneSeconds);
            if (r.fault) {
                // When the decoder first and last opened on the sent coding,
                // in seconds after the fault (before it: it never lost the
                // stream), as its reports reached the control application,
                // and how often it opened since. Its device opened with it,
                // and what it played starts at the last opening: the tone
                // came back that long after each opening. A station held up
                // under load may lose blocks and the stream again later: the
                // fault's own recovery is the first opening.
                double first = std::nan(""), last = std::nan("");
                int openings = 0;
                std::ifstream(root / (std::string(r.name) + "-" + who + "-opened.txt")) >> first >> last >>
                    openings;
                if (std::isnan(first))
                    ADD_FAILURE() << r.name << ": station " << who << " never decoded the call";
                const bool restarted = openings > 0;
                const double decoderBack = restarted ? first : 0.0;
                const double toneBack = restarted ? first + h.firstToneSeconds : h.longestGapSeconds;
                // Each bound is printed beside what it holds: the slip's
                // recovery, and any gap in the tone once it played.
                const char* station = who == std::string("a") ? "A" : "B";
                if (IsSlip(r))
                    std::printf(
                        "%-22s station %s: after the slip decoding back %.3f s (bound %.3f s), tone back "
                        "%.3f s (bound %.3f s)",
                        r.name, station, decoderBack, BoundSeconds(r), toneBack, ToneBoundSeconds(r));
                else
                    std::printf("%-22s station %s: after the call came up decoding began %.3f s, tone %.3f s",
                                r.name, station, decoderBack, toneBack);
                std::printf(
                    ", longest gap %.3f s (bound %.3f s), %d decoder openings since (the last %.3f s "
                    "after)\n",
                    h.longestGapSeconds, BoundSeconds(r), openings, last);
                EXPECT_LE(h.longestGapSeconds, BoundSeconds(r)) << r.name << " station " << who;
                if (IsSlip(r)) {
                    EXPECT_LE(decoderBack, BoundSeconds(r)) << r.name << " station " << who;
                    EXPECT_LE(toneBack, ToneBoundSeconds(r)) << r.name << " station " << who;
                }
            }
            EXPECT_GE(h.toneSeconds, 1.0) << r.name << " station " << who;
            EXPECT_NEAR(h.levelDb, 0.0, 1.0) << r.name << " station " << who;
            EXPECT_GT(h.snrDb, r.snrFloorDb) << r.name << " station " << who;
        }
    }
    if (!HasFailure()) fs::remove_all(root);
}

// The network clears one channel of a two-channel call: both stations end
// the call and the exchange keeps none. Then the exchange stops mid-call:
// both end it, and the caller reports a broken line.
TEST(IsdnFaultTest, DroppedChannelAndStoppedExchangeEndTheCall) {
    CXDisplay x;
    SKIP_WITHOUT_DISPLAY(x);
    const char* source = ScriptSourceDir();
    if (!source) GTEST_SKIP() << "python3 not available";
    CIsdnPair pair;
    ASSERT_TRUE(pair.Start());
    const int status = pair.Run(source, {"drop", "stop," + std::to_string(pair.Exchange())});
    EXPECT_FALSE(fs::exists(pair.Root() / "a" / "ERRORLOG.TXT"));
    EXPECT_FALSE(fs::exists(pair.Root() / "b" / "ERRORLOG.TXT"));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    if (!HasFailure()) fs::remove_all(pair.Root());
}

namespace {
std::vector<const char*> Groups() {
    std::vector<const char*> groups;
    for (const IsdnMatrixRow& r : kRows) {
        const auto same = [&](const char* g) { return std::string(g) == r.group; };
        if (std::none_of(groups.begin(), groups.end(), same)) groups.push_back(r.group);
    }
    return groups;
}
}  // namespace

INSTANTIATE_TEST_SUITE_P(Isdn, IsdnMatrixTest, ::testing::ValuesIn(Groups()),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });
