#include "net/FillCutter.h"

#include <algorithm>

#include "common/Codes.h"
#include "net/ChannelAligner.h"
#include "net/IsdnCarriage.h"

namespace {
// Layer II leaves at most a few bytes of its own that are 0xFF next to fill
// (Layer III, inverted on the line, may end a frame in a long run of them):
// its cut takes all of a run but those. A sender's bytes after a stall may
// begin with as many.
constexpr int kOwnFfBytes = 8;
// Steps of the search for one block, at most: it stops there and leaves
// the block to be lost rather than hold the worker up.
constexpr int kMaxSteps = 1 << 17;
}  // namespace

CFillCutter::CFillCutter(AlignerChannel& channel, const CAlignerFraming& framing, const AudioFormat& stream,
                         int blockLength, uint8_t* scratch)
    : m_channel(channel),
      m_framing(framing),
      m_stream(stream),
      m_blockLength(blockLength),
      m_readable(channel.fill - 1),
      m_endMarks(scratch) {}

int CFillCutter::FillCuts::Total() const {
    int total = 0;
    for (int i = 0; i < count; ++i) total += n[i];
    return total;
}

// Where byte k of the block lies on the line: further on by each cut before it.
int CFillCutter::FillCuts::LineAt(int k) const {
    for (int i = 0; i < count; ++i)
        if (k >= at[i]) k += n[i];
    return k;
}

void CFillCutter::FillCuts::Push(int pos, int length, bool fromBlock) {
    at[count] = pos;
    n[count] = length;
    onBlock[count] = fromBlock;
    ++count;
}

bool CFillCutter::FillCuts::AllOnBlock() const {
    return std::all_of(onBlock, onBlock + count, [](bool b) { return b; });
}

// Whether the block at the channel's front is whole once the cuts are made:
// the next block's header follows it (kExact), or follows fill right after
// it (kAfter: the sender was held up again there; that fill is left for the
// next block's front).
CFillCutter::Fit CFillCutter::BlockFit(const FillCuts& cuts) const {
    const AlignerChannel& c = m_channel;
    const int len = c.frameLength;
    const int end = cuts.LineAt(len);
    if (end + 5 > m_readable) return Fit::kUnseen;
    // An MPEG-2 Layer III block is two frames: the sender may have been held
    // up inside the second one's header.
    if (IsdnCarriageOf(m_stream.codingType) == IsdnCarriage::kMpegLayer3 && m_stream.sampleRate < 32000) {
        const int inner = len / 2;
        const int header[4] = {cuts.LineAt(inner), cuts.LineAt(inner + 1), cuts.LineAt(inner + 2),
                               cuts.LineAt(inner + 3)};
        if (!m_framing.Layer3FrameStartsAt(c, header)) return Fit::kNo;
    }
    const int second = cuts.LineAt(1), last = cuts.LineAt(len - 1);
    if (m_framing.BlockEndsAt(c, second, last, end)) return Fit::kExact;
    const int after = c.IdleRunFrom(end);
    if (after == 0) return Fit::kNo;
    if (end + after + 5 > m_readable) return Fit::kUnseen;
    // A Layer II half frame may begin with a 0xFF of its own.
    const int next = end + after;
    return m_framing.BlockEndsAt(c, second, last, next) || m_framing.BlockEndsAt(c, second, last, next - 1)
               ? Fit::kAfter
               : Fit::kNo;
}

bool CFillCutter::SameBlock(const FillCuts& a, const FillCuts& b) const {
    for (int k = 0; k < m_channel.frameLength; ++k)
        if (m_channel.ByteAt(a.LineAt(k)) != m_channel.ByteAt(b.LineAt(k))) return false;
    return true;
}

void CFillCutter::JudgeCuts() {
    const Fit fit = BlockFit(m_cuts);
    if (fit == Fit::kUnseen) m_unseen = true;
    if (fit != Fit::kExact && fit != Fit::kAfter) return;
    for (int i = 0; i < std::min(m_fitCount, kKeptFits); ++i)
        if (m_fitOf[i] == fit && SameBlock(m_fits[i], m_cuts)) return;
    if (m_fitCount < kKeptFits) {
        m_fits[m_fitCount] = m_cuts;
        m_fitOf[m_fitCount] = fit;
    }
    ++m_fitCount;
}

// Whether the block may end at line position e once all its cuts are made:
// the next block's header or fill stands there. A shortcut past the cut
// sets that cannot fit; where the end shows only in the block's own bytes
// it is left to BlockFit.
bool CFillCutter::MayEndAt(int e) {
    if (e + 5 > m_readable) return true;
    uint8_t& mark = m_endMarks[e];
    if (mark == kUnknown) {
        mark = !m_framing.EndShowsAhead() || m_channel.ByteAt(e) == kIdleByte ||
                       m_framing.FrameStartsAt(m_channel, e, true)
                   ? kMayEnd
                   : kCannotEnd;
    }
    return mark == kMayEnd;
}

// Whether a run at p is out of reach: it goes on past what has come.
bool CFillCutter::RunUnseen(int p, int run) {
    if (p + run < m_readable) return false;
    m_unseen = true;
    if (run > CChannelAligner::kMaxIdleBytes) m_tooLong = true;
    return true;
}

// Whether fill from line position q would only lengthen the last cut, in
// the same run: a cut set with one cut fewer leaves the same bytes.
bool CFillCutter::ContinuesCut(int q) const {
    if (m_cuts.count == 0) return false;
    const int last = m_cuts.count - 1;
    const int end = m_cuts.at[last] + m_cuts.n[last];
    return end <= q && m_channel.IdleRunFrom(end) >= q - end;
}

