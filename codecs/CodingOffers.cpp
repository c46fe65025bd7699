/*
 * Supplies per-coding helpers: lists of bit rates and sample rates to offer, mode rules that
 * correct a format's device mode and say which modes may be offered, and ISDN rules that fix the
 * rate and mode of a coding on ISDN and report which choices stay open. The helpers share no
 * state; each one reads or rewrites only the format it is given. The two apt-X variants share
 * their ISDN logic and differ only in the one-channel rate and in whether 15754 Hz is preset.
 */
#include "codecs/CodingOffers.h"

#include <array>

namespace {

// These are ascending kbit/s values. Layer III stops at 320, so it never offers 384.
constexpr std::array<int, 19> kLayer2Kbps = {8,   16,  24,  32,  40,  48,  56,  64,  80, 96,
                                             112, 128, 144, 160, 192, 224, 256, 320, 384};
constexpr std::array<int, 6> kAllRates = {48000, 44100, 32000, 24000, 22050, 16000};
constexpr std::array<int, 3> kHighRates = {48000, 44100, 32000};
constexpr std::array<int, 3> kLowRates = {24000, 22050, 16000};
constexpr std::array<int, 4> kG722Rates = {48000, 32000, 24000, 16000};

// Appends values in bit/s without clearing `out`.
void MpegBitRates(int topKbps, std::vector<int>& out) {
    for (int kbps : kLayer2Kbps)
        if (kbps <= topKbps) out.push_back(kbps * 1000);
}

std::span<const int> MpegSampleRates(const AudioFormat& f, bool layer2) {
    const int kbps = f.bitRate / 1000;
    if (kbps >= 192) return kHighRates;
    // Example: 40 kbit/s gets the low rates on Layer II but all six rates on Layer III.
    if (kbps == 8 || kbps == 16 || kbps == 24 || kbps == 144 || (layer2 && kbps == 40)) return kLowRates;
    return kAllRates;
}

void ChooseAptx(AudioFormat& f, bool enhanced) {
    f.aptxOption = 1;
    // On a one-channel ISDN rate, apt-X is mono at 16000 Hz, or at 15754 Hz for the enhanced
    // variant; otherwise mono runs at 31508 Hz and every other mode is forced to stereo at 15754
    // Hz.
    if (f.bitRate == kIsdnOneChannel) {
        f.sampleRate = enhanced ? 15754 : 16000;
        f.deviceMode = DEVICEMODE_MONO;
    } else if (f.deviceMode == DEVICEMODE_MONO) {
        f.sampleRate = 31508;
    } else {
        f.sampleRate = 15754;
        f.deviceMode = DEVICEMODE_STEREO;
    }
}

IsdnModes CompleteAptx(AudioFormat& f, bool enhanced) {
    IsdnModes on;
    // The enhanced variant presets 15754 Hz here, so on one channel it keeps that rate, while its
    // two-channel mono case later overrides it with 31508 Hz.
    if (enhanced) f.sampleRate = 15754;
    if (f.bitRate == kIsdnOneChannel) {
        if (!enhanced) f.sampleRate = 16000;
        f.deviceMode = DEVICEMODE_MONO;
    } else {
        if (f.deviceMode == DEVICEMODE_MONO)
            f.sampleRate = 31508;
        else {
            f.sampleRate = 15754;
            f.deviceMode = DEVICEMODE_STEREO;
        }
        // Stereo stays offered on two channels even when the mode chosen is mono.
        on.stereo = true;
    }
    return on;
}

}  // namespace

bool IsMpegIsdnRate(int rate) { return rate == 24000 || rate == 32000 || rate == 48000; }

void Layer2BitRates(const AudioFormat&, std::vector<int>& out) { MpegBitRates(384, out); }
void Layer3BitRates(const AudioFormat&, std::vector<int>& out) { MpegBitRates(320, out); }
// Truncates to whole kbit/s, so 64500 becomes 64000.
void StoredBitRate(const AudioFormat& f, std::vector<int>& out) { out.push_back(f.bitRate / 1000 * 1000); }

std::span<const int> AllSampleRates(const AudioFormat&) { return kAllRates; }
std::span<const int> G722SampleRates(const AudioFormat&) { return kG722Rates; }
std::span<const int> Layer2SampleRates(const AudioFormat& f) { return MpegSampleRates(f, true); }
std::span<const int> Layer3SampleRates(const AudioFormat& f) { return MpegSampleRates(f, false); }

ModeOffer Layer2Modes(AudioFormat& f) {
    ModeOffer offer;
    const bool highRate = f.sampleRate == 32000 || f.sampleRate == 44100 || f.sampleRate == 48000;
    const int kbps = f.bitRate / 1000;
    // At 32, 44.1 or 48 kHz, low rates force mono and withdraw every stereo choice, while high
    // rates withdraw mono and turn a mono entry into joint stereo.
    if (highRate && (kbps == 32 || kbps == 48 || kbps == 56 || kbps == 80)) {
        f.deviceMode = DEVICEMODE_MONO;
        offer.stereo = offer.jointAndDual = false;
    } else if (highRate && (kbps == 224 || kbps == 256 || kbps == 320 || kbps == 384)) {
        offer.mono = false;
        if (f.deviceMode == DEVICEMODE_MONO) f.deviceMode = DEVICEMODE_JOINT_STEREO;
    }
    return offer;
}

ModeOffer MonoOrStereoModes(AudioFormat& f) {
    // Joint and dual mono collapse to plain stereo because the offer withdraws them.
    if (f.deviceMode == DEVICEMODE_JOINT_STEREO || f.deviceMode == DEVICEMODE_DUAL_MONO)
        f.deviceMode = DEVICEMODE_STEREO;
    ModeOffer offer;
    offer.jointAndDual = false;
    return offer;
}

ModeOffer MonoMode(AudioFormat& f) {
    // Mono is all the coding carries: an entry that says otherwise gets mono,
    // not a mode of -1 that no call can open.
    f.deviceMode = DEVICEMODE_MONO;
    ModeOffer offer;
    offer.stereo = offer.jointAndDual = false;
    return offer;
}

void ChooseG711OnIsdn(AudioFormat& f) {
    f.bitRate = kIsdnOneChannel;
    f.sampleRate = 8000;
    f.deviceMode = DEVICEMODE_MONO;
}

void ChooseG722OnIsdn(AudioFormat& f) {
    f.sampleRate = 16000;
    f.deviceMode = DEVICEMODE_MONO;
}

void ChooseMpegOnIsdn(AudioFormat& f) {
    // A rate outside 24, 32 and 48 kHz becomes 48000, so 44100 gives 48000.
    if (!IsMpegIsdnRate(f.sampleRate)) f.sampleRate = 48000;
}

void ChooseAptxOnIsdn(AudioFormat& f) { ChooseAptx(f, false); }
void ChooseEnhancedAptxOnIsdn(AudioFormat& f) { ChooseAptx(f, true); }

IsdnModes MpegOnIsdn(AudioFormat&) {
    IsdnModes on;
    // All four choices stay open, and the format is left untouched.
    on.sampleRates = on.jointStereo = on.stereo = on.dualMono = true;
    return on;
}

IsdnModes AptxOnIsdn(AudioFormat& f) { return CompleteAptx(f, false); }
IsdnModes EnhancedAptxOnIsdn(AudioFormat& f) { return CompleteAptx(f, true); }
