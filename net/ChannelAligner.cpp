#include "net/ChannelAligner.h"

#include <algorithm>
#include <cstring>

#include "common/Codes.h"
#include "common/MpegHeader.h"
#include "codecs/CodingTable.h"
#include "net/FillCutter.h"

namespace {
constexpr int kMinSearchBytes = 768;
constexpr int kLockInFrames = 4;
constexpr int kUnlockedTakeLimit = 17;
constexpr int kCounterMask = CLayer2SplitFraming::kCounterMask;
constexpr int kCounterRoleShift = CLayer2SplitFraming::kCounterRoleShift;

// A header's 12 sync bits, all set; Layer III goes inverted on the line.
constexpr uint32_t kSyncBits = 0xFFF;
constexpr int kSyncByte = 0xFF;
constexpr int kInvertedSyncByte = 0x00;
// The first byte of a half header of the Layer II split: the odd-bit half
// begins 0xFC (MPEG-2) or 0xFE (MPEG-1), the even-bit half 0xFE (with CRC)
// or 0xFF (without).
constexpr int kHalfSyncByteMpeg2 = 0xFC;
constexpr int kHalfSyncByteMpeg1 = 0xFE;
// The bits of a half header's first two bytes. The second byte holds, on
// the odd-bit half, the bit-rate index's bits 3 and 1, the sampling index's
// bit 1 and the padding bit; on the even-bit half the bit-rate index's bits
// 2 and 0, the sampling index's bit 0 and the private bit.
constexpr int kLowestHalfHeader = 0xFC00;
constexpr int kOddHalfMpeg1Bit = 0x200;   // the version bit
constexpr int kOddHalfLayerBit = 0x100;   // clear for Layer II
constexpr int kEvenHalfSyncBits = 0xFE00;
constexpr int kEvenHalfMpeg2Bit = 0x80;   // bit-rate index bit 2: 128 kbit/s in MPEG-2
constexpr int kEvenHalfRateBit0 = 0x40;   // clear at both 128 kbit/s indices
constexpr int kHalfSamplingBit = 0x20;    // sampling index bit 1 (odd half) or 0 (even half)
constexpr int kHalfRateAndSampling = 0xF0;
constexpr int kOddHalf48 = 0x80;          // 128 kbit/s, 48 or 24 kHz, no padding
constexpr int kOddHalf32 = 0xA0;          // 128 kbit/s, 32 or 16 kHz, no padding

// Unlike the call's SameFormat, a stereo header detected while the output
// says joint stereo is no new format: it changes nothing published.
bool SameOrJointHeardAsStereo(const AudioFormat& a, const AudioFormat& b) {
    if (a.codingType != b.codingType || a.sampleRate != b.sampleRate || a.bitRate != b.bitRate) return false;
    return a.deviceMode == b.deviceMode ||
           (b.deviceMode == DEVICEMODE_JOINT_STEREO && a.deviceMode == DEVICEMODE_STEREO);
}

// The format a header stands for on a B-channel; false for a header no
// framing of ours carries. One channel carries 64 kbit/s of either layer and
// MPEG-2 at 128 kbit/s; 128 kbit/s MPEG-1 on one channel is Layer III only
// (Layer II at that rate is split over two channels).
bool FormatOfHeader(const MpegHeader& h, int coding, AudioFormat* out) {
    if (h.version != 1 && h.version != 2) return false;
    if (h.samplingIndex != 1 && h.samplingIndex != 2) return false;
    if (h.bitRate != 64000 && h.bitRate != 128000) return false;
    if (h.version == 1 && h.layer == 2 && h.bitRate == 128000) return false;
    AudioFormat f;
    f.codingType = coding;
    f.bitRate = h.bitRate;
    f.sampleRate = h.sampleRate;
    f.deviceMode = DeviceModeOfMpegMode(h.mode);
    f.frameBytes = MpegBytesPer1152Samples(h.bitRate, h.sampleRate);
    if (f.frameBytes <= 0) return false;
    *out = f;
    return true;
}
}  // namespace

