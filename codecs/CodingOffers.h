#pragma once
// What the destination dialogs offer for a coding type: its place in the
// compression list and the bit rates, sample rates and modes it takes, and
// its radio in the ISDN dialog with what choosing it does. The coding table
// names one set per row; the dialogs only show them. Pure functions; any thread.
#include <span>
#include <vector>

#include "common/Records.h"

// The device modes a coding type takes with the format's rates.
struct ModeOffer {
    bool mono = true;
    bool stereo = true;
    bool jointAndDual = true;  // joint stereo and dual mono
};

struct DialogOffer {
    int compressionIndex = -1;       // place in the compression list; -1 = not listed
    bool unlistedOnNetwork = false;  // the Network dialog fills its lists even so
    // Bit rates (bit/s) to choose from; null = none, the rate is derived on OK.
    void (*bitRates)(const AudioFormat& format, std::vector<int>& out) = nullptr;
    // Sample rates in the Network dialog's order (the multicast one reverses them).
    std::span<const int> (*sampleRates)(const AudioFormat& format) = nullptr;
    // Moves the mode to one the coding takes; null = all four, as given.
    ModeOffer (*modes)(AudioFormat& format) = nullptr;
};

// Which of the ISDN dialog's format radios a coding type leaves open.
struct IsdnModes {
    bool sampleRates = false;
    bool jointStereo = false;
    bool stereo = false;
    bool dualMono = false;
};

// Whether the coding stays when the call takes two ISDN channels; G.722 does
// where the station allows it two channels.
enum class TwoChannelUse { kNever, kAlways, kWhenG722Allowed };

struct IsdnOffer {
    int radio = -1;  // the ISDN dialog's coding radio, in its order; -1 = none
    TwoChannelUse twoChannels = TwoChannelUse::kNever;
    void (*choose)(AudioFormat& format) = nullptr;  // what choosing the radio does besides the coding type
    // Completes the format after any choice; null = mono and nothing open.
    IsdnModes (*complete)(AudioFormat& format) = nullptr;
};

inline constexpr int kIsdnOneChannel = 64000;    // bit/s
inline constexpr int kIsdnTwoChannels = 128000;  // bit/s

// The sample rates MPEG takes over ISDN.
bool IsMpegIsdnRate(int sampleRate);

void Layer2BitRates(const AudioFormat& format, std::vector<int>& out);
void Layer3BitRates(const AudioFormat& format, std::vector<int>& out);
void StoredBitRate(const AudioFormat& format, std::vector<int>& out);

std::span<const int> AllSampleRates(const AudioFormat& format);
std::span<const int> G722SampleRates(const AudioFormat& format);
std::span<const int> Layer2SampleRates(const AudioFormat& format);
std::span<const int> Layer3SampleRates(const AudioFormat& format);

ModeOffer Layer2Modes(AudioFormat& format);
ModeOffer MonoOrStereoModes(AudioFormat& format);
ModeOffer MonoMode(AudioFormat& format);

void ChooseG711OnIsdn(AudioFormat& format);
void ChooseG722OnIsdn(AudioFormat& format);
void ChooseMpegOnIsdn(AudioFormat& format);
void ChooseAptxOnIsdn(AudioFormat& format);
void ChooseEnhancedAptxOnIsdn(AudioFormat& format);
IsdnModes MpegOnIsdn(AudioFormat& format);
IsdnModes AptxOnIsdn(AudioFormat& format);
IsdnModes EnhancedAptxOnIsdn(AudioFormat& format);
