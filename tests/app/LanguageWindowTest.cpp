// A German language file as Windows writes it, in code page 1252, read by the
// program at start-up: its umlauts and sharp s show in the menus, the page
// tabs, the buttons and the labels of the main window. The screenshot with
// the File menu open goes to ui-screens/ in the build tree.
#include <gtest/gtest.h>

#include <unistd.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "DialogDriver.h"
#include "MainWindowInChild.h"
#include "OperatorHand.h"
#include "XDisplay.h"
#include "common/MainWindowMessages.h"
#include "ui/HoverButton.h"
#include "ui/MainDlg.h"
#include "ui/StatusPanel.h"
#include "ui/MainDlgLogic.h"
#include "ui/pages/PhonebookPage.h"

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

constexpr int kLinesPerSection = 210;  // past the program's own lines at 100 and 200

std::string TagOf(int section, int line) { return "s" + std::to_string(section) + "." + std::to_string(line); }

// A file whose every line of sections 0 to 16 says where it stands ("s2.7"
// for line 7 of section 2), so a text read from a wrong section or line
// shows at once; `texts` gives some lines texts of their own instead.
std::string TaggedLanguageFile(const std::map<std::pair<int, int>, std::string>& texts = {}) {
    std::string t;
    for (int s = 0; s <= 16; ++s) {
        t += "[Section " + std::to_string(s) + "]\r\n";
        for (int line = 0; line < kLinesPerSection; ++line) {
            const auto it = texts.find({s, line});
            t += (it == texts.end() ? TagOf(s, line) + " Beschriftung" : it->second) + "\r\n";
        }
    }
    return t;
}

wxString Tag(int section, int line) { return TagOf(section, line) + " Beschriftung"; }

// Every control of a window that shows a text, one line each: the window's
// name, the control's id, 1 when the control is as wide as its text needs
// (nothing cut or shrunk), and the text.
void DumpTexts(wxWindow* parent, const std::string& window, std::ostream& out) {
    for (wxWindow* w : parent->GetChildren()) {
        if (w->IsTopLevel() || !w->IsShown()) continue;
        wxString text;
        bool known = true;
        if (auto* panel = dynamic_cast<CStatusPanel*>(w)) text = panel->Text();
        else if (dynamic_cast<wxStaticText*>(w) || dynamic_cast<wxCheckBox*>(w) || dynamic_cast<wxRadioButton*>(w) ||
                 dynamic_cast<wxButton*>(w) || dynamic_cast<CHoverButton*>(w) || dynamic_cast<wxStaticBox*>(w))
            text = w->GetLabel();
        else known = false;
        text.Trim(true).Trim(false);
        text.Replace("\n", " ");
        if (known && !text.empty()) {
            const bool fits = w->GetSize().x >= w->GetBestSize().x;
            out << window << "\t" << w->GetId() << "\t" << fits << "\t" << text.utf8_string() << "\n";
        }
        DumpTexts(w, window, out);
    }
}

// The operator opens every window of the program in turn; each is dumped
// and closed with its Cancel.
void DumpEveryWindow(CMainDlg& dlg, const fs::path& file) {
    std::ofstream out(file);
    wxTopLevelWindow* frame = dlg.Window();
    ASSERT_TRUE(WaitShownAndIdle(dlg));
    Settle();
    DumpTexts(frame, "main", out);
    auto* sheet = dynamic_cast<wxNotebook*>(dlg.Control(MainControl::kSheet));
    ASSERT_NE(sheet, nullptr);
    std::vector<std::pair<std::string, std::function<void()>>> openings;
    const struct {
        int index, kind, add;
    } pages[] = {{0, 32, 2035}, {1, 16, 3001}, {2, 128, 4003}};
    for (const auto& p : pages) {
        openings.emplace_back("destination-" + std::to_string(p.kind), [&dlg, sheet, p] {
            sheet->SetSelection(static_cast<size_t>(p.index));
            Settle();
            OperatorHand::ClickOn(dlg.PhonebookPage(p.kind)->Control(p.add));
        });
    }
    openings.emplace_back("device", [&dlg] { OperatorHand::ClickOn(dlg.PhonebookPage(128)->Control(4018)); });
    for (const auto& [name, command] : {std::pair{"global", MainCommand::kGlobalSettings},
                                        std::pair{"audio", MainCommand::kAudioSettings},
                                        std::pair{"answer", MainCommand::kAnswerSettings},
                                        std::pair{"socks", MainCommand::kSocksSettings}}) {
        const int id = command;
        openings.emplace_back(name, [&dlg, id] { PostMessage(dlg.GetSafeHwnd(), WM_COMMAND, id, 0); });
    }
    for (const auto& [name, open] : openings) {
        SCOPED_TRACE(name);
        auto other = [frame]() -> wxTopLevelWindow* {
            for (wxWindow* w : wxTopLevelWindows) {
                auto* top = dynamic_cast<wxTopLevelWindow*>(w);
                if (top && top != frame && top->IsShownOnScreen()) return top;
            }
            return nullptr;
        };
        bool dumped = false, busy = false;
        int ticks = 0;
        wxTimer driver;
        driver.Bind(wxEVT_TIMER, [&, window = name](wxTimerEvent&) {
            wxTopLevelWindow* box = other();
            if (busy || !box) return;
            busy = true;
            if (!dumped) {
                Settle();
                DumpTexts(box, window, out);
                Screenshot(box, "language-longer-" + window);
                dumped = true;
            }
            // Cancel, again while the box stays (a click may come before it takes input).
            if (ticks++ % 10 == 0) {
                wxWindow* cancel = box->FindWindow(wxID_CANCEL) ? box->FindWindow(wxID_CANCEL) : box->FindWindow(2);
                if (cancel) OperatorHand::ClickOn(cancel);
            }
            busy = false;
        });
        driver.Start(200);
        open();
        EXPECT_TRUE(WaitUntil([&] { return dumped && !other(); }, std::chrono::seconds(60))) << "never shown or closed";
        driver.Stop();
    }
    Screenshot(frame, "language-longer-main");
}

