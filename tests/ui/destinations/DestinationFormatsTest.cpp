/*
 * Checks UpdateFormatLists, which fills the bit-rate, sample-rate and mode lists of the Network or
 * Multicast dialog for an AudioFormat and moves the format's own values into those lists. It also
 * checks the mapping between codings and compression indices, and BitRateOnOk. Most tests build a
 * format with TestFormat, pass it by reference to UpdateFormatLists, and then compare both the
 * returned FormatLists and the changed format. The first test sweeps every mix of coding, bit
 * rate, sample rate and mode. It checks that lists and values agree and that a second call moves
 * nothing.
 */
#include "ui/destinations/DestinationFormats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "common/Codes.h"
#include "support/TestFormat.h"

namespace {

// Linear search over the list, so an empty list always gives false.
bool Has(const std::vector<int>& list, int value) { return std::find(list.begin(), list.end(), value) != list.end(); }

// Bit rates in kbit/s, multiplied by 1000 where used. These 19 values match the 19-entry Layer II
// list checked in BitRateListsPerCoding; Layer III lacks only 384.
const std::vector<int> kAllKbps = {8,   16,  24,  32,  40,  48,  56,  64,  80, 96,
                                   112, 128, 144, 160, 192, 224, 256, 320, 384};
// Includes 15754 and 31508, the apt-X rates used in the ISDN tests, so the sweep also starts from
// rates that the MPEG and PCM lists must replace.
const std::vector<int> kRates = {8000, 15754, 16000, 22050, 24000, 31508, 32000, 44100, 48000};
// Mode codes passed straight into deviceMode. Not every list holds all five, so the sweep
// exercises replacement of a mode.
const std::vector<int> kModes = {10, 11, 20, 21, 22};
// Codings the combos offer. G.711 and G.722 have their own tests below.
const std::vector<int> kCodings = {CODING_PCM, CODING_MPEG_L3, CODING_MPEG_L2, CODING_APTX, CODING_APTX_ENH};

// Whatever the dialog starts from, its values end in its lists (or -1), and
// a second update changes nothing: the lists and the values agree.
TEST(DestinationFormatsTest, EveryCodingRateAndModeSettlesInItsLists) {
    // 2 dialogs × 5 codings × 19 bit rates × 9 sample rates × 5 modes gives 8550 cases.
    for (FormatDialog dialog : {FormatDialog::Network, FormatDialog::Multicast}) {
        for (int coding : kCodings) {
            for (int kbps : kAllKbps) {
                for (int rate : kRates) {
                    for (int mode : kModes) {
                        // Without the trace, a failure inside the nested loops would not say which
                        // combination broke.
                        SCOPED_TRACE(testing::Message() << "coding " << coding << " " << kbps << " kbps " << rate
                                                        << " Hz mode " << mode);
                        // The format stores bit/s: 128 kbit/s becomes 128000.
                        AudioFormat f = TestFormat(coding, kbps * 1000, rate, mode);
                        const FormatLists lists = UpdateFormatLists(f, dialog);
                        const bool mpeg = coding == CODING_MPEG_L2 || coding == CODING_MPEG_L3;
                        // Only the two MPEG layers enable the bit-rate combo.
                        EXPECT_EQ(lists.bitRatesEnabled, mpeg);
                        // For MPEG the chosen bit rate must have been pulled into its list. For
                        // other codings the bit rate is not checked.
                        EXPECT_TRUE(!mpeg || Has(lists.bitRates, f.bitRate));
                        EXPECT_TRUE(f.sampleRate == -1 || Has(lists.sampleRates, f.sampleRate));
                        EXPECT_TRUE(f.deviceMode == -1 || Has(lists.modes, f.deviceMode));
                        // Whatever the coding and rate, the mode list is never left without both
                        // mono and stereo.
                        EXPECT_TRUE(Has(lists.modes, DEVICEMODE_MONO) || Has(lists.modes, DEVICEMODE_STEREO));
                        // A settled format fed in again must come back unchanged with the same
                        // mode list. This is the idempotence the test's name claims.
                        AudioFormat again = f;
                        const FormatLists second = UpdateFormatLists(again, dialog);
                        EXPECT_EQ(again.bitRate, f.bitRate);
                        EXPECT_EQ(again.sampleRate, f.sampleRate);
                        EXPECT_EQ(again.deviceMode, f.deviceMode);
                        EXPECT_EQ(second.modes, lists.modes);
                    }
                }
            }
        }
    }
}

// The sample rates of MPEG by bit rate, in the Network / IP dialog's order.
TEST(DestinationFormatsTest, MpegSampleRatesFollowTheBitRate) {
    // Three lists: "high" is the answer for 192 kbit/s and above, "low" is for the rates in isLow,
    // and "all" is for the rest.
    const std::vector<int> all = {48000, 44100, 32000, 24000, 22050, 16000};
    const std::vector<int> high = {48000, 44100, 32000};
    const std::vector<int> low = {24000, 22050, 16000};
    for (int coding : {CODING_MPEG_L2, CODING_MPEG_L3})
        for (int kbps : kAllKbps) {
            // Layer III has no 384 kbit/s entry, so that rate would be replaced before the sample
            // rates were listed.
            if (coding == CODING_MPEG_L3 && kbps == 384) continue;
            SCOPED_TRACE(testing::Message() << coding << " at " << kbps);
            AudioFormat f = TestFormat(coding, kbps * 1000, 48000, 20);
            const FormatLists lists = UpdateFormatLists(f, FormatDialog::Network);
            // The bit rates that allow only the low sample rates. 40 kbit/s belongs here only for
            // Layer II.
            const bool isLow = kbps == 8 || kbps == 16 || kbps == 24 || kbps == 144 ||
                               (kbps == 40 && coding == CODING_MPEG_L2);
            // Worked cases: 192 gives high, 144 gives low, and 128 gives all six.
            EXPECT_EQ(lists.sampleRates, kbps >= 192 ? high : isLow ? low : all);
        }
}

TEST(DestinationFormatsTest, BitRateListsPerCoding) {
    AudioFormat l2 = TestFormat(CODING_MPEG_L2, 384000, 48000, 21);
    const FormatLists l2Lists = UpdateFormatLists(l2, FormatDialog::Network);
    // The Layer II list matches kAllKbps in bit/s and ends at 384000.
    EXPECT_EQ(l2Lists.bitRates.size(), 19u);
    EXPECT_EQ(l2Lists.bitRates.back(), 384000);
    // Layer III has no 384 kbit/s: coming from Layer II there, 128 is chosen.
    l2.codingType = CODING_MPEG_L3;
    // The same format is reused so the Layer III call starts from 384000, which that list lacks.
    const FormatLists l3Lists = UpdateFormatLists(l2, FormatDialog::Network);
    // That is 19 Layer II rates minus the missing 384.
    EXPECT_EQ(l3Lists.bitRates.size(), 18u);
    EXPECT_EQ(l2.bitRate, 128000);
    // PCM and apt-X show an empty bit-rate list, which matches bitRatesEnabled being false in the
    // sweep.
    for (int coding : {CODING_PCM, CODING_APTX, CODING_APTX_ENH}) {
        AudioFormat f = TestFormat(coding, 128000, 48000, 20);
        EXPECT_TRUE(UpdateFormatLists(f, FormatDialog::Network).bitRates.empty());
    }
}

TEST(DestinationFormatsTest, Layer2ModesAtHighSampleRates) {
    // 384 kbit/s: no mono; a mono entry becomes joint stereo.
    AudioFormat f = TestFormat(CODING_MPEG_L2, 384000, 48000, 10);
    // The mode starts at 10, which the 384 kbit/s list lacks.
    FormatLists lists = UpdateFormatLists(f, FormatDialog::Network);
    EXPECT_EQ(lists.modes, (std::vector<int>{20, 21, 22}));
    EXPECT_EQ(f.deviceMode, DEVICEMODE_JOINT_STEREO);
    // 56 kbit/s at 48000 Hz: mono only.
    f = TestFormat(CODING_MPEG_L2, 56000, 48000, 21);
    lists = UpdateFormatLists(f, FormatDialog::Network);
    EXPECT_EQ(lists.modes, (std::vector<int>{10}));
    EXPECT_EQ(f.deviceMode, DEVICEMODE_MONO);
    // The same rate at a low sample rate keeps every mode.
    f = TestFormat(CODING_MPEG_L2, 56000, 24000, 21);
    // Together with the 48000 Hz case above, this shows the mode list depends on both rates: 56
    // kbit/s offers one mode at 48000 Hz and four at 24000 Hz. The starting mode, which is in the
    // list, is kept.
    EXPECT_EQ(UpdateFormatLists(f, FormatDialog::Network).modes, (std::vector<int>{10, 20, 21, 22}));
    EXPECT_EQ(f.deviceMode, DEVICEMODE_JOINT_STEREO);
}

// The starting modes 21 and 22 are outside the PCM/apt-X list, so the format falls back to stereo.
// A bit rate of 0 is fine because these codings have no bit-rate list.
TEST(DestinationFormatsTest, PcmAndAptxOfferNoJointOrDual) {
    for (int coding : {CODING_PCM, CODING_APTX, CODING_APTX_ENH})
        for (int mode : {21, 22}) {
            AudioFormat f = TestFormat(coding, 0, 32000, mode);
            EXPECT_EQ(UpdateFormatLists(f, FormatDialog::Network).modes, (std::vector<int>{10, 20}));
            EXPECT_EQ(f.deviceMode, DEVICEMODE_STEREO);
        }
}

// The Multicast dialog lists sample rates in ascending order, while the Network dialog lists them
// in descending order, as the MPEG test above shows.
TEST(DestinationFormatsTest, MulticastListsRatesAscending) {
    AudioFormat f = TestFormat(CODING_PCM, 0, 22050, 20);
    EXPECT_EQ(UpdateFormatLists(f, FormatDialog::Multicast).sampleRates,
              (std::vector<int>{16000, 22050, 24000, 32000, 44100, 48000}));
    f = TestFormat(CODING_MPEG_L2, 256000, 44100, 20);
    // At 256 kbit/s only three rates remain, the same set as the ≥192 kbit/s rule in the Network
    // dialog.
    EXPECT_EQ(UpdateFormatLists(f, FormatDialog::Multicast).sampleRates, (std::vector<int>{32000, 44100, 48000}));
}

TEST(DestinationFormatsTest, G722IsMonoAtItsOwnRateInNetworkDialog) {
    AudioFormat f = TestFormat(CODING_G722, 64000, 16000, 20);
    const FormatLists lists = UpdateFormatLists(f, FormatDialog::Network);
    // G.722 offers a single bit rate and a single mode. Its sample-rate list holds four rates, yet
    // the format keeps 16000.
    EXPECT_EQ(lists.bitRates, (std::vector<int>{64000}));
    EXPECT_EQ(lists.sampleRates, (std::vector<int>{48000, 32000, 24000, 16000}));
    EXPECT_EQ(lists.modes, (std::vector<int>{10}));
    EXPECT_EQ(f.bitRate, 64000);
    EXPECT_EQ(f.sampleRate, 16000);
    EXPECT_EQ(f.deviceMode, DEVICEMODE_MONO);
}

// A coding the dialog's combo does not offer is shown as stored and kept.
TEST(DestinationFormatsTest, CodingTheComboLacksIsKept) {
    // Both G.711 codings are run through the Network dialog and G.722 through the Multicast
    // dialog; neither combo offers these codings.
    const AudioFormat cases[] = {TestFormat(CODING_G711_ALAW, 64000, 8000, 10), TestFormat(CODING_G711_ULAW, 64000, 8000, 10),
                                 TestFormat(CODING_G722, 128000, 16000, 20)};
    for (AudioFormat f : cases) {
        const AudioFormat before = f;
        const FormatDialog dialog = f.codingType == CODING_G722 ? FormatDialog::Multicast : FormatDialog::Network;
        const FormatLists lists = UpdateFormatLists(f, dialog);
        // -1 means the coding has no entry in the compression combo.
        EXPECT_EQ(CompressionIndexOfCodingType(f.codingType), -1);
        EXPECT_EQ(f.bitRate, before.bitRate);
        EXPECT_EQ(f.sampleRate, before.sampleRate);
        EXPECT_EQ(f.deviceMode, before.deviceMode);
        // The sample-rate list holds only the stored rate, so the combo can still display it.
        EXPECT_EQ(lists.sampleRates, std::vector<int>{before.sampleRate});
        // For these codings BitRateOnOk returns the stored bit rate unchanged.
        EXPECT_EQ(BitRateOnOk(f), before.bitRate);
    }
}

TEST(DestinationFormatsTest, CompressionIndexRoundTrips) {
    // Indices 0 to 4 map to a coding and back again. 5 and -1 fall outside and map to -1.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(CompressionIndexOfCodingType(CodingTypeOfCompressionIndex(i)), i);
    EXPECT_EQ(CodingTypeOfCompressionIndex(5), -1);
    EXPECT_EQ(CodingTypeOfCompressionIndex(-1), -1);
}

TEST(DestinationFormatsTest, BitRateStoredOnOk) {
    // PCM derives its rate from the sample rate: 48000 × 16 bits × 2 channels = 1536000.
    EXPECT_EQ(BitRateOnOk(TestFormat(CODING_PCM, 0, 48000, 20)), 48000 * 16 * 2);
    // The apt-X results depend on rate and mode, not on the stored 0. MPEG keeps its chosen
    // 192000.
    EXPECT_EQ(BitRateOnOk(TestFormat(CODING_APTX, 0, 32000, 20)), 256000);
    EXPECT_EQ(BitRateOnOk(TestFormat(CODING_APTX_ENH, 0, 15754, 10)), 64000);
    EXPECT_EQ(BitRateOnOk(TestFormat(CODING_APTX, 0, 31508, 20)), 256000);
    EXPECT_EQ(BitRateOnOk(TestFormat(CODING_MPEG_L3, 192000, 48000, 20)), 192000);
}

}  // namespace
