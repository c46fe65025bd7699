/*
 * Drives CMainDlgLogic through a fake engine, a fake remote-control server (FakeRip), a fake view
 * and its three pages, and reads back what the logic showed, dialled or reported. A test sets the
 * fakes' fields first, then sends window messages, commands or timer ticks. The logic turns engine
 * states into page states, the status line, menus, page locking and reports to the server. Each
 * engine call it makes is logged in order in FakeEngine::calls. Every test runs with its own
 * SharedState installed as g_sharedState, and the old pointer is put back afterwards.
 */
#include "ui/MainDlgLogic.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <cstring>
#include <thread>
#include <map>
#include <string>
#include <vector>

#include "common/MainWindowMessages.h"
#include "common/SharedState.h"
#include "common/Translator.h"
#include "platform/MessageBoxCodes.h"
#include "ui/MainPage.h"
#include "ui/StatusTexts.h"
#include "support/TempDir.h"
#include "support/TestFormat.h"

#include <fstream>

namespace {

// Logs the engine calls the logic makes and answers with whatever the test put in its fields. So a
// test arranges the answer before sending the message that asks for it.
struct FakeEngine : CIdleEngine {
    std::vector<std::string> calls;
    ConnectionInfo info;
    AudioFormat decoder, encoder;
    StationIdentity identity;
    // -1 means unknown. GetBandwidth then leaves the caller's variable as it was, so the logic
    // sees its own starting value.
    int receive = -1, send = -1;
    std::string errorText;
    int errorCode = 0;
    int active = 0;
    int transports = 0;
    // 1 lets Connect succeed. The refusal tests set 0.
    int connectResult = 1;
    PhonebookEntry connected;

    // Keeps the entry as dialled, so a test can check what the logic passed, such as the masked
    // kind.
    int Connect(const PhonebookEntry& e) override {
        connected = e;
        calls.push_back("Connect");
        return connectResult;
    }
    int GetAvailableTransports() override { return transports; }
    void Disconnect() override { calls.push_back("Disconnect"); }
    void ReinitAudio() override { calls.push_back("ReinitAudio"); }
    void ContinueWithBandwidth() override { calls.push_back("Continue"); }
    void TestBandwidthAgain() override { calls.push_back("TestAgain"); }
    void ApplyConnectionSettings() override { calls.push_back("Apply"); }
    // Nonzero means a call is up. With it set, a connect hangs up first and a stop keeps its
    // repeat going.
    int IsConnectionActive() override { return active; }
    void GetConnectionInfo(ConnectionInfo& out) override { out = info; }
    void GetRemoteIdentity(StationIdentity& out) override { out = identity; }
    void GetDecoderFormat(AudioFormat& out) override { out = decoder; }
    void GetEncoderFormat(AudioFormat& out) override { out = encoder; }
    void GetBandwidth(int* r, int* s) override {
        if (receive != -1) *r = receive;
        if (send != -1) *s = send;
    }
    // Hands the text out once and then clears it, so a second call returns 0. An empty errorText
    // afterwards shows the logic took it.
    int TakeErrorText(char* buffer, size_t size) override {
        if (errorText.empty()) return 0;
        std::snprintf(buffer, size, "%s", errorText.c_str());
        errorText.clear();
        return 1;
    }
    // The same once-only rule for the code. 0 means there is no code.
    int TakeErrorCode(int* code) override {
        if (!errorCode) return 0;
        *code = errorCode;
        errorCode = 0;
        return 1;
    }
};

// Stands for the remote-control server. It logs the states, calls, refusals and last error text it
// is sent, and gives the logic the destination and format a test put in requested and
// requestedFormat.
struct FakeRip : CRemoteControl {
    std::vector<std::string> calls;
    std::vector<int> states;
    ConnectionInfo requested;
    AudioFormat requestedFormat;
    std::string errorText;
    int Init(HWND, int) override { return 1; }
    void Poll() override {}
    void SendState(int s) override { states.push_back(s); }
    void SetAvailableTransports(int mask) override { transports = mask; }
    // Stays -1 until the logic reports a transports mask.
    int transports = -1;
    void SetConnectionInfo(const ConnectionInfo&) override { calls.push_back("ConnectionInfo"); }
    void SetRemoteIdentity(const StationIdentity&) override { calls.push_back("RemoteIdentity"); }
    void SetEncoderFormat(const AudioFormat&) override { calls.push_back("EncoderFormat"); }
    void SetDecoderFormat(const AudioFormat&) override { calls.push_back("DecoderFormat"); }
    void SendConnectionError(int, int, const char* text) override {
        calls.push_back("ConnectionError");
        errorText = text;
    }
    void GetRequestedDestination(ConnectionInfo& out) override { out = requested; }
    void GetRequestedFormat(AudioFormat& out) override { out = requestedFormat; }
    void SendBandwidthInfo(int, int) override {}
    int PollBandwidthAnswer() override { return 0; }
    // Each refusal is kept as a (command, reason) pair for the refusal tests.
    void RefuseRequest(int command, int reason) override { refused.push_back({command, reason}); }
    std::vector<std::pair<int, int>> refused;
};

// One page of the sheet, serving one connection kind (16, 32 or 128 in FakeView). Its fields start
// at -1 (playLevel at 1), so a test can see that the logic never set them.
struct FakePage : CMainPage {
    int kind;
    explicit FakePage(int k) : kind(k) {}
    int state = -1, rx = -1, tx = -1, shownConnection = 0, inputLevel = -1, playLevel = 1;
    std::string receiveText, sendText, remoteName;
    std::vector<int> levels;
    bool hasSelection = false;
    PhonebookEntry selected;
    int Kind() const override { return kind; }
    int transports = -1;
    void SetTransports(int mask) override { transports = mask; }
    void SetState(int s, int) override { state = s; }
    // Fills out only when hasSelection is set and returns that flag. A page with no selection
    // therefore gives the logic nothing to dial.
    bool CopySelectedEntry(PhonebookEntry& out) override {
        if (hasSelection) out = selected;
        return hasSelection;
    }
    void ShowConnection(const ConnectionInfo&) override { ++shownConnection; }
    void ShowReceiveFormat(const std::string& t) override { receiveText = t; }
    void ShowSendFormat(const std::string& t) override { sendText = t; }
    void ShowRxIndicator(int v) override { rx = v; }
    void ShowTxIndicator(int v) override { tx = v; }
    void ShowRemoteName(const char* n) override { remoteName = n; }
    // Copies count values, so a test sees both how many levels the page was given and what they
    // were.
    void ShowLevels(const int* l, int count) override { levels.assign(l, l + count); }
    void SetDeviceNames(const std::string&, const std::string&, int) override {}
    void SetInputLevel(int level) override { inputLevel = level; }
    void InitInputLevel(const InputSlider&) override {}
    void SetPlayLevel(int dB) override { playLevel = dB; }
    void RefillList() override {}
};

// The main window. It keeps the last status, rates, CPU text and clip times shown, each error box
// with its kind, the armed timers and the three pages. rates starts as "unset", so a test can see
// an empty rate line being written.
struct FakeView : CMainDlgView {
    std::string status, rates = "unset", cpu, position, remaining;
    std::vector<std::string> errors;
    int accept = -1, idlePriority = -1, usablePage = -1, selectedKind = 0, splashCloses = 0;
    // Timer id mapped to its interval. StopTimer erases the id, so count(id) tells whether a timer
    // is armed now.
    std::map<UINT_PTR, UINT> timers;
    std::vector<PhonebookEntry> phonebook;
    std::vector<ErrorKind> errorKinds;
    // The status line as it stood when an error box came up. It shows the window was brought up to
    // date before the box.
    std::string statusAtError;
    FakePage isdn{32}, ip{16}, multicast{128};
    MainMenuState menus;
    PlayerControls player;
    bool libraryShown = true;
    // What the low-bandwidth dialog answers. dialogs counts its openings and dialogNeeded keeps
    // the last needed rate.
    BandwidthAnswer answer = kBandwidthTestAgain;
    int dialogs = 0, dialogNeeded = 0;
    void ShowStatusLine(const std::string& t) override { status = t; }
    void ShowLinkRates(const std::string& t) override { rates = t; }
    void ShowCpuLoad(const std::string& t) override { cpu = t; }
    void ShowClipTimes(const std::string& p, const std::string& r) override {
        position = p;
        remaining = r;
    }
    void ShowErrorBox(ErrorKind kind, const std::string& t) override {
        errors.push_back(t);
        errorKinds.push_back(kind);
        statusAtError = status;
    }
    void AcceptDroppedFiles(bool a) override { accept = a; }
    void SetGuiPriority(bool idle) override { idlePriority = idle; }
    void ShowMenus(const MainMenuState& m) override { menus = m; }
    void ShowPlayerControls(const PlayerControls& c) override { player = c; }
    void LockPagesBut(int kind) override { usablePage = kind; }
    // Reports whatever SelectPage last set. A test writes selectedKind itself to act as the
    // operator turning to another page.
    int ShownPageKind() override { return selectedKind; }
    void SelectPage(int kind) override { selectedKind = kind; }
    void ShowLibraryPanel(bool shown) override { libraryShown = shown; }
    void ArmTimer(UINT_PTR id, UINT ms) override { timers[id] = ms; }
    void StopTimer(UINT_PTR id) override { timers.erase(id); }
    void CloseSplash() override { ++splashCloses; }
    // Any kind other than 16, 32 or 128 gives nullptr, so ConnectFromPageOf fails its assert for a
    // kind without a page.
    CMainPage* Page(int kind) override {
        switch (kind) {
            case 32: return &isdn;
            case 16: return &ip;
            case 128: return &multicast;
            default: return nullptr;
        }
    }
    // Returns the first entry whose name matches exactly and whose kind shares a bit with the one
    // asked for. The redial tests find their destination through this lookup.
    bool FindPhonebookEntry(const char* name, int kind, PhonebookEntry& out) override {
        for (const PhonebookEntry& e : phonebook) {
            if (std::strcmp(e.name, name) == 0 && (e.connection.kind & kind)) {
                out = e;
                return true;
            }
        }
        return false;
    }
    bool LibraryHasSelection() override { return clipSelected; }
    std::string SelectedClipPath() override { return clipPath; }
    std::string clipPath;
    int inputVolume = -1, voiceover = -1;
    void ApplyInputVolume(int level) override { inputVolume = level; }
    void ShowVoiceover(bool on) override { voiceover = on; }
    void LibrarySelectNext() override { library.push_back("next"); }
    // Each library call is logged as a word, so the command tests compare the words in order.
    int LibraryTakeSelection() override {
        library.push_back("take");
        return 1;
    }
    int LibrarySelectEntry(int n) override {
        library.push_back("entry " + std::to_string(n));
        return 1;
    }
    int LibrarySelectPrevious() override {
        library.push_back("previous");
        return 1;
    }
    void LibraryBrowseAndImport() override { library.push_back("import"); }
    void LibraryRemoveSelected() override { library.push_back("remove"); }
    bool clipSelected = false;
    std::vector<std::string> library;
    std::vector<bool> devicesChanged;  // input or output, in order
    void DevicesChanged(bool input) override { devicesChanged.push_back(input); }
    BandwidthAnswer RunBandwidthDialog(int needed, int, int) override {
        ++dialogs;
        dialogNeeded = needed;
        return answer;
    }
};

struct MainDlgLogicTest : ::testing::Test {
    SharedState m_state;
    // Taken before the constructor body replaces g_sharedState, because members are built first.
    // The destructor restores it.
    SharedState* m_saved = g_sharedState;
    FakeEngine m_engine;
    FakeRip m_rip;
    FakeView m_view;
    CTranslator m_translator;
    // m_logic keeps references to the engine, translator and view, so those members are declared
    // before it.
    CMainDlgLogic m_logic{m_engine, m_translator, m_view};

