// velmora-codec as a user runs it: WAVE in, coded bytes out and back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "codecs/G7xxPeer.h"
#include "codecs/g711/G711Codec.h"
#include "codecs/g722/G722Core.h"
#include "common/ByteOrder.h"

namespace {

using namespace g7xx_test;

struct WavInfo {
    int rate = 0, channels = 0;
    std::vector<int16_t> samples;
};

std::vector<int16_t> Chirp(int samples, int rate) {
    std::vector<int16_t> s(static_cast<size_t>(samples));
    double phase = 0;
    for (int i = 0; i < samples; ++i) {
        phase += 2 * 3.14159265358979 * (100.0 + 3000.0 * i / samples) / rate;
        s[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(15000 * std::sin(phase)));
    }
    return s;
}

// Bytes that are no frames but tempt a frame finder: sync-like pairs among noise.
std::vector<uint8_t> Junk(size_t n, uint32_t seed) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        b[i] = static_cast<uint8_t>(seed >> 24);
        if (i % 97 == 0) b[i] = 0xFF;
    }
    return b;
}

// An ID3v2 tag of `body` bytes, its size in four 7-bit groups.
std::vector<uint8_t> Id3Tag(uint32_t body) {
    std::vector<uint8_t> t = {'I', 'D', '3', 4, 0, 0, static_cast<uint8_t>((body >> 21) & 0x7F),
                              static_cast<uint8_t>((body >> 14) & 0x7F), static_cast<uint8_t>((body >> 7) & 0x7F),
                              static_cast<uint8_t>(body & 0x7F)};
    const std::vector<uint8_t> inside = Junk(body, 7);
    t.insert(t.end(), inside.begin(), inside.end());
    return t;
}

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A file as a user may hand it over: frames alone, or with junk in front
// (a capture that began mid-frame), a tag in front, a piece of junk inside
// (cutting a frame) or junk and a tag behind.
struct Wrapped {
    const char* name;
    std::vector<uint8_t> bytes;
    bool cutInside;
};
std::vector<Wrapped> WrapStream(const std::vector<uint8_t>& clean) {
    const size_t cut = clean.size() * 2 / 5 + 17;  // inside some frame
    std::vector<uint8_t> tag = {'T', 'A', 'G'};
    tag.resize(128, ' ');
    return {
        {"clean", clean, false},
        {"junk-before", Cat({Junk(20000, 1), clean}), false},
        {"id3-before", Cat({Id3Tag(3000), clean}), false},
        {"junk-inside", Cat({std::vector<uint8_t>(clean.begin(), clean.begin() + static_cast<long>(cut)), Junk(3000, 2),
                             std::vector<uint8_t>(clean.begin() + static_cast<long>(cut), clean.end())}),
         true},
        {"junk-after", Cat({clean, Junk(700, 3), tag}), false},
    };
}

class VelmoraCodecToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The tool sits in the same build tree as this test program.
        const char* bin = std::getenv("VELMORA_BINARY_DIR");
        std::error_code ec;
        const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
        const std::string root = bin ? std::string(bin) : self.parent_path().parent_path().string();
        m_tool = root + "/tools/velmora-codec/velmora-codec";
        if (m_tool.empty() || !std::filesystem::exists(m_tool)) GTEST_SKIP() << "velmora-codec not built";
        ASSERT_TRUE(m_dir.Ok());
    }

    void WriteWav(const std::string& name, int rate, int channels, const std::vector<int16_t>& s) {
        std::vector<uint8_t> b(44 + 2 * s.size());
        std::memcpy(b.data(), "RIFF\0\0\0\0WAVEfmt ", 16);
        PutLe32(&b[4], static_cast<uint32_t>(b.size() - 8));
        PutLe32(&b[16], 16);
        PutLe16(&b[20], 1);
        PutLe16(&b[22], static_cast<uint16_t>(channels));
        PutLe32(&b[24], static_cast<uint32_t>(rate));
        PutLe32(&b[28], static_cast<uint32_t>(rate * channels * 2));
        PutLe16(&b[32], static_cast<uint16_t>(channels * 2));
        PutLe16(&b[34], 16);
        std::memcpy(&b[36], "data", 4);
        PutLe32(&b[40], static_cast<uint32_t>(2 * s.size()));
        for (size_t i = 0; i < s.size(); ++i) PutLe16(&b[44 + 2 * i], static_cast<uint16_t>(s[i]));
        ASSERT_TRUE(WriteBytes(m_dir / name, b.data(), b.size()));
    }

    // Samples of a WAVE file the tool wrote (its fixed 44-byte header).
    std::vector<int16_t> ReadWavSamples(const std::string& name) {
        const std::vector<uint8_t> b = ReadBytes(m_dir / name);
        std::vector<int16_t> s;
        if (b.size() < 44) return s;
        EXPECT_EQ(GetLe32(&b[40]), b.size() - 44);
        for (size_t i = 44; i + 1 < b.size(); i += 2) s.push_back(static_cast<int16_t>(GetLe16(&b[i])));
        return s;
    }

    int Tool(const std::string& args) { return RunCommand(m_tool + " " + args + " 2>" + (m_dir / "stderr")); }
    std::string Stderr() {
        const std::vector<uint8_t> b = ReadBytes(m_dir / "stderr");
        return std::string(b.begin(), b.end());
    }

    WavInfo ReadWav(const std::string& name) {
        WavInfo w;
        const std::vector<uint8_t> b = ReadBytes(m_dir / name);
        if (b.size() < 44) return w;
        w.channels = GetLe16(&b[22]);
        w.rate = static_cast<int>(GetLe32(&b[24]));
        w.samples = ReadWavSamples(name);
        return w;
    }

    // Decodes `bytes` with the tool (no options) and `clean` (the same frames
    // alone) with mpg123; checks that ours has the stream's rate and channels
    // and matches mpg123 sample for sample, but around the frame that junk
    // inside the file cut (peers themselves lose frames of their own there).
    void ExpectDecodesLikeMpg123(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& clean, int type,
                                 int rate, int channels, bool cut, const std::string& what) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(WriteBytes(m_dir / "in.mpg", bytes.data(), bytes.size()));
        ASSERT_TRUE(WriteBytes(m_dir / "clean.mpg", clean.data(), clean.size()));
        ASSERT_EQ(Tool("decode --type " + std::to_string(type) + " " + (m_dir / "in.mpg") + " " + (m_dir / "out.wav")),
                  0)
            << Stderr();
        ASSERT_EQ(RunCommand("mpg123 -q --no-gapless -s " + (m_dir / (cut ? "clean.mpg" : "in.mpg")) + " > " +
                             (m_dir / "ref.raw") + " 2>/dev/null"),
                  0);
        const WavInfo ours = ReadWav("out.wav");
        const std::vector<int16_t> ref = ReadSamples(m_dir / "ref.raw");
        EXPECT_EQ(ours.rate, rate);
        ASSERT_EQ(ours.channels, channels);
        const long frame = 1152L * channels;
        if (!cut) {
            ASSERT_EQ(ours.samples.size(), ref.size());
        } else {
            // The cut frame, and a Layer III frame whose reservoir it held, may go.
            ASSERT_LE(std::labs(static_cast<long>(ours.samples.size()) - static_cast<long>(ref.size())), 2 * frame)
                << "ours " << ours.samples.size() << ", mpg123 " << ref.size();
        }
        // Aligned at the start, and at the end when a frame was cut inside.
        const size_t n = std::min(ours.samples.size(), ref.size());
        double sum = 0;
        int peak = 0;
        for (size_t i = 0; i < n; ++i) {
            const bool fromEnd = cut && i >= n / 2;
            const size_t a = fromEnd ? ours.samples.size() - (n - i) : i;
            const size_t b = fromEnd ? ref.size() - (n - i) : i;
            if (cut && i >= n / 4 && i < n * 3 / 5) continue;  // the cut lies here
            const int d = ours.samples[a] - ref[b];
            sum += static_cast<double>(d) * d;
            peak = std::max(peak, std::abs(d));
        }
        const double rmsDb = 20 * std::log10(std::sqrt(sum / static_cast<double>(n)) / 32768.0 + 1e-12);
        EXPECT_LT(rmsDb, -80.0) << "difference to mpg123, peak " << peak;
    }

    // A second and a half of chirp (the right channel at half its level)
    // coded by `encoder` (its command up to the mode option), then every
    // wrapping of WrapStream decoded.
    void ExpectEveryWrappingDecodesLikeMpg123(int type, int rate, int channels, const std::string& encoder) {
        const std::string what = std::to_string(rate) + " Hz, " + std::to_string(channels) + " channel(s)";
        std::vector<int16_t> pcm;
        for (const int16_t v : Chirp(rate * 3 / 2, rate))
            for (int c = 0; c < channels; ++c) pcm.push_back(static_cast<int16_t>(c ? v / 2 : v));
        WriteWav("in.wav", rate, channels, pcm);
        ASSERT_EQ(RunCommand(encoder + (channels == 1 ? " -m m " : " -m s ") + (m_dir / "in.wav") + " " +
                             (m_dir / "clean.bin")),
                  0)
            << what;
        const std::vector<uint8_t> clean = ReadBytes(m_dir / "clean.bin");
        for (const Wrapped& w : WrapStream(clean))
            ExpectDecodesLikeMpg123(w.bytes, clean, type, rate, channels, w.cutInside, what + ", " + w.name);
    }

    std::string m_tool;
    CScratchDir m_dir;
};

