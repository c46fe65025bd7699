/*
 * Keeps the working copy of a phonebook entry for a destination dialog. Load fills it from an
 * existing entry or the kind's defaults, the setters write the operator's text into the entry's
 * fixed-size char fields, and the Check methods run at OK. Each check returns a DestinationRefusal
 * whose text is null when it passes. Load calls the subclass hooks in the order ReadSettings,
 * LoadDefaults (new entries only), then Loaded. A null phonebook skips the name-in-use check and
 * gives an empty reconnect list.
 */
#include "ui/destinations/DestinationLogic.h"

#include <charconv>
#include <cstring>

#include "codecs/CodingTable.h"
#include "common/Phonebook.h"
#include "ui/destinations/DestinationFormats.h"
#include "ui/pages/PageTraits.h"

namespace {

// Receives the names the phonebook would put in a combo box, so they can be returned as a plain
// vector.
class CNameCollector : public IPhonebookComboBox {
public:
    void ResetContent() override { names.clear(); }
    void AddString(const char* name) override { names.emplace_back(name); }
    std::vector<std::string> names;
};

// A full field may have no terminator; strnlen bounds the read to the field's size.
std::string NameOf(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

}  // namespace

void CDestinationLogic::Load(CPhonebook* phonebook, const PhonebookEntry* entry) {
    m_phonebook = phonebook;
    // Settings are read before LoadDefaults so the defaults can come from them.
    ReadSettings();
    // Reset first so no field of a previously loaded entry survives into a new one.
    m_entry = PhonebookEntry();
    m_loadedName.clear();
    if (entry) {
        m_entry = *entry;
        m_loadedName = NameOf(entry->name, sizeof(entry->name));
    } else {
        LoadDefaults();
    }
    // Forced to the dialog's kind, even for a loaded entry that says otherwise.
    m_entry.connection.kind = Kind();
    // The same destination when the reconnect names this entry, or nothing.
    m_sameDestination = m_entry.reconnectName[0] == '\0' ||
                        (m_entry.reconnectKind == m_entry.connection.kind &&
                         NameOf(m_entry.reconnectName, sizeof(m_entry.reconnectName)) == m_loadedName);
    Loaded();
}

void CDestinationLogic::SetName(const std::string& name) { CopyText(m_entry.name, sizeof(m_entry.name), name); }

void CDestinationLogic::SetReconnectKind(int kind) {
    // A kind that IsReconnectTarget rejects becomes the subclass's default kind.
    m_entry.reconnectKind = IsReconnectTarget(kind) ? kind : DefaultReconnectKind();
}

void CDestinationLogic::SetReconnectName(const std::string& name) {
    CopyText(m_entry.reconnectName, sizeof(m_entry.reconnectName), name);
}

std::vector<std::string> CDestinationLogic::ReconnectChoices() {
    // Normalises the kind first so the phonebook is asked for a kind auto reconnect can dial.
    SetReconnectKind(m_entry.reconnectKind);
    CNameCollector names;
    if (m_phonebook) m_phonebook->FillComboBox(&names, m_entry.reconnectKind);
    const std::string current = NameOf(m_entry.reconnectName, sizeof(m_entry.reconnectName));
    bool found = false;
    for (const std::string& name : names.names) found = found || name == current;
    // A name not among the listed entries, e.g. left over after the kind changed, is cleared so OK
    // refuses until one is chosen.
    if (!found) m_entry.reconnectName[0] = '\0';
    return names.names;
}

DestinationRefusal CDestinationLogic::CheckName(int emptyLine, int usedLine, int nameId) const {
    if (m_entry.name[0] == '\0') return {emptyLine, "Please fill in the name field", nameId};
    // The phonebook is asked only when the name differs from the loaded one, so re-saving an entry
    // under its own name is not refused.
    if (m_phonebook && NameOf(m_entry.name, sizeof(m_entry.name)) != m_loadedName && m_phonebook->IsNameUsed(m_entry))
        return {usedLine, "The name is already used. Please specify a new name.", nameId};
    return {};
}

DestinationRefusal CDestinationLogic::CheckReconnect(int line) {
    if (!m_entry.autoReconnect) return {};
    // Same destination: the reconnect kind and name are pointed at this entry just before the
    // empty-name test.
    if (m_sameDestination) {
        m_entry.reconnectKind = Kind();
        std::memcpy(m_entry.reconnectName, m_entry.name, sizeof(m_entry.name));
        m_entry.reconnectName[sizeof(m_entry.name)] = '\0';
    }
    if (m_entry.reconnectName[0] == '\0') return {line, "Please select an auto reconnect destination", 0};
    return {};
}

void CDestinationLogic::CopyText(char* field, size_t size, const std::string& text) {
    // Truncates to size - 1 characters and zero-fills the rest; e.g. size 8 and "abcdefghij" store
    // "abcdefg" plus one zero.
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, size - n);
}

DestinationRefusal CDestinationLogic::CheckAddressAndPort(const std::string& address, const std::string& portText,
                                                         bool useDefault, int defaultPort, int missingLine,
                                                         int rangeLine, int portId) {
    // The address is stored before the port is checked, so it stays in the working entry even when
    // the port is refused.
    CopyText(m_entry.connection.address, sizeof(m_entry.connection.address), address);
    int port = defaultPort;
    if (!useDefault) {
        port = 0;
        const char* first = portText.data();
        const char* last = first + portText.size();
        while (first != last && *first == ' ') ++first;
        while (last != first && last[-1] == ' ') --last;
        if (first != last) {
            const auto [end, ec] = std::from_chars(first, last, port);
            // from_chars must consume every character, so "80x" is refused. "0" passes this test
            // but is then refused as missing.
            if (ec != std::errc() || end != last || port < 0 || port > 65535)
                return {rangeLine, "The port number must lie between 1 and 65535", portId};
        }
    }
    m_entry.connection.port = port;
    if (port == 0 || m_entry.connection.address[0] == '\0')
        return {missingLine, "Please fill in both the address and the port number", 0};
    return {};
}

DestinationRefusal CDestinationLogic::CheckFormat(int bitRateLine, int sampleRateLine) {
    AudioFormat& f = m_entry.format;
    const CodingDescriptor* row = FindCoding(f.codingType);
    // Only a coding framed as MPEG that has a bit-rate list needs the operator's choice; any other
    // coding gets its bit rate derived here.
    const bool mpeg = row != nullptr && row->mpegFramed && row->offer.bitRates != nullptr;
    if (mpeg && f.bitRate == -1) return {bitRateLine, "Please select a bitrate", 0};
    if (!mpeg) f.bitRate = BitRateOnOk(f);
    if (f.sampleRate == -1) return {sampleRateLine, "Please select a samplerate", 0};
    return {};
}
