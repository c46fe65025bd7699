#pragma once
// Cuts a held-up sender's idle fill out of the block at a locked channel's
// front: finds the runs of idle bytes whose cutting puts the next block's
// header right behind the block. Made for one block, on the call worker's
// thread.
#include <cstdint>

#include "common/Records.h"
#include "net/AlignerChannel.h"
#include "net/AlignerFraming.h"

class CFillCutter {
public:
    // scratch: room for a mark per byte of the channel.
    CFillCutter(AlignerChannel& channel, const CAlignerFraming& framing, const AudioFormat& stream,
                int blockLength, uint8_t* scratch);
    // kSkipped with the bytes cut in *cut; kWaiting until the bytes after
    // the block have come; kTooLong when fill goes on longer than a stall.
    IdleFill Cut(int* cut);

private:
    // Runs of fill to cut out of the block, in line order: the exchange's
    // hold anywhere, and a stall at each B3 block start inside (five in the
    // longest block, two MPEG-2 Layer III frames at 16 kHz).
    struct FillCuts {
        static constexpr int kMax = 6;
        int at[kMax] = {};
        int n[kMax] = {};
        bool onBlock[kMax] = {};  // the fill may begin where a B3 block of the sender's did
        int count = 0;
        int Total() const;
        int LineAt(int k) const;
        void Push(int pos, int length, bool fromBlock);
        bool AllOnBlock() const;
    };
    enum class Fit { kNo, kExact, kAfter, kUnseen };
    static constexpr int kKeptFits = 8;
    static constexpr uint8_t kUnknown = 0, kMayEnd = 1, kCannotEnd = 2;

    Fit BlockFit(const FillCuts& cuts) const;
    bool SameBlock(const FillCuts& a, const FillCuts& b) const;
    void JudgeCuts();
    bool RunUnseen(int p, int run);
    bool ContinuesCut(int q) const;
    bool DeepInRun(int q, int from) const;
    bool MayEndAt(int e);
    void WalkCuts(int b, int from, bool freeLeft, int stalls);

    AlignerChannel& m_channel;
    const CAlignerFraming& m_framing;
    const AudioFormat& m_stream;
    const int m_blockLength;
    const int m_readable;  // a shifted byte needs the next one
    uint8_t* m_endMarks;   // whether the block may end at a line position, as found
    FillCuts m_cuts;
    FillCuts m_fits[kKeptFits];
    Fit m_fitOf[kKeptFits] = {};
    int m_fitCount = 0;
    int m_steps = 0;
    bool m_unseen = false;   // a cut set needs bytes that have not come
    bool m_tooLong = false;  // a run of fill goes on past what has come, longer than any stall
};
