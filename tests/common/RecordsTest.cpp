/*
 * Checks the byte layout of three stored records against a Python builder written separately, and
 * against dumps made by hand. The sample builders fill every field, reserved bytes included, with
 * distinct values, so a shifted or swapped field shows up as a byte mismatch. Each store writes a
 * fixed-size buffer, and the dumps go to a temporary folder where records_layout.py compares them
 * and writes its own entry to load back. Other tests check zero defaults, and check that a
 * connection block copied between two stored entries at offset 64 leaves everything around it
 * unchanged.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/Records.h"
#include "support/TempDir.h"

namespace {

// The same sample values as records_layout.py.
AudioFormat SampleFormat() {
    // Negative values test sign handling, frameBytes has four distinct bytes so byte order shows,
    // and each reserved byte differs from its neighbours.
    AudioFormat f;
    f.codingType = 32;
    f.bitRate = -1;
    f.sampleRate = 48000;
    f.deviceMode = 21;
    f.frameBytes = 0x01020304;
    f.direction = 32;
    f.aptxOption = -2;
    for (int i = 0; i < 40; ++i) f.reserved[i] = static_cast<uint8_t>(0x40 + i);
    f.reserved2 = -3;
    f.padding[0] = 0xEE;
    f.padding[1] = 0xEF;
    return f;
}

ConnectionInfo SampleConnection() {
    ConnectionInfo c;
    c.kind = 32;
    // strcpy needs each number field to hold ten digits plus the terminator.
    std::strcpy(c.isdn.number1, "0301234567");
    std::strcpy(c.isdn.number2, "0409876543");
    c.port = 5003;
    c.flag = 1;
    c.hops = 0x7F;
    // The reserved bytes count up from 0 to 147, so any offset error inside the block changes the
    // dump.
    for (int i = 0; i < 148; ++i) c.reserved[i] = static_cast<uint8_t>(i);
    c.connectionType = 20;
    c.bufferingMode = 10;
    c.bufferMs = 1500;
    for (int i = 0; i < 40; ++i) c.reserved2[i] = static_cast<uint8_t>(0xA0 + i);
    return c;
}

PhonebookEntry SampleEntry() {
    PhonebookEntry e;
    e.index = 7;
    std::strcpy(e.name, "Studio B");
    for (int i = 0; i < 26; ++i) e.reserved[i] = static_cast<uint8_t>(0x30 + i);
    e.length = 488;
    // The entry nests the sample connection and format, so its dump repeats both layouts at their
    // offsets inside the entry.
    e.connection = SampleConnection();
    e.format = SampleFormat();
    e.autoReconnect = 1;
    e.reconnectKind = 16;
    std::strcpy(e.reconnectName, "Backup line");
    return e;
}

// Binary mode keeps line-end translation from changing any byte of the dump.
void Dump(const std::string& path, const uint8_t* bytes, size_t size) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}

}  // namespace

TEST(RecordsTest, BytesMatchALayoutBuiltIndependently) {
    // The test is skipped rather than failed when python3 cannot run or lacks struct, since the
    // comparison needs the script.
    if (std::system("python3 -c 'import struct' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 not on PATH";
    CTempDir dir;
    uint8_t format[kAudioFormatBytes], connection[kConnectionInfoBytes], entry[kPhonebookEntryBytes];
    StoreAudioFormat(SampleFormat(), format);
    StoreConnectionInfo(SampleConnection(), connection);
    StorePhonebookEntry(SampleEntry(), entry);
    Dump(dir.File("AudioFormat.bin"), format, sizeof format);
    Dump(dir.File("ConnectionInfo.bin"), connection, sizeof connection);
    Dump(dir.File("PhonebookEntry.bin"), entry, sizeof entry);
    // The script is given the folder holding the three dumps; a non-zero exit status stops the
    // test before the load.
    const std::string cmd =
        "python3 '" + std::string(VELMORA_TEST_DATA) + "/records_layout.py' '" + dir.Path().string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);

    // And bytes laid out by the script load into the right fields.
    std::ifstream in(dir.File("py_PhonebookEntry.bin"), std::ios::binary);
    // Reads the whole file; the size check below keeps the load from reading past a short file.
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), kPhonebookEntryBytes);
    const PhonebookEntry e = LoadPhonebookEntry(reinterpret_cast<const uint8_t*>(bytes.data()));
    // The script's values differ from the C++ samples (index -7, port 65535, bitRate 384000), so
    // each match shows the field came from the script's bytes, at the right offset and with the
    // right sign and width.
    EXPECT_EQ(e.index, -7);
    EXPECT_EQ(e.length, 1024);
    EXPECT_STREQ(e.name, "Studio B");
    EXPECT_EQ(e.connection.port, 65535);
    EXPECT_STREQ(e.connection.isdn.number2, "0409876543");
    EXPECT_EQ(e.connection.bufferMs, 1500);
    EXPECT_EQ(e.format.bitRate, 384000);
    EXPECT_EQ(e.format.frameBytes, 0x01020304);
    EXPECT_EQ(e.format.reserved2, -3);
    EXPECT_EQ(e.reconnectKind, 128);
    EXPECT_STREQ(e.reconnectName, "Backup line");
}

TEST(RecordsTest, EmptyFormatAndZeroedEntry) {
    // Hand-made dump of the empty format: six zero words, option word 1, then zeros.
    uint8_t expected[kAudioFormatBytes] = {};
    // Six four-byte words end at offset 24, so the option word's value 1 lands there as its low
    // byte; the store writes little-endian.
    expected[24] = 0x01;
    uint8_t bytes[kAudioFormatBytes];
    // The buffer is prefilled with 0x5A so any byte the store skips shows as a mismatch.
    std::memset(bytes, 0x5A, sizeof bytes);
    StoreAudioFormat(AudioFormat(), bytes);
    EXPECT_EQ(std::memcmp(bytes, expected, sizeof bytes), 0);

    uint8_t entry[kPhonebookEntryBytes];
    StorePhonebookEntry(PhonebookEntry(), entry);
    // Every byte of a default entry must be zero; the message names the offset of the first
    // offender.
    for (size_t i = 0; i < sizeof entry; ++i) ASSERT_EQ(entry[i], 0) << "byte " << i;
}

TEST(RecordsTest, ConnectionCutFromOneEntryLeavesTheOtherFieldsOfTheNext) {
    uint8_t source[kPhonebookEntryBytes], target[kPhonebookEntryBytes], before[kPhonebookEntryBytes];
    StorePhonebookEntry(SampleEntry(), source);
    PhonebookEntry other;
    other.index = 3;
    std::strcpy(other.name, "Other");
    other.format.codingType = CODING_G722;
    std::strcpy(other.reconnectName, "Elsewhere");
    StorePhonebookEntry(other, target);
    std::memcpy(before, target, sizeof target);

    // The connection block starts at offset 64 of a stored entry; it is loaded from one entry and
    // stored over the same range of the other.
    const ConnectionInfo cut = LoadConnectionInfo(source + 64);
    StoreConnectionInfo(cut, target + 64);
    // Three ranges are checked: bytes before the block unchanged, the block equal to the source's,
    // and bytes from 360 to the end unchanged.
    EXPECT_EQ(std::memcmp(target, before, 64), 0);
    EXPECT_EQ(std::memcmp(target + 64, source + 64, kConnectionInfoBytes), 0);
    EXPECT_EQ(std::memcmp(target + 360, before + 360, kPhonebookEntryBytes - 360), 0);
    // Loading the spliced entry gives the target's name together with the source's connection kind
    // 32.
    const PhonebookEntry back = LoadPhonebookEntry(target);
    EXPECT_STREQ(back.name, "Other");
    EXPECT_EQ(back.connection.kind, 32);
}
