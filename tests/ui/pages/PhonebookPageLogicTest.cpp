/*
 * Tests for CPhonebookPageLogic, run through a fake view that records everything the logic shows,
 * enables, sends and asks, plus one test for the list's name search. The fixture writes a
 * phonebook file into a temporary directory with three TCP entries and one ISDN entry. Start wires
 * the phonebook and the transport mask in before Start, and then sets the device names. Each test
 * drives the page through its On* handlers and then checks the view's recorded fields, the
 * settings file or the phonebook file.
 */
#include "ui/pages/PhonebookPageLogic.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/MainWindowMessages.h"
#include "common/Phonebook.h"
#include "common/Translator.h"
#include "tests/support/TempDir.h"
#include "ui/pages/ListSearch.h"

namespace {

// Stands in for the page's window. Calls are stored in public fields, and the answers to dialogs
// and confirmations are set by each test before it triggers them.
struct FakePageView : CPhonebookPageView {
    std::vector<std::string> items;  // top first
    // Index into items, or -1 for no selection. Tests set it to -1 directly to act like a click
    // into the list's empty space.
    int selected = -1;
    std::map<PageControl, bool> enabled;
    bool connectedFace = false;
    SelectionTexts selection;
    std::string connectionName;
    ConnectionLines lines;
    bool meterActive = false;
    std::string devices;
    std::vector<std::pair<UINT, WPARAM>> sent;
    std::vector<std::string> errors;
    int dialogRuns = 0;
    bool dialogOk = true;
    PhonebookEntry dialogResult;
    bool confirm = true;

    void DeleteAllItems() override {
        items.clear();
        // Resets the selection as well, so no index is left pointing into the now-empty list.
        selected = -1;
    }
    void InsertItemAtTop(const char* name, int) override {
        items.insert(items.begin(), name);
        // A name inserted at the top moves every row down, so the selection moves with it. If
        // London is selected at 0 and a new name is inserted, London is now at 1 and selected
        // becomes 1.
        if (selected >= 0) ++selected;
    }
    // Returns null when nothing is selected; the logic reads that as no entry.
    const char* GetSelectionMarkText() override { return selected < 0 ? nullptr : items[selected].c_str(); }
    bool SelectListItem(const std::string& text, bool prefix) override {
        // Uses the same search as the page's search box. On a miss the old selection stays as it
        // was.
        const int i = FindListName(items, text, prefix);
        if (i >= 0) selected = i;
        return i >= 0;
    }
    void EnableControl(PageControl c, bool on) override { enabled[c] = on; }
    void ShowConnectFace(bool connected) override { connectedFace = connected; }
    void ShowSelection(const SelectionTexts& t) override { selection = t; }
    void ShowConnectionName(const std::string& t) override { connectionName = t; }
    void ShowConnectionLines(const ConnectionLines& l) override { lines = l; }
    void ShowReceiveFormat(const std::string&) override {}
    void ShowTransmitFormat(const std::string&) override {}
    void ShowIndicators(int, int) override {}
    void SetMeterActive(bool on) override { meterActive = on; }
    void ShowDeviceNames(const std::string& in, const std::string& out) override { devices = in + "|" + out; }
    void SendToMain(UINT m, WPARAM w) override { sent.emplace_back(m, w); }
    bool RunDestinationDialog(const PhonebookEntry* entry, PhonebookEntry& out) override {
        ++dialogRuns;
        out = dialogResult;
        // When editing (entry is given) and no result name has been prepared, the dialog returns
        // the entry unchanged. dialogOk then decides whether the logic stores the result.
        if (entry && !dialogResult.name[0]) out = *entry;
        return dialogOk;
    }
    bool RunDeviceDialog(int) override { return dialogOk; }
    bool Confirm(const std::string&) override { return confirm; }
    void ShowError(const std::string& text) override { errors.push_back(text); }
};

PhonebookEntry Entry(const char* name, int kind) {
    PhonebookEntry e;
    // Copies at most one byte less than the field, so the last byte of name is not written.
    std::strncpy(e.name, name, sizeof(e.name) - 1);
    e.connection.kind = kind;
    // Every entry gets the same format, so only the name and the kind tell entries apart.
    e.format.codingType = CODING_MPEG_L2;
    e.format.bitRate = 128000;
    e.format.sampleRate = 48000;
    e.format.deviceMode = DEVICEMODE_STEREO;
    return e;
}

struct PhonebookPageLogicTest : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(m_dir.Ok());
        m_phonebook.Init(m_file.c_str());
        PhonebookEntry studio = Entry("Studio Berlin", TRANSPORT_TCP);
        std::strcpy(studio.connection.address, "10.0.0.7");
        studio.connection.port = 5003;
        // The phonebook holds four entries, but only three are TCP, so the TCP page lists three.
        m_phonebook.AddEntry(studio);
        m_phonebook.AddEntry(Entry("studio Paris", TRANSPORT_TCP));
        m_phonebook.AddEntry(Entry("London", TRANSPORT_TCP));
        m_phonebook.AddEntry(Entry("Isdn one", TRANSPORT_ISDN));
    }
    void Start(CPhonebookPageLogic& page, bool devices = true) {
        // The phonebook and the transports must be set before Start. The device names come after
        // it; devices false leaves them unset, for the tests that check what needs a device.
        page.SetPhonebook(&m_phonebook);
        page.SetAvailableTransports(0xB0);
        page.Start();
        if (devices) {
            page.SetInputDeviceName("in");
            page.SetOutputDeviceName("out");
        }
    }
    // Member order matters: m_dir must exist before m_file and m_settings use its paths, and
    // m_view before m_page, which is handed the view.
    CTempDir m_dir{"pages"};
    std::string m_file = m_dir.File("Test.Pb");
    CSettings m_settings{m_dir.File("Velmora.Ini")};
    CTranslator m_translator;
    CPhonebook m_phonebook;
    FakePageView m_view;
    // The fixture's page shows TCP entries.
    CPhonebookPageLogic m_page{TRANSPORT_TCP, m_view, m_translator, m_settings};
};

