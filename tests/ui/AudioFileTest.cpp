// The library import's file readers against the peer programs: sox makes WAV
// files of every coding we convert and decodes them for reference, twolame
// and lame make Layer II and III files that mpg123 decodes for reference.
#include "ui/AudioFile.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "codecs/G7xxPeer.h"
#include "common/ByteOrder.h"
#include "common/Codes.h"
#include "support/HandMadeWav.h"

namespace {

using g7xx_test::HaveTool;
using g7xx_test::ReadBytes;
using g7xx_test::ReadSamples;
using g7xx_test::RunCommand;
using g7xx_test::WriteBytes;

struct AudioFileTest : ::testing::Test {
    CTempDir m_dir{"audiofile"};

    // Every file a case writes lands in the fixture's temporary folder; cases reuse names such as
    // coded.wav, so each case overwrites the file the previous one left.
    std::string Path(const std::string& name) const { return (m_dir.Path() / name).string(); }

    // A second of a two-tone signal with noise, at the given rate and channels, 16-bit.
    std::string MakeSource(int rate, int channels) {
        // The name carries rate and channel count, so a later call with the same pair writes the
        // same path again rather than adding a file.
        const std::string path = Path("source-" + std::to_string(rate) + "-" + std::to_string(channels) + ".wav");
        // -n gives sox no input file, so all the audio comes from the synth effects; -q silences
        // its progress output and -D turns off dithering on the 16-bit output.
        const std::string cmd = "sox -q -D -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) +
                                " -b 16 " + path + " synth 1 sine 440 sine 1250 synth 1 whitenoise amod 0.02 vol 0.6";
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
        // returning void and this one returns the path.
        EXPECT_EQ(RunCommand(cmd), 0) << cmd;
        return path;
    }

    // Everything the reader gives, in reads of `chunk` bytes.
    static std::vector<int16_t> ReadAll(CAudioFile& file, int chunk) {
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> buffer(static_cast<size_t>(chunk));
        // The guard caps the loop at a million reads, so a reader that never reports its end fails
        // the comparison instead of hanging the test.
        for (int guard = 0; guard < 1000000 && !file.IsAtEnd(); ++guard) {
            const int n = file.Read(buffer.data(), chunk);
            // Only the n bytes the reader reported are kept; the rest of the buffer may hold the
            // previous read's bytes.
            bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + n);
        }
        // Bytes are paired as little-endian 16-bit samples; an odd trailing byte is dropped by the
        // division, e.g. 2003 bytes give 1001 samples.
        std::vector<int16_t> s(bytes.size() / 2);
        for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(GetLe16(bytes.data() + 2 * i));
        return s;
    }
};

// Pairs sox's output options with the coding type the reader must report: plain signed 16-bit
// stays CODING_PCM, and every other coding is reported as CODING_ACM_PCM.
struct WavCase {
    const char* soxOptions;
    int codingType;
};