    MainDlgLogicTest() { g_sharedState = &m_state; }
    ~MainDlgLogicTest() override { g_sharedState = m_saved; }
    // Every test starts with FakeRip attached. One test detaches it to show that remote requests
    // are then ignored.
    void SetUp() override { m_logic.SetRemoteControl(&m_rip); }
    // Every message sent this way must be handled. The result is what the logic wrote into r, or
    // -1 if it wrote nothing.
    LRESULT Send(UINT message, WPARAM w = 0, LPARAM l = 0) {
        LRESULT r = -1;
        EXPECT_TRUE(m_logic.HandleMessage(message, w, l, r));
        return r;
    }
    // snprintf cuts the name and address to their fields' sizes and always ends them with a zero.
    static PhonebookEntry Entry(const char* name, int kind, const char* address, int bitRate = 128000) {
        PhonebookEntry e;
        std::snprintf(e.name, sizeof e.name, "%s", name);
        e.connection.kind = kind;
        std::snprintf(e.connection.address, sizeof e.connection.address, "%s", address);
        e.format.bitRate = bitRate;
        return e;
    }
    // The entry redials `to` (of that kind) when its call ends by itself.
    static PhonebookEntry Redialling(PhonebookEntry e, const char* to, int kind) {
        // The destination is kept by name and kind, so at redial time it must still be found in
        // the phonebook.
        e.autoReconnect = 1;
        e.reconnectKind = kind;
        std::snprintf(e.reconnectName, sizeof e.reconnectName, "%s", to);
        return e;
    }
    // The operator selects an entry on the page of its kind and presses Connect.
    void ConnectFromPage(const PhonebookEntry& e) { ConnectFromPageOf(m_logic, e); }
    void ConnectFromPageOf(CMainDlgLogic& logic, const PhonebookEntry& e) {
        // 0x11 & 0xFFF0 gives 0x10, so an entry of kind 0x11 is connected from the IP page (16).
        const int kind = e.connection.kind & 0xFFF0;
        CMainPage* page = m_view.Page(kind);
        ASSERT_NE(page, nullptr);
        static_cast<FakePage*>(page)->selected = e;
        static_cast<FakePage*>(page)->hasSelection = true;
        LRESULT r = -1;
        // The page's kind travels in lParam, and the logic reads the entry from that page's
        // selection.
        EXPECT_TRUE(logic.HandleMessage(WM_CONNECT_REQUEST, 0, kind, r));
    }
};

TEST_F(MainDlgLogicTest, StateChangesReachPagesServerMenusAndStatusLine) {
    EXPECT_EQ(m_logic.EngineStarted(), 0);
    Send(WM_ENGINE_STARTED);
    EXPECT_EQ(m_logic.EngineStarted(), 1);
    // wParam carries the state and lParam the connection kind. State 16 with kind 0 is idle before
    // any call.
    Send(WM_ENGINE_STATE, 16, 0);
    EXPECT_EQ(m_view.status, " Idle ");
    ConnectFromPage(Entry("Studio B", 16, "10.0.0.2"));
    EXPECT_EQ(m_engine.calls, (std::vector<std::string>{"Connect"}));
    EXPECT_EQ(m_logic.IdleFlag(), 0);
    // Connecting (32) turns the sheet to the call's page, locks the others, stops taking dropped
    // files and disables the File menu.
    Send(WM_ENGINE_STATE, 32, 16);
    EXPECT_EQ(m_view.accept, 0);
    EXPECT_EQ(m_view.usablePage, 16);
    EXPECT_EQ(m_view.selectedKind, 16);
    EXPECT_EQ(m_view.ip.state, 32);
    EXPECT_EQ(m_view.isdn.state, 32);  // every page hears every state
    EXPECT_EQ(m_view.status, " Connecting (IP Network) to: 10.0.0.2");
    EXPECT_FALSE(m_view.menus.file);
    Send(WM_ENGINE_STATE, 50, 16);
    // Connected (50) switches the GUI to idle priority. The idle state later puts it back to 0.
    EXPECT_EQ(m_view.idlePriority, 1);
    EXPECT_EQ(m_view.status, " Connected (IP Network) to: 10.0.0.2");
    std::snprintf(m_engine.identity.stationName, sizeof m_engine.identity.stationName, "%s", "Studio B");
    std::snprintf(m_engine.identity.productName, sizeof m_engine.identity.productName, "%s", "Velmora");
    Send(WM_ENGINE_REMOTE_IDENTITY, 0, 0);
    // Once the far end has named itself, the status line shows its station name instead of the
    // address.
    EXPECT_EQ(m_view.status, " Connected (IP Network) to: Studio B");
    EXPECT_EQ(m_view.ip.remoteName, "");  // only an answered call names the far end on the page

    // The call placed here ends with an error: the text in a box, the code in the status line.
    m_engine.errorText = "Unable to open the audio device.";
    m_engine.errorCode = 10061;
    Send(WM_ENGINE_STATE, 16, 16);
    EXPECT_EQ(m_view.accept, 1);
    EXPECT_EQ(m_view.idlePriority, 0);
    EXPECT_EQ(m_view.usablePage, 0);
    EXPECT_EQ(m_view.errors, (std::vector<std::string>{"Unable to open the audio device."}));
    EXPECT_EQ(m_logic.LastError(), "10061 Connection refused");
    EXPECT_EQ(m_view.status, " Idle   (Last error: 10061 Connection refused)");
    // The server hears every state in order, the idle ones included.
    EXPECT_EQ(m_rip.states, (std::vector<int>{16, 32, 50, 16}));
    EXPECT_EQ(m_rip.errorText, "10061 Connection refused");
    EXPECT_EQ(m_view.rates, "");
    EXPECT_TRUE(m_view.menus.file && m_view.menus.view && m_view.menus.settings && m_view.menus.help);
    EXPECT_EQ(m_logic.IdleFlag(), 1);
    // The next idle report clears the error; an answered call's errors are not shown.
    m_engine.errorText = "not ours";
    Send(WM_ENGINE_STATE, 16, 16);
    EXPECT_EQ(m_view.status, " Idle ");
    EXPECT_EQ(m_view.errors.size(), 1u);
    LRESULT r;
    // An unknown message returns false, so the window's own handling can take it.
    EXPECT_FALSE(m_logic.HandleMessage(WM_USER + 99, 0, 0, r));
}

// A call placed here that the station itself ended (its sound device went
// away) brings no link error: the engine's text is shown in its box, kept in
// the status line and sent to the control application.
TEST_F(MainDlgLogicTest, ACallEndedOnTheEnginesOwnTextKeepsItInTheStatusLine) {
    Send(WM_ENGINE_STATE, 16, 0);
    ConnectFromPage(Entry("Studio B", 16, "10.0.0.2"));
    Send(WM_ENGINE_STATE, 32, 16);
    Send(WM_ENGINE_STATE, 50, 16);
    const std::string lost = "The sound device \"Null Output\" was lost during the call.";
    m_engine.errorText = lost;
    // No error code is set, so the engine's own text becomes the last error in place of a code's
    // text.
    Send(WM_ENGINE_STATE, 16, 16);
    EXPECT_EQ(m_view.errors, (std::vector<std::string>{lost}));
    EXPECT_EQ(m_logic.LastError(), lost);
    EXPECT_EQ(m_view.status, " Idle   (Last error: " + lost + ")");
    EXPECT_EQ(m_rip.errorText, lost);
    // The next call clears it.
    ConnectFromPage(Entry("Studio B", 16, "10.0.0.2"));
    Send(WM_ENGINE_STATE, 32, 16);
    EXPECT_EQ(m_view.status, " Connecting (IP Network) to: 10.0.0.2");
}

// A choice in the device dialog reaches the audio and then the names on
// the pages at once, with no restart.
TEST_F(MainDlgLogicTest, AChosenDeviceReopensTheAudioThenShowsItsName) {
    // The device-change message reports the input (true) and WM_REINIT_AUDIO the output (false).
    // Each message also reopens the audio.
    Send(WM_DEVICES_CHANGED);
    Send(WM_REINIT_AUDIO);
    EXPECT_EQ(std::count(m_engine.calls.begin(), m_engine.calls.end(), "ReinitAudio"), 2);
    EXPECT_EQ(m_view.devicesChanged, (std::vector<bool>{true, false}));
}

TEST_F(MainDlgLogicTest, StatusLineByStateAndKind) {
    struct Case {
        int state, kind, sender;
        const char* expected;
    };
    // Each case first takes the server's requested destination through WM_RIP_CONNECT, so the
    // status line can name its address, 0301234. For multicast, sender flag 1 gives "Multicasting"
    // and 0 gives "Receiving".
    const Case cases[] = {
        {16, 16, 0, " Idle "},
        {21, 16, 0, " Playing "},
        {22, 16, 0, " Paused "},
        {32, 32, 0, " Connecting (ISDN) to: 0301234"},
        {48, 16, 0, " Connected (IP Network) to: 0301234"},
        {49, 16, 0, " Checking (IP Network) to: 0301234"},
        {50, 128, 1, " Multicasting to: 0301234"},
        {58, 128, 0, " Receiving multicast from: 0301234"},
        {59, 64, 0, " Connected  Unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        m_rip.requested = ConnectionInfo();
        m_rip.requested.kind = c.kind;
        m_rip.requested.flag = c.sender;
        std::snprintf(m_rip.requested.address, sizeof m_rip.requested.address, "%s", "0301234");
        Send(WM_RIP_CONNECT);
        Send(WM_ENGINE_STATE, static_cast<WPARAM>(c.state), c.kind);
        EXPECT_EQ(m_view.status, c.expected);
        EXPECT_EQ(m_logic.StatusLine(), c.expected);
    }
    // A state without a word leaves the line as it was.
    Send(WM_ENGINE_STATE, 17, 0);
    EXPECT_EQ(m_view.status, " Connected  Unknown");
}

TEST_F(MainDlgLogicTest, RepeatedFailingCallsShowTheTrueStateBehindOneKindOfBox) {
    // 500 rounds check that the state, the box kind and the status line stay right call after
    // call, not only on the first failure.
    for (int call = 0; call < 500; ++call) {
        ConnectFromPage(Entry("Studio B", 16, "10.0.0.2"));
        Send(WM_ENGINE_STATE, 48, 16);
        Send(WM_ENGINE_STATE, 50, 16);
        m_engine.errorText = "Output device error: The audio format is not supported.";
        Send(WM_ENGINE_STATE, 16, 16);
        // The window is up to date before the box, the error already in its status line.
        ASSERT_EQ(m_view.statusAtError, " Idle   (Last error: Output device error: The audio format is not supported.)");
        ASSERT_EQ(m_view.ip.state, 16);
    }
    EXPECT_EQ(m_view.errors.size(), 500u);
    // Every box is an engine error, because each call was placed from this window.
    for (auto kind : m_view.errorKinds) ASSERT_EQ(kind, CMainDlgView::kEngineError);
    EXPECT_EQ(m_logic.CallState(), 16);
    EXPECT_EQ(m_view.accept, 1);
}

TEST_F(MainDlgLogicTest, SetupWarningStandsInTheStatusLineWhileNoCallRuns) {
    // With no call, the warning stands alone in brackets. Idle puts " Idle " before it, and
    // connected drops it.
    m_logic.SetSetupWarning("No sound interface chosen");
    EXPECT_EQ(m_view.status, "  (No sound interface chosen)");
    Send(WM_ENGINE_STATE, 16, 16);
    EXPECT_EQ(m_view.status, " Idle   (No sound interface chosen)");
    Send(WM_ENGINE_STATE, 50, 16);
    EXPECT_EQ(m_view.status, " Connected  Unknown");
}

TEST_F(MainDlgLogicTest, FormatsGoToThePageAndTheServer) {
    m_engine.decoder = TestFormat(32, 128000, 48000, 20);
    Send(WM_ENGINE_DECODER_FORMAT, 0, 16);
    EXPECT_EQ(m_view.ip.receiveText, "MP-L2 S 48kHz 128kbps ");
    // Direction 16 on the decoder format shows "(Not in use)" and makes NoReceive true. Direction
    // 32 on the encoder does the same for the send side.
    m_engine.decoder.direction = 16;
    Send(WM_ENGINE_DECODER_FORMAT, 0, 16);
    EXPECT_EQ(m_view.ip.receiveText, "(Not in use)");
    EXPECT_TRUE(m_logic.NoReceive());
    m_engine.encoder = TestFormat(1, 0, 32000, 10);
    Send(WM_ENGINE_ENCODER_FORMAT, 0, 16);
    EXPECT_EQ(m_view.ip.sendText, "PCM M 32kHz ");
    m_engine.encoder.direction = 32;
    Send(WM_ENGINE_ENCODER_FORMAT, 0, 16);
    EXPECT_EQ(m_view.ip.sendText, "(Not in use)");
    Send(WM_ENGINE_TX_INDICATOR, 32, 16);
    EXPECT_EQ(m_view.ip.tx, 0);  // nothing is sent
    Send(WM_ENGINE_RX_INDICATOR, 32, 16);
    EXPECT_EQ(m_view.ip.rx, 32);
    // The server gets every format report, used or not, in the order sent.
    EXPECT_EQ(m_rip.calls, (std::vector<std::string>{"DecoderFormat", "DecoderFormat", "EncoderFormat", "EncoderFormat"}));
}

TEST_F(MainDlgLogicTest, MulticastSenderHasNoReceiveSideAndAnsweredCallsNameTheFarEnd) {
    m_engine.info.kind = 128;
    // As a multicast sender this station receives nothing. The receive text stays empty, and the
    // Rx indicator is not updated, so it stays at -1.
    m_engine.info.flag = 1;  // this station sends to the group
    Send(WM_ENGINE_INCOMING);
    EXPECT_EQ(m_view.multicast.shownConnection, 1);
    EXPECT_EQ(m_logic.CurrentEntry().connection.kind, 128);
    Send(WM_ENGINE_DECODER_FORMAT, 0, 128);
    EXPECT_EQ(m_view.multicast.receiveText, "");
    Send(WM_ENGINE_RX_INDICATOR, 32, 128);
    EXPECT_EQ(m_view.multicast.rx, -1);

    std::memset(m_engine.identity.stationName, 'A', sizeof m_engine.identity.stationName);  // unterminated
    Send(WM_ENGINE_REMOTE_IDENTITY, 0, 0);
    // The unterminated field still gives a bounded 39-character name and raises no error box.
    EXPECT_EQ(m_view.multicast.remoteName, std::string(39, 'A'));
    EXPECT_TRUE(m_view.errors.empty());
}

// A caller whose format this station cannot receive is refused: nobody here
// placed the call, so no box, but the reason stands in the status line and
// reaches the control application.
TEST_F(MainDlgLogicTest, AnsweredCallRefusedForItsFormatSaysWhyWithoutABox) {
    m_engine.info.kind = 16;
    std::snprintf(m_engine.info.address, sizeof m_engine.info.address, "%s", "10.0.0.9");
    // The call arrives rather than being placed here, so its error goes to the status line and the
    // server, not to a box.
    Send(WM_ENGINE_INCOMING);
    Send(WM_ENGINE_STATE, 48, 16);
    Send(WM_ENGINE_STATE, 49, 16);
    const std::string why = "Cannot receive the remote's format: coding 32, 7999 Hz, mode 20, 0 bytes";
    m_engine.errorText = why;
    Send(WM_ENGINE_STATE, 16, 16);
    EXPECT_TRUE(m_view.errors.empty());
    EXPECT_EQ(m_logic.LastError(), why);
    EXPECT_NE(m_view.status.find("(Last error: Cannot receive the remote's format"), std::string::npos) << m_view.status;
    // The server gets only the first 80 characters of the reason.
    EXPECT_EQ(m_rip.errorText, why.substr(0, 80));
    EXPECT_TRUE(m_engine.errorText.empty());  // taken: nothing stale for the next call placed here
}

TEST_F(MainDlgLogicTest, FarEndWithoutFixedDelayEndsTheCallWithItsText) {
    ConnectFromPage(Entry("Old station", 16, "10.0.0.3"));
    m_engine.calls.clear();
    // Remote identity with lParam 0 ends nothing. ERROR_REMOTE_NO_FIXED_DELAY puts the upgrade
    // text in a box and hangs up.
    Send(WM_ENGINE_REMOTE_IDENTITY, 0, 0);
    EXPECT_TRUE(m_engine.calls.empty());
    Send(WM_ENGINE_REMOTE_IDENTITY, 0, ERROR_REMOTE_NO_FIXED_DELAY);
    ASSERT_EQ(m_view.errors.size(), 1u);
    EXPECT_NE(m_view.errors[0].find("fixed delay mode.\n\n- Please upgrade"), std::string::npos);
    EXPECT_EQ(m_engine.calls, (std::vector<std::string>{"Disconnect"}));
}

// The needed rate is the entry's 128000 plus a tenth: 128000 + 12800 = 140800. If both rates are
// known and at least that, the call continues with no question. If either is below, the dialog
// opens and its answer is carried out. If either rate is unknown (-1), the logic hangs up with no
// dialog.
TEST_F(MainDlgLogicTest, LowBandwidthDecidesByTheNeededRatePlusATenth) {
    Send(WM_ENGINE_STATE, 16, 0);
    ConnectFromPage(Entry("Studio B", 16, "10.0.0.2", 128000));
    m_engine.calls.clear();
    struct Case {
        int receive, send;
        FakeView::BandwidthAnswer answer;
        const char* expected;
    };
    const Case cases[] = {
        {-1, -1, FakeView::kBandwidthContinue, "Disconnect"},       // both unknown
        {140800, -1, FakeView::kBandwidthContinue, "Disconnect"},   // one unknown
        {140800, 150000, FakeView::kBandwidthContinue, "Continue"}, // at the limit: no question
        {140799, 150000, FakeView::kBandwidthContinue, "Continue"}, // below: the operator continues
        {140799, 150000, FakeView::kBandwidthTestAgain, "TestAgain"},
        {150000, 96000, FakeView::kBandwidthDisconnect, "Disconnect"},
    };
    int dialogs = 0;
    for (const Case& c : cases) {
        m_engine.receive = c.receive;
        m_engine.send = c.send;
        m_view.answer = c.answer;
        Send(WM_ENGINE_LOW_BANDWIDTH, 0, 16);
        ASSERT_FALSE(m_engine.calls.empty());
        EXPECT_EQ(m_engine.calls.back(), c.expected) << c.receive << " " << c.send;
        // Counts, by the same rule, the cases that should open the dialog, so the total can be
        // checked below.
        if (c.receive != -1 && c.send != -1 && (c.receive < 140800 || c.send < 140800)) ++dialogs;
    }
    EXPECT_EQ(m_view.dialogs, dialogs);
    EXPECT_EQ(m_view.dialogNeeded, 140800);
}

TEST_F(MainDlgLogicTest, PageConnectWhileConnectedHangsUpFirstAndDialsAtOnce) {
    Send(WM_ENGINE_STATE, 16, 0);
    PhonebookEntry first = Entry("Studio B", 16, "10.0.0.2");
    first.connection.kind = 0x11;  // kinds are masked before dialling
    first.format.direction = 32;   // receive only
    ConnectFromPage(first);
    EXPECT_EQ(m_engine.connected.connection.kind, 16);
    EXPECT_TRUE(m_logic.NoSend());
    EXPECT_FALSE(m_logic.NoReceive());
    EXPECT_EQ(m_view.ip.shownConnection, 1);
    // With a call active, the next page connect hangs up before dialling Studio C.
    m_engine.active = 1;
    ConnectFromPage(Entry("Studio C", 32, "0301234"));
    EXPECT_EQ(m_engine.calls, (std::vector<std::string>{"Connect", "Disconnect", "Connect"}));
    EXPECT_STREQ(m_engine.connected.name, "Studio C");
    EXPECT_EQ(m_view.timers.count(kHangUpRepeatTimer), 0u);  // no hang-up repeat for a page's connect
    // A page without a selection dials nothing.
    m_view.multicast.hasSelection = false;
    m_engine.active = 0;
    Send(WM_CONNECT_REQUEST, 0, 128);
    // Still three engine calls: nothing was dialled.
    EXPECT_EQ(m_engine.calls.size(), 3u);
}

TEST_F(MainDlgLogicTest, CallEndingByItselfRedialsItsReconnectDestinationAfterASecond) {
    PhonebookEntry backup = Entry("Backup", 32, "0309999");
    m_view.phonebook.push_back(backup);
    Send(WM_ENGINE_STATE, 16, 0);
    // Main line redials Backup over ISDN if its call ends by itself. Backup is found in the
    // phonebook by name and kind.
    const PhonebookEntry main = Redialling(Entry("Main line", 16, "10.0.0.2"), "Backup", 32);
    ConnectFromPage(main);
    Send(WM_ENGINE_STATE, 50, 16);
    Send(WM_ENGINE_STATE, 16, 16);  // the line dropped
    // A call ending by itself arms kReconnectTimer for 1000 ms instead of dialling at once.
    ASSERT_EQ(m_view.timers.count(kReconnectTimer), 1u);
    EXPECT_EQ(m_view.timers[kReconnectTimer], 1000u);
    EXPECT_EQ(m_engine.calls, (std::vector<std::string>{"Connect"}));
    // The tick stops the timer and dials the phonebook's Backup entry, kind 32.
    EXPECT_TRUE(m_logic.HandleTimer(kReconnectTimer));
    EXPECT_EQ(m_view.timers.count(kReconnectTimer), 0u);
    EXPECT_EQ(m_engine.calls, (std::vector<std::string>{"Connect", "Connect"}));
    EXPECT_STREQ(m_engine.connected.name, "Backup");
    EXPECT_EQ(m_engine.connected.connection.kind, 32);

    // The operator's stop clears the flag: no reconnect follows.
    ConnectFromPage(main);
    Send(WM_ENGINE_STATE, 50, 16);
    // The stop comes before the idle state, so the logic counts the end as the operator's and arms
    // no redial.
    Send(WM_STOP_REQUEST, 0, 0);
    Send(WM_ENGINE_STATE, 16, 16);
    EXPECT_EQ(m_view.timers.count(kReconnectTimer), 0u);
    // A reconnect destination that is gone from the phonebook dials nothing.
    m_view.phonebook.clear();
    ConnectFromPage(main);
    Send(WM_ENGINE_STATE, 16, 16);
    const size_t before = m_engine.calls.size();
    // Fired by hand; with Backup gone from the phonebook nothing is dialled.
    m_logic.HandleTimer(kReconnectTimer);
    EXPECT_EQ(m_engine.calls.size(), before);
}

// A call that lands while another page shows, answered, asked for by the
// remote control or redialled: the sheet turns to the call's page and that
// page stays usable for the whole call; the others are locked only until
// the call ends, and a redial that cannot start unlocks them too.
TEST_F(MainDlgLogicTest, TheCallsPageStaysUsableWhicheverPageShowedWhenItCame) {
    const int kinds[] = {16, 32, 128};
    // For every kind and every way a call can start, another page is shown first. The call's
    // states must then turn the sheet to the call's page and keep it usable.
    for (int kind : kinds) {
        const int other = kind == 16 ? 32 : 16;
        SCOPED_TRACE(kind);
        for (const char* road : {"answered", "remote control", "redial"}) {
            SCOPED_TRACE(road);
            m_view.SelectPage(other);
            if (std::string(road) == "remote control") {
                m_rip.requested = ConnectionInfo();
                m_rip.requested.kind = kind;
                Send(WM_RIP_CONNECT);
            } else if (std::string(road) == "redial") {
                PhonebookEntry target = Entry("Target", kind, "10.0.0.9");
                m_view.phonebook = {target};
                ConnectFromPage(Redialling(Entry("First", other, "10.0.0.8"), "Target", kind));
                Send(WM_ENGINE_STATE, 50, other);
                Send(WM_ENGINE_STATE, 16, other);  // the line dropped
                EXPECT_EQ(m_view.usablePage, other) << "the window stays with the call until the redial";
                m_view.SelectPage(other == 16 ? 128 : 16);  // not the redial's page either
                // Fired by hand in place of the one-second wait. The redial connects to the
                // target's kind.
                ASSERT_TRUE(m_logic.HandleTimer(kReconnectTimer));
                EXPECT_EQ(m_engine.connected.connection.kind, kind);
            }
            for (int state : {32, 48, 50}) {
                Send(WM_ENGINE_STATE, state, kind);
                EXPECT_EQ(m_view.selectedKind, kind) << state;
                EXPECT_EQ(m_view.usablePage, kind) << state;
            }
            Send(WM_STOP_REQUEST);
            Send(WM_ENGINE_STATE, 16, kind);
            EXPECT_EQ(m_view.usablePage, 0) << "every page usable after the call";
        }
    }
    // A redial whose destination is gone: the window is usable again at once.
    m_view.phonebook.clear();
    ConnectFromPage(Redialling(Entry("First", 16, "10.0.0.8"), "Gone", 32));
    Send(WM_ENGINE_STATE, 50, 16);
    Send(WM_ENGINE_STATE, 16, 16);
    // Until the timer fires, the ended call's page stays the only usable one.
    EXPECT_EQ(m_view.usablePage, 16);
    m_logic.HandleTimer(kReconnectTimer);
    // The failed lookup unlocks every page and returns the window to idle.
    EXPECT_EQ(m_view.usablePage, 0);
    EXPECT_EQ(m_logic.IdleFlag(), 1);
    EXPECT_TRUE(m_view.menus.view) << "the View menu follows the window back to idle";
}

TEST_F(MainDlgLogicTest, AutoDialRunsOnceAndNeverInMiniIsdn) {
    m_view.phonebook.push_back(Entry("Morning show", 16, "10.0.0.7"));
    // Arms one automatic dial of the named entry. StartAutoDial dials it and clears the flag, so a
    // second start does nothing. In Mini ISDN mode a start dials nothing even after arming again.
    m_logic.SetAutoDial(1, "Morning show", 16);
    m_logic.StartAutoDial();
    EXPECT_EQ(m_engine.calls, (std::vector<std::string>{"Connect"}));
    EXPECT_STREQ(m_engine.connected.connection.address, "10.0.0.7");
    EXPECT_EQ(m_logic.AutoDialFlag(), 0);
    m_logic.StartAutoDial();
    EXPECT_EQ(m_engine.calls.size(), 1u);
    m_logic.SetAutoDial(1, "Morning show", 16);
    m_logic.SetMiniIsdn(true);
    m_logic.StartAutoDial();
    EXPECT_EQ(m_engine.calls.size(), 1u);
}

TEST_F(MainDlgLogicTest, StopRequestRepeatsTheHangUpEverySecondWhileActive) {
    m_engine.active = 1;
    // With a call active, the stop hangs up and arms a 1000 ms repeat. Each tick while the call is
    // active hangs up again. The first tick after the line is down stops the timer without another
    // Disconnect.
    Send(WM_STOP_REQUEST, 0, 1);
    EXPECT_EQ(m_view.timers[kHangUpRepeatTimer], 1000u);
    EXPECT_TRUE(m_logic.HandleTimer(kHangUpRepeatTimer));
    EXPECT_EQ(m_engine.calls, (std::vector<std::string>{"Disconnect", "Disconnect"}));
    m_engine.active = 0;
    m_logic.HandleTimer(kHangUpRepeatTimer);  // the line is down: the repeat ends
    EXPECT_EQ(m_view.timers.count(kHangUpRepeatTimer), 0u);
    EXPECT_EQ(m_engine.calls.size(), 2u);
    // Without a connection a stop request kills the repeat and still hangs up.
    m_view.timers[kHangUpRepeatTimer] = 1000;
    // No call is active, so the stop request removes the armed repeat timer.
    Send(WM_STOP_REQUEST, 0, 1);
    EXPECT_EQ(m_view.timers.count(kHangUpRepeatTimer), 0u);
}

// A call that comes within the second after a hang-up took survives the
// repeat, whether answered here or dialled by a remote connect request: the
// window's timer goes off as it would, a second after the stop.
TEST_F(MainDlgLogicTest, CallAfterATakenHangUpOutlivesTheRepeat) {
    const auto secondLater = [&] {
        // Runs the tick only if the repeat is still armed, as a stopped window timer would not
        // fire.
        if (m_view.timers.count(kHangUpRepeatTimer)) m_logic.HandleTimer(kHangUpRepeatTimer);
    };
    Send(WM_ENGINE_STATE, 50, 16);
    m_engine.active = 1;
    Send(WM_STOP_REQUEST, 0, 1);
    Send(WM_ENGINE_STATE, 16, 16);  // hung up
    Send(WM_ENGINE_STATE, 48, 16);  // a caller is answered at once
    Send(WM_ENGINE_STATE, 50, 16);
    secondLater();
    // The engine is still active, yet the tick adds no Disconnect: the answered call outlives the
    // repeat.
    EXPECT_EQ(m_engine.calls, (std::vector<std::string>{"Disconnect"}));

    m_rip.requested.kind = 16;
    Send(WM_RIP_CONNECT);
    EXPECT_EQ(m_view.timers.count(kHangUpRepeatTimer), 1u);  // until the engine says the old call ended
    Send(WM_ENGINE_STATE, 16, 16);
    Send(WM_ENGINE_STATE, 32, 16);
    Send(WM_ENGINE_STATE, 50, 16);
    secondLater();
    // The second Disconnect is the remote connect hanging up before it dials; the later tick adds
    // nothing.
    EXPECT_EQ(m_engine.calls, (std::vector<std::string>{"Disconnect", "Disconnect", "Connect"}));
}

// The handler's own rules hold for the remote control's requests: a connect
// while connected hangs up with the 1 s repeat armed, whatever the state.
TEST_F(MainDlgLogicTest, RemoteConnectWhileConnectedHangsUpWithRepeatThenDials) {
    m_rip.requested.kind = 32;
    std::snprintf(m_rip.requested.isdn.number1, sizeof m_rip.requested.isdn.number1, "%s", "0301234");
    // Direction 32 makes the requested call receive only, which NoSend shows below.
    m_rip.requestedFormat.direction = 32;
    Send(WM_ENGINE_STATE, 50, 32);
    m_engine.active = 1;
    // Connected and active, so the remote connect hangs up with the repeat timer armed, then dials
    // the requested ISDN number.
    Send(WM_RIP_CONNECT);
    EXPECT_EQ(m_engine.calls, (std::vector<std::string>{"Disconnect", "Connect"}));
    EXPECT_EQ(m_view.timers.count(kHangUpRepeatTimer), 1u);
    EXPECT_STREQ(m_engine.connected.connection.isdn.number1, "0301234");
    EXPECT_EQ(m_engine.connected.index, 0);
    EXPECT_TRUE(m_logic.NoSend());
    EXPECT_EQ(m_logic.IdleFlag(), 0);
    EXPECT_EQ(m_view.isdn.shownConnection, 1);
    Send(WM_RIP_DISCONNECT);
    EXPECT_EQ(m_engine.calls.back(), "Disconnect");
    // WM_RIP_ANSWER_SETTINGS makes the engine apply the connection settings.
    Send(WM_RIP_ANSWER_SETTINGS);
    EXPECT_EQ(m_engine.calls.back(), "Apply");
    // Without a server a connect request does nothing.
    m_logic.SetRemoteControl(nullptr);
    m_engine.calls.clear();
    Send(WM_RIP_CONNECT);
    EXPECT_TRUE(m_engine.calls.empty());
}

// ISDN gone since start-up (a rebuild whose ISDN open failed): the engine
// refuses the request, and the control application and the status line say so.
TEST_F(MainDlgLogicTest, RemoteConnectTheEngineRefusesIsAnsweredAndShown) {
    // A separate engine whose Connect fails and whose transports mask lacks 0x20, the ISDN kind,
    // with its own logic built on it; m_logic plays no part here.
    FakeEngine engine;
    engine.connectResult = 0;
    engine.transports = 0x10;
    CMainDlgLogic logic(engine, m_translator, m_view);
    logic.SetRemoteControl(&m_rip);
    LRESULT r = 0;
    ASSERT_TRUE(logic.HandleMessage(WM_ENGINE_STATE, 16, 0, r));
    m_rip.requested.kind = 32;
    std::snprintf(m_rip.requested.isdn.number1, sizeof m_rip.requested.isdn.number1, "%s", "3412");
    ASSERT_TRUE(logic.HandleMessage(WM_RIP_CONNECT, 0, 0, r));
    EXPECT_EQ(engine.calls, (std::vector<std::string>{"Connect"}));
    // The failed connect is refused to the server with reason 16. The engine's current mask goes
    // to the server and the pages, and the status line names ISDN.
    EXPECT_EQ(m_rip.refused, (std::vector<std::pair<int, int>>{{0x100, 16}}));
    EXPECT_EQ(m_rip.transports, 0x10);
    EXPECT_EQ(m_view.isdn.transports, 0x10) << "the page shows ISDN as not available";
    EXPECT_EQ(m_view.isdn.shownConnection, 0);
    EXPECT_EQ(m_view.status, " Idle   (Last error: ISDN is not available!)");
    // A transport that is there but refuses the destination: reason 32.
    m_rip.requested.kind = 0x11;
    ASSERT_TRUE(logic.HandleMessage(WM_RIP_CONNECT, 0, 0, r));
    EXPECT_EQ(m_rip.refused.back(), (std::pair<int, int>{0x100, 32}));
}

// The engine's ISDN line goes and comes back by itself (the exchange
// restarted): the pages, the control application and the status line follow.
TEST_F(MainDlgLogicTest, IsdnLostAndBackReachesPagesServerAndStatusLine) {
    FakeEngine engine;
    // 0xB0 and 0x90 differ only by 0x20, the ISDN kind, so a change from one to the other is ISDN
    // lost or back.
    engine.transports = 0xB0;
    CMainDlgLogic logic(engine, m_translator, m_view);
    logic.SetRemoteControl(&m_rip);
    LRESULT r = 0;
    // The engine's transports change, and it tells the window.
    auto transportsNow = [&](int mask) {
        engine.transports = mask;
        return logic.HandleMessage(WM_ENGINE_TRANSPORTS, mask, 0, r);
    };
    ASSERT_TRUE(logic.HandleMessage(WM_ENGINE_STATE, 16, 0, r));
    ASSERT_TRUE(logic.HandleMessage(WM_ENGINE_TRANSPORTS, 0xB0, 0, r));
    EXPECT_EQ(m_view.status, " Idle ") << "the kinds the window started with are no news";
    ASSERT_TRUE(transportsNow(0x90));
    EXPECT_EQ(m_rip.transports, 0x90);
    EXPECT_EQ(m_view.isdn.transports, 0x90);
    EXPECT_EQ(m_view.ip.transports, 0x90);
    EXPECT_EQ(m_view.status, " Idle   (Last error: ISDN is not available!)");
    engine.transports = 0xB0;
    logic.HandleTimer(kStatusTimer);  // a post the window missed is caught up with
    EXPECT_EQ(m_rip.transports, 0xB0);
    EXPECT_EQ(m_view.isdn.transports, 0xB0);
    EXPECT_EQ(m_view.status, " Idle   (ISDN is available again)");
    // Old news once a call has been under way.
    ConnectFromPageOf(logic, Entry("Studio B", 16, "10.0.0.2"));
    ASSERT_TRUE(logic.HandleMessage(WM_ENGINE_STATE, 32, 16, r));
    ASSERT_TRUE(logic.HandleMessage(WM_ENGINE_STATE, 16, 16, r));
    EXPECT_EQ(m_view.status, " Idle ");

    // A call's error stands until the line is back, which is the newer news.
    ASSERT_TRUE(transportsNow(0x90));
    engine.errorCode = 10061;
    ConnectFromPageOf(logic, Entry("Studio B", 16, "10.0.0.2"));
    // State 17 has no word of its own. The idle that follows shows the code's text as the last
    // error.
    ASSERT_TRUE(logic.HandleMessage(WM_ENGINE_STATE, 17, 16, r));
    ASSERT_TRUE(logic.HandleMessage(WM_ENGINE_STATE, 16, 16, r));
    EXPECT_EQ(m_view.status, " Idle   (Last error: 10061 Connection refused)");
    ASSERT_TRUE(transportsNow(0xB0));
    EXPECT_EQ(m_view.status, " Idle   (ISDN is available again)");
    // A change of another kind says nothing about ISDN.
    ASSERT_TRUE(transportsNow(0xA0));
    // 0xA0 still holds 0x20, so ISDN is there and its status text stands.
    EXPECT_EQ(m_rip.transports, 0xA0);
    EXPECT_EQ(m_view.status, " Idle   (ISDN is available again)");
}

// An ISDN call cut because the exchange went: the control application hears
// the call's error, the status line says the line is lost until it is back,
// whichever of the two reports the window hears first.
TEST_F(MainDlgLogicTest, IsdnCallCutByTheLostLineLeavesTheLostLineOnTheStatusLine) {
    // Both orders of reports must leave the same texts. The server gets the code's text, and the
    // status line says the line is lost.
    for (const bool lostFirst : {true, false}) {
        SCOPED_TRACE(lostFirst ? "line lost, then the call ends" : "the call ends, then the line is lost");
        FakeEngine engine;
        engine.transports = 0xB0;
        FakeRip rip;
        CMainDlgLogic logic(engine, m_translator, m_view);
        logic.SetRemoteControl(&rip);
        LRESULT r = 0;
        ASSERT_TRUE(logic.HandleMessage(WM_ENGINE_STATE, 16, 0, r));
        ASSERT_TRUE(logic.HandleMessage(WM_ENGINE_TRANSPORTS, 0xB0, 0, r));
        ConnectFromPageOf(logic, Entry("Studio B", 32, "3412"));
        ASSERT_TRUE(logic.HandleMessage(WM_ENGINE_STATE, 50, 32, r));
        engine.transports = 0x90;
        engine.errorCode = 0x3301;
        if (lostFirst) {
            ASSERT_TRUE(logic.HandleMessage(WM_ENGINE_TRANSPORTS, 0x90, 0, r));
        }
        ASSERT_TRUE(logic.HandleMessage(WM_ENGINE_STATE, 16, 32, r));
        if (!lostFirst) {
            ASSERT_TRUE(logic.HandleMessage(WM_ENGINE_TRANSPORTS, 0x90, 0, r));
        }
        EXPECT_EQ(rip.errorText, "3301 Cable not connected?");
        EXPECT_EQ(m_view.status, " Idle   (Last error: ISDN is not available!)");
        // A status tick keeps the lost-line text.
        logic.HandleTimer(kStatusTimer);
        EXPECT_EQ(m_view.status, " Idle   (Last error: ISDN is not available!)");
        engine.transports = 0xB0;
        ASSERT_TRUE(logic.HandleMessage(WM_ENGINE_TRANSPORTS, 0xB0, 0, r));
        EXPECT_EQ(m_view.status, " Idle   (ISDN is available again)");
    }
}

TEST_F(MainDlgLogicTest, LevelsGoToThePageOfTheCallAndClipLevelsToAll) {
    // Gives fixed levels, 100 and 200 for side 0 and 300 and 400 for side 1, and a clip 61250 ms
    // into a 90000 ms length.
    struct LevelEngine : FakeEngine {
        void GetLevels(int side, int* l, int* r) override {
            *l = side ? 300 : 100;
            *r = side ? 400 : 200;
        }
        void GetClipPosition(int* played, int* length) override {
            *played = 61250;
            *length = 90000;
        }
    };
    LevelEngine engine;
    FakeView view;
    // A view and logic of this test's own, with no remote control attached.
    CMainDlgLogic logic(engine, m_translator, view);
    LRESULT r;
    logic.HandleMessage(WM_ENGINE_STATE, 16, 0, r);
    PhonebookEntry e = Entry("Group", 128, "239.1.1.1");
    e.connection.flag = 1;  // sender
    view.multicast.selected = e;
    view.multicast.hasSelection = true;
    logic.HandleMessage(WM_CONNECT_REQUEST, 0, 128, r);
    logic.HandleMessage(WM_ENGINE_STATE, 50, 128, r);
    // HandleTimer returns true for a timer the logic owns.
    EXPECT_TRUE(logic.HandleTimer(kLevelTimer));
    EXPECT_EQ(view.multicast.levels, (std::vector<int>{300, 400}));  // a sender shows what it sends
    EXPECT_TRUE(view.ip.levels.empty());
    EXPECT_EQ(view.timers[kLevelTimer], 30u);  // re-armed after its work
    // A clip without a call: its levels are the sending side's, on every page.
    logic.HandleMessage(WM_ENGINE_STATE, 21, 0, r);
    logic.HandleTimer(kLevelTimer);
    // The IP and ISDN pages get four values, zeros for the receive pair and then the sending pair.
    // The multicast page gets only the sending pair.
    EXPECT_EQ(view.ip.levels, (std::vector<int>{0, 0, 100, 200}));
    EXPECT_EQ(view.isdn.levels, (std::vector<int>{0, 0, 100, 200}));
    EXPECT_EQ(view.multicast.levels, (std::vector<int>{100, 200}));
    // 61250 ms is 1:01.25, shown to tenths as 1:01.3. The remaining 90000 − 61250 = 28750 ms shows
    // as 0:28.8.
    EXPECT_EQ(view.position, "1:01.3");
    EXPECT_EQ(view.remaining, "0:28.8");
}

TEST_F(MainDlgLogicTest, StatusTickShowsCpuRatesAndClosesTheSplash) {
    int cpu = -1;
    // The sampler's -1 is shown as "CPU: 0%".
    m_logic.SetCpuSampler([&] { return cpu; });
    m_logic.HandleTimer(kStatusTimer);
    EXPECT_EQ(m_view.cpu, "CPU: 0%");
    EXPECT_EQ(m_view.splashCloses, 1);
    EXPECT_EQ(m_view.rates, "");  // no network call
    cpu = 37;
    Send(WM_ENGINE_STATE, 16, 0);
    ConnectFromPage(Entry("Studio B", 16, "10.0.0.2"));
    Send(WM_ENGINE_STATE, 50, 16);
    m_engine.receive = 128000;
    // The test expects 128000 shown as "RX:128kbps" and 10000 as "TX:10000bps".
    m_engine.send = 10000;
    m_logic.HandleTimer(kStatusTimer);
    EXPECT_EQ(m_view.cpu, "CPU: 37%");
    EXPECT_EQ(m_view.rates, "RX:128kbps TX:10000bps");
}

// A connected network call's status tick names its network beside the
// link's percentages; an ISDN call keeps its status line and shows no rates.
TEST_F(MainDlgLogicTest, StatusTickNamesTheNetworkBesideTheLinkPercentages) {
    struct LinkEngine : FakeEngine {
        // The tick puts the engine's link percentages in a network call's status line. It names
        // TCP for kind 16 and UDP for multicast, while an ISDN call keeps its line and gets an
        // empty rate text.
        void GetStatusPercentages(int* receive, int* send) override {
            *receive = 40;
            *send = 60;
        }
    };
    struct Case {
        int kind, sender;
        const char* status;
        const char* rates;
    };
    const Case cases[] = {
        {16, 0, " Connected (TCP Network)          RX: 40%  TX: 60%", "RX:128kbps TX:64kbps"},
        {128, 1, " Connected (UDP Network)          RX: 40%  TX: 60%", "RX:128kbps TX:64kbps"},
        {32, 0, " Connected (ISDN) to: 3412", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        LinkEngine engine;
        engine.receive = 128000;
        engine.send = 64000;
        CMainDlgLogic logic(engine, m_translator, m_view);
        LRESULT r = 0;
        ASSERT_TRUE(logic.HandleMessage(WM_ENGINE_STATE, 16, 0, r));
        PhonebookEntry e = Entry("Studio B", c.kind, "3412");
        e.connection.flag = c.sender;
        ConnectFromPageOf(logic, e);
        ASSERT_TRUE(logic.HandleMessage(WM_ENGINE_STATE, 50, c.kind, r));
        // A marker, so the check shows the tick wrote the rates, even when it wrote an empty text.
        m_view.rates = "unchanged";
        logic.HandleTimer(kStatusTimer);
        EXPECT_EQ(m_view.status, c.status);
        EXPECT_EQ(m_view.rates, c.rates);
    }
}

// A remote connect over a network the engine no longer has: the status line
// names the network, not ISDN.
TEST_F(MainDlgLogicTest, RemoteConnectOverAGoneNetworkSaysTheNetworkIsNotAvailable) {
    for (const int kind : {16, 128}) {
        SCOPED_TRACE(kind);
        FakeEngine engine;
        engine.connectResult = 0;
        // 0x20 holds only the ISDN kind, so both network kinds are refused with reason 16 and the
        // status line names the network.
        engine.transports = 0x20;
        FakeRip rip;
        FakeView view;
        CMainDlgLogic logic(engine, m_translator, view);
        logic.SetRemoteControl(&rip);
        LRESULT r = 0;
        ASSERT_TRUE(logic.HandleMessage(WM_ENGINE_STATE, 16, 0, r));
        rip.requested.kind = kind;
        std::snprintf(rip.requested.address, sizeof rip.requested.address, "%s", "10.0.0.2");
        ASSERT_TRUE(logic.HandleMessage(WM_RIP_CONNECT, 0, 0, r));
        EXPECT_EQ(rip.refused, (std::vector<std::pair<int, int>>{{0x100, 16}}));
        EXPECT_EQ(view.status, " Idle   (Last error: Network is not available)");
    }
}

TEST_F(MainDlgLogicTest, ViewCommandsAndLibraryFollowTheCallState) {
    Send(WM_ENGINE_STATE, 16, 0);
    EXPECT_TRUE(m_logic.HandleCommand(MainCommand::kViewMulticast));
    EXPECT_EQ(m_view.selectedKind, 128);
    // kShowLibrary toggles the library panel. Hiding it also stops files being dropped on the
    // window.
    m_logic.HandleCommand(MainCommand::kShowLibrary);
    EXPECT_FALSE(m_view.libraryShown);
    EXPECT_EQ(m_view.accept, 0);
    m_logic.HandleCommand(MainCommand::kShowLibrary);
    EXPECT_TRUE(m_view.libraryShown);
    Send(WM_ENGINE_STATE, 50, 16);
    m_view.selectedKind = 0;
    m_logic.HandleCommand(MainCommand::kViewIsdn);  // not while connected
    // While connected, neither a view command nor the library toggle changes anything.
    m_logic.HandleCommand(MainCommand::kShowLibrary);
    EXPECT_EQ(m_view.selectedKind, 0);
    EXPECT_TRUE(m_view.libraryShown);
    EXPECT_FALSE(m_view.player.minimizeBox);
    // WM_PAGE_SHOWN gives the page number in lParam.
    Send(WM_PAGE_SHOWN, 0, 2);  // page 2 is the multicast page
    EXPECT_EQ(m_view.selectedKind, 128);
    // The level, -6 dB, travels in wParam and the sending page's kind in lParam. The other pages
    // take the level, and the sender's page keeps its own.
    Send(WM_SET_PLAY_LEVEL, static_cast<WPARAM>(-6), 16);
    EXPECT_EQ(m_view.isdn.playLevel, -6);
    EXPECT_EQ(m_view.ip.playLevel, 1);  // the sender already knows
    Send(WM_ENGINE_STATE, 16, 0);
    // In Mini ISDN mode the network view cannot be chosen, but the ISDN page can.
    m_logic.SetMiniIsdn(true);
    m_view.selectedKind = 0;
    m_logic.HandleCommand(MainCommand::kViewNetwork);
    EXPECT_EQ(m_view.selectedKind, 0);
    m_logic.HandleCommand(MainCommand::kViewIsdn);
    EXPECT_EQ(m_view.selectedKind, 32);
}

// The operator's answer to the window's questions.
struct AnsweringWindow : CTranslatorWindow {
    // Only MessageBox matters here: it logs each question and returns answer. The other window
    // calls report failure.
    int answer = IDNO;
    std::vector<std::string> asked;
    bool SetItemText(int, const char*) override { return false; }
    int AddComboString(int, const char*) override { return -1; }
    bool SetComboItemData(int, int, intptr_t) override { return false; }
    int SelectComboString(int, const char*) override { return -1; }
    bool GetComboSelection(int, std::string&) override { return false; }
    int MessageBox(const char* text, const char*, UINT) override {
        asked.emplace_back(text);
        return answer;
    }
};

TEST_F(MainDlgLogicTest, LibraryCommandsReachTheBoxWhileItIsShown) {
    AnsweringWindow window;
    // The translator asks its questions through this window. It is detached at the end, so the
    // translator keeps no pointer to a window that has gone.
    m_translator.AttachWindow(&window);
    m_view.clipSelected = true;
    Send(WM_ENGINE_STATE, 16, 0);
    using namespace MainCommand;
    // kSelectTenth selects entry 10, and kSelectTenth + n selects entry n, as the logged words
    // show.
    for (int id : {kAdd, kNext, kPrevious, kSelectTenth, kSelectTenth + 3, kLibraryList}) m_logic.HandleCommand(id);
    EXPECT_EQ(m_view.library,
              (std::vector<std::string>{"import", "next", "previous", "entry 10", "entry 3", "take"}));
    // Remove asks first; only a Yes removes.
    m_view.library.clear();
    // The default answer IDNO removes nothing.
    m_logic.HandleCommand(kRemove);
    ASSERT_EQ(window.asked.size(), 1u);
    EXPECT_EQ(window.asked[0], "Are you sure you want to remove this entry from the library?");
    window.answer = IDYES;
    m_logic.HandleCommand(kRemove);
    EXPECT_EQ(m_view.library, (std::vector<std::string>{"remove"}));
    // Connected: no import and no removal, the selection still moves.
    m_view.library.clear();
    Send(WM_ENGINE_STATE, 50, 16);
    for (int id : {kAdd, kRemove, kNext}) m_logic.HandleCommand(id);
    EXPECT_EQ(m_view.library, (std::vector<std::string>{"next"}));
    // Hidden: nothing reaches the box.
    Send(WM_ENGINE_STATE, 16, 0);
    m_logic.HandleCommand(kShowLibrary);
    ASSERT_FALSE(m_view.libraryShown);
    m_view.library.clear();
    for (int id : {kAdd, kRemove, kNext, kPrevious, kSelectTenth + 1, kLibraryList}) m_logic.HandleCommand(id);
    EXPECT_TRUE(m_view.library.empty());
    m_translator.AttachWindow(nullptr);
}

// The engine's worker posts from its own thread; the window handles the
// messages on its queue in the order they were posted.
TEST_F(MainDlgLogicTest, WorkerPostsArriveInOrder) {
    // A window target that hands each message to the logic and counts the ones it handled.
    struct Target : CMessageTarget {
        CMainDlgLogic* logic;
        int handled = 0;
        LRESULT WindowProc(UINT message, WPARAM w, LPARAM l) override {
            LRESULT r = 0;
            if (logic->HandleMessage(message, w, l, r)) ++handled;
            return r;
        }
    } target;
    target.logic = &m_logic;
    CMessageQueue queue;
    // The handle ties queue to target, so PostMessage from the worker thread lands in queue.
    const HWND window = CreateWindowHandle(queue, &target);
    constexpr int kRounds = 200;
    const int states[] = {32, 48, 50, 16};
    // Posts 200 state changes cycling through 32, 48, 50 and 16 from another thread while this
    // thread pumps the queue.
    std::thread worker([&] {
        for (int i = 0; i < kRounds; ++i) PostMessage(window, WM_ENGINE_STATE, static_cast<WPARAM>(states[i % 4]), 16);
    });
    // The 30 s deadline ends the pump if posts are lost, so the assert below fails instead of
    // hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (target.handled < kRounds && std::chrono::steady_clock::now() < deadline) {
        MSG msg;
        // WaitMessage waits at most 100 ms. Each message is handled on this thread, so the logic
        // runs on one thread only.
        if (queue.WaitMessage(msg, 100)) target.WindowProc(msg.message, msg.wParam, msg.lParam);
    }
    // Joined before the handle is destroyed, so no post can reach a destroyed handle.
    worker.join();
    DestroyWindowHandle(window);
    ASSERT_EQ(target.handled, kRounds);
    ASSERT_EQ(m_rip.states.size(), static_cast<size_t>(kRounds));
    // The server must hear the states in the order they were posted.
    for (int i = 0; i < kRounds; ++i) ASSERT_EQ(m_rip.states[i], states[i % 4]) << i;
    EXPECT_EQ(m_logic.CallState(), 16);
}

}  // namespace

// A chosen clip shows its length, from its file, before it ever played:
// 192 bytes a millisecond for a stereo clip, 96 for a mono one.
TEST_F(MainDlgLogicTest, AChosenClipShowsItsLengthFromItsFileWhileIdle) {
    CTempDir dir{"clip-length"};
    const std::string stereo = dir.File("01 Jingle.spcm"), mono = dir.File("02 Voice.mpcm");
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the logic reads its size. 192 × 12345 bytes of stereo gives 12345 ms.
    std::ofstream(stereo, std::ios::binary) << std::string(192 * 12345, '\0');
    std::ofstream(mono, std::ios::binary) << std::string(96 * 2500, '\0');
    m_view.clipSelected = true;
    m_view.clipPath = stereo;
    // The idle state reads the selected clip's length from its file size.
    Send(WM_ENGINE_STATE, 16, 0);
    EXPECT_EQ(m_view.position, "0:00.0");
    EXPECT_EQ(m_view.remaining, "0:12.3");  // 12345 ms
    m_view.clipPath = mono;
    // A new choice in the list reads the length again: 96 × 2500 bytes of mono is 2500 ms, shown
    // as 0:02.5. With no selection it shows 0:00.0.
    EXPECT_TRUE(m_logic.HandleCommand(MainCommand::kLibraryList));
    EXPECT_EQ(m_view.remaining, "0:02.5");
    m_view.clipSelected = false;
    EXPECT_TRUE(m_logic.HandleCommand(MainCommand::kLibraryList));
    EXPECT_EQ(m_view.remaining, "0:00.0");
}

// F4 and the Voiceover button both toggle the flag, and the button shows it.
TEST_F(MainDlgLogicTest, VoiceoverKeyAndButtonKeepTheButtonsCheckTrue) {
    Send(WM_ENGINE_STATE, 16, 0);
    EXPECT_TRUE(m_logic.HandleCommand(MainCommand::kToggleVoiceover));
    EXPECT_TRUE(m_logic.Voiceover());
    // The button is shown with the flag's new value after each toggle.
    EXPECT_EQ(m_view.voiceover, 1);
    EXPECT_TRUE(m_logic.HandleCommand(MainCommand::kToggleVoiceover));
    EXPECT_EQ(m_view.voiceover, 0);
    EXPECT_TRUE(m_logic.HandleCommand(MainCommand::kVoiceover));
    EXPECT_EQ(m_view.voiceover, 1);
}

// A page's input slider reaches the device and the other two pages.
TEST_F(MainDlgLogicTest, InputSliderSetsTheDeviceLevelAndMovesTheOtherPages) {
    // The slider value travels in wParam and the sending page's kind, 16, in lParam. The device
    // and the other two pages take the value, and the IP page that sent it is left as it was.
    Send(WM_SET_INPUT_VOLUME, 26214, 16);
    EXPECT_EQ(m_view.inputVolume, 26214);
    EXPECT_EQ(m_view.isdn.inputLevel, 26214);
    EXPECT_EQ(m_view.multicast.inputLevel, 26214);
    EXPECT_NE(m_view.ip.inputLevel, 26214);
}
