/*
 * Turns a stored audio format into the lists a format dialog offers (bit rates, sample rates and
 * device modes), using the coding table's offer for the format's coding type. A value the lists do
 * not hold becomes -1, so the dialog shows no choice for it. UpdateFormatLists takes the format by
 * reference and may rewrite it, except for a coding the dialog does not offer, which comes back as
 * one-item lists of its stored values. The file also maps coding types to and from compression
 * indices.
 */
#include "ui/destinations/DestinationFormats.h"

#include <algorithm>

#include "codecs/CodingTable.h"

namespace {

bool Contains(const std::vector<int>& list, int value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// A null row (unknown coding type) is never offered; otherwise a listed compression index, or on
// the Network dialog only, the unlistedOnNetwork flag, makes it offered.
bool IsOffered(const CodingDescriptor* row, FormatDialog dialog) {
    return row != nullptr && (row->offer.compressionIndex >= 0 ||
                              (row->offer.unlistedOnNetwork && dialog == FormatDialog::Network));
}

void FillBitRates(const CodingDescriptor& row, AudioFormat& f, FormatLists& lists) {
    // Without a rate generator the bit-rate list stays empty and f.bitRate is left as stored.
    if (!row.offer.bitRates) return;  // the rate is derived on OK
    lists.bitRatesEnabled = true;
    row.offer.bitRates(f, lists.bitRates);
    // The list shows whole kbit/s: a rate matches its item by kbit/s.
    const int shown = f.bitRate / 1000 * 1000;
    if (Contains(lists.bitRates, shown))
        f.bitRate = shown;
    else if (Contains(lists.bitRates, 128000))
        f.bitRate = 128000;
    else
        f.bitRate = -1;
}

void FillSampleRates(const CodingDescriptor& row, AudioFormat& f, FormatDialog dialog, FormatLists& lists) {
    if (row.offer.sampleRates) {
        const std::span<const int> rates = row.offer.sampleRates(f);
        // The Network dialog takes the offer's order; the others take it reversed.
        if (dialog == FormatDialog::Network)
            lists.sampleRates.insert(lists.sampleRates.end(), rates.begin(), rates.end());
        else
            lists.sampleRates.insert(lists.sampleRates.end(), rates.rbegin(),
                                     rates.rend());  // ascending there
    }
    // With no sample-rate generator the list is empty, so any stored rate becomes -1.
    if (!Contains(lists.sampleRates, f.sampleRate)) f.sampleRate = -1;
}

void FillModes(const CodingDescriptor& row, AudioFormat& f, FormatLists& lists) {
    const ModeOffer offer = row.offer.modes ? row.offer.modes(f) : ModeOffer();
    if (offer.mono) lists.modes.push_back(DEVICEMODE_MONO);
    if (offer.stereo) lists.modes.push_back(DEVICEMODE_STEREO);
    // Joint stereo and dual mono are offered or withheld together.
    if (offer.jointAndDual) {
        lists.modes.push_back(DEVICEMODE_JOINT_STEREO);
        lists.modes.push_back(DEVICEMODE_DUAL_MONO);
    }
    if (!Contains(lists.modes, f.deviceMode)) f.deviceMode = -1;
}

}  // namespace

// Linear search in which the first row with the index wins; a negative index returns -1 without
// searching.
int CodingTypeOfCompressionIndex(int index) {
    if (index < 0) return -1;
    for (const CodingDescriptor& row : CodingTable())
        if (row.offer.compressionIndex == index) return row.codingType;
    return -1;
}

int CompressionIndexOfCodingType(int codingType) {
    const CodingDescriptor* row = FindCoding(codingType);
    // The row's own index may itself be negative, meaning not listed.
    return row == nullptr ? -1 : row->offer.compressionIndex;
}

FormatLists UpdateFormatLists(AudioFormat& format, FormatDialog dialog) {
    FormatLists lists;
    const CodingDescriptor* row = FindCoding(format.codingType);
    if (!IsOffered(row, dialog)) {
        // Shown as stored and kept: nothing here may rewrite an entry the
        // operator did not touch.
        lists.bitRatesEnabled = false;
        lists.bitRates = {format.bitRate};
        lists.sampleRates = {format.sampleRate};
        lists.modes = {format.deviceMode};
        return lists;
    }
    // Order matters: each later generator sees the format already adjusted by the earlier fills,
    // e.g. the sample-rate offer receives the corrected bit rate.
    FillBitRates(*row, format, lists);
    FillSampleRates(*row, format, dialog, lists);
    FillModes(*row, format, lists);
    return lists;
}

int BitRateOnOk(const AudioFormat& format) { return DerivedBitRate(format); }
