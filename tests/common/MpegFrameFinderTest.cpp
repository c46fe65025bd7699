// The frame finder on streams whose frame bodies are full of sync-like
// bytes, cut anywhere, with bytes lost, damaged and added.
#include "common/MpegFrameFinder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <vector>

#include "support/SyntheticMpegFrames.h"

namespace {

using namespace synthetic_mpeg;

MpegStreamShape Layer2At48k() { return MpegStreamShape{2, 48000, 2}; }

// Consumes a stream as a receiver does: pieces arrive, whole frames leave
// once the next header is here to say whether they were whole, bytes before
// a frame are dropped; the buffer is bounded.
std::vector<Bytes> FramesOf(const Bytes& stream, std::mt19937& random, int largestPiece,
                            const MpegStreamShape& shape = Layer2At48k()) {
    std::vector<Bytes> frames;
    Bytes buffer;
    size_t at = 0;
    std::uniform_int_distribution<int> piece(1, largestPiece);
    bool inStep = false;
    const size_t limit = static_cast<size_t>(2 * LargestMpegFrameBytes(shape));
    while (at < stream.size() || !buffer.empty()) {
        const size_t n = std::min(stream.size() - at, std::min<size_t>(static_cast<size_t>(piece(random)), limit - buffer.size()));
        buffer.insert(buffer.end(), stream.begin() + static_cast<long>(at), stream.begin() + static_cast<long>(at + n));
        at += n;
        while (true) {
            const MpegFrameMatch m = FindMpegFrame(buffer.data(), static_cast<int>(buffer.size()), shape, inStep);
            const bool nextHere = at == stream.size() || buffer.size() >= static_cast<size_t>(m.offset + m.length + 4);
            if (m.status == MpegFrameMatch::Found && !nextHere) break;
            if (m.status == MpegFrameMatch::Found) {
                frames.emplace_back(buffer.begin() + m.offset, buffer.begin() + m.offset + m.length);
                buffer.erase(buffer.begin(), buffer.begin() + m.offset + m.length);
                inStep = true;
                continue;
            }
            const bool stuck = buffer.size() >= limit || at == stream.size();
            const int drop = m.status == MpegFrameMatch::None ? m.offset : stuck ? m.offset + 1 : m.offset;
            buffer.erase(buffer.begin(), buffer.begin() + drop);
            if (drop > 0) inStep = false;
            if (drop == 0 || buffer.empty()) break;
        }
        if (at == stream.size() && buffer.size() < 4) break;
    }
    return frames;
}

}  // namespace

TEST(MpegFrameFinderTest, EveryFrameOfAVariableRateStreamComesOutWholeWhereverItIsCut) {
    const unsigned seed = std::random_device{}();
    std::printf("seed %u\n", seed);
    std::mt19937 random(seed);
    std::vector<Bytes> sent;
    Bytes stream = {0x12, 0xFF, 0xFD, 0x00, 0xFF};  // what came before the call's first frame
    for (int i = 0; i < 60; ++i) {
        sent.push_back(Layer2Frame(1 + (i * 5) % 14, static_cast<uint8_t>(i)));
        stream.insert(stream.end(), sent.back().begin(), sent.back().end());
    }
    for (const int largest : {1, 2, 3, 7, 100, 500, 1500}) {
        SCOPED_TRACE(largest);
        const std::vector<Bytes> got = FramesOf(stream, random, largest);
        ASSERT_EQ(got.size(), sent.size());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], sent[i]) << "frame " << i;
    }
}

