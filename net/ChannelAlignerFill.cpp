// Cutting a held-up sender's idle fill out of the block at a locked
// channel's front.

#include <algorithm>
#include <cstdint>

#include "common/Codes.h"
#include "net/ChannelAligner.h"

namespace {
// Layer II leaves at most a few bytes of its own that are 0xFF next to fill
// (Layer III, inverted on the line, may end a frame in a long run of them):
// its cut takes all of a run but those. A sender's bytes after a stall may
// begin with as many.
constexpr int kOwnFfBytes = 8;
// Steps of the search for one block, at most: it stops there and leaves
// the block to be lost rather than hold the worker up.
constexpr int kMaxSteps = 1 << 17;
constexpr int kKeptFits = 8;
}  // namespace

struct CChannelAligner::CutSearch {
    CutSearch(const Channel& channel, uint8_t* ends)
        : c(channel), readable(channel.fill - 1), endMarks(ends) {
        // A block ends no nearer than its own length.
        std::fill(endMarks + channel.frameLength, endMarks + readable, kUnknown);
    }
    static constexpr uint8_t kUnknown = 0, kMayEnd = 1, kCannotEnd = 2;
    const Channel& c;
    int readable;
    uint8_t* endMarks;  // whether the block may end at a line position, as found
    FillCuts cuts;
    FillCuts fits[kKeptFits];
    Fit fitOf[kKeptFits] = {};
    int fitCount = 0;
    int steps = 0;
    bool unseen = false;   // a cut set needs bytes that have not come
    bool tooLong = false;  // a run of fill goes on past what has come, longer than any stall
};

int CChannelAligner::FillCuts::Total() const {
    int total = 0;
    for (int i = 0; i < count; ++i) total += n[i];
    return total;
}

// Where byte k of the block lies on the line: further on by each cut before it.
int CChannelAligner::FillCuts::LineAt(int k) const {
    for (int i = 0; i < count; ++i)
        if (k >= at[i]) k += n[i];
    return k;
}

void CChannelAligner::FillCuts::Push(int pos, int length, bool fromBlock) {
    at[count] = pos;
    n[count] = length;
    onBlock[count] = fromBlock;
    ++count;
}

bool CChannelAligner::FillCuts::AllOnBlock() const {
    return std::all_of(onBlock, onBlock + count, [](bool b) { return b; });
}

// The run of 0xFF bytes at line position q, up to what has come.
int CChannelAligner::FfRunFrom(const Channel& c, int q) const {
    const int readable = c.fill - 1;  // a shifted byte needs the next one
    int end = q;
    while (end < readable && ByteAt(c, end) == 0xFF) ++end;
    return end - q;
}

// Whether the block at a channel's front is whole once the cuts are made:
// the next block's header follows it (kExact), or follows fill right after
// it (kAfter: the sender was held up again there; that fill is left for the
// next block's front).
CChannelAligner::Fit CChannelAligner::BlockFit(const Channel& c, const FillCuts& cuts) const {
    const int len = c.frameLength;
    const int readable = c.fill - 1;
    const int end = cuts.LineAt(len);
    if (end + 5 > readable) return Fit::kUnseen;
    // An MPEG-2 Layer III block is two frames: the sender may have been held
    // up inside the second one's header.
    if (m_detected.codingType == CODING_MPEG_L3 && m_detected.sampleRate < 32000) {
        const int inner = len / 2;
        const int header[4] = {cuts.LineAt(inner), cuts.LineAt(inner + 1), cuts.LineAt(inner + 2),
                               cuts.LineAt(inner + 3)};
        if (!Layer3FrameStartsAt(c, header)) return Fit::kNo;
    }
    const int second = cuts.LineAt(1), last = cuts.LineAt(len - 1);
    if (BlockEndsAt(c, second, last, end)) return Fit::kExact;
    const int after = FfRunFrom(c, end);
    if (after == 0) return Fit::kNo;
    if (end + after + 5 > readable) return Fit::kUnseen;
    // A Layer II half frame may begin with a 0xFF of its own.
    const int next = end + after;
    return BlockEndsAt(c, second, last, next) || BlockEndsAt(c, second, last, next - 1) ? Fit::kAfter
                                                                                        : Fit::kNo;
}

