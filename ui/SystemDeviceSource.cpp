/*
 * Lists the system's audio devices for the UI: wave devices, the recording lines of a wave input's
 * mixer, endpoints, ASIO drivers and their channels. Each list is built fresh on every call from
 * its enumerator, with names read into 256-byte buffers. The ASIO device is created once per
 * object, on first use. If driver enumeration fails, every ASIO call answers nullopt or false for
 * the rest of the object's life. Calls about one driver select it, open it, do their work and
 * close it again.
 */
#include "ui/SystemDeviceSource.h"

#include "audio/AsioDevice.h"
#include "audio/EndpointEnum.h"
#include "audio/MixerControl.h"
#include "audio/WaveDeviceInfo.h"
#include "platform/WaveApi.h"
#include "ui/RecordingLines.h"

namespace {
constexpr int kNameBytes = 256;
}

// Each dialog and each naming of the devices in use sees the devices of now.
CSystemDeviceSource::CSystemDeviceSource() { WaveRescanDevices(); }
CSystemDeviceSource::~CSystemDeviceSource() = default;

std::vector<DeviceName> CSystemDeviceSource::WaveDevices(int direction) {
    std::vector<DeviceName> devices;
    const CWaveDeviceInfo info(direction);
    const int count = info.GetDeviceCount();
    for (int id = 0; id < count; ++id) {
        char name[kNameBytes];
        // A device is skipped if it fails the format check or its name cannot be read, but the
        // others keep their own ids, so the ids may have gaps.
        if (!info.SupportsFormat(id) || !info.GetDeviceName(id, name, kNameBytes)) continue;
        devices.push_back({id, name});
    }
    return devices;
}

std::vector<MixerLineName> CSystemDeviceSource::WaveInputLines(int device) {
    CMixerControl mixer;
    // A mixer that fails to open yields an empty list, the same as one without recording lines.
    if (!mixer.Open(device, 1, nullptr)) return {};
    return RecordingLines(mixer);
}

std::vector<DeviceName> CSystemDeviceSource::Endpoints(int direction) {
    std::vector<DeviceName> endpoints;
    const CEndpointEnum list(direction);
    const int count = list.GetCount();
    for (int index = 0; index < count; ++index) {
        char name[kNameBytes];
        // The endpoint's index serves as its id, and unreadable names are skipped.
        if (list.GetName(index, name, kNameBytes)) endpoints.push_back({index, name});
    }
    return endpoints;
}

CAsioDevice* CSystemDeviceSource::Asio() {
    // The flag is set before enumerating, so a failed enumeration is never retried.
    if (!m_asioRead) {
        m_asioRead = true;
        m_asio = std::make_unique<CAsioDevice>();
        if (!m_asio->EnumerateDrivers()) m_asio.reset();
    }
    return m_asio.get();
}

std::optional<std::vector<DeviceName>> CSystemDeviceSource::AsioDrivers() {
    CAsioDevice* asio = Asio();
    if (!asio) return std::nullopt;
    std::vector<DeviceName> drivers;
    for (int index = 0; index < asio->GetDriverCount(); ++index) {
        char name[kNameBytes];
        if (asio->GetDriverName(index, name, kNameBytes)) drivers.push_back({index, name});
    }
    return drivers;
}

std::optional<std::vector<std::string>> CSystemDeviceSource::AsioChannels(int driver, int direction) {
    CAsioDevice* asio = Asio();
    if (!asio) return std::nullopt;
    asio->SelectDriver(driver, 0, 0);
    if (!asio->Open(nullptr, 1)) {
        // Closed even after a failed open, leaving the device closed whichever way the call ends.
        asio->Close();
        return std::nullopt;
    }
    std::vector<std::string> names;
    const int count = asio->GetChannelCount(direction);
    for (int channel = 0; channel < count; ++channel) {
        char name[kNameBytes];
        // An unreadable channel name becomes an empty string, so each name's position still equals
        // its channel number.
        names.emplace_back(asio->GetChannelName(channel, direction, name, kNameBytes) ? name : "");
    }
    asio->Close();
    return names;
}

// Answers false for every driver.
bool CSystemDeviceSource::AsioHasControlPanel(int driver) {
    (void)driver;
    return false;  // neither the JACK nor the virtual drivers have a window of their own
}

bool CSystemDeviceSource::ShowAsioControlPanel(int driver) {
    CAsioDevice* asio = Asio();
    if (!asio) return false;
    asio->SelectDriver(driver, 0, 0);
    if (!asio->Open(nullptr, 0)) {
        asio->Close();
        return false;
    }
    // Any nonzero result from ShowControlPanel counts as shown.
    const bool shown = asio->ShowControlPanel() != 0;
    asio->Close();
    return shown;
}
