/*
 * Holds the multicast destination's working entry and answers the dialog's events without touching
 * any window. SetSender, ChooseConnection and the Choose methods change m_entry and return the
 * marks or format lists to show. Ok checks the name, then the address and port, then whether the
 * address is a multicast group. OkAnyway finishes by checking the format, clamping hops and saving
 * the format and buffering as the last UDP settings, which LoadDefaults reads for the next new
 * entry. Host names are resolved through a replaceable Resolver.
 */
#include "ui/destinations/MulticastDestinationLogic.h"

#include <charconv>

#include "common/Codes.h"
#include "platform/NameLookup.h"

namespace {

// Lines of the dialog's section that refuse OK.
namespace RefusalLine {
constexpr int kNoName = 29;
constexpr int kNameTaken = 30;
constexpr int kNoAddressOrPort = 31;
constexpr int kNoBitRate = 32;
constexpr int kNoSampleRate = 33;
constexpr int kPortOutOfRange = 100;  // our own text: past the lines other files may fill
}  // namespace RefusalLine

constexpr size_t kMaxCheckedChars = 256;
// The value inet_addr gives for text it cannot parse.
constexpr uint32_t kAddressNone = 0xFFFFFFFFu;

// Success means ws::gethostbyname returned 0.
bool ResolveByName(const char* name, uint32_t* address) { return ws::gethostbyname(name, address) == 0; }

}  // namespace

// An empty resolver is replaced by ResolveByName, so m_resolver can always be called.
CMulticastDestinationLogic::CMulticastDestinationLogic(CSettings settings, Resolver resolver)
    : CDestinationLogic(std::move(settings)), m_resolver(resolver ? std::move(resolver) : Resolver(ResolveByName)) {}

// A new entry starts as a receiver on port 5005 with one hop. Its format and buffering come from
// the last saved UDP settings.
void CMulticastDestinationLogic::LoadDefaults() {
    ConnectionInfo& c = m_entry.connection;
    c.port = kDefaultPort;
    AudioFormat& f = m_entry.format;
    f.codingType = m_settings.GetUDPLastCodingType();
    f.sampleRate = m_settings.GetUDPLastSamplerate();
    f.bitRate = m_settings.GetUDPLastCodingRate();
    f.deviceMode = m_settings.GetUDPLastDeviceMode();
    c.connectionType = m_settings.GetUDPLastBuffering();
    c.flag = 0;
    c.hops = 1;
    f.direction = DIRECTION_RECEIVE_ONLY;
}

void CMulticastDestinationLogic::SetSender(bool sender) {
    // The flag and the direction are set together: flag 1 goes with send-only, and flag 0 goes
    // with receive-only.
    m_entry.connection.flag = sender ? 1 : 0;
    m_entry.format.direction = sender ? DIRECTION_SEND_ONLY : DIRECTION_RECEIVE_ONLY;
}

ConnectionTypeMarks CMulticastDestinationLogic::ChooseConnection(ConnectionRadio radio) {
    ChooseConnectionRadio(m_entry.connection, radio);
    return ConnectionMarks();
}

FormatLists CMulticastDestinationLogic::UpdateFormats() {
    // A receiver gets empty lists, because its format is only shown.
    if (!IsSender()) return {};
    return UpdateFormatLists(m_entry.format, FormatDialog::Multicast);
}

FormatLists CMulticastDestinationLogic::ChooseCompression(int index) {
    const int coding = CodingTypeOfCompressionIndex(index);
    // An index that maps to -1 leaves the coding type unchanged, but the lists are still
    // recomputed.
    if (coding != -1) m_entry.format.codingType = coding;
    return UpdateFormats();
}

FormatLists CMulticastDestinationLogic::ChooseBitRate(int bitRate) {
    m_entry.format.bitRate = bitRate;
    return UpdateFormats();
}

FormatLists CMulticastDestinationLogic::ChooseSampleRate(int sampleRate) {
    m_entry.format.sampleRate = sampleRate;
    return UpdateFormats();
}

FormatLists CMulticastDestinationLogic::ChooseMode(int mode) {
    m_entry.format.deviceMode = mode;
    return UpdateFormats();
}

bool CMulticastDestinationLogic::IsMulticastAddress(const std::string& text) const {
    std::string copy;
    for (char c : text) {
        if (copy.size() == kMaxCheckedChars) break;
        if (c != ' ' && c != '*' && c != '_') copy.push_back(c);
    }
    uint32_t address = ws::inet_addr(copy.c_str());
    if (address == kAddressNone || address == 0) {
        if (copy.empty() || !m_resolver(copy.c_str(), &address)) return false;
    }
    const uint32_t first = address >> 24;  // host byte order
    return first >= 225 && first <= 239;
}

int CMulticastDestinationLogic::ClampHops(int hops) {
    // Values of 0 or less, and of 1000 or more, become 1; values from 256 to 999 become 255. So
    // 300 becomes 255 and 1000 becomes 1.
    if (hops <= 0 || hops >= 1000) return 1;
    return hops > 255 ? 255 : hops;
}

CMulticastDestinationLogic::OkResult CMulticastDestinationLogic::Ok(const std::string& address,
                                                                   const std::string& portText, bool useDefaultPort,
                                                                   int hops) {
    // The checks run in this order, and the first refusal is returned with the control that gets
    // the focus.
    if (DestinationRefusal r =
            CheckName(RefusalLine::kNoName, RefusalLine::kNameTaken, MulticastDestinationControl::kName))
        return {r};
    if (DestinationRefusal r = CheckAddressAndPort(
            address, portText, useDefaultPort, kDefaultPort, RefusalLine::kNoAddressOrPort,
            RefusalLine::kPortOutOfRange, MulticastDestinationControl::kPort))
        return {r};
    // Here no refusal is returned and the format has not yet been checked; the dialog asks the
    // operator and then calls OkAnyway.
    if (!IsMulticastAddress(address)) return {{}, true};
    return {OkAnyway(hops)};
}

DestinationRefusal CMulticastDestinationLogic::OkAnyway(int hops) {
    // The format is checked before anything is written, so a refusal leaves hops and settings
    // untouched.
    if (DestinationRefusal r = CheckFormat(RefusalLine::kNoBitRate, RefusalLine::kNoSampleRate)) return r;
    ConnectionInfo& c = m_entry.connection;
    c.hops = ClampHops(hops);
    const AudioFormat& f = m_entry.format;
    m_settings.SetUDPLastCodingType(f.codingType);
    m_settings.SetUDPLastSamplerate(f.sampleRate);
    m_settings.SetUDPLastCodingRate(f.bitRate);
    m_settings.SetUDPLastDeviceMode(f.deviceMode);
    // The buffering is saved before a sender's type is overridden, so the saved value is the one
    // the entry held.
    m_settings.SetUDPLastBuffering(c.connectionType);
    // A sender's entry always leaves with CONNTYPE_1, whatever its radios showed.
    if (IsSender()) c.connectionType = CONNTYPE_1;
    return {};
}