TEST_F(AudioFileTest, WavCodingsReadBitExactAsSoxDecodesThem) {
    if (!HaveTool("sox")) GTEST_SKIP() << "sox missing";
    const WavCase cases[] = {
        {"-e signed -b 16", CODING_PCM}, {"-e unsigned -b 8", CODING_ACM_PCM}, {"-e signed -b 24", CODING_ACM_PCM},
        {"-e a-law", CODING_ACM_PCM},    {"-e u-law", CODING_ACM_PCM},         {"-e ima-adpcm", CODING_ACM_PCM},
        {"-e ms-adpcm", CODING_ACM_PCM},
    };
    for (int channels : {1, 2}) {
        // 8000 * 2 is 16000 Hz, the rate checked for every case below.
        const std::string source = MakeSource(8000 * 2, channels);
        for (const WavCase& c : cases) {
            SCOPED_TRACE(std::string(c.soxOptions) + " channels " + std::to_string(channels));
            const std::string coded = Path("coded.wav");
            const std::string reference = Path("reference.raw");
            // Each coding is made from the same 16-bit source, then decoded back by sox to raw
            // signed 16-bit little-endian, so the reference for lossy codings such as ADPCM is
            // sox's decoding, not the source.
            ASSERT_EQ(RunCommand("sox -q -D " + source + " " + c.soxOptions + " " + coded), 0);
            ASSERT_EQ(RunCommand("sox -q -D " + coded + " -t raw -e signed -b 16 -L " + reference), 0);
            const std::vector<int16_t> expected = ReadSamples(reference);

            CAudioFile file;
            // Open returns 1 on success; on failure the error text is printed with the assertion.
            ASSERT_EQ(file.Open(coded.c_str(), FILEMODE_READ), 1) << file.GetErrorText();
            AudioFormat format;
            file.GetFormat(&format);
            EXPECT_EQ(format.codingType, c.codingType);
            EXPECT_EQ(format.sampleRate, 16000);
            EXPECT_EQ(format.deviceMode, channels == 1 ? DEVICEMODE_MONO : DEVICEMODE_STEREO);
            // Reads of an odd size smaller than an ADPCM block still deliver everything.
            const std::vector<int16_t> got = ReadAll(file, 1001 * 2);
            // GetLength is in bytes of 16-bit output, so the samples read times two must equal it
            // exactly.
            EXPECT_EQ(static_cast<int>(got.size() * 2), file.GetLength());
            // ADPCM may carry a padded last block that sox cuts to the stated sample count.
            ASSERT_GE(got.size(), expected.size());
            // At most 4096 extra samples are allowed, and only the first expected.size() samples
            // are compared.
            EXPECT_LE(got.size() - expected.size(), 4096u);
            int mismatches = 0;
            // Each bool adds 0 or 1, counting the differing samples.
            for (size_t i = 0; i < expected.size(); ++i) mismatches += got[i] != expected[i];
            EXPECT_EQ(mismatches, 0);
        }
    }
}

using hand_made_wav::Chunk;
using hand_made_wav::PcmFormatBody;
using hand_made_wav::Riff;

TEST_F(AudioFileTest, WavChunksAreWalkedWithTheirPadBytes) {
    std::string data;
    // 3000 samples whose values are their own index, written little-endian: 6000 bytes of data,
    // and no value exceeds 2999, so each fits an int16_t.
    for (int i = 0; i < 3000; ++i) data += std::string{static_cast<char>(i & 0xFF), static_cast<char>(i >> 8)};
    const std::string path = Path("odd.wav");
    // Odd-sized chunks before and after "fmt ": each is followed by RIFF's pad byte.
    const std::string file = Riff(Chunk("LIST", "INFOISFT") + Chunk("junk", "abcde") +
                                  Chunk("fmt ", PcmFormatBody(1, 48000, 2, 16)) + Chunk("odd ", "x") +
                                  Chunk("data", data));
    ASSERT_TRUE(WriteBytes(path, file.data(), file.size()));
    CAudioFile reader;
    ASSERT_EQ(reader.Open(path.c_str(), FILEMODE_READ), 1) << reader.GetErrorText();
    // 6000 bytes is the whole data chunk; a walk that misplaced a pad byte would land off the
    // "data" header or read shifted samples.
    EXPECT_EQ(reader.GetLength(), 6000);
    const std::vector<int16_t> got = ReadAll(reader, 4096);
    ASSERT_EQ(got.size(), 3000u);
    // Checking each sample against its index catches a one-byte shift, which would turn small
    // values into large ones.
    for (int i = 0; i < 3000; ++i) ASSERT_EQ(got[i], i) << i;
}

