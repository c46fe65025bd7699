/*
 * Maps each ISDN dialog choice onto an AudioFormat and then repairs the format so it fits an ISDN
 * codec. ApplyIsdnChoice makes only the choice's own change; ApplyIsdnRules then corrects
 * channels, coding type and mode, and reports which radios stay enabled. Coding radios are found
 * in the coding table by radio index, and a table row may carry a choose hook and a complete hook
 * that finish the format for that coding.
 */
#include "ui/destinations/IsdnFormatRules.h"

#include "codecs/CodingTable.h"

namespace {

// The coding radios follow G711 in the dialog's order.
int RadioOf(IsdnChoice choice) { return static_cast<int>(choice) - static_cast<int>(IsdnChoice::G711); }

// A null row (unknown coding type) is not kept, so the rules fall back to Layer 2 for it.
bool KeptOnTwoChannels(const CodingDescriptor* row, bool twoChannelG722) {
    if (row == nullptr) return false;
    return row->isdn.twoChannels == TwoChannelUse::kAlways ||
           (row->isdn.twoChannels == TwoChannelUse::kWhenG722Allowed && twoChannelG722);
}

}  // namespace

int CodingOfIsdnChoice(IsdnChoice choice) {
    const CodingDescriptor* row = FindIsdnRadio(RadioOf(choice));
    return row == nullptr ? 0 : row->codingType;
}

bool IsdnChoiceShows(IsdnChoice choice, int codingType) {
    const CodingDescriptor* row = FindCoding(codingType);
    // The radio >= 0 test stops a non-coding choice from matching a row by accident. OneChannel is
    // enum value 0, so RadioOf(OneChannel) is -2, and a row with a negative radio must not match
    // it.
    return row != nullptr && row->isdn.radio >= 0 && row->isdn.radio == RadioOf(choice);
}

void ApplyIsdnChoice(AudioFormat& f, IsdnChoice choice) {
    switch (choice) {
    case IsdnChoice::OneChannel:
        f.bitRate = kIsdnOneChannel;
        break;
    case IsdnChoice::TwoChannels:
        f.bitRate = kIsdnTwoChannels;
        // Two channels keep 16000 or an MPEG ISDN rate. Any other rate, for example 32000 when it
        // is no MPEG ISDN rate, becomes 48000.
        if (f.sampleRate != 16000 && !IsMpegIsdnRate(f.sampleRate)) f.sampleRate = 48000;
        break;
    case IsdnChoice::G711:
    case IsdnChoice::G722:
    case IsdnChoice::Layer2:
    case IsdnChoice::Layer3:
    case IsdnChoice::Aptx:
    case IsdnChoice::AptxEnhanced:
        // A coding choice with no table row leaves the format unchanged.
        if (const CodingDescriptor* row = FindIsdnRadio(RadioOf(choice))) {
            f.codingType = row->codingType;
            if (row->isdn.choose) row->isdn.choose(f);
        }
        break;
    case IsdnChoice::Rate48000:
        f.sampleRate = 48000;
        break;
    case IsdnChoice::Rate32000:
        f.sampleRate = 32000;
        break;
    case IsdnChoice::Rate24000:
        f.sampleRate = 24000;
        break;
    case IsdnChoice::Mono:
        f.deviceMode = DEVICEMODE_MONO;
        break;
    case IsdnChoice::JointStereo:
        f.deviceMode = DEVICEMODE_JOINT_STEREO;
        break;
    case IsdnChoice::Stereo:
        f.deviceMode = DEVICEMODE_STEREO;
        break;
    case IsdnChoice::DualMono:
        f.deviceMode = DEVICEMODE_DUAL_MONO;
        break;
    }
}

IsdnEnabled ApplyIsdnRules(AudioFormat& f, bool twoChannelG722) {
    IsdnEnabled on;
    // On one channel only G.711 and G.722 are opened, and the second number stays disabled.
    if (f.bitRate == kIsdnOneChannel) {
        on.g711 = on.g722 = true;
    } else {
        // Any bit rate other than one channel is treated as two channels.
        f.bitRate = kIsdnTwoChannels;
        if (!KeptOnTwoChannels(FindCoding(f.codingType), twoChannelG722))
            f.codingType = CodingOfIsdnChoice(IsdnChoice::Layer2);
        on.g722 = twoChannelG722;
        on.number2 = true;
    }
    const CodingDescriptor* row = FindCoding(f.codingType);
    // Without a complete hook, the sample-rate and stereo radios all stay disabled and the mode is
    // forced to mono.
    if (row != nullptr && row->isdn.complete) {
        const IsdnModes modes = row->isdn.complete(f);
        on.sampleRates = modes.sampleRates;
        on.jointStereo = modes.jointStereo;
        on.stereo = modes.stereo;
        on.dualMono = modes.dualMono;
    } else {  // G.711, G.722
        f.deviceMode = DEVICEMODE_MONO;
    }
    return on;
}
