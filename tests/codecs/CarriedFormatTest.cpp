#include "codecs/CarriedFormat.h"

#include <gtest/gtest.h>

#include "codecs/CodingTable.h"
#include "support/TestFormat.h"

// What a station's own dialogs and peers send is carried; what a hostile or
// broken peer announces is not, however it is dressed.
TEST(CarriedFormatTest, StationFormatsAreCarriedAndHostileOnesAreNot) {
    const AudioFormat carried[] = {
        TestFormat(CODING_PCM, 768000, 48000, DEVICEMODE_MONO, 2304),
        TestFormat(CODING_PCM, 0, 44100, DEVICEMODE_STEREO),  // the frame follows from the format
        TestFormat(CODING_PCM, 0, 32000, DEVICEMODE_STEREO, 1152),  // a packet peer's own block
        TestFormat(CODING_G711_ALAW, 0, 0, 0),              // completed to 8000 Hz mono anyway
        TestFormat(CODING_G722, 64000, 16000, DEVICEMODE_MONO, 480),
        TestFormat(CODING_MPEG_L2, 128000, 48000, DEVICEMODE_STEREO, 384),
        TestFormat(CODING_MPEG_L2, 64000, 24000, DEVICEMODE_MONO),
        // Free format: a rate of its own within the range of its version's table.
        TestFormat(CODING_MPEG_L2, 129000, 48000, DEVICEMODE_STEREO),
        TestFormat(CODING_MPEG_L2, 40000, 44100, DEVICEMODE_MONO),
        TestFormat(CODING_MPEG_L2, 150000, 24000, DEVICEMODE_JOINT_STEREO),
        TestFormat(CODING_MPEG_L2, 384000, 48000, DEVICEMODE_JOINT_STEREO, 1),  // frame word ignored
        TestFormat(CODING_MPEG_L3, 128000, 44100, DEVICEMODE_JOINT_STEREO, 417),
        TestFormat(CODING_MPEG_L3, 16000, 12000, DEVICEMODE_MONO),
        TestFormat(CODING_MPEG_L3, 8000, 8000, DEVICEMODE_MONO),
        TestFormat(CODING_APTX, 128000, 31508, DEVICEMODE_STEREO),
        TestFormat(CODING_APTX_ENH, 384000, 48000, DEVICEMODE_STEREO, 384),
        // Frame words of codings whose frames are the codec's own count for nothing.
        TestFormat(CODING_G711_ALAW, 64000, 8000, DEVICEMODE_MONO, 1),
        TestFormat(CODING_G711_ULAW, 0, 8000, DEVICEMODE_MONO, kLargestFrameBytes + 1),
        TestFormat(CODING_APTX, 384000, 48000, DEVICEMODE_STEREO, 1),
        TestFormat(CODING_APTX, 64000, 15754, DEVICEMODE_STEREO, 1 << 20),
        TestFormat(CODING_PCM, 0, 48000, DEVICEMODE_MONO, 96),  // a millisecond
    };
    for (const AudioFormat& f : carried)
        EXPECT_TRUE(IsCarriedFormat(f)) << f.codingType << " " << f.bitRate << " " << f.sampleRate << " " << f.deviceMode;

    const AudioFormat refused[] = {
        TestFormat(CODING_PCM, 16000000, 1000000, DEVICEMODE_STEREO),      // 1 MHz
        TestFormat(CODING_PCM, 0, -48000, DEVICEMODE_STEREO),              // a negative rate
        TestFormat(CODING_PCM, 0, 0, DEVICEMODE_STEREO),
        TestFormat(1000, 128000, 48000, DEVICEMODE_STEREO),                // no such coding
        TestFormat(0x7FFFFFFF, 128000, 48000, DEVICEMODE_STEREO),
        TestFormat(-1, 128000, 48000, DEVICEMODE_STEREO),
        TestFormat(CODING_MPEG_L1, 128000, 48000, DEVICEMODE_STEREO),      // no codec
        TestFormat(CODING_ACM_PCM, 0, 48000, DEVICEMODE_STEREO),           // files only
        TestFormat(CODING_MPEG_L2, 128000, 7999, DEVICEMODE_STEREO),
        TestFormat(CODING_MPEG_L2, 64000, 11025, DEVICEMODE_MONO),         // Layer II has no MPEG 2.5
        TestFormat(CODING_MPEG_L3, 16000, 11025, DEVICEMODE_MONO),         // no converter joins it to the devices' rate
        TestFormat(CODING_MPEG_L2, 129500, 48000, DEVICEMODE_STEREO),      // not a whole kbit/s
        TestFormat(CODING_MPEG_L2, 448000, 48000, DEVICEMODE_STEREO),      // beyond the table's range
        TestFormat(CODING_MPEG_L2, 31000, 48000, DEVICEMODE_STEREO),
        TestFormat(CODING_MPEG_L2, 168000, 24000, DEVICEMODE_STEREO),
        TestFormat(CODING_MPEG_L2, 0, 48000, DEVICEMODE_STEREO),
        TestFormat(CODING_MPEG_L3, 129000, 48000, DEVICEMODE_STEREO),      // Layer III keeps to the table
        TestFormat(CODING_MPEG_L3, 0, 48000, DEVICEMODE_STEREO),           // free format
        TestFormat(CODING_MPEG_L3, -128000, 48000, DEVICEMODE_STEREO),
        TestFormat(CODING_MPEG_L3, 128000, 48000, 0),                      // no device mode
        TestFormat(CODING_MPEG_L3, 128000, 48000, DEVICEMODE_MONO_MIX),    // capture only
        TestFormat(CODING_PCM, 0, 48000, DEVICEMODE_MONO, 0x7FFFFFFF),     // frame of 2^31-1
        TestFormat(CODING_PCM, 0, 48000, DEVICEMODE_MONO, kLargestFrameBytes + 2),
        TestFormat(CODING_PCM, 0, 48000, DEVICEMODE_STEREO, 4606),         // half a sample frame
        TestFormat(CODING_PCM, 0, 48000, DEVICEMODE_MONO, 2),             // frames shorter than a millisecond
        TestFormat(CODING_PCM, 0, 48000, DEVICEMODE_STEREO, 92),
        TestFormat(CODING_G722, 64000, 7000, DEVICEMODE_MONO),
        TestFormat(CODING_APTX, 192000, 48001, DEVICEMODE_STEREO),
    };
    for (const AudioFormat& f : refused)
        EXPECT_FALSE(IsCarriedFormat(f)) << f.codingType << " " << f.bitRate << " " << f.sampleRate << " "
                                         << f.deviceMode << " " << f.frameBytes;
}

