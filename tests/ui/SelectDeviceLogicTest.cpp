/*
 * Drives CSelectDeviceLogic against a fake device source and a settings file in a temporary
 * directory. Each test picks a direction, fills the list, selects an entry by its text and stores
 * it. It then checks the entries, the selection and the ini keys written. An entry's text is
 * tab-separated: a kind word, "first/second" numbers and a name. Parse reads such a text back into
 * a kind letter and the two numbers.
 */
#include "ui/SelectDeviceLogic.h"

#include <gtest/gtest.h>

#include <map>

#include "common/Settings.h"
#include "support/IniKeys.h"
#include "support/TempDir.h"
#include "ui/DeviceSource.h"
#include "tests/ui/fakes/FakeDeviceSource.h"

namespace {
struct SelectDeviceLogicTest : ::testing::Test {
    // Entry texts in list order, so whole lists can be compared, sort order included.
    std::vector<std::string> Texts() const {
        std::vector<std::string> t;
        for (const DeviceEntry& e : m_logic.Entries()) t.push_back(e.text);
        return t;
    }
    // An empty string stands for "nothing selected" (Selection below zero); otherwise this is the
    // chosen entry's text.
    std::string Selected() const {
        return m_logic.Selection() < 0 ? "" : m_logic.Entries()[static_cast<size_t>(m_logic.Selection())].text;
    }
    // Select is called for every entry whose text matches, so among duplicates the last one wins.
    // The assertion catches a text that is not listed; its fatal failure returns only from this
    // helper, and the calling test goes on.
    void SelectText(const std::string& text) {
        for (size_t i = 0; i < m_logic.Entries().size(); ++i)
            if (m_logic.Entries()[i].text == text) m_logic.Select(static_cast<int>(i));
        ASSERT_EQ(Selected(), text);
    }

    // Declared before the settings, so the directory holding the ini exists first.
    CTempDir m_dir{"select-device"};
    CSettings m_settings{m_dir / "Velmora.Ini"};
    CFakeDeviceSource m_source;
    // Declared last: the source and settings are built before it and destroyed after it.
    CSelectDeviceLogic m_logic{m_source, m_settings};
};

// Each formatter's text must parse back to its kind letter and numbers.
TEST(SelectDeviceEntries, FormatAndParseRoundTrip) {
    struct Case {
        std::string text;
        char kind;
        int a, b;
    };
    // 'A' for ASIO, 'W' for both wave forms, 'C' for the CoreAudio endpoint text. Wave devices
    // without a line and endpoints carry 0 as their second number.
    for (const Case& c : {Case{CSelectDeviceLogic::FormatAsio(3, 6, "JACK", "In 7"), 'A', 3, 6},
                          Case{CSelectDeviceLogic::FormatWaveLine(1, 2, "Desk", "Mic"), 'W', 1, 2},
                          Case{CSelectDeviceLogic::FormatWave(12, "null"), 'W', 12, 0},
                          Case{CSelectDeviceLogic::FormatEndpoint(4, "Monitor of Null"), 'C', 4, 0}}) {
        DeviceEntry e;
        ASSERT_TRUE(CSelectDeviceLogic::Parse(c.text, e)) << c.text;
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.first, c.a);
        EXPECT_EQ(e.second, c.b);
    }
    // The fields are joined by tabs: FormatAsio(0, 2, "JACK", "In 3") gives "ASIO", "0/2" and
    // "JACK (In 3)".
    EXPECT_EQ(CSelectDeviceLogic::FormatAsio(0, 2, "JACK", "In 3"), "ASIO\t0/2\tJACK (In 3)");
    // An endpoint text keeps a trailing blank after its name.
    EXPECT_EQ(CSelectDeviceLogic::FormatEndpoint(1, "Sink"), "CoreAudio\t1/0\tSink ");
    DeviceEntry e;
    // Rejected: empty text, missing fields, an unknown kind word, a non-numeric first number, a
    // separator other than '/', and a missing second number.
    for (const char* bad : {"", "ASIO", "ASIO\t", "XYZ\t1/2\tx", "WAVE\tx/2\ty", "WAVE\t1-2\ty", "WAVE\t1/"})
        EXPECT_FALSE(CSelectDeviceLogic::Parse(bad, e)) << bad;
}

TEST_F(SelectDeviceLogicTest, InputListHoldsEveryInterfaceSortedAndNothingChosenAtFirst) {
    m_logic.SetDirection(CSelectDeviceLogic::kInput);
    m_logic.Fill();
    const std::vector<std::string> expected = {
        "ASIO\t0/0\tJACK (In 1)",  "ASIO\t0/2\tJACK (In 3)",        "ASIO\t0/4\tJACK (In 5)",
        "ASIO\t0/6\tJACK (In 7)",  "CoreAudio\t0/0\tMonitor of Null ", "WAVE\t0/0\tDesk - Line",
        "WAVE\t0/1\tDesk - Mic",   "WAVE\t2/0\tUSB Mic"};
    EXPECT_EQ(Texts(), expected);
    EXPECT_EQ(m_logic.Selection(), -1);  // Interface 0: never chosen
    // With nothing selected, Store fails and the ini file gets no key at all.
    EXPECT_FALSE(m_logic.Store());
    EXPECT_TRUE(IniKeys(m_settings.GetPath()).empty());

    m_logic.SetDirection(CSelectDeviceLogic::kOutput);
    m_logic.Fill();
    // The same source lists no output entry under this default configuration.
    EXPECT_TRUE(m_logic.Entries().empty());
}