TEST_F(AudioFileTest, BadWavFilesAreRefusedWithAReason) {
    // 400 bytes of audio, so that only the format chunk, not a missing body, is wrong in the cases
    // that carry data.
    const std::string data(400, '\x11');
    struct Bad {
        const char* what;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"three channels", Riff(Chunk("fmt ", PcmFormatBody(3, 48000, 6, 16)) + Chunk("data", data)), "3 channels"},
        {"block align 0", Riff(Chunk("fmt ", PcmFormatBody(2, 48000, 0, 8)) + Chunk("data", data)), "block"},
        {"block align 0 at 16 bits", Riff(Chunk("fmt ", PcmFormatBody(1, 48000, 0, 16)) + Chunk("data", data)),
         "block"},
        {"format chunk of 2000 bytes", Riff(Chunk("fmt ", std::string(2000, '\1')) + Chunk("data", data)), "2000"},
        {"short format chunk", Riff(Chunk("fmt ", "abc") + Chunk("data", data)), "format chunk"},
        {"no data", Riff(Chunk("fmt ", PcmFormatBody(1, 48000, 2, 16))), "no audio"},
        {"empty data", Riff(Chunk("fmt ", PcmFormatBody(1, 48000, 2, 16)) + Chunk("data", "")), "no audio"},
        {"no format", Riff(Chunk("data", data)), "no format"},
        {"GSM 6.10", [&] {
             // Byte 0 of a WAVE format body is the low byte of the format tag; the refusal must
             // quote the tag as 0x0031.
             std::string body = PcmFormatBody(1, 8000, 65, 0);
             body[0] = 0x31;
             return Riff(Chunk("fmt ", body) + Chunk("data", data));
         }(),
         "0x0031"},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = Path("bad.wav");
        ASSERT_TRUE(WriteBytes(path, c.bytes.data(), c.bytes.size()));
        CAudioFile file;
        EXPECT_EQ(file.Open(path.c_str(), FILEMODE_READ), 0);
        // Each case names a fragment the error text must contain, such as the channel count or the
        // chunk size it refused.
        EXPECT_NE(file.GetErrorText().find(c.reason), std::string::npos) << file.GetErrorText();
        // After a refused Open the reader still answers as an empty file: at its end, and a read
        // of zero bytes into no buffer gives 0.
        EXPECT_EQ(file.IsAtEnd(), 1);
        EXPECT_EQ(file.Read(nullptr, 0), 0);
    }
}

TEST_F(AudioFileTest, TruncatedWavReadsWhatTheFileHolds) {
    std::string data(5000, '\x22');
    std::string bytes = Riff(Chunk("fmt ", PcmFormatBody(2, 44100, 4, 16)) + Chunk("data", data));
    // The data chunk still declares 5000 bytes, but only 4000 remain after cutting 1000 from the
    // end.
    bytes.resize(bytes.size() - 1000);
    const std::string path = Path("cut.wav");
    ASSERT_TRUE(WriteBytes(path, bytes.data(), bytes.size()));
    CAudioFile file;
    ASSERT_EQ(file.Open(path.c_str(), FILEMODE_READ), 1);
    // The length follows the 4000 bytes actually present, not the declared 5000, and reading gives
    // 2000 samples.
    EXPECT_EQ(file.GetLength(), 4000);
    EXPECT_EQ(ReadAll(file, 3000).size(), 2000u);
    // Only reading is offered.
    EXPECT_EQ(file.Open(path.c_str(), FILEMODE_REWRITE), 0);
    // The refused rewrite must leave the file's size as it was.
    EXPECT_EQ(ReadBytes(path).size(), bytes.size());
}

struct MpegCase {
    // IN and OUT are replaced by the source and coded paths before the command runs.
    const char* encoder;  // command with IN and OUT
    int rate;
    int channels;
    int codingType;
    int deviceMode;
};

