// The settings, answer, device and number dialogs on the X display (one
// window at a time: the clicks must land on them): every
// control in place (also with 30 % longer texts), real clicks on the
// controls, OK storing exactly the dialog's keys and Cancel storing none.
// Screenshots of each dialog and tab go to ui-screens/.
#include <gtest/gtest.h>

#include <wx/choice.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>

#include <cstdlib>

#include "DialogDriver.h"
#include "ui/WxTestEnvironment.h"
#include "common/Phonebook.h"
#include "common/Settings.h"
#include "support/IniKeys.h"
#include "support/TempDir.h"
#include "ui/AnswerSettingsDlg.h"
#include "ui/AudioSettingsDlg.h"
#include "ui/DeviceSource.h"
#include "ui/GlobalSettingsDlg.h"
#include "ui/NumberRequestDlg.h"
#include "ui/SelectDeviceDlg.h"
#include "ui/ColourTriple.h"
#include "ui/SocksDlg.h"

using namespace DialogDriver;

namespace {

class CListedDevices : public CDeviceSource {
public:
    std::vector<DeviceName> WaveDevices(int direction) override {
        return {{0, direction ? "Studio Desk" : "Studio Desk Out"}, {1, "null"}};
    }
    std::vector<MixerLineName> WaveInputLines(int device) override {
        if (device == 0) return {{0, 3, "Recording"}};
        return {};
    }
    std::vector<DeviceName> Endpoints(int direction) override {
        return {{0, direction ? "Monitor of Null Output" : "Null Output"}};
    }
    std::optional<std::vector<DeviceName>> AsioDrivers() override { return std::vector<DeviceName>{{0, "JACK"}}; }
    std::optional<std::vector<std::string>> AsioChannels(int, int direction) override {
        if (direction == 1) return std::vector<std::string>{"In 1", "In 2", "In 3", "In 4"};
        return std::vector<std::string>{"Out 1", "Out 2"};
    }
    bool AsioHasControlPanel(int) override { return false; }
    bool ShowAsioControlPanel(int) override { return false; }
};

// Each test gets its own temporary directory and settings file. Members initialise in declaration
// order, so m_dir exists before m_settings builds its path from it.
struct SettingsDialogsTest : ::testing::Test {
    void SetUp() override {
        // With no display the whole test is skipped. Otherwise the dialogs are pointed at this
        // test's settings file, so every store lands where IniKeys later reads.
        if (!WxUp()) GTEST_SKIP() << "no display";
        setenv("VELMORA_SETTINGS_FILE", m_settings.GetPath().c_str(), 1);
        // The 300 ms limit makes a refusal's message box close by itself, with no click. The tests
        // that press OK on empty input rely on this, and then check that the dialog is still
        // shown.
        setenv("VELMORA_MESSAGEBOX_TIMEOUT_MS", "300", 1);
    }
    void TearDown() override {
        // Both variables are removed, so code run after this test does not find the path into this
        // test's temporary directory.
        unsetenv("VELMORA_SETTINGS_FILE");
        unsetenv("VELMORA_MESSAGEBOX_TIMEOUT_MS");
    }
    // Geometry as built and with longer texts, and a screenshot of each.
    static void Look(wxTopLevelWindow* view, const std::string& name) {
        {
            // The trace sits in its own block, so its label marks only CheckGeometry's failures
            // and ends before the screenshot.
            SCOPED_TRACE(name);
            CheckGeometry(view);
        }
        Screenshot(view, name);
    }
    static void LookLonger(wxTopLevelWindow* view, const std::string& name) {
        // The dialog is changed for good: texts stay stretched and relaid out afterwards. Tests
        // that want the geometry as built call Look first. The "-long" suffix keeps both
        // screenshots.
        StretchTexts(view);
        Relayout(view);
        SCOPED_TRACE(name + " with longer texts");
        CheckGeometry(view);
        Screenshot(view, name + "-long");
    }
    template <typename T>
    static T* Find(wxWindow* view, int id) {
        // The dynamic_cast gives null both for a missing id and for a window of another type.
        // EXPECT_NE only records a failure with the id, so callers ASSERT_NE on the result before
        // using it.
        auto* w = dynamic_cast<T*>(view->FindWindow(id));
        EXPECT_NE(w, nullptr) << id;
        return w;
    }