// The list shows no bare numbers: a channel pair for ASIO, nothing for the
// others, and the device without the entry's trailing blank.
TEST_F(SelectDeviceLogicTest, TheListShowsChannelPairsNotIndexes) {
    m_logic.SetDirection(CSelectDeviceLogic::kInput);
    m_logic.Fill();
    std::vector<std::vector<std::string>> shown;
    for (const DeviceEntry& e : m_logic.Entries()) shown.push_back(CSelectDeviceLogic::DisplayColumns(e));
    ASSERT_EQ(shown.size(), 8u);
    // "0/2" is the pair starting at zero-based channel 2, shown as the one-based channels "3 + 4".
    EXPECT_EQ(shown[1], (std::vector<std::string>{"ASIO", "3 + 4", "JACK (In 3)"}));
    // The kind column reads "Endpoint" although the entry text begins with "CoreAudio".
    EXPECT_EQ(shown[4], (std::vector<std::string>{"Endpoint", "", "Monitor of Null"}));
    EXPECT_EQ(shown[6], (std::vector<std::string>{"WAVE", "", "Desk - Mic"}));
    EXPECT_EQ(shown[7], (std::vector<std::string>{"WAVE", "", "USB Mic"}));
}

TEST_F(SelectDeviceLogicTest, WaveLineIsFoundByItsIdAndStoredByItsId) {
    m_settings.SetAudioInterface(1);
    m_settings.SetRecCard(0);
    m_settings.SetRecInput(9);  // the id of line 1
    m_logic.SetDirection(CSelectDeviceLogic::kInput);
    m_logic.Fill();
    EXPECT_EQ(Selected(), "WAVE\t0/1\tDesk - Mic");
    SelectText("WAVE\t0/0\tDesk - Line");
    ASSERT_TRUE(m_logic.Store());
    EXPECT_EQ(m_settings.GetRecInput(), 7);
    EXPECT_EQ(m_settings.GetRecCard(), 0);
    // A device without lines is chosen whole and keeps the stored line.
    SelectText("WAVE\t2/0\tUSB Mic");
    ASSERT_TRUE(m_logic.Store());
    EXPECT_EQ(m_settings.GetRecCard(), 2);
    EXPECT_EQ(m_settings.GetRecInput(), 7);
    // Refilling selects from the stored card 2, so the whole-device entry comes back selected.
    m_logic.Fill();
    EXPECT_EQ(Selected(), "WAVE\t2/0\tUSB Mic");
}

// Storing an ASIO input writes exactly four keys: interface 2, the card, and the same pair 4 as
// both output and input.
TEST_F(SelectDeviceLogicTest, AsioInputStoresOnePairForBothDirections) {
    m_logic.SetDirection(CSelectDeviceLogic::kInput);
    m_logic.Fill();
    SelectText("ASIO\t0/4\tJACK (In 5)");
    ASSERT_TRUE(m_logic.Store());
    const std::map<std::string, std::string> expected = {
        {"Audio/Interface", "2"}, {"ASIO/Card", "0"}, {"ASIO/Output", "4"}, {"ASIO/Input", "4"}};
    EXPECT_EQ(IniKeys(m_settings.GetPath()), expected);
    m_logic.Fill();
    EXPECT_EQ(Selected(), "ASIO\t0/4\tJACK (In 5)");
    // The output list now holds only that driver's pairs.
    m_logic.SetDirection(CSelectDeviceLogic::kOutput);
    m_logic.Fill();
    EXPECT_EQ(Texts(), (std::vector<std::string>{"ASIO\t0/0\tJACK (Out 1)", "ASIO\t0/2\tJACK (Out 3)"}));
    EXPECT_EQ(m_logic.Selection(), -1);  // pair 4 does not exist on the output side
    SelectText("ASIO\t0/2\tJACK (Out 3)");
    ASSERT_TRUE(m_logic.Store());
    EXPECT_EQ(m_settings.GetASIOOutput(), 2);
    // Storing the output pair changes only ASIO/Output; the input stays at 4.
    EXPECT_EQ(m_settings.GetASIOInput(), 4);
}

