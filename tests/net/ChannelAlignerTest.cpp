// The channel aligner on streams made the way a sending station frames
// them: 64 kbit/s Layer II and Layer III at every bit offset, the
// two-channel Layer II split with its counters, and Layer III alternating
// over two channels behind its markers.
#include "net/ChannelAligner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "common/Codes.h"
#include "common/MpegHeader.h"
#include "net/BChannelFraming.h"
#include "support/CheckedBuild.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A frame with a valid header and seeded random contents.
Bytes Frame(const uint8_t header[4], int length, std::mt19937& rng) {
    Bytes f(static_cast<size_t>(length));
    for (auto& b : f) b = static_cast<uint8_t>(rng());
    std::memcpy(f.data(), header, 4);
    return f;
}

// The bytes as the receiver sees them after its bit reversal, delayed by
// `shift` bits on the line (the line's idle ones fill in front).
Bytes Shifted(const Bytes& in, int shift) {
    Bytes out(in.size() + 1);
    unsigned carry = 0xFF;
    for (size_t i = 0; i < in.size(); ++i) {
        out[i] = static_cast<uint8_t>(((carry << 8) | in[i]) >> shift);
        carry = in[i];
    }
    out[in.size()] = static_cast<uint8_t>(((carry << 8) | 0xFF) >> shift);
    return out;
}

// Feeds the channels in poll-sized pieces, running the aligner after each,
// and collects its output and every format it published.
Bytes Feed(CChannelAligner& a, const std::vector<Bytes>& channels, int piece = 160,
           std::vector<AudioFormat>* formats = nullptr) {
    Bytes out;
    size_t at = 0;
    bool more = true;
    while (more) {
        more = false;
        for (size_t c = 0; c < channels.size(); ++c) {
            if (at >= channels[c].size()) continue;
            const int n = static_cast<int>(std::min<size_t>(piece, channels[c].size() - at));
            a.Write(static_cast<int>(c), channels[c].data() + at, n);
            more = true;
        }
        at += piece;
        for (int r = 0; r < 4; ++r) {
            a.Run();
            if (formats && a.IsFormatChanged()) {
                AudioFormat f;
                a.GetFormat(&f);
                formats->push_back(f);
            }
            uint8_t buf[2048];
            const int n = a.Read(buf, sizeof buf);
            out.insert(out.end(), buf, buf + n);
        }
    }
    return out;
}

// Where the frames start in the output: the index of the first frame found.
int FirstFrameIndex(const Bytes& out, const std::vector<Bytes>& frames, size_t n) {
    for (size_t i = 0; i < frames.size(); ++i) {
        if (out.size() >= n && std::equal(frames[i].begin(), frames[i].begin() + static_cast<long>(n), out.begin()))
            return static_cast<int>(i);
    }
    return -1;
}

// The output from its first frame on is the sent frames in order.
void ExpectFramesInOrder(const Bytes& out, const std::vector<Bytes>& frames, int compare = -1) {
    const int first = FirstFrameIndex(out, frames, compare < 0 ? frames[0].size() : static_cast<size_t>(compare));
    ASSERT_GE(first, 0) << "no frame recovered from " << out.size() << " bytes";
    size_t at = 0;
    for (size_t i = static_cast<size_t>(first); i < frames.size() && at + frames[i].size() <= out.size(); ++i) {
        const size_t n = compare < 0 ? frames[i].size() : static_cast<size_t>(compare);
        ASSERT_TRUE(std::equal(frames[i].begin(), frames[i].begin() + static_cast<long>(n), out.begin() + static_cast<long>(at)))
            << "frame " << i;
        at += frames[i].size();
    }
    EXPECT_GE(at, frames[0].size() * 8);
}

constexpr uint8_t kL2Mono48k64[4] = {0xFF, 0xFD, 0x44, 0xC0};  // MPEG-1 Layer II 64 kbit/s 48 kHz mono
constexpr uint8_t kL3Mono48k64[4] = {0xFF, 0xFB, 0x54, 0xC0};  // MPEG-1 Layer III 64 kbit/s 48 kHz mono

}  // namespace

TEST(ChannelAlignerTest, OneChannelLocksAtEveryShiftAndPolarity) {
    for (int layer : {2, 3}) {
        for (int shift = 0; shift < 8; ++shift) {
            std::mt19937 rng(static_cast<unsigned>(layer * 8 + shift));
            std::vector<Bytes> frames;
            Bytes line;
            for (int i = 0; i < 24; ++i) {
                frames.push_back(Frame(layer == 2 ? kL2Mono48k64 : kL3Mono48k64, 192, rng));
                for (uint8_t b : frames.back()) line.push_back(layer == 3 ? static_cast<uint8_t>(~b) : b);
            }
            CChannelAligner a;
            ASSERT_EQ(a.Init(2, 192), 1);
            SCOPED_TRACE(testing::Message() << "layer " << layer << " shift " << shift);
            const Bytes out = Feed(a, {Shifted(line, shift)});
            ExpectFramesInOrder(out, frames);
            AudioFormat f;
            ASSERT_TRUE(a.IsFormatChanged());
            a.GetFormat(&f);
            EXPECT_EQ(f.codingType, layer == 2 ? CODING_MPEG_L2 : CODING_MPEG_L3);
            EXPECT_EQ(f.bitRate, 64000);
            EXPECT_EQ(f.sampleRate, 48000);
            EXPECT_EQ(f.deviceMode, DEVICEMODE_MONO);
            EXPECT_EQ(f.frameBytes, 192);
        }
    }
}

TEST(ChannelAlignerTest, RefusesHeadersNoFramingCarries) {
    // Layer II at bit-rate index 9 (160 kbit/s), Layer III in normal
    // polarity, and a 44.1 kHz header never lock.
    const uint8_t headers[][4] = {{0xFF, 0xFD, 0x94, 0xC0}, {0xFF, 0xFB, 0x54, 0xC0}, {0xFF, 0xFD, 0x40, 0xC0}};
    for (const auto& h : headers) {
        std::mt19937 rng(7);
        Bytes line;
        for (int i = 0; i < 24; ++i) {
            const Bytes f = Frame(h, 192, rng);
            line.insert(line.end(), f.begin(), f.end());
        }
        CChannelAligner a;
        ASSERT_EQ(a.Init(2, 192), 1);
        EXPECT_TRUE(Feed(a, {line}).empty());
        EXPECT_FALSE(a.IsLocked());
    }
}

