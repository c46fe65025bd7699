/*
 * The dialog's handlers write the user's choices into m_entry and get back the radio marks or
 * format lists to show. Ok runs the shared checks in the order name, reconnect, address and port,
 * then format, and returns the first refusal at once. Only when every check passes does it store
 * the buffer in milliseconds and save the format and connection type in the settings. LoadDefaults
 * reads those saved values back for the next new destination.
 */
#include "ui/destinations/NetworkDestinationLogic.h"

#include <cstdio>

#include "common/Codes.h"

namespace {
// Lines of the dialog's section that refuse OK.
namespace RefusalLine {
constexpr int kNoName = 34;
constexpr int kNameTaken = 35;
constexpr int kNoReconnectDestination = 36;
constexpr int kNoAddressOrPort = 37;
constexpr int kNoBitRate = 38;
constexpr int kNoSampleRate = 39;
constexpr int kPortOutOfRange = 100;  // our own text: past the lines other files may fill
}  // namespace RefusalLine

// One buffer step in milliseconds: Ok stores steps times this, so 3 steps give 1500 ms, and Loaded
// divides by 500 to get the steps back.
constexpr int kStepMs = 500;
}  // namespace

// Fills a new entry: the port is always the fixed default, while coding type, sample rate, bit
// rate, device mode and connection type come from the values Ok last saved.
void CNetworkDestinationLogic::LoadDefaults() {
    m_entry.connection.port = kDefaultPort;
    AudioFormat& f = m_entry.format;
    f.codingType = m_settings.GetTCPLastCodingType();
    f.sampleRate = m_settings.GetTCPLastSamplerate();
    f.bitRate = m_settings.GetTCPLastCodingRate();
    f.deviceMode = m_settings.GetTCPLastDeviceMode();
    m_entry.connection.connectionType = m_settings.GetTCPLastBuffering();
}

void CNetworkDestinationLogic::SetBufferSteps(int steps) {
    // Clamps into 1..kMaxBufferSteps, so 0 or a negative count becomes 1 and 75 becomes 60.
    m_bufferSteps = steps < 1 ? 1 : steps > kMaxBufferSteps ? kMaxBufferSteps : steps;
}

std::string CNetworkDestinationLogic::BufferText() const {
    char text[16];
    // Two steps per second: an odd count ends in .5 and an even one in .0, so 3 gives "1.5" and 4
    // gives "2.0"; at most 60 steps, the longest text is "30.0".
    std::snprintf(text, sizeof(text), m_bufferSteps % 2 ? "%d.5" : "%d.0", m_bufferSteps / 2);
    return text;
}

ConnectionTypeMarks CNetworkDestinationLogic::ChooseConnection(ConnectionRadio radio) {
    // Sets the connection type from the radio, then returns marks normalized from the new type so
    // every radio can be updated together.
    ChooseConnectionRadio(m_entry.connection, radio);
    return ConnectionMarks();
}

// Any stored value other than receive only or send only is rewritten to both ways, so the entry
// and the combo agree.
int CNetworkDestinationLogic::DirectionIndex() {
    int& d = m_entry.format.direction;
    if (d == DIRECTION_RECEIVE_ONLY) return 1;
    if (d == DIRECTION_SEND_ONLY) return 2;
    d = DIRECTION_BOTH;
    return 0;
}

void CNetworkDestinationLogic::SetDirectionIndex(int index) {
    // Any index other than 1 or 2, such as -1 for no selection, stores both ways.
    m_entry.format.direction = index == 1 ? DIRECTION_RECEIVE_ONLY : index == 2 ? DIRECTION_SEND_ONLY : DIRECTION_BOTH;
}

FormatLists CNetworkDestinationLogic::ChooseCompression(int index) {
    const int coding = CodingTypeOfCompressionIndex(index);
    // -1 means the index names no coding type: the current one is kept, and the lists are still
    // rebuilt.
    if (coding != -1) m_entry.format.codingType = coding;
    return UpdateFormats();
}

FormatLists CNetworkDestinationLogic::ChooseBitRate(int bitRate) {
    // Like the other Choose methods, stores the one value and returns lists rebuilt from the whole
    // format.
    m_entry.format.bitRate = bitRate;
    return UpdateFormats();
}

FormatLists CNetworkDestinationLogic::ChooseSampleRate(int sampleRate) {
    m_entry.format.sampleRate = sampleRate;
    return UpdateFormats();
}

FormatLists CNetworkDestinationLogic::ChooseMode(int mode) {
    m_entry.format.deviceMode = mode;
    return UpdateFormats();
}

DestinationRefusal CNetworkDestinationLogic::Ok(const std::string& address, const std::string& portText,
                                                bool useDefaultPort, bool proxy) {
    // The proxy flag is written only while SOCKS is enabled in the settings; otherwise the entry
    // keeps its flag.
    if (ProxyEnabled()) m_entry.connection.flag = proxy ? 1 : 0;
    if (DestinationRefusal r =
            CheckName(RefusalLine::kNoName, RefusalLine::kNameTaken, NetworkDestinationControl::kName))
        return r;
    if (DestinationRefusal r = CheckReconnect(RefusalLine::kNoReconnectDestination)) return r;
    // Gets both raw texts from the dialog; a refusal here puts the focus on the port control.
    if (DestinationRefusal r = CheckAddressAndPort(
            address, portText, useDefaultPort, kDefaultPort, RefusalLine::kNoAddressOrPort,
            RefusalLine::kPortOutOfRange, NetworkDestinationControl::kPort))
        return r;
    if (DestinationRefusal r = CheckFormat(RefusalLine::kNoBitRate, RefusalLine::kNoSampleRate)) return r;
    // Reached only after all checks pass, so a refused OK leaves the buffer and the settings
    // untouched.
    m_entry.connection.bufferMs = m_bufferSteps * kStepMs;
    const AudioFormat& f = m_entry.format;
    m_settings.SetTCPLastCodingType(f.codingType);
    m_settings.SetTCPLastSamplerate(f.sampleRate);
    m_settings.SetTCPLastCodingRate(f.bitRate);
    m_settings.SetTCPLastDeviceMode(f.deviceMode);
    m_settings.SetTCPLastBuffering(m_entry.connection.connectionType);
    // An empty refusal means OK is accepted.
    return {};
}