TEST(ListSearchTest, PrefixIgnoresCaseExactDoesNot) {
    const std::vector<std::string> names = {"London", "studio Paris", "Studio Berlin"};
    // Returns the first match in list order. STU matches studio Paris at 1 before Studio Berlin at
    // 2. A prefix search ignores case, while an exact search does not, and a search text longer
    // than every name finds nothing (-1).
    EXPECT_EQ(FindListName(names, "STU", true), 1);
    EXPECT_EQ(FindListName(names, "studio b", true), 2);
    EXPECT_EQ(FindListName(names, "lONDON", true), 0);
    EXPECT_EQ(FindListName(names, "Londonderry", true), -1);
    EXPECT_EQ(FindListName(names, "london", false), -1);
    EXPECT_EQ(FindListName(names, "London", false), 0);
}

TEST_F(PhonebookPageLogicTest, ListShowsItsKindAndSelectsTheSavedName) {
    m_settings.SetTCPSelection("London");
    // The saved TCP setting picks the starting selection. The ISDN entry is left out of the list.
    Start(m_page);
    EXPECT_EQ(m_view.items.size(), 3u);
    ASSERT_GE(m_view.selected, 0);
    EXPECT_EQ(m_view.items[m_view.selected], "London");
    EXPECT_EQ(m_view.selection.name, "London");
    EXPECT_TRUE(m_view.enabled[PageControl::Edit]);
    EXPECT_TRUE(m_view.enabled[PageControl::Connect]);
}

TEST_F(PhonebookPageLogicTest, SearchSelectsIgnoringCaseAndRewritesTheSetting) {
    Start(m_page);
    m_page.OnSearchChanged("STUDIO p");
    EXPECT_EQ(m_view.selection.name, "studio Paris");
    // A search that finds a name also writes it to the TCP setting for the next start.
    EXPECT_EQ(m_settings.GetTCPSelection(), "studio Paris");
    m_page.OnSearchChanged("");  // clearing keeps the selection
    EXPECT_EQ(m_view.selection.name, "studio Paris");
}