namespace {
// The two-channel Layer II split as the receiver sees it: per channel the
// halves of every frame, reversed back, with the counters from `counter0`.
std::vector<Bytes> Split(const std::vector<Bytes>& frames, int counter0) {
    std::vector<Bytes> ch(2);
    int counter = counter0;
    for (const Bytes& f : frames) {
        counter = (counter + 1) & 0x1F;
        const int half = static_cast<int>(f.size()) / 2;
        Bytes a(static_cast<size_t>(half)), b(static_cast<size_t>(half));
        CBChannelFraming::SplitLayer2(f.data(), static_cast<int>(f.size()), counter, a.data(), b.data());
        for (uint8_t x : a) ch[0].push_back(CBChannelFraming::Reverse(x));
        for (uint8_t x : b) ch[1].push_back(CBChannelFraming::Reverse(x));
    }
    return ch;
}

constexpr uint8_t kL2Stereo48k128[4] = {0xFF, 0xFD, 0x84, 0x00};  // MPEG-1 Layer II 128 kbit/s 48 kHz stereo
}  // namespace

TEST(ChannelAlignerTest, TwoChannelLayer2ReassemblesAcrossShiftsAndDelay) {
    for (int shift : {0, 3, 7}) {
        for (int delayBytes : {0, 200, 2400}) {
            std::mt19937 rng(static_cast<unsigned>(shift * 100 + delayBytes));
            std::vector<Bytes> frames;
            for (int i = 0; i < 80; ++i) frames.push_back(Frame(kL2Stereo48k128, 384, rng));
            std::vector<Bytes> ch = Split(frames, 0);
            ch[1].insert(ch[1].begin(), static_cast<size_t>(delayBytes), 0xFF);
            ch[0] = Shifted(ch[0], shift);
            CChannelAligner a;
            ASSERT_EQ(a.Init(2, 384), 1);
            SCOPED_TRACE(testing::Message() << "shift " << shift << " delay " << delayBytes);
            // The last two bytes of each frame are not carried.
            ExpectFramesInOrder(Feed(a, ch), frames, 382);
            AudioFormat f;
            a.GetFormat(&f);
            EXPECT_EQ(f.codingType, CODING_MPEG_L2);
            EXPECT_EQ(f.bitRate, 128000);
            EXPECT_EQ(f.frameBytes, 384);
            EXPECT_EQ(f.deviceMode, DEVICEMODE_STEREO);
        }
    }
}

TEST(ChannelAlignerTest, CounterJumpOf16Resynchronises) {
    std::mt19937 rng(16);
    std::vector<Bytes> frames;
    for (int i = 0; i < 30; ++i) frames.push_back(Frame(kL2Stereo48k128, 384, rng));
    CChannelAligner a;
    ASSERT_EQ(a.Init(2, 384), 1);
    ASSERT_FALSE(Feed(a, Split(frames, 0)).empty());
    ASSERT_TRUE(a.IsLocked());
    // Then the second channel's counters jump by 16: the pair no longer
    // belongs together, and both channels search again.
    std::vector<Bytes> more = Split(frames, 30);
    more[1] = Split(frames, 30 + 16)[1];
    bool unlocked = false;
    for (size_t at = 0; at < more[0].size() && !unlocked; at += 32) {
        a.Write(0, more[0].data() + at, 32);
        a.Write(1, more[1].data() + at, 32);
        a.Run();
        unlocked = !a.IsLocked();
    }
    EXPECT_TRUE(unlocked);
    EXPECT_TRUE(a.IsFormatChanged());
}