TEST_F(AudioFileTest, MpegFilesDecodeAsMpg123DecodesThem) {
    if (!HaveTool("sox") || !HaveTool("twolame") || !HaveTool("lame") || !HaveTool("mpg123"))
        GTEST_SKIP() << "peer programs missing";
    const MpegCase cases[] = {
        {"twolame --quiet -b 192 IN OUT", 44100, 2, CODING_MPEG_L2, DEVICEMODE_STEREO},
        {"twolame --quiet -b 96 -m m IN OUT", 48000, 1, CODING_MPEG_L2, DEVICEMODE_MONO},
        {"twolame --quiet -b 64 IN OUT", 24000, 2, CODING_MPEG_L2, DEVICEMODE_STEREO},
        {"lame --quiet -b 128 -m j IN OUT", 44100, 2, CODING_MPEG_L3, DEVICEMODE_JOINT_STEREO},
        {"lame --quiet -b 64 -m m IN OUT", 48000, 1, CODING_MPEG_L3, DEVICEMODE_MONO},
        {"lame --quiet -b 64 -m s IN OUT", 24000, 2, CODING_MPEG_L3, DEVICEMODE_STEREO},
        // Padded frames at 22.05 kHz as well (the file import takes no MPEG-2.5).
        {"lame --quiet -b 64 -m m IN OUT", 22050, 1, CODING_MPEG_L3, DEVICEMODE_MONO},
        {"lame --quiet -b 96 -m j IN OUT", 22050, 2, CODING_MPEG_L3, DEVICEMODE_JOINT_STEREO},
        {"lame --quiet -b 48 -m j IN OUT", 16000, 2, CODING_MPEG_L3, DEVICEMODE_JOINT_STEREO},
        {"lame --quiet -b 96 -m s IN OUT", 32000, 2, CODING_MPEG_L3, DEVICEMODE_STEREO},
        {"lame --quiet -b 192 -m s IN OUT", 44100, 2, CODING_MPEG_L3, DEVICEMODE_STEREO},
    };
    for (const MpegCase& c : cases) {
        SCOPED_TRACE(c.encoder + std::string(" at ") + std::to_string(c.rate));
        const std::string source = MakeSource(c.rate, c.channels);
        const std::string coded = Path("coded.mpg");
        const std::string reference = Path("reference.raw");
        std::string cmd = c.encoder;
        cmd.replace(cmd.find("IN"), 2, source);
        cmd.replace(cmd.find("OUT"), 3, coded);
        ASSERT_EQ(RunCommand(cmd), 0) << cmd;
        // --no-gapless keeps the encoder's delay and padding in mpg123's output, and -e s16 -s
        // writes raw signed 16-bit samples to stdout, which is redirected into the reference file.
        ASSERT_EQ(RunCommand("mpg123 -q --no-gapless -e s16 -s " + coded + " > " + reference), 0);
        const std::vector<int16_t> expected = ReadSamples(reference);

        CAudioFile file;
        ASSERT_EQ(file.Open(coded.c_str(), FILEMODE_READ), 1);
        AudioFormat format;
        file.GetFormat(&format);
        EXPECT_EQ(format.codingType, c.codingType);
        EXPECT_EQ(format.sampleRate, c.rate);
        EXPECT_EQ(format.deviceMode, c.deviceMode);
        const std::vector<int16_t> got = ReadAll(file, 3000);
        // The counts must match exactly, so the reader has to keep the same leading and trailing
        // frames as mpg123.
        ASSERT_EQ(got.size(), expected.size());
        double sum = 0;
        int worst = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            // Difference in LSB, accumulated both as a sum of squares for the rms and as the
            // largest absolute step.
            const int d = got[i] - expected[i];
            sum += double(d) * d;
            worst = std::max(worst, std::abs(d));
        }
        const double rms = std::sqrt(sum / static_cast<double>(got.size()));
        // The figures are printed for every case so the log shows how close each encoder came,
        // even on a pass.
        std::printf("%s at %d Hz: %zu samples, rms difference %.3f LSB, max %d\n", c.encoder, c.rate, got.size(), rms,
                    worst);
        // ISO 11172-4 full accuracy: rms below 2^-15 / sqrt(12) of full scale, about 0.29 LSB at 16 bits.
        EXPECT_LT(rms, 0.29);
        // Layer III clips within one step of what mpg123 makes of the file.
        EXPECT_LE(worst, c.codingType == CODING_MPEG_L3 ? 1 : 2);
    }
}

}  // namespace

