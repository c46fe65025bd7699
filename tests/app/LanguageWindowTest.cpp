// A German language file as Windows writes it, in code page 1252, read by the
// program at start-up: its umlauts and sharp s show in the menus, the page
// tabs, the buttons and the labels of the main window. The screenshot with
// the File menu open goes to ui-screens/ in the build tree.
#include <gtest/gtest.h>

#include <unistd.h>

#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/uiaction.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "DialogDriver.h"
#include "MainWindowInChild.h"
#include "XDisplay.h"
#include "ui/HoverButton.h"
#include "ui/MainDlg.h"
#include "ui/StatusPanel.h"

namespace fs = std::filesystem;

namespace {

using DialogDriver::Screenshot;
using DialogDriver::Settle;
using DialogDriver::WaitUntil;

// Bytes of code page 1252: e4 ä, f6 ö, fc ü, df ß, d6 Ö, dc Ü.
std::string GermanLanguageFile() {
    std::string t = "Velmora Sprachdatei (Deutsch)\r\n";
    t += "[Hauptfenster]\r\n";
    const char* main[] = {"Immer im Vordergrund", "Verbinden", "Hinzuf\xfcgen", "Bearbeiten", "Kopieren",
                          "L\xf6schen", "Entfernen", "Abspielen", "Pause", "Stopp", "Lautst\xe4rke", "Pegel",
                          "Gr\xf6\xdf" "e", "Eingang", "Ausgang", "ISDN", "Netzwerk / IP", "Multicast-Netz",
                          "\xdc" "berblenden"};
    for (const char* line : main) t += std::string(line) + "\r\n";
    t += "[Men\xfc]\r\n; the menu bar and its items\r\n";
    const char* menu[] = {"Immer im &Vordergrund", "&Datei", "&Ansicht", "Datei &abspielen", "&Einstellungen",
                          "&Hilfe", "Telefonbuch \xf6&" "ffnen...", "Telefonbuch &speichern unter...",
                          "&Beenden", "&ISDN", "&Netzwerk / IP", "&Multicast", "Audio-&Bibliothek zeigen",
                          "&Abspielen", "&Pause", "&Stopp", "&Vorheriger Titel", "&N\xe4" "chster Titel",
                          "&Globale Einstellungen...", "&Audio-Einstellungen...", "A&nnahme-Einstellungen...",
                          "&SOCKS-Proxy-Einstellungen...", "?", "&Hilfe...", "\xdc&" "ber..."};
    for (const char* line : menu) t += std::string(line) + "\r\n";
    for (int s = 2; s <= 16; ++s) {
        t += "[Abschnitt " + std::to_string(s) + "]\r\n";
        if (s == 10) t += "Pegelma\xdf\r\n";
    }
    return t;
}

wxString Utf8(const char* text) { return wxString::FromUTF8(text); }

struct LanguageWindowTest : ::testing::Test {
    CXDisplay m_x;
    fs::path m_dir;
    void SetUp() override {
        SKIP_WITHOUT_DISPLAY(m_x);
        m_dir = fs::temp_directory_path() / ("velmora_language_" + std::to_string(getpid()));
        fs::create_directories(m_dir);
    }
    void TearDown() override {
        if (!m_dir.empty()) fs::remove_all(m_dir);
    }
};

TEST_F(LanguageWindowTest, GermanFileInTheWindowsCodePageShowsInMenusTabsButtonsAndLabels) {
    const std::string bytes = GermanLanguageFile();
    std::ofstream(m_dir / "VelmoraTrans.Deutsch.Language", std::ios::binary) << bytes;
    const std::string ini =
        "[Main]\nNoSplash=1\nFastCPU=1\nXPos=100\nYPos=60\nLibrary=1\nPage=1\n"
        "Language=VelmoraTrans.Deutsch.Language\n";
    CMainDlgHooks hooks;
    hooks.makeEngine = [] { return std::unique_ptr<CMainEngine>(new CIdleEngine); };
    hooks.onShown = [](CMainDlg& dlg) {
        wxTopLevelWindow* frame = dlg.Window();
        ASSERT_TRUE(WaitShownAndIdle(dlg));
        Settle();
        wxMenuBar* bar = dlg.MenuBar();
        ASSERT_NE(bar, nullptr);
        auto Item = [bar](int command) {
            wxMenuItem* item = bar->FindItem(CMainDlg::MenuIdOf(command));
            return item ? item->GetItemLabelText() : wxString("(none)");
        };
        EXPECT_EQ(bar->GetMenuLabelText(0), "Datei");
        EXPECT_EQ(bar->GetMenuLabelText(4), "Hilfe");
        EXPECT_EQ(Item(MainCommand::kOpenPhonebook), Utf8("Telefonbuch öffnen..."));
        EXPECT_EQ(Item(MainCommand::kNext), Utf8("Nächster Titel"));
        EXPECT_EQ(Item(MainCommand::kAbout), Utf8("Über..."));
        // The accelerators stay behind the translated text.
        EXPECT_TRUE(bar->FindItem(CMainDlg::MenuIdOf(MainCommand::kOpenPhonebook))->GetItemLabel().EndsWith("\tCtrl+O"));
        auto* sheet = dynamic_cast<wxNotebook*>(dlg.Control(MainControl::kSheet));
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->GetPageText(1), "Netzwerk / IP");
        EXPECT_EQ(static_cast<CHoverButton*>(dlg.Control(MainControl::kAdd))->GetLabel(), Utf8("Hinzufügen"));
        EXPECT_EQ(static_cast<CStatusPanel*>(dlg.Control(MainControl::kFileLevelLabel))->Text(),
                  Utf8("Pegelmaß"));
        Screenshot(frame, "language-german-main");
        // The File menu open, as the operator opens it.
        frame->Raise();
        wxUIActionSimulator hand;
        const wxPoint corner = frame->GetScreenPosition();
        hand.MouseMove(corner.x + 24, corner.y + 12);  // on "Datei" in the menu bar
        Settle();
        hand.MouseClick();
        Settle();
        Screenshot(frame, "language-german-file-menu");
        hand.Char(WXK_ESCAPE);
        Settle();
        frame->Close();
    };
    EXPECT_EQ(RunMainWindowInChild(m_dir, ini, hooks, std::chrono::seconds(120)), 0);
}

}  // namespace
