// The packet writer against the stream parser that reads its packets on the
// far side: PCM headers, MPEG frames as they are, the Layer III trailer.
#include "net/PacketWriter.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "common/ByteOrder.h"
#include "net/StreamParser.h"
#include "support/TestFormat.h"

namespace {

// Checks the audio packet layout and writer for PCM, MPEG Layer II and III and codings with no
// payload, and round-trips PCM packets through CStreamParser. Format fixes the second TestFormat
// argument at 0, so each test varies only coding, rate, mode and frame size. AudioPacketLayoutFor
// gives the header, payload and trailer sizes, and WriteAudioPacket fills a buffer of
// layout.Total() bytes from one payload and returns the count.
AudioFormat Format(int codingType, int sampleRate, int mode, int frameBytes) {
    return TestFormat(codingType, 0, sampleRate, mode, frameBytes);
}

TEST(PacketWriter, PcmPacketsAreReadBackByTheParser) {
    // With a 2304-byte frame the PCM layout is a 12-byte header, 288 payload bytes and no trailer,
    // so Total() is 300.
    const AudioFormat f = Format(CODING_PCM, 32000, DEVICEMODE_STEREO, 2304);
    const AudioPacketLayout layout = AudioPacketLayoutFor(f);
    EXPECT_EQ(layout.header, 12);
    EXPECT_EQ(layout.payload, 288);
    EXPECT_EQ(layout.trailer, 0);

    std::vector<uint8_t> audio(static_cast<size_t>(layout.payload));
    // i * 7 wraps modulo 256 (i = 37 gives 3), so a shifted or truncated payload would not compare
    // equal.
    for (size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<uint8_t>(i * 7);
    std::vector<uint8_t> packet(static_cast<size_t>(layout.Total()));
    ASSERT_EQ(WriteAudioPacket(layout, f, audio.data(), packet.data()), layout.Total());
    // The header carries the sample rate little-endian at offset 4, and byte 9 holds 2 for this
    // stereo format.
    EXPECT_EQ(GetLe32(packet.data() + 4), 32000u);
    EXPECT_EQ(packet[9], 2);

    CStreamParser parser;
    // Four packets confirm the format; the fifth is audio.
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(parser.Append(packet.data(), layout.Total()), layout.Total());
        parser.Parse();
    }
    ASSERT_EQ(parser.IsFormatReady(), 1);
    AudioFormat got;
    parser.TakeFormat(&got);
    EXPECT_EQ(got.codingType, CODING_PCM);
    EXPECT_EQ(got.sampleRate, 32000);
    EXPECT_EQ(got.deviceMode, DEVICEMODE_STEREO);
    std::vector<uint8_t> out(audio.size());
    // Read hands back payload bytes only, with the 12-byte header stripped.
    ASSERT_EQ(parser.Read(out.data(), static_cast<int>(out.size())), layout.payload);
    EXPECT_EQ(out, audio);
}

TEST(PacketWriter, MpegFramesGoAsTheyAreLayer3WithTwoZeroTrailerBytes) {
    const AudioPacketLayout l2 = AudioPacketLayoutFor(Format(CODING_MPEG_L2, 48000, DEVICEMODE_MONO, 384));
    // Layer II frames travel bare: no header, no trailer, payload equal to the 384-byte frame.
    EXPECT_EQ(l2.header + l2.trailer, 0);
    EXPECT_EQ(l2.payload, 384);

    const AudioFormat f3 = Format(CODING_MPEG_L3, 24000, DEVICEMODE_MONO, 192);
    const AudioPacketLayout l3 = AudioPacketLayoutFor(f3);
    EXPECT_EQ(l3.Total(), 194);
    const std::vector<uint8_t> frame(192, 0x44);
    // Prefilled with 0xEE so that zeros at 192 and 193 can only come from the writer.
    std::vector<uint8_t> packet(194, 0xEE);
    WriteAudioPacket(l3, f3, frame.data(), packet.data());
    EXPECT_EQ(packet[191], 0x44);
    EXPECT_EQ(packet[192], 0);
    EXPECT_EQ(packet[193], 0);
}

TEST(PacketWriter, FormatsTheProtocolCannotCarryHaveNoPayload) {
    // Coding 0 is checked alongside the named codings; the streamed value shows which one failed.
    for (const int coding : std::initializer_list<int>{CODING_G711_ALAW, CODING_G711_ULAW, CODING_G722, CODING_APTX, CODING_APTX_ENH, 0})
        EXPECT_EQ(AudioPacketLayoutFor(Format(coding, 48000, DEVICEMODE_MONO, 1024)).payload, 0) << coding;
}

}  // namespace
