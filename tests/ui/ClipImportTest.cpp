// Importing files into the library: a 48 kHz file is copied sample for
// sample, a 44.1 kHz one converted to 48 kHz, a cancel leaves no clip, and
// a twolame file gives the clip that mpg123's decoding of it gives. Damaged
// headers are refused with their reason and leave nothing in the library.
#include "ui/ClipImport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "codecs/G7xxPeer.h"
#include "common/Codes.h"
#include "support/HandMadeWav.h"

namespace {

using g7xx_test::HaveTool;
using g7xx_test::ReadBytes;
using g7xx_test::RunCommand;
using g7xx_test::WriteBytes;
using namespace hand_made_wav;

struct ClipImportTest : ::testing::Test {
    CTempDir m_dir{"import"};
    CLibraryFolder m_folder{(m_dir.Path() / "Library").string()};

    std::string Make(const std::string& name, int rate, int channels, double seconds) {
        const std::string path = (m_dir.Path() / name).string();
        EXPECT_EQ(RunCommand("sox -q -D -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) +
                             " -b 16 '" + path + "' synth " + std::to_string(seconds) + " sine 700 vol 0.5"),
                  0);
        return path;
    }
    static int RunToEnd(CClipImport& import) {
        int steps = 0;
        while (import.Step()) ++steps;
        import.Finish();
        return steps;
    }
};

TEST_F(ClipImportTest, A48kFileIsCopiedAndA44kFileConverted) {
    if (!HaveTool("sox")) GTEST_SKIP() << "sox missing";
    CClipImport import;
    const std::string mono = Make("Mono Jingle.wav", 48000, 1, 2.0);
    ASSERT_EQ(import.Start(mono, m_folder), ImportResult::kStarted);
    EXPECT_EQ(import.GetClipPath(), m_folder.PathOf("0001 Mono Jingle.mpcm"));
    EXPECT_GT(RunToEnd(import), 1);
    EXPECT_EQ(import.GetPercent(), 100);
    const std::vector<uint8_t> wav = ReadBytes(mono);
    const std::vector<uint8_t> clip = ReadBytes(m_folder.PathOf("0001 Mono Jingle.mpcm"));
    ASSERT_EQ(clip.size(), 192000u);
    EXPECT_TRUE(std::equal(clip.begin(), clip.end(), wav.end() - 192000));

    const std::string stereo = Make("Stereo Bed.wav", 44100, 2, 2.0);
    ASSERT_EQ(import.Start(stereo, m_folder), ImportResult::kStarted);
    EXPECT_EQ(import.GetClipPath(), m_folder.PathOf("0002 Stereo Bed.spcm"));
    const int64_t expected = import.GetExpectedBytes();
    RunToEnd(import);
    const size_t bytes = ReadBytes(m_folder.PathOf("0002 Stereo Bed.spcm")).size();
    std::printf("44.1 kHz stereo, 2 s: expected %lld bytes, clip %zu bytes (%.4f s at 48 kHz)\n",
                static_cast<long long>(expected), bytes, bytes / 192000.0);
    EXPECT_NEAR(static_cast<double>(bytes), 2.0 * 192000, 192000 * 0.02);
    EXPECT_LE(static_cast<int64_t>(bytes), expected);
}

TEST_F(ClipImportTest, CancelLeavesNoPartialClipAndRefusalsSayWhy) {
    if (!HaveTool("sox")) GTEST_SKIP() << "sox missing";
    CClipImport import;
    ASSERT_EQ(import.Start(Make("Long.wav", 32000, 2, 5.0), m_folder), ImportResult::kStarted);
    ASSERT_EQ(import.Step(), 1);
    EXPECT_GT(import.GetPercent(), 0);
    EXPECT_LT(import.GetPercent(), 100);
    import.Cancel();
    EXPECT_FALSE(import.IsRunning());
    EXPECT_TRUE(m_folder.List().empty());

    const std::string text = (m_dir.Path() / "notes.txt").string();
    ASSERT_EQ(RunCommand("echo hello > '" + text + "'"), 0);
    EXPECT_EQ(import.Start(text, m_folder), ImportResult::kUnrecognised);
    const std::string gsm = (m_dir.Path() / "gsm.wav").string();
    ASSERT_EQ(RunCommand("sox -q -n -r 8000 -c 1 -e gsm-full-rate '" + gsm + "' synth 1 sine 300"), 0);
    EXPECT_EQ(import.Start(gsm, m_folder), ImportResult::kUnrecognised);
    EXPECT_NE(import.GetErrorText().find("0x0031"), std::string::npos) << import.GetErrorText();
    EXPECT_TRUE(m_folder.List().empty());
}

// Each Layer II file twolame makes, at every rate in mono, stereo and joint
// stereo (padded frames at 44.1 and 22.05 kHz), imported as it is and
// imported as mpg123 decodes it to a WAV file: the two clips agree within 1
// LSB, sample for sample, from the clip's start to its end.
TEST_F(ClipImportTest, TwolameFilesGiveTheClipsOfMpg123sDecoding) {
    if (!HaveTool("sox") || !HaveTool("twolame") || !HaveTool("mpg123")) GTEST_SKIP() << "sox, twolame or mpg123 missing";
    struct File {
        int rate, channels, kbps;
        const char* mode;
    };
    int index = 0;
    for (const File f : {File{48000, 2, 256, "s"}, File{48000, 1, 128, "m"}, File{44100, 2, 192, "j"},
                         File{44100, 1, 96, "m"}, File{32000, 2, 128, "j"}, File{24000, 2, 128, "s"},
                         File{22050, 2, 96, "j"}, File{22050, 1, 64, "m"}, File{16000, 1, 48, "m"}}) {
        const std::string name = std::to_string(f.rate) + " " + f.mode;
        SCOPED_TRACE(name);
        const std::string base = (m_dir.Path() / name).string();
        // -6 dBFS: a low tone, and a high one on the second channel.
        ASSERT_EQ(RunCommand("sox -q -D -n -r " + std::to_string(f.rate) + " -c " + std::to_string(f.channels) +
                             " -b 16 -e signed -t raw '" + base + ".raw' synth 1.5 sine 440 sine 2650 vol 0.5"),
                  0);
        ASSERT_EQ(RunCommand("twolame --quiet -r -s " + std::to_string(f.rate) + " -N " + std::to_string(f.channels) +
                             " -m " + f.mode + " -b " + std::to_string(f.kbps) + " '" + base + ".raw' '" + base + ".mp2'"),
                  0);
        ASSERT_EQ(RunCommand("mpg123 -q -w '" + base + ".wav' '" + base + ".mp2'"), 0);
        std::vector<uint8_t> clips[2];
        for (int k = 0; k < 2; ++k) {
            CClipImport import;
            ASSERT_EQ(import.Start(base + (k ? ".wav" : ".mp2"), m_folder), ImportResult::kStarted);
            RunToEnd(import);
            clips[k] = ReadBytes(import.GetClipPath());
            ++index;
        }
        const size_t n = std::min(clips[0].size(), clips[1].size()) / 2;
        ASSERT_GT(n, static_cast<size_t>(f.channels) * 48000);
        int worst = 0;
        for (size_t i = 0; i < n; ++i) {
            const int a = static_cast<int16_t>(clips[0][2 * i] | clips[0][2 * i + 1] << 8);
            const int b = static_cast<int16_t>(clips[1][2 * i] | clips[1][2 * i + 1] << 8);
            worst = std::max(worst, std::abs(a - b));
        }
        std::printf("%s: clips of %zu and %zu bytes, largest difference %d\n", name.c_str(), clips[0].size(),
                    clips[1].size(), worst);
        EXPECT_LE(worst, 1);
        EXPECT_EQ(clips[0].size(), clips[1].size());
    }
    EXPECT_EQ(index, 18);
}

TEST_F(ClipImportTest, DamagedHeadersAreRefusedWithTheirReasonAndLeaveNoClip) {
    for (const DamagedWav& bad : DamagedWavHeaders()) {
        SCOPED_TRACE(bad.name);
        const std::string path = (m_dir.Path() / bad.name).string();
        ASSERT_TRUE(WriteBytes(path, bad.bytes.data(), bad.bytes.size()));
        CClipImport import;
        EXPECT_EQ(import.Start(path, m_folder), ImportResult::kUnrecognised);
        EXPECT_NE(import.GetErrorText().find(bad.reason), std::string::npos) << import.GetErrorText();
        EXPECT_FALSE(import.IsRunning());
        EXPECT_TRUE(m_folder.List().empty());
    }
}

// A data size that ends inside a sample frame gives a clip of whole frames;
// a file whose blocks give no sample at all gives no clip, and says so.
TEST_F(ClipImportTest, PartFramesAreLeftOutAndAFileOfNoSamplesMakesNoClip) {
    const std::string odd = (m_dir.Path() / "odd.wav").string();
    const std::string bytes = Riff(Chunk("fmt ", PcmFormatBody(2, 48000, 4, 16)) + Chunk("data", Samples(12345)));
    ASSERT_TRUE(WriteBytes(odd, bytes.data(), bytes.size()));
    CClipImport import;
    ASSERT_EQ(import.Start(odd, m_folder), ImportResult::kStarted);
    EXPECT_EQ(import.GetExpectedBytes(), 12344);
    RunToEnd(import);
    EXPECT_FALSE(import.Failed());
    const std::vector<uint8_t> clip = ReadBytes(m_folder.PathOf("0001 odd.spcm"));
    ASSERT_EQ(clip.size(), 12344u);
    EXPECT_TRUE(std::string(clip.begin(), clip.end()) == bytes.substr(bytes.size() - 12346, 12344));

    // 44.1 kHz, so the converter runs too: the first frame stays the first.
    const std::string cut = (m_dir.Path() / "cut.wav").string();
    std::string at44 = Riff(Chunk("fmt ", PcmFormatBody(2, 44100, 4, 16)) + Chunk("data", Samples(40000)));
    at44.resize(at44.size() - 3);  // the file ends inside a frame
    ASSERT_TRUE(WriteBytes(cut, at44.data(), at44.size()));
    ASSERT_EQ(import.Start(cut, m_folder), ImportResult::kStarted);
    RunToEnd(import);
    EXPECT_EQ(ReadBytes(m_folder.PathOf("0002 cut.spcm")).size() % 4, 0u);

    // IMA ADPCM blocks of 1024 bytes, and 500 bytes of data: not one block.
    std::string ima = PcmFormatBody(1, 48000, 1024, 4) + std::string("\x02\x00\xf9\x07", 4);
    ima[0] = 0x11;
    const std::string shortFile = (m_dir.Path() / "short.wav").string();
    const std::string imaBytes = Riff(Chunk("fmt ", ima) + Chunk("data", Samples(500)));
    ASSERT_TRUE(WriteBytes(shortFile, imaBytes.data(), imaBytes.size()));
    ASSERT_EQ(import.Start(shortFile, m_folder), ImportResult::kStarted);
    RunToEnd(import);
    EXPECT_TRUE(import.Failed());
    EXPECT_FALSE(import.GetErrorText().empty());
    EXPECT_EQ(m_folder.List().size(), 2u);
}

}  // namespace
