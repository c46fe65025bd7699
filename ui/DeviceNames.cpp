/*
 * Builds the display names of the selected input and output devices from the settings, asking
 * CDeviceSource for the lists of the interface the settings choose. Each interface has its own
 * helper, and DescribeDevices picks one. Lookups go by the stored device index, not by list
 * position, and anything not found leaves that name empty.
 */
#include "ui/DeviceNames.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "common/Codes.h"
#include "common/Settings.h"
#include "ui/DeviceSource.h"

namespace {

std::string NameOf(const std::vector<DeviceName>& list, int index) {
    // Matches the DeviceName's own index field, so a list with gaps still finds the right device.
    const auto it = std::find_if(list.begin(), list.end(), [index](const DeviceName& d) { return d.index == index; });
    return it == list.end() ? std::string() : it->name;
}

DeviceNames Wave(const CSettings& settings, CDeviceSource& source) {
    DeviceNames names;
    const int card = settings.GetRecCard();
    names.input = NameOf(source.WaveDevices(1), card);
    // A recording line is added only when the card itself was found; each line with the stored id
    // and a name appends " - name", for example "Card - Line In", and inputLineId stays -1 unless
    // one matched.
    if (!names.input.empty()) {
        const int lineId = settings.GetRecInput();
        for (const MixerLineName& line : source.WaveInputLines(card)) {
            if (line.lineId != lineId || line.name.empty()) continue;
            names.input += " - " + line.name;
            names.inputLineId = lineId;
        }
    }
    names.output = NameOf(source.WaveDevices(0), settings.GetPlayCard());
    return names;
}

std::string ChannelName(const std::optional<std::vector<std::string>>& channels, int channel) {
    // A driver that did not open (nullopt) or a channel outside its list gives an empty name.
    if (!channels || channel < 0 || channel >= static_cast<int>(channels->size())) return {};
    return (*channels)[static_cast<size_t>(channel)];
}

DeviceNames Asio(const CSettings& settings, CDeviceSource& source, const std::vector<DeviceName>& drivers) {
    DeviceNames names;
    const int card = settings.GetASIOCard();
    const std::string driver = NameOf(drivers, card);
    // An unknown driver leaves both names empty, whatever the channel settings say.
    if (driver.empty()) return names;
    const std::string in = ChannelName(source.AsioChannels(card, 1), settings.GetASIOInput());
    const std::string out = ChannelName(source.AsioChannels(card, 0), settings.GetASIOOutput());
    // Each direction stands alone: a readable input channel with an unreadable output one yields
    // only an input name such as "Driver - Input 1".
    if (!in.empty()) names.input = driver + " - " + in;
    if (!out.empty()) names.output = driver + " - " + out;
    return names;
}

DeviceNames Endpoints(const CSettings& settings, CDeviceSource& source) {
    DeviceNames names;
    names.input = NameOf(source.Endpoints(1), settings.GetCoreAudioInput());
    names.output = NameOf(source.Endpoints(0), settings.GetCoreAudioOutput());
    return names;
}

}  // namespace

DeviceNames DescribeDevices(const CSettings& settings, CDeviceSource& source) {
    switch (settings.GetAudioInterface()) {
    case INTERFACE_WAVE: return Wave(settings, source);
    case INTERFACE_ASIO: {
        // Without any ASIO driver the station falls back on WAVE.
        const std::optional<std::vector<DeviceName>> drivers = source.AsioDrivers();
        // An unreadable driver list is treated the same as an empty one.
        if (!drivers || drivers->empty()) return Wave(settings, source);
        return Asio(settings, source, *drivers);
    }
    case INTERFACE_COREAUDIO: return Endpoints(settings, source);
    // An unknown interface gives empty names and an inputLineId of -1.
    default: return {};
    }
}
