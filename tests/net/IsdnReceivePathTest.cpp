// Which receive path takes a call's bytes: for every coding ISDN carries, at
// every rate it goes at, exactly one path carries the bytes and reads them
// out, and while no format is known every path that finds its own format
// looks at them.
#include "net/IsdnReceivePath.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs/CodingTable.h"
#include "net/IsdnAptxFramedPath.h"
#include "net/IsdnAptxPath.h"
#include "net/IsdnG711Path.h"
#include "net/IsdnG722Path.h"
#include "net/IsdnMpegPath.h"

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

}  // namespace
