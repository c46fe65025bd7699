#pragma once
// The names of the devices in use, as the pages show them: driver and
// channel, endpoint, or WAVE device with its recording line. A name that
// cannot be read is empty (the page then says that no device is selected).
//
// Threads: the GUI thread.
#include <string>

class CDeviceSource;
class CSettings;

struct DeviceNames {
    std::string input;
    std::string output;
    int inputLineId = -1;  // the WAVE recording line the pages' input level steers
};

DeviceNames DescribeDevices(const CSettings& settings, CDeviceSource& source);
