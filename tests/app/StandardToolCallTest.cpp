// Calls between the real program and a far end that is not ours: a peer
// written from the wire format (wire_peer.py) calls a station that answers
// with the caller's settings and sends what a standard tool coded (twolame,
// sox, ffmpeg, lame) of two tones, a low one on both channels and a high one that
// differs between them. The station must play each tone at the level the
// tool's own decoder gives, for the whole call; what the station sends back
// of its own two tones must decode in the standard decoders, with no
// complaint, at the level it captured.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "CallToneLevels.h"
#include "StationFolders.h"
#include "StationProcess.h"
#include "XDisplay.h"
#include "common/MpegHeader.h"
#include "support/StationIni.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPcm = 1, kL2 = 32, kL3 = 64, kAlaw = 2, kUlaw = 4, kG722 = 8;
constexpr double kTonePeak = 0.2;  // each tone, against full scale
constexpr double kCallSeconds = 5.0;
// Of the tone the peer sends, a station plays all but its start (the call's
// set-up and the station's mute after a new format, some 1.3 s in every
// coding) and what its decoder still holds when the call ends (up to 0.2 s).
constexpr double kStartUpS = 1.75;
// A G.722 decoder plays its first 25600 code bytes after it opens as silence.
constexpr double kG722MutedS = 3.2;
// Short pieces: a sample the station loses or repeats spoils the fit of a
// high tone in the piece it falls in, and of few others.
constexpr double kPieceS = 0.01;

struct ToolCall {
    const char* name;
    int coding, bitRate, rate, mode;
    int inputRate = 0;  // lame: the rate of the PCM it is given, when it picks the call's rate itself; 0 = rate
    bool byFfmpeg = false;  // G.711 coded by ffmpeg rather than sox
    int frameBytes = 0;     // the frame size the caller announces; 0 = left to the station
    int vbr = -1;           // lame: the -V quality of a variable bit rate; -1 = the bit rate above
    // The peer announces the bit rate of its stream's first frame, as one
    // that knows no average does, instead of the bit rate above.
    bool announceFirstFrame = false;
    // The stream carries CRCs, and the peer damages one frame in 50.
    bool damaged = false;
    // Layer II in free format: each header's bit-rate index made 0, the
    // frames as long as before.
    bool freeFormat = false;
    // The bit rate the peer announces, when not the one above, and the one
    // the station answers with then.
    int announcedBitRate = 0;
    int answeredBitRate = 0;
};

int InputRate(const ToolCall& c) { return c.inputRate ? c.inputRate : c.rate; }

struct Group {
    const char* name;
    int channels;
    double low, highLeft, highRight;  // Hz
    std::vector<ToolCall> calls;
    double callSeconds = kCallSeconds;
    // Through a relay that re-cuts the byte stream both ways into random
    // pieces with random gaps: then no 10 ms piece may drop out.
    bool cut = false;
    // The peer's tones pause for 50 ms every 5 s, to time the station's
    // delay over the call; what the station sends back is not judged.
    bool marked = false;
};

constexpr double kMarkEveryS = 5.0, kMarkS = 0.05;

void PrintTo(const Group& g, std::ostream* os) { *os << g.name; }

double HighTone(const Group& g, int channel) { return channel == 0 ? g.highLeft : g.highRight; }

// Interleaved: the low tone on every channel plus that channel's high tone;
// marked, silent for kMarkS at every kMarkEveryS.
std::vector<int16_t> TwoTones(const Group& g, int rate, double seconds, bool marked = false) {
    const size_t frames = static_cast<size_t>(rate * seconds);
    std::vector<int16_t> pcm(frames * static_cast<size_t>(g.channels));
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        if (marked && t >= kMarkEveryS && std::fmod(t, kMarkEveryS) < kMarkS) continue;
        for (int c = 0; c < g.channels; ++c) {
            const double v = std::sin(2 * M_PI * g.low * t) + std::sin(2 * M_PI * HighTone(g, c) * t);
            pcm[i * static_cast<size_t>(g.channels) + static_cast<size_t>(c)] =
                static_cast<int16_t>(std::lround(kTonePeak * 32767.0 * v));
        }
    }
    return pcm;
}

void WriteRaw(const fs::path& path, const std::vector<int16_t>& pcm) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(pcm.size() * 2));
}

