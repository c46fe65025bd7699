// The main window of the program on an X display, driven as an operator
// drives it: keys and clicks through the toolkit's input simulator. Each case
// runs the whole start-up in a child process (the toolkit starts once per
// process) with a scripted call engine where a call must be placed, and
// writes its screenshots to ui-screens/ in the build tree.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/listctrl.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>
#include <string>
#include <vector>

#include "audio/MixerControl.h"
#include "platform/VirtualMixer.h"
#include "audio/ToneAnalysis.h"
#include "DeviceDialogHand.h"
#include "DialogDriver.h"
#include "RipWatcher.h"
#include "MainWindowInChild.h"
#include "OperatorHand.h"
#include "StationProcess.h"
#include "XDisplay.h"
#include "common/Codes.h"
#include "common/MainWindowMessages.h"
#include "common/Phonebook.h"
#include "common/Settings.h"
#include "common/SharedState.h"
#include "ui/CodecApp.h"
#include "ui/ColorListCtrl.h"
#include "ui/ColourTriple.h"
#include "ui/HoverButton.h"
#include "ui/IndicatorLight.h"
#include "ui/LevelMeter.h"
#include "ui/MainDlg.h"
#include "ui/pages/PageTraits.h"
#include "ui/pages/PhonebookPage.h"
#include "ui/SplashWnd.h"
#include "ui/StatusPanel.h"
#include "ui/destinations/DestinationDlg.h"
#include "ui/framework/GuiPump.h"
#include "support/StationIni.h"
#include "support/ToolsOnPath.h"
#include "support/PollUntil.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kPatience = std::chrono::seconds(20);

using DialogDriver::Click;
using DialogDriver::Screenshot;
using DialogDriver::Settle;
using OperatorHand::ClickOn;
using OperatorHand::FindTopLevel;
using OperatorHand::Key;

bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds patience = kPatience) {
    return DialogDriver::WaitUntil(done, patience);
}

fs::path ScreensDir() { return fs::path(VELMORA_BINARY_DIR) / "ui-screens"; }

// Every control the window names: shown, inside the client area, no overlap
// with a sibling, its text not cut.
void CheckGeometry(CMainDlg& dlg) {
    wxTopLevelWindow* frame = dlg.Window();
    const wxRect client(frame->ClientToScreen(wxPoint(0, 0)), frame->GetClientSize());
    std::vector<std::pair<int, wxWindow*>> shown;
    for (const auto& [id, w] : dlg.Controls()) {
        SCOPED_TRACE(id);
        if (!w->IsShownOnScreen()) continue;  // inside the hidden library panel
        const wxRect r = w->GetScreenRect();
        EXPECT_GT(r.width, 0);
        EXPECT_GT(r.height, 0);
        EXPECT_TRUE(client.Contains(r)) << "control " << id << " at " << r.x << "," << r.y << " " << r.width << "x"
                                        << r.height << " outside the client area";
        shown.emplace_back(id, w);
        wxClientDC dc(w);
        dc.SetFont(w->GetFont());
        if (auto* text = dynamic_cast<wxStaticText*>(w)) {
            EXPECT_LE(dc.GetTextExtent(text->GetLabel()).x, w->GetClientSize().x) << "text cut: " << text->GetLabel();
        } else if (auto* panel = dynamic_cast<CStatusPanel*>(w)) {
            EXPECT_LE(dc.GetTextExtent(panel->Text()).x + 8, w->GetClientSize().x) << "text cut: " << panel->Text();
        }
    }
    for (size_t i = 0; i < shown.size(); ++i) {
        for (size_t j = i + 1; j < shown.size(); ++j) {
            if (shown[i].second->GetParent() != shown[j].second->GetParent()) continue;
            EXPECT_FALSE(shown[i].second->GetScreenRect().Intersects(shown[j].second->GetScreenRect()))
                << shown[i].first << " overlaps " << shown[j].first;
        }
    }
    // Every page's status lines are whole too.
    {
        if (CPhonebookPage* page = dlg.PhonebookPage(dlg.ActivePageKind())) {
            for (wxWindow* child : page->GetChildren()) {
                if (auto* text = dynamic_cast<wxStaticText*>(child)) {
                    wxClientDC dc(text);
                    dc.SetFont(text->GetFont());
                    if (text->GetLabel().size() < 40) {
                        EXPECT_LE(dc.GetTextExtent(text->GetLabel()).x, text->GetClientSize().x) << text->GetLabel();
                    }
                }
            }
        }
    }
}

// A call engine whose calls follow a script: Connect reports connecting,
// link up and either connected or, with a bandwidth check, checking and a
// low-bandwidth report with the rates it is given.
class CScriptedEngine : public CIdleEngine {
public:
    static inline std::vector<std::string> s_calls;
    static inline int s_receive = 100000, s_send = 90000;
    static inline bool s_check = false;
    static inline std::atomic<int> s_levelPhase{0};

    void SetMainWindow(HWND window) override {
        m_window = window;
        CIdleEngine::SetMainWindow(window);
    }
    int Connect(const PhonebookEntry& entry) override {
        s_calls.push_back("Connect");
        m_entry = entry;
        m_active = 1;
        const int kind = entry.connection.kind;
        PostMessage(m_window, WM_ENGINE_STATE, 32, kind);
        PostMessage(m_window, WM_ENGINE_STATE, 48, kind);
        PostMessage(m_window, WM_ENGINE_INCOMING, 0, kind);
        if (s_check) {
            PostMessage(m_window, WM_ENGINE_STATE, 49, kind);
            PostMessage(m_window, WM_ENGINE_LOW_BANDWIDTH, 0, kind);
        } else {
            Connected();
        }
        return 1;
    }
    void Disconnect() override {
        s_calls.push_back("Disconnect");
        if (!m_active) return;
        m_active = 0;
        PostMessage(m_window, WM_ENGINE_STATE, 16, m_entry.connection.kind);
    }
    void ContinueWithBandwidth() override {
        s_calls.push_back("Continue");
        Connected();
    }
    void TestBandwidthAgain() override { s_calls.push_back("TestAgain"); }
    void ReinitAudio() override { s_calls.push_back("Reinit"); }
    int IsConnectionActive() override { return m_active; }
    int GetAvailableTransports() override { return 0x10 | 0x20 | 0x80; }
    void GetConnectionInfo(ConnectionInfo& out) override { out = m_entry.connection; }
    void GetRemoteIdentity(StationIdentity& out) override {
        out = StationIdentity();
        std::snprintf(out.stationName, sizeof out.stationName, "%s", "Studio B");
        std::snprintf(out.productName, sizeof out.productName, "%s", "Velmora");
    }
    void GetDecoderFormat(AudioFormat& out) override { out = m_entry.format; }
    void GetEncoderFormat(AudioFormat& out) override { out = m_entry.format; }
    void GetBandwidth(int* receive, int* send) override {
        *receive = s_receive;
        *send = s_send;
    }
    void GetLevels(int side, int* left, int* right) override {
        const int phase = ++s_levelPhase;
        *left = side ? 9000 + (phase % 7) * 1500 : 16000;
        *right = side ? 6000 : 22000 + (phase % 5) * 1200;
    }
    void GetStatusPercentages(int* receive, int* send) override {
        *receive = m_active ? 98 : -1;
        *send = m_active ? 100 : -1;
    }

private:
    void Connected() {
        const int kind = m_entry.connection.kind;
        PostMessage(m_window, WM_ENGINE_STATE, 50, kind);
        PostMessage(m_window, WM_ENGINE_DECODER_FORMAT, 0, kind);
        PostMessage(m_window, WM_ENGINE_ENCODER_FORMAT, 0, kind);
        PostMessage(m_window, WM_ENGINE_RX_INDICATOR, 32, kind);
        PostMessage(m_window, WM_ENGINE_TX_INDICATOR, 32, kind);
        PostMessage(m_window, WM_ENGINE_REMOTE_IDENTITY, 0, 0);
    }
    HWND m_window = nullptr;
    PhonebookEntry m_entry;
    int m_active = 0;
};

PhonebookEntry Destination(const char* name, int kind, const char* address, int sender = 0) {
    PhonebookEntry e;
    std::snprintf(e.name, sizeof e.name, "%s", name);
    e.connection.kind = kind;
    std::snprintf(e.connection.address, sizeof e.connection.address, "%s", address);
    e.connection.port = kind == 128 ? 5005 : 5003;
    e.connection.flag = sender;
    e.format.codingType = 32;
    e.format.bitRate = 128000;
    e.format.sampleRate = 48000;
    e.format.deviceMode = 20;
    return e;
}

// A buffered call (connection type 3, measuring the delay) in 48 kHz mono
// PCM: audio that needs 844 kbit/s with the protocol's share.
PhonebookEntry NarrowLinkEntry(const char* name, const char* address, int port) {
    PhonebookEntry e = Destination(name, 16, address);
    e.connection.port = port;
    e.connection.connectionType = CONNTYPE_3;
    e.connection.bufferingMode = BUFMODE_MEASURE_DELAY;
    e.format.codingType = CODING_PCM;
    e.format.sampleRate = 48000;
    e.format.deviceMode = DEVICEMODE_MONO;
    e.format.bitRate = 768000;
    return e;
}

// Dials a phonebook entry the way the auto-dial does, and waits for the state.
bool Dial(CMainDlg& dlg, const PhonebookEntry& e, int state) {
    if (!dlg.Phonebook().FindEntry(e.name, e.connection.kind)) dlg.Phonebook().AddEntry(e);
    dlg.Logic().SetAutoDial(1, e.name, e.connection.kind);
    PostMessage(dlg.GetSafeHwnd(), WM_CONNECT_REQUEST, 32, 0);
    return WaitUntil([&] { return dlg.Logic().CallState() == state; });
}

