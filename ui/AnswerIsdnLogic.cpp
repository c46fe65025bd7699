/*
 * Implements the ISDN answer logic. Every setter narrows its input to the values the page offers
 * and turns anything else into kSameAsCall. Load fills the object through those setters, so a bad
 * stored value shows as "same". Store then writes back only what has passed through them. The
 * m_loaded flag makes Store a no-op until Load has run, so the stored settings are not overwritten
 * with the defaults.
 */
#include "ui/AnswerIsdnLogic.h"

#include <initializer_list>
#include <iterator>

#include "codecs/CodingTable.h"
#include "common/Codes.h"
#include "common/Settings.h"
#include "ui/destinations/IsdnFormatRules.h"

namespace {
// Codings behind radios 1 to 3 in this order; radio 0 is "same as call".
constexpr IsdnChoice kAnswerCodings[] = {IsdnChoice::Layer2, IsdnChoice::Layer3, IsdnChoice::G722};
// Four radios: the "same" radio plus the three codings.
constexpr int kRadios = 1 + static_cast<int>(std::size(kAnswerCodings));

bool IsOneOf(int value, std::initializer_list<int> values) {
    for (int v : values)
        if (v == value) return true;
    return false;
}
}  // namespace

int CAnswerIsdnLogic::CodingOfRadio(int radio) {
    // For example, radio 2 gives kAnswerCodings[1], Layer3, mapped to its coding type; radio 0 or
    // any index outside 1..3 gives -1.
    return radio >= 1 && radio < kRadios ? CodingOfIsdnChoice(kAnswerCodings[radio - 1]) : kSameAsCall;
}

bool CAnswerIsdnLogic::FormatControlsEnabled() const {
    const CodingDescriptor* row = FindCoding(m_codingType);
    // A coding whose table row fixes a sample rate disables the rate and mode radios, and so does
    // turning calls off. A type with no table row leaves them enabled.
    return m_acceptCalls && (row == nullptr || row->fixedSampleRate == 0);
}

void CAnswerIsdnLogic::Load(const CSettings& settings) {
    for (int channel = 0; channel < 2; ++channel) SetMsn(channel, settings.GetISDNMSN(channel));
    m_acceptCalls = settings.GetISDNAnswerAcceptCalls() != 0;
    m_acceptVoice = settings.GetISDNAnswerAcceptVoice() != 0;
    SetCodingType(settings.GetISDNAnswerCodingType());
    SetSamplerate(settings.GetISDNAnswerSamplerate());
    SetDeviceMode(settings.GetISDNAnswerDeviceMode());
    m_loaded = true;
}

void CAnswerIsdnLogic::Store(const CSettings& settings) const {
    if (!m_loaded) return;
    for (int channel = 0; channel < 2; ++channel) settings.SetISDNMSN(channel, m_msn[channel].c_str());
    settings.SetISDNAnswerAcceptCalls(m_acceptCalls ? 1 : 0);
    settings.SetISDNAnswerAcceptVoice(m_acceptVoice ? 1 : 0);
    settings.SetISDNAnswerCodingType(m_codingType);
    settings.SetISDNAnswerSamplerate(m_samplerate);
    settings.SetISDNAnswerDeviceMode(m_deviceMode);
}

void CAnswerIsdnLogic::SetMsn(int channel, const std::string& text) {
    // Any channel other than 1 goes to slot 0, and text longer than kMsnLength characters is cut
    // to its first 19.
    m_msn[channel == 1 ? 1 : 0] = text.substr(0, kMsnLength);
}

void CAnswerIsdnLogic::SetCodingType(int type) {
    bool answers = false;
    // A type counts only if one of radios 1..3 yields it; anything else falls back to kSameAsCall.
    for (int radio = 1; radio < kRadios; ++radio) answers = answers || CodingOfRadio(radio) == type;
    m_codingType = answers ? type : kSameAsCall;
}

void CAnswerIsdnLogic::SetSamplerate(int rate) {
    m_samplerate = IsOneOf(rate, {24000, 32000, 48000}) ? rate : kSameAsCall;
}

void CAnswerIsdnLogic::SetDeviceMode(int mode) {
    const bool known =
        IsOneOf(mode, {DEVICEMODE_MONO, DEVICEMODE_STEREO, DEVICEMODE_JOINT_STEREO, DEVICEMODE_DUAL_MONO});
    m_deviceMode = known ? mode : kSameAsCall;
}
