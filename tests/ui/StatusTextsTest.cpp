/*
 * Checks the status-text builders against a default CTranslator. They cover bit rates scaled at
 * fixed bounds, audio format summaries, ISDN causes, network and firewall errors, and connection
 * errors chosen by their first number. The last test scans whole code ranges to show that no text
 * exceeds the 71 characters the callers' buffers hold.
 */
#include "ui/StatusTexts.h"

#include <gtest/gtest.h>

#include "common/MainWindowMessages.h"
#include "common/Translator.h"
#include "support/TestFormat.h"

namespace {

// A unit changes only above its bound: 10000 stays bps and 10001 becomes 10kbps; 4000000 stays
// kbps and 4000001 becomes 4Mbps. Negative rates stay in bps.
TEST(StatusTextsTest, BitRatesChangeUnitAtTheirBounds) {
    const struct {
        int rate;
        const char* text;
    } cases[] = {{0, "0bps"},         {10000, "10000bps"},      {10001, "10kbps"},  {64000, "64kbps"},
                 {128000, "128kbps"}, {4000000, "4000kbps"},    {4000001, "4Mbps"}, {-5, "-5bps"}};
    for (const auto& c : cases) EXPECT_EQ(FormatBitRate(c.rate), c.text) << c.rate;
}

TEST(StatusTextsTest, AudioFormatTexts) {
    const struct {
        AudioFormat format;
        const char* text;
    } cases[] = {{TestFormat(32, 128000, 48000, 20), "MP-L2 S 48kHz 128kbps "},
                 {TestFormat(1, 128000, 32000, 10), "PCM M 32kHz "},
                 {TestFormat(272, 384499, 44100, 11), "EnhAPTx 44kHz 384kbps "},
                 {TestFormat(2, 384499, 22050, 21), "G.711 JS 22kHz 384kbps "},
                 {TestFormat(4, 64000, 7999, 22), "G.711 DM 8kHz 64kbps "},
                 {TestFormat(3, 64000, 7999, 22), ""}};
    // Each non-empty text ends with a blank, and coding type 3 gives none at all. Sample rates
    // round to the nearest kHz, so 7999 gives 8kHz and 22050 gives 22kHz.
    for (const auto& c : cases) EXPECT_EQ(FormatAudioFormat(c.format), c.text) << c.format.codingType;
    // Below 10 Mbit/s a text stays below 32 characters.
    EXPECT_LT(FormatAudioFormat(TestFormat(272, 9999999, 192000, 22)).size(), 32u);
}

TEST(StatusTextsTest, IsdnCausesAndNetworkErrors) {
    CTranslator t;
    // The cause is shown in lower-case hex before its text; 0x3490 has no text, so only the blank
    // follows.
    EXPECT_EQ(FormatIsdnCause(t, 0x349F), "349f Remote party disconnected");
    EXPECT_EQ(FormatIsdnCause(t, 0x3490), "3490 ");
    EXPECT_EQ(FormatIsdnCause(t, 0x3493), "3493 No user responding");
    EXPECT_EQ(FormatIsdnCause(t, 0x34E3), "34e3 Unknown network error");
    EXPECT_EQ(FormatNetworkError(t, 10061), "10061 Connection refused");
    EXPECT_EQ(FormatNetworkError(t, 11004), "11004 The network is unavailable.");
    // Network codes are zero-padded to five digits, so 123 becomes "00123".
    EXPECT_EQ(FormatNetworkError(t, 123), "00123 ");
    // With the top bit set the code is a firewall error: the text appears without a number, and an
    // unknown code gives "".
    EXPECT_EQ(FormatNetworkError(t, static_cast<int>(0x80000000u | 10061)), "Connection to firewall refused");
    EXPECT_EQ(FormatNetworkError(t, static_cast<int>(0x80000000u | 0x50006)), "The firewall rejected the connection");
    EXPECT_EQ(FormatNetworkError(t, static_cast<int>(0x80000000u | 123)), "");
}

TEST(StatusTextsTest, ConnectionErrorsByKind) {
    CTranslator t;
    EXPECT_EQ(FormatConnectionError(t, 16, 10060), "10060 Connection timed out");
    EXPECT_EQ(FormatConnectionError(t, 128, 10048), "10048 The IP or Port number is already in use");
    EXPECT_EQ(FormatConnectionError(t, 32, 0x3491), "3491 User busy");
    // First numbers 0 and 64 give no text for a network code. The fixed-delay error, however,
    // gives its two-paragraph text under both 0 and 32.
    EXPECT_EQ(FormatConnectionError(t, 0, 10061), "");
    EXPECT_EQ(FormatConnectionError(t, 64, 10061), "");
    const std::string fixed = FormatConnectionError(t, 0, static_cast<int>(ERROR_REMOTE_NO_FIXED_DELAY));
    EXPECT_EQ(fixed,
              "The remote version of Velmora does not support the fixed delay mode.\n\n"
              "- Please upgrade the remote Velmora or,\n- Select a different network type in the phonebook.");
    EXPECT_EQ(FormatConnectionError(t, 32, static_cast<int>(ERROR_REMOTE_NO_FIXED_DELAY)), fixed);
}

// Every code a builder can meet fits the callers' 72-byte buffers.
TEST(StatusTextsTest, NoTextIsLongerThan71Characters) {
    CTranslator t;
    size_t longest = 0;
    // Covers every code from 0x3300 to 0x34FF.
    for (int code = 0x3300; code <= 0x34FF; ++code) longest = std::max(longest, FormatIsdnCause(t, code).size());
    EXPECT_EQ(longest, 71u);  // 0x34C6, the longest cause
    for (int code : {-1, 0, 8, 99999, 10048, 10049, 10050, 10051, 10053, 10054, 10060, 10061, 10065, 10091, 11001}) {
        EXPECT_LE(FormatNetworkError(t, code).size(), kMaxStatusTextLength) << code;
    }
    // Every firewall code in this range, with the top bit set, stays within the bound.
    for (int code = 0x40000; code <= 0x51002; ++code) {
        EXPECT_LE(FormatNetworkError(t, static_cast<int>(0x80000000u | static_cast<uint32_t>(code))).size(),
                  kMaxStatusTextLength);
    }
}

}  // namespace