struct MainWindowTest : ::testing::Test {
    CXDisplay m_x;
    fs::path m_dir;
    void SetUp() override {
        SKIP_WITHOUT_DISPLAY(m_x);
        m_dir = fs::temp_directory_path() / ("velmora_window_" + std::to_string(getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
    }
    void TearDown() override {
        if (!m_dir.empty()) fs::remove_all(m_dir);
    }
    // Runs the program in a child with the given settings and hooks; the
    // script runs once the window is up and must close it. 0 when every
    // check in the child held.
    int Run(const std::string& ini, CMainDlgHooks hooks, bool scriptedEngine = true,
            std::chrono::seconds patience = std::chrono::seconds(120)) {
        if (scriptedEngine) hooks.makeEngine = [] { return std::unique_ptr<CMainEngine>(new CScriptedEngine); };
        // Whatever the script did, the window closes after it: an
        // assertion that ends the script early must not leave it open.
        hooks.onShown = [script = hooks.onShown](CMainDlg& dlg) {
            if (script) script(dlg);
            if (!dlg.Window() || !dlg.Window()->IsShown()) return;
            dlg.Engine().Disconnect();
            WaitUntil([&] { return !dlg.Engine().IsConnectionActive() && dlg.Logic().CallState() == 16; },
                      std::chrono::seconds(5));
            dlg.Window()->Close();
        };
        return RunMainWindowInChild(m_dir, ini, hooks, patience);
    }
    // Run, with a virtual sound device of the given description.
    int RunOnDevice(const char* device, const std::string& ini, CMainDlgHooks hooks) {
        setenv("VELMORA_VIRTUAL_AUDIO", device, 1);
        const int result = Run(ini, std::move(hooks));
        unsetenv("VELMORA_VIRTUAL_AUDIO");
        return result;
    }
};

const char kPlainIni[] = "[Main]\nNoSplash=1\nFastCPU=1\nXPos=140\nYPos=90\nLibrary=1\nPage=1\n";

TEST_F(MainWindowTest, OpensWhereItWasWithEveryControlInPlaceAndNothingCut) {
    CMainDlgHooks hooks;
    hooks.onShown = [](CMainDlg& dlg) {
        wxTopLevelWindow* frame = dlg.Window();
        ASSERT_TRUE(WaitShownAndIdle(dlg));
        Settle();
        EXPECT_TRUE(frame->GetTitle().StartsWith("Velmora Transvoria V1.5b ("));
        const wxPoint where = frame->GetPosition();
        EXPECT_EQ(where.x, 140);
        EXPECT_EQ(where.y, 90);
        ASSERT_NE(dlg.MenuBar(), nullptr);
        EXPECT_EQ(dlg.MenuBar()->GetMenuCount(), 5u);
        EXPECT_EQ(dlg.MenuBar()->GetMenuLabelText(2), "File Play");
        auto* sheet = dynamic_cast<wxNotebook*>(dlg.Control(MainControl::kSheet));
        ASSERT_NE(sheet, nullptr);
        ASSERT_EQ(sheet->GetPageCount(), 3u);
        EXPECT_EQ(sheet->GetPageText(0), "ISDN");
        EXPECT_EQ(sheet->GetPageText(1), "Network / IP");
        EXPECT_EQ(sheet->GetPageText(2), "Multicast Network");
        EXPECT_EQ(dlg.ActivePageKind(), 16);
        EXPECT_TRUE(dlg.MenuBar()->IsChecked(CMainDlg::MenuIdOf(MainCommand::kViewNetwork)));
        for (int id : {1801, 1803, 1805, 1806, 1807, 1810, 1811, 1814, 1815, 1816, 1817, 1818, 1821, 1822, 1823, 1824,
                       1825, 1826}) {
            EXPECT_NE(dlg.Control(id), nullptr) << id;
        }
        // No sound interface is chosen in these settings, and the operator is told so.
        EXPECT_EQ(static_cast<wxStaticText*>(dlg.Control(MainControl::kStatus))->GetLabel(),
                  " Idle   (No sound interface chosen)");
        // The whole window fits a 1280 x 800 screen with the library open.
        EXPECT_LE(frame->GetSize().x, 1280);
        EXPECT_LE(frame->GetSize().y, 800);
        CheckGeometry(dlg);
        Screenshot(frame, "main-idle-network");
        EXPECT_TRUE(WaitUntil([&] {
            return static_cast<wxStaticText*>(dlg.Control(MainControl::kCpu))->GetLabel().StartsWith("CPU: ");
        }));
        frame->Close();
    };
    EXPECT_EQ(Run(kPlainIni, hooks), 0);
    // What the window keeps for the next start.
    CSettings settings((m_dir / "Velmora.Ini").string());
    EXPECT_EQ(settings.GetMainXPos(), 140);
    EXPECT_EQ(settings.GetMainYPos(), 90);
    EXPECT_EQ(settings.GetMainPage(), 1);
    EXPECT_EQ(settings.GetMainLibrary(), 1);
}

TEST_F(MainWindowTest, F2ShowsAndHidesTheLibraryChangingTheWidthByItsPanel) {
    CMainDlgHooks hooks;
    hooks.onShown = [](CMainDlg& dlg) {
        wxTopLevelWindow* frame = dlg.Window();
        ASSERT_TRUE(WaitShownAndIdle(dlg));
        Settle();
        const int width = frame->GetSize().x;
        const int change = dlg.LibraryWidthChange();
        EXPECT_GT(change, 200);
        frame->Raise();
        Key(WXK_F2);
        ASSERT_TRUE(WaitUntil([&] { return !dlg.Logic().LibraryShown(); }));
        EXPECT_TRUE(WaitUntil([&] { return frame->GetSize().x == width - change; })) << frame->GetSize().x;
        EXPECT_FALSE(dlg.Control(MainControl::kLibraryPanel)->IsShown());
        EXPECT_FALSE(dlg.MenuBar()->IsChecked(CMainDlg::MenuIdOf(MainCommand::kShowLibrary)));
        CheckGeometry(dlg);
        Screenshot(frame, "main-library-hidden");
        Click(dlg.Control(MainControl::kPicture));  // the operator's hand back on the window
        Key(WXK_F2);
        ASSERT_TRUE(WaitUntil([&] { return dlg.Logic().LibraryShown(); }));
        EXPECT_TRUE(WaitUntil([&] { return frame->GetSize().x == width; })) << frame->GetSize().x;
        // The close button of the panel does the same.
        Click(dlg.Control(MainControl::kCloseLibrary));
        EXPECT_TRUE(WaitUntil([&] { return !dlg.Logic().LibraryShown() && frame->GetSize().x == width - change; }));
        frame->Close();
    };
    EXPECT_EQ(Run(kPlainIni, hooks), 0);
    EXPECT_EQ(CSettings((m_dir / "Velmora.Ini").string()).GetMainLibrary(), 0);
}

// Each colour scheme, idle and in a call, as the operator sees it.
TEST_F(MainWindowTest, SchemesIdleAndConnected) {
    CMainDlgHooks hooks;
    hooks.onShown = [](CMainDlg& dlg) {
        wxTopLevelWindow* frame = dlg.Window();
        ASSERT_TRUE(WaitShownAndIdle(dlg));
        const struct {
            int kind;
            int key;
            const char* name;
            const char* address;
            int sender;
        } schemes[] = {{32, '1', "isdn", "0301234567", 0}, {16, '2', "network", "studio-b.example", 0},
                       {128, '3', "multicast", "239.192.0.7", 1}};
        for (const auto& s : schemes) {
            SCOPED_TRACE(s.name);
            frame->Raise();
            Key(s.key, wxMOD_ALT);
            ASSERT_TRUE(WaitUntil([&] { return dlg.ActivePageKind() == s.kind; }));
            EXPECT_EQ(dlg.Colours().light, CMainDlg::SchemeOf(s.kind).light);
            Screenshot(frame, std::string("main-idle-") + s.name);
            ASSERT_TRUE(Dial(dlg, Destination("Far studio", s.kind, s.address, s.sender), 50));
            CLevelMeter* meter = dlg.PhonebookPage(s.kind)->Meter();
            EXPECT_TRUE(WaitUntil([&] { return meter->Model().IsActive() && meter->Model().Level(0) > 0; }));
            // Menus closed during the call, the tabs too.
            EXPECT_FALSE(dlg.MenuBar()->IsEnabledTop(0));
            EXPECT_FALSE(dlg.TabsEnabled());
            const wxString status = static_cast<wxStaticText*>(dlg.Control(MainControl::kStatus))->GetLabel();
            EXPECT_TRUE(WaitUntil([&] {
                return static_cast<wxStaticText*>(dlg.Control(MainControl::kStatus))->GetLabel().Contains("Connected") ||
                       s.kind == 128;
            })) << status;
            // The page's lights: steady green once audio flows each way.
            CPhonebookPage* page = dlg.PhonebookPage(s.kind);
            auto* light = dynamic_cast<CIndicatorLight*>(page->Control(page->Logic().Traits().receiveIndicator));
            ASSERT_NE(light, nullptr);
            EXPECT_TRUE(WaitUntil([&] { return light->DisplayedState() == 2 && !light->IsBlinking(); }));
            CheckGeometry(dlg);
            Screenshot(frame, std::string("main-connected-") + s.name);
            // The list as the screen shows it: the page's panel colour.
            {
                auto* list = dynamic_cast<CColorListCtrl*>(page->Control(page->Logic().Traits().list));
                ASSERT_NE(list, nullptr);
                if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
                wxImage shot;
                EXPECT_TRUE(shot.LoadFile((ScreensDir() / (std::string("main-connected-") + s.name + ".png")).string(),
                                          wxBITMAP_TYPE_PNG));
                const wxRect r = list->GetScreenRect();
                const wxPoint origin = frame->GetScreenRect().GetTopLeft();
                const wxColour panel = WxColour(list->BackgroundColour());
                int matching = 0, all = 0;
                for (int y = r.y - origin.y; y < r.GetBottom() - origin.y; ++y) {
                    for (int x = r.x - origin.x; x < r.GetRight() - origin.x; ++x, ++all) {
                        if (x < 0 || y < 0 || x >= shot.GetWidth() || y >= shot.GetHeight()) continue;
                        matching += shot.GetRed(x, y) == panel.Red() && shot.GetGreen(x, y) == panel.Green() &&
                                    shot.GetBlue(x, y) == panel.Blue();
                    }
                }
                EXPECT_GT(matching, all / 2) << "the list is not drawn in its page's colour";
            }
            PostMessage(dlg.GetSafeHwnd(), WM_STOP_REQUEST, 0, 0);
            ASSERT_TRUE(WaitUntil([&] { return dlg.Logic().CallState() == 16; }));
            EXPECT_TRUE(dlg.MenuBar()->IsEnabledTop(0));
        }
        frame->Close();
    };
    EXPECT_EQ(Run(kPlainIni, hooks), 0);
}

// Escape during a call asks first; "No" keeps the window and the call.
TEST_F(MainWindowTest, EscapeDuringACallAsksAndStaysOnNo) {
    CMainDlgHooks hooks;
    hooks.onShown = [](CMainDlg& dlg) {
        wxTopLevelWindow* frame = dlg.Window();
        ASSERT_TRUE(WaitShownAndIdle(dlg));
        ASSERT_TRUE(Dial(dlg, Destination("Far studio", 16, "10.1.2.3"), 50));
        CScriptedEngine::s_calls.clear();
        bool asked = false;
        wxTimer answer;
        answer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            wxTopLevelWindow* box = FindTopLevel("Confirm?");
            if (!box) return;
            answer.Stop();
            asked = true;
            Screenshot(box, "main-close-question");
            if (auto* no = dynamic_cast<wxButton*>(box->FindWindow(wxID_NO))) Click(no);
        });
        answer.Start(100);
        frame->Raise();
        Key(WXK_ESCAPE);
        ASSERT_TRUE(WaitUntil([&] { return asked && !FindTopLevel("Confirm?"); }));
        answer.Stop();
        Settle();
        EXPECT_TRUE(frame->IsShown());
        EXPECT_EQ(dlg.Logic().CallState(), 50);
        EXPECT_TRUE(CScriptedEngine::s_calls.empty());  // no hang-up
        // Enter never closes the window.
        Key(WXK_RETURN);
        Settle();
        EXPECT_TRUE(frame->IsShown());
        PostMessage(dlg.GetSafeHwnd(), WM_STOP_REQUEST, 0, 0);
        ASSERT_TRUE(WaitUntil([&] { return dlg.Logic().CallState() == 16; }));
        Key(WXK_ESCAPE);  // idle: closes without a question
    };
    EXPECT_EQ(Run(kPlainIni, hooks), 0);
}

// Escape pressed to close an open menu closes the menu and nothing else;
// with the keyboard back with the window, Escape closes it.
TEST_F(MainWindowTest, EscapeOnAnOpenMenuClosesOnlyTheMenu) {
    CMainDlgHooks hooks;
    hooks.onShown = [](CMainDlg& dlg) {
        wxTopLevelWindow* frame = dlg.Window();
        ASSERT_TRUE(WaitShownAndIdle(dlg));
        int opened = 0, closed = 0;
        frame->Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent& e) {
            ++opened;
            e.Skip();
        });
        frame->Bind(wxEVT_MENU_CLOSE, [&](wxMenuEvent& e) {
            ++closed;
            e.Skip();
        });
        // The operator opens the File menu with the mouse and presses Escape, twice.
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            const int openedBefore = opened, closedBefore = closed;
            const wxRect r = dlg.MenuBar()->GetScreenRect();
            wxUIActionSimulator sim;
            frame->Raise();
            sim.MouseMove(r.x + 18, r.y + r.height / 2);
            Settle();
            sim.MouseClick();
            ASSERT_TRUE(WaitUntil([&] { return opened > openedBefore; })) << "the menu never opened";
            Settle();
            if (round == 0) Screenshot(frame, "main-file-menu-open");
            Key(WXK_ESCAPE);
            EXPECT_TRUE(WaitUntil([&] { return closed > closedBefore; })) << "the menu stayed open";
            Settle();
            ASSERT_TRUE(frame->IsShown()) << "Escape on the menu closed the window";
        }
        // The keyboard with the window again: Escape closes it (idle: no question).
        ASSERT_TRUE(OperatorHand::KeyUntil(frame, WXK_ESCAPE, wxMOD_NONE, [&] { return !frame->IsShown(); }));
    };
    EXPECT_EQ(Run(kPlainIni, hooks), 0);
}