// Runs a command; its stderr lands in *complaints.
int RunTool(const std::string& cmd, std::string* complaints = nullptr) {
    const std::string log = "tool-stderr.txt";
    const int status = std::system((cmd + " 2>" + log).c_str());
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    if (complaints) *complaints = text.str();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

std::string RawIn(int rate, int channels) {
    return "-t raw -r " + std::to_string(rate) + " -e signed -b 16 -c " + std::to_string(channels);
}

// The tool's command that codes raw PCM into what goes on the wire.
std::string EncodeCommand(const ToolCall& c, int channels, const fs::path& in, const fs::path& out) {
    const std::string rate = std::to_string(c.rate);
    switch (c.coding) {
        case kPcm: return "cp " + Quote(in) + " " + Quote(out);
        case 32: {
            const char* mode = c.mode == 10 ? "m" : c.mode == 21 ? "j" : "s";
            return "twolame --quiet -r" + std::string(c.damaged ? " -p" : "") + " -s " + rate + " -N " +
                   std::to_string(channels) + " -m " + mode + " -b " +
                   std::to_string(c.bitRate / 1000) + " " + Quote(in) + " " + Quote(out);
        }
        case 64: {
            // lame resamples to the rate it picks for the bit rate when none is asked for.
            const char* mode = c.mode == 10 ? "m" : c.mode == 21 ? "j" : "s";
            const std::string bits = c.vbr >= 0 ? " -V " + std::to_string(c.vbr) : " -b " + std::to_string(c.bitRate / 1000);
            return "lame --quiet -r" + std::string(c.damaged ? " -p" : "") + " -s " + std::to_string(InputRate(c) / 1000.0) +
                   " --signed --little-endian --bitwidth 16 -m " + mode + bits +
                   (c.inputRate ? std::string() : " --resample " + std::to_string(c.rate / 1000.0)) + " " +
                   Quote(in) + " " + Quote(out);
        }
        case 2:
        case 4:
            if (c.byFfmpeg)
                return "ffmpeg -v error -y -f s16le -ar " + rate + " -ac 1 -i " + Quote(in) +
                       (c.coding == 2 ? " -f alaw " : " -f mulaw ") + Quote(out);
            return "sox " + RawIn(c.rate, 1) + " " + Quote(in) + (c.coding == 2 ? " -t al " : " -t ul ") + Quote(out);
        default:
            return "ffmpeg -v error -y -f s16le -ar " + rate + " -ac 1 -i " + Quote(in) + " -c:a g722 -f g722 " +
                   Quote(out);
    }
}

struct Decoder {
    std::string name;
    std::string command;  // with IN and OUT to fill
};

// The standard decoders of a coding; the first is the tool's own.
std::vector<Decoder> Decoders(const ToolCall& c) {
    const std::string ff = "ffmpeg -v error -y -err_detect crccheck+bitstream+buffer ";
    const std::string rate = std::to_string(c.rate);
    switch (c.coding) {
        case kPcm:
            return {{"sox", "sox " + RawIn(c.rate, c.mode == 10 ? 1 : 2) + " IN -t raw -e signed -b 16 OUT"}};
        case 32:
        case 64: return {{"mpg123", "mpg123 -q -s IN > OUT"}, {"ffmpeg", ff + "-i IN -f s16le OUT"}};
        case 2:
        case 4: {
            const std::string law = c.coding == 2 ? "al" : "ul";
            std::vector<Decoder> both{{"sox", "sox -t " + law + " -r " + rate + " -c 1 IN -t raw -e signed -b 16 OUT"},
                                      {"ffmpeg", ff + "-f " + (c.coding == 2 ? "alaw" : "mulaw") + " -ar " + rate +
                                                     " -ac 1 -i IN -f s16le OUT"}};
            if (c.byFfmpeg) std::swap(both[0], both[1]);
            return both;
        }
        default: return {{"ffmpeg", ff + "-f g722 -i IN -f s16le OUT"}};
    }
}

std::string Fill(std::string cmd, const fs::path& in, const fs::path& out) {
    cmd.replace(cmd.find("IN"), 2, Quote(in));
    cmd.replace(cmd.find("OUT"), 3, Quote(out));
    return cmd;
}

// How a tone held over pieces [from, to): the median level against the
// expected one, and the share of pieces where it is there at all (within
// 3 dB) and where it is within 1 dB.
struct Held {
    double medianDb = -200, presentShare = 0, withinShare = 0;
    size_t pieces = 0;
};

Held Judge(const std::vector<double>& levels, double expectedDb, size_t from, size_t to) {
    Held h;
    to = std::min(to, levels.size());
    if (from >= to) return h;
    std::vector<double> off;
    size_t present = 0, within = 0;
    for (size_t i = from; i < to; ++i) {
        off.push_back(levels[i] - expectedDb);
        present += std::fabs(levels[i] - expectedDb) <= 3.0;
        within += std::fabs(levels[i] - expectedDb) <= 1.0;
    }
    h.medianDb = Median(off);
    h.pieces = to - from;
    h.presentShare = static_cast<double>(present) / static_cast<double>(h.pieces);
    h.withinShare = static_cast<double>(within) / static_cast<double>(h.pieces);
    return h;
}

// The level within 0.5 dB, and the tone there all along: not silent or
// concealed for a stretch of the call. (A real-time device of a station on a
// busy machine may lose a block or two: the share allows for a few.)
void ExpectHeld(const Held& h, const std::string& what) {
    std::printf("%s: %+.2f dB; of %zu pieces %.1f %% within 3 dB, %.1f %% within 1 dB\n", what.c_str(), h.medianDb,
                h.pieces, 100 * h.presentShare, 100 * h.withinShare);
    EXPECT_NEAR(h.medianDb, 0.0, 0.5) << what;
    EXPECT_GE(h.presentShare, 0.9) << what;
}

// The pieces [first, last) from the first sound to the last.
struct Sounding {
    size_t first = 0, last = 0;
};

Sounding SoundingPieces(const std::vector<double>& levels, double expectedDb) {
    Sounding s{0, levels.size()};
    while (s.first < levels.size() && levels[s.first] < expectedDb - 6) ++s.first;
    while (s.last > s.first && levels[s.last - 1] < expectedDb - 6) --s.last;
    return s;
}

// No piece more than 3 dB below the median of the call's pieces, less the
// ramps at either end.
void ExpectNoDropOut(const std::vector<double>& levels, Sounding s, const std::string& what) {
    const size_t ramp = static_cast<size_t>(0.3 / kPieceS);
    const size_t from = s.first + ramp, to = s.last > ramp ? s.last - ramp : 0;
    if (from >= to) return;
    const std::vector<double> span(levels.begin() + static_cast<long>(from), levels.begin() + static_cast<long>(to));
    const double median = Median(span);
    size_t low = 0;
    for (const double l : span) low += l < median - 3.0;
    std::printf("%s: %zu of %zu pieces more than 3 dB below the median\n", what.c_str(), low, span.size());
    EXPECT_EQ(low, 0u) << what;
}

// The station played the tool's stream: every tone at the tool's decoder's
// level, through the playback converter, from the first sound to the end of
// what was sent, and the sound lasts the call less the start-up allowance.
void CheckPlayed(const Group& g, const ToolCall& c, const fs::path& work) {
    const std::vector<int16_t> played = ReadRaw(work / (std::string(c.name) + ".played"));
    std::vector<int16_t> ref = ReadRaw(work / (std::string(c.name) + ".ref"));
    ASSERT_FALSE(played.empty()) << c.name << ": nothing played";
    ASSERT_FALSE(ref.empty()) << c.name << ": the tool decoded nothing";
    const size_t skip = static_cast<size_t>(0.3 / kPieceS);
    const DeviceSilence stillPlayed = WithoutDeviceSilence(played, g.channels, 48000);
    const double playedS = static_cast<double>(played.size()) / (48000.0 * g.channels);
    for (const DeviceSilence::Run& r : stillPlayed.runs)
        if (r.at > 0 && r.at + r.seconds < playedS)
            std::printf("%s: the device played %.1f ms of silence at %.3f s\n", c.name, 1000.0 * r.seconds, r.at);
    for (int ch = 0; ch < g.channels; ++ch)
        for (const double hz : {g.low, HighTone(g, ch)}) {
            const std::vector<double> refLevels = PieceLevelsDb(ref, g.channels, ch, hz, c.rate, kPieceS);
            ASSERT_GT(refLevels.size(), 3 * skip);
            const double refDb = Median(std::vector<double>(refLevels.begin() + static_cast<long>(skip),
                                                            refLevels.end() - static_cast<long>(skip)));
            // A stream no tool writes is only a stream if the tool's decoder
            // plays it as the tones that went in.
            if (c.freeFormat)
                ExpectHeld(Judge(refLevels, Db(kTonePeak), skip, refLevels.size() - skip),
                           std::string(c.name) + " in " + Decoders(c).front().name + ", channel " +
                               std::to_string(ch) + ", " + std::to_string(static_cast<int>(hz)) + " Hz");
            const double expected = refDb + Db(PlaybackGain(c.rate, hz));
            // The tool's coding delay: its stream's tone starts this late.
            size_t refFirst = 0;
            while (refFirst < refLevels.size() && refLevels[refFirst] < refDb - 6) ++refFirst;
            const double sentToneS = g.callSeconds - static_cast<double>(refFirst) * kPieceS;
            const std::vector<double> levels = PieceLevelsDb(played, g.channels, ch, hz, 48000, kPieceS);
            // From the first sound to the last, less the ramps at either end.
            const Sounding sounding = SoundingPieces(levels, expected);
            const size_t first = sounding.first, last = sounding.last;
            const size_t ramp = static_cast<size_t>(0.3 / kPieceS);
            const double seconds = static_cast<double>(last - first) * kPieceS;
            const double unplayedS = kStartUpS + (c.coding == kG722 ? kG722MutedS : 0.0);
            EXPECT_GE(seconds, sentToneS - unplayedS) << c.name << ": played " << seconds << " s of " << sentToneS;
            char what[160];
            std::snprintf(what, sizeof what, "%s played, channel %d, %.0f Hz (%.2f s to %.2f s, %.2f s of %.2f s)",
                          c.name, ch, hz, static_cast<double>(first) * kPieceS, static_cast<double>(last) * kPieceS,
                          seconds, sentToneS);
            const Held held = Judge(levels, expected, first + ramp, last > ramp ? last - ramp : 0);
            ExpectHeld(held, what);
            // Re-cutting the stream loses, repeats and damages nothing: the
            // sound played, less the silence the device played while the
            // audio was late (a far end or a machine that stalled), runs on
            // without a drop. Audio lost and made up with silence still
            // leaves its jump where the silence was.
            if (g.cut) {
                const std::vector<double> joined =
                    PieceLevelsDb(stillPlayed.pcm, g.channels, ch, hz, 48000, kPieceS);
                ExpectNoDropOut(joined, SoundingPieces(joined, expected), what);
            }
            // A frame lost or doubled now and then moves a high tone's fit by a decibel or more.
            EXPECT_GE(held.withinShare, 0.9) << what;
        }
}

// What the station sent decodes in every standard decoder with no complaint,
// each tone at the station's capture level through its capture converter.
void CheckSent(const Group& g, const ToolCall& c, const fs::path& work) {
    const fs::path sent = work / (std::string(c.name) + ".recv");
    ASSERT_TRUE(fs::exists(sent) && fs::file_size(sent) > 0) << c.name << ": the station sent nothing";
    for (const Decoder& d : Decoders(c)) {
        const fs::path out = work / (std::string(c.name) + "." + d.name + ".raw");
        std::string complaints;
        EXPECT_EQ(RunTool(Fill(d.command, sent, out), &complaints), 0) << c.name << " in " << d.name;
        EXPECT_EQ(complaints, "") << c.name << " in " << d.name;
        const std::vector<int16_t> pcm = ReadRaw(out);
        for (int ch = 0; ch < g.channels; ++ch)
            for (const double hz : {g.low, HighTone(g, ch)}) {
                const double expected = Db(kTonePeak * CaptureGain(c.rate, g.channels, hz));
                const std::vector<double> levels = PieceLevelsDb(pcm, g.channels, ch, hz, c.rate, kPieceS);
                const size_t end = levels.size() > static_cast<size_t>(0.5 / kPieceS)
                                       ? levels.size() - static_cast<size_t>(0.5 / kPieceS)
                                       : 0;
                ExpectHeld(Judge(levels, expected, static_cast<size_t>(1.0 / kPieceS), end),
                           std::string(c.name) + " sent, in " + d.name + ", channel " + std::to_string(ch) + ", " +
                               std::to_string(static_cast<int>(hz)) + " Hz");
            }
    }
}

// The low tone of channel 0 as the station played it, in pieces, and the
// pieces from the first sound to the last.
struct PlayedLowTone {
    std::vector<double> levels;
    double median = -200;
    size_t first = 0, last = 0;
};

PlayedLowTone LowToneOf(const Group& g, const ToolCall& c, const fs::path& work) {
    PlayedLowTone t;
    t.levels = PieceLevelsDb(ReadRaw(work / (std::string(c.name) + ".played")), g.channels, 0, g.low, 48000, kPieceS);
    t.median = Median(t.levels);
    t.last = t.levels.size();
    while (t.first < t.levels.size() && t.levels[t.first] < t.median - 6) ++t.first;
    while (t.last > t.first && t.levels[t.last - 1] < t.median - 6) --t.last;
    return t;
}

// A marked call: the marks come out 5 s apart as sent, so the delay did not
// grow; no other piece of the call is silent.
void CheckMarkedPlay(const Group& g, const ToolCall& c, const fs::path& work) {
    const PlayedLowTone t = LowToneOf(g, c, work);
    ASSERT_FALSE(t.levels.empty()) << c.name << ": nothing played";
    const std::vector<double>& levels = t.levels;
    const double median = t.median;
    size_t first = t.first;
    const size_t last = t.last;
    first += static_cast<size_t>(0.3 / kPieceS);
    std::vector<double> marks;  // seconds, centre of each quiet run
    size_t quiet = 0, longest = 0;
    for (size_t i = first; i < last; ++i) {
        if (levels[i] < median - 10) {
            ++quiet;
            continue;
        }
        if (quiet > 0) {
            marks.push_back((static_cast<double>(i) - static_cast<double>(quiet) / 2) * kPieceS);
            longest = std::max(longest, quiet);
        }
        quiet = 0;
    }
    std::printf("%s: %zu marks, longest quiet run %zu pieces\n", c.name, marks.size(), longest);
    ASSERT_GE(marks.size(), 2u) << c.name;
    // A mark covers 5 pieces, 6 when it straddles them, one more where the
    // fit sees its edges: a longer quiet run is a gap in the call.
    EXPECT_LE(longest, 7u) << c.name << ": a silent stretch besides the marks";
    for (size_t k = 1; k < marks.size(); ++k) {
        const double growth = marks[k] - marks[0] - static_cast<double>(k) * kMarkEveryS;
        std::printf("%s: mark %zu at %.3f s, delay grown %+.1f ms\n", c.name, k, marks[k], 1000 * growth);
        EXPECT_LT(std::fabs(growth), 0.05) << c.name << ", mark " << k;
    }
    const double sentS = g.callSeconds - kMarkEveryS - 0.5;
    EXPECT_GE(marks.back() - marks.front(), sentS - kMarkEveryS) << c.name << ": marks missing";
}

// A call with damaged frames: each costs at most itself - a quiet stretch no
// longer than one frame, or a frame concealed - and every other frame plays.
// In Layer III a frame's main data may begin in the frame before it, so a
// lost frame also takes the one that draws on it, as in any decoder.
void CheckDamagedPlay(const Group& g, const ToolCall& c, const fs::path& work) {
    int damaged = 0;
    std::ifstream(work / (std::string(c.name) + ".damaged")) >> damaged;
    ASSERT_GT(damaged, 0) << c.name << ": the peer damaged nothing";
    const PlayedLowTone t = LowToneOf(g, c, work);
    ASSERT_FALSE(t.levels.empty()) << c.name << ": nothing played";
    const std::vector<double>& levels = t.levels;
    const double median = t.median;
    const size_t first = t.first;
    const size_t last = t.last;
    const size_t ramp = static_cast<size_t>(0.3 / kPieceS);
    size_t runs = 0, quiet = 0, longest = 0, quietPieces = 0;
    for (size_t i = first + ramp; i + ramp < last; ++i) {
        if (levels[i] < median - 10) {
            ++quiet;
            ++quietPieces;
            continue;
        }
        if (quiet > 0) ++runs;
        longest = std::max(longest, quiet);
        quiet = 0;
    }
    const double frameS = 1152.0 / c.rate;
    const double playedS = static_cast<double>(last - first) * kPieceS;
    const int sentFrames = static_cast<int>(g.callSeconds / frameS);
    const int lostFrames = static_cast<int>(std::ceil(static_cast<double>(quietPieces) * kPieceS / frameS));
    std::printf("%s: %d frames sent, %d damaged; %zu quiet stretches, longest %zu pieces, some %d frames' worth; "
                "%.2f s played\n", c.name, sentFrames, damaged, runs, longest, lostFrames, playedS);
    const int framesPerDamage = c.coding == kL3 ? 2 : 1;
    // A frame (24 ms) darkens at most four 10 ms pieces.
    EXPECT_LE(longest, static_cast<size_t>(std::ceil(framesPerDamage * frameS / kPieceS)) + 1) << c.name;
    EXPECT_LE(runs, static_cast<size_t>(damaged)) << c.name;
    EXPECT_LE(lostFrames, framesPerDamage * damaged) << c.name;
    std::printf("%s: at least %d of the %d undamaged frames played\n", c.name,
                sentFrames - damaged - std::max(lostFrames - damaged, 0), sentFrames - damaged);
}

// Rewrites each frame header of a constant-rate Layer II file to free
// format (bit-rate index 0); the frames keep their lengths. Returns the
// frames rewritten.
int ToFreeFormat(const fs::path& coded) {
    std::ifstream in(coded, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int frames = 0;
    size_t at = 0;
    MpegHeader h;
    while (at + 4 <= bytes.size() && ParseMpegHeader(&bytes[at], &h) && h.frameBytes > 0) {
        bytes[at + 2] &= 0x0F;
        at += static_cast<size_t>(h.frameBytes);
        ++frames;
    }
    std::ofstream(coded, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return at == bytes.size() ? frames : -1;
}

// The bit rate of the first frame of an MPEG file; 0 without one.
int FirstFrameBitRate(const fs::path& coded) {
    std::ifstream in(coded, std::ios::binary);
    std::vector<uint8_t> head(4096);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    for (size_t i = 0; i + 4 <= static_cast<size_t>(in.gcount()); ++i) {
        MpegHeader h;
        if (ParseMpegHeader(&head[i], &h) && h.bitRate > 0) return h.bitRate;
    }
    return 0;
}

struct StandardToolCallTest : ::testing::TestWithParam<Group> {};

TEST_P(StandardToolCallTest, EachToneAtTheToolsLevelBothWays) {
    if (!kPlainBuild) GTEST_SKIP() << kPlainBuildOnly;
    const Group& g = GetParam();
    CXDisplay x;
    SKIP_WITHOUT_DISPLAY(x);
    const char* source = std::getenv("VELMORA_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    const int base = 50000 + (getpid() % 1500) * 10;
    const int ripPort = base, callPort = base + 1;
    const fs::path root = StationRoot("tools_" + std::string(g.name));
    const fs::path station = StationFolder(root, "station"), work = StationFolder(root, "work");
    const fs::path here = fs::current_path();
    fs::current_path(work);

    // The tool's streams and its own decoding of them.
    std::string cases;
    for (const ToolCall& c : g.calls) {
        const fs::path in = work / (std::string(c.name) + ".pcm");
        const fs::path coded = work / (std::string(c.name) + ".send");
        WriteRaw(in, TwoTones(g, InputRate(c), g.callSeconds + 1.0, g.marked));
        ASSERT_EQ(RunTool(EncodeCommand(c, g.channels, in, coded)), 0) << EncodeCommand(c, g.channels, in, coded);
        if (c.freeFormat) {
            ASSERT_GT(ToFreeFormat(coded), 0) << c.name << ": not whole Layer II frames";
        }
        const std::string decode = Fill(Decoders(c).front().command, coded, work / (std::string(c.name) + ".ref"));
        ASSERT_EQ(RunTool(decode), 0) << decode;
        const int announced = c.announceFirstFrame ? FirstFrameBitRate(coded)
                              : c.announcedBitRate ? c.announcedBitRate
                                                   : c.bitRate;
        cases += " " + std::string(c.name) + "," + std::to_string(c.coding) + "," + std::to_string(announced) + "," +
                 std::to_string(c.rate) + "," + std::to_string(c.mode) + "," + std::to_string(c.frameBytes) +
                 (c.damaged || c.answeredBitRate ? ",10," + std::to_string(c.damaged ? 1 : 0) : "") +
                 (c.answeredBitRate ? "," + std::to_string(c.answeredBitRate) : "");
    }
    WriteRaw(station / "source.raw", TwoTones(g, 48000, 1.0));
    std::ofstream(station / "Velmora.Ini") << TcpStationIni(ripPort, callPort, "Studio", kAnswersInKind);
    const pid_t pid = StartStation(station,
                                   "Virtual Studio,source=" + (station / "source.raw").string() + ",sink=" +
                                       (station / "played.raw").string() + ",sink_seconds=" +
                                       std::to_string(static_cast<int>(g.callSeconds) + 15),
                                   {{{"VELMORA_MESSAGEBOX_TIMEOUT_MS", "3000"}}, {}});
    // Through the relay, the peer calls the relay's port; the shell stops
    // the relay it started, by its PID.
    const int peerPort = g.cut ? base + 2 : callPort;
    std::string cmd = "python3 '" + std::string(source) + "/tests/app/wire_peer.py' " + std::to_string(peerPort) +
                      " " + std::to_string(ripPort) + " " + Quote(station) + " " + Quote(work) + " " +
                      std::to_string(g.callSeconds) + cases;
    if (g.cut) {
        // VELMORA_RELAY_SEED draws the piece sizes and gaps of a run that printed it.
        const char* given = std::getenv("VELMORA_RELAY_SEED");
        const unsigned seed = given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10))
                                    : static_cast<unsigned>(std::random_device{}());
        std::printf("relay seed %u\n", seed);
        std::ofstream(work / "through_relay.sh")
            << "python3 '" << source << "/tests/app/cutting_relay.py' " << peerPort << " " << callPort << " " << seed
            << " &\nrelay=$!\n" << cmd << "\nstatus=$?\nkill $relay\nexit $status\n";
        cmd = "bash " + Quote(work / "through_relay.sh");
    }
    const int status = RunControlScript(cmd, {pid});
    StopStation(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << cmd;
    EXPECT_FALSE(fs::exists(station / "ERRORLOG.TXT"));
    for (const ToolCall& c : g.calls) {
        if (g.marked) {
            CheckMarkedPlay(g, c, work);
            continue;
        }
        if (c.damaged) {
            CheckDamagedPlay(g, c, work);
            continue;
        }
        CheckPlayed(g, c, work);
        CheckSent(g, c, work);
    }
    fs::current_path(here);
    if (!HasFailure()) fs::remove_all(root);
}


// The high tones lie inside a subband at every rate of their group (one on a
// subband's edge comes out 0.6 dB low from any Layer II encoder), and at the
// lower rates below subband 11, above which the coarse quantisers of any
// encoder lose 0.5 dB of a tone.

std::vector<Group> ToolGroups() {
    return {

        Group{"Layer2Mpeg1Stereo", 2, 440, 9300, 10800,
              {{"L2_48k_stereo", kL2, 256000, 48000, 20}, {"L2_48k_joint", kL2, 192000, 48000, 21},
               {"L2_44k_stereo", kL2, 224000, 44100, 20}, {"L2_44k_joint", kL2, 160000, 44100, 21},
               {"L2_32k_stereo", kL2, 192000, 32000, 20}, {"L2_32k_joint", kL2, 128000, 32000, 21}}},
        Group{"Layer2Mpeg1Mono", 1, 440, 9300, 9300,
              {{"L2_48k_mono", kL2, 128000, 48000, 10}, {"L2_44k_mono", kL2, 96000, 44100, 10},
               {"L2_32k_mono", kL2, 64000, 32000, 10}}},
        Group{"Layer2Mpeg2Stereo", 2, 440, 2350, 2650,
              {{"L2_24k_stereo", kL2, 128000, 24000, 20}, {"L2_24k_joint", kL2, 96000, 24000, 21},
               {"L2_22k_stereo", kL2, 128000, 22050, 20}, {"L2_22k_joint", kL2, 96000, 22050, 21},
               {"L2_16k_stereo", kL2, 96000, 16000, 20}, {"L2_16k_joint", kL2, 64000, 16000, 21}}},
        Group{"Layer2Mpeg2Mono", 1, 440, 2350, 2350,
              {{"L2_24k_mono", kL2, 64000, 24000, 10}, {"L2_22k_mono", kL2, 64000, 22050, 10},
               {"L2_16k_mono", kL2, 48000, 16000, 10}}},
        Group{"G711G722", 1, 440, 3000, 3000,
              {{"alaw", kAlaw, 64000, 8000, 10},
               {"mulaw", kUlaw, 64000, 8000, 10},
               {"alaw_ffmpeg", kAlaw, 64000, 8000, 10, 0, true},
               {"mulaw_ffmpeg", kUlaw, 64000, 8000, 10, 0, true},
               {"g722", kG722, 64000, 16000, 10}},
              kCallSeconds + kG722MutedS},
        // A caller announcing one- and two-byte frames: a G.711 frame is the
        // codec's own, so the call runs as any other, both ways.
        Group{"G711AnnouncedTinyFrames", 1, 440, 3000, 3000,
              {{"alaw_1_byte_frames", kAlaw, 64000, 8000, 10, 0, false, 1},
               {"mulaw_2_byte_frames", kUlaw, 64000, 8000, 10, 0, false, 2}}},
        // Layer III from lame: 44.1 and 22.05 kHz frames padded as lame pads them, and two
        // calls at the rate lame picks for a low bit rate from 44.1 and 48 kHz input.
        Group{"Layer3Mpeg1Stereo", 2, 440, 9300, 10800,
              {{"L3_48k_joint", kL3, 128000, 48000, 21}, {"L3_48k_stereo", kL3, 256000, 48000, 20},
               {"L3_44k_joint", kL3, 128000, 44100, 21}, {"L3_44k_stereo", kL3, 192000, 44100, 20},
               {"L3_32k_joint", kL3, 96000, 32000, 21}, {"L3_32k_stereo", kL3, 128000, 32000, 20}}},
        Group{"Layer3Mpeg1Mono", 1, 440, 9300, 9300,
              {{"L3_48k_mono", kL3, 96000, 48000, 10}, {"L3_44k_mono", kL3, 64000, 44100, 10},
               {"L3_32k_mono", kL3, 56000, 32000, 10}}},
        Group{"Layer3Mpeg2Stereo", 2, 440, 2350, 2650,
              {{"L3_24k_joint", kL3, 48000, 24000, 21}, {"L3_24k_stereo", kL3, 96000, 24000, 20},
               {"L3_22k_joint", kL3, 64000, 22050, 21}, {"L3_22k_stereo", kL3, 96000, 22050, 20},
               {"L3_16k_joint", kL3, 48000, 16000, 21}, {"L3_own_rate_joint", kL3, 40000, 16000, 21, 44100}}},
        Group{"Layer3Mpeg2Mono", 1, 440, 2350, 2350,
              {{"L3_24k_mono", kL3, 32000, 24000, 10}, {"L3_22k_mono", kL3, 64000, 22050, 10},
               {"L3_16k_mono", kL3, 24000, 16000, 10}, {"L3_own_rate_mono", kL3, 24000, 16000, 10, 48000}}},
        Group{"Layer3Mpeg25", 2, 440, 1800, 2100,
              {{"L3_12k_joint", kL3, 32000, 12000, 21}, {"L3_8k_stereo", kL3, 32000, 8000, 20}}},
        Group{"Layer3Mpeg25Mono", 1, 440, 1800, 1800,
              {{"L3_12k_mono", kL3, 16000, 12000, 10}, {"L3_8k_mono", kL3, 16000, 8000, 10}}},
        Group{"PcmStereo", 2, 440, 9300, 10800,
              {{"pcm_48k_stereo", kPcm, 1536000, 48000, 20}, {"pcm_44k_stereo", kPcm, 1411200, 44100, 20}}},
        Group{"PcmMono", 1, 440, 2350, 2350, {{"pcm_16k_mono", kPcm, 256000, 16000, 10}}},
        // Free format (no standard tool writes it; twolame's frames with the
        // bit-rate index made 0), announced at the bit rate its frames carry
        // and at rates of their own that the tables lack: the station answers
        // at the largest table rate below those. Free format at 44.1 and
        // 32 kHz takes allocation table B.2b, which twolame's frames use only
        // from 96 kbit/s a channel, and mpg123 reads such streams as noise:
        // no outside decoder vouches for them, so they are left out.
        Group{"Layer2FreeFormatMpeg1", 2, 440, 9300, 10800,
              {{"L2_48k_free", kL2, 256000, 48000, 20, 0, false, 0, -1, false, false, true},
               {"L2_48k_free_joint_200k", kL2, 192000, 48000, 21, 0, false, 0, -1, false, false, true, 200000, 192000}}},
        Group{"Layer2FreeFormatMpeg2", 2, 440, 2350, 2650,
              {{"L2_24k_free_joint", kL2, 96000, 24000, 21, 0, false, 0, -1, false, false, true},
               {"L2_22k_free_100k", kL2, 96000, 22050, 20, 0, false, 0, -1, false, false, true, 100000, 96000},
               {"L2_16k_free_joint_70k", kL2, 64000, 16000, 21, 0, false, 0, -1, false, false, true, 70000, 64000}}},
        Group{"DamagedFrames", 2, 440, 9300, 10800,
              {{"L2_48k_damaged", kL2, 256000, 48000, 20, 0, false, 0, -1, false, true},
               {"L3_48k_damaged", kL3, 128000, 48000, 21, 0, false, 0, -1, false, true}},
              15.0}};
}

// The same calls through the relay that re-cuts the byte stream; the
// MPEG-2.5 rates go only the plain way, to keep the run short.
std::vector<Group> CutGroups() {
    std::vector<Group> cut;
    for (Group g : ToolGroups()) {
        if (std::string(g.name).find("Mpeg25") != std::string::npos) continue;
        g.cut = true;
        cut.push_back(g);
    }
    return cut;
}

// lame's variable bit rate at every rate lame's MPEG-1 and MPEG-2 streams
// use, announced as the first frame's rate, as 128 kbit/s or (the frames up
// to ten times longer than announced) as 32 kbit/s, 30 s a call.
std::vector<Group> VariableRateGroups() {
    static std::deque<std::string> names;  // ToolCall and Group keep pointers
    struct Announcement {
        const char* name;
        int bitRate;  // 0: the first frame's
    };
    const Announcement announcements[] = {{"FirstFrame", 0}, {"At128k", 128000}, {"At32k", 32000}};
    const int rates[5] = {48000, 44100, 32000, 24000, 16000};
    std::vector<Group> groups;
    for (const int quality : {2, 6})
        for (const Announcement& a : announcements) {
            if (quality == 6 && a.bitRate == 32000) continue;
            names.push_back("VbrV" + std::to_string(quality) + a.name);
            Group g{names.back().c_str(), 2, 440, 2350, 2650, {}, 30.0};
            g.marked = true;
            for (const int rate : rates) {
                names.push_back("V" + std::to_string(quality) + "_" + std::to_string(rate / 1000) + "k_" + a.name);
                ToolCall c{names.back().c_str(), kL3, a.bitRate, rate, 21};
                c.vbr = quality;
                c.announceFirstFrame = a.bitRate == 0;
                g.calls.push_back(c);
            }
            groups.push_back(g);
        }
    return groups;
}

std::string GroupName(const ::testing::TestParamInfo<Group>& i) { return std::string(i.param.name); }

INSTANTIATE_TEST_SUITE_P(Calls, StandardToolCallTest, ::testing::ValuesIn(ToolGroups()), GroupName);
INSTANTIATE_TEST_SUITE_P(CutCalls, StandardToolCallTest, ::testing::ValuesIn(CutGroups()), GroupName);
INSTANTIATE_TEST_SUITE_P(VariableRateCalls, StandardToolCallTest, ::testing::ValuesIn(VariableRateGroups()), GroupName);


}  // namespace
