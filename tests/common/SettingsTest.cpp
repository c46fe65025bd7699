/*
 * Exercises the INI-backed settings object against a real file in a temporary folder, written and
 * read through Spit and Slurp. The fixture gives each test its own folder, a Velmora.Ini path
 * inside it and one settings object on that path. Most tests either write the file by hand and
 * check what the getters return, or call setters and inspect the text. The cases cover defaults, a
 * legacy audio key, integer parsing and clamping, password scrambling, indexed keys, the default
 * path, refused writes and two threads writing at once.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "common/Codes.h"
#include "common/Settings.h"
#include "support/FileText.h"
#include "support/TempDir.h"

namespace {

// Members initialise in declaration order, so the folder exists before the path is taken, and the
// path before the settings object.
struct SettingsTest : ::testing::Test {
    CTempDir m_dir;
    std::string m_file = m_dir.File("Velmora.Ini");
    CSettings m_settings{m_file};
};

}  // namespace

TEST_F(SettingsTest, EveryGetterGivesItsDefaultWithoutAFile) {
    // Pairs a key name, used only in failure messages, with a getter call and its expected
    // default.
    struct IntKey {
        const char* name;
        std::function<int(const CSettings&)> get;
        int expected;
    };
    const IntKey ints[] = {
        {"ARIPPortNumber", [](const CSettings& s) { return s.GetARIPPortNumber(); }, 0},
        {"SocksEnable", [](const CSettings& s) { return s.GetSocksEnable(); }, 0},
        {"SocksVersion", [](const CSettings& s) { return s.GetSocksVersion(); }, 4},
        {"SocksPortNumber", [](const CSettings& s) { return s.GetSocksPortNumber(); }, 1080},
        {"SocksNeedLogin", [](const CSettings& s) { return s.GetSocksNeedLogin(); }, 0},
        {"TCPBufferSize", [](const CSettings& s) { return s.GetTCPBufferSize(); }, 10240},
        {"TCPPortNumber", [](const CSettings& s) { return s.GetTCPPortNumber(); }, 5003},
        {"TCPLastBuffering", [](const CSettings& s) { return s.GetTCPLastBuffering(); }, 0},
        {"TCPLastCodingType", [](const CSettings& s) { return s.GetTCPLastCodingType(); }, 64},
        {"TCPLastCodingRate", [](const CSettings& s) { return s.GetTCPLastCodingRate(); }, 128000},
        {"TCPLastSamplerate", [](const CSettings& s) { return s.GetTCPLastSamplerate(); }, 48000},
        {"TCPLastDeviceMode", [](const CSettings& s) { return s.GetTCPLastDeviceMode(); }, 20},
        {"TCPAnswerAcceptCalls", [](const CSettings& s) { return s.GetTCPAnswerAcceptCalls(); }, 1},
        {"TCPAnswerSameSettings", [](const CSettings& s) { return s.GetTCPAnswerSameSettings(); }, 1},
        {"TCPAnswerCodingType", [](const CSettings& s) { return s.GetTCPAnswerCodingType(); }, 64},
        {"TCPAnswerCodingRate", [](const CSettings& s) { return s.GetTCPAnswerCodingRate(); }, 128000},
        {"TCPAnswerSamplerate", [](const CSettings& s) { return s.GetTCPAnswerSamplerate(); }, 48000},
        {"TCPAnswerDeviceMode", [](const CSettings& s) { return s.GetTCPAnswerDeviceMode(); }, 20},
        {"UDPBufferSize", [](const CSettings& s) { return s.GetUDPBufferSize(); }, 10240},
        {"UDPLastBuffering", [](const CSettings& s) { return s.GetUDPLastBuffering(); }, 0},
        {"UDPLastCodingType", [](const CSettings& s) { return s.GetUDPLastCodingType(); }, 64},
        {"UDPLastCodingRate", [](const CSettings& s) { return s.GetUDPLastCodingRate(); }, 128000},
        {"UDPLastSamplerate", [](const CSettings& s) { return s.GetUDPLastSamplerate(); }, 48000},
        {"UDPLastDeviceMode", [](const CSettings& s) { return s.GetUDPLastDeviceMode(); }, 20},
        {"ISDNDialDelay", [](const CSettings& s) { return s.GetISDNDialDelay(); }, 1},
        {"ISDNController", [](const CSettings& s) { return s.GetISDNController(); }, 0},
        {"ISDNSynchroStart", [](const CSettings& s) { return s.GetISDNSynchroStart(); }, 4},
        {"ISDNEnableTwoChannelG722", [](const CSettings& s) { return s.GetISDNEnableTwoChannelG722(); }, 0},
        {"ISDNSupported", [](const CSettings& s) { return s.GetISDNSupported(); }, 1},
        {"ISDNG711Type", [](const CSettings& s) { return s.GetISDNG711Type(); }, 2},
        {"ISDNLastCodingType", [](const CSettings& s) { return s.GetISDNLastCodingType(); }, 32},
        {"ISDNLastCodingRate", [](const CSettings& s) { return s.GetISDNLastCodingRate(); }, 64000},
        {"ISDNLastSamplerate", [](const CSettings& s) { return s.GetISDNLastSamplerate(); }, 48000},
        {"ISDNLastDeviceMode", [](const CSettings& s) { return s.GetISDNLastDeviceMode(); }, 10},
        {"ISDNAnswerAcceptCalls", [](const CSettings& s) { return s.GetISDNAnswerAcceptCalls(); }, 1},
        {"ISDNAnswerAcceptVoice", [](const CSettings& s) { return s.GetISDNAnswerAcceptVoice(); }, 1},
        {"ISDNAnswerCodingType", [](const CSettings& s) { return s.GetISDNAnswerCodingType(); }, -1},
        {"ISDNAnswerSamplerate", [](const CSettings& s) { return s.GetISDNAnswerSamplerate(); }, -1},
        {"ISDNAnswerDeviceMode", [](const CSettings& s) { return s.GetISDNAnswerDeviceMode(); }, -1},
        {"AudioEnableSRC", [](const CSettings& s) { return s.GetAudioEnableSRC(); }, 1},
        {"AudioInterface", [](const CSettings& s) { return s.GetAudioInterface(); }, 0},
        {"AudioMp2Processing", [](const CSettings& s) { return s.GetAudioMp2Processing(); }, 1},
        {"AudioMp3Processing", [](const CSettings& s) { return s.GetAudioMp3Processing(); }, 0},
        {"ASIOBlockTime", [](const CSettings& s) { return s.GetASIOBlockTime(); }, 4},
        {"ASIOCard", [](const CSettings& s) { return s.GetASIOCard(); }, 0},
        {"ASIOOutput", [](const CSettings& s) { return s.GetASIOOutput(); }, 0},
        {"ASIOInput", [](const CSettings& s) { return s.GetASIOInput(); }, 0},
        {"CoreAudioBlockTime", [](const CSettings& s) { return s.GetCoreAudioBlockTime(); }, 3},
        {"CoreAudioInput", [](const CSettings& s) { return s.GetCoreAudioInput(); }, -1},
        {"CoreAudioOutput", [](const CSettings& s) { return s.GetCoreAudioOutput(); }, -1},
        {"PlayBlockTime", [](const CSettings& s) { return s.GetPlayBlockTime(); }, 10},
        {"PlayCard", [](const CSettings& s) { return s.GetPlayCard(); }, 0},
        {"PlayLevel", [](const CSettings& s) { return s.GetPlayLevel(); }, 0},
        {"RecNumBlocks", [](const CSettings& s) { return s.GetRecNumBlocks(); }, 10},
        {"RecBlockTime", [](const CSettings& s) { return s.GetRecBlockTime(); }, 10},
        {"RecCard", [](const CSettings& s) { return s.GetRecCard(); }, 0},
        {"RecInput", [](const CSettings& s) { return s.GetRecInput(); }, 0},
        {"RecLevel", [](const CSettings& s) { return s.GetRecLevel(); }, 0},
        {"RecMonoMix", [](const CSettings& s) { return s.GetRecMonoMix(); }, 0},
        {"LibrarySelection", [](const CSettings& s) { return s.GetLibrarySelection(); }, 0},
        {"LibraryLevel", [](const CSettings& s) { return s.GetLibraryLevel(); }, 0},
        {"LibraryMicOn", [](const CSettings& s) { return s.GetLibraryMicOn(); }, 0},
        {"MiniISDNEnabled", [](const CSettings& s) { return s.GetMiniISDNEnabled(); }, 0},
        {"VistaDisableWAVE", [](const CSettings& s) { return s.GetVistaDisableWAVE(); }, 1},
        {"MainNoSplash", [](const CSettings& s) { return s.GetMainNoSplash(); }, 0},
        {"MainStartDelay", [](const CSettings& s) { return s.GetMainStartDelay(); }, 0},
        {"MainAutoDial", [](const CSettings& s) { return s.GetMainAutoDial(); }, 0},
        {"MainAutoDialType", [](const CSettings& s) { return s.GetMainAutoDialType(); }, 0},
        {"MainFastCPU", [](const CSettings& s) { return s.GetMainFastCPU(); }, -1},
        {"MainLibrary", [](const CSettings& s) { return s.GetMainLibrary(); }, 0},
        {"MainPage", [](const CSettings& s) { return s.GetMainPage(); }, 0},
        {"MainXPos", [](const CSettings& s) { return s.GetMainXPos(); }, 100},
        {"MainYPos", [](const CSettings& s) { return s.GetMainYPos(); }, 100},
        {"MainOnTop", [](const CSettings& s) { return s.GetMainOnTop(); }, 0},
        {"OptionsTrace", [](const CSettings& s) { return s.GetOptionsTrace(); }, 0},
        {"OptionsDebug", [](const CSettings& s) { return s.GetOptionsDebug(); }, 0},
    };
    // These run against a file that does not exist, so every value must be the built-in default.
    for (const IntKey& k : ints) EXPECT_EQ(k.get(m_settings), k.expected) << k.name;
    // The count pins the table at 76 entries, so dropping a getter from the list fails here.
    EXPECT_EQ(std::size(ints), 76u);

    struct StringKey {
        const char* name;
        std::function<std::string(const CSettings&)> get;
        const char* expected;
    };
    const StringKey strings[] = {
        {"SocksAddress", [](const CSettings& s) { return s.GetSocksAddress(); }, ""},
        {"SocksUsername", [](const CSettings& s) { return s.GetSocksUsername(); }, ""},
        {"SocksPassword", [](const CSettings& s) { return s.GetSocksPassword(); }, ""},
        {"TCPSelection", [](const CSettings& s) { return s.GetTCPSelection(); }, ""},
        {"UDPSelection", [](const CSettings& s) { return s.GetUDPSelection(); }, ""},
        {"ISDNSelection", [](const CSettings& s) { return s.GetISDNSelection(); }, ""},
        {"LibraryAudioLocation", [](const CSettings& s) { return s.GetLibraryAudioLocation(); }, ".\\"},
        {"LibraryLocation", [](const CSettings& s) { return s.GetLibraryLocation(); }, "Library"},
        {"MiniISDNG711Number", [](const CSettings& s) { return s.GetMiniISDNG711Number(); }, ""},
        {"MiniISDNG722Number", [](const CSettings& s) { return s.GetMiniISDNG722Number(); }, ""},
        {"MainAutoDialName", [](const CSettings& s) { return s.GetMainAutoDialName(); }, ""},
        {"MainLanguage", [](const CSettings& s) { return s.GetMainLanguage(); }, ""},
        {"MainIDString", [](const CSettings& s) { return s.GetMainIDString(); }, ""},
        {"MainPhoneFile", [](const CSettings& s) { return s.GetMainPhoneFile(); }, "My Phonebook.Pb"},
        {"MainWinClass", [](const CSettings& s) { return s.GetMainWinClass(); }, "VelmoraClass"},
        {"ISDNMSN-1", [](const CSettings& s) { return s.GetISDNMSN(1); }, ""},
        {"MiniISDNMp2Number-3", [](const CSettings& s) { return s.GetMiniISDNMp2Number(3); }, ""},
    };
    for (const StringKey& k : strings) EXPECT_EQ(k.get(m_settings), k.expected) << k.name;
    std::string out = "stale";
    // The overload that fills a caller's string returns that same string and replaces its old
    // content.
    EXPECT_EQ(&m_settings.GetMainWinClass(out), &out);
    EXPECT_EQ(out, "VelmoraClass");
    // Reading must not leave a file behind, since the fixture never wrote one.
    EXPECT_FALSE(std::filesystem::exists(m_file)) << "reading must not create the file";
}

TEST_F(SettingsTest, LegacyUseAsioKeyCountsOnlyWhileInterfaceIsZero) {
    // Interface=0 together with the old UseASIO=1 reads as ASIO.
    Spit(m_file, "[Audio]\nInterface=0\nUseASIO=1\n");
    EXPECT_EQ(m_settings.GetAudioInterface(), INTERFACE_ASIO);
    // Other interface values win over UseASIO; setting 0 again makes the old key count once more,
    // because the setter leaves it in the file.
    m_settings.SetAudioInterface(1);
    EXPECT_EQ(m_settings.GetAudioInterface(), INTERFACE_WAVE);
    m_settings.SetAudioInterface(3);
    EXPECT_EQ(m_settings.GetAudioInterface(), INTERFACE_COREAUDIO);
    m_settings.SetAudioInterface(0);
    EXPECT_EQ(m_settings.GetAudioInterface(), INTERFACE_ASIO);
    EXPECT_NE(Slurp(m_file).find("UseASIO=1"), std::string::npos) << "the old key is never rewritten";

    // With no Interface key and UseASIO=0, the result is INTERFACE_NONE.
    Spit(m_file, "[Audio]\nUseASIO=0\n");
    EXPECT_EQ(m_settings.GetAudioInterface(), INTERFACE_NONE);
}

TEST_F(SettingsTest, PortSettersKeepSixteenBits) {
    // Only the low 16 bits are kept: 70000 - 65536 = 4464, and -1 becomes 65535; the file holds
    // the cut value.
    m_settings.SetTCPPortNumber(70000);
    EXPECT_EQ(m_settings.GetTCPPortNumber(), 4464);
    EXPECT_NE(Slurp(m_file).find("PortNumber=4464"), std::string::npos);
    m_settings.SetSocksPortNumber(-1);
    EXPECT_EQ(m_settings.GetSocksPortNumber(), 65535);
    m_settings.SetSocksPortNumber(1080);
    EXPECT_EQ(m_settings.GetSocksPortNumber(), 1080);
}

TEST_F(SettingsTest, IntegersAreSignedDecimalAndJunkReadsAsZero) {
    // Values are written as signed decimal, so -1 and the lowest int both round-trip.
    m_settings.SetMainFastCPU(-1);
    EXPECT_EQ(m_settings.GetMainFastCPU(), -1);
    m_settings.SetMainXPos(-2147483647 - 1);
    EXPECT_EQ(m_settings.GetMainXPos(), -2147483647 - 1);
    // Leading spaces are skipped and junk after the digits is ignored, so "  250px " reads as 250.
    // "abc" reads as 0, while an empty value and a missing key give the default.
    Spit(m_file, "[Main]\nXPos=  250px \nYPos=abc\nPage=\n");
    EXPECT_EQ(m_settings.GetMainXPos(), 250);
    EXPECT_EQ(m_settings.GetMainYPos(), 0);
    EXPECT_EQ(m_settings.GetMainPage(), 0) << "an empty value gives the default";
    EXPECT_EQ(m_settings.GetMainOnTop(), 0);
}

// Keys the program computes with come back inside ranges where what is made
// of them (controller + 1, seconds x 1000, block bytes, the gain law) fits;
// sensible values pass unchanged.
TEST_F(SettingsTest, ComputedKeysStayInsideTheirRangesWhateverTheFileSays) {
    // Every value sits at an extreme of int or beyond it; the ASIO block time overflows 32 bits.
    Spit(m_file,
         "[ISDN]\nController=2147483647\nDialDelay=-2147483648\n[Play]\nBlockTime=2147483647\nLevel=-2147483648\n"
         "[Rec]\nBlockTime=-5\nLevel=2147483647\n[ASIO]\nBlockTime=99999999999\n[CoreAudio]\nBlockTime=-2147483648\n"
         "[Library]\nLevel=-2147483648\n");
    // The controller is clamped so that controller + 1 is 127, and the dial delay floors at 0.
    EXPECT_EQ(m_settings.GetISDNController() + 1, 127) << "the highest controller CAPI can name";
    EXPECT_EQ(m_settings.GetISDNDialDelay(), 0);
    for (const int block : {m_settings.GetPlayBlockTime(), m_settings.GetRecBlockTime(), m_settings.GetASIOBlockTime(),
                            m_settings.GetCoreAudioBlockTime()}) {
        EXPECT_GE(block, 0);
        // A block time is in range when ms x 48000 x 8 still fits in an int32.
        EXPECT_LE(int64_t{block} * 48000 * 8, INT32_MAX) << "a block of that many ms still fits in bytes";
    }
    for (const int level : {m_settings.GetPlayLevel(), m_settings.GetRecLevel(), m_settings.GetLibraryLevel()}) {
        // Each level must stay non-zero, and small enough that exp(|level| / 10) is finite.
        EXPECT_TRUE(std::isfinite(std::exp(std::abs(level) / 10.0))) << level;
        EXPECT_NE(level, 0) << "an extreme level stays an extreme, not silence or unity";
    }
    // In-range values come back exactly, negative levels included.
    Spit(m_file, "[ISDN]\nController=2\nDialDelay=2500\n[Play]\nBlockTime=40\nLevel=-12\n[Rec]\nLevel=6\n");
    EXPECT_EQ(m_settings.GetISDNController(), 2);
    EXPECT_EQ(m_settings.GetISDNDialDelay(), 2500);
    EXPECT_EQ(m_settings.GetPlayBlockTime(), 40);
    EXPECT_EQ(m_settings.GetPlayLevel(), -12);
    EXPECT_EQ(m_settings.GetRecLevel(), 6);
    Spit(m_file, "[ISDN]\nDialDelay=2147483647\n");
    // The highest dial delay is capped at one hour in milliseconds.
    EXPECT_LE(int64_t{m_settings.GetISDNDialDelay()}, 3'600'000) << "no more than an hour before dialling";
}

TEST_F(SettingsTest, PasswordRoundTripsEveryPrintableCharacterAndIsNeverStoredInClear) {
    // Each printable character alone, at the start, in the middle and at the
    // end: the places where trimming or quote removal would bite.
    for (int c = 0x20; c < 0x7F; ++c) {
        // The loop runs from 0x20 to 0x7E, space through tilde.
        const std::string ch(1, static_cast<char>(c));
        // Each character is tried alone, on both sides of "ab", between "a" and "b", and three
        // times in a row, covering leading, trailing and inner positions.
        for (const std::string& pw : {ch, ch + "ab" + ch, "a" + ch + "b", ch + ch + ch}) {
            m_settings.SetSocksPassword(pw.c_str());
            ASSERT_EQ(m_settings.GetSocksPassword(), pw) << "character " << c;
        }
    }
    std::string all;
    for (int c = 0x20; c < 0x7F; ++c) all += static_cast<char>(c);
    m_settings.SetSocksPassword(all.c_str());
    EXPECT_EQ(m_settings.GetSocksPassword(), all);
    // The printable run contains these substrings, so their absence from the file shows the
    // password is not written as entered.
    EXPECT_EQ(Slurp(m_file).find("0123456789"), std::string::npos);
    EXPECT_EQ(Slurp(m_file).find("abcdef"), std::string::npos);

    // 123 characters round-trip whole.
    const std::string longest(123, 'k');
    m_settings.SetSocksPassword(longest.c_str());
    EXPECT_EQ(m_settings.GetSocksPassword(), longest);
    // Setting an empty password reads back as empty.
    m_settings.SetSocksPassword("");
    EXPECT_EQ(m_settings.GetSocksPassword(), "");
}

TEST_F(SettingsTest, PasswordsFromOtherStationsAndByHandStayReadable) {
    // Another station writes the scrambled bytes bare, without quotes.
    char scrambled[16];
    // Writes the scrambled bytes of "secret" into the file with CR LF line ends and no quotes.
    CSettings::ScramblePassword(scrambled, "secret", 6);
    Spit(m_file, std::string("[Socks]\r\nPassword=") + scrambled + "\r\n");
    EXPECT_EQ(m_settings.GetSocksPassword(), "secret");

    // A clear password typed into the file reads as its scrambled form.
    Spit(m_file, "[Socks]\nPassword=secret\n");
    char back[16];
    CSettings::ScramblePassword(back, "secret", 6);
    // The read applies the same scramble, so clear text in the file comes back as its scrambled
    // form: the scramble undoes itself.
    EXPECT_EQ(m_settings.GetSocksPassword(), back);
    // The test requires the scramble byte to be non-zero and below 0x20.
    EXPECT_NE(CSettings::kScrambleByte, 0);
    EXPECT_LT(static_cast<unsigned char>(CSettings::kScrambleByte), 0x20u);
}

TEST_F(SettingsTest, IndexedKeysAndTheirLengthLimits) {
    // A 25-digit MSN-1 reads as its first 19 digits; MSN-2 is absent and reads as empty.
    Spit(m_file, "[ISDN]\nMSN-1=1234567890123456789012345\n[MiniISDN]\nMp2Number-2=555\n");
    EXPECT_EQ(m_settings.GetISDNMSN(1), "1234567890123456789");
    EXPECT_EQ(m_settings.GetISDNMSN(2), "");
    EXPECT_EQ(m_settings.GetMiniISDNMp2Number(2), "555");
    // Indexed setters write the key as the name, a dash and the index.
    m_settings.SetISDNMSN(2, "4711");
    m_settings.SetMiniISDNMp2Number(1, "0815");
    const std::string file = Slurp(m_file);
    EXPECT_NE(file.find("MSN-2=4711"), std::string::npos);
    EXPECT_NE(file.find("Mp2Number-1=0815"), std::string::npos);

    const std::string longText(200, 'x');
    // A 200-character ID string comes back as its first 120 characters.
    m_settings.SetMainIDString(longText.c_str());
    EXPECT_EQ(m_settings.GetMainIDString(), std::string(120, 'x'));
}

TEST_F(SettingsTest, NothingIsCachedBetweenObjectsOrFromTheFile) {
    // A second object on the same file sees the first object's write at once, so no value is held
    // in memory.
    const CSettings other(m_file);
    m_settings.SetMainLanguage("Deutsch");
    EXPECT_EQ(other.GetMainLanguage(), "Deutsch");
    // Section and key names match regardless of case. Spaces around '=' and the surrounding quotes
    // are dropped, and the UTF-8 bytes pass through unchanged.
    Spit(m_file,
         "[main]\nlanguage = \"Fran\xC3\xA7"
         "ais\" \n");
    EXPECT_EQ(other.GetMainLanguage(),
              "Fran\xC3\xA7"
              "ais");
    // The UDP answer coding type is stored under the key Answer-CodingType.
    m_settings.SetUDPAnswerCodingType(8);  // written only: nothing reads it back
    EXPECT_NE(Slurp(m_file).find("Answer-CodingType=8"), std::string::npos);
}

TEST_F(SettingsTest, DefaultPathIsTheCurrentDirectoryFixedAtConstruction) {
    // The environment variable is saved and cleared so the default path can be observed, then
    // restored at the end.
    const char* saved = std::getenv("VELMORA_SETTINGS_FILE");
    const std::string savedValue = saved ? saved : "";
    ::unsetenv("VELMORA_SETTINGS_FILE");
    const auto before = std::filesystem::current_path();

    // Each object takes its path from the current directory when it is built; changing the
    // directory later does not move it.
    std::filesystem::current_path(m_dir.Path());
    const CSettings here;
    std::filesystem::current_path("/");
    const CSettings root;
    std::filesystem::current_path(before);
    EXPECT_EQ(here.GetPath(), (m_dir.Path() / "Velmora.Ini").string());
    // At the root, only one separator joins the directory and the file name.
    EXPECT_EQ(root.GetPath(), "/Velmora.Ini") << "no second separator after a root";

    ::setenv("VELMORA_SETTINGS_FILE", m_file.c_str(), 1);
    EXPECT_EQ(CSettings().GetPath(), m_file);
    if (saved) {
        ::setenv("VELMORA_SETTINGS_FILE", savedValue.c_str(), 1);
    } else {
        ::unsetenv("VELMORA_SETTINGS_FILE");
    }
}

TEST_F(SettingsTest, ARefusedWriteIsSilentAndKeepsTheFile) {
    // The folder does not exist, so the write fails without an error and the getter gives the
    // default 0.
    const CSettings nowhere(m_dir.File("missing-folder/Velmora.Ini"));
    nowhere.SetMainPage(3);
    EXPECT_EQ(nowhere.GetMainPage(), 0);

    m_settings.SetMainPage(2);
    // Once the file is read-only, the second write fails and the earlier 2 stays.
    std::filesystem::permissions(m_file, std::filesystem::perms::owner_read);
    m_settings.SetMainPage(3);
    EXPECT_EQ(m_settings.GetMainPage(), 2);
}

// Two threads (GUI and engine worker in the program) write different keys,
// each at least kWrites times while the other writes too; after every write
// each reads its own key back. A lost update shows as an older value.
TEST_F(SettingsTest, TwoThreadsWritingDifferentKeysLoseNothing) {
    constexpr int kWrites = 500;  // about two seconds of writing on an idle machine
    // The progress counters are atomic because each thread reads the other's; relaxed order is
    // enough since they only decide when to stop.
    std::atomic<int> written[2] = {0, 0};
    std::atomic<int> failures{0};
    int last[2] = {0, 0};
    auto writer = [&](int id) {
        // Each thread has its own settings object on the shared file, so no object state stands
        // between the two writers.
        const CSettings settings(m_file);
        int n = 0;
        // A thread keeps going past its own kWrites until the other has also done kWrites, so each
        // key is written at least that often while the other is being written.
        while (n < kWrites || written[1 - id].load(std::memory_order_relaxed) < kWrites) {
            ++n;
            if (id == 0) {
                settings.SetTCPLastCodingRate(n);
                if (settings.GetTCPLastCodingRate() != n) failures.fetch_add(1);
            } else {
                settings.SetUDPLastCodingRate(n);
                if (settings.GetUDPLastCodingRate() != n) failures.fetch_add(1);
            }
            written[id].store(n, std::memory_order_relaxed);
        }
        // Each thread writes only its own slot, and join orders these writes before the checks
        // below.
        last[id] = n;
    };
    std::thread a(writer, 0), b(writer, 1);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_GT(last[0], 0);
    EXPECT_GT(last[1], 0);
    // The file must hold each thread's final value.
    EXPECT_EQ(m_settings.GetTCPLastCodingRate(), last[0]);
    EXPECT_EQ(m_settings.GetUDPLastCodingRate(), last[1]);
}