// The three answers of the bandwidth warning, each on a call whose check
// found too little.
TEST_F(MainWindowTest, BandwidthWarningAnswers) {
    CMainDlgHooks hooks;
    hooks.onShown = [](CMainDlg& dlg) {
        wxTopLevelWindow* frame = dlg.Window();
        ASSERT_TRUE(WaitShownAndIdle(dlg));
        CScriptedEngine::s_check = true;
        CScriptedEngine::s_receive = 140000;
        CScriptedEngine::s_send = 96000;
        const struct {
            int button;
            const char* expected;
            int state;
        } answers[] = {{1152, "Continue", 50}, {1151, "TestAgain", 49}, {3, "Disconnect", 16}};
        int shot = 0;
        for (const auto& a : answers) {
            SCOPED_TRACE(a.expected);
            CScriptedEngine::s_calls.clear();
            bool seen = false;
            wxTimer driver;
            driver.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
                wxTopLevelWindow* box = FindTopLevel("Unsufficient Bandwidth on connection");
                if (!box) return;
                driver.Stop();
                seen = true;
                auto* provided = dynamic_cast<wxStaticText*>(box->FindWindow(1154));
                auto* needed = dynamic_cast<wxStaticText*>(box->FindWindow(1153));
                EXPECT_TRUE(provided && provided->GetLabel() == "RX: 140 kbps, TX: 96 kbps");
                EXPECT_TRUE(needed && needed->GetLabel() == "140 kbps (incl protocol overhead)");
                for (int id : {1152, 1151, 3, 1153, 1154, 1155, 1156, 1157, 5072, 5073, 5074, 5075}) {
                    wxWindow* w = box->FindWindow(id);
                    EXPECT_TRUE(w && w->IsShownOnScreen()) << id;
                    if (w) {
                        EXPECT_TRUE(box->GetScreenRect().Contains(w->GetScreenRect())) << id;
                    }
                }
                if (shot++ == 0) Screenshot(box, "bandwidth-warning");
                Click(box->FindWindow(a.button));
            });
            driver.Start(100);
            PhonebookEntry e = Destination("Thin line", 16, "10.9.9.9");
            if (!dlg.Phonebook().FindEntry(e.name, 16)) dlg.Phonebook().AddEntry(e);
            dlg.Logic().SetAutoDial(1, e.name, 16);
            PostMessage(dlg.GetSafeHwnd(), WM_CONNECT_REQUEST, 32, 0);
            ASSERT_TRUE(WaitUntil([&] { return seen && !FindTopLevel("Unsufficient Bandwidth"); }));
            driver.Stop();
            ASSERT_TRUE(WaitUntil([&] { return dlg.Logic().CallState() == a.state; })) << dlg.Logic().CallState();
            ASSERT_FALSE(CScriptedEngine::s_calls.empty());
            EXPECT_EQ(CScriptedEngine::s_calls.back(), a.expected);
            if (dlg.Logic().CallState() != 16) {
                PostMessage(dlg.GetSafeHwnd(), WM_STOP_REQUEST, 0, 0);
                ASSERT_TRUE(WaitUntil([&] { return dlg.Logic().CallState() == 16; }));
            }
        }
        frame->Close();
    };
    EXPECT_EQ(Run(kPlainIni, hooks), 0);
}

// A real call over a link narrower than its audio: the engine's own check
// measures the link and finds too little; Continue connects. (Test again on
// a real engine is the call tests' TestAgainMeasuresTheLinkAnewAndAsksAgain;
// a second call over the same link did not always reach its warning in a
// checked build, and the Disconnect answer is shown on the scripted engine.)
TEST_F(MainWindowTest, BandwidthWarningOnARealCallOverANarrowLink) {
    const char* source = ScriptSourceDir();
    if (!source) GTEST_SKIP() << "python3 not available";
    const int base = 20000 + (getpid() % 1000) * 10;
    const int portA = base, portB = base + 1, linkPort = base + 2;
    const fs::path b = m_dir / "b";
    fs::create_directories(b);
    std::ofstream(b / "Velmora.Ini") << "[TCP]\nPortNumber=" << portB << "\n" << kAnswersInKind << StationIni("Studio B");
    const pid_t stationB = StartStation(b, "Virtual B,tone=440", {{{"VELMORA_MESSAGEBOX_TIMEOUT_MS", "3000"}}, {}});
    // 80000 bytes a second each way: 640 kbit/s for audio that needs 768.
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t link = fork();
    if (link == 0) {
        dup2(out[1], 1);
        const std::string script = std::string(source) + "/tests/app/slow_link.py";
        execlp("python3", "python3", script.c_str(), std::to_string(linkPort).c_str(), std::to_string(portB).c_str(),
               "80000", static_cast<char*>(nullptr));
        _exit(96);
    }
    close(out[1]);
    char listening[16] = {};
    const bool linkUp = read(out[0], listening, sizeof listening - 1) > 0;  // the port, once it listens
    close(out[0]);

    setenv("VELMORA_VIRTUAL_AUDIO", "Virtual A,tone=1000", 1);
    setenv("VELMORA_REGISTRY_FILE", (m_dir / "registry").c_str(), 1);
    static int s_linkPort = 0;
    s_linkPort = linkPort;
    CMainDlgHooks hooks;
    hooks.onShown = [](CMainDlg& dlg) {
        wxTopLevelWindow* frame = dlg.Window();
        ASSERT_TRUE(WaitShownAndIdle(dlg));
        const PhonebookEntry e = NarrowLinkEntry("Narrow link", "127.0.0.1", s_linkPort);
        // The answer to the warning: Continue. (Disconnect and Test again
        // are answered on the scripted engine and on loopback.)
        std::vector<int> answers = {1152};
        size_t given = 0;
        bool busy = false;
        wxTimer driver;
        driver.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            wxTopLevelWindow* box = FindTopLevel("Unsufficient Bandwidth on connection");
            if (!box) {
                busy = false;
                return;
            }
            if (busy || given >= answers.size() || !box->IsShownOnScreen()) return;
            busy = true;
            auto* needed = dynamic_cast<wxStaticText*>(box->FindWindow(1153));
            auto* provided = dynamic_cast<wxStaticText*>(box->FindWindow(1154));
            EXPECT_TRUE(needed && needed->GetLabel() == "844 kbps (incl protocol overhead)");
            int receive = -1, send = -1;
            ASSERT_TRUE(provided);
            ASSERT_EQ(std::sscanf(provided->GetLabel().utf8_string().c_str(), "RX: %d kbps, TX: %d kbps", &receive,
                                  &send),
                      2)
                << provided->GetLabel();
            // What came back through the link is what the link carries.
            EXPECT_GT(receive, 0);
            EXPECT_LE(receive, 720);
            if (given == 0) Screenshot(box, "bandwidth-warning-narrow-link");
            Click(box->FindWindow(answers[given++]));
        });
        driver.Start(100);
        const auto patience = std::chrono::seconds(60);
        dlg.Phonebook().AddEntry(e);
        dlg.Logic().SetAutoDial(1, e.name, 16);
        PostMessage(dlg.GetSafeHwnd(), WM_CONNECT_REQUEST, 32, 0);
        ASSERT_TRUE(WaitUntil([&] { return given == 1 && dlg.Logic().CallState() == 50; }, patience))
            << given << " " << dlg.Logic().CallState();
        PostMessage(dlg.GetSafeHwnd(), WM_STOP_REQUEST, 0, 0);
        ASSERT_TRUE(WaitUntil([&] { return dlg.Logic().CallState() == 16; }, patience));
        driver.Stop();
        frame->Close();
    };
    const std::string ini = std::string(kPlainIni) + "IDString=Studio A\n[Audio]\nInterface=1\n[TCP]\nPortNumber=" +
                            std::to_string(portA) + "\n";
    const int result = linkUp ? Run(ini, hooks, false) : -1;
    unsetenv("VELMORA_VIRTUAL_AUDIO");
    kill(link, SIGKILL);
    waitpid(link, nullptr, 0);
    StopStation(stationB);
    EXPECT_TRUE(linkUp);
    EXPECT_EQ(result, 0);
}

