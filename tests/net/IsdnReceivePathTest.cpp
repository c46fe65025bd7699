// Which receive path takes a call's bytes: for every coding ISDN carries, at
// every rate it goes at, exactly one path carries the bytes and reads them
// out, and while no format is known every path that finds its own format
// looks at them.
#include "net/IsdnReceivePath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "codecs/CodingTable.h"
#include "net/BChannelFraming.h"
#include "net/IsdnAptxFramedPath.h"
#include "net/IsdnAptxPath.h"
#include "net/IsdnG711Path.h"
#include "net/IsdnG722Path.h"
#include "net/IsdnMpegPath.h"
#include "net/IsdnTones.h"

namespace {

struct Paths {
    Paths() {
        EXPECT_TRUE(g711.Init(192, 4));
        EXPECT_TRUE(g722.Init(192, 4800));
        EXPECT_TRUE(mpeg.Init(192));
        EXPECT_TRUE(aptx.Init(192));
        EXPECT_TRUE(oneChannel.Init(1, 192));
        EXPECT_TRUE(twoChannels.Init(2, 192));
    }
    CIsdnG711Path g711;
    CIsdnG722Path g722;
    CIsdnMpegPath mpeg;
    CIsdnAptxPath aptx;
    CIsdnAptxFramedPath oneChannel;
    CIsdnAptxFramedPath twoChannels;
    std::vector<CIsdnReceivePath*> all{&mpeg, &g722, &aptx, &oneChannel, &twoChannels, &g711};
};

TEST(IsdnReceivePathTest, EveryCarriedCodingHasOnePathAtEachRate) {
    Paths p;
    for (const CodingDescriptor& row : CodingTable()) {
        for (int bitRate : {64000, 128000}) {
            AudioFormat f;
            f.codingType = row.codingType;
            f.bitRate = bitRate;
            std::vector<CIsdnReceivePath*> carrying;
            for (CIsdnReceivePath* path : p.all) {
                if (path->Carries(f)) carrying.push_back(path);
            }
            SCOPED_TRACE(std::string(row.name) + " at " + std::to_string(bitRate));
            if (row.isdnCarriage == IsdnCarriage::kNone) {
                EXPECT_TRUE(carrying.empty());
                continue;
            }
            // Speech goes at 64 kbit/s only; the data codings at both rates.
            if (row.isdnCarriage == IsdnCarriage::kSpeech && bitRate != 64000) continue;
            ASSERT_EQ(carrying.size(), 1u);
            EXPECT_TRUE(carrying[0]->Finds(row.codingType));
        }
    }
}

TEST(IsdnReceivePathTest, WithNoFormatEveryDataPathLooksAndSpeechWaitsForTheCall) {
    Paths p;
    AudioFormat none;
    for (CIsdnReceivePath* path : p.all) EXPECT_EQ(path->Carries(none), path != &p.g711);
    // A path that finds no coding of its own reads nothing out.
    for (CIsdnReceivePath* path : p.all) EXPECT_FALSE(path->Finds(0));
}

TEST(IsdnReceivePathTest, PathsListenToTheChannelsTheirFramingUses) {
    Paths p;
    const uint8_t bytes[4] = {1, 2, 3, 4};
    for (CIsdnReceivePath* path : {static_cast<CIsdnReceivePath*>(&p.g711), static_cast<CIsdnReceivePath*>(&p.g722),
                                   static_cast<CIsdnReceivePath*>(&p.aptx),
                                   static_cast<CIsdnReceivePath*>(&p.oneChannel)}) {
        EXPECT_EQ(path->Write(1, bytes, 4), 0);
        EXPECT_EQ(path->Write(0, bytes, 4), 1);
    }
    EXPECT_EQ(p.mpeg.Write(1, bytes, 4), 1);
    EXPECT_EQ(p.twoChannels.Write(1, bytes, 4), 1);
}

using Bytes = std::vector<uint8_t>;

// What a receiver's bit reversal hands on of a sender's line bytes.
Bytes Received(const uint8_t* line, int n) {
    Bytes out(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) out[static_cast<size_t>(i)] = CBChannelFraming::Reverse(line[i]);
    return out;
}

// What channel 0 of a 64 kbit/s call receives of apt-X code blocks: standard
// apt-X unframed, enhanced apt-X framed on one channel.
Bytes AptxLine(int coding, const std::vector<Bytes>& code) {
    CIsdnAptxPath unframed;
    CIsdnAptxFramedPath framed;
    EXPECT_EQ(unframed.Init(192), 1);
    EXPECT_EQ(framed.Init(1, 192), 1);
    Bytes line;
    uint8_t out[CIsdnAptxFramedPath::kBufferBytes];
    for (const Bytes& b : code) {
        int n = 0;
        if (coding == CODING_APTX) {
            EXPECT_EQ(unframed.WriteSend(b.data(), static_cast<int>(b.size())), 1);
            n = unframed.ReadSend(out, static_cast<int>(b.size()));
        } else {
            EXPECT_EQ(framed.WriteSend(b.data(), static_cast<int>(b.size())), 1);
            framed.Frame();
            n = framed.ReadSend(0, out, framed.SendAvailable(0));
        }
        const Bytes r = Received(out, n);
        line.insert(line.end(), r.begin(), r.end());
    }
    return line;
}

Bytes G722Line(int blocks) {
    Bytes line;
    for (const Bytes& b : isdn_tones::G722Tone(192, blocks)) {
        const Bytes r = Received(b.data(), 192);  // sent as T[b]
        line.insert(line.end(), r.begin(), r.end());
    }
    return line;
}

// The line slipped by `bits` bits from `at` on, and one bit in `every`
// inverted from there (seeded).
Bytes Damaged(const Bytes& line, size_t at, int bits, int every) {
    std::vector<int> serial;
    for (size_t i = at; i < line.size(); ++i)
        for (int k = 7; k >= 0; --k) serial.push_back((line[i] >> k) & 1);
    serial.insert(serial.begin(), static_cast<size_t>(bits), 1);
    std::mt19937 rng(53);
    for (int& b : serial)
        if (every > 0 && static_cast<int>(rng() % static_cast<unsigned>(every)) == 0) b ^= 1;
    Bytes out(line.begin(), line.begin() + static_cast<long>(at));
    for (size_t i = 0; i + 8 <= serial.size(); i += 8) {
        uint8_t b = 0;
        for (int k = 0; k < 8; ++k) b = static_cast<uint8_t>(b << 1 | serial[i + static_cast<size_t>(k)]);
        out.push_back(b);
    }
    return out;
}

struct Looked {
    int g722Locks = 0;        // times the G.722 detector locked on the bytes
    int g722LocksUnseen = 0;  // ... while no apt-X path showed its sync
    int aptxSyncShown = 0;    // reads after which an apt-X path showed its sync
    long g722TakenAt = -1;    // the byte after which G.722 was first taken (locked, no apt-X sync)
};

// Every detector of a data call whose format is not known looks at the
// line, as the transport feeds them, in reads of one block.
Looked LookAt(const Bytes& line) {
    Paths p;
    Looked seen;
    std::vector<uint8_t> sink(8192);
    for (size_t at = 0; at + 192 <= line.size(); at += 192) {
        for (CIsdnReceivePath* path : {static_cast<CIsdnReceivePath*>(&p.g722), static_cast<CIsdnReceivePath*>(&p.aptx),
                                       static_cast<CIsdnReceivePath*>(&p.oneChannel)}) {
            path->Write(0, line.data() + at, 192);
            path->Run();
            path->Read(sink.data(), static_cast<int>(sink.size()));
        }
        const bool shown = p.aptx.ShowsOwnSync() || p.oneChannel.ShowsOwnSync();
        seen.aptxSyncShown += shown ? 1 : 0;
        if (p.g722.IsFormatChanged() && p.g722.IsLocked()) {
            ++seen.g722Locks;
            seen.g722LocksUnseen += shown ? 0 : 1;
            if (!shown && seen.g722TakenAt < 0) seen.g722TakenAt = static_cast<long>(at) + 192;
            p.g722.Clear();  // looks afresh, as the transport has it do
        }
        p.g722.GetFormat(nullptr);
    }
    return seen;
}

// The G.722 detector judges by how often bits are set, and standard apt-X
// code words of a steady tone pass it (clean, slipped by bits or with one
// bit in 20 inverted): a receiver that has lost the apt-X would take them
// for G.722. Wherever the detector takes apt-X, of either kind, the apt-X
// sync shows; a G.722 stream, clean or damaged, shows no apt-X sync and is
// taken, also when it follows apt-X on the same call.
TEST(IsdnReceivePathTest, AptxSyncShowsWhereverTheG722DetectorTakesAptxAndNeverInG722) {
    const int blocks = 600;  // 14 s of the line
    int standardTaken = 0;
    for (const int coding : {CODING_APTX, CODING_APTX_ENH}) {
        for (const auto& [hz, level] : {std::pair{997.0, 30000.0}, {440.0, 8000.0}, {3000.0, 8000.0}}) {
            const Bytes line = AptxLine(coding, isdn_tones::AptxMonoTone(coding, 192, blocks, hz, level));
            for (const auto& [bits, every] : {std::pair{0, 0}, {3, 0}, {5, 20}, {0, 200}}) {
                SCOPED_TRACE(std::to_string(coding) + " " + std::to_string(hz) + " Hz slipped " + std::to_string(bits) +
                             " errors 1/" + std::to_string(every));
                const Looked seen = LookAt(Damaged(line, 192 * 20, bits, every));
                if (coding == CODING_APTX) standardTaken += seen.g722Locks;
                EXPECT_EQ(seen.g722LocksUnseen, 0) << "G.722 taken where no apt-X sync showed";
            }
        }
    }
    EXPECT_GT(standardTaken, 0) << "no standard apt-X passes the G.722 detector: this test shows nothing";
    const Bytes g722 = G722Line(blocks);
    for (const int every : {0, 200}) {
        SCOPED_TRACE("G.722 errors 1/" + std::to_string(every));
        const Looked seen = LookAt(Damaged(g722, 192 * 20, 0, every));
        EXPECT_EQ(seen.aptxSyncShown, 0);
        EXPECT_GE(seen.g722Locks, 1);
    }

    // A far end that goes over from apt-X to G.722 mid-call: G.722 is taken
    // once the apt-X sync is forgotten and the detector has locked afresh.
    for (const int coding : {CODING_APTX, CODING_APTX_ENH}) {
        SCOPED_TRACE(std::to_string(coding) + " then G.722");
        Bytes line = AptxLine(coding, isdn_tones::AptxMonoTone(coding, 192, 100, 997, 30000));
        const long switched = static_cast<long>(line.size());
        line.insert(line.end(), g722.begin(), g722.end());
        const Looked seen = LookAt(line);
        const long bound = CIsdnReceivePath::kSyncMemoryBytes + 2 * CIsdnG722Path::kLockBytes;
        EXPECT_GT(seen.g722TakenAt, switched);
        EXPECT_LE(seen.g722TakenAt, switched + bound) << "G.722 after apt-X was not taken";
        std::printf("G.722 after apt-X (%d) taken %ld bytes after the switch\n", coding, seen.g722TakenAt - switched);
    }
}

}  // namespace