// Each kind reads and writes its own settings key; the multicast page uses the UDP key.
TEST_F(PhonebookPageLogicTest, EachKindKeepsItsSelectionUnderItsOwnKey) {
    m_phonebook.AddEntry(Entry("Isdn two", TRANSPORT_ISDN));
    m_phonebook.AddEntry(Entry("Group", TRANSPORT_MULTICAST));
    m_phonebook.AddEntry(Entry("Group two", TRANSPORT_MULTICAST));
    m_settings.SetISDNSelection("Isdn two");
    m_settings.SetUDPSelection("Group two");
    m_settings.SetTCPSelection("London");
    const struct {
        int kind;
        const char* saved;
        const char* search;
        const char* found;
    } kinds[] = {{TRANSPORT_ISDN, "Isdn two", "isdn o", "Isdn one"},
                 {TRANSPORT_MULTICAST, "Group two", "group", "Group"},
                 {TRANSPORT_TCP, "London", "studio b", "Studio Berlin"}};
    // Each kind gets a new view and page, but all of them share m_settings. The last checks
    // therefore see what each page wrote under its own key.
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.kind);
        FakePageView view;
        CPhonebookPageLogic page{k.kind, view, m_translator, m_settings};
        Start(page);
        EXPECT_EQ(view.selection.name, k.saved);
        page.OnSearchChanged(k.search);
        EXPECT_EQ(view.selection.name, k.found);
    }
    EXPECT_EQ(m_settings.GetISDNSelection(), "Isdn one");
    EXPECT_EQ(m_settings.GetUDPSelection(), "Group");
    EXPECT_EQ(m_settings.GetTCPSelection(), "Studio Berlin");
}

TEST_F(PhonebookPageLogicTest, ConnectNeedsDevicesTransportAndIdle) {
    Start(m_page, false);
    m_page.OnSearchChanged("Lon");
    EXPECT_FALSE(m_view.enabled[PageControl::Connect]);
    // With no devices set, both names show the placeholder text and Connect stays off.
    EXPECT_EQ(m_view.devices, "No device selected!|No device selected!");
    m_page.SetInputDeviceName("Mic");
    EXPECT_FALSE(m_view.enabled[PageControl::Connect]);
    m_page.SetOutputDeviceName("Speaker");
    // Connect is enabled only once both the input and the output have a name.
    EXPECT_TRUE(m_view.enabled[PageControl::Connect]);
    // A failed call (17) leaves the buttons as they were.
    m_page.OnCallState(CALL_FAILED, TRANSPORT_TCP);
    // Edit is switched off in the view by hand. After the failed call, a selection change is
    // expected not to turn it back on.
    m_view.enabled[PageControl::Edit] = false;
    m_page.OnSelectionChanged();
    EXPECT_FALSE(m_view.enabled[PageControl::Edit]);

    FakePageView view;
    CPhonebookPageLogic page(TRANSPORT_TCP, view, m_translator, m_settings);
    page.SetPhonebook(&m_phonebook);
    // Only ISDN is available, so this TCP page cannot connect, and it shows the network message on
    // the first line with an empty second line.
    page.SetAvailableTransports(TRANSPORT_ISDN);
    page.Start();
    page.SetInputDeviceName("in");
    page.SetOutputDeviceName("out");
    page.OnSearchChanged("L");
    EXPECT_FALSE(view.enabled[PageControl::Connect]);
    EXPECT_EQ(view.lines.first, "Network is not available");
    EXPECT_EQ(view.lines.second, "");
}

// The input slider steers the chosen input's level: with no input chosen it
// is dead, whatever level some other device reports, and it comes back with
// a chosen input whose level can be read.
TEST_F(PhonebookPageLogicTest, InputSliderLivesOnlyWithAChosenInputWhoseLevelReads) {
    Start(m_page, false);
    // A readable level alone is not enough: no input device is set yet.
    m_page.SetInputLevelReadable(true);
    EXPECT_FALSE(m_view.enabled[PageControl::InputSlider]);
    EXPECT_EQ(m_view.devices, "No device selected!|No device selected!");
    m_page.SetInputDeviceName("Mic");
    EXPECT_TRUE(m_view.enabled[PageControl::InputSlider]);
    m_page.SetInputLevelReadable(false);
    EXPECT_FALSE(m_view.enabled[PageControl::InputSlider]) << "a level that cannot be read";
    m_page.SetInputLevelReadable(true);
    // An empty name counts as no input chosen.
    m_page.SetInputDeviceName("");
    EXPECT_FALSE(m_view.enabled[PageControl::InputSlider]) << "the input was given up";
    // A call's faces leave the slider as the devices say.
    m_page.SetInputDeviceName("Mic");
    m_page.SetOutputDeviceName("Speaker");
    m_page.OnCallState(CALL_CONNECTED, TRANSPORT_TCP);
    m_page.OnCallState(CALL_IDLE, TRANSPORT_TCP);
    // The call's connected and idle faces came and went in between, and the devices are unchanged,
    // so the slider is enabled again.
    EXPECT_TRUE(m_view.enabled[PageControl::InputSlider]);
}