// Two stations in networks of their own, joined by a link shaped to
// 256 kbit/s: a buffered call (connection type 3) whose audio needs more.
// The warning shows and the call stands while nobody answers for 25 s -
// the far station's filler, and then its keep-alives, keep it up. Test again
// measures anew and warns again; Continue then connects, and the call stays.
TEST_F(MainWindowTest, BandwidthWarningWaitsForTheOperatorOnA256kLink) {
    if (!kPlainBuild) GTEST_SKIP() << kPlainBuildOnly;
    CTestNetwork net("ab");
    if (!net.IsUp()) GTEST_SKIP() << net.Why();
    ASSERT_TRUE(net.ShapeLink('a', "256kbit"));
    constexpr int tcpPort = 5003, ripPort = 4700;  // each station has a network of its own
    const fs::path b = m_dir / "b";
    fs::create_directories(b);
    std::ofstream(b / "Velmora.Ini") << TcpStationIni(ripPort, tcpPort, "Studio B", kAnswersInKind);
    const pid_t stationB = StartStationIn(net, 'b', b, "Virtual B,tone=440");

    setenv("VELMORA_VIRTUAL_AUDIO", "Virtual A,tone=1000", 1);
    setenv("VELMORA_REGISTRY_FILE", (m_dir / "registry").c_str(), 1);
    const std::string far = net.AddressText('b');
    CMainDlgHooks hooks;
    hooks.onShown = [far](CMainDlg& dlg) {
        wxTopLevelWindow* frame = dlg.Window();
        ASSERT_TRUE(WaitShownAndIdle(dlg));
        ASSERT_TRUE(WaitUntil([&] { return IsListening(far, ripPort); }, std::chrono::seconds(90)))
            << "the far station never came up";
        const PhonebookEntry e = NarrowLinkEntry("Narrow line", far.c_str(), tcpPort);
        const auto warning = [] {
            wxTopLevelWindow* box = FindTopLevel("Unsufficient Bandwidth on connection");
            return box && box->IsShownOnScreen() ? box : nullptr;
        };
        // What the link measured: what came back at most the link's 256 kbit/s,
        // what went (counted as written, the system's queue included) about as
        // much; both far below the 844 kbit/s the audio needs.
        const auto checkFigures = [](wxTopLevelWindow* box) {
            auto* provided = dynamic_cast<wxStaticText*>(box->FindWindow(1154));
            ASSERT_TRUE(provided);
            int receive = -1, send = -1;
            ASSERT_EQ(std::sscanf(provided->GetLabel().utf8_string().c_str(), "RX: %d kbps, TX: %d kbps", &receive,
                                  &send),
                      2)
                << provided->GetLabel();
            std::printf("the link measured: %s\n", provided->GetLabel().utf8_string().c_str());
            EXPECT_GT(receive, 0);
            EXPECT_LE(receive, 256);
            EXPECT_GT(send, 0);
            EXPECT_LE(send, 400);
        };
        const auto patience = std::chrono::seconds(90);
        // The operator's hand, on a timer: the warning runs its own event loop.
        int phase = 0;  // 0 first warning, 1 nobody answers, 2 second warning, 3 answered
        bool busy = false, stood = true;
        Clock::time_point shown;
        wxTimer hand;
        hand.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            wxTopLevelWindow* box = warning();
            if (busy) return;
            busy = true;
            switch (phase) {
            case 0:
            case 2:
                if (!box) break;
                checkFigures(box);
                if (phase == 0) {
                    Screenshot(box, "bandwidth-warning-256k-link");
                    shown = Clock::now();
                    phase = 1;
                } else {
                    Click(box->FindWindow(1152));  // Continue
                    phase = 3;
                }
                break;
            case 1:
                // Nobody answers for 25 s: the call stands, the warning stays.
                stood = stood && box && dlg.Logic().CallState() == 49;
                if (!stood) {
                    phase = 3;
                } else if (Clock::now() - shown >= std::chrono::seconds(25)) {
                    Screenshot(box, "bandwidth-warning-256k-link-after-25s");
                    Click(box->FindWindow(1151));  // Test again
                    phase = 2;
                }
                break;
            default:
                break;
            }
            busy = false;
        });
        hand.Start(100);
        dlg.Phonebook().AddEntry(e);
        dlg.Logic().SetAutoDial(1, e.name, 16);
        PostMessage(dlg.GetSafeHwnd(), WM_CONNECT_REQUEST, 32, 0);
        const auto status = [&] { return static_cast<wxStaticText*>(dlg.Control(MainControl::kStatus))->GetLabel(); };
        ASSERT_TRUE(WaitUntil([&] { return phase == 3 && !warning(); }, std::chrono::seconds(200)))
            << "phase " << phase << ", call state " << dlg.Logic().CallState() << " " << status();
        hand.Stop();
        EXPECT_TRUE(stood) << "the call ended while the warning waited";
        ASSERT_TRUE(WaitUntil([&] { return dlg.Logic().CallState() == 50; }, patience)) << dlg.Logic().CallState();
        Screenshot(frame, "connected-over-256k-link");
        // The call carries on over the narrow link.
        const auto connected = Clock::now();
        bool held = true;
        WaitUntil(
            [&] {
                held = held && dlg.Logic().CallState() == 50;
                return !held || Clock::now() - connected >= std::chrono::seconds(10);
            },
            std::chrono::seconds(20));
        EXPECT_TRUE(held) << "call state " << dlg.Logic().CallState();
        PostMessage(dlg.GetSafeHwnd(), WM_STOP_REQUEST, 0, 0);
        ASSERT_TRUE(WaitUntil([&] { return dlg.Logic().CallState() == 16; }, patience));
        frame->Close();
    };
    const std::string ini = std::string(kPlainIni) + "IDString=Studio A\n[Audio]\nInterface=1\n[TCP]\nPortNumber=" +
                            std::to_string(tcpPort) + "\n";
    hooks.onShown = [script = hooks.onShown](CMainDlg& dlg) {
        script(dlg);
        if (!dlg.Window() || !dlg.Window()->IsShown()) return;
        dlg.Engine().Disconnect();
        WaitUntil([&] { return dlg.Logic().CallState() == 16; }, std::chrono::seconds(5));
        dlg.Window()->Close();
    };
    const pid_t child =
        StartMainWindowInChild(m_dir, ini, hooks, [&net] { return (new CNamespaceScope(net, 'a'))->IsIn(); });
    const int result = WaitForMainWindowChild(child, std::chrono::seconds(280));
    unsetenv("VELMORA_VIRTUAL_AUDIO");
    StopStation(stationB);
    EXPECT_EQ(result, 0);
}

// A first start: the splash, then the processor question (OK disabled until
// an answer is chosen), then the window; the answer is kept.
TEST_F(MainWindowTest, FirstStartShowsSplashAndAsksTheCpuSpeedOnce) {
    static bool splashSeen = false, asked = false, okWasDisabled = false;
    static wxTimer* driver = nullptr;
    CMainDlgHooks hooks;
    hooks.showSplash = [](CMainDlg& dlg) {
        dlg.ShowSplash();
        splashSeen = CSplashWnd::CountUp() == 1;
        if (wxTopLevelWindow* splash = FindTopLevel("Velmora start-up")) Screenshot(splash, "splash");
        driver = new wxTimer;
        driver->Bind(wxEVT_TIMER, [](wxTimerEvent&) {
            wxTopLevelWindow* box = FindTopLevel("CPU Speed");
            if (!box || asked) return;
            asked = true;
            EXPECT_TRUE(WaitUntil([] { return CSplashWnd::CountUp() == 0; }));  // the question closed the splash
            auto* slower = dynamic_cast<wxRadioButton*>(box->FindWindow(1181));
            auto* faster = dynamic_cast<wxRadioButton*>(box->FindWindow(1182));
            wxWindow* ok = box->FindWindow(1183);
            ASSERT_TRUE(slower && faster && ok);
            EXPECT_TRUE(WaitUntil([&] { return !ok->IsEnabled(); }));
            okWasDisabled = !ok->IsEnabled();
            EXPECT_FALSE(slower->GetValue());
            EXPECT_FALSE(faster->GetValue());
            Screenshot(box, "cpu-speed");
            Key(WXK_ESCAPE);  // does nothing
            Key(WXK_RETURN);
            Settle();
            EXPECT_TRUE(box->IsShown());
            Click(faster);
            EXPECT_TRUE(WaitUntil([&] { return ok->IsEnabled(); }));
            Click(ok);
        });
        driver->Start(100);
    };
    hooks.onShown = [](CMainDlg& dlg) {
        driver->Stop();
        delete driver;
        driver = nullptr;
        EXPECT_TRUE(splashSeen);
        EXPECT_TRUE(asked);
        EXPECT_TRUE(okWasDisabled);
        EXPECT_EQ(CSettings().GetMainFastCPU(), 1);
        EXPECT_TRUE(WaitUntil([&] { return dlg.Window()->IsShownOnScreen(); }));
        dlg.Window()->Close();
    };
    EXPECT_EQ(Run("[Main]\nXPos=100\nYPos=100\n", hooks), 0);
    EXPECT_EQ(CSettings((m_dir / "Velmora.Ini").string()).GetMainFastCPU(), 1);
}

// A splash that took itself down (its own time ran out on a slow start) is
// only a handle to the window: the first status tick's close request fails
// harmlessly instead of reaching a deleted splash.
TEST_F(MainWindowTest, SplashThatClosedItselfIsForgottenSafely) {
    CMainDlgHooks hooks;
    hooks.showSplash = [](CMainDlg& dlg) {
        dlg.ShowSplash();
        ASSERT_EQ(CSplashWnd::CountUp(), 1);
        SendMessage(dlg.SplashHandle(), WM_TIMER, CSplashWnd::kSelfCloseTimer, 0);
        EXPECT_EQ(CSplashWnd::CountUp(), 0);
        EXPECT_TRUE(dlg.SplashUp());  // the window does not know yet
    };
    hooks.onShown = [](CMainDlg& dlg) {
        EXPECT_TRUE(WaitUntil([&] { return !dlg.SplashUp(); }));
        EXPECT_EQ(CSplashWnd::CountUp(), 0);
        dlg.Window()->Close();
    };
    EXPECT_EQ(Run("[Main]\nFastCPU=1\n", hooks), 0);
}

// The splash goes by itself with the window's first status tick; About and
// Help open from the Help menu.
TEST_F(MainWindowTest, SplashComesAndGoesAndAboutOpensAndCloses) {
    CMainDlgHooks hooks;
    hooks.onShown = [](CMainDlg& dlg) {
        wxTopLevelWindow* frame = dlg.Window();
        EXPECT_TRUE(WaitUntil([] { return CSplashWnd::CountUp() == 0; }));
        EXPECT_FALSE(dlg.SplashUp());
        bool shown = false;
        wxTimer driver;
        driver.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            wxDialog* about = nullptr;
            for (wxWindow* w : wxTopLevelWindows) {
                auto* d = dynamic_cast<wxDialog*>(w);
                if (d && d->IsShown() && d->GetTitle() == "Velmora Transvoria") about = d;
            }
            if (!about) return;
            driver.Stop();
            shown = true;
            EXPECT_NE(about->FindWindow(1102), nullptr);
            auto* version = dynamic_cast<wxStaticText*>(about->FindWindow(1103));
            EXPECT_TRUE(version && version->GetLabel() == "V1.5b (20-Jan-2010)");
            Screenshot(about, "about");
            Click(about->FindWindow(wxID_OK));
        });
        driver.Start(100);
        PostMessage(dlg.GetSafeHwnd(), WM_COMMAND, MainCommand::kAbout, 0);
        EXPECT_TRUE(WaitUntil([&] { return shown; }));
        const auto onlyTheWindow = [&] {
            for (wxWindow* w : wxTopLevelWindows) {
                if (w != frame && w->IsShown()) return false;
            }
            return true;
        };
        EXPECT_TRUE(WaitUntil(onlyTheWindow));
        driver.Stop();

        // F1 with no help file beside the program says so and where.
        bool told = false;
        wxTimer helpDriver;
        helpDriver.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            wxTopLevelWindow* box = FindTopLevel("Help");
            if (!box || box == frame) return;
            helpDriver.Stop();
            told = true;
            bool named = false;
            for (wxWindow* child : box->GetChildren())
                if (auto* text = dynamic_cast<wxStaticText*>(child))
                    named = named || text->GetLabel().Contains("\"Velmora Transvoria.chm\" is not in the folder");
            EXPECT_TRUE(named);
            Screenshot(box, "help-missing");
            Click(box->FindWindow(wxID_OK));
        });
        helpDriver.Start(100);
        frame->Raise();
        Click(dlg.Control(MainControl::kPicture));
        Key(WXK_F1);
        EXPECT_TRUE(WaitUntil([&] { return told; }));
        EXPECT_TRUE(WaitUntil(onlyTheWindow));
        helpDriver.Stop();
        frame->Close();
    };
    EXPECT_EQ(Run("[Main]\nFastCPU=0\n", hooks), 0);
}

}  // namespace

namespace {

// Controls of a page or dialog: shown, inside the window, no sibling overlap.
void CheckControls(wxWindow* window, const std::map<int, wxWindow*>& controls) {
    const wxRect inside(window->ClientToScreen(wxPoint(0, 0)), window->GetClientSize());
    std::vector<std::pair<int, wxWindow*>> shown;
    for (const auto& [id, w] : controls) {
        if (!w->IsShown()) continue;
        EXPECT_TRUE(w->IsShownOnScreen()) << id;
        const wxRect r = w->GetScreenRect();
        EXPECT_TRUE(inside.Contains(r)) << "control " << id << " at " << r.x << "," << r.y << " " << r.width << "x"
                                        << r.height << " outside its window";
        shown.emplace_back(id, w);
    }
    for (size_t i = 0; i < shown.size(); ++i)
        for (size_t j = i + 1; j < shown.size(); ++j)
            EXPECT_FALSE(shown[i].second->GetScreenRect().Intersects(shown[j].second->GetScreenRect()))
                << shown[i].first << " overlaps " << shown[j].first;
}

// The page's status lines 30 % longer, as a wordier language makes them.
void StretchPanels(wxWindow* parent) {
    for (wxWindow* child : parent->GetChildren()) {
        if (auto* panel = dynamic_cast<CStatusPanel*>(child)) {
            const wxString text = panel->Text();
            panel->SetText(text + " " + wxString('w', (text.length() * 3 + 9) / 10));
        }
        StretchPanels(child);
    }
}

}  // namespace

