/*
 * Builds the device list from CDeviceSource and the stored settings, and writes a chosen entry
 * back into the settings. Fill clears its state, then, by direction and stored interface kind,
 * calls AddWave, AddEndpoints and AddAsio, which pass each entry through Add with a flag saying
 * whether it is the stored choice. The list is then sorted by text, and the entry whose text
 * matches that choice is selected. The entry text is also the record Store reads back through
 * Parse, so the Format functions and Parse must agree on the letter, tab and slash layout.
 */
#include "ui/SelectDeviceLogic.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "common/Settings.h"
#include "ui/DeviceSource.h"

namespace {
// The interface kinds read with GetAudioInterface and written with SetAudioInterface.
constexpr int kWave = 1, kAsio = 2, kEndpoint = 3;
}

// Example: driver 2, channel 4 and the names "Drv" and "In 5" give "ASIO\t2/4\tDrv (In 5)", which
// Parse reads back as 'A', 2, 4.
std::string CSelectDeviceLogic::FormatAsio(int driver, int channel, const std::string& driverName,
                                           const std::string& channelName) {
    return "ASIO\t" + std::to_string(driver) + "/" + std::to_string(channel) + "\t" + driverName + " (" +
           channelName + ")";
}

std::string CSelectDeviceLogic::FormatWaveLine(int device, int line, const std::string& deviceName,
                                               const std::string& lineName) {
    return "WAVE\t" + std::to_string(device) + "/" + std::to_string(line) + "\t" + deviceName + " - " + lineName;
}

// Whole-device entries always carry 0 as the second number.
std::string CSelectDeviceLogic::FormatWave(int device, const std::string& deviceName) {
    return "WAVE\t" + std::to_string(device) + "/0\t" + deviceName;
}

std::vector<std::string> CSelectDeviceLogic::DisplayColumns(const DeviceEntry& entry) {
    // Example: "WAVE\t1/3\tCard - Mic" gives the device column "Card - Mic"; a text with fewer
    // than two tabs gives an empty column.
    size_t at = entry.text.find('\t');
    at = at == std::string::npos ? std::string::npos : entry.text.find('\t', at + 1);
    std::string device = at == std::string::npos ? std::string() : entry.text.substr(at + 1);
    while (!device.empty() && device.back() == ' ') device.pop_back();
    switch (entry.kind) {
    // The pair is shown 1-based, so a second number of 4 shows "5 + 6".
    case 'A': return {"ASIO", std::to_string(entry.second + 1) + " + " + std::to_string(entry.second + 2), device};
    case 'C': return {"Endpoint", "", device};
    default: return {"WAVE", "", device};
    }
}

std::string CSelectDeviceLogic::FormatEndpoint(int endpoint, const std::string& name) {
    return "CoreAudio\t" + std::to_string(endpoint) + "/0\t" + name + " ";
}

// Reads only the first letter and the two numbers; the name is ignored, and lineId and text are
// left untouched. On a false return entry is unchanged, because it is assigned only at the end.
// Example: "WAVE\t1/3\tx" gives 'W', 1, 3.
bool CSelectDeviceLogic::Parse(const std::string& text, DeviceEntry& entry) {
    if (text.empty() || (text[0] != 'A' && text[0] != 'W' && text[0] != 'C')) return false;
    const size_t tab = text.find('\t');
    if (tab == std::string::npos || tab + 1 >= text.size()) return false;
    const char* p = text.data() + tab + 1;
    const char* end = text.data() + text.size();
    int a = 0, b = 0;
    auto first = std::from_chars(p, end, a);
    // The slash must follow the first number directly, so "WAVE\t1 /3" fails.
    if (first.ec != std::errc() || first.ptr == end || *first.ptr != '/') return false;
    auto second = std::from_chars(first.ptr + 1, end, b);
    if (second.ec != std::errc()) return false;
    entry.kind = text[0];
    entry.first = a;
    entry.second = b;
    return true;
}