TEST_F(PhonebookPageLogicTest, ConnectStopFollowsTheCallState) {
    Start(m_page);
    m_page.OnSearchChanged("Studio B");
    // Pressing Connect sends exactly one connect request and turns Connect off until a call state
    // arrives.
    m_page.OnConnectPressed();
    EXPECT_FALSE(m_view.enabled[PageControl::Connect]);
    ASSERT_EQ(m_view.sent.size(), 1u);
    EXPECT_EQ(m_view.sent[0].first, WM_CONNECT_REQUEST);
    EXPECT_EQ(m_view.connectionName, "Name: Studio Berlin");
    EXPECT_EQ(m_view.lines.first, "Addr: 10.0.0.7");
    EXPECT_EQ(m_view.lines.second, "Port: 5003");

    m_page.OnCallState(CALL_CONNECTED, TRANSPORT_TCP);
    EXPECT_TRUE(m_view.connectedFace);
    EXPECT_TRUE(m_view.meterActive);
    // While connected, the same button works as Stop and stays enabled. Everything that would
    // change the list or the input is disabled.
    EXPECT_TRUE(m_view.enabled[PageControl::Connect]);
    for (PageControl c : {PageControl::Add, PageControl::Edit, PageControl::Copy, PageControl::Delete,
                          PageControl::Search, PageControl::List, PageControl::SelectInput})
        EXPECT_FALSE(m_view.enabled[c]);
    m_page.OnConnectPressed();
    // A second press while connected sends a stop request instead.
    EXPECT_EQ(m_view.sent.back().first, WM_STOP_REQUEST);

    m_page.OnCallState(CALL_IDLE, TRANSPORT_TCP);
    EXPECT_FALSE(m_view.connectedFace);
    EXPECT_FALSE(m_view.meterActive);
    EXPECT_EQ(m_view.connectionName, "");
    // The idle face clears the connection panel, leaving only the address label.
    EXPECT_EQ(m_view.lines.first, "Addr: ");
    EXPECT_TRUE(m_view.enabled[PageControl::Connect]);  // the selection is back
    // Another page's call shows the idle face here.
    m_page.OnCallState(CALL_CONNECTED, TRANSPORT_ISDN);
    // Call states are told apart by transport, so an ISDN call leaves this TCP page on its idle
    // face.
    EXPECT_FALSE(m_view.connectedFace);
}

// The list loses its selection (a click into its empty space): the panel
// empties and nothing that needs an entry stays enabled; during a call
// Stop stays.
TEST_F(PhonebookPageLogicTest, LosingTheSelectionClearsThePanelAndDisablesWhatNeedsAnEntry) {
    Start(m_page);
    m_page.OnSearchChanged("Lon");
    ASSERT_EQ(m_view.selection.name, "London");
    for (PageControl c : {PageControl::Edit, PageControl::Copy, PageControl::Delete, PageControl::Connect})
        ASSERT_TRUE(m_view.enabled[c]);
    m_view.selected = -1;
    m_page.OnSelectionChanged();
    EXPECT_EQ(m_view.selection.name, "");
    EXPECT_EQ(m_view.selection.first, "");
    for (PageControl c : {PageControl::Edit, PageControl::Copy, PageControl::Delete, PageControl::Connect})
        EXPECT_FALSE(m_view.enabled[c]);
    // With no selection the press sends nothing.
    m_page.OnConnectPressed();
    EXPECT_TRUE(m_view.sent.empty());
    // The setting keeps the last chosen name for the next start.
    EXPECT_EQ(m_settings.GetTCPSelection(), "London");

    m_page.OnSearchChanged("Lon");
    m_page.OnConnectPressed();
    m_page.OnCallState(CALL_CONNECTED, TRANSPORT_TCP);
    m_view.selected = -1;
    m_page.OnSelectionChanged();
    // During a call, losing the selection still leaves Connect enabled, because it is the Stop
    // button.
    EXPECT_TRUE(m_view.enabled[PageControl::Connect]);
}

TEST_F(PhonebookPageLogicTest, ConnectWithoutSelectionStaysDisabled) {
    Start(m_page);
    m_view.selected = -1;
    // Pressing with no selection neither sends anything nor enables Connect.
    m_page.OnConnectPressed();
    EXPECT_FALSE(m_view.enabled[PageControl::Connect]);
    EXPECT_TRUE(m_view.sent.empty());
}