namespace {

TEST_F(AudioFileTest, MpegHeaderGivesFormatAndBlockSize) {
    AudioFormat f;
    // MPEG-2 Layer III, 24000 Hz, 64 kbit/s, stereo.
    const uint8_t l3[4] = {0xFF, 0xF3, 0x84, 0x00};
    ASSERT_EQ(CMpegFileReader::TestHeader(l3, &f), 1);
    EXPECT_EQ(f.codingType, CODING_MPEG_L3);
    EXPECT_EQ(f.bitRate, 64000);
    EXPECT_EQ(f.sampleRate, 24000);
    EXPECT_EQ(f.frameBytes, 384);
    // MPEG-1 Layer II, 44100 Hz, 192 kbit/s, stereo.
    const uint8_t l2[4] = {0xFF, 0xFD, 0xA0, 0x00};
    ASSERT_EQ(CMpegFileReader::TestHeader(l2, &f), 1);
    EXPECT_EQ(f.codingType, CODING_MPEG_L2);
    EXPECT_EQ(f.frameBytes, 626);
    EXPECT_EQ(f.deviceMode, DEVICEMODE_STEREO);
    // Layer I, free format, reserved rate, MPEG-2.5.
    for (const auto& bad : {std::array<uint8_t, 4>{0xFF, 0xFF, 0xA0, 0x00}, std::array<uint8_t, 4>{0xFF, 0xFD, 0x00, 0x00},
                            std::array<uint8_t, 4>{0xFF, 0xFD, 0xAC, 0x00}, std::array<uint8_t, 4>{0xFF, 0xE3, 0x84, 0x00}})
        EXPECT_EQ(CMpegFileReader::TestHeader(bad.data(), nullptr), 0);
}

TEST_F(AudioFileTest, MpegSyncSearchFindsTheFirstFrameBehindATag) {
    if (!HaveTool("sox") || !HaveTool("twolame")) GTEST_SKIP() << "peer programs missing";
    const std::string coded = Path("tone.mp2");
    ASSERT_EQ(RunCommand("twolame --quiet -b 192 " + MakeSource(44100, 2) + " " + coded), 0);
    std::vector<uint8_t> frames = ReadBytes(coded);
    // 3000 bytes of 0x41 hold no 0xFF, so nothing in the tag can look like a sync word and the
    // first frame must be found at offset 3000.
    std::vector<uint8_t> tagged(3000, 0x41);
    tagged.insert(tagged.end(), frames.begin(), frames.end());
    const std::string path = Path("tagged.mp2");
    ASSERT_TRUE(WriteBytes(path, tagged.data(), tagged.size()));
    CMpegFileReader reader;
    ASSERT_EQ(reader.Open(path.c_str(), FILEMODE_READ), 1);
    EXPECT_EQ(reader.GetDataPosition(), 3000);
    // Each frame of 1152 stereo samples at 16 bits decodes to 1152 * 2 * 2 = 4608 bytes; the
    // expected length counts frames as 626 bytes each.
    EXPECT_EQ(reader.GetLength(), static_cast<int>(frames.size() / 626 * 4608));
    // Shorter than one search block, or no header in the first ten: refused.
    ASSERT_TRUE(WriteBytes(path, frames.data(), 5000));
    EXPECT_EQ(reader.Open(path.c_str(), FILEMODE_READ), 0);
    // 60000 bytes of 0x12 put the first real header too far in for the search to reach.
    std::vector<uint8_t> noise(60000, 0x12);
    noise.insert(noise.end(), frames.begin(), frames.end());
    ASSERT_TRUE(WriteBytes(path, noise.data(), noise.size()));
    EXPECT_EQ(reader.Open(path.c_str(), FILEMODE_READ), 0);
}

TEST_F(AudioFileTest, CorruptedAndTruncatedMpegEndsWithoutCrash) {
    if (!HaveTool("sox") || !HaveTool("lame") || !HaveTool("twolame")) GTEST_SKIP() << "peer programs missing";
    const std::string source = MakeSource(44100, 2);
    for (const char* encoder : {"lame --quiet -b 128", "twolame --quiet -b 192"}) {
        SCOPED_TRACE(encoder);
        const std::string coded = Path("coded.mpg");
        ASSERT_EQ(RunCommand(std::string(encoder) + " " + source + " " + coded), 0);
        std::vector<uint8_t> bytes = ReadBytes(coded);
        // A fixed seed, printed to the log, so a failure can be rerun on the same damage.
        const uint32_t seed = 12345;
        std::printf("corruption seed %u\n", seed);
        std::mt19937 random(seed);
        // Damage starts at byte 1000, leaving the first frames intact so Open can still find a
        // header; between 1 and 200 bytes pass between damaged bytes.
        for (size_t i = 1000; i < bytes.size(); i += 1 + random() % 200) bytes[i] = static_cast<uint8_t>(random());
        // Cutting to two thirds also leaves a frame broken at the end of the file.
        bytes.resize(bytes.size() * 2 / 3);
        const std::string path = Path("broken.mpg");
        ASSERT_TRUE(WriteBytes(path, bytes.data(), bytes.size()));
        CAudioFile file;
        ASSERT_EQ(file.Open(path.c_str(), FILEMODE_READ), 1);
        const std::vector<int16_t> got = ReadAll(file, 777);
        EXPECT_TRUE(file.IsAtEnd());
        // The output may run past the stated length by at most one frame's 4608 bytes.
        EXPECT_LE(got.size() * 2, static_cast<size_t>(file.GetLength()) + 4608);
    }
}

}  // namespace