int CChannelAligner::Init(int channels, int blockLength) {
    if (channels < 1 || channels > kMaxChannels || blockLength <= 0) return 0;
    m_channelCount = channels;
    m_blockLength = blockLength;
    m_out.assign(static_cast<size_t>(6 * blockLength), 0);
    m_scratch.assign(static_cast<size_t>(kChannelBytes), 0);
    for (Channel& c : m_channels) {
        c = Channel();
        c.buffer.assign(kChannelBytes + 1, 0);
    }
    FullReset();
    m_formatChanged = 0;
    return 1;
}

void CChannelAligner::FullReset() {
    m_outCapacity = 6 * m_blockLength;
    m_detected = AudioFormat();
    m_output = AudioFormat();
    m_first = -1;
    m_formatChanged = 1;
    m_lockIn = 0;
    m_outFill = 0;
    m_locked = 0;
}

int CChannelAligner::ChannelFill(int channel) const {
    return channel >= 0 && channel < m_channelCount ? m_channels[channel].fill : 0;
}

int CChannelAligner::Write(int channel, const uint8_t* bytes, int n) {
    if (channel < 0 || channel >= m_channelCount || !bytes || n <= 0) return 0;
    if (channel == 0) m_clock += n;
    Channel& c = m_channels[channel];
    if (n > kChannelBytes) {
        bytes += n - kChannelBytes;
        n = kChannelBytes;
    }
    if (kChannelBytes - c.fill < n) c.Drop(n - (kChannelBytes - c.fill));
    std::memcpy(c.buffer.data() + c.fill, bytes, static_cast<size_t>(n));
    c.fill += n;
    c.cutWaiting = false;
    return 1;
}

void CChannelAligner::GetFormat(AudioFormat* format) {
    if (format) *format = m_output;
    m_formatChanged = 0;
}

int CChannelAligner::Read(uint8_t* dst, int n) {
    if (!dst || n <= 0) return 0;
    const int take = std::min(n, m_outFill);
    std::memcpy(dst, m_out.data(), static_cast<size_t>(take));
    std::memmove(m_out.data(), m_out.data() + take, static_cast<size_t>(m_outFill - take));
    m_outFill -= take;
    return take;
}

// The front no longer reads as the stream: the channel moves on a byte and
// searches again, and a stream the aligner had locked on is started over.
void CChannelAligner::LoseLock(Channel& c) {
    c.Drop(1);
    c.Unlock();
    if (m_locked) FullReset();
}

// A held-up sender's line carries idle fill (0xFF) where its next frame
// would be, and the frame follows once the sender goes on: the fill is
// skipped and the channel keeps its lock, so the stream goes on whole and
// in its format. Fill always ends where a frame begins; no frame of ours
// begins with two 0xFF bytes, and a Layer II one with at most one.
IdleFill CChannelAligner::SkipIdleFill(Channel& c, const CAlignerFraming& framing) {
    const int readable = c.fill - 1;  // a shifted byte needs the next one
    const int run = c.IdleRunFrom(0);
    if (run == 0) {
        c.idle = 0;
        return IdleFill::kNone;
    }
    auto skip = [&](int n) {
        if (n <= 0) return;
        c.Drop(n);
        c.idle += n;
        CountIdle(c, n);
    };
    // Where a frame may begin with a 0xFF of its own, the run's last byte
    // may be that: it stays until the bytes after it tell.
    const int own = framing.FirstByteMayBeIdle(c) ? 1 : 0;
    if (run == readable || c.fill < run + c.frameLength + 2) {
        skip(run - own);
        return c.idle > kMaxIdleBytes ? IdleFill::kTooLong : IdleFill::kWaiting;
    }
    for (int p : {run - 1, run}) {
        if (!framing.FrameStartsAt(c, p, true)) continue;
        if (p == 0 && c.idle == 0) return IdleFill::kNone;  // a frame's own first byte
        skip(p);
        c.idle = 0;
        return IdleFill::kSkipped;
    }
    // No whole frame follows: the sender was held up again inside it. The
    // frame begins after the fill, where its header stands (the fill may hide
    // its counter byte, never its header): on the even-bit channel of the
    // split that is the run's last byte without CRC, the byte after it with
    // CRC. The fill inside the frame is cut out later.
    const bool headerAfterRun =
        own && !framing.FrameStartsAt(c, run - 1, false) && framing.FrameStartsAt(c, run, false);
    skip(headerAfterRun ? run : run - own);
    c.idle = 0;
    return IdleFill::kNone;
}