TEST_F(PhonebookPageLogicTest, AddEditCopyDeleteReachTheFileAsTheyShould) {
    Start(m_page);
    m_view.dialogResult = Entry("New York", TRANSPORT_TCP);
    // Add runs the dialog, stores its result, lists it and selects it.
    m_page.OnAdd();
    EXPECT_EQ(m_view.items.size(), 4u);
    EXPECT_EQ(m_view.selection.name, "New York");
    {
        // A second phonebook loaded from the same file proves that Add saved to disk.
        CPhonebook saved;
        saved.Init(m_file.c_str());
        ASSERT_TRUE(saved.Load(true));
        EXPECT_NE(saved.FindEntry("New York", TRANSPORT_TCP), nullptr);
    }
    // Edit writes over the same record.
    PhonebookEntry edited = Entry("New York 2", TRANSPORT_TCP);
    m_view.dialogResult = edited;
    m_page.OnEdit();
    EXPECT_EQ(m_phonebook.FindEntry("New York", TRANSPORT_TCP), nullptr);
    EXPECT_NE(m_phonebook.FindEntry("New York 2", TRANSPORT_TCP), nullptr);
    EXPECT_EQ(m_view.selection.name, "New York 2");
    // The dialog's result is still New York 2, so Copy adds a fifth item.
    m_page.OnCopy();
    EXPECT_EQ(m_view.items.size(), 5u);
    // Delete leaves the file as it is until the next save.
    const auto sizeBefore = std::filesystem::file_size(m_file);
    // London is selected first so that Delete removes it.
    m_page.OnSearchChanged("London");
    m_page.OnDelete();
    EXPECT_EQ(m_view.items.size(), 4u);
    EXPECT_EQ(std::filesystem::file_size(m_file), sizeBefore);
    // A cancelled dialog stores nothing.
    m_view.dialogOk = false;
    m_page.OnAdd();
    EXPECT_EQ(m_view.items.size(), 4u);
}

TEST_F(PhonebookPageLogicTest, MissingAutoRedialDestinationOpensTheEditor) {
    PhonebookEntry e = Entry("Redial", TRANSPORT_TCP);
    e.autoReconnect = 1;
    e.reconnectKind = TRANSPORT_TCP;
    std::strcpy(e.reconnectName, "Nowhere");
    m_phonebook.AddEntry(e);
    Start(m_page);
    m_view.dialogOk = false;
    // Dialog runs are counted from here, so only the one caused by the search counts.
    const int runs = m_view.dialogRuns;
    // Selecting an entry whose auto-redial target does not exist shows one error and opens the
    // editor. dialogOk is false, so the editor is cancelled and the entry stays as it was.
    m_page.OnSearchChanged("Redial");
    ASSERT_EQ(m_view.errors.size(), 1u);
    EXPECT_NE(m_view.errors[0].find("does not exist.\n\nThe edit dialog"), std::string::npos);
    EXPECT_EQ(m_view.dialogRuns, runs + 1);
    // Pointing it at an existing entry silences it.
    m_phonebook.FindEntry("Redial", TRANSPORT_TCP)->reconnectKind = TRANSPORT_ISDN;
    std::strcpy(m_phonebook.FindEntry("Redial", TRANSPORT_TCP)->reconnectName, "Isdn one");
    m_page.OnSearchChanged("Redial");
    EXPECT_EQ(m_view.errors.size(), 1u);
}