struct ShownText {
    bool fits;
    std::string text;
};
using Dump = std::map<std::pair<std::string, int>, ShownText>;  // by window and control

Dump ReadDump(const fs::path& file) {
    Dump dump;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string window, id, fits, text;
        std::getline(fields, window, '\t');
        std::getline(fields, id, '\t');
        std::getline(fields, fits, '\t');
        std::getline(fields, text);
        dump[{window, std::stoi(id)}] = {fits == "1", text};
    }
    return dump;
}

// Each page control and the section and line its text comes from.
struct PageText {
    int id, section, line;
};

TEST_F(LanguageWindowTest, EveryPageTextComesFromItsOwnSectionAndLine) {
    std::ofstream(m_dir / "VelmoraTrans.Tags.Language", std::ios::binary) << TaggedLanguageFile();
    const std::string ini =
        "[Main]\nNoSplash=1\nFastCPU=1\nXPos=100\nYPos=60\nLibrary=1\nPage=0\n"
        "Language=VelmoraTrans.Tags.Language\n";
    CMainDlgHooks hooks;
    hooks.makeEngine = [] { return std::unique_ptr<CMainEngine>(new CIdleEngine); };
    hooks.onShown = [](CMainDlg& dlg) {
        ASSERT_TRUE(WaitShownAndIdle(dlg));
        Settle();
        // Buttons: Add, Copy, Edit, Delete from lines 2 to 5 of the window's
        // section 0, Connect/Stop from its idle line; Select from line 7 of
        // the pages' section 2; labels from lines 0 to 9 of section 2.
        const std::pair<int, std::vector<PageText>> pages[] = {
            {32, {{2035, 0, 2}, {2038, 0, 3}, {2036, 0, 4}, {2037, 0, 5}, {2016, 0, 10}, {2031, 2, 7}, {2032, 2, 7},
                  {2012, 2, 0}, {2009, 2, 1}, {2011, 2, 2}, {2006, 2, 3}, {2007, 2, 4}, {2029, 2, 5}, {2030, 2, 6},
                  {2015, 2, 8}, {2017, 2, 9}}},
            {16, {{3001, 0, 2}, {3003, 0, 3}, {3004, 0, 4}, {3005, 0, 5}, {3006, 0, 12}, {3017, 2, 7}, {3018, 2, 7},
                  {3022, 2, 0}, {3029, 2, 1}, {3031, 2, 2}, {3025, 2, 3}, {3024, 2, 4}, {3013, 2, 5}, {3014, 2, 6},
                  {3034, 2, 8}, {3008, 2, 9}}},
            {128, {{4003, 0, 2}, {4004, 0, 3}, {4005, 0, 4}, {4006, 0, 5}, {4007, 0, 14}, {4018, 2, 7}, {4019, 2, 7},
                   {4029, 2, 0}, {4016, 2, 5}, {4017, 2, 6}, {4002, 2, 8}, {4008, 2, 9}}},
        };
        for (const auto& [kind, texts] : pages) {
            CPhonebookPage* page = dlg.PhonebookPage(kind);
            ASSERT_NE(page, nullptr) << kind;
            for (const PageText& p : texts) {
                wxWindow* control = page->Control(p.id);
                ASSERT_NE(control, nullptr) << p.id;
                const auto* panel = dynamic_cast<CStatusPanel*>(control);
                const wxString shown = panel ? panel->Text() : control->GetLabel();
                EXPECT_EQ(shown, Tag(p.section, p.line)) << "control " << p.id << " of page " << kind;
            }
        }
        // The tabs from lines 15 to 17 of section 0.
        auto* sheet = dynamic_cast<wxNotebook*>(dlg.Control(MainControl::kSheet));
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->GetPageText(0), Tag(0, 15));
        EXPECT_EQ(sheet->GetPageText(1), Tag(0, 16));
        EXPECT_EQ(sheet->GetPageText(2), Tag(0, 17));
        // With a language file no tip speaks English over the translated texts.
        for (int id : {2035, 2016, 2027, 2031}) EXPECT_EQ(dlg.PhonebookPage(32)->Control(id)->GetToolTip(), nullptr) << id;
        Screenshot(dlg.Window(), "language-tagged-isdn-page");
        dlg.Window()->Close();
    };
    EXPECT_EQ(RunMainWindowInChild(m_dir, ini, hooks, std::chrono::seconds(120)), 0);
}