IdleFill CChannelAligner::CutIdleFill(Channel& c, const CAlignerFraming& framing) {
    int cut = 0;
    const IdleFill idle = CFillCutter(c, framing, m_detected, m_blockLength, m_scratch.data()).Cut(&cut);
    if (idle == IdleFill::kSkipped) CountIdle(c, cut);
    return idle;
}

// Fill is no stream time: a channel waiting for its marker waits as many
// frames of the stream however long the sender was held up.
void CChannelAligner::CountIdle(Channel& c, int n) {
    m_idleSkipped += n;
    if (c.quietSince != Channel::kNever) c.quietSince += n;
}

void CChannelAligner::TakeFrame(Channel& c) {
    if (c.fill < c.frameLength) return;
    c.Drop(c.frameLength);
    c.broken = false;
    if (m_locked) return;
    if (++c.taken > kUnlockedTakeLimit) c.Unlock();
}

bool CChannelAligner::CheckHeader(const Channel& c, int pos, int shift, bool inverted, AudioFormat* found) const {
    if (pos + 5 > c.fill) return false;
    uint64_t bits = 0;
    for (int i = 0; i < 5; ++i) bits = bits << 8 | c.buffer[pos + i];
    return CheckHeaderWord(static_cast<uint32_t>(bits >> (8 - shift)), inverted, found);
}

bool CChannelAligner::CheckHeaderWord(uint32_t word, bool inverted, AudioFormat* found) const {
    if (inverted) word = ~word;
    if ((word >> 20) != kSyncBits) return false;
    MpegHeader h;
    if (!ParseMpegHeaderWord(word, &h)) return false;
    if (h.layer != (inverted ? 3 : 2)) return false;
    return FormatOfHeader(h, FindMpegLayer(h.layer)->codingType, found);
}

bool CChannelAligner::Layer3HeaderAt(const Channel& c, const int (&at)[4], AudioFormat* found) const {
    uint64_t bits = 0;
    for (int k : at) bits = bits << 8 | static_cast<uint64_t>(c.ByteAt(k));
    return CheckHeaderWord(static_cast<uint32_t>(bits), true, found);
}

bool CChannelAligner::CheckHalfHeader(const Channel& c, int pos, int shift, bool family48, int* role,
                                      int* half, int* rateOut, bool counterSeen) const {
    if (pos + 3 > c.fill) return false;
    const int w = ((c.buffer[pos] << 16 | c.buffer[pos + 1] << 8 | c.buffer[pos + 2]) >> (8 - shift)) & 0xFFFF;
    if (w < kLowestHalfHeader) return false;
    int rate = 0;
    if (family48) {
        if (w & kHalfSamplingBit) {
            *role = 1;
            rate = (w & kEvenHalfMpeg2Bit) ? 24000 : 48000;
        } else {
            if ((w & kHalfRateAndSampling) != kOddHalf48) return false;
            *role = 0;
            rate = (w & kOddHalfMpeg1Bit) ? 48000 : 24000;
        }
    } else {
        if (w & kHalfSamplingBit) {
            if ((w & kHalfRateAndSampling) != kOddHalf32) return false;
            *role = 0;
            rate = (w & kOddHalfMpeg1Bit) ? 32000 : 16000;
        } else {
            *role = 1;
            rate = (w & kEvenHalfMpeg2Bit) ? 16000 : 32000;
        }
    }
    // The bits every half header of the split has besides: the odd-bit half
    // begins 0xFC or 0xFE, the even-bit half 0xFE or 0xFF with the bit-rate
    // bit 0x40 clear (both 128 kbit/s indices have it so).
    if (*role == 0 ? (w & kOddHalfLayerBit) != 0
                   : (w & kEvenHalfSyncBits) != kEvenHalfSyncBits || (w & kEvenHalfRateBit0) != 0)
        return false;
    if (m_locked && (rate != m_detected.sampleRate || MpegLayerOf(m_detected.codingType) != 2 ||
                     m_detected.bitRate != 128000))
        return false;
    *half = MpegBytesPer1152Samples(128000, rate) / 2;
    if (*half <= 0) return false;
    *rateOut = rate;
    if (!counterSeen) return true;
    if (pos + *half + 1 > c.fill) return false;
    // The counter byte of the half frame.
    const int k = pos + *half - 1;
    const int counter = shift == 0 ? c.buffer[k] : ((c.buffer[k] << 8 | c.buffer[k + 1]) >> (8 - shift)) & 0xFF;
    return counter != kIdleByte;
}