TEST(CarriedFormatTest, FrameLengthComesFromTheFormatNotFromItsFrameWord) {
    EXPECT_EQ(CarriedFrameBytes(TestFormat(CODING_MPEG_L2, 128000, 48000, DEVICEMODE_STEREO, 7), 1), 384);
    EXPECT_EQ(CarriedFrameBytes(TestFormat(CODING_MPEG_L3, 64000, 22050, DEVICEMODE_MONO, 0x7FFFFFFF), 1), 417);
    EXPECT_EQ(CarriedFrameBytes(TestFormat(CODING_PCM, 0, 48000, DEVICEMODE_STEREO), 1), 4608);
    EXPECT_EQ(CarriedFrameBytes(TestFormat(CODING_PCM, 0, 48000, DEVICEMODE_STEREO, 1152), 1), 1152);
    EXPECT_EQ(CarriedFrameBytes(TestFormat(CODING_G722, 64000, 16000, DEVICEMODE_MONO), 0), 192);
    EXPECT_EQ(CarriedFrameBytes(TestFormat(CODING_G722, 64000, 16000, DEVICEMODE_MONO), 1), 64);
    EXPECT_EQ(CarriedFrameBytes(TestFormat(1000, 64000, 16000, DEVICEMODE_MONO, 384), 1), 0);
    // A peer's one- and two-byte frames: only the sender of PCM blocks cuts its frames.
    EXPECT_EQ(CarriedFrameBytes(TestFormat(CODING_G711_ALAW, 64000, 8000, DEVICEMODE_MONO, 1), 1), 96);
    EXPECT_EQ(CarriedFrameBytes(TestFormat(CODING_G711_ULAW, 64000, 8000, DEVICEMODE_MONO, 2), 0), 192);
    EXPECT_EQ(CarriedFrameBytes(TestFormat(CODING_G722, 64000, 16000, DEVICEMODE_MONO, 1), 1), 64);
    EXPECT_EQ(CarriedFrameBytes(TestFormat(CODING_APTX, 384000, 48000, DEVICEMODE_STEREO, 1), 1), 384);
    EXPECT_EQ(CarriedFrameBytes(TestFormat(CODING_APTX_ENH, 192000, 48000, DEVICEMODE_MONO, 2), 1), 192);
    EXPECT_EQ(PeerFrameBytes(TestFormat(CODING_PCM, 0, 48000, DEVICEMODE_MONO, 288)), 288);
    EXPECT_EQ(PeerFrameBytes(TestFormat(CODING_G711_ALAW, 64000, 8000, DEVICEMODE_MONO, 1)), 0);
    EXPECT_EQ(PeerFrameBytes(TestFormat(CODING_APTX, 384000, 48000, DEVICEMODE_STEREO, 1)), 0);
}