void CSelectDeviceLogic::Fill() {
    m_entries.clear();
    m_selection = -1;
    m_chosen.clear();
    const int interfaceKind = m_settings.GetAudioInterface();
    // Input lists the devices of every interface whatever the stored kind; output lists only the
    // stored interface's devices, and an unknown kind lists none but still records whether ASIO
    // drivers exist.
    if (m_direction == kInput) {
        AddWave(interfaceKind);
        AddEndpoints(interfaceKind);
        AddAsio(interfaceKind, false);
    } else if (interfaceKind == kWave) {
        AddWave(interfaceKind);
    } else if (interfaceKind == kAsio) {
        AddAsio(interfaceKind, true);
    } else if (interfaceKind == kEndpoint) {
        AddEndpoints(interfaceKind);
    } else {
        m_hasAsio = m_source.AsioDrivers().has_value();
    }
    // Each text starts with the interface word, so ASIO entries come first, then endpoints, then
    // WAVE. Numbers compare as text, so "ASIO\t10/0" sorts before "ASIO\t2/0", and the stable sort
    // keeps insertion order among equal texts.
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const DeviceEntry& x, const DeviceEntry& y) { return x.text < y.text; });
    // If several entries share the chosen text, the last one after sorting is selected.
    for (size_t i = 0; i < m_entries.size() && !m_chosen.empty(); ++i)
        if (m_entries[i].text == m_chosen) m_selection = static_cast<int>(i);
}

void CSelectDeviceLogic::Add(DeviceEntry entry, bool chosen) {
    // Only the first entry flagged as chosen is recorded; later flagged entries are still listed.
    if (chosen && m_chosen.empty()) m_chosen = entry.text;
    m_entries.push_back(std::move(entry));
}

void CSelectDeviceLogic::AddWave(int interfaceKind) {
    const bool wave = interfaceKind == kWave;
    // Each output device gets one whole-device entry, chosen when WAVE is the stored interface and
    // the index is the play card.
    if (m_direction == kOutput) {
        for (const DeviceName& device : m_source.WaveDevices(kOutput))
            Add({'W', device.index, 0, -1, FormatWave(device.index, device.name)},
                wave && device.index == m_settings.GetPlayCard());
        return;
    }
    const int card = m_settings.GetRecCard();
    const int input = m_settings.GetRecInput();
    for (const DeviceName& device : m_source.WaveDevices(kInput)) {
        const std::vector<MixerLineName> lines = m_source.WaveInputLines(device.index);
        // A device without recording lines is listed whole with lineId -1, so Store then leaves
        // the stored input line as it is.
        if (lines.empty()) {
            Add({'W', device.index, 0, -1, FormatWave(device.index, device.name)}, wave && device.index == card);
            continue;
        }
        // The entry shows the line's place; the settings keep its id.
        for (const MixerLineName& line : lines)
            Add({'W', device.index, line.index, line.lineId,
                 FormatWaveLine(device.index, line.index, device.name, line.name)},
                wave && device.index == card && line.lineId == input);
    }
}

void CSelectDeviceLogic::AddEndpoints(int interfaceKind) {
    // The stored endpoint index is kept separately for each direction.
    const int stored = m_direction == kInput ? m_settings.GetCoreAudioInput() : m_settings.GetCoreAudioOutput();
    for (const DeviceName& endpoint : m_source.Endpoints(m_direction))
        Add({'C', endpoint.index, 0, -1, FormatEndpoint(endpoint.index, endpoint.name)},
            interfaceKind == kEndpoint && endpoint.index == stored);
}