// Copying the old CoreAudio/Output value back makes the two key maps equal, which proves no other
// key changed.
TEST_F(SelectDeviceLogicTest, EndpointOutputStoresOnlyItsKey) {
    m_settings.SetAudioInterface(3);
    m_settings.SetCoreAudioOutput(1);
    m_logic.SetDirection(CSelectDeviceLogic::kOutput);
    m_logic.Fill();
    EXPECT_EQ(Texts(), (std::vector<std::string>{"CoreAudio\t0/0\tNull Output ", "CoreAudio\t1/0\tHeadphones "}));
    EXPECT_EQ(Selected(), "CoreAudio\t1/0\tHeadphones ");
    const auto before = IniKeys(m_settings.GetPath());
    SelectText("CoreAudio\t0/0\tNull Output ");
    ASSERT_TRUE(m_logic.Store());
    auto after = IniKeys(m_settings.GetPath());
    EXPECT_EQ(after["CoreAudio/Output"], "0");
    after["CoreAudio/Output"] = before.at("CoreAudio/Output");
    EXPECT_EQ(after, before);
}

// An endpoint input chosen while no endpoint output is: the first output
// comes with it, so that the next call plays; a chosen output stays.
TEST_F(SelectDeviceLogicTest, AnEndpointInputBringsAnOutputWhenThereIsNone) {
    m_settings.SetAudioInterface(1);
    m_logic.SetDirection(CSelectDeviceLogic::kInput);
    m_logic.Fill();
    SelectText("CoreAudio\t0/0\tMonitor of Null ");
    ASSERT_TRUE(m_logic.Store());
    // Choosing an endpoint input switches the interface from 1 to 3 and also sets output 0.
    EXPECT_EQ(m_settings.GetAudioInterface(), 3);
    EXPECT_EQ(m_settings.GetCoreAudioInput(), 0);
    EXPECT_EQ(m_settings.GetCoreAudioOutput(), 0);

    // With output 1 already stored, storing the same input again leaves the output at 1.
    m_settings.SetCoreAudioOutput(1);
    m_logic.Fill();
    SelectText("CoreAudio\t0/0\tMonitor of Null ");
    ASSERT_TRUE(m_logic.Store());
    EXPECT_EQ(m_settings.GetCoreAudioOutput(), 1);
}

TEST_F(SelectDeviceLogicTest, WaveOutputAndTheWaveInputKeys) {
    m_settings.SetAudioInterface(1);
    m_logic.SetDirection(CSelectDeviceLogic::kOutput);
    m_logic.Fill();
    EXPECT_EQ(Texts(), (std::vector<std::string>{"WAVE\t0/0\tDesk Out"}));
    // The single entry is already selected, so Store works without a SelectText call and writes
    // play card 0.
    EXPECT_EQ(m_logic.Selection(), 0);
    ASSERT_TRUE(m_logic.Store());
    EXPECT_EQ(m_settings.GetPlayCard(), 0);
}

// Wave entries are disabled with no hint. Endpoint and ASIO entries are disabled with a hint while
// the fake offers no panel. Once the panel is there, ASIO is enabled and ShowProperties opens one
// panel and refills the list.
TEST_F(SelectDeviceLogicTest, PropertiesFollowOneRuleAndSayWhyNot) {
    m_logic.SetDirection(CSelectDeviceLogic::kInput);
    m_logic.Fill();
    SelectText("WAVE\t0/0\tDesk - Line");
    EXPECT_FALSE(m_logic.PropertiesEnabled());
    EXPECT_EQ(m_logic.PropertiesHint(), "");
    SelectText("CoreAudio\t0/0\tMonitor of Null ");
    EXPECT_FALSE(m_logic.PropertiesEnabled());
    EXPECT_NE(m_logic.PropertiesHint(), "");
    SelectText("ASIO\t0/2\tJACK (In 3)");
    EXPECT_FALSE(m_logic.PropertiesEnabled());
    EXPECT_NE(m_logic.PropertiesHint(), "");
    // A disabled Properties button means ShowProperties also returns false.
    EXPECT_FALSE(m_logic.ShowProperties());
    m_source.panel = true;
    EXPECT_TRUE(m_logic.PropertiesEnabled());
    EXPECT_EQ(m_logic.PropertiesHint(), "");
    EXPECT_TRUE(m_logic.ShowProperties());
    EXPECT_EQ(m_source.panelsShown, 1);
    EXPECT_EQ(m_logic.Entries().size(), 8u);  // refilled
}

TEST_F(SelectDeviceLogicTest, WithoutTheDriverListNoAsioEntries) {
    m_source.asioListed = false;
    m_source.panel = true;
    m_settings.SetAudioInterface(2);
    m_logic.SetDirection(CSelectDeviceLogic::kInput);
    m_logic.Fill();
    // Without the driver list the four ASIO inputs vanish: 8 − 4 = 4. The output list stays empty
    // even with ASIO chosen.
    EXPECT_EQ(m_logic.Entries().size(), 4u);
    m_logic.SetDirection(CSelectDeviceLogic::kOutput);
    m_logic.Fill();
    EXPECT_TRUE(m_logic.Entries().empty());
}
}  // namespace