// Each page and each destination dialog: every control shown, inside its
// window and clear of its siblings, also with 30 % longer texts; Cancel
// stores nothing; the Select buttons open the device dialog.
TEST_F(MainWindowTest, EveryPageAndDestinationDialogLaysOutItsControls) {
    CMainDlgHooks hooks;
    hooks.onShown = [](CMainDlg& dlg) {
        wxTopLevelWindow* frame = dlg.Window();
        ASSERT_TRUE(WaitShownAndIdle(dlg));
        const struct {
            int kind, key, add;
            const char* name;
            const char* caption;
        } pages[] = {{32, '1', 2035, "isdn", "ISDN Destination"},
                     {16, '2', 3001, "network", "Network / IP Destination"},
                     {128, '3', 4003, "multicast", "Multicast Destination"}};
        for (const auto& p : pages) {
            SCOPED_TRACE(p.name);
            frame->Raise();
            Key(p.key, wxMOD_ALT);
            ASSERT_TRUE(WaitUntil([&] { return dlg.ActivePageKind() == p.kind; }));
            CPhonebookPage* page = dlg.PhonebookPage(p.kind);
            CheckControls(page, page->Controls());
            Screenshot(frame, std::string("page-") + p.name + "-idle");
            const int entries = dlg.Phonebook().GetCount();
            int step = 0;
            bool busy = false;  // a click inside lets the toolkit run this timer again
            wxTimer driver;
            driver.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
                auto* box = dynamic_cast<CDestinationDlg*>(FindTopLevel(p.caption));
                if (busy || !box || !box->IsShownOnScreen()) return;
                busy = true;
                // The multicast sender offers its format; the ISDN dialog's
                // two channels open the second number.
                const int choice = p.kind == 128 ? 4105 : p.kind == 32 ? 2103 : 0;
                const int opened = p.kind == 128 ? 4112 : p.kind == 32 ? 2105 : 0;
                switch (step) {
                case 0:
                    CheckControls(box, box->Controls());
                    Screenshot(box, std::string("dialog-") + p.name);
                    if (choice) Click(box->Control(choice));
                    ++step;
                    break;
                case 1:
                    if (opened && !box->Control(opened)->IsEnabled()) break;
                    if (p.kind == 128) {
                        EXPECT_FALSE(box->Control(4107)->IsEnabled());
                        Screenshot(box, "dialog-multicast-sender");
                    }
                    // A wordier language: every text 30 % longer.
                    DialogDriver::StretchTexts(box);
                    DialogDriver::Relayout(box);
                    {
                        SCOPED_TRACE("longer texts");
                        CheckControls(box, box->Controls());
                    }
                    Screenshot(box, std::string("dialog-") + p.name + "-long");
                    ++step;
                    Click(box->Control(wxID_CANCEL));
                    break;
                default: break;
                }
                busy = false;
            });
            driver.Start(200);
            Click(page->Control(p.add));
            ASSERT_TRUE(WaitUntil([&] { return step > 1 && !FindTopLevel(p.caption); }, std::chrono::seconds(60)))
                << "stuck at step " << step;
            driver.Stop();
            EXPECT_EQ(dlg.Phonebook().GetCount(), entries);

            // The Select buttons open the device dialog; Cancel changes nothing.
            const PageTraits& t = PageTraitsOf(p.kind);
            for (const auto& [button, title] : {std::pair{t.selectInput, "Please select the input device"},
                                                std::pair{t.selectOutput, "Please select the playback device"}}) {
                // Plain copies: a lambda may not capture a structured binding.
                const int selectButton = button;
                const std::string boxTitle = title;
                SCOPED_TRACE(boxTitle);
                CScriptedEngine::s_calls.clear();
                bool seen = false;
                wxTimer chooser;
                chooser.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
                    wxTopLevelWindow* box = FindTopLevel(boxTitle);
                    if (seen || !box || !box->IsShownOnScreen()) return;
                    seen = true;
                    chooser.Stop();
                    Settle();
                    DialogDriver::CheckGeometry(box);
                    if (p.kind == 16) Screenshot(box, selectButton == t.selectInput ? "device-input" : "device-output");
                    Click(box->FindWindow(2));
                });
                chooser.Start(100);
                Click(page->Control(selectButton));
                ASSERT_TRUE(WaitUntil([&] { return seen && !FindTopLevel(boxTitle); }, std::chrono::seconds(60)));
                chooser.Stop();
                EXPECT_TRUE(CScriptedEngine::s_calls.empty()) << CScriptedEngine::s_calls.front();
            }

            // The page in a wordier language: its texts 30 % longer.
            StretchPanels(page);
            DialogDriver::StretchTexts(page);
            page->Layout();
            Settle();
            {
                SCOPED_TRACE("longer texts");
                CheckControls(page, page->Controls());
            }
            Screenshot(frame, std::string("page-") + p.name + "-long");
        }
        frame->Close();
    };
    // Each step above waits within a bound of its own; the whole, a dozen
    // dialogs and their screenshots, takes more than two minutes under the
    // race checker on a busy machine.
    EXPECT_EQ(Run(kPlainIni, hooks, true, std::chrono::seconds(250)), 0);
}

namespace {

using OperatorHand::AddThroughDialog;
using OperatorHand::CDialogSteps;
using OperatorHand::ClickStep;
using OperatorHand::TypeStep;

const auto kRoadPatience = std::chrono::seconds(120);

// Station A's settings for a road to a second station: its window above B's,
// the call's port its own.
std::string RoadIni(int portA, const std::string& more = "") {
    return "[TCP]\nPortNumber=" + std::to_string(portA) + "\n" + StationIni("Studio A", Placed(40, 40), more);
}

// Brings A's window to the front and opens the Network / IP page with its key.
void ShowNetworkPage(CMainDlg& dlg) {
    ASSERT_TRUE(WaitShownAndIdle(dlg, kRoadPatience));
    dlg.Window()->Raise();
    Key('2', wxMOD_ALT);
    ASSERT_TRUE(WaitUntil([&] { return dlg.ActivePageKind() == 16; }, kRoadPatience));
}

// Station B of a road: answers every call with the caller's settings, its
// remote control on ripB. It is up, its window on the display and its remote
// control reporting idle, before A's window opens above it (never over it: a
// window of B's coming to the front would take A's clicks).
pid_t StartRoadStationB(CXDisplay& x, const fs::path& b, int portB, int ripB, int yPos, const std::string& device,
                        CRipWatcher& watchB) {
    fs::create_directories(b);
    std::ofstream(b / "Velmora.Ini") << TcpStationIni(ripB, portB, "Studio B", kAnswersInKind,
                                                      "XPos=0\nYPos=" + std::to_string(yPos) + "\n");
    const pid_t stationB = StartStation(b, device, {{{"VELMORA_MESSAGEBOX_TIMEOUT_MS", "3000"}}, {}});
    PollUntil([&] { return watchB.Poll() && watchB.Saw(16) && x.FindWindowOf("Velmora Transvoria", stationB); },
              kRoadPatience, std::chrono::milliseconds(50));
    EXPECT_TRUE(watchB.Saw(16) && x.FindWindowOf("Velmora Transvoria", stationB)) << "station B never came up";
    return stationB;
}

}  // namespace

// The operator's road on the Network / IP page against a second running
// station: add its destination in the dialog, select it, Connect, watch the
// call, the far station's name and the meter, Stop; both stations are idle
// again and the entry is in the saved phonebook.
TEST_F(MainWindowTest, NetworkPageAddsConnectsAndStopsASecondStation) {
    const int base = 20000 + (getpid() % 3000) * 3;
    const int portA = base, portB = base + 1, ripB = base + 2;
    CRipWatcher watchB(ripB);
    const pid_t stationB = StartRoadStationB(m_x, m_dir / "b", portB, ripB, 530, "Virtual B,tone=440", watchB);
    if (HasFailure()) {
        StopStation(stationB);
        return;
    }

    setenv("VELMORA_VIRTUAL_AUDIO", "Virtual A,tone=1000", 1);
    setenv("VELMORA_REGISTRY_FILE", (m_dir / "registry").c_str(), 1);
    CMainDlgHooks hooks;
    hooks.onShown = [portB, &watchB](CMainDlg& dlg) {
        wxTopLevelWindow* frame = dlg.Window();
        ShowNetworkPage(dlg);
        if (::testing::Test::HasFatalFailure()) return;
        CPhonebookPage* page = dlg.PhonebookPage(16);

        CDestinationDlg* box = nullptr;
        CDialogSteps steps(kRoadPatience);
        steps.Add(TypeStep(box, 3101, "Line to B"));
        steps.Add(TypeStep(box, 3102, "127.0.0.1"));
        // "Use default" off opens the port edit.
        steps.Add(ClickStep(box, 3104, [&box] { return box->Control(3103)->IsEnabled(); }));
        steps.Add(TypeStep(box, 3103, std::to_string(portB)));
        steps.Add([&box](int&) {
            Screenshot(box, "dialog-network-filled");
            EXPECT_TRUE(ClickOn(box->Control(wxID_OK)));
            return true;
        });
        ASSERT_TRUE(AddThroughDialog(page->Control(3001), "Network / IP Destination", steps, box, kRoadPatience))
            << "the dialog never closed";
        PhonebookEntry* added = dlg.Phonebook().FindEntry("Line to B", 16);
        ASSERT_NE(added, nullptr);
        EXPECT_EQ(added->connection.port, portB);
        EXPECT_STREQ(added->connection.address, "127.0.0.1");

        // The new entry is selected; Connect.
        wxWindow* connect = page->Control(3006);
        ASSERT_TRUE(WaitUntil([&] { return connect->IsEnabled(); }, kRoadPatience));
        Click(connect);
        ASSERT_TRUE(WaitUntil([&] { return dlg.Logic().CallState() == 50; }, kRoadPatience))
            << "A's call state " << dlg.Logic().CallState();
        auto panel = [&](int id) { return static_cast<CStatusPanel*>(page->Control(id))->Text(); };
        EXPECT_EQ(panel(3026), "Addr: 127.0.0.1");
        EXPECT_EQ(panel(3027), "Port: " + std::to_string(portB));
        auto status = [&] { return static_cast<wxStaticText*>(dlg.Control(MainControl::kStatus))->GetLabel(); };
        EXPECT_TRUE(WaitUntil([&] { return status().Contains("Studio B"); }, kRoadPatience)) << status();
        EXPECT_TRUE(WaitUntil([&] { return watchB.Poll() && watchB.LastState() == 50; }, kRoadPatience))
            << "B's last state " << watchB.LastState();
        CLevelMeter* meter = page->Meter();
        EXPECT_TRUE(WaitUntil([&] { return meter->Model().IsActive() && meter->Model().Level(0) > 0; }, kRoadPatience));
        EXPECT_FALSE(page->Control(3001)->IsEnabled());
        Screenshot(frame, "page-network-connected");

        // Stop, with the page's own button: both stations idle again. The
        // click waits until the pointer is over it on a busy display.
        ASSERT_TRUE(WaitUntil([&] { return connect->IsEnabled(); }, kRoadPatience));
        ASSERT_TRUE(ClickOn(connect));
        ASSERT_TRUE(WaitUntil([&] { return dlg.Logic().CallState() == 16; }, kRoadPatience));
        EXPECT_TRUE(WaitUntil([&] { return watchB.Poll() && watchB.LastState() == 16; }, kRoadPatience))
            << "B's last state " << watchB.LastState();
        EXPECT_TRUE(page->Control(3001)->IsEnabled());
        frame->Close();
    };
    EXPECT_EQ(Run(RoadIni(portA), hooks, false, std::chrono::seconds(600)), 0);
    StopStation(stationB);
    // The entry reached the phonebook file.
    CPhonebook saved;
    saved.Init((m_dir / "My Phonebook.Pb").c_str());
    ASSERT_TRUE(saved.Load(true));
    EXPECT_NE(saved.FindEntry("Line to B", 16), nullptr);
}