TEST_F(VelmoraCodecToolTest, G711BothLawsRoundTrip) {
    const std::vector<int16_t> pcm = Chirp(1001, 8000);  // not a whole frame
    WriteWav("in.wav", 8000, 1, pcm);
    for (const int type : {2, 4}) {
        const std::string t = std::to_string(type);
        ASSERT_EQ(Tool("encode --type " + t + " " + (m_dir / "in.wav") + " " + (m_dir / "out.bin")), 0) << Stderr();
        const std::vector<uint8_t> coded = ReadBytes(m_dir / "out.bin");
        ASSERT_EQ(coded.size(), pcm.size());
        for (size_t i = 0; i < pcm.size(); ++i) {
            ASSERT_EQ(coded[i], type == 2 ? CG711Codec::LinearToALaw(pcm[i]) : CG711Codec::LinearToMuLaw(pcm[i])) << i;
        }
        ASSERT_EQ(Tool("decode --type " + t + " " + (m_dir / "out.bin") + " " + (m_dir / "back.wav")), 0) << Stderr();
        const std::vector<int16_t> back = ReadWavSamples("back.wav");
        ASSERT_EQ(back.size(), pcm.size());
        for (size_t i = 0; i < back.size(); ++i) {
            ASSERT_EQ(back[i], type == 2 ? CG711Codec::ALawToLinear(coded[i]) : CG711Codec::MuLawToLinear(coded[i]));
        }
    }
}

// The tool decodes as a call does: the first 3.2 s after the open are silent.
TEST_F(VelmoraCodecToolTest, G722EncodesLikeTheCoreAndDecodesWithTheCallMute) {
    const std::vector<int16_t> pcm = Chirp(16000 * 4, 16000);
    WriteWav("in.wav", 16000, 1, pcm);
    ASSERT_EQ(Tool("encode --type 8 --rate 16000 --mode 10 " + (m_dir / "in.wav") + " " + (m_dir / "out.bin")), 0)
        << Stderr();
    const std::vector<uint8_t> coded = ReadBytes(m_dir / "out.bin");
    g722::EncoderState enc;
    g722::Reset(enc);
    ASSERT_EQ(coded.size(), pcm.size() / 2);
    for (size_t i = 0; i < coded.size(); ++i) ASSERT_EQ(coded[i], g722::EncodePair(enc, pcm[2 * i], pcm[2 * i + 1])) << i;

    ASSERT_EQ(Tool("decode --type 8 " + (m_dir / "out.bin") + " " + (m_dir / "back.wav")), 0) << Stderr();
    const std::vector<int16_t> back = ReadWavSamples("back.wav");
    ASSERT_EQ(back.size(), pcm.size());
    g722::DecoderState dec;
    g722::Reset(dec);
    for (size_t i = 0; i < coded.size(); ++i) {
        int16_t a = 0, b = 0;
        g722::DecodeByte(dec, coded[i], &a, &b);
        // Whole frames of 192 code bytes: the call that crosses 25600 is silent whole.
        const bool muted = i < (25600 + 191) / 192 * 192;
        ASSERT_EQ(back[2 * i], muted ? 0 : a) << i;
        ASSERT_EQ(back[2 * i + 1], muted ? 0 : b) << i;
    }
}