// Whether line position q lies more than a sender's few own 0xFF bytes into
// a run that begins at `from` or later: a stall's fill begins there only in
// a long run of the frame's own, which a single cut serves.
bool CFillCutter::DeepInRun(int q, int from) const {
    int k = q;
    while (k > std::max(from, q - kOwnFfBytes - 1) && m_channel.ByteAt(k - 1) == kIdleByte) --k;
    return q - k > kOwnFfBytes;
}

// Walks the block's B3 block starts from block byte b on. A stall leaves
// fill right where one of them lies on the line; the exchange's hold leaves
// one run anywhere (`freeLeft`: not placed yet), from line position `from`
// on. Every cut set with `stalls` stalls is judged.
void CFillCutter::WalkCuts(int b, int from, bool freeLeft, int stalls) {
    const AlignerChannel& c = m_channel;
    const int len = c.frameLength;
    if (m_unseen || ++m_steps > kMaxSteps) return;
    if (stalls > (b < len ? (len - 1 - b) / m_blockLength + 1 : 0)) return;
    // The hold, before the next B3 block's start (or the block's end).
    const int bound = m_cuts.LineAt(std::min(b, len));
    for (int p = std::max(from, 1); freeLeft && p < bound;) {
        if (c.ByteAt(p) != kIdleByte) {
            ++p;
            continue;
        }
        const int run = c.IdleRunFrom(p);
        if (RunUnseen(p, run)) return;
        if (ContinuesCut(p)) {
            p += run;
            continue;
        }
        // A cut that leaves the run reaching to the block's end leaves the
        // block's bytes as they were.
        const int endBefore = m_cuts.LineAt(len);
        const int least =
            std::max({1, IsdnCarriageOf(m_stream.codingType) == IsdnCarriage::kMpegLayer2 ? run - kOwnFfBytes : 1,
                      p + run - endBefore + 1});
        // The fill may begin where a B3 block of the sender's did, what is
        // before it in the run the frame's own.
        const int inBlock = p - m_cuts.Total();
        const int blockStart = (inBlock + m_blockLength - 1) / m_blockLength * m_blockLength;
        // The longest first: the right one takes all of the fill.
        for (int n = run; n >= least; --n) {
            if (stalls == 0 && !MayEndAt(endBefore + n)) continue;
            m_cuts.Push(p, n, blockStart <= inBlock + run - n);
            WalkCuts(b, p + run, false, stalls);
            --m_cuts.count;
        }
        p += run;
    }
    if (b >= len) {
        if (stalls == 0 && m_cuts.count > 0) JudgeCuts();
        return;
    }
    const int q = m_cuts.LineAt(b);
    if (stalls > 0 && c.ByteAt(q) == kIdleByte && !ContinuesCut(q) && !DeepInRun(q, from)) {
        const int run = c.IdleRunFrom(q);
        if (RunUnseen(q, run)) return;
        const int endBefore = m_cuts.LineAt(len);
        for (int m = run; m >= std::max(1, run - kOwnFfBytes); --m) {
            if (stalls == 1 && !freeLeft && !MayEndAt(endBefore + m)) continue;
            m_cuts.Push(q, m, true);
            WalkCuts(b + m_blockLength, q + m, freeLeft, stalls - 1);
            --m_cuts.count;
        }
    }
    WalkCuts(b + m_blockLength, q, freeLeft, stalls);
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
IdleFill CFillCutter::Cut(int* cut) {
    *cut = 0;
    AlignerChannel& c = m_channel;
    const int len = c.frameLength;
    if (m_readable < len + 5) return IdleFill::kWaiting;
    const Fit asItIs = BlockFit(FillCuts());
    if (asItIs == Fit::kExact || asItIs == Fit::kAfter) return IdleFill::kNone;
    if (asItIs == Fit::kUnseen || c.cutWaiting) return IdleFill::kWaiting;
    // A block ends no nearer than its own length.
    std::fill(m_endMarks + len, m_endMarks + m_readable, kUnknown);
    const int starts = std::min((len - 1) / m_blockLength, FillCuts::kMax - 1);
    for (int stalls = 0; stalls <= starts && m_fitCount == 0 && !m_unseen; ++stalls)
        WalkCuts(m_blockLength, 1, true, stalls);
    if (m_tooLong) return IdleFill::kTooLong;
    if (m_unseen) {
        c.cutWaiting = true;
        return IdleFill::kWaiting;
    }
    if (m_fitCount == 0) return IdleFill::kNone;
    // The exact fits first: fill after the block is believed only where no
    // cut set puts the next header right behind it.
    const int kept = std::min(m_fitCount, kKeptFits);
    const auto rank = [&](int i) {
        return (m_fitOf[i] == Fit::kExact ? 0 : 2) + (m_fits[i].AllOnBlock() ? 0 : 1);
    };
    int best = 0;
    for (int i = 1; i < kept; ++i)
        if (rank(i) < rank(best)) best = i;
    bool told = m_fitCount <= kKeptFits && m_steps <= kMaxSteps;
    for (int i = 0; told && i < kept; ++i) {
        if (i == best || m_fitOf[i] != m_fitOf[best]) continue;
        if (rank(best) == rank(i) || !m_fits[best].AllOnBlock()) told = false;
    }
    const FillCuts& cuts = m_fits[best];
    for (int i = cuts.count - 1; i >= 0; --i) c.Excise(cuts.at[i], cuts.n[i]);
    *cut = cuts.Total();
    if (!told) c.broken = true;
    return IdleFill::kSkipped;
}
