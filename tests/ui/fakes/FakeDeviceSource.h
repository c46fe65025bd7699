#pragma once
#include <optional>
#include <string>
#include <vector>

#include "ui/DeviceSource.h"

// Two WAVE inputs (one with two selector lines, one without a mixer), one
// WAVE output, endpoints both ways and two ASIO drivers, the second of which
// does not open.
class CFakeDeviceSource : public CDeviceSource {
public:
    std::vector<DeviceName> WaveDevices(int direction) override {
        if (direction == 1) return {{0, "Desk"}, {2, "USB Mic"}};
        return {{0, "Desk Out"}};
    }
    std::vector<MixerLineName> WaveInputLines(int device) override {
        if (device == 0) return {{0, 7, "Line"}, {1, 9, "Mic"}};
        return {};
    }
    std::vector<DeviceName> Endpoints(int direction) override {
        if (direction == 1) return {{0, "Monitor of Null"}};
        return {{0, "Null Output"}, {1, "Headphones"}};
    }
    std::optional<std::vector<DeviceName>> AsioDrivers() override {
        if (!asioListed) return std::nullopt;
        return std::vector<DeviceName>{{0, "JACK"}, {1, "Broken"}};
    }
    std::optional<std::vector<std::string>> AsioChannels(int driver, int direction) override {
        if (driver != 0) return std::nullopt;
        std::vector<std::string> names;
        for (int i = 1; i <= (direction == 1 ? 8 : 4); ++i) names.push_back((direction ? "In " : "Out ") + std::to_string(i));
        return names;
    }
    bool AsioHasControlPanel(int) override { return panel; }
    bool ShowAsioControlPanel(int) override {
        ++panelsShown;
        return true;
    }
    bool asioListed = true;
    bool panel = false;
    int panelsShown = 0;
};