bool CChannelAligner::SameBlock(const Channel& c, const FillCuts& a, const FillCuts& b) const {
    for (int k = 0; k < c.frameLength; ++k)
        if (ByteAt(c, a.LineAt(k)) != ByteAt(c, b.LineAt(k))) return false;
    return true;
}

void CChannelAligner::JudgeCuts(CutSearch& s) const {
    const Fit fit = BlockFit(s.c, s.cuts);
    if (fit == Fit::kUnseen) s.unseen = true;
    if (fit != Fit::kExact && fit != Fit::kAfter) return;
    for (int i = 0; i < std::min(s.fitCount, kKeptFits); ++i)
        if (s.fitOf[i] == fit && SameBlock(s.c, s.fits[i], s.cuts)) return;
    if (s.fitCount < kKeptFits) {
        s.fits[s.fitCount] = s.cuts;
        s.fitOf[s.fitCount] = fit;
    }
    ++s.fitCount;
}

// Whether the block may end at line position e once all its cuts are made:
// the next block's header or fill stands there. A shortcut past the cut
// sets that cannot fit; the Layer II split's end depends on the block's own
// bytes and is left to BlockFit.
bool CChannelAligner::MayEndAt(CutSearch& s, int e) const {
    if (e + 5 > s.readable) return true;
    uint8_t& mark = s.endMarks[e];
    if (mark == CutSearch::kUnknown) {
        const bool split = m_detected.codingType == CODING_MPEG_L2 && m_detected.bitRate == 128000;
        mark = split || ByteAt(s.c, e) == 0xFF || FrameStartsAt(s.c, e) ? CutSearch::kMayEnd
                                                                        : CutSearch::kCannotEnd;
    }
    return mark == CutSearch::kMayEnd;
}

// Whether a run at p is out of reach: it goes on past what has come.
bool CChannelAligner::RunUnseen(CutSearch& s, int p, int run) const {
    if (p + run < s.readable) return false;
    s.unseen = true;
    if (run > kMaxIdleBytes) s.tooLong = true;
    return true;
}

// Whether fill from line position q would only lengthen the last cut, in
// the same run: a cut set with one cut fewer leaves the same bytes.
bool CChannelAligner::ContinuesCut(const CutSearch& s, int q) const {
    if (s.cuts.count == 0) return false;
    const int last = s.cuts.count - 1;
    const int end = s.cuts.at[last] + s.cuts.n[last];
    return end <= q && FfRunFrom(s.c, end) >= q - end;
}

// Whether line position q lies more than a sender's few own 0xFF bytes into
// a run that begins at `from` or later: a stall's fill begins there only in
// a long run of the frame's own, which a single cut serves.
bool CChannelAligner::DeepInRun(const CutSearch& s, int q, int from) const {
    int k = q;
    while (k > std::max(from, q - kOwnFfBytes - 1) && ByteAt(s.c, k - 1) == 0xFF) --k;
    return q - k > kOwnFfBytes;
}

// Walks the block's B3 block starts from block byte b on. A stall leaves
// fill right where one of them lies on the line; the exchange's hold leaves
// one run anywhere (`freeLeft`: not placed yet), from line position `from`
// on. Every cut set with `stalls` stalls is judged.
void CChannelAligner::WalkCuts(CutSearch& s, int b, int from, bool freeLeft, int stalls) const {
    const Channel& c = s.c;
    const int len = c.frameLength;
    if (s.unseen || ++s.steps > kMaxSteps) return;
    if (stalls > (b < len ? (len - 1 - b) / m_blockLength + 1 : 0)) return;
    // The hold, before the next B3 block's start (or the block's end).
    const int bound = s.cuts.LineAt(std::min(b, len));
    for (int p = std::max(from, 1); freeLeft && p < bound;) {
        if (ByteAt(c, p) != 0xFF) {
            ++p;
            continue;
        }
        const int run = FfRunFrom(c, p);
        if (RunUnseen(s, p, run)) return;
        if (ContinuesCut(s, p)) {
            p += run;
            continue;
        }
        // A cut that leaves the run reaching to the block's end leaves the
        // block's bytes as they were.
        const int endBefore = s.cuts.LineAt(len);
        const int least = std::max(
            {1, m_detected.codingType == CODING_MPEG_L2 ? run - kOwnFfBytes : 1, p + run - endBefore + 1});
        // The fill may begin where a B3 block of the sender's did, what is
        // before it in the run the frame's own.
        const int inBlock = p - s.cuts.Total();
        const int blockStart = (inBlock + m_blockLength - 1) / m_blockLength * m_blockLength;
        // The longest first: the right one takes all of the fill.
        for (int n = run; n >= least; --n) {
            if (stalls == 0 && !MayEndAt(s, endBefore + n)) continue;
            s.cuts.Push(p, n, blockStart <= inBlock + run - n);
            WalkCuts(s, b, p + run, false, stalls);
            --s.cuts.count;
        }
        p += run;
    }
    if (b >= len) {
        if (stalls == 0 && s.cuts.count > 0) JudgeCuts(s);
        return;
    }
    const int q = s.cuts.LineAt(b);
    if (stalls > 0 && ByteAt(c, q) == 0xFF && !ContinuesCut(s, q) && !DeepInRun(s, q, from)) {
        const int run = FfRunFrom(c, q);
        if (RunUnseen(s, q, run)) return;
        const int endBefore = s.cuts.LineAt(len);
        for (int m = run; m >= std::max(1, run - kOwnFfBytes); --m) {
            if (stalls == 1 && !freeLeft && !MayEndAt(s, endBefore + m)) continue;
            s.cuts.Push(q, m, true);
            WalkCuts(s, b + m_blockLength, q + m, freeLeft, stalls - 1);
            --s.cuts.count;
        }
    }
    WalkCuts(s, b + m_blockLength, q, freeLeft, stalls);
}