    CTempDir m_dir{"settings-dialogs"};
    CSettings m_settings{m_dir / "Velmora.Ini"};
};

TEST_F(SettingsDialogsTest, AnswerSettingsTabsClicksAndOk) {
    CAnswerSettingsDlg dialog;
    // The argument picks the page shown first: 1 here leads to tab 1 being selected, and 0 in the
    // next test to tab 0.
    ASSERT_EQ(dialog.CreatePages(1), 1);
    const int result = Drive(dialog, [&](wxTopLevelWindow* view) {
        auto* tabs = Find<wxNotebook>(view, CAnswerSettingsDlg::kTabs);
        ASSERT_NE(tabs, nullptr);
        EXPECT_EQ(tabs->GetSelection(), 1);
        Look(view, "answer-settings-ip");
        auto* coding = Find<wxChoice>(view, 3212);
        ASSERT_NE(coding, nullptr);
        EXPECT_FALSE(coding->IsEnabled());  // same settings as the call
        Click(view->FindWindow(3209));
        // The click is a real input event handled later by the event loop, so the enabled state is
        // polled rather than read at once.
        ASSERT_TRUE(WaitUntil([&] { return coding->IsEnabled(); }));
        EXPECT_TRUE(Find<wxWindow>(view, 3206)->IsEnabled());  // joint stereo for Layer III
        tabs->SetSelection(0);
        Settle();
        Look(view, "answer-settings-isdn");
        Click(view->FindWindow(2208));  // G.722
        ASSERT_TRUE(WaitUntil([&] { return !view->FindWindow(2209)->IsEnabled(); }));
        EXPECT_FALSE(view->FindWindow(2212)->IsEnabled());
        EXPECT_TRUE(view->FindWindow(2201)->IsEnabled());
        // The control with id 1 ends the dialog with result 1 and the keys are stored. In the
        // Cancel tests, id 2 gives result 2 and nothing is stored, as the checks after Drive show.
        Click(view->FindWindow(1));
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(m_settings.GetTCPAnswerSameSettings(), 0);
    EXPECT_EQ(m_settings.GetISDNAnswerCodingType(), 8);
    const auto keys = IniKeys(m_settings.GetPath());
    // Counting every key in the file checks that no key outside the two pages was written.
    EXPECT_EQ(keys.size(), 14u);  // seven of each page
}

TEST_F(SettingsDialogsTest, AnswerSettingsLongerTextsAndCancel) {
    CAnswerSettingsDlg dialog;
    ASSERT_EQ(dialog.CreatePages(0), 1);
    const int result = Drive(dialog, [&](wxTopLevelWindow* view) {
        auto* tabs = Find<wxNotebook>(view, CAnswerSettingsDlg::kTabs);
        ASSERT_NE(tabs, nullptr);
        EXPECT_EQ(tabs->GetSelection(), 0);
        Click(view->FindWindow(2203));  // no calls: everything below greys out
        ASSERT_TRUE(WaitUntil([&] { return !view->FindWindow(2201)->IsEnabled(); }));
        LookLonger(view, "answer-settings-isdn");
        tabs->SetSelection(1);
        Relayout(view);
        LookLonger(view, "answer-settings-ip");
        Click(view->FindWindow(2));
    });
    EXPECT_EQ(result, 2);
    // Nothing may be stored after Cancel, although a control was clicked and both tabs were shown.
    EXPECT_TRUE(IniKeys(m_settings.GetPath()).empty());
}

TEST_F(SettingsDialogsTest, AudioSettingsSlidersAndOk) {
    CAudioSettingsDlg dialog;
    const int result = Drive(dialog, [&](wxTopLevelWindow* view) {
        Look(view, "audio-settings");
        auto* time = Find<wxStaticText>(view, 1137);
        ASSERT_NE(time, nullptr);
        // The exact label, leading space included, is pinned.
        EXPECT_EQ(time->GetLabel(), " 10 ms");
        Click(view->FindWindow(1143));
        LookLonger(view, "audio-settings");
        Click(view->FindWindow(1));
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(m_settings.GetAudioEnableSRC(), 0);
    // OK must store exactly seven keys, whatever the click above changed.
    EXPECT_EQ(IniKeys(m_settings.GetPath()).size(), 7u);
}

TEST_F(SettingsDialogsTest, SocksRefusesAnEmptyAddressThenCancelStoresNothing) {
    CSocksDlg dialog;
    const int result = Drive(dialog, [&](wxTopLevelWindow* view) {
        EXPECT_FALSE(view->FindWindow(1403)->IsEnabled());
        Look(view, "socks-settings");
        Click(view->FindWindow(1413));
        ASSERT_TRUE(WaitUntil([&] { return view->FindWindow(1403)->IsEnabled(); }));
        EXPECT_FALSE(view->FindWindow(1405)->IsEnabled());  // SOCKS 4: no login
        Click(view->FindWindow(1402));
        ASSERT_TRUE(WaitUntil([&] { return view->FindWindow(1405)->IsEnabled(); }));
        EXPECT_FALSE(view->FindWindow(1406)->IsEnabled());
        Click(view->FindWindow(1));  // empty address: refused, the box closes itself
        Settle();
        // The dialog still being shown is what proves that the empty address was refused rather
        // than accepted.
        EXPECT_TRUE(view->IsShown());
        LookLonger(view, "socks-settings");
        Click(view->FindWindow(2));
    });
    EXPECT_EQ(result, 2);
    EXPECT_TRUE(IniKeys(m_settings.GetPath()).empty());
}

// With SOCKS off the version radios and the password box take no input and
// look it: the radio's text is not in its working colour, the box is in the
// dialog's background rather than the edit colour; both change once they work.
TEST_F(SettingsDialogsTest, SocksControlsOutOfUseLookOutOfUse) {
    CSocksDlg dialog;
    // The reference colours come from the dialog's own colour set, so the checks follow it if it
    // changes.
    const DialogColours c = CSocksDlg::kColours;
    const wxColour ink = WxColour(c.otherText), face = WxColour(c.face), background = WxColour(c.background);
    const int result = Drive(dialog, [&](wxTopLevelWindow* view) {
        wxWindow* v5 = view->FindWindow(1402);
        wxWindow* password = view->FindWindow(1407);
        ASSERT_FALSE(v5->IsEnabled());
        ASSERT_FALSE(password->IsEnabled());
        Screenshot(view, "socks-settings-off");
        // The darkest pixel of the radio stands in for its text colour, and the box's most common
        // pixel for its fill. Both are taken before any click, while the controls are disabled.
        const wxColour offText = DarkestColour(Grab(v5)), offBox = MostCommonColour(Grab(password));
        // The order matters: turning SOCKS on enables the radio, and the version 5 radio must be
        // chosen before the password box can become enabled.
        Click(view->FindWindow(1413));
        Click(v5);
        Click(view->FindWindow(1405));
        ASSERT_TRUE(WaitUntil([&] { return password->IsEnabled() && v5->IsEnabled(); }));
        Screenshot(view, "socks-settings-login");
        const wxColour onText = DarkestColour(Grab(v5)), onBox = MostCommonColour(Grab(password));
        std::printf("version 5 radio text %s off, %s on; password box %s off, %s on\n",
                    offText.GetAsString(wxC2S_HTML_SYNTAX).utf8_string().c_str(),
                    onText.GetAsString(wxC2S_HTML_SYNTAX).utf8_string().c_str(),
                    offBox.GetAsString(wxC2S_HTML_SYNTAX).utf8_string().c_str(),
                    onBox.GetAsString(wxC2S_HTML_SYNTAX).utf8_string().c_str());
        // 60 and 20 are in ColourDistance's units. Disabled text must be far from the working ink,
        // enabled text close to it.
        EXPECT_GT(ColourDistance(offText, ink), 60) << "a radio out of use drawn in the working colour";
        EXPECT_LT(ColourDistance(onText, ink), 20);
        // Only relative distances are compared: disabled, the box is nearer the background than
        // the edit face; enabled, the reverse. So this holds whatever the two colours are.
        EXPECT_LT(ColourDistance(offBox, background), ColourDistance(offBox, face)) << "a box out of use drawn for input";
        EXPECT_LT(ColourDistance(onBox, face), ColourDistance(onBox, background));
        Click(view->FindWindow(2));
    });
    EXPECT_EQ(result, 2);
}

TEST_F(SettingsDialogsTest, GlobalSettingsOk) {
    CPhonebook book;
    CGlobalSettingsDlg dialog;
    dialog.SetPhonebook(&book);
    const int result = Drive(dialog, [&](wxTopLevelWindow* view) {
        EXPECT_FALSE(view->FindWindow(1216)->IsEnabled());
        Click(view->FindWindow(1215));
        // 1216 becomes enabled only through the click on 1215, so its state is polled.
        ASSERT_TRUE(WaitUntil([&] { return view->FindWindow(1216)->IsEnabled(); }));
        Look(view, "global-settings");
        LookLonger(view, "global-settings");
        Click(view->FindWindow(1));
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(m_settings.GetMainAutoDial(), 1);
    EXPECT_EQ(m_settings.GetMainAutoDialType(), 16);
}

TEST_F(SettingsDialogsTest, DeviceSelectionStoresTheClickedEntry) {
    CListedDevices devices;
    // The fixed device list and the fixture's settings are handed in directly, so rows and stored
    // keys do not depend on the machine.
    CSelectDeviceDlg dialog(devices, m_settings);
    dialog.SetInputMode();
    const int result = Drive(dialog, [&](wxTopLevelWindow* view) {
        EXPECT_EQ(view->GetTitle(), "Please select the input device");
        auto* list = Find<wxListCtrl>(view, CSelectDeviceDlg::kList);
        ASSERT_NE(list, nullptr);
        // Five rows come entirely from CListedDevices; changing that list changes this count and
        // the row texts below.
        ASSERT_EQ(list->GetItemCount(), 5);
        EXPECT_EQ(list->GetItemText(1, 2), "JACK (In 3)");
        Look(view, "select-device-input");
        // A real click on the second row.
        wxRect row;
        ASSERT_TRUE(list->GetItemRect(1, row));
        wxUIActionSimulator sim;
        // The point is 30 px into row 1 at its vertical middle, converted to screen coordinates
        // because the simulator moves the real pointer. Settle lets the move land before the
        // press.
        const wxPoint at = list->ClientToScreen(wxPoint(row.x + 30, row.y + row.height / 2));
        sim.MouseMove(at);
        Settle();
        sim.MouseClick();
        // The dialog's logic is checked, not the list control, so the click must have reached the
        // dialog's handler.
        ASSERT_TRUE(WaitUntil([&] { return dialog.Logic().Selection() == 1; }));
        EXPECT_FALSE(view->FindWindow(CSelectDeviceDlg::kProperties)->IsEnabled());
        // AsioHasControlPanel returns false, so the properties button stays disabled, yet it still
        // carries a tooltip.
        EXPECT_NE(view->FindWindow(CSelectDeviceDlg::kProperties)->GetToolTipText(), "");
        LookLonger(view, "select-device-input");
        Click(view->FindWindow(1));
    });
    EXPECT_EQ(result, 1);
    // The whole key map is compared, so any extra key fails. ASIO/Input "2" is the zero-based
    // index of "In 3", the third of the four channels AsioChannels lists for direction 1, matching
    // the row text checked above.
    const std::map<std::string, std::string> expected = {
        {"Audio/Interface", "2"}, {"ASIO/Card", "0"}, {"ASIO/Output", "2"}, {"ASIO/Input", "2"}};
    EXPECT_EQ(IniKeys(m_settings.GetPath()), expected);
}

TEST_F(SettingsDialogsTest, NumberRequestForMpeg) {
    CNumberRequestDlg dialog;
    // The kind decides the title checked below.
    dialog.SetKind(32);
    const int result = Drive(dialog, [&](wxTopLevelWindow* view) {
        EXPECT_EQ(view->GetTitle(), "MPEG connection numbers");
        Look(view, "number-request-mpeg");
        // The text box is still empty, so this OK must be refused.
        Click(view->FindWindow(1));  // no number: refused
        Settle();
        EXPECT_TRUE(view->IsShown());
        // ChangeValue sets the text without sending a text-changed event.
        Find<wxTextCtrl>(view, 1171)->ChangeValue("0301234567");
        LookLonger(view, "number-request-mpeg");
        Click(view->FindWindow(1));
    });
    EXPECT_EQ(result, 1);
    char second[32];
    // The 32-byte buffer is filled from index 1 of the dialog's numbers. The same number must
    // appear at index 0 of the stored settings.
    dialog.GetNumber(1, second, sizeof second);
    EXPECT_STREQ(second, "0301234567");
    EXPECT_EQ(m_settings.GetMiniISDNMp2Number(0), "0301234567");
}
}  // namespace
