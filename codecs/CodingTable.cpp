/*
 * Holds the one table of coding-type rows and the lookups over it. Each row ties together the
 * per-type helpers defined here (frame length, frame duration, bit rate per channel, FIFO room,
 * packet shape) and the dialog, ISDN and tool rule sets declared beside them. Callers find a row
 * by coding type, MPEG layer or ISDN radio through a linear scan over the constant array, and the
 * small predicates and DerivedBitRate read single fields of the row found. An unknown type gives a
 * null row, which each predicate turns into false or 0, so nothing here keeps mutable state.
 */
#include "codecs/CodingTable.h"

#include <algorithm>

#include "codecs/AptxEnhCodec.h"
#include "codecs/AptxStdCodec.h"
#include "codecs/MpegL2Codec.h"
#include "codecs/MpegL3Codec.h"
#include "codecs/g711/G711Codec.h"
#include "codecs/g722/G722Codec.h"
#include "common/MpegHeader.h"

namespace {

// Remote-control requests may ask for IP codings over TCP or multicast; kAnyTransport adds ISDN,
// and only the MPEG Layer II and III rows take it.
constexpr uint32_t kIp = TRANSPORT_TCP | TRANSPORT_MULTICAST;
constexpr uint32_t kAnyTransport = kIp | TRANSPORT_ISDN;

// Only DEVICEMODE_MONO counts as one channel here, so every other mode, a mono mix included, gets
// the two-channel frame sizes below.
bool IsMono(const AudioFormat& f) { return f.deviceMode == DEVICEMODE_MONO; }

// ---- PCM: 16-bit samples, 1152 per channel a frame

int PcmFrame(const AudioFormat& f, int) { return IsMono(f) ? 2304 : 4608; }

// Reads frameBytes as 16-bit samples of one channel: bytes x 1000 / rate, halved for two bytes a
// sample. Example: 2304 bytes at 48000 Hz give 2304000 / 48000 = 48, halved to 24 ms.
uint32_t PcmDuration(const AudioFormat& f) {
    // A format arrives from dialogs, files and the peer: a rate of 0 (or a
    // negative one) must give 0, never a division by zero.
    const int64_t rate = f.sampleRate;
    if (rate <= 0 || f.frameBytes <= 0) return 0;
    // The product is formed in 64 bits before dividing, so a large frameBytes cannot wrap the
    // multiplication.
    return static_cast<uint32_t>(static_cast<int64_t>(f.frameBytes) * 1000 / rate / 2);
}

// Sixteen bits a sample for one channel; 48000 Hz gives 768000 bit/s, which DerivedBitRate doubles
// for any mode but mono.
int64_t PcmChannelBitRate(const AudioFormat& f) { return static_cast<int64_t>(f.sampleRate) * 16; }

// ---- G.711 and G.722: 24 ms frames

int G711Frame(const AudioFormat& f, int fastCpu) {
    // A frame length already in the format is kept; only 0 or a negative value falls back to the
    // defaults below.
    if (f.frameBytes > 0) return f.frameBytes;
    // One byte a sample at 8000 Hz: 192 bytes last 24 ms, 96 bytes 12 ms.
    return fastCpu ? 96 : 192;
}

// Same rule as G711Frame: a positive frameBytes in the format wins.
int G722Frame(const AudioFormat& f, int fastCpu) {
    if (f.frameBytes > 0) return f.frameBytes;
    // sampleRate / 2000 is bytes per ms at four bits a sample (16000 Hz gives 8), times 24 for 192
    // bytes or times 8 for 64 bytes.
    return (f.sampleRate / 2000) * (fastCpu ? 8 : 24);
}

// Both G.7xx rows report 24 ms whatever frame length or rate the format holds.
uint32_t Duration24(const AudioFormat&) { return 24; }

// G.711 stays at 64000 bit/s a channel whatever the sample rate; 126 gives four bits a sample, so
// 16000 Hz also yields 64000.
int64_t G711ChannelBitRate(const AudioFormat&) { return 64000; }
int64_t G722ChannelBitRate(const AudioFormat& f) { return static_cast<int64_t>(f.sampleRate) * 4; }

// ---- MPEG: the call moves blocks of 1152 samples per channel (two
// 576-sample frames of MPEG-2 Layer III make one block)

int MpegFrame(const AudioFormat& f, int) { return MpegBytesPer1152Samples(f.bitRate, f.sampleRate); }
// The length of a 1152-sample block follows from the sample rate alone; the bit rate only changes
// how many bytes MpegFrame gives.
uint32_t MpegDuration(const AudioFormat& f) { return MpegMsPer1152Samples(f.sampleRate); }

// ---- apt-X: 4 bits per sample and channel

int AptxFrame(const AudioFormat& f, int) {
    // A positive frameBytes in the format wins; otherwise 192 bytes for mono and 384 for every
    // other mode.
    if (f.frameBytes > 0) return f.frameBytes;
    return IsMono(f) ? 192 : 384;
}

// Traced: 192 bytes at 32000 Hz give 192 x 4000 / 32000 = 24 ms.
uint32_t AptxDuration(const AudioFormat& f) {
    const int64_t rate = f.sampleRate;
    // A zero or negative rate or frame length returns 0 instead of dividing by zero.
    if (rate <= 0 || f.frameBytes <= 0) return 0;
    // 64 bits: the 32-bit product of the original wraps above about 1 MB.
    return static_cast<uint32_t>(static_cast<uint64_t>(f.frameBytes) * 4000u / static_cast<uint64_t>(rate));
}

int64_t AptxChannelBitRate(const AudioFormat& f) {
    // These two sample rates map exactly to the one- and two-channel ISDN rates; four bits a
    // sample would give 4 x 15754 = 63016 rather than 64000.
    if (f.sampleRate == 15754) return 64000;
    if (f.sampleRate == 31508) return 128000;
    return static_cast<int64_t>(f.sampleRate) * 4;
}

// Set as the G.722 row's tcpReceiveChunk, in place of the default of two frames.
constexpr int kG722ReceiveChunk = 1536;

// ---- send room

// A padded frame is one byte longer than frameBytes, and the call takes
// frameBytes at a time: the next frame must fit behind what is left of the one before.
int PaddedFramePair(int frameBytes) { return 2 * frameBytes + 1; }

// Frames leave the bit reservoir in bursts: room for the longest frame there is.
int LongestLayer3Frame(int) { return 2880; }

// Capture room: G.711 and G.722 keep two frames on an ASIO device.
int TwoFramesOnAsio(const AudioFormat&, int unit, bool asioDevice) { return asioDevice ? 2 * unit : unit; }

// The Layer III encoder takes frames ahead of what it hands out.
int Layer3CaptureRoom(const AudioFormat& f, int unit, bool) {
    // Mono at 64000 bit/s or more keeps two units; stereo, joint, dual or a lower mono rate keeps
    // three.
    return (f.deviceMode == DEVICEMODE_MONO && f.bitRate >= 64000) ? 2 * unit : 3 * unit;
}

// ---- the IP packet protocol

constexpr PacketShape kPcmPackets = {.header = 12, .splitInto = 8};
// One whole frame per packet with no header or trailer. A row that leaves ipPacket at its default
// has splitInto 0, which the protocol reads as not carried.
constexpr PacketShape kWholeFrames = {.splitInto = 1};
// Layer III frames go whole as well, followed by a 2-byte trailer.
constexpr PacketShape kLayer3Packets = {.splitInto = 1, .trailer = 2};

// ---- the destination dialogs' compression list, in its order

constexpr int kListPcm = 0;
// These must match the order of the dialog's compression list, where Layer III sits before Layer
// II; rows without an offer keep -1 and are not listed.
constexpr int kListLayer3 = 1;
constexpr int kListLayer2 = 2;
constexpr int kListAptx = 3;
constexpr int kListAptxEnh = 4;

const CodingDescriptor kRows[] = {
    {.codingType = CODING_PCM,
     .name = "PCM",
     .statusText = "PCM ",
     .plainSamples = true,
     .frameBytes = PcmFrame,
     .peerCutsFrames = true,
     .frameDurationMs = PcmDuration,
     .modeRule = ModeRule::kMonoOrStereo,
     .channelBitRate = PcmChannelBitRate,
     .requestTransports = kIp,
     .ipPacket = kPcmPackets,
     .readFromFiles = true,
     .offer = {.compressionIndex = kListPcm, .sampleRates = AllSampleRates, .modes = MonoOrStereoModes}},
    {.codingType = CODING_G711_ALAW,
     .name = "G.711 A-law",
     .statusText = "G.711 ",
     .frameBytes = G711Frame,
     .frameDurationMs = Duration24,
     .modeRule = ModeRule::kMono,
     .fixedSampleRate = 8000,
     .fixedBitRate = 64000,
     .fixedOnEveryFormat = true,
     .channelBitRate = G711ChannelBitRate,
     .requestTransports = TRANSPORT_ISDN,
     .captureRoom = TwoFramesOnAsio,
     .isdn = {.radio = 0, .choose = ChooseG711OnIsdn},
     .tool = {G7xxToolBlock, G711Refusal},
     .codec = kCodecOf<CG711Codec>,
     .isdnCarriage = IsdnCarriage::kSpeech},
    {.codingType = CODING_G711_ULAW,
     .name = "G.711 mu-law",
     .statusText = "G.711 ",
     .frameBytes = G711Frame,
     .frameDurationMs = Duration24,
     .modeRule = ModeRule::kMono,
     .fixedSampleRate = 8000,
     .fixedBitRate = 64000,
     .fixedOnEveryFormat = true,
     .channelBitRate = G711ChannelBitRate,
     .requestTransports = TRANSPORT_ISDN,
     .captureRoom = TwoFramesOnAsio,
     .isdn = {.radio = 0, .choose = ChooseG711OnIsdn},
     .tool = {G7xxToolBlock, G711Refusal},
     .codec = kCodecOf<CG711Codec>,
     .isdnCarriage = IsdnCarriage::kSpeech},
    {.codingType = CODING_G722,
     .name = "G.722",
     .statusText = "G.722 ",
     .frameBytes = G722Frame,
     .frameDurationMs = Duration24,
     .modeRule = ModeRule::kMono,
     .fixedSampleRate = 16000,
     .fixedBitRate = 64000,
     .channelBitRate = G722ChannelBitRate,
     .requestTransports = TRANSPORT_ISDN,
     .tcpReceiveChunk = kG722ReceiveChunk,
     .captureRoom = TwoFramesOnAsio,
     .offer = {.unlistedOnNetwork = true,
               .bitRates = StoredBitRate,
               .sampleRates = G722SampleRates,
               .modes = MonoMode},
     .isdn = {.radio = 1, .twoChannels = TwoChannelUse::kWhenG722Allowed, .choose = ChooseG722OnIsdn},
     .tool = {G7xxToolBlock, G722Refusal},
     .codec = kCodecOf<CG722Codec>,
     .isdnCarriage = IsdnCarriage::kBlocks},
    {.codingType = CODING_MPEG_L1,
     .name = "MPEG Layer I",
     .statusText = "MP-L1 ",
     .mpegFramed = true,
     .mpegLayer = 1,
     .frameDurationMs = MpegDuration,
     .modeRule = ModeRule::kMpegModes},
    {.codingType = CODING_MPEG_L2,
     .name = "MPEG Layer II",
     .statusText = "MP-L2 ",
     .mpegFramed = true,
     .mpegLayer = 2,
     .frameBytes = MpegFrame,
     .frameDurationMs = MpegDuration,
     .modeRule = ModeRule::kMpegModes,
     .requestTransports = kAnyTransport,
     .sendRoom = PaddedFramePair,
     .ipPacket = kWholeFrames,
     .readFromFiles = true,
     .offer = {.compressionIndex = kListLayer2,
               .bitRates = Layer2BitRates,
               .sampleRates = Layer2SampleRates,
               .modes = Layer2Modes},
     .isdn = {.radio = 2,
              .twoChannels = TwoChannelUse::kAlways,
              .choose = ChooseMpegOnIsdn,
              .complete = MpegOnIsdn},
     .tool = {Layer2ToolBlock, Layer2Refusal},
     .codec = kCodecOf<CMpegL2Codec>,
     .isdnCarriage = IsdnCarriage::kMpegLayer2},
    {.codingType = CODING_MPEG_L3,
     .name = "MPEG Layer III",
     .statusText = "MP-L3 ",
     .mpegFramed = true,
     .mpegLayer = 3,
     .frameBytes = MpegFrame,
     .frameDurationMs = MpegDuration,
     .modeRule = ModeRule::kMpegModes,
     .requestTransports = kAnyTransport,
     .sendRoom = LongestLayer3Frame,
     .captureRoom = Layer3CaptureRoom,
     .burstyFrames = true,
     .ipPacket = kLayer3Packets,
     .readFromFiles = true,
     .offer = {.compressionIndex = kListLayer3, .bitRates = Layer3BitRates, .sampleRates = Layer3SampleRates},
     .isdn = {.radio = 3,
              .twoChannels = TwoChannelUse::kAlways,
              .choose = ChooseMpegOnIsdn,
              .complete = MpegOnIsdn},
     .tool = {Layer3ToolBlock, Layer3Refusal, kLayer3ToolTail},
     .codec = kCodecOf<CMpegL3Codec>,
     .isdnCarriage = IsdnCarriage::kMpegLayer3},
    {.codingType = CODING_APTX,
     .name = "apt-X",
     .statusText = "APTx ",
     .frameBytes = AptxFrame,
     .frameDurationMs = AptxDuration,
     .modeRule = ModeRule::kMonoOrStereo,
     .channelBitRate = AptxChannelBitRate,
     .syncOption = true,
     .offer = {.compressionIndex = kListAptx, .sampleRates = AllSampleRates, .modes = MonoOrStereoModes},
     .isdn = {.radio = 4,
              .twoChannels = TwoChannelUse::kAlways,
              .choose = ChooseAptxOnIsdn,
              .complete = AptxOnIsdn},
     .tool = {AptxToolBlock, AptxRefusal},
     .codec = kCodecOf<CAptxStdCodec>,
     .isdnCarriage = IsdnCarriage::kAptx},
    {.codingType = CODING_APTX_ENH,
     .name = "enhanced apt-X",
     .statusText = "EnhAPTx ",
     .frameBytes = AptxFrame,
     .frameDurationMs = AptxDuration,
     .modeRule = ModeRule::kMonoOrStereo,
     .channelBitRate = AptxChannelBitRate,
     .offer = {.compressionIndex = kListAptxEnh, .sampleRates = AllSampleRates, .modes = MonoOrStereoModes},
     .isdn = {.radio = 5,
              .twoChannels = TwoChannelUse::kAlways,
              .choose = ChooseEnhancedAptxOnIsdn,
              .complete = EnhancedAptxOnIsdn},
     .tool = {AptxToolBlock, AptxRefusal},
     .codec = kCodecOf<CAptxEnhCodec>,
     .isdnCarriage = IsdnCarriage::kAptxFramed},
};

}  // namespace