void CSelectDeviceLogic::AddAsio(int interfaceKind, bool onlyStoredDriver) {
    const auto drivers = m_source.AsioDrivers();
    m_hasAsio = drivers.has_value();
    if (!drivers) return;
    const int card = m_settings.GetASIOCard();
    const int pair = m_direction == kInput ? m_settings.GetASIOInput() : m_settings.GetASIOOutput();
    for (auto driver = drivers->rbegin(); driver != drivers->rend(); ++driver) {
        // For playback only the stored driver's pairs are listed, which is why Store writes no
        // ASIO card for an output choice.
        if (onlyStoredDriver && driver->index != card) continue;
        const auto channels = m_source.AsioChannels(driver->index, m_direction);
        if (!channels) continue;
        // There is one entry per pair, named after its first channel: with 5 channels the entries
        // start at 0, 2 and 4.
        for (size_t channel = 0; channel < channels->size(); channel += 2) {
            const int c = static_cast<int>(channel);
            Add({'A', driver->index, c, -1, FormatAsio(driver->index, c, driver->name, (*channels)[channel])},
                interfaceKind == kAsio && driver->index == card && c == pair);
        }
    }
}

void CSelectDeviceLogic::Select(int index) {
    // Any index out of range, such as -1 from a cleared list, clears the selection.
    m_selection = index >= 0 && index < static_cast<int>(m_entries.size()) ? index : -1;
}

// Writes through the const settings reference, so the method itself stays const; it returns false
// only without a selection or for a text Parse refuses.
bool CSelectDeviceLogic::Store() const {
    if (m_selection < 0) return false;
    const DeviceEntry& chosen = m_entries[static_cast<size_t>(m_selection)];
    DeviceEntry entry;
    if (!Parse(chosen.text, entry)) return false;
    const CSettings& s = m_settings;
    if (m_direction == kInput) {
        switch (entry.kind) {
            // An ASIO input stores the driver and writes the same pair as both the output and the
            // input.
            case 'A':
                s.SetAudioInterface(kAsio);
                s.SetASIOCard(entry.first);
                s.SetASIOOutput(entry.second);
                s.SetASIOInput(entry.second);
                break;
            case 'C': {
                s.SetAudioInterface(kEndpoint);
                s.SetCoreAudioInput(entry.first);
                // Without an endpoint output as well the very next call would
                // have no playback: the first one serves until one is chosen.
                const std::vector<DeviceName> outputs = m_source.Endpoints(kOutput);
                const int output = s.GetCoreAudioOutput();
                const bool listed = std::any_of(outputs.begin(), outputs.end(),
                                                [output](const DeviceName& d) { return d.index == output; });
                if (!listed && !outputs.empty()) s.SetCoreAudioOutput(outputs.front().index);
                break;
            }
            default:
                s.SetAudioInterface(kWave);
                s.SetRecCard(entry.first);
                // The line id, not the line's place, is stored.
                if (chosen.lineId >= 0) s.SetRecInput(chosen.lineId);
                break;
        }
        return true;
    }
    switch (entry.kind) {
        case 'A':
            s.SetAudioInterface(kAsio);
            s.SetASIOOutput(entry.second);
            break;
        case 'C':
            s.SetAudioInterface(kEndpoint);
            s.SetCoreAudioOutput(entry.first);
            break;
        default:
            s.SetAudioInterface(kWave);
            s.SetPlayCard(entry.first);
            break;
    }
    return true;
}

bool CSelectDeviceLogic::PropertiesEnabled() const {
    if (m_selection < 0) return false;
    const DeviceEntry& entry = m_entries[static_cast<size_t>(m_selection)];
    // Only ASIO entries can open a panel, and only when drivers were found on the last fill.
    return entry.kind == 'A' && m_hasAsio && m_source.AsioHasControlPanel(entry.first);
}

std::string CSelectDeviceLogic::PropertiesHint() const {
    if (m_selection < 0 || PropertiesEnabled()) return {};
    switch (m_entries[static_cast<size_t>(m_selection)].kind) {
        case 'A': return "This ASIO driver has no settings window: connect its ports with a JACK patchbay.";
        case 'C': return "The sound server's devices are set up with the server's own tools.";
        default: return {};
    }
}

// The refill resets the selection to the stored choice's entry rather than the one selected
// before; the result says whether the panel was shown.
bool CSelectDeviceLogic::ShowProperties() {
    if (!PropertiesEnabled()) return false;
    const bool shown = m_source.ShowAsioControlPanel(m_entries[static_cast<size_t>(m_selection)].first);
    Fill();
    return shown;
}