// A full header (either polarity) at byte j, bit i, locks the channel on its
// format; a half header of the split must be followed by the channel's next
// half frame, or waits for it.
CChannelAligner::Found CChannelAligner::TryPosition(Channel& c, int index, int j, int i) {
    const int word = ((c.buffer[j] << 8 | c.buffer[j + 1]) << i) & 0xFFFF;
    const int top = word >> 8;
    const bool normal = top == kSyncByte || top == kHalfSyncByteMpeg1 || top == kHalfSyncByteMpeg2;
    const bool inverted = top == kInvertedSyncByte;
    if (!normal && !inverted) return Found::kNothing;
    AudioFormat f;
    if (CheckHeader(c, j, i, inverted, &f)) {
        m_detected = f;
        c.frameLength = f.frameBytes;
        if (f.bitRate == 64000 && m_first < 0) m_first = index;
        return Found::kHeader;
    }
    if (!normal) return Found::kNothing;
    return TrySplitHalves(c, j, i);
}

CChannelAligner::Found CChannelAligner::TrySplitHalves(Channel& c, int j, int i) {
    auto at = [&](int k) { return ((c.buffer[k] << 8 | c.buffer[k + 1]) >> (8 - i)) & 0xFF; };
    for (bool family48 : {true, false}) {
        int role = 0, half = 0, rate = 0;
        if (!CheckHalfHeader(c, j, i, family48, &role, &half, &rate)) continue;
        // The next half frame must follow, begin alike and end in the
        // channel's next counter.
        const int e = at(j + half - 1);
        if (e >> kCounterRoleShift != role) continue;
        // At 24 and 16 kHz two half frames are more than a pass leaves: the
        // candidate waits for its second rather than being dropped.
        if (j + 2 * half + 1 > c.fill) return Found::kWaiting;
        int role2 = 0, half2 = 0, rate2 = 0;
        const int g = at(j + 2 * half - 1);
        if (!CheckHalfHeader(c, j + half, i, family48, &role2, &half2, &rate2) || role2 != role ||
            rate2 != rate || g >> kCounterRoleShift != role || ((g - e) & kCounterMask) != 1)
            continue;
        m_detected.codingType = FindMpegLayer(2)->codingType;
        m_detected.bitRate = 128000;
        m_detected.sampleRate = rate;
        m_detected.frameBytes = 2 * half;
        c.frameLength = half;
        c.role = role;
        return Found::kHeader;
    }
    return Found::kNothing;
}