TEST_F(PhonebookPageLogicTest, SelectionPanelTexts) {
    PhonebookEntry net = Entry("Net", TRANSPORT_TCP);
    std::strcpy(net.connection.address, "host");
    net.connection.port = 6000;
    net.connection.connectionType = CONNTYPE_3;
    net.connection.bufferingMode = BUFMODE_FIXED;
    net.connection.bufferMs = 1500;
    net.autoReconnect = 1;
    // SelectionTextsOf is a plain function of the entry: 1500 ms of fixed buffer shows as 1.5s
    // after the connection type.
    SelectionTexts t = SelectionTextsOf(m_translator, TRANSPORT_TCP, net);
    EXPECT_EQ(t.second, "6000 - Type 3, 1.5s");
    EXPECT_EQ(t.autoReconnect, "Auto");
    EXPECT_EQ(t.icon, 0);
    EXPECT_FALSE(t.format.empty());

    PhonebookEntry mc = Entry("Group", TRANSPORT_MULTICAST);
    mc.connection.port = 5005;
    mc.connection.flag = 1;
    mc.connection.hops = 1;
    t = SelectionTextsOf(m_translator, TRANSPORT_MULTICAST, mc);
    // flag 1 makes the multicast entry a transmitter. One hop reads router, and five read routers.
    EXPECT_EQ(t.second, "5005 - Max 1 router");
    EXPECT_EQ(t.icon, 1);
    EXPECT_EQ(t.direction, "Transmit");
    EXPECT_EQ(t.activity, "Transmitting");
    mc.connection.hops = 5;
    EXPECT_EQ(SelectionTextsOf(m_translator, TRANSPORT_MULTICAST, mc).second, "5005 - Max 5 routers");
    mc.connection.flag = 0;
    mc.connection.connectionType = CONNTYPE_3;
    mc.connection.bufferingMode = BUFMODE_FIXED;
    t = SelectionTextsOf(m_translator, TRANSPORT_MULTICAST, mc);
    // With flag 0 the entry is a receiver, so the fixed buffer adds no text and the format stays
    // empty.
    EXPECT_EQ(t.second, "5005 - ");  // no fixed buffer for a receiver
    EXPECT_EQ(t.format, "");
    EXPECT_EQ(t.activity, "Receiving");

    PhonebookEntry isdn = Entry("Line", TRANSPORT_ISDN);
    std::strcpy(isdn.connection.isdn.number1, "111");
    std::strcpy(isdn.connection.isdn.number2, "222");
    isdn.format.bitRate = 64000;
    // At 64000 the ISDN panel's second line is empty; at 128000 it shows the second number.
    EXPECT_EQ(SelectionTextsOf(m_translator, TRANSPORT_ISDN, isdn).second, "");
    isdn.format.bitRate = 128000;
    EXPECT_EQ(SelectionTextsOf(m_translator, TRANSPORT_ISDN, isdn).second, "222");
}

TEST_F(PhonebookPageLogicTest, IsdnConnectEntryDialsOneNumberOnOneChannel) {
    PhonebookEntry* stored = m_phonebook.FindEntry("Isdn one", TRANSPORT_ISDN);
    std::strcpy(stored->connection.isdn.number1, "111");
    std::strcpy(stored->connection.isdn.number2, "222");
    stored->format.bitRate = 64000;
    CPhonebookPageLogic page(TRANSPORT_ISDN, m_view, m_translator, m_settings);
    Start(page);
    page.OnSearchChanged("isdn");
    PhonebookEntry out;
    // At 64000 the connect entry is expected to drop the second number, while the stored entry
    // keeps its own.
    ASSERT_TRUE(page.GetConnectEntry(out));
    EXPECT_STREQ(out.connection.isdn.number2, "");
    EXPECT_STREQ(stored->connection.isdn.number2, "222");
    EXPECT_EQ(m_view.lines.first, "Line 1: ");
}

TEST_F(PhonebookPageLogicTest, MiniIsdnQuickButtons) {
    CPhonebookPageLogic page(TRANSPORT_ISDN, m_view, m_translator, m_settings);
    Start(page);
    page.OnQuickButton(CPhonebookPageLogic::kQuickMp2, "1", "2");
    // Before SetMiniIsdn(true), the quick buttons send nothing.
    EXPECT_TRUE(m_view.sent.empty());  // only in MiniISDN mode
    page.SetMiniIsdn(true);
    page.OnQuickButton(CPhonebookPageLogic::kQuickMp2, "1", "2");
    ASSERT_EQ(m_view.sent.size(), 1u);
    PhonebookEntry out;
    ASSERT_TRUE(page.GetConnectEntry(out));
    EXPECT_EQ(out.connection.kind, TRANSPORT_ISDN);
    EXPECT_EQ(out.format.codingType, CODING_MPEG_L2);
    // The MP2 quick button builds an ISDN entry in joint stereo and dials both given numbers.
    EXPECT_EQ(out.format.deviceMode, DEVICEMODE_JOINT_STEREO);
    EXPECT_STREQ(out.connection.isdn.number2, "2");
    m_settings.SetISDNG711Type(CODING_G711_ULAW);
    page.OnQuickButton(CPhonebookPageLogic::kQuickPhone, "0301", "");
    ASSERT_TRUE(page.GetConnectEntry(out));
    // The phone button takes its G.711 variant from the settings and runs at 8000 Hz with a single
    // number.
    EXPECT_EQ(out.format.codingType, CODING_G711_ULAW);
    EXPECT_EQ(out.format.sampleRate, 8000);
    EXPECT_STREQ(out.connection.isdn.number2, "");
    page.OnQuickButton(CPhonebookPageLogic::kQuickHangUp, "", "");
    // Hang-up sends a stop request.
    EXPECT_EQ(m_view.sent.back().first, WM_STOP_REQUEST);
}

}  // namespace
