/*
 * Lists the mixer lines a recording can come from. It reads the item names of the destination's
 * selector control, then picks the source lines the selector names, falling back to the lines that
 * have a volume control.
 */
#include "ui/RecordingLines.h"

#include <algorithm>
#include <cstring>

#include "audio/MixerControl.h"

RecordingSelector RecordingSelectorOf(const CMixerControl& mixer) {
    RecordingSelector selector;
    int destination = -1;
    char name[40];
    // Any failed query returns the selector as default-built, with no items.
    if (!mixer.GetLineInfo(0, &destination, name, kMixerSelector)) return selector;
    const int id = mixer.GetControlId(destination, kMixerSelector);
    const int items = mixer.GetControlItems(destination, kMixerSelector);
    if (id < 0 || items <= 0) return selector;
    std::vector<MIXERCONTROLDETAILS_LISTTEXTA> texts(static_cast<size_t>(items));
    if (!mixer.GetItemTexts(id, texts.data(), items)) return selector;
    selector.controlId = id;
    for (const MIXERCONTROLDETAILS_LISTTEXTA& text : texts)
        selector.items.emplace_back(text.szName, strnlen(text.szName, sizeof text.szName));
    return selector;
}

std::vector<MixerLineName> RecordingLines(const CMixerControl& mixer) {
    const RecordingSelector selector = RecordingSelectorOf(mixer);
    std::vector<MixerLineName> chosen, levelled;
    // Index 0 is the destination itself, so source lines start at 1.
    for (int index = 1; index < mixer.GetLineCount(); ++index) {
        int lineId = -1;
        char name[40];
        if (!mixer.GetLineInfo(index, &lineId, name, -1)) continue;
        // An exact, case-sensitive match against the selector's item names.
        const bool selectable = std::find(selector.items.begin(), selector.items.end(), name) != selector.items.end();
        if (selectable) chosen.push_back({index, lineId, name});
        if (mixer.GetControlId(lineId, kMixerVolume) >= 0) levelled.push_back({index, lineId, name});
    }
    return chosen.empty() ? levelled : chosen;
}