// The span covers the whole static array, so it stays valid for the life of the program.
std::span<const CodingDescriptor> CodingTable() { return kRows; }

const CodingDescriptor* FindCoding(int codingType) {
    // Linear scan in row order; a type that appears in no row yields null.
    for (const CodingDescriptor& row : kRows) {
        if (row.codingType == codingType) return &row;
    }
    return nullptr;
}

const CodingDescriptor* FindMpegLayer(int layer) {
    for (const CodingDescriptor& row : kRows) {
        // The mpegLayer != 0 test keeps FindMpegLayer(0) from matching the PCM row, whose layer is
        // also 0.
        if (row.mpegLayer != 0 && row.mpegLayer == layer) return &row;
    }
    return nullptr;
}

const CodingDescriptor* FindIsdnRadio(int radio) {
    for (const CodingDescriptor& row : kRows) {
        // The radio >= 0 test keeps FindIsdnRadio(-1) from returning PCM, which has no radio.
        if (row.isdn.radio >= 0 && row.isdn.radio == radio) return &row;
    }
    return nullptr;
}

int MpegLayerOf(int codingType) {
    const CodingDescriptor* row = FindCoding(codingType);
    return row == nullptr ? 0 : row->mpegLayer;
}

MpegStreamShape MpegShapeOf(const AudioFormat& f) {
    const int layer = MpegLayerOf(f.codingType);
    // A type that is not MPEG, or an unknown one, gets the zero-filled shape.
    if (layer == 0) return MpegStreamShape{};
    // The channel mode is not held against the frames: peers announce mono
    // or stereo loosely, as the calls before this finder carried them.
    return MpegStreamShape{layer, f.sampleRate, 0};
}