// Every window and dialog in a language longer than English by half: a first
// run with the file of tags finds each control's section and line, a run
// without a file its English text; the third run's file gives each of those
// lines its tag, the English and half as much again. Each control then shows
// the text of its own line, and is as wide as that text needs.
TEST_F(LanguageWindowTest, EveryWindowShowsItsOwnLinesLongerThanEnglishAndUncut) {
    auto run = [this](const std::string& bytes, const std::string& pass) {
        const std::string ini = "[Main]\nNoSplash=1\nFastCPU=1\nXPos=20\nYPos=20\nLibrary=1\nPage=0\n" +
                                std::string(bytes.empty() ? "" : "Language=VelmoraTrans.Pass.Language\n");
        std::ofstream(m_dir / "VelmoraTrans.Pass.Language", std::ios::binary) << bytes;
        const fs::path file = m_dir / (pass + ".txt");
        CMainDlgHooks hooks;
        hooks.makeEngine = [] { return std::unique_ptr<CMainEngine>(new CIdleEngine); };
        hooks.onShown = [file](CMainDlg& dlg) {
            DumpEveryWindow(dlg, file);
            dlg.Window()->Close();
        };
        EXPECT_EQ(RunMainWindowInChild(m_dir, ini, hooks, std::chrono::seconds(240)), 0) << pass;
        return ReadDump(file);
    };
    const std::regex tagged(R"(s(\d+)\.(\d+) Beschriftung)");
    const Dump tags = run(TaggedLanguageFile(), "tags");
    const Dump english = run("", "english");
    // Each window reads its own section, the window's buttons and OK/Cancel section 0.
    const std::map<std::string, std::set<int>> sections = {
        {"main", {0, 2, 10, 15, 16}}, {"destination-32", {0, 3}}, {"destination-16", {0, 4}},
        {"destination-128", {0, 5}}, {"global", {0, 6}}, {"audio", {0, 7}}, {"answer", {0, 8}},
        {"socks", {0, 9}}, {"device", {0, 11}}};
    std::map<std::pair<std::string, int>, std::pair<int, int>> lineOf;
    std::map<std::pair<int, int>, std::string> longer;
    for (const auto& [control, shown] : tags) {
        std::smatch m;
        if (!std::regex_match(shown.text, m, tagged)) continue;
        const int section = std::stoi(m[1]), line = std::stoi(m[2]);
        EXPECT_TRUE(sections.count(control.first) && sections.at(control.first).count(section))
            << control.first << " control " << control.second << " shows line " << line << " of section " << section;
        lineOf[control] = {section, line};
        const auto e = english.find(control);
        if (e == english.end()) continue;
        // The English, a mark of two letters that tells this line from every
        // other one, and filler to half as long again: unique, and as long as
        // a wordier language makes it. Words of four letters: a long text may
        // still wrap.
        const std::string& text = e->second.text;
        if (longer.count({section, line})) continue;
        const size_t n = longer.size();
        std::string mark = {char('a' + n / 26 % 26), char('a' + n % 26)};
        for (size_t k = 0; mark.size() < text.size() / 2 + 1 || mark.back() == ' '; ++k) mark += k % 5 == 0 ? ' ' : 'e';
        longer[{section, line}] = text + " " + mark;
    }
    EXPECT_GT(lineOf.size(), 150u) << "too few translated controls found";
    const Dump shown = run(TaggedLanguageFile(longer), "longer");
    int checked = 0;
    for (const auto& [control, at] : lineOf) {
        SCOPED_TRACE(control.first + " control " + std::to_string(control.second));
        const auto s = shown.find(control);
        ASSERT_NE(s, shown.end());
        const auto l = longer.find(at);
        const std::string expected = l == longer.end() ? TagOf(at.first, at.second) + " Beschriftung" : l->second;
        EXPECT_EQ(s->second.text, expected);
        EXPECT_TRUE(s->second.fits) << "cut or shrunk: " << s->second.text;
        ++checked;
    }
    std::printf("%d controls in %zu windows show their own line, longer than English by half\n", checked,
                sections.size());
}

}  // namespace