// Byte positions from where the last pass stopped, at most one block of
// them; bytes whose next but one is idle fill hold no header.
CChannelAligner::Found CChannelAligner::Scan(Channel& c, int index, BitPosition& at) {
    const int end = std::min(c.fill - m_blockLength, m_blockLength);
    for (; at.byte < end; ++at.byte, at.bit = 0) {
        if (c.buffer[at.byte + 2] == kIdleByte) continue;
        for (; at.bit < 8; ++at.bit) {
            const Found found = TryPosition(c, index, at.byte, at.bit);
            if (found != Found::kNothing) return found;
        }
    }
    return Found::kNothing;
}

void CChannelAligner::LockAt(Channel& c, BitPosition at) {
    c.Drop(at.byte);
    c.shift = at.bit;
    c.lock = ChannelLock::kLocked;
    c.quietSince = Channel::kNever;
    c.taken = 0;
    c.search = 0;
    m_lockIn = 0;
}

// One pass of the sync search over at most one block of byte positions.
void CChannelAligner::Search(Channel& c, int index) {
    if (c.IsLocked() || c.fill < kMinSearchBytes) return;
    BitPosition at{c.search, c.shift};
    const Found found = Scan(c, index, at);
    if (found == Found::kHeader) {
        LockAt(c, at);
        return;
    }
    // Drop the positions searched; the rest waits for more bytes.
    c.Drop(at.byte);
    c.shift = found == Found::kWaiting ? at.bit : 0;
    c.search = 0;
}

// False while a channel waits in idle fill, or once the fill lasted too
// long: then the stream is gone and the search starts over.
bool CChannelAligner::GoesOn(Channel& c, IdleFill idle) {
    if (idle == IdleFill::kTooLong) {
        c.Unlock();
        if (m_locked) FullReset();
    }
    return idle != IdleFill::kWaiting && idle != IdleFill::kTooLong;
}

// Fill at a locked channel's front. Only a stream the aligner has locked on
// is waited for: a channel still locking in may have found a false header
// (in the line's idle ones before the stream, say) and must lose it as it
// would.
bool CChannelAligner::RideIdleFill(Channel& c, const CAlignerFraming& framing) {
    if (!m_locked && !c.IsHeld()) return true;
    return GoesOn(c, SkipIdleFill(c, framing));
}

void CChannelAligner::PublishDetected() {
    if (SameOrJointHeardAsStereo(m_detected, m_output)) return;
    m_output = m_detected;
    m_formatChanged = 1;
}

// Locking in takes the newest whole frames, as many as it still needs, so
// that the output starts without a backlog and without a gap, and a station
// whose bytes come in bursts locks within one burst: fill a held-up sender
// leaves soon after would break a lock-in spread over several.
int CChannelAligner::LockInSurplus(int wholeFrames) const {
    return std::max(0, wholeFrames - (kLockInFrames - m_lockIn));
}

// A frame taken while the aligner is unlocked: after four in a row it locks.
void CChannelAligner::LockIn(int frameLength) {
    if (++m_lockIn < kLockInFrames) return;
    m_locked = 1;
    PublishDetected();
    m_outCapacity = frameLength;
    m_outFill = 0;
}

// When the front frame of a channel came off the line, in bytes of line
// time: the newest bytes of both channels came together, just now.
int64_t CChannelAligner::ArrivedAt(const Channel& c) const { return m_clock - c.fill; }

CAlignerFraming* CChannelAligner::FramingOf(const AudioFormat& stream) {
    if (stream.bitRate == 64000) return &m_oneChannel;
    if (stream.bitRate != 128000) return nullptr;
    switch (MpegLayerOf(stream.codingType)) {
    case 2:
        return &m_layer2Split;
    case 3:
        return &m_layer3Alternate;
    default:
        return nullptr;
    }
}

void CChannelAligner::Run() {
    if (m_channelCount == 0) return;
    if (!m_locked) {
        bool any = false;
        for (int i = 0; i < m_channelCount; ++i) {
            Search(m_channels[i], i);
            any = any || m_channels[i].IsLocked();
        }
        if (!any) m_detected = AudioFormat();
    }
    if (CAlignerFraming* framing = FramingOf(m_detected)) framing->Extract();
    if (m_locked) PublishDetected();
}
