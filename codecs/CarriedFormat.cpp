#include "codecs/CarriedFormat.h"

#include <algorithm>
#include <iterator>

#include "codecs/CodingTable.h"
#include "common/MpegHeader.h"

namespace {

// The ISO rates, and the two apt-X rates that fill 64 and 128 kbit/s. Not
// 11025 Hz: the devices run at 48000 Hz, and no converter pair joins the two.
constexpr int kCarriedRates[] = {8000, 12000, 15754, 16000, 22050, 24000, 31508, 32000, 44100, 48000};

bool IsCarriedRate(int hz) { return std::find(std::begin(kCarriedRates), std::end(kCarriedRates), hz) != std::end(kCarriedRates); }

bool IsDeviceMode(int mode) {
    return mode == DEVICEMODE_MONO || mode == DEVICEMODE_STEREO || mode == DEVICEMODE_JOINT_STEREO ||
           mode == DEVICEMODE_DUAL_MONO;
}

bool IsMpegRateAndBitRate(int codingType, int sampleRate, int bitRate) {
    int version = 0, field = 0;
    if (!MpegVersionOfSampleRate(sampleRate, &version, &field)) return false;
    const int layer = MpegLayerOf(codingType);
    if (layer == 2 && version == 25) return false;  // Layer II has no MPEG 2.5
    if (bitRate <= 0 || bitRate % 1000 != 0) return false;
    if (MpegBitRateIndex(version, layer, bitRate / 1000) != 0) return true;
    // A Layer II stream in free format runs at a rate of its own, within
    // the range of its version's table.
    return layer == 2 && bitRate / 1000 >= MpegBitRateKbps(version, 2, 1) &&
           bitRate / 1000 <= MpegBitRateKbps(version, 2, 14);
}

}  // namespace

int EncodableMpegBitRate(const AudioFormat& f) {
    const int layer = MpegLayerOf(f.codingType);
    int version = 0, field = 0;
    if (layer == 0 || !MpegVersionOfSampleRate(f.sampleRate, &version, &field)) return f.bitRate;
    if (f.bitRate % 1000 == 0 && MpegBitRateIndex(version, layer, f.bitRate / 1000) != 0) return f.bitRate;
    // The largest rate of the table that the link carrying the asked one
    // also carries; the smallest when none is that small.
    int best = MpegBitRateKbps(version, layer, 1);
    for (int index = 1; index < 15; ++index) {
        const int kbps = MpegBitRateKbps(version, layer, index);
        if (kbps > 0 && static_cast<long long>(kbps) * 1000 <= f.bitRate) best = std::max(best, kbps);
    }
    return best * 1000;
}

int CarriedFrameBytes(const AudioFormat& f, int fastCpu) {
    AudioFormat own = f;
    own.frameBytes = PeerFrameBytes(f);
    if (own.frameBytes > 0) return own.frameBytes;
    const CodingDescriptor* row = FindCoding(f.codingType);
    return row && row->frameBytes ? row->frameBytes(own, fastCpu) : 0;
}

bool IsCarriedFormat(const AudioFormat& f) {
    const CodingDescriptor* row = FindCoding(f.codingType);
    if (!row || !row->frameBytes) return false;
    if (!row->plainSamples && !row->codec.create) return false;
    if (row->modeRule != ModeRule::kMono && !IsDeviceMode(f.deviceMode)) return false;
    if (!row->fixedOnEveryFormat && !IsCarriedRate(f.sampleRate)) return false;
    if (row->mpegFramed && !IsMpegRateAndBitRate(f.codingType, f.sampleRate, f.bitRate)) return false;
    // Both frame sizes a station may use must fit, and last a millisecond
    // at least: shorter ones would be moved thousands of times a second.
    for (int fastCpu : {0, 1}) {
        AudioFormat framed = f;
        framed.frameBytes = CarriedFrameBytes(f, fastCpu);
        if (framed.frameBytes <= 0 || framed.frameBytes > kLargestFrameBytes) return false;
        if (row->frameDurationMs && row->frameDurationMs(framed) == 0) return false;
    }
    // PCM moves whole sample frames: 16 bits a channel.
    const int sampleBytes = f.deviceMode == DEVICEMODE_MONO ? 2 : 4;
    return !row->plainSamples || CarriedFrameBytes(f, 0) % sampleBytes == 0;
}