namespace {

// An 18-byte WAVE format body: tag, channels, rate, a fixed 16000 bytes per second and block
// align, with bits per sample and the extra-size field left zero; 0x0050 and 0x0055 are the WAVE
// tags for MPEG and MPEG Layer III.
std::string MpegFormatBody(int tag, int channels, int rate, int blockAlign) {
    uint8_t b[18] = {};
    PutLe16(b, static_cast<uint16_t>(tag));
    PutLe16(b + 2, static_cast<uint16_t>(channels));
    PutLe32(b + 4, static_cast<uint32_t>(rate));
    PutLe32(b + 8, 16000);
    PutLe16(b + 12, static_cast<uint16_t>(blockAlign));
    return std::string(reinterpret_cast<const char*>(b), sizeof b);
}

TEST_F(AudioFileTest, MpegInsideWavDecodesAsTheBareStream) {
    if (!HaveTool("sox") || !HaveTool("twolame") || !HaveTool("lame") || !HaveTool("mpg123"))
        GTEST_SKIP() << "peer programs missing";
    struct Case {
        const char* encoder;
        int tag;
        int rate;
        int channels;
        int deviceMode;
    };
    const Case cases[] = {
        {"twolame --quiet -b 192 IN OUT", 0x0050, 48000, 2, DEVICEMODE_STEREO},
        {"lame --quiet -b 128 -m j IN OUT", 0x0055, 44100, 2, DEVICEMODE_STEREO},
        {"lame --quiet -b 64 -m m IN OUT", 0x0055, 24000, 1, DEVICEMODE_MONO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoder);
        const std::string source = MakeSource(c.rate, c.channels);
        const std::string coded = Path("coded.mpg");
        std::string cmd = c.encoder;
        cmd.replace(cmd.find("IN"), 2, source);
        cmd.replace(cmd.find("OUT"), 3, coded);
        ASSERT_EQ(RunCommand(cmd), 0) << cmd;
        const std::vector<uint8_t> stream = ReadBytes(coded);
        // An odd-sized chunk before the format and one after the data that
        // looks like a frame header: neither is audio.
        const std::string wav =
            Riff(Chunk("note", "odd") + Chunk("fmt ", MpegFormatBody(c.tag, c.channels, c.rate, 1)) +
                 Chunk("fact", std::string(4, '\0')) + Chunk("data", std::string(stream.begin(), stream.end())) +
                 Chunk("junk", std::string("\xFF\xFD\x94\x00\x11\x22\x33", 7) + std::string(4000, '\x55')));
        const std::string wrapped = Path("wrapped.wav");
        WriteBytes(wrapped, wav.data(), wav.size());

        CAudioFile bare;
        ASSERT_EQ(bare.Open(coded.c_str(), FILEMODE_READ), 1);
        // The bare stream, read through the same class, is the exact reference for the wrapped
        // one.
        const std::vector<int16_t> expected = ReadAll(bare, 4000);
        CAudioFile file;
        ASSERT_EQ(file.Open(wrapped.c_str(), FILEMODE_READ), 1) << file.GetErrorText();
        AudioFormat format;
        file.GetFormat(&format);
        // Inside a WAV the reader reports CODING_ACM_PCM rather than an MPEG coding, and the
        // joint-stereo lame case is reported as plain stereo.
        EXPECT_EQ(format.codingType, CODING_ACM_PCM);
        EXPECT_EQ(format.sampleRate, c.rate);
        EXPECT_EQ(format.deviceMode, c.deviceMode);
        EXPECT_EQ(file.GetLength(), bare.GetLength());
        const std::vector<int16_t> got = ReadAll(file, 3000);
        // More than nine tenths of the one-second source must come out, e.g. 48000 * 2 * 9 / 10 =
        // 86400 samples for the first case.
        EXPECT_GT(got.size(), static_cast<size_t>(c.rate * c.channels * 9 / 10));
        EXPECT_TRUE(got == expected) << got.size() << " samples against " << expected.size();

        // And what mpg123 makes of the bare stream, to ISO accuracy.
        const std::string reference = Path("reference.raw");
        ASSERT_EQ(RunCommand("mpg123 -q --no-gapless -e s16 -s " + coded + " > " + reference), 0);
        const std::vector<int16_t> peer = ReadSamples(reference);
        ASSERT_EQ(got.size(), peer.size());
        double sum = 0;
        // Squared differences against mpg123's decoding of the bare stream, held to the same 0.29
        // LSB rms bound as bare files.
        for (size_t i = 0; i < got.size(); ++i) sum += double(got[i] - peer[i]) * (got[i] - peer[i]);
        EXPECT_LT(std::sqrt(sum / static_cast<double>(got.size())), 0.29);
    }
}

TEST_F(AudioFileTest, MpegWavFilesOfFfmpegOpenAndARefusalSaysWhy) {
    if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    for (const char* codec : {"mp2", "libmp3lame"}) {
        SCOPED_TRACE(codec);
        const std::string path = Path(std::string(codec) + ".wav");
        ASSERT_EQ(RunCommand(std::string("ffmpeg -v error -y -f lavfi -i sine=frequency=500:duration=2:sample_rate=48000 "
                                         "-ac 2 -c:a ") + codec + " -b:a 128k -f wav " + path),
                  0);
        CAudioFile file;
        ASSERT_EQ(file.Open(path.c_str(), FILEMODE_READ), 1) << file.GetErrorText();
        AudioFormat format;
        file.GetFormat(&format);
        EXPECT_EQ(format.codingType, CODING_ACM_PCM);
        EXPECT_EQ(format.sampleRate, 48000);
        EXPECT_EQ(format.deviceMode, DEVICEMODE_STEREO);
        const size_t samples = ReadAll(file, 4096).size();
        // Two seconds of 48 kHz stereo is 192000 samples; a tenth of one second's 96000, 9600
        // samples, is allowed either way.
        EXPECT_NEAR(static_cast<double>(samples), 2.0 * 48000 * 2, 48000 * 2 * 0.1);
    }
    // MPEG data without a frame: refused, with the reason.
    const std::string empty = Path("noframes.wav");
    // 8000 zero bytes hold no frame header, so Open must refuse this file and its error text must
    // mention MPEG.
    const std::string wav = Riff(Chunk("fmt ", MpegFormatBody(0x0055, 2, 48000, 1)) + Chunk("data", std::string(8000, '\0')));
    WriteBytes(empty, wav.data(), wav.size());
    CAudioFile file;
    EXPECT_EQ(file.Open(empty.c_str(), FILEMODE_READ), 0);
    EXPECT_NE(file.GetErrorText().find("MPEG"), std::string::npos) << file.GetErrorText();
}

}  // namespace
