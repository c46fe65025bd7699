#include "call/FormatNegotiation.h"

#include "call/FormatRules.h"
#include "codecs/CarriedFormat.h"
#include "codecs/CodingTable.h"
#include "common/TransportKinds.h"

void ReadAnswerSettings(const CSettings& settings, int transportKind, AnswerSettings& answer) {
    switch (FactsOfKind(transportKind).answerKeys) {
    case AnswerKeys::kNetwork:
        answer.codingType = settings.GetTCPAnswerCodingType();
        answer.bitRate = settings.GetTCPAnswerCodingRate();
        answer.sampleRate = settings.GetTCPAnswerSamplerate();
        answer.deviceMode = settings.GetTCPAnswerDeviceMode();
        answer.sameSettings = settings.GetTCPAnswerSameSettings();
        break;
    case AnswerKeys::kIsdn:
        answer.codingType = settings.GetISDNAnswerCodingType();
        answer.sampleRate = settings.GetISDNAnswerSamplerate();
        answer.deviceMode = settings.GetISDNAnswerDeviceMode();
        answer.sameSettings = 0;
        break;
    case AnswerKeys::kNone:
        break;
    }
}

namespace {

// A caller's free-format Layer II rate is answered at a rate of the table,
// which is all the encoder writes.
AudioFormat Encodable(AudioFormat f, int fastCpu) {
    const int bitRate = EncodableMpegBitRate(f);
    if (bitRate == f.bitRate) return f;
    f.bitRate = bitRate;
    f.frameBytes = 0;
    NormalizeFormat(f, FormatUse::Answer, fastCpu);
    return f;
}

}  // namespace

AudioFormat ChooseAnswerFormat(const AudioFormat& r, const AudioFormat& current, const AnswerSettings& answer,
                               int transportKind, int fastCpu) {
    const CodingDescriptor* asked = FindCoding(r.codingType);
    if (answer.sameSettings || r.direction == DIRECTION_SEND_ONLY || (asked && asked->fixedOnEveryFormat))
        return Encodable(r, fastCpu);
    AudioFormat c = current;
    c.direction = r.direction;
    c.codingType = answer.codingType == -1 ? r.codingType : answer.codingType;
    const CodingDescriptor* row = FindCoding(c.codingType);
    if (row && row->fixedSampleRate != 0) {
        c.bitRate = row->fixedBitRate;
        c.sampleRate = row->fixedSampleRate;
        c.deviceMode = DEVICEMODE_MONO;
    } else {
        c.bitRate = FactsOfKind(transportKind).answerKeys == AnswerKeys::kIsdn ? r.bitRate : answer.bitRate;
        // An unset answer rate must not give a negative frame size.
        if (c.bitRate <= 0) c.bitRate = r.bitRate;
        c.sampleRate = answer.sampleRate == -1 ? r.sampleRate : answer.sampleRate;
        c.deviceMode = answer.deviceMode == -1 ? r.deviceMode : answer.deviceMode;
    }
    // The frame size follows from this format, not from one applied earlier
    // in the call.
    c.frameBytes = 0;
    c.aptxOption = r.aptxOption;
    NormalizeFormat(c, FormatUse::Answer, fastCpu);
    return FrameFitsPass(c) ? Encodable(c, fastCpu) : Encodable(r, fastCpu);
}

AudioFormat DecodeFormatFor(const AudioFormat& peer, const AudioFormat& encode) {
    AudioFormat d = peer;
    if (encode.direction == DIRECTION_RECEIVE_ONLY && d.direction == DIRECTION_SEND_ONLY) d.direction = DIRECTION_BOTH;
    return d;
}

bool EncoderDropsAptxSync(const AudioFormat& encode, const AudioFormat& decode) {
    return SyncOptionCounts(encode.codingType) && encode.aptxOption != 0 &&
           decode.codingType == encode.codingType && decode.aptxOption == 0;
}

PeerFormatVerdict JudgePeerFormat(const AudioFormat& f, bool multicastReceiver) {
    if (IsEmptyFormat(f) || (IsCarriedFormat(f) && FrameFitsPass(f))) return PeerFormatVerdict::kTake;
    return multicastReceiver ? PeerFormatVerdict::kIgnore : PeerFormatVerdict::kRefuse;
}
