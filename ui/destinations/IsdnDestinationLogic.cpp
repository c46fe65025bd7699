/*
 * ISDN logic: a new entry starts from the last ISDN format kept in settings, each radio choice
 * goes through ApplyIsdnChoice and then the rules, and OK runs the checks, then saves the format
 * as the next defaults.
 */
#include "ui/destinations/IsdnDestinationLogic.h"

#include <cstring>

#include "common/Codes.h"

namespace {
// Lines of the dialog's section that refuse OK.
namespace RefusalLine {
constexpr int kNoName = 26;
constexpr int kNameTaken = 27;
constexpr int kNoReconnectDestination = 28;
constexpr int kNoNumber = 29;
}  // namespace RefusalLine
}  // namespace

// Runs only for a new entry; the four values are those the last accepted ISDN OK stored.
void CIsdnDestinationLogic::LoadDefaults() {
    AudioFormat& f = m_entry.format;
    f.codingType = m_settings.GetISDNLastCodingType();
    f.sampleRate = m_settings.GetISDNLastSamplerate();
    f.bitRate = m_settings.GetISDNLastCodingRate();
    f.deviceMode = m_settings.GetISDNLastDeviceMode();
}

IsdnEnabled CIsdnDestinationLogic::Choose(IsdnChoice choice) {
    ApplyIsdnChoice(m_entry.format, choice);
    return ApplyRules();
}

void CIsdnDestinationLogic::SetNumbers(const std::string& number1, const std::string& number2) {
    CopyText(m_entry.connection.isdn.number1, sizeof(m_entry.connection.isdn.number1), number1);
    CopyText(m_entry.connection.isdn.number2, sizeof(m_entry.connection.isdn.number2), number2);
}

// Checks in order: name, reconnect, first number. A refusal returns before the settings are
// written.
DestinationRefusal CIsdnDestinationLogic::Ok() {
    if (DestinationRefusal r =
            CheckName(RefusalLine::kNoName, RefusalLine::kNameTaken, IsdnDestinationControl::kName))
        return r;
    m_entry.format.direction = DIRECTION_BOTH;
    if (DestinationRefusal r = CheckReconnect(RefusalLine::kNoReconnectDestination)) return r;
    ConnectionInfo& c = m_entry.connection;
    if (c.isdn.number1[0] == '\0')
        return {RefusalLine::kNoNumber, "Please fill in the channel number",
                IsdnDestinationControl::kNumber1};
    // An empty second number takes the first, so both channels dial the same number.
    if (c.isdn.number2[0] == '\0') std::memcpy(c.isdn.number2, c.isdn.number1, sizeof(c.isdn.number2));
    const AudioFormat& f = m_entry.format;
    // Reached only when every check passed; these values become the next new entry's defaults.
    m_settings.SetISDNLastCodingType(f.codingType);
    m_settings.SetISDNLastSamplerate(f.sampleRate);
    m_settings.SetISDNLastCodingRate(f.bitRate);
    m_settings.SetISDNLastDeviceMode(f.deviceMode);
    return {};
}
