#pragma once
// The text a call ends with when its sound device, or the server behind it,
// went away during the call: it names the device as the lists show it.
#include <string>

class CTranslator;

// Line of the messages section that holds the text.
constexpr int kDeviceLostLine = 202;

std::string DeviceLostText(const std::string& deviceName, const CTranslator& translator);