// The ISDN page in its simplified mode: the quick buttons in place of the
// list's editing; Phone asks for the number, dials it, Hang up ends the call.
TEST_F(MainWindowTest, MiniIsdnPageDialsAndHangsUpWithItsQuickButtons) {
    CMainDlgHooks hooks;
    hooks.onShown = [](CMainDlg& dlg) {
        wxTopLevelWindow* frame = dlg.Window();
        ASSERT_TRUE(WaitShownAndIdle(dlg));
        frame->Raise();
        Key('1', wxMOD_ALT);
        ASSERT_TRUE(WaitUntil([&] { return dlg.ActivePageKind() == 32; }));
        CPhonebookPage* page = dlg.PhonebookPage(32);
        for (int id : {2023, 2024, 2025, 2026}) {
            ASSERT_NE(page->Control(id), nullptr) << id;
            EXPECT_TRUE(page->Control(id)->IsShownOnScreen()) << id;
        }
        CheckControls(page, page->Controls());
        Screenshot(frame, "page-isdn-mini");

        wxTopLevelWindow* box = nullptr;
        CDialogSteps steps(std::chrono::seconds(60));
        steps.Add([&box](int& phase) {
            auto* number = static_cast<wxTextCtrl*>(box->FindWindow(1171));
            if (phase++ > 0) return number->GetValue() == "0301234567";
            Screenshot(box, "number-request-phone");
            EXPECT_TRUE(ClickOn(number));
            wxUIActionSimulator sim;
            sim.Char('a', wxMOD_CONTROL);
            sim.Text("0301234567");
            return false;
        });
        steps.Add([&box](int&) {
            EXPECT_TRUE(ClickOn(box->FindWindow(1)));  // Dial
            return true;
        });
        wxTimer driver;
        driver.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            box = FindTopLevel("Telephone number");
            if (box && box->IsShownOnScreen()) steps.Tick(static_cast<wxDialog*>(box));
        });
        driver.Start(200);
        CScriptedEngine::s_calls.clear();
        ASSERT_TRUE(ClickOn(page->Control(2024)));
        ASSERT_TRUE(WaitUntil([&] { return steps.Done() && !FindTopLevel("Telephone number"); }, std::chrono::seconds(90)));
        driver.Stop();
        ASSERT_FALSE(steps.Failed());
        ASSERT_TRUE(WaitUntil([&] { return dlg.Logic().CallState() == 50; }));
        ASSERT_FALSE(CScriptedEngine::s_calls.empty());
        EXPECT_EQ(CScriptedEngine::s_calls.front(), "Connect");
        ConnectionInfo line;
        dlg.Engine().GetConnectionInfo(line);
        EXPECT_STREQ(line.isdn.number1, "0301234567");
        EXPECT_FALSE(page->Control(2024)->IsEnabled());
        EXPECT_TRUE(page->Control(2023)->IsEnabled());
        Screenshot(frame, "page-isdn-mini-connected");
        ASSERT_TRUE(ClickOn(page->Control(2023)));  // Hang up
        ASSERT_TRUE(WaitUntil([&] { return dlg.Logic().CallState() == 16; }));
        EXPECT_TRUE(page->Control(2024)->IsEnabled());
        frame->Close();
    };
    EXPECT_EQ(Run(std::string(kPlainIni) + "[MiniISDN]\nEnabled=1\n", hooks), 0);
}

namespace {

wxString PanelText(CPhonebookPage* page, int id) {
    auto* panel = dynamic_cast<CStatusPanel*>(page->Control(id));
    return panel ? panel->Text() : wxString("<no panel " + std::to_string(id) + ">");
}

// A click on a point of a control, in its own coordinates.
void ClickAt(wxWindow* control, const wxPoint& at) {
    wxUIActionSimulator sim;
    const wxPoint screen = control->ClientToScreen(at);
    sim.MouseMove(screen.x, screen.y);
    Settle();
    sim.MouseClick();
    Settle();
}

}  // namespace

// Every page names its panels, its search box, its lights and its sliders.
TEST_F(MainWindowTest, EveryPageNamesItsPanelsLightsAndSliders) {
    CMainDlgHooks hooks;
    hooks.onShown = [](CMainDlg& dlg) {
        wxTopLevelWindow* frame = dlg.Window();
        ASSERT_TRUE(WaitShownAndIdle(dlg));
        const struct {
            int kind, key;
            std::vector<std::pair<int, const char*>> labels;
        } pages[] = {
            {32, '1', {{2012, "Connection"}, {2009, "Receiving"}, {2011, "Transmitting"}, {2006, "Receive"},
                       {2007, "Transmit"}, {2029, "Input:"}, {2030, "Output:"}, {2015, "Search"},
                       {2017, "Current selection"}}},
            {16, '2', {{3022, "Connection"}, {3029, "Receiving"}, {3031, "Transmitting"}, {3025, "Receive"},
                       {3024, "Transmit"}, {3013, "Input:"}, {3014, "Output:"}, {3034, "Search"},
                       {3008, "Current selection"}}},
            {128, '3', {{4029, "Connection"}, {4016, "Input:"}, {4017, "Output:"}, {4002, "Search"},
                        {4008, "Current selection"}}},
        };
        for (const auto& p : pages) {
            SCOPED_TRACE(p.kind);
            frame->Raise();
            Key(p.key, wxMOD_ALT);
            ASSERT_TRUE(WaitUntil([&] { return dlg.ActivePageKind() == p.kind; }));
            CPhonebookPage* page = dlg.PhonebookPage(p.kind);
            for (const auto& [id, text] : p.labels) {
                EXPECT_EQ(PanelText(page, id), text) << id;
                EXPECT_TRUE(page->Control(id)->IsShownOnScreen()) << id;
            }
            // Each label stands before what it names: the search label above
            // the search box, the input label left of the input's name, above its slider.
            const PageTraits& t = page->Logic().Traits();
            const int search = p.labels[p.labels.size() - 2].first, input = p.labels[p.labels.size() - 4].first;
            EXPECT_LT(page->Control(search)->GetRect().GetBottom(), page->Control(t.search)->GetRect().GetTop());
            EXPECT_LT(page->Control(input)->GetRect().GetRight(), page->Control(t.inputName)->GetRect().GetLeft());
            EXPECT_LT(page->Control(input)->GetRect().GetBottom(), page->Control(t.inputSlider)->GetRect().GetTop());
            // Without a language file every working control explains itself.
            for (int id : {t.search, t.add, t.copy, t.edit, t.remove, t.connect, t.inputSlider, t.outputSlider,
                           t.selectInput, t.selectOutput, t.inputName, t.outputName})
                EXPECT_FALSE(page->Control(id)->GetToolTipText().empty()) << "no tip on " << id;
            CheckGeometry(dlg);
        }
        frame->Close();
    };
    EXPECT_EQ(Run(kPlainIni, hooks), 0);
}

// A click into the list's empty space chooses nothing: the selection panel
// empties and Edit, Copy, Delete and Connect are disabled until the next choice.
TEST_F(MainWindowTest, ClickingEmptyListSpaceClearsTheSelectionAndItsButtons) {
    CMainDlgHooks hooks;
    hooks.onShown = [](CMainDlg& dlg) {
        wxTopLevelWindow* frame = dlg.Window();
        ASSERT_TRUE(WaitShownAndIdle(dlg));
        dlg.Phonebook().AddEntry(Destination("Studio Paris", 16, "10.0.0.8"));
        dlg.Phonebook().AddEntry(Destination("Studio Berlin", 16, "10.0.0.7"));
        CPhonebookPage* page = dlg.PhonebookPage(16);
        page->RefillList();
        const PageTraits& t = page->Logic().Traits();
        auto* list = dynamic_cast<wxListCtrl*>(page->Control(t.list));
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->GetItemCount(), 2);
        const std::vector<int> needEntry = {t.edit, t.copy, t.remove, t.connect};
        auto allEnabled = [&](bool on) {
            for (int id : needEntry)
                if (page->Control(id)->IsEnabled() != on) return false;
            return true;
        };
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            wxRect item;
            ASSERT_TRUE(list->GetItemRect(1, item));
            ClickAt(list, item.GetPosition() + wxPoint(20, item.height / 2));
            ASSERT_TRUE(WaitUntil([&] { return allEnabled(true); })) << "choosing an entry enabled nothing";
            EXPECT_EQ(PanelText(page, 3009), list->GetItemText(1));
            EXPECT_EQ(PanelText(page, 3010), list->GetItemText(1) == "Studio Berlin" ? "10.0.0.7" : "10.0.0.8");
            if (round == 0) Screenshot(dlg.Window(), "page-network-entry-chosen");
            // Empty space below the entries.
            ClickAt(list, wxPoint(20, list->GetClientSize().y - 12));
            ASSERT_TRUE(WaitUntil([&] { return allEnabled(false); })) << "the buttons still offer the lost entry";
            EXPECT_EQ(PanelText(page, 3009), "");
            EXPECT_EQ(PanelText(page, 3010), "");
            EXPECT_EQ(list->GetSelectedItemCount(), 0);
            if (round == 0) Screenshot(dlg.Window(), "page-network-nothing-chosen");
        }
        // Connect stays shut: a click on it dials nothing.
        CScriptedEngine::s_calls.clear();
        Click(page->Control(t.connect));
        EXPECT_TRUE(CScriptedEngine::s_calls.empty());
        EXPECT_EQ(dlg.Logic().CallState(), 16);
        frame->Close();
    };
    // A sound device: Connect needs input and output devices.
    EXPECT_EQ(RunOnDevice("Studio Desk,tone=1000", std::string(kPlainIni) + "[Audio]\nInterface=1\n", hooks), 0);
}

// F4 toggles Voiceover as the button does, and the button shows it.
TEST_F(MainWindowTest, F4TogglesVoiceoverAndTheButtonFollows) {
    CMainDlgHooks hooks;
    hooks.onShown = [](CMainDlg& dlg) {
        wxTopLevelWindow* frame = dlg.Window();
        ASSERT_TRUE(WaitShownAndIdle(dlg));
        auto* button = dynamic_cast<CHoverButton*>(dlg.Control(MainControl::kVoiceover));
        ASSERT_NE(button, nullptr);
        ASSERT_FALSE(button->GetCheck());
        for (bool on : {true, false, true}) {
            SCOPED_TRACE(on);
            ASSERT_TRUE(OperatorHand::KeyUntil(frame, WXK_F4, wxMOD_NONE, [&] { return dlg.Logic().Voiceover() == on; }));
            EXPECT_TRUE(WaitUntil([&] { return button->GetCheck() == on; })) << "the button does not show Voiceover";
        }
        // The button itself, clicked, goes back with the flag.
        Click(button);
        EXPECT_TRUE(WaitUntil([&] { return !dlg.Logic().Voiceover() && !button->GetCheck(); }));
        frame->Close();
    };
    EXPECT_EQ(Run(kPlainIni, hooks), 0);
    EXPECT_EQ(CSettings((m_dir / "Velmora.Ini").string()).GetLibraryMicOn(), 0);
}

// A clip chosen in the library shows its length at once, from its file.
TEST_F(MainWindowTest, AChosenClipShowsItsLengthBeforeItPlays) {
    fs::create_directories(m_dir / "Library");
    std::ofstream(m_dir / "Library" / "0001 Jingle.spcm", std::ios::binary) << std::string(192 * 2500, '\0');
    std::ofstream(m_dir / "Library" / "0002 Voice.mpcm", std::ios::binary) << std::string(96 * 61250, '\0');
    CMainDlgHooks hooks;
    hooks.onShown = [](CMainDlg& dlg) {
        wxTopLevelWindow* frame = dlg.Window();
        ASSERT_TRUE(WaitShownAndIdle(dlg));
        auto text = [&](int id) { return static_cast<wxStaticText*>(dlg.Control(id))->GetLabel(); };
        wxWindow* list = dlg.Control(MainControl::kLibraryList);
        const struct {
            int row;
            const char* length;
        } clips[] = {{0, "0:02.5"}, {1, "1:01.3"}};
        for (const auto& clip : clips) {
            const int row = clip.row;
            const wxString length = clip.length;  // a plain copy: lambdas below take it
            SCOPED_TRACE(clip.length);
            // The rows' height from the list's own font.
            const int rowHeight = list->GetCharHeight() + 8;
            ClickAt(list, wxPoint(30, rowHeight * row + rowHeight / 2 + 2));
            EXPECT_TRUE(WaitUntil([&] { return text(MainControl::kRemaining) == length; })) << text(MainControl::kRemaining);
            EXPECT_EQ(text(MainControl::kPosition), "0:00.0");
        }
        Screenshot(frame, "main-library-clip-chosen");
        frame->Close();
    };
    EXPECT_EQ(Run(kPlainIni, hooks), 0);
}