// A sender held up inside one of its blocks (a frame, a half frame of the
// Layer II split, an MPEG-2 Layer III block of two frames) leaves the fill
// inside the block: the block is whole only when the next one's header
// follows it. A held-up sender's fill begins where one of its B3 blocks
// does; the exchange's hold may leave one more run anywhere. Cut sets are
// tried from the fewest stalls up, each cut from its longest length down
// (any n bytes of a run of 0xFF leave the same bytes behind). The cuts that
// put the headers in place are made; kWaiting until the bytes after the
// block have come. A frame's own bytes may hold runs of 0xFF too (Layer III,
// inverted on the line, holds many): where several cut sets fit, those whose
// fill all begins at a B3 block's start are believed first; when two of them
// fit alike the block cannot be told and is marked broken, to be dropped.
CChannelAligner::Idle CChannelAligner::CutIdleFill(Channel& c) {
    const int len = c.frameLength;
    if (c.fill - 1 < len + 5) return Idle::kWaiting;
    const Fit asItIs = BlockFit(c, FillCuts());
    if (asItIs == Fit::kExact || asItIs == Fit::kAfter) return Idle::kNone;
    if (asItIs == Fit::kUnseen || c.cutWaiting) return Idle::kWaiting;
    CutSearch s(c, m_scratch.data());
    const int starts = std::min((len - 1) / m_blockLength, FillCuts::kMax - 1);
    for (int stalls = 0; stalls <= starts && s.fitCount == 0 && !s.unseen; ++stalls)
        WalkCuts(s, m_blockLength, 1, true, stalls);
    if (s.tooLong) return Idle::kTooLong;
    if (s.unseen) {
        c.cutWaiting = 1;
        return Idle::kWaiting;
    }
    if (s.fitCount == 0) return Idle::kNone;
    // The exact fits first: fill after the block is believed only where no
    // cut set puts the next header right behind it.
    const int kept = std::min(s.fitCount, kKeptFits);
    const auto rank = [&](int i) {
        return (s.fitOf[i] == Fit::kExact ? 0 : 2) + (s.fits[i].AllOnBlock() ? 0 : 1);
    };
    int best = 0;
    for (int i = 1; i < kept; ++i)
        if (rank(i) < rank(best)) best = i;
    bool told = s.fitCount <= kKeptFits && s.steps <= kMaxSteps;
    for (int i = 0; told && i < kept; ++i) {
        if (i == best || s.fitOf[i] != s.fitOf[best]) continue;
        if (rank(best) == rank(i) || !s.fits[best].AllOnBlock()) told = false;
    }
    const FillCuts& cuts = s.fits[best];
    for (int i = cuts.count - 1; i >= 0; --i) Excise(c, cuts.at[i], cuts.n[i]);
    CountIdle(c, cuts.Total());
    if (!told) c.broken = 1;
    return Idle::kSkipped;
}