TEST_F(VelmoraCodecToolTest, RefusalsExitNonZeroWithAReason) {
    WriteWav("wide.wav", 16000, 1, Chirp(1600, 16000));
    WriteWav("stereo.wav", 8000, 2, Chirp(1600, 8000));
    const std::string wide = m_dir / "wide.wav", out = m_dir / "out.bin";
    EXPECT_EQ(Tool("encode --type 2 " + wide + " " + out), 1);
    EXPECT_NE(Stderr().find("8000 Hz"), std::string::npos) << Stderr();
    EXPECT_EQ(Tool("encode --type 4 " + (m_dir / "stereo.wav") + " " + out), 1);
    EXPECT_NE(Stderr().find("one channel"), std::string::npos) << Stderr();
    EXPECT_EQ(Tool("encode --type 8 --mode 20 " + wide + " " + out), 1);
    EXPECT_EQ(Tool("encode --type 512 " + wide + " " + out), 1);
    EXPECT_NE(Stderr().find("no codec"), std::string::npos) << Stderr();
    EXPECT_EQ(Tool("encode --type 1 " + wide + " " + out), 1);
    EXPECT_EQ(Tool("encode --type 8 --rate 8000 " + wide + " " + out), 1);
    EXPECT_EQ(Tool("encode --type x " + wide + " " + out), 1);
    EXPECT_EQ(Tool("encode --type 8 " + (m_dir / "missing.wav") + " " + out), 1);
    const uint8_t junk[60] = {'R', 'I', 'F', 'F', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 0xFF, 0xFF, 0xFF, 0x7F};
    ASSERT_TRUE(WriteBytes(m_dir / "junk.wav", junk, sizeof junk));
    EXPECT_EQ(Tool("encode --type 8 " + (m_dir / "junk.wav") + " " + out), 1);
    EXPECT_NE(Stderr().find("junk.wav"), std::string::npos) << Stderr();
    // A decode whose output cannot be written fails and says which file.
    ASSERT_TRUE(WriteBytes(m_dir / "law.bin", junk, sizeof junk));
    EXPECT_EQ(Tool("decode --type 2 " + (m_dir / "law.bin") + " /dev/full"), 1);
    EXPECT_NE(Stderr().find("cannot write /dev/full"), std::string::npos) << Stderr();
    EXPECT_EQ(Tool("decode --type 2 " + (m_dir / "law.bin") + " " + (m_dir / "no/such/dir.wav")), 1);
    EXPECT_NE(Stderr().find("cannot create"), std::string::npos) << Stderr();
    EXPECT_EQ(Tool("encode --type 8 " + wide), 2);  // usage
    EXPECT_EQ(Tool("transcode --type 8 " + wide + " " + out), 2);
    // The front end's options: Layer III encoding only, presets 0 to 2.
    EXPECT_EQ(Tool("encode --type 64 --preset 3 " + wide + " " + out), 1);
    EXPECT_NE(Stderr().find("not 0, 1 or 2"), std::string::npos) << Stderr();
    EXPECT_EQ(Tool("encode --type 8 --preset 1 " + wide + " " + out), 1);
    EXPECT_EQ(Tool("decode --type 64 --coded-rate 8000 " + (m_dir / "law.bin") + " " + out), 1);
    EXPECT_NE(Stderr().find("encode --type 64 only"), std::string::npos) << Stderr();
    EXPECT_EQ(Tool("encode --type 64 --coded-rate 32000 " + wide + " " + out), 1);  // above the input rate
    EXPECT_NE(Stderr().find("no engine"), std::string::npos) << Stderr();
}

// Layer II from twolame at every rate, mono and stereo, decoded without
// options: the stream's rate and channels, from its first frame, like mpg123,
// whatever lies around or inside the frames.
TEST_F(VelmoraCodecToolTest, Layer2DecodesEveryRateAndLayoutLikeMpg123WhateverSurroundsTheFrames) {
    if (RunCommand("command -v twolame >/dev/null && command -v mpg123 >/dev/null") != 0)
        GTEST_SKIP() << "no twolame/mpg123";
    for (const int rate : {16000, 22050, 24000, 32000, 44100, 48000})
        for (const int channels : {1, 2}) {
            const int kbps = rate >= 32000 ? (channels == 1 ? 96 : 192) : (channels == 1 ? 64 : 96);
            ExpectEveryWrappingDecodesLikeMpg123(32, rate, channels, "twolame --quiet -b " + std::to_string(kbps));
        }
}

// Layer III from lame at every rate of its three versions, mono and stereo,
// the same way.
TEST_F(VelmoraCodecToolTest, Layer3DecodesEveryRateAndLayoutLikeMpg123WhateverSurroundsTheFrames) {
    if (RunCommand("command -v lame >/dev/null && command -v mpg123 >/dev/null") != 0) GTEST_SKIP() << "no lame/mpg123";
    for (const int rate : {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000})
        for (const int channels : {1, 2}) {
            const int kbps = rate >= 32000 ? 128 : rate >= 16000 ? 64 : 32;
            ExpectEveryWrappingDecodesLikeMpg123(64, rate, channels, "lame --quiet -t -b " + std::to_string(kbps));
        }
}