// MiniISDN: the dialling page alone beside a narrow banner, no library,
// nothing cut or overlapping.
TEST_F(MainWindowTest, MiniIsdnUsesTheCompactLayout) {
    CMainDlgHooks hooks;
    hooks.onShown = [](CMainDlg& dlg) {
        wxTopLevelWindow* frame = dlg.Window();
        ASSERT_TRUE(WaitShownAndIdle(dlg));
        Settle();
        EXPECT_FALSE(dlg.Logic().LibraryShown());
        for (int id : {MainControl::kPicture, MainControl::kLibraryPanel, MainControl::kCpu, MainControl::kRates})
            EXPECT_FALSE(dlg.Control(id)->IsShown()) << id;
        EXPECT_TRUE(dlg.Control(MainControl::kCompactPicture)->IsShownOnScreen());
        EXPECT_TRUE(dlg.Control(MainControl::kStatus)->IsShownOnScreen());
        CPhonebookPage* page = dlg.PhonebookPage(32);
        EXPECT_TRUE(page->Control(2024)->IsShownOnScreen());
        EXPECT_FALSE(page->Control(page->Logic().Traits().list)->IsShown());
        // The window is no wider than the banner, the page and the margins.
        const int banner = dlg.Control(MainControl::kCompactPicture)->GetSize().x;
        EXPECT_LE(frame->GetClientSize().x, banner + page->GetSize().x + 60);
        EXPECT_LT(frame->GetSize().x, 700) << "the compact window is as wide as the full one";
        CheckGeometry(dlg);
        Screenshot(frame, "main-compact");
        // F2 keeps the library away in this mode.
        ASSERT_TRUE(OperatorHand::PointAt(frame));
        Key(WXK_F2);
        Settle();
        EXPECT_FALSE(dlg.Logic().LibraryShown());
        EXPECT_FALSE(dlg.Control(MainControl::kLibraryPanel)->IsShown());
        frame->Close();
    };
    EXPECT_EQ(Run(std::string(kPlainIni) + "[MiniISDN]\nEnabled=1\n", hooks), 0);
}

// A card of a maker not known to work with the program: a warning at the
// first start, once the window is up and without waiting, once; the next
// start opens without it.
TEST_F(MainWindowTest, AnUntestedIsdnCardIsReportedOnceAtStartUp) {
    std::ofstream(m_dir / "exchange.conf") << "controller 1 2 5551\nmanufacturer Cardmaker ISDN 2000\n";
    const pid_t exchange = StartExchangeIn(m_dir);
    ASSERT_GT(exchange, 0) << "the exchange never came up";
    setenv("VELMORA_ISDN_EXCHANGE", (m_dir / "exchange.sock").c_str(), 1);
    std::string ini = "[Main]\nNoSplash=0\nFastCPU=1\n";
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        CMainDlgHooks hooks;
        hooks.onShown = [start](CMainDlg& dlg) {
            ASSERT_TRUE(WaitUntil([&] { return dlg.Window()->IsShownOnScreen(); }));
            if (start == 1) {
                EXPECT_FALSE(FindTopLevel("Warning...")) << "the warning came again for the same card";
                dlg.Window()->Close();
                return;
            }
            wxDialog* box = nullptr;
            if (!WaitUntil([&] {
                    box = dynamic_cast<wxDialog*>(FindTopLevel("Warning..."));
                    return box && box->IsShownOnScreen();
                })) {
                ADD_FAILURE() << "no warning for the untested card";
                dlg.Window()->Close();
                return;
            }
            // It does not wait: the window behind it runs on.
            EXPECT_FALSE(box->IsModal());
            EXPECT_TRUE(dlg.Window()->IsEnabled());
            wxString text;
            for (wxWindow* child : box->GetChildren())
                if (auto* label = dynamic_cast<wxStaticText*>(child)) text += label->GetLabel();
            text.Replace("\n", " ");
            EXPECT_TRUE(text.StartsWith("Velmora has detected that you have the following ISDN card:")) << text;
            EXPECT_TRUE(text.Contains("Cardmaker ISDN 2000")) << text;
            EXPECT_TRUE(text.Contains("please check our website at:")) << text;
            // The whole box on the screen.
            const wxRect screen(0, 0, 1280, 1024);
            EXPECT_TRUE(screen.Contains(box->GetScreenRect())) << box->GetScreenRect().width;
            Screenshot(box, "startup-isdn-card-warning");
            Click(box->FindWindow(wxID_OK));
            EXPECT_TRUE(WaitUntil([] { return !FindTopLevel("Warning..."); }));
            dlg.Window()->Close();
        };
        EXPECT_EQ(Run(ini, hooks), 0);
        EXPECT_EQ(CSettings((m_dir / "Velmora.Ini").string()).GetISDNSupported(), 0);
        // The next start begins with what this one kept.
        std::ifstream kept(m_dir / "Velmora.Ini");
        ini.assign(std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>());
    }
    unsetenv("VELMORA_ISDN_EXCHANGE");
    StopChild(exchange, SIGTERM);
}

