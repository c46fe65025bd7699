/*
 * Builds the lost-device text from the translator's error section; an empty device name is shown
 * as "?".
 */
#include "audio/DeviceLoss.h"

#include "common/Translator.h"

std::string DeviceLostText(const std::string& deviceName, const CTranslator& translator) {
    return translator.FormatSectionText(CTranslator::kErrorSection, kDeviceLostLine,
                                        "The sound device \"%s\" was lost during the call.",
                                        deviceName.empty() ? "?" : deviceName.c_str());
}