bool IsPlainSamples(int codingType) {
    const CodingDescriptor* row = FindCoding(codingType);
    return row != nullptr && row->plainSamples;
}

bool SyncOptionCounts(int codingType) {
    const CodingDescriptor* row = FindCoding(codingType);
    return row != nullptr && row->syncOption;
}

bool HasBurstyFrames(int codingType) {
    const CodingDescriptor* row = FindCoding(codingType);
    return row != nullptr && row->burstyFrames;
}

int PeerFrameBytes(const AudioFormat& f) {
    const CodingDescriptor* row = FindCoding(f.codingType);
    // Only the PCM row sets peerCutsFrames, so only PCM passes an announced length through; every
    // other type returns 0.
    return row != nullptr && row->peerCutsFrames ? f.frameBytes : 0;
}

bool ReadFromFiles(int codingType) {
    const CodingDescriptor* row = FindCoding(codingType);
    return row != nullptr && row->readFromFiles;
}

// A file converted on reading reports CODING_ACM_PCM, while devices and files that take samples as
// they are use CODING_PCM; the two codes stay distinct.
int ConvertedFileCoding() { return CODING_ACM_PCM; }

int PlainSampleCoding() { return CODING_PCM; }

int32_t DerivedBitRate(const AudioFormat& f) {
    const CodingDescriptor* row = FindCoding(f.codingType);
    // The MPEG rows keep the given rate whatever the mode, since it already covers all channels.
    if (row != nullptr && row->mpegFramed) return f.bitRate;
    // 64-bit with a clamp: the rate may come from a file or the peer, and a
    // wild one must give a wild number, not an overflow. An unknown type
    // counts four bits a sample.
    int64_t rate = row != nullptr && row->channelBitRate ? row->channelBitRate(f)
                                                         : 4 * static_cast<int64_t>(f.sampleRate);
    // Every mode except DEVICEMODE_MONO counts two channels. Example: G.722 at 16000 Hz in stereo
    // gives 64000 x 2 = 128000.
    if (f.deviceMode != DEVICEMODE_MONO) rate *= 2;
    // Example: apt-X with a sample rate near INT32_MAX in stereo gives roughly 8 x 2^31, clamped
    // to INT32_MAX.
    return static_cast<int32_t>(std::clamp<int64_t>(rate, INT32_MIN, INT32_MAX));
}