// What the tool cannot decode, or is told against the stream, ends with
// status 1, a reason, and no output file; what agrees with the stream is taken.
TEST_F(VelmoraCodecToolTest, MpegAndAptxDecodesThatWriteNothingFailWithAReason) {
    if (RunCommand("command -v twolame >/dev/null && command -v lame >/dev/null && command -v ffmpeg >/dev/null") != 0)
        GTEST_SKIP() << "no twolame/lame/ffmpeg";
    WriteWav("mono.wav", 44100, 1, Chirp(44100, 44100));
    std::vector<int16_t> stereo;
    for (const int16_t v : Chirp(48000, 48000)) stereo.insert(stereo.end(), {v, v});
    WriteWav("stereo.wav", 48000, 2, stereo);
    ASSERT_EQ(RunCommand("twolame --quiet -b 96 -m m " + (m_dir / "mono.wav") + " " + (m_dir / "mono.mp2")), 0);
    ASSERT_EQ(RunCommand("lame --quiet -t --freeformat -b 320 " + (m_dir / "mono.wav") + " " + (m_dir / "free.mp3")), 0);
    ASSERT_EQ(RunCommand("ffmpeg -hide_banner -loglevel error -y -i " + (m_dir / "stereo.wav") +
                         " -c:a aptx -f aptx " + (m_dir / "foreign.aptx")),
              0);
    const std::vector<uint8_t> noise = Junk(50000, 9);
    ASSERT_TRUE(WriteBytes(m_dir / "noise.bin", noise.data(), noise.size()));
    ASSERT_TRUE(WriteBytes(m_dir / "empty.bin", noise.data(), 0));
    const std::string out = m_dir / "out.wav";
    struct Refusal {
        std::string args;
        const char* says;
    };
    const Refusal refusals[] = {
        {"--type 32 " + (m_dir / "noise.bin"), "no MPEG Layer II frame in "},
        {"--type 64 " + (m_dir / "mono.mp2"), "no MPEG Layer III frame in "},
        {"--type 32 --rate 48000 " + (m_dir / "mono.mp2"), "is a 44100 Hz stream but --rate says 48000"},
        {"--type 32 --mode 20 " + (m_dir / "mono.mp2"), "is a mono stream but --mode 20 is two-channel"},
        {"--type 64 " + (m_dir / "free.mp3"), "could be decoded (a free-format stream)"},
        {"--type 256 " + (m_dir / "foreign.aptx"), "apt-X decoded nothing from "},
        {"--type 2 " + (m_dir / "empty.bin"), "decoded nothing from "},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.args);
        EXPECT_EQ(Tool("decode " + r.args + " " + out), 1);
        EXPECT_NE(Stderr().find(r.says), std::string::npos) << Stderr();
        EXPECT_FALSE(std::filesystem::exists(out)) << "nothing half-made is left";
    }
    // Options that agree with the stream are simply taken.
    EXPECT_EQ(Tool("decode --type 32 --rate 44100 --mode 10 " + (m_dir / "mono.mp2") + " " + out), 0) << Stderr();
    EXPECT_EQ(ReadWav("out.wav").channels, 1);
}

}  // namespace