TEST(ChannelAlignerTest, KeepsTheNewest20480BytesOfAChannel) {
    CChannelAligner a;
    ASSERT_EQ(a.Init(2, 192), 1);
    Bytes bytes(30000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    ASSERT_EQ(a.Write(0, bytes.data(), 15000), 1);
    ASSERT_EQ(a.Write(0, bytes.data() + 15000, 15000), 1);
    EXPECT_EQ(a.ChannelFill(0), CChannelAligner::kChannelBytes);
    EXPECT_EQ(a.Write(2, bytes.data(), 10), 0);
    EXPECT_EQ(a.Write(0, bytes.data(), 0), 0);
    EXPECT_EQ(a.Write(-1, bytes.data(), 1), 0);
}

namespace {
// Writes what the line has brought by half frame t of each channel, at most
// 2400 bytes a channel as a station reads them; true while more is due.
bool WriteDue(CChannelAligner& a, const std::vector<Bytes>& ch, size_t sent[2], int t) {
    bool more = false;
    for (int c = 0; c < 2; ++c) {
        const size_t due = std::min(ch[c].size(), static_cast<size_t>(t) * 192);
        const size_t n = std::min<size_t>(due - sent[c], 2400);
        if (n > 0) a.Write(c, ch[c].data() + sent[c], static_cast<int>(n));
        sent[c] += n;
        more = more || sent[c] < due;
    }
    return more;
}

// Up to 16 passes of the aligner, as a station's poll makes them, handing on
// at most `most` 384-byte frames; how many it handed on.
int ReadFrames(CChannelAligner& a, Bytes* out, int most) {
    int got = 0;
    for (int pass = 0; pass < 16 && got < most; ++pass) {
        if (a.Available() == 0) a.Run();
        if (a.Available() < 384) continue;
        uint8_t frame[384];
        a.Read(frame, 384);
        out->insert(out->end(), frame, frame + 384);
        ++got;
    }
    return got;
}
}  // namespace

// The line runs in real time, one half frame per channel every 24 ms; the
// receiver polls as a station does (at most 2400 bytes a channel, one frame
// handed on a poll) but may stall. The second channel goes idle for 300 ms
// and then brings its frames that much later, the receiver stalls right
// then, and later the first channel slips by 3 bits: the aligner pairs the
// halves again by their counters each time, and every frame it hands on but
// the one the slip broke on the line is a sent frame, in order.
TEST(ChannelAlignerTest, TwoChannelLayer2RecoversFromADelayJumpWhileTheReceiverStalls) {
    for (int stall : {0, 4, 8, 12}) {
        std::mt19937 rng(static_cast<unsigned>(stall));
        std::vector<Bytes> frames;
        for (int i = 0; i < 300; ++i) frames.push_back(Frame(kL2Stereo48k128, 384, rng));
        std::vector<Bytes> ch = Split(frames, 0);
        ch[1].insert(ch[1].begin() + 60 * 192, 2400, 0xFF);
        // Later the first channel slips by 3 bits.
        const Bytes slipped = Shifted(Bytes(ch[0].begin() + 150 * 192 + 77, ch[0].end()), 3);
        ch[0].resize(150 * 192 + 77);
        ch[0].insert(ch[0].end(), slipped.begin(), slipped.end());
        CChannelAligner a;
        ASSERT_EQ(a.Init(2, 384), 1);
        SCOPED_TRACE(testing::Message() << "stall " << stall << " half frames");
        Bytes out;
        size_t sent[2] = {0, 0};
        const int ticks = static_cast<int>(ch[0].size() / 192);
        for (int t = 1; t <= ticks; ++t) {
            // Stalled from the idle line's end on.
            if (t > 72 && t <= 72 + stall) continue;
            // Two polls a half frame when running, as a station keeps up.
            for (int poll = 0; poll < 2; ++poll) {
                WriteDue(a, ch, sent, t);
                ReadFrames(a, &out, 1);
            }
        }
        size_t next = 0;
        int got = 0, lost = 0, broken = 0;
        for (size_t k = 0; k + 384 <= out.size(); k += 384) {
            size_t i = next;
            while (i < frames.size() && !std::equal(frames[i].begin(), frames[i].begin() + 382, out.begin() + static_cast<long>(k))) ++i;
            // The frame on the line when it slipped is broken on the line itself.
            if (i == frames.size() && ++broken <= 1) continue;
            ASSERT_LT(i, frames.size()) << "output frame " << k / 384 << " is no sent frame";
            if (got > 0) lost += static_cast<int>(i - next);
            next = i + 1;
            ++got;
        }
        std::printf("stall %d: frames %d lost %d\n", stall, got, lost);
        // Both faults together: the delay, two searches, two lock-ins.
        EXPECT_LE(lost, 45);
        EXPECT_GE(got, 230);
    }
}

// A call whose second channel comes 300 ms late, to a receiver that gets
// the line in bursts (a loaded station polls every one to twelve half
// frames, at most 2400 bytes a channel at a time) from a sender that is held
// up for a block soon after the stream starts: the aligner pairs the halves
// and hands on sent frames, in order, within 48 half frames of the late
// channel's first one.
TEST(ChannelAlignerTest, TwoChannelLayer2LocksInQuicklyFromBurstsWithTheChannelsApart) {
    constexpr int kHalf = 192, kDelayBytes = 2400, kBoundHalves = 48;
    for (unsigned seed = 1; seed <= 8; ++seed) {
        std::mt19937 rng(seed);
        std::vector<Bytes> frames;
        for (int i = 0; i < 200; ++i) frames.push_back(Frame(kL2Stereo48k128, 384, rng));
        std::vector<Bytes> ch = Split(frames, static_cast<int>(seed));
        const int heldAt = 6 + static_cast<int>(rng() % 20);
        for (Bytes& c : ch) c.insert(c.begin() + heldAt * kHalf, kHalf, 0xFF);
        ch[1].insert(ch[1].begin(), kDelayBytes, 0xFF);
        CChannelAligner a;
        ASSERT_EQ(a.Init(2, 2048), 1);
        SCOPED_TRACE(testing::Message() << "seed " << seed << ", held up after " << heldAt << " half frames");
        Bytes out;
        size_t sent[2] = {0, 0};
        int firstTick = -1;
        const int ticks = static_cast<int>(ch[1].size() / kHalf);
        for (int t = 1; t <= ticks; t += 1 + static_cast<int>(rng() % 12)) {
            for (bool more = true; more;) {
                more = WriteDue(a, ch, sent, t);
                if (ReadFrames(a, &out, 16) > 0 && firstTick < 0) firstTick = t;
            }
        }
        const int lateChannelStart = kDelayBytes / kHalf;
        std::printf("seed %u: first frame %d half frames after the late channel began\n", seed,
                    firstTick - lateChannelStart);
        ASSERT_GE(firstTick, 0) << "never locked";
        EXPECT_LE(firstTick - lateChannelStart, kBoundHalves);
        ExpectFramesInOrder(out, frames, 382);
    }
}

// A held-up sender leaves idle fill (0xFF on the line, whatever the
// polarity) between two frames: a locked aligner skips it at any bit offset
// and goes on with the next frame, losing none and reporting no change;
// fill longer than the bound makes it start over.
TEST(ChannelAlignerTest, OneChannelRidesOutIdleFillUpToTheBound) {
    for (int layer : {2, 3}) {
        for (int shift : {0, 3, 7}) {
            for (int fill : {1, 2, 191, 3000, CChannelAligner::kMaxIdleBytes + 400}) {
                std::mt19937 rng(static_cast<unsigned>(layer * 8 + shift + fill));
                std::vector<Bytes> frames;
                Bytes first, second;
                for (int i = 0; i < 60; ++i) {
                    frames.push_back(Frame(layer == 2 ? kL2Mono48k64 : kL3Mono48k64, 192, rng));
                    for (uint8_t b : frames.back()) (i < 30 ? first : second).push_back(layer == 3 ? static_cast<uint8_t>(~b) : b);
                }
                Bytes line = first;
                line.insert(line.end(), static_cast<size_t>(fill), 0xFF);
                line.insert(line.end(), second.begin(), second.end());
                const Bytes shifted = Shifted(line, shift);
                SCOPED_TRACE(testing::Message() << "layer " << layer << " shift " << shift << " fill " << fill);
                CChannelAligner a;
                ASSERT_EQ(a.Init(2, 192), 1);
                const size_t cut = first.size() - 100;
                Bytes out = Feed(a, {Bytes(shifted.begin(), shifted.begin() + static_cast<long>(cut))});
                ASSERT_TRUE(a.IsLocked());
                AudioFormat f;
                a.GetFormat(&f);
                const Bytes rest = Feed(a, {Bytes(shifted.begin() + static_cast<long>(cut), shifted.end())});
                if (fill > CChannelAligner::kMaxIdleBytes) {
                    EXPECT_TRUE(a.IsFormatChanged()) << "fill past the bound is a stream gone";
                    continue;
                }
                EXPECT_FALSE(a.IsFormatChanged());
                EXPECT_EQ(a.IdleBytesSkipped(), fill);
                out.insert(out.end(), rest.begin(), rest.end());
                ExpectFramesInOrder(out, frames);
                EXPECT_EQ(out.size() % 192, 0u);
                EXPECT_GE(out.size(), 192u * 40);
            }
        }
    }
}

// The two-channel Layer II split with idle fill on both channels, of other
// lengths at other places, one channel shifted: every frame comes through
// in order and the format stays.
TEST(ChannelAlignerTest, TwoChannelLayer2RidesOutIdleFillOnEachChannel) {
    std::mt19937 rng(720);
    std::vector<Bytes> frames;
    for (int i = 0; i < 80; ++i) frames.push_back(Frame(kL2Stereo48k128, 384, rng));
    std::vector<Bytes> ch = Split(frames, 0);
    ch[0].insert(ch[0].begin() + 20 * 192, 1500, 0xFF);
    ch[1].insert(ch[1].begin() + 26 * 192, 700, 0xFF);
    ch[1].insert(ch[1].begin() + 40 * 192 + 700, 2, 0xFF);
    ch[0] = Shifted(ch[0], 3);
    CChannelAligner a;
    ASSERT_EQ(a.Init(2, 384), 1);
    const size_t cut = 15 * 192;
    Bytes out = Feed(a, {Bytes(ch[0].begin(), ch[0].begin() + static_cast<long>(cut)),
                         Bytes(ch[1].begin(), ch[1].begin() + static_cast<long>(cut))});
    ASSERT_TRUE(a.IsLocked());
    AudioFormat f;
    a.GetFormat(&f);
    const Bytes rest = Feed(a, {Bytes(ch[0].begin() + static_cast<long>(cut), ch[0].end()),
                                Bytes(ch[1].begin() + static_cast<long>(cut), ch[1].end())});
    EXPECT_FALSE(a.IsFormatChanged());
    EXPECT_EQ(a.IdleBytesSkipped(), 1500 + 700 + 2);
    out.insert(out.end(), rest.begin(), rest.end());
    ExpectFramesInOrder(out, frames, 382);
    EXPECT_GE(out.size(), 384u * 64);
}

namespace {
constexpr uint8_t kL3Stereo24k128[4] = {0xFF, 0xF3, 0xC4, 0x00};  // MPEG-2 Layer III 128 kbit/s 24 kHz stereo

// Layer III at 24 kHz over two channels as a sending station frames it:
// blocks of two 384-byte frames with their markers, block i on channel
// i % 2, inverted.
struct Layer3Split {
    std::vector<Bytes> blocks;
    Bytes channel[2];
};

// lookalike: bytes a frame's contents hold 136 bytes in, as a coded tone's
// may hold the bits of a header.
Layer3Split SplitLayer3(int count, unsigned seed, const Bytes& lookalike = {}) {
    std::mt19937 rng(seed);
    Layer3Split s;
    for (int i = 0; i < count; ++i) {
        Bytes block = Frame(kL3Stereo24k128, 384, rng);
        const Bytes second = Frame(kL3Stereo24k128, 384, rng);
        block.insert(block.end(), second.begin(), second.end());
        for (int at : {136, 384 + 136}) std::copy(lookalike.begin(), lookalike.end(), block.begin() + at);
        for (int at : {5, 384 + 5}) block[static_cast<size_t>(at)] &= 0x3F;  // the codec's private bits
        CBChannelFraming::MarkLayer3(block.data(), 768, i % 32);
        s.blocks.push_back(block);
        for (uint8_t b : block) s.channel[i % 2].push_back(static_cast<uint8_t>(~b));
    }
    return s;
}

// Feeds both channels and expects every block from the first recovered one
// on in order, up to the last few (a block goes out once the next one's
// header has come).
void ExpectWholeLayer3Stream(const Layer3Split& s, const Bytes& ch0, const Bytes& ch1, long idle) {
    CChannelAligner a;
    ASSERT_EQ(a.Init(2, 192), 1);
    const Bytes out = Feed(a, {ch0, ch1}, 192);
    EXPECT_TRUE(a.IsLocked());
    EXPECT_EQ(a.IdleBytesSkipped(), idle);
    ExpectFramesInOrder(out, s.blocks);
    const int first = FirstFrameIndex(out, s.blocks, 768);
    EXPECT_GE(out.size(), 768u * static_cast<size_t>(static_cast<int>(s.blocks.size()) - 3 - first));
}
}  // namespace

// A sender held up between the B3 blocks of one Layer III block leaves the
// fill inside it, as the exchange's capture showed (192 bytes three B3
// blocks into a 768-byte block, 384 between its two frames), and one held
// up by the exchange may leave it inside a frame's header: the fill is cut
// out at any bit offset, the lock holds and no block is lost.
TEST(ChannelAlignerTest, Layer3At128kCutsIdleFillOutOfABlock) {
    for (int shift : {0, 3}) {
        SCOPED_TRACE(testing::Message() << "shift " << shift);
        const Layer3Split s = SplitLayer3(96, 24 + static_cast<unsigned>(shift));
        Bytes ch0 = s.channel[0], ch1 = s.channel[1];
        ch0.insert(ch0.begin() + 44 * 768 + 2, 100, 0xFF);
        ch0.insert(ch0.begin() + 30 * 768 + 576, 192, 0xFF);
        ch1.insert(ch1.begin() + 46 * 768 + 384 + 1, 50, 0xFF);
        ch1.insert(ch1.begin() + 36 * 768 + 384, 384, 0xFF);
        ch1.insert(ch1.begin() + 40 * 768 + 384 + 192, 960, 0xFF);
        ExpectWholeLayer3Stream(s, Shifted(ch0, shift), ch1, 100 + 192 + 50 + 384 + 960);
    }
}

// A channel whose first bytes are a block's second frame locks on it: in
// stereo that frame carries no marker bits, which must not read as counter
// 0 and pair with the other channel's counter 1. The channel moves on to
// the block's start and the output is the blocks in order.
TEST(ChannelAlignerTest, Layer3At128kFindsTheBlockStartOfAChannelLockedInside) {
    const Layer3Split s = SplitLayer3(96, 25);
    const Bytes ch0(s.channel[0].begin() + 384, s.channel[0].end());
    ExpectWholeLayer3Stream(s, ch0, s.channel[1], 0);
}

namespace {
// A sender held up between the B3 blocks of one frame: the exchange's idle
// fill (0xFF) of `bytes` at `at` on the line, placed by the offsets the line
// had without it (in order).
struct Fill {
    size_t at;
    int bytes;
};

Bytes WithFill(Bytes line, const std::vector<Fill>& fills) {
    for (auto f = fills.rbegin(); f != fills.rend(); ++f)
        line.insert(line.begin() + static_cast<long>(f->at), static_cast<size_t>(f->bytes), 0xFF);
    return line;
}

long FillBytes(const std::vector<Fill>& fills) {
    long n = 0;
    for (const Fill& f : fills) n += f.bytes;
    return n;
}

// Feeds the channels in two goes, the fill in the second, and expects the
// lock to hold through it: no format change, every fill byte cut out, and
// from the first recovered frame on the frames in order (`compare` bytes of
// each), up to the last two (a frame goes out once the next one's header
// has come).
void ExpectLockHoldsThroughFill(const std::vector<Bytes>& channels, const std::vector<Bytes>& frames, int block,
                                size_t cut, long idle, int compare) {
    CChannelAligner a;
    ASSERT_EQ(a.Init(2, block), 1);
    std::vector<Bytes> head, tail;
    for (const Bytes& c : channels) {
        head.emplace_back(c.begin(), c.begin() + static_cast<long>(cut));
        tail.emplace_back(c.begin() + static_cast<long>(cut), c.end());
    }
    Bytes out = Feed(a, head);
    ASSERT_TRUE(a.IsLocked());
    AudioFormat f;
    a.GetFormat(&f);
    const Bytes rest = Feed(a, tail);
    EXPECT_FALSE(a.IsFormatChanged()) << "the far end started over";
    EXPECT_EQ(a.IdleBytesSkipped(), idle);
    out.insert(out.end(), rest.begin(), rest.end());
    ExpectFramesInOrder(out, frames, compare);
    const int first = FirstFrameIndex(out, frames, static_cast<size_t>(compare));
    const size_t length = frames[0].size();
    EXPECT_GE(out.size(), length * static_cast<size_t>(static_cast<int>(frames.size()) - 2 - first));
}

struct Layer2Rate {
    int rate;
    uint8_t header[4];
};

const Layer2Rate kLayer2Rates[] = {{48000, {0xFF, 0xFD, 0x84, 0x00}},   // MPEG-1 stereo, 384 bytes
                                   {32000, {0xFF, 0xFD, 0x88, 0x00}},   // MPEG-1 stereo, 576 bytes
                                   {24000, {0xFF, 0xF5, 0xC4, 0x00}},   // MPEG-2 stereo, 768 bytes
                                   {16000, {0xFF, 0xF5, 0xC8, 0x00}}};  // MPEG-2 stereo, 1152 bytes
}  // namespace

// A 64 kbit/s Layer II stream after the line's idle ones, its frames ending
// in a station's counting markers, coming in B3 blocks: read a bit early,
// its headers and markers look much like the split's, and it must still
// lock at 64 kbit/s.
TEST(ChannelAlignerTest, MarkedOneChannelLayer2IsNotTakenForTheSplit) {
    std::mt19937 rng(10);
    std::vector<Bytes> frames;
    Bytes line(2000, 0xFF);
    for (int i = 0; i < 60; ++i) {
        frames.push_back(Frame(kL2Mono48k64, 192, rng));
        frames.back()[191] = static_cast<uint8_t>((i & 0x1F) + 0x60);
        line.insert(line.end(), frames.back().begin(), frames.back().end());
    }
    CChannelAligner a;
    ASSERT_EQ(a.Init(2, 192), 1);
    ExpectFramesInOrder(Feed(a, {line}, 169), frames);
    AudioFormat f;
    a.GetFormat(&f);
    EXPECT_EQ(f.bitRate, 64000);
}

// The split at every rate, the channels coming in B3 blocks and the
// receiver running the aligner several times a block: two half frames at
// 24 and 16 kHz are more than a search pass leaves, and it still locks.
TEST(ChannelAlignerTest, TwoChannelLayer2LocksAtEveryRateFromBlocksOfTheLine) {
    for (const Layer2Rate& r : kLayer2Rates) {
        SCOPED_TRACE(testing::Message() << r.rate << " Hz");
        std::mt19937 rng(static_cast<unsigned>(r.rate));
        const int length = MpegBytesPer1152Samples(128000, r.rate);
        std::vector<Bytes> frames;
        for (int i = 0; i < 40; ++i) frames.push_back(Frame(r.header, length, rng));
        CChannelAligner a;
        ASSERT_EQ(a.Init(2, 192), 1);
        ExpectFramesInOrder(Feed(a, Split(frames, 0), 192), frames, length - 2);
        AudioFormat f;
        a.GetFormat(&f);
        EXPECT_EQ(f.sampleRate, r.rate);
        EXPECT_EQ(f.frameBytes, length);
    }
}

// Two-channel Layer II at the rates whose half frames are longer than a B3
// block, or not a whole number of them: fill in a held-up sender's B3 block
// lands inside a half frame (and between two), on either channel, at any
// bit offset. The fill is cut out, the halves pair by their counters and
// no frame is lost.
TEST(ChannelAlignerTest, Layer2At128kCutsIdleFillOutOfAHalfFrame) {
    for (const Layer2Rate& r : kLayer2Rates) {
        if (r.rate == 48000) continue;  // a half frame is one B3 block
        for (int shift : {0, 3}) {
            SCOPED_TRACE(testing::Message() << r.rate << " Hz, shift " << shift);
            std::mt19937 rng(static_cast<unsigned>(r.rate + shift));
            const int length = MpegBytesPer1152Samples(128000, r.rate);
            const size_t half = static_cast<size_t>(length / 2);
            std::vector<Bytes> frames;
            for (int i = 0; i < 72; ++i) frames.push_back(Frame(r.header, length, rng));
            std::vector<Bytes> ch = Split(frames, 0);
            const std::vector<Fill> fills[2] = {
                {{30 * half + 192, 192}, {44 * half + 192, 1152}},
                {{34 * half + 192, 384}, {40 * half, 576}, {52 * half + 192, 192}}};
            for (int c = 0; c < 2; ++c)
                ch[static_cast<size_t>(c)] = WithFill(ch[static_cast<size_t>(c)], fills[c]);
            ch[0] = Shifted(ch[0], shift);
            ExpectLockHoldsThroughFill(ch, frames, 192, 26 * half, FillBytes(fills[0]) + FillBytes(fills[1]),
                                       length - 2);
        }
    }
}

namespace {
// The split at every rate, with CRC and without, with one channel at bit
// shifts 0 and 3, through the fills `place` sets for a half frame's length:
// the lock holds and no frame is lost.
template <typename Place>
void ExpectSplitHoldsThroughFills(int shiftedChannel, Place place) {
    for (const Layer2Rate& r : kLayer2Rates) {
        for (bool crc : {true, false}) {
            for (int shift : {0, 3}) {
                SCOPED_TRACE(testing::Message()
                             << r.rate << " Hz, " << (crc ? "with" : "without") << " CRC, shift " << shift);
                uint8_t header[4];
                std::memcpy(header, r.header, 4);
                if (crc) header[1] &= 0xFE;
                std::mt19937 rng(static_cast<unsigned>(r.rate + header[1] + shift));
                const int length = MpegBytesPer1152Samples(128000, r.rate);
                const size_t half = static_cast<size_t>(length / 2);
                std::vector<Bytes> frames;
                for (int i = 0; i < 60; ++i) frames.push_back(Frame(header, length, rng));
                std::vector<Bytes> ch = Split(frames, 0);
                const std::vector<Fill> fills[2] = {place(half, 0), place(half, 1)};
                for (int c = 0; c < 2; ++c)
                    ch[static_cast<size_t>(c)] = WithFill(ch[static_cast<size_t>(c)], fills[c]);
                ch[static_cast<size_t>(shiftedChannel)] =
                    Shifted(ch[static_cast<size_t>(shiftedChannel)], shift);
                ExpectLockHoldsThroughFill(ch, frames, 192, 26 * half,
                                           FillBytes(fills[0]) + FillBytes(fills[1]), length - 2);
            }
        }
    }
}
}  // namespace

// A late sender leaves fill on both channels between two frames, and the
// next half frame on one channel is held up again inside it, right before
// its counter byte: the half frame after the fill can only be told by its
// header. A half frame may begin with 0xFF of its own (which the fill
// before it must not take).
TEST(ChannelAlignerTest, TwoChannelLayer2RidesOutFillBeforeAndInsideOneHalfFrame) {
    ExpectSplitHoldsThroughFills(1, [](size_t half, int channel) {
        const size_t k = 30 * half;
        return channel == 0 ? std::vector<Fill>{{k, 344}} : std::vector<Fill>{{k, 192}, {k + half - 1, 333}};
    });
}

// The exchange holds a sender up one or two bytes into a half frame of the
// split, on either channel: the fill splits the half header and is cut out.
TEST(ChannelAlignerTest, TwoChannelLayer2CutsFillInsideAHalfHeader) {
    ExpectSplitHoldsThroughFills(0, [](size_t half, int channel) {
        return channel == 0 ? std::vector<Fill>{{30 * half + 1, 150}}
                            : std::vector<Fill>{{36 * half + 1, 90}, {40 * half + 2, 300}};
    });
}

// A 64 kbit/s block longer than a B3 block (a Layer II frame at 24 and 16
// kHz, mono and stereo, and at 32 kHz; two MPEG-2 Layer III frames) holds
// the fill of a sender held up inside it, inside its header too: cut out
// at any bit offset, no frame lost.
TEST(ChannelAlignerTest, OneChannelCutsIdleFillOutOfABlockLongerThanAB3Block) {
    struct Case {
        const char* name;
        uint8_t header[4];
        int length;
        int frames;  // in a block
        bool inverted;
    };
    const Case cases[] = {{"Layer II 24 kHz mono", {0xFF, 0xF5, 0x84, 0xC0}, 384, 1, false},
                          {"Layer II 24 kHz stereo", {0xFF, 0xF5, 0x84, 0x00}, 384, 1, false},
                          {"Layer II 16 kHz mono", {0xFF, 0xF5, 0x88, 0xC0}, 576, 1, false},
                          {"Layer II 16 kHz stereo", {0xFF, 0xF5, 0x88, 0x00}, 576, 1, false},
                          {"Layer II 32 kHz mono", {0xFF, 0xFD, 0x48, 0xC0}, 288, 1, false},
                          {"Layer III 24 kHz mono", {0xFF, 0xF3, 0x84, 0xC0}, 384, 2, true},
                          {"Layer III 16 kHz mono", {0xFF, 0xF3, 0x88, 0xC0}, 576, 2, true}};
    for (const Case& k : cases) {
        for (int shift : {0, 5}) {
            SCOPED_TRACE(testing::Message() << k.name << ", shift " << shift);
            std::mt19937 rng(static_cast<unsigned>(k.length + shift));
            std::vector<Bytes> frames;
            Bytes line;
            for (int i = 0; i < 60; ++i) {
                frames.push_back(Frame(k.header, k.length, rng));
                const int frameLength = k.length / k.frames;
                for (int f = 1; f < k.frames; ++f) std::memcpy(frames.back().data() + f * frameLength, k.header, 4);
                for (uint8_t b : frames.back()) line.push_back(k.inverted ? static_cast<uint8_t>(~b) : b);
            }
            const size_t len = static_cast<size_t>(k.length);
            const std::vector<Fill> fills = {
                {30 * len + 192, 192}, {34 * len + 2, 100}, {38 * len + 192, 960}, {46 * len, 384}};
            const Bytes shifted = Shifted(WithFill(line, fills), shift);
            ExpectLockHoldsThroughFill({shifted}, frames, 192, 26 * len, FillBytes(fills), k.length);
        }
    }
}

namespace {
// The first sent block from `from` on that the output holds at `at`; the
// number of blocks sent for none.
long SentIndex(const Layer3Split& s, const Bytes& out, size_t at, long from = 0) {
    const auto same = [&](const Bytes& b) {
        return std::equal(b.begin(), b.end(), out.begin() + static_cast<long>(at));
    };
    return std::find_if(s.blocks.begin() + from, s.blocks.end(), same) - s.blocks.begin();
}

// Feeds the channels and returns the sent block of each block handed on;
// fails on a block that was never sent.
std::vector<int> BlocksHandedOn(const Layer3Split& s, const Bytes& ch0, const Bytes& ch1,
                                CChannelAligner& a) {
    const Bytes out = Feed(a, {ch0, ch1}, 192);
    std::vector<int> sent;
    for (size_t at = 0; at + 768 <= out.size(); at += 768) {
        const long i = SentIndex(s, out, at);
        EXPECT_LT(i, static_cast<long>(s.blocks.size())) << "output block " << at / 768 << " was never sent";
        sent.push_back(static_cast<int>(i));
    }
    return sent;
}

// The last block handed on out of the sent order; -1 for none.
int LastOutOfOrder(const std::vector<int>& sent) {
    int last = -1;
    for (size_t k = 1; k < sent.size(); ++k)
        if (sent[k] <= sent[k - 1]) last = sent[k];
    return last;
}
}  // namespace

// A receiver held up past what the exchange queues loses B3 blocks on each
// channel on its own: here one whole Layer III block on the second channel
// only. Both headers still hold, but taking the channels in turn now puts
// every block beside the wrong neighbour (a decoder reading its bit
// reservoir across them plays noise) until the markers show the turn is
// broken, at most one marker cycle of 32 blocks on; then the channels are
// paired again by the markers and the blocks go on in the sent order to
// the end.
TEST(ChannelAlignerTest, Layer3At128kPairsTheChannelsAgainAfterABlockLostOnOne) {
    constexpr int kLost = 41, kMarkerCycle = 32;
    const Layer3Split s = SplitLayer3(160, 26);
    Bytes ch1 = s.channel[1];
    ch1.erase(ch1.begin() + kLost / 2 * 768, ch1.begin() + (kLost / 2 + 1) * 768);
    CChannelAligner a;
    ASSERT_EQ(a.Init(2, 192), 1);
    const std::vector<int> sent = BlocksHandedOn(s, s.channel[0], ch1, a);
    ASSERT_FALSE(sent.empty());
    std::printf("blocks handed on: %zu of %zu, the last %d; the last out of order: %d\n", sent.size(), s.blocks.size(),
                sent.back(), LastOutOfOrder(sent));
    EXPECT_LT(LastOutOfOrder(sent), kLost + kMarkerCycle);
    EXPECT_TRUE(a.IsLocked());
    EXPECT_GE(sent.back(), 150);
}

// Two B3 blocks lost on the first channel take one frame of an MPEG-2
// block of two, as a receiver held up under load once lost them: the
// channel's header still holds, but it reads the block's second frame and
// the next one's first. The channel moves on to the block's start and the
// channels are paired again; the stream goes on to its end (it once stayed
// silent for the rest of the call, both channels locked on no format).
TEST(ChannelAlignerTest, Layer3At128kGoesOnAfterHalfABlockLostOnOne) {
    constexpr int kLost = 40;
    const Layer3Split s = SplitLayer3(160, 27);
    Bytes ch0 = s.channel[0];
    ch0.erase(ch0.begin() + kLost / 2 * 768, ch0.begin() + kLost / 2 * 768 + 384);
    CChannelAligner a;
    ASSERT_EQ(a.Init(2, 192), 1);
    const std::vector<int> sent = BlocksHandedOn(s, ch0, s.channel[1], a);
    ASSERT_FALSE(sent.empty());
    std::printf("blocks handed on: %zu of %zu, the last %d; the last out of order: %d\n", sent.size(), s.blocks.size(),
                sent.back(), LastOutOfOrder(sent));
    EXPECT_LT(LastOutOfOrder(sent), kLost + 32);
    EXPECT_TRUE(a.IsLocked());
    EXPECT_GE(sent.back(), 150);
}

namespace {
// Feeds the split with the fills on its two channels, read in pieces of any
// size: the stream is found once, every fill byte is cut out and every
// block handed on is a sent one, after the one before, with at most
// `maxLost` left out, up to the last few.
void ExpectLayer3SplitThroughFills(const Layer3Split& s, std::vector<Fill> (&fills)[2], std::mt19937& rng,
                                   int maxLost) {
    for (auto& f : fills) std::sort(f.begin(), f.end(), [](const Fill& x, const Fill& y) { return x.at < y.at; });
    const Bytes line[2] = {WithFill(s.channel[0], fills[0]), WithFill(s.channel[1], fills[1])};
    CChannelAligner a;
    ASSERT_EQ(a.Init(2, 192), 1);
    int formatChanges = 0;
    Bytes out;
    for (size_t at = 0; at < std::max(line[0].size(), line[1].size());) {
        const size_t n = 1 + rng() % 2400;
        for (int c = 0; c < 2; ++c) {
            if (at < line[c].size())
                a.Write(c, line[c].data() + at, static_cast<int>(std::min(n, line[c].size() - at)));
        }
        at += n;
        for (int pass = 0; pass < 16; ++pass) {
            a.Run();
            if (a.IsFormatChanged()) {
                AudioFormat f;
                a.GetFormat(&f);
                ++formatChanges;
            }
            uint8_t buf[4096];
            out.insert(out.end(), buf, buf + a.Read(buf, sizeof buf));
        }
    }
    EXPECT_EQ(formatChanges, 1) << "the stream was found more than once";
    EXPECT_EQ(a.IdleBytesSkipped(), FillBytes(fills[0]) + FillBytes(fills[1]));
    ASSERT_EQ(out.size() % 768, 0u);
    long last = -1, lost = 0;
    for (size_t at = 0; at < out.size(); at += 768) {
        const long i = SentIndex(s, out, at, last + 1);
        ASSERT_LT(i, static_cast<long>(s.blocks.size()))
            << "output block " << at / 768 << " was never sent after the one before";
        if (last >= 0) lost += i - last - 1;
        last = i;
    }
    EXPECT_LE(lost, maxLost);
    EXPECT_GE(last, static_cast<long>(s.blocks.size()) - 4);
}
}  // namespace

namespace {
// For each seed, `place` puts fills into four Layer III blocks well apart,
// each on a channel of its own choosing; the split goes through them with
// at most one block left out for each of the four.
template <typename Place>
void ExpectLayer3SplitsThroughFillsInFourBlocks(unsigned seeds, unsigned rngFactor, Place place) {
    for (unsigned seed = 1; seed <= seeds; ++seed) {
        const Layer3Split s = SplitLayer3(120, seed);
        std::mt19937 rng(seed * rngFactor);
        std::vector<Fill> fills[2];
        for (int k = 0; k < 4; ++k) {
            const size_t block = (10 + 6 * static_cast<size_t>(k) + rng() % 4) * 768;
            place(seed, block, rng, fills[rng() % 2]);
        }
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        ExpectLayer3SplitThroughFills(s, fills, rng, 4);
    }
}
}  // namespace

// A loaded sender is held up where one of its B3 blocks begins, again and
// again, on one channel or on both at once, sometimes twice inside one
// Layer III block; the receiver reads the line in pieces of any size.
// Where the sender's own bytes beside a fill are 0xFF, the block it came in
// may not be told and is left out.
TEST(ChannelAlignerTest, Layer3At128kCutsTheFillOfASenderHeldUpOftenAtItsBlockStarts) {
    for (unsigned seed = 1; seed <= 200; ++seed) {
        const Layer3Split s = SplitLayer3(120, seed);
        std::mt19937 rng(seed * 7919);
        const bool bothChannels = seed % 2 == 0;
        std::vector<Fill> fills[2];
        for (int k = 0; k < 6; ++k) {
            const int c = static_cast<int>(rng() % 2);
            size_t at =
                10 * 768 + rng() % (30 * 768);  // well before the end: the fill is judged by what follows
            at -= at % 192;
            const Fill fill{at, 1 + static_cast<int>(rng() % 800)};
            fills[c].push_back(fill);
            if (bothChannels) fills[1 - c].push_back(fill);
        }
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        ExpectLayer3SplitThroughFills(s, fills, rng, static_cast<int>(fills[0].size() + fills[1].size()));
    }
}

// The exchange holds a sender up inside one of its B3 blocks, and the
// loaded sender falls behind where another B3 block of the same Layer III
// block begins, before or after it: both fills are cut. Where the sender's
// own bytes beside the fills are 0xFF, the block cannot be told and is
// left out, one at most for each such pair.
TEST(ChannelAlignerTest, Layer3At128kCutsAHoldInsideAB3BlockBesideFillAtAnothersStart) {
    ExpectLayer3SplitsThroughFillsInFourBlocks(
        200, 104729, [](unsigned seed, size_t block, std::mt19937& rng, std::vector<Fill>& f) {
            size_t inside = 1 + rng() % 575;
            if (inside % 192 == 0) ++inside;
            const size_t starts = 3 - inside / 192;  // B3 blocks beginning after the one the hold is in
            const bool stallFirst = seed % 2 == 0 && inside >= 192;
            const size_t stall =
                stallFirst ? 192 * (1 + rng() % (inside / 192)) : 192 * (inside / 192 + 1 + rng() % starts);
            f.push_back({block + inside, 1 + static_cast<int>(rng() % 800)});
            f.push_back({block + stall, 1 + static_cast<int>(rng() % 400)});
        });
}

// A loaded sender held up at every B3 block start inside one Layer III
// block, and held by the exchange inside it too: all the fill is cut out
// and the block goes on, on either channel, read in pieces of any size.
TEST(ChannelAlignerTest, Layer3At128kCutsFillAtEveryB3BlockStartOfOneBlock) {
    ExpectLayer3SplitsThroughFillsInFourBlocks(
        100, 15485863, [](unsigned seed, size_t block, std::mt19937& rng, std::vector<Fill>& f) {
            for (size_t start : {192, 384, 576})
                f.push_back({block + start, 1 + static_cast<int>(rng() % 400)});
            if (seed % 2 == 0) {
                size_t inside = 1 + rng() % 767;
                if (inside % 192 == 0) ++inside;
                f.push_back({block + inside, 1 + static_cast<int>(rng() % 400)});
            }
        });
}

// The sender's last own byte before a B3 block's start reads 0xFF on the
// line, it is held up there and again before its next block: the block's
// end could lie anywhere in the second fill, but the fill that begins
// where the B3 block did is the one cut, and the block goes on whole.
TEST(ChannelAlignerTest, Layer3At128kCutsFillFromAB3BlockStartAfterAnOwnFfByte) {
    Layer3Split s = SplitLayer3(96, 31);
    constexpr size_t kBlock = 20, kStart = 576;
    s.blocks[2 * kBlock][kStart - 1] = 0x00;
    s.channel[0][kBlock * 768 + kStart - 1] = 0xFF;
    const Bytes ch0 = WithFill(s.channel[0], {{kBlock * 768 + kStart, 238}, {(kBlock + 1) * 768, 45}});
    ExpectWholeLayer3Stream(s, ch0, s.channel[1], 238 + 45);
}

// A sender held up while the far end is still locking in (its first four
// frames): a lock that young may be false and is not kept through fill,
// so the stream is found again after it, on one channel and on the split,
// and from there every frame goes on in order.
TEST(ChannelAlignerTest, FillWhileLockingInCostsNoMoreThanTheLockIn) {
    constexpr int kFrames = 40, kFillAt = 2;
    std::mt19937 rng(44);
    std::vector<Bytes> mono, stereo;
    for (int i = 0; i < kFrames; ++i) {
        mono.push_back(Frame(kL2Mono48k64, 192, rng));
        stereo.push_back(Frame(kL2Stereo48k128, 384, rng));
    }
    Bytes line;
    for (const Bytes& f : mono) line.insert(line.end(), f.begin(), f.end());
    std::vector<Bytes> split = Split(stereo, 0);
    const std::vector<Fill> fill = {{kFillAt * 192 + 192 / 2, 500}};
    const struct {
        const char* name;
        std::vector<Bytes> channels;
        const std::vector<Bytes>& frames;
        int compare;
    } cases[] = {{"64 kbit/s", {WithFill(line, fill)}, mono, 192},
                 {"split", {WithFill(split[0], fill), split[1]}, stereo, 382}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        CChannelAligner a;
        ASSERT_EQ(a.Init(2, 192), 1);
        const Bytes out = Feed(a, k.channels, 192);
        EXPECT_TRUE(a.IsLocked());
        ExpectFramesInOrder(out, k.frames, k.compare);
        const int first = FirstFrameIndex(out, k.frames, static_cast<size_t>(k.compare));
        std::printf("%s: first frame handed on %d\n", k.name, first);
        EXPECT_LE(first, kFillAt + 8);
        EXPECT_GE(out.size(), k.frames[0].size() * static_cast<size_t>(kFrames - 2 - first));
    }
}

namespace {
// The line from byte `at` on delivers its bits `bits` late, each byte taking
// the low bits of the one before, as a B-channel that slipped does.
Bytes SlippedFrom(const Bytes& line, size_t at, int bits) {
    Bytes out(line.begin(), line.begin() + static_cast<long>(at));
    for (size_t i = at; i < line.size(); ++i)
        out.push_back(static_cast<uint8_t>(((line[i - 1] << 8) | line[i]) >> bits));
    return out;
}
}  // namespace

// A coded tone may hold the bits of a 64 kbit/s 16 kHz header in every
// frame. The first channel of 24 kHz Layer III at 128 kbit/s comes up in
// the middle of a frame, so the search meets such bits before a true
// header; later either channel slips by 1 to 7 bits at any byte of a block,
// and the search on it may meet them again. The aligner finds the stream
// again in its own format and hands on its blocks: nothing else is ever
// published (it once took the channel still locked on its true headers for
// a 64 kbit/s stream and played half the blocks as that).
TEST(ChannelAlignerTest, Layer3At128kFindsItsOwnFormatAgainAfterASlipAnywhereInABlock) {
    constexpr int kSlipBlock = 40, kBlocks = 96;
    const Layer3Split s = SplitLayer3(kBlocks, 28, {0xFF, 0xF3, 0x88, 0xC4});
    int wrong = 0, lost = 0, tried = 0;
    for (int channel = 0; channel < 2; ++channel) {
        for (int bits = 1; bits < 8; ++bits) {
            // Every byte of the block; every seventh under a checker, which
            // looks for faults of memory and threads, not for the places.
            for (size_t offset = 0; offset < 768; offset += kCheckedBuild ? 7 : 1) {
                Bytes line[2] = {Bytes(s.channel[0].begin() + 100, s.channel[0].end()), s.channel[1]};
                line[channel] = SlippedFrom(line[channel], kSlipBlock / 2 * 768 + offset, bits);
                CChannelAligner a;
                ASSERT_EQ(a.Init(2, 192), 1);
                std::vector<AudioFormat> formats;
                const Bytes out = Feed(a, {line[0], line[1]}, 192, &formats);
                ++tried;
                const bool own = std::all_of(formats.begin(), formats.end(), [](const AudioFormat& f) {
                    return f.bitRate == 0 || (f.bitRate == 128000 && f.sampleRate == 24000);
                });
                if (!own) {
                    ++wrong;
                    if (wrong <= 5)
                        ADD_FAILURE() << "channel " << channel << " slipped " << bits << " bits at byte " << offset
                                      << ": published " << formats.back().bitRate << " bit/s "
                                      << formats.back().sampleRate << " Hz";
                    continue;
                }
                // The stream comes back: the last blocks sent are handed on.
                if (out.size() < 768 * 8 || SentIndex(s, out, out.size() - 768) < kBlocks - 8) ++lost;
            }
        }
    }
    std::printf("slips tried %d: a wrong format published %d, the stream not back %d\n", tried, wrong, lost);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(lost, 0);
}