namespace {

// The median level (dB full scale) of a tone in 100 ms pieces of a raw
// 16-bit stereo recording, over the pieces [from, to) of those that hold it.
struct ToneLevels {
    std::vector<double> db;  // per piece where the tone sounds
};

ToneLevels TonePieces(const fs::path& raw, double hz) {
    std::ifstream in(raw, std::ios::binary);
    std::vector<int16_t> pcm(static_cast<size_t>(fs::file_size(raw)) / 2);
    in.read(reinterpret_cast<char*>(pcm.data()), static_cast<std::streamsize>(pcm.size() * 2));
    ToneLevels t;
    for (size_t w = 0; w + 4800 <= pcm.size() / 2; w += 4800) {
        const ToneFit fit = FitTone(pcm.data(), w, 4800, 2, 0, hz, 48000.0);
        const double db = Db(fit.amplitude / 32767.0);
        if (db > -50.0) t.db.push_back(db);
    }
    return t;
}

double Median(std::vector<double> v) {
    if (v.empty()) return -200.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

// A call placed from the Network / IP page to a second running station:
// the caller's transmit light is lit for the whole call, and the input
// slider, moved by the operator, changes the level the far end plays by
// what the mixer's line gain says.
TEST_F(MainWindowTest, TheCallersLightsAndInputSliderTellTheTruthOnARealCall) {
    if (!kPlainBuild) GTEST_SKIP() << kPlainBuildOnly;
    const int base = 23000 + (getpid() % 3000) * 3;
    const int portA = base, portB = base + 1, ripB = base + 2;
    const fs::path b = m_dir / "b";
    CRipWatcher watchB(ripB);
    const pid_t stationB = StartRoadStationB(
        m_x, b, portB, ripB, 560, "Virtual B,tone=440,sink=" + (b / "played.raw").string() + ",sink_seconds=120", watchB);
    if (HasFailure()) {
        StopStation(stationB);
        return;
    }

    setenv("VELMORA_VIRTUAL_AUDIO", "Virtual A,tone=1000,level=0.25", 1);
    setenv("VELMORA_REGISTRY_FILE", (m_dir / "registry").c_str(), 1);
    const fs::path levelFile = m_dir / "slider.txt";
    CMainDlgHooks hooks;
    hooks.onShown = [portB, &watchB, levelFile](CMainDlg& dlg) {
        wxTopLevelWindow* frame = dlg.Window();
        ShowNetworkPage(dlg);
        if (::testing::Test::HasFatalFailure()) return;
        CPhonebookPage* page = dlg.PhonebookPage(16);
        const PageTraits& t = page->Logic().Traits();
        // The input slider stands where the device's mixer stands.
        auto* slider = dynamic_cast<wxSlider*>(page->Control(t.inputSlider));
        ASSERT_NE(slider, nullptr);
        EXPECT_TRUE(slider->IsEnabled());
        EXPECT_EQ(slider->GetMax(), 65535);
        EXPECT_EQ(slider->GetValue(), 49152);

        PhonebookEntry e = Destination("Line to B", 16, "127.0.0.1");
        e.connection.port = portB;
        dlg.Phonebook().AddEntry(e);
        page->RefillList();
        auto* list = dynamic_cast<wxListCtrl*>(page->Control(t.list));
        wxRect item;
        ASSERT_TRUE(list->GetItemRect(0, item));
        ClickAt(list, item.GetPosition() + wxPoint(20, item.height / 2));
        wxWindow* connect = page->Control(t.connect);
        ASSERT_TRUE(WaitUntil([&] { return connect->IsEnabled(); }, kRoadPatience));
        Click(connect);
        ASSERT_TRUE(WaitUntil([&] { return dlg.Logic().CallState() == 50; }, kRoadPatience))
            << "A's call state " << dlg.Logic().CallState();
        EXPECT_TRUE(WaitUntil([&] { return watchB.Poll() && watchB.LastState() == 50; }, kRoadPatience));
        // The caller sends: its transmit light is steady, its receive light on.
        auto* tx = dynamic_cast<CIndicatorLight*>(page->Control(t.transmitIndicator));
        auto* rx = dynamic_cast<CIndicatorLight*>(page->Control(t.receiveIndicator));
        ASSERT_TRUE(tx && rx);
        EXPECT_TRUE(WaitUntil([&] { return tx->DisplayedState() == 2 && !tx->IsBlinking(); }, kRoadPatience))
            << "the caller's TX light is dark";
        EXPECT_TRUE(WaitUntil([&] { return rx->DisplayedState() != 0; }, kRoadPatience));
        Screenshot(frame, "page-network-calling-lights");

        // Four seconds at the device's own level, then the operator moves
        // the slider to about 40 % with a click, four seconds more.
        auto wait = [](int ms) {
            const auto end = Clock::now() + std::chrono::milliseconds(ms);
            WaitUntil([&] { return Clock::now() > end; }, kRoadPatience);
        };
        wait(4000);
        const wxSize size = slider->GetClientSize();
        ClickAt(slider, wxPoint(size.x * 2 / 5, size.y / 2));
        ASSERT_TRUE(WaitUntil([&] { return slider->GetValue() < 40000; })) << slider->GetValue();
        const int moved = slider->GetValue();
        std::ofstream(levelFile) << moved;
        // The other pages follow.
        EXPECT_TRUE(WaitUntil([&] {
            return static_cast<wxSlider*>(dlg.PhonebookPage(32)->Control(2027))->GetValue() == moved &&
                   static_cast<wxSlider*>(dlg.PhonebookPage(128)->Control(4014))->GetValue() == moved;
        }));
        EXPECT_TRUE(tx->DisplayedState() == 2);
        Screenshot(frame, "page-network-in-a-call");
        wait(4000);
        Click(connect);
        ASSERT_TRUE(WaitUntil([&] { return dlg.Logic().CallState() == 16; }, kRoadPatience));
        EXPECT_EQ(tx->DisplayedState(), 0);
        frame->Close();
    };
    EXPECT_EQ(Run(RoadIni(portA, "[Rec]\nCard=0\nInput=0\n"), hooks, false, std::chrono::seconds(600)), 0);
    // B writes what it played when its call ends.
    const fs::path played = b / "played.raw";
    PollUntil([&] { return fs::exists(played); }, std::chrono::seconds(20));
    StopStation(stationB);
    ASSERT_TRUE(fs::exists(played)) << "B wrote nothing it played";
    int moved = 0;
    std::ifstream(levelFile) >> moved;
    ASSERT_GT(moved, 0);
    const ToneLevels pieces = TonePieces(played, 1000.0);
    ASSERT_GE(pieces.db.size(), 40u) << "B played too little of A's tone";
    // The first and the last quarter of the tone lie well inside the two halves.
    const size_t quarter = pieces.db.size() / 4;
    const double before = Median({pieces.db.begin(), pieces.db.begin() + quarter});
    const double after = Median({pieces.db.end() - quarter, pieces.db.end()});
    const double expected = 20.0 * std::log10(moved / 49152.0);
    std::printf("slider %d: B plays A's tone at %+.2f dBFS, then %+.2f dBFS: %+.2f dB (expected %+.2f dB)\n", moved,
                before, after, after - before, expected);
    EXPECT_NEAR(before, 20.0 * std::log10(0.25), 1.0);
    EXPECT_NEAR(after - before, expected, 0.5);
}

// The README's pictures, taken from the window as an operator meets it: a
// phonebook on the Network / IP page, a call on it, and the audio library
// open with a clip chosen. The test writes readme-*.png to ui-screens/;
// docs/ holds copies of them.
TEST_F(MainWindowTest, ReadmePicturesIdleInACallAndWithTheLibrary) {
    fs::create_directories(m_dir / "Library");
    const std::pair<const char*, int> clips[] = {
        {"0001 Station ident.spcm", 4200}, {"0002 News jingle.spcm", 12800}, {"0003 Traffic bed.mpcm", 61000}};
    for (const auto& [name, ms] : clips) {
        const bool stereo = std::string(name).find(".spcm") != std::string::npos;
        std::ofstream(m_dir / "Library" / name, std::ios::binary)
            << std::string(static_cast<size_t>(ms) * (stereo ? 192 : 96), '\0');
    }
    CMainDlgHooks hooks;
    hooks.onShown = [](CMainDlg& dlg) {
        wxTopLevelWindow* frame = dlg.Window();
        ASSERT_TRUE(WaitShownAndIdle(dlg));
        const struct {
            const char* name;
            const char* address;
            int port;
        } book[] = {{"Studio Berlin", "studio-berlin.example", 5003},
                    {"Studio Paris", "studio-paris.example", 5003},
                    {"Outside broadcast van", "10.20.0.15", 5005},
                    {"Newsroom booth 2", "10.20.0.31", 5003}};
        for (const auto& b : book) {
            PhonebookEntry e = Destination(b.name, 16, b.address);
            e.connection.port = b.port;
            dlg.Phonebook().AddEntry(e);
        }
        CPhonebookPage* page = dlg.PhonebookPage(16);
        page->RefillList();
        const PageTraits& t = page->Logic().Traits();
        auto* list = dynamic_cast<wxListCtrl*>(page->Control(t.list));
        long berlin = list->FindItem(-1, "Studio Berlin");
        ASSERT_GE(berlin, 0);
        wxRect item;
        ASSERT_TRUE(list->GetItemRect(berlin, item));
        ClickAt(list, item.GetPosition() + wxPoint(20, item.height / 2));
        ASSERT_TRUE(WaitUntil([&] { return page->Control(t.connect)->IsEnabled(); }));
        Screenshot(frame, "readme-idle");

        Click(page->Control(t.connect));
        ASSERT_TRUE(WaitUntil([&] { return dlg.Logic().CallState() == 50; }));
        EXPECT_TRUE(WaitUntil([&] { return page->Meter()->Model().Level(0) > 0; }));
        EXPECT_TRUE(WaitUntil([&] {
            return static_cast<wxStaticText*>(dlg.Control(MainControl::kRates))->GetLabel().StartsWith("RX:");
        }));
        Screenshot(frame, "readme-in-a-call");
        Click(page->Control(t.connect));
        ASSERT_TRUE(WaitUntil([&] { return dlg.Logic().CallState() == 16; }));

        ASSERT_TRUE(OperatorHand::KeyUntil(frame, WXK_F2, wxMOD_NONE, [&] { return dlg.Logic().LibraryShown(); }));
        wxWindow* clipList = dlg.Control(MainControl::kLibraryList);
        const int rowHeight = clipList->GetCharHeight() + 8;
        ClickAt(clipList, wxPoint(30, rowHeight + rowHeight / 2 + 2));
        EXPECT_TRUE(WaitUntil([&] {
            return static_cast<wxStaticText*>(dlg.Control(MainControl::kRemaining))->GetLabel() == "0:12.8";
        }));
        Screenshot(frame, "readme-library");
        frame->Close();
    };
    // A sound device with a mixer, as a studio has: the input slider shows its level.
    EXPECT_EQ(RunOnDevice("Studio Desk,tone=1000",
                          "[Main]\nNoSplash=1\nFastCPU=1\nXPos=20\nYPos=20\nLibrary=0\nPage=1\n[Audio]\nInterface=1\n", hooks),
              0);
}

// The recording line of [Rec] Input is the one the device's mixer records
// from once the window is up, and the input slider shows that line's level.
TEST_F(MainWindowTest, TheWindowSelectsTheRecordingLineOfTheSettings) {
    CMainDlgHooks hooks;
    hooks.onShown = [](CMainDlg& dlg) {
        wxTopLevelWindow* frame = dlg.Window();
        ASSERT_TRUE(WaitShownAndIdle(dlg));
        CMixerControl mixer;  // another program's look at the same device
        ASSERT_EQ(mixer.Open(0, 1, nullptr), 1);
        int recording = -1, line = -1;
        char name[40];
        ASSERT_EQ(mixer.GetLineInfo(0, &recording, name, kMixerSelector), 1);
        ASSERT_EQ(mixer.GetLineInfo(2, &line, name, kMixerVolume), 1);
        ASSERT_STREQ(name, "Line");
        // What the device records follows the Line's level, not the Mic's.
        const std::atomic<float>& gain = VirtualCaptureGain("Line Desk");
        ASSERT_EQ(VirtualMixerChange("Line Desk", 1, "Mic", 1, 12288), 1);
        ASSERT_EQ(VirtualMixerChange("Line Desk", 1, "Line", 1, 24576), 1);
        EXPECT_FLOAT_EQ(gain.load(), 0.5f) << "the device records from another line";
        ASSERT_EQ(VirtualMixerChange("Line Desk", 1, "Line", 1, 49152), 1);
        EXPECT_FLOAT_EQ(gain.load(), 1.0f);
        auto* slider = static_cast<wxSlider*>(dlg.PhonebookPage(16)->Control(3019));
        EXPECT_TRUE(slider->IsEnabled());
        EXPECT_EQ(slider->GetValue(), mixer.GetValue(line, kMixerVolume));
        frame->Close();
    };
    EXPECT_EQ(RunOnDevice("Line Desk,tone=1000",
                          std::string(kPlainIni) + "[Audio]\nInterface=1\n[Rec]\nCard=0\nInput=65536\n", hooks),
              0);
}

namespace {

// The level of every line of the device's input mixer, as another program reads them.
std::vector<int> InputLineLevels(int device) {
    CMixerControl mixer;
    std::vector<int> levels;
    if (mixer.Open(device, 1, nullptr) != 1) return levels;
    for (int index = 0; index < mixer.GetLineCount(); ++index) {
        int line = -1;
        char name[40];
        if (mixer.GetLineInfo(index, &line, name, kMixerVolume)) levels.push_back(mixer.GetValue(line, kMixerVolume));
    }
    return levels;
}

}  // namespace

// With no input device chosen the page says so and its input slider is dead:
// a level sent as a moved slider sends it reaches no device. Once the
// operator picks an input in the device dialog, the slider lives again.
TEST_F(MainWindowTest, WithoutAnInputDeviceTheInputSliderIsDeadUntilOneIsChosen) {
    CMainDlgHooks hooks;
    hooks.onShown = [](CMainDlg& dlg) {
        wxTopLevelWindow* frame = dlg.Window();
        ASSERT_TRUE(WaitShownAndIdle(dlg));
        ShowNetworkPage(dlg);
        if (::testing::Test::HasFatalFailure()) return;
        CPhonebookPage* page = dlg.PhonebookPage(16);
        const PageTraits& t = page->Logic().Traits();
        auto* slider = static_cast<wxSlider*>(page->Control(t.inputSlider));
        auto* inputName = static_cast<CStatusPanel*>(page->Control(t.inputName));
        EXPECT_EQ(inputName->Text(), "No device selected!");
        EXPECT_FALSE(slider->IsEnabled()) << "the slider steers a device nobody chose";
        EXPECT_FALSE(static_cast<wxSlider*>(dlg.PhonebookPage(32)->Control(2027))->IsEnabled()) << "ISDN page";
        Settle();
        Screenshot(frame, "page-without-input-device");
        const std::vector<int> before = InputLineLevels(0);
        ASSERT_FALSE(before.empty());
        SendMessage(dlg.GetSafeHwnd(), WM_SET_INPUT_VOLUME, 1000, 16);
        EXPECT_EQ(InputLineLevels(0), before) << "the first device's levels moved";

        DeviceDialogHand::ChooseDevice(page->Control(t.selectInput), "Please select the input device", "Line Desk");
        EXPECT_TRUE(WaitUntil([&] { return slider->IsEnabled(); })) << "the chosen input's slider stays dead";
        EXPECT_TRUE(inputName->Text().StartsWith("Line Desk")) << inputName->Text();
        Settle();
        Screenshot(frame, "page-input-device-chosen");
        frame->Close();
    };
    EXPECT_EQ(RunOnDevice("Line Desk,tone=1000",
                          std::string(kPlainIni) + "[Audio]\nInterface=1\n[Rec]\nCard=-1\n[Play]\nCard=0\n", hooks),
              0);
}

// After a dialog opened by a button: the button is no longer lit once the
// pointer is elsewhere; in the dialog a disabled edit looks disabled and the
// reconnect kind reads whole.
TEST_F(MainWindowTest, ButtonsAndEditsShowTheirStateAroundADialog) {
    CMainDlgHooks hooks;
    hooks.onShown = [](CMainDlg& dlg) {
        wxTopLevelWindow* frame = dlg.Window();
        ASSERT_TRUE(WaitShownAndIdle(dlg));
        CPhonebookPage* page = dlg.PhonebookPage(16);
        auto* add = dynamic_cast<CHoverButton*>(page->Control(3001));
        ASSERT_NE(add, nullptr);
        bool checked = false;
        wxTimer driver;
        driver.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            auto* box = dynamic_cast<CDestinationDlg*>(FindTopLevel("Network / IP Destination"));
            if (checked || !box || !box->IsShownOnScreen()) return;
            checked = true;
            driver.Stop();
            Settle();
            // "Use default" is on: the port edit is shut and looks it.
            auto* port = static_cast<wxTextCtrl*>(box->Control(3103));
            EXPECT_FALSE(port->IsEnabled());
            EXPECT_EQ(port->GetBackgroundColour(), box->GetBackgroundColour());
            auto* name = static_cast<wxTextCtrl*>(box->Control(3101));
            EXPECT_NE(name->GetBackgroundColour(), box->GetBackgroundColour());
            wxWindow* kind = box->Control(3123);
            EXPECT_GE(kind->GetSize().x, kind->GetBestSize().x) << "the reconnect kind is cut";
            Screenshot(box, "dialog-network-port-shut");
            Click(box->Control(wxID_CANCEL));
        });
        driver.Start(200);
        ASSERT_TRUE(ClickOn(add));
        ASSERT_TRUE(WaitUntil([&] { return checked && !FindTopLevel("Network / IP Destination"); }));
        Settle();
        if (!add->GetScreenRect().Contains(wxGetMousePosition())) {
            EXPECT_TRUE(WaitUntil([&] { return !add->IsHovered(); })) << "Add stays lit with the pointer elsewhere";
        }
        frame->Close();
    };
    EXPECT_EQ(Run(kPlainIni, hooks), 0);
}