// At 44.1 kHz an encoder pads some frames by a byte to keep the bit rate:
// 160 kbit/s frames of 522 and 523 bytes, in the irregular order padding
// takes, at every cut.
TEST(MpegFrameFinderTest, PaddedAndUnpaddedFramesAt44kComeOutWholeWhereverCut) {
    const unsigned seed = std::random_device{}();
    std::printf("seed %u\n", seed);
    std::mt19937 random(seed);
    std::vector<Bytes> sent;
    Bytes stream;
    double owed = 0;
    for (int i = 0; i < 80; ++i) {
        owed += 144.0 * 160000 / 44100 - 522;
        const bool padded = owed >= 1.0;
        owed -= padded ? 1.0 : 0.0;
        sent.push_back(Layer2Frame(9, static_cast<uint8_t>(i), padded ? k44k | kPadded : k44k));
        ASSERT_EQ(sent.back().size(), padded ? 523u : 522u);
        stream.insert(stream.end(), sent.back().begin(), sent.back().end());
    }
    for (const int largest : {1, 3, 4, 5, 521, 523, 1500}) {
        SCOPED_TRACE(largest);
        const std::vector<Bytes> got = FramesOf(stream, random, largest, MpegStreamShape{2, 44100, 2});
        ASSERT_EQ(got.size(), sent.size());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], sent[i]) << "frame " << i;
    }
}

TEST(MpegFrameFinderTest, ADamagedFrameCostsOnlyItself) {
    const unsigned seed = std::random_device{}();
    std::printf("seed %u\n", seed);
    std::mt19937 random(seed);
    const DamagedStream stream = StreamWithDamage(200);
    const std::vector<Bytes> got = FramesOf(stream.bytes, random, 1500);
    // Every good frame comes out, the cut one at most as the bytes it had.
    EXPECT_EQ(GoodFramesIn(got, stream.good), stream.good.size())
        << stream.damaged << " damaged frames among " << stream.good.size() + stream.damaged;
    EXPECT_LE(got.size(), stream.good.size() + static_cast<size_t>(stream.damaged));
}

TEST(MpegFrameFinderTest, OnlyTheStreamsHeadersCountAndAFreeFormatFrameEndsAtTheNext) {
    // A Layer III header at 44.1 kHz is no frame of a Layer II stream at 48 kHz.
    const Bytes other = {0xFF, 0xFB, 0x90, 0x00, 1, 2, 3};
    EXPECT_EQ(FindMpegFrame(other.data(), static_cast<int>(other.size()), Layer2At48k(), true).status, MpegFrameMatch::None);
    // A frame still arriving, and a last byte that may begin a header, wait.
    const Bytes frame = Layer2Frame(14, 1);
    MpegFrameMatch m = FindMpegFrame(frame.data(), 500, Layer2At48k(), true);
    EXPECT_EQ(m.status, MpegFrameMatch::Partial);
    EXPECT_EQ(m.offset, 0);
    const Bytes tail = {0x01, 0x02, 0xFF};
    m = FindMpegFrame(tail.data(), 3, Layer2At48k(), true);
    EXPECT_EQ(m.status, MpegFrameMatch::Partial);
    EXPECT_EQ(m.offset, 2);
    // Free format: 300 bytes from header to header.
    Bytes free(650, 0x11);
    for (const size_t at : {size_t{0}, size_t{300}, size_t{600}}) {
        free[at] = 0xFF, free[at + 1] = 0xFD, free[at + 2] = 0x04, free[at + 3] = 0x00;
    }
    m = FindMpegFrame(free.data(), static_cast<int>(free.size()), Layer2At48k(), true);
    EXPECT_EQ(m.status, MpegFrameMatch::Found);
    EXPECT_EQ(m.length, 300);
    m = FindMpegFrame(free.data(), 299, Layer2At48k(), true);
    EXPECT_EQ(m.status, MpegFrameMatch::Partial);
}

TEST(MpegFrameFinderTest, LargestFrameOfAShape) {
    EXPECT_EQ(LargestMpegFrameBytes({2, 32000, 0}), 1729);  // 384 kbit/s
    EXPECT_EQ(LargestMpegFrameBytes({3, 16000, 0}), 721);   // 160 kbit/s, half the samples
    EXPECT_EQ(LargestMpegFrameBytes({3, 48000, 0}), 961);
    EXPECT_EQ(LargestMpegFrameBytes({2, 11000, 0}), 0);
}