// Layer III: our stream decodes in mpg123, and our decoder matches mpg123 to
// ISO 11172-4 full accuracy on a stream made by lame. Seven seconds: the WAVE
// output spans more than one of the tool's write blocks.
TEST_F(VelmoraCodecToolTest, Layer3EncodesForPeersAndDecodesLameStreams) {
    if (RunCommand("command -v lame >/dev/null && command -v mpg123 >/dev/null") != 0) GTEST_SKIP() << "no lame/mpg123";
    const int rate = 44100;
    const int seconds = 7;
    std::vector<int16_t> pcm(2 * rate * seconds);
    const std::vector<int16_t> chirp = Chirp(rate * seconds, rate);
    for (size_t i = 0; i < chirp.size(); ++i) {
        pcm[2 * i] = chirp[i];
        pcm[2 * i + 1] = static_cast<int16_t>(chirp[i] / 2);
    }
    WriteWav("in.wav", rate, 2, pcm);
    ASSERT_EQ(Tool("encode --type 64 --bitrate 128000 " + (m_dir / "in.wav") + " " + (m_dir / "ours.mp3")), 0)
        << Stderr();
    ASSERT_EQ(RunCommand("mpg123 -q --no-gapless -s " + (m_dir / "ours.mp3") + " > " + (m_dir / "ours.raw") + " 2>" +
                         (m_dir / "mpg123.err")),
              0);
    const std::vector<uint8_t> err = ReadBytes(m_dir / "mpg123.err");
    EXPECT_TRUE(err.empty()) << std::string(err.begin(), err.end());
    const std::vector<uint8_t> ours = ReadBytes(m_dir / "ours.raw");
    EXPECT_GE(ours.size() / 4, pcm.size() / 2) << "the tail must come out";

    ASSERT_EQ(RunCommand("lame --quiet -t -b 128 -m j " + (m_dir / "in.wav") + " " + (m_dir / "lame.mp3")), 0);
    ASSERT_EQ(Tool("decode --type 64 --rate 44100 --mode 20 " + (m_dir / "lame.mp3") + " " + (m_dir / "back.wav")), 0)
        << Stderr();
    ASSERT_EQ(RunCommand("mpg123 -q --no-gapless -s " + (m_dir / "lame.mp3") + " > " + (m_dir / "ref.raw")), 0);
    const std::vector<int16_t> back = ReadWavSamples("back.wav");
    const std::vector<uint8_t> ref = ReadBytes(m_dir / "ref.raw");
    ASSERT_GE(back.size(), ref.size() / 2 - 2 * 1152) << "at most the last frame may wait for a next header";
    double sum = 0.0;
    int peak = 0;
    const size_t n = std::min(back.size(), ref.size() / 2);
    for (size_t i = 0; i < n; ++i) {
        const int r = static_cast<int16_t>(ref[2 * i] | (ref[2 * i + 1] << 8));
        const int d = back[i] - r;
        sum += static_cast<double>(d) * d;
        peak = std::max(peak, std::abs(d));
    }
    const double rms = std::sqrt(sum / static_cast<double>(n)) / 32768.0;
    std::printf("[ accuracy ] velmora-codec decode --type 64 vs mpg123: rms %.3e (limit %.3e) peak %d LSB\n", rms,
                std::pow(2.0, -15) / std::sqrt(12.0), peak);
    EXPECT_LT(rms, std::pow(2.0, -15) / std::sqrt(12.0));
    EXPECT_LE(peak, 2);
}

// The encoder front end from the command line: each engine of its rule runs,
// says so, and writes a stream mpg123 decodes without a word.
TEST_F(VelmoraCodecToolTest, Layer3FrontEndRunsEveryEngineOfItsRule) {
    if (RunCommand("command -v mpg123 >/dev/null") != 0) GTEST_SKIP() << "no mpg123";
    struct Case {
        int rate;
        const char* args;
        const char* engine;
    };
    for (const Case& c : {Case{44100, "--preset 0 --coded-rate 32000 --bitrate 96000", "l3core,"},
                          Case{48000, "--preset 0 --coded-rate 24000 --bitrate 64000", "second engine with resampler,"},
                          Case{48000, "--preset 0 --bitrate 128000", "second engine,"},
                          Case{48000, "--preset 1 --bitrate 128000", "l3core,"},
                          Case{48000, "--preset 2 --bitrate 128000", "l3core,"},
                          Case{48000, "--preset 1 --bitrate 64000", "second engine with resampler,"},
                          Case{48000, "--preset 1 --bitrate 320000", "second engine with resampler,"}}) {
        SCOPED_TRACE(c.args);
        std::vector<int16_t> pcm(2 * static_cast<size_t>(c.rate) / 2);
        const std::vector<int16_t> chirp = Chirp(c.rate / 2, c.rate);
        for (size_t i = 0; i < chirp.size(); ++i) pcm[2 * i] = pcm[2 * i + 1] = chirp[i];
        WriteWav("in.wav", c.rate, 2, pcm);
        ASSERT_EQ(Tool(std::string("encode --type 64 ") + c.args + " " + (m_dir / "in.wav") + " " + (m_dir / "o.mp3")),
                  0)
            << Stderr();
        EXPECT_NE(Stderr().find(std::string("velmora-codec: ") + c.engine), std::string::npos) << Stderr();
        const std::string err = m_dir / "mpg123.err";
        EXPECT_EQ(RunCommand("mpg123 -t " + (m_dir / "o.mp3") + " 2>" + err), 0);
        EXPECT_NE(RunCommand("grep -iE 'error|warn|fail' " + err + " >&2"), 0) << "mpg123 complains";
    }
}
