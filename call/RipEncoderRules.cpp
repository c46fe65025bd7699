/*
 * Builds and adjusts the audio format that a remote-control request asks for. MakeRequestedEncoder
 * turns a request into a format, taking the mode rule and any fixed rates from the coding type's
 * table row. CheckISDNEncoder and CheckTCPEncoder then fit that format to one transport, and each
 * refuses a coding type its row does not allow over that transport. For MPEG over the network, the
 * bit rate is snapped to a table rate first, and the sample rate and device mode are then moved to
 * pairings that suit that rate.
 */
#include "call/RipEncoderRules.h"

#include <initializer_list>

#include "codecs/CodingTable.h"
#include "common/MpegHeader.h"
#include "common/TransportKinds.h"

namespace {

bool IsMpeg(int codingType) {
    const CodingDescriptor* row = FindCoding(codingType);
    return row && row->mpegFramed;
}

// The row of a coding type a remote-control request may ask for over `transport`.
const CodingDescriptor* RequestableOver(int codingType, uint32_t transport) {
    const CodingDescriptor* row = FindCoding(codingType);
    return row && (row->requestTransports & transport) ? row : nullptr;
}

// Returns the highest listed rate that does not exceed the input, so 40000 gives 32000; anything
// below 16000, including zero or negative values, gives 8000.
int RoundDownSampleRate(int rate) {
    constexpr int kRates[] = {48000, 44100, 32000, 24000, 22050, 16000};
    for (int r : kRates) {
        if (rate >= r) return r;
    }
    return 8000;
}

bool IsOneOf(int kbps, std::initializer_list<int> values) {
    for (int v : values) {
        if (kbps == v) return true;
    }
    return false;
}
}  // namespace

bool MakeRequestedEncoder(int codingType, int bitRate, int sampleRate, int deviceMode, AudioFormat* format) {
    const CodingDescriptor* row = FindCoding(codingType);
    // A row with no request transports can be asked for over none, so the request fails before
    // `format` is written.
    if (!row || row->requestTransports == 0) return false;
    switch (row->modeRule) {
    case ModeRule::kMono: deviceMode = DEVICEMODE_MONO; break;
    case ModeRule::kMonoOrStereo:
        // Every mode other than mono, including unknown values, becomes stereo.
        if (deviceMode != DEVICEMODE_MONO) deviceMode = DEVICEMODE_STEREO;
        break;
    case ModeRule::kMpegModes:
        if (deviceMode != DEVICEMODE_MONO && deviceMode != DEVICEMODE_STEREO &&
            deviceMode != DEVICEMODE_JOINT_STEREO && deviceMode != DEVICEMODE_DUAL_MONO) {
            deviceMode = DEVICEMODE_MONO;
        }
        break;
    }
    if (row->fixedSampleRate) sampleRate = row->fixedSampleRate;
    if (row->fixedBitRate) bitRate = row->fixedBitRate;
    AudioFormat f;
    f.aptxOption = 0;  // the rest of a requested format is zero
    f.codingType = codingType;
    f.bitRate = bitRate;
    // Rounding runs after the fixed-rate override, so a fixed rate is also brought down to one of
    // the listed rates.
    f.sampleRate = RoundDownSampleRate(sampleRate);
    f.deviceMode = deviceMode;
    *format = f;
    return true;
}

int SnapMpegBitRate(int codingType, int bitRate) {
    // The smallest rate of the layer's MPEG-1 or MPEG-2 table that reaches the request.
    const int layer = MpegLayerOf(codingType) == 3 ? 3 : 2;
    // A zero here means no rate has been found yet, so the first table rate that reaches the
    // request is taken, and after that only smaller ones replace it.
    int best = 0;
    for (int version : {1, 2})
        for (int index = 1; index < 15; ++index) {
            const int kbps = MpegBitRateKbps(version, layer, index);
            if (static_cast<long long>(kbps) * 1000 >= bitRate && (best == 0 || kbps < best)) best = kbps;
        }
    // When no table rate reaches the request, 320000 is returned whatever the layer.
    return best > 0 ? best * 1000 : 320000;
}

bool CheckISDNEncoder(AudioFormat* f) {
    const CodingDescriptor* row = RequestableOver(f->codingType, KindOfRemoteMedia(RIP_MEDIA_ISDN));
    if (!row) return false;
    // Any rate up to 64000, including zero, becomes 64000, and anything above becomes 128000.
    f->bitRate = f->bitRate <= 64000 ? 64000 : 128000;
    if (row->fixedSampleRate) {
        f->sampleRate = row->fixedSampleRate;
    } else if (f->sampleRate >= 8000 && f->sampleRate <= 24000) {
        f->sampleRate = 24000;
    } else if (f->sampleRate != 32000) {
        f->sampleRate = 48000;
    }
    return true;
}

bool CheckTCPEncoder(AudioFormat* f) {
    if (!RequestableOver(f->codingType, KindOfRemoteMedia(RIP_MEDIA_NETWORK))) return false;
    if (f->sampleRate < 16000) f->sampleRate = 16000;
    if (!IsMpeg(f->codingType)) return true;
    f->bitRate = SnapMpegBitRate(f->codingType, f->bitRate);
    const int kbps = f->bitRate / 1000;
    // This runs after snapping, so kbps is a table rate. For example, 144 kbit/s at 48000 halves
    // to 24000, and 256 kbit/s at 22050 doubles to 44100.
    if (IsOneOf(kbps, {8, 16, 24, 40, 144}) && f->sampleRate > 24000) f->sampleRate /= 2;
    if (IsOneOf(kbps, {192, 224, 256, 320, 384}) && f->sampleRate < 32000) f->sampleRate *= 2;
    // This tests the rate after the halving or doubling above.
    if (f->sampleRate > 24000) {
        if (IsOneOf(kbps, {32, 48, 56, 80})) f->deviceMode = DEVICEMODE_MONO;
        if (IsOneOf(kbps, {224, 256, 320, 384}) && f->deviceMode == DEVICEMODE_MONO) {
            f->deviceMode = DEVICEMODE_JOINT_STEREO;
        }
    }
    return true;
}
