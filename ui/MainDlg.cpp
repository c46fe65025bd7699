/*
 * Builds and runs the main window: menus, banner, the sheet of phonebook pages, the audio library
 * panel and the status line. It serves as the view both for start-up and for m_logic. Controls and
 * menus never act on the spot: they post WM_COMMAND to the window's own handle, and OnCommand
 * offers each id to m_logic first and handles only what it declines; timers and other messages go
 * to m_logic too. Init runs CMainStartup with steps that SetHooks can replace. OnInitDialog then
 * applies settings, colours, the mixer and the remote control, and posts kShownFirst to finish
 * once the window runs. OnCancel and OnDestroy save state and the phonebook and release the mixer,
 * library box and notice boxes.
 */
#include "ui/MainDlg.h"

#include <algorithm>

#include <wx/filedlg.h>
#include <wx/utils.h>
#include <wx/frame.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/dcbuffer.h>

#include <cstring>
#include <filesystem>

#include "common/MainWindowMessages.h"
#include "common/Settings.h"
#include "common/SharedState.h"
#include "net/CapiLoader.h"
#include "platform/Clock.h"
#include "platform/ThreadPriority.h"
#include "platform/WaveApi.h"
#include "ui/AboutDlg.h"
#include "ui/BandwidthDlg.h"
#include "ui/HelpFile.h"
#include "ui/AudioSetupCheck.h"
#include "ui/CallEngineMainEngine.h"
#include "ui/ColourTriple.h"
#include "ui/CpuSpeedDlg.h"
#include "ui/DeviceNames.h"
#include "ui/GrowToText.h"
#include "ui/HoverButton.h"
#include "ui/LibraryBox.h"
#include "ui/MainStartup.h"
#include "ui/Resources.h"
#include "ui/SettingsMenu.h"
#include "ui/RecordingLines.h"
#include "ui/RipRemoteControl.h"
#include "ui/SplashWnd.h"
#include "ui/StatusPanel.h"
#include "ui/SystemDeviceSource.h"
#include "ui/pages/PageTraits.h"
#include "ui/pages/PhonebookPage.h"
#include "ui/framework/GuiPump.h"
#include "ui/framework/MessageBox.h"

namespace {

// A function-local static, made on first use; SetHooks replaces the whole set for the process.
CMainDlgHooks& Hooks() {
    static CMainDlgHooks hooks;
    return hooks;
}

std::unique_ptr<CMainEngine> MakeEngine() {
    // A hook that returns null still leads to the built-in engine.
    if (Hooks().makeEngine) {
        if (auto engine = Hooks().makeEngine()) return engine;
    }
    return std::make_unique<CCallEngineMainEngine>();
}

// SavePhonebook writes beside this name when the current file cannot be written.
constexpr char kDefaultPhoneFile[] = "My Phonebook.Pb";
// The menu section number sits in the upper 16 bits; OR-ing a line number into it forms the key
// GetText takes, as in BuildMenus.
constexpr int kMenuSection = CTranslator::kMenuSection << 16;
// The library panel's least width; the gap beside it is a twentieth of it, 13 pixels.
constexpr int kLibraryWidth = 260;
// A private message that OnMessage takes before m_logic sees it.
constexpr int kShownFirst = WM_USER + 90;  // posted to itself once the window runs

// Lines of the window's own section: the library buttons' captions.
namespace Line {
constexpr int kAdd = 2;
constexpr int kRemove = 6;
constexpr int kPlay = 7;
constexpr int kPause = 8;
constexpr int kStop = 9;
constexpr int kVoiceover = 18;
}  // namespace Line

// Lines of the menu section.
namespace MenuLine {
constexpr int kAlwaysOnTop = 0;
constexpr int kFile = 1;
constexpr int kView = 2;
constexpr int kFilePlay = 3;
constexpr int kSettings = 4;
constexpr int kHelp = 5;
constexpr int kOpenPhonebook = 6;
constexpr int kSavePhonebookAs = 7;
constexpr int kExit = 8;
constexpr int kShowLibrary = 12;
constexpr int kPlay = 13;
constexpr int kPause = 14;
constexpr int kStop = 15;
constexpr int kPrevious = 16;
constexpr int kNext = 17;
constexpr int kGlobalSettings = 18;
constexpr int kAudioSettings = 19;
constexpr int kAnswerSettings = 20;
constexpr int kSocksSettings = 21;
constexpr int kHelpItem = 23;
constexpr int kAbout = 24;
}  // namespace MenuLine

// Lines of the error section.
namespace ErrorLine {
constexpr int kCannotWritePhonebook = 8;
constexpr int kNotAPhonebook = 9;
constexpr int kCannotInitLibrary = 18;
constexpr int kCannotInitAnswerSettings = 19;
}  // namespace ErrorLine

// The library's section names the level slider in its first line; the
// closing question is a line of the phonebook pages' section.
constexpr int kFileLevelLine = 0;
constexpr int kCloseWhileConnectedLine = 24;

// The sheet's index of a kind's page; -1 when the sheet has none.
int PageIndexOfKind(int kind, bool miniIsdn) {
    int index = 0;
    for (const PageTraits& t : AllPageTraits()) {
        // Pages hidden in MiniISDN take no index, so the index counts shown pages only: with the
        // second page hidden, the third page gets index 1.
        if (miniIsdn && !t.shownWithMiniIsdn) continue;
        if (t.kind == kind) return index;
        ++index;
    }
    return -1;
}

// The [Main] Page setting holds a page's index or its kind; anything else
// is the first page.
int KindOfSetting(int page) {
    // KindOfPage gives 0 for a value it does not know, and the first page's kind stands in for it.
    const int kind = KindOfPage(page);
    return kind ? kind : AllPageTraits().front().kind;
}

// The View menu lists the pages in the sheet's order.
int ViewCommandOfPage(size_t index) { return MainCommand::kViewIsdn + static_cast<int>(index); }

// The banner at the left of the sheet: the scheme's dark colour with the
// program's name running upwards.
class CFacePicture : public wxControl {
public:
    // The width is fixed and -1 lets the sizer choose the height; the banner takes no focus and
    // paints all of itself.
    CFacePicture(wxWindow* parent, int id, int width)
        : wxControl(parent, id, wxDefaultPosition, wxSize(width, -1), wxBORDER_NONE) {
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
            wxAutoBufferedPaintDC dc(this);
            const wxSize size = GetClientSize();
            // wxSOUTH runs the gradient from the dark colour at the top to the mid colour at the
            // bottom.
            dc.GradientFillLinear(wxRect(0, 0, size.x, size.y), m_dark, m_mid, wxSOUTH);
            wxFont font(wxFontInfo(20).Family(wxFONTFAMILY_SWISS).Bold());
            dc.SetFont(font);
            dc.SetTextForeground(m_light);
            const wxSize text = dc.GetTextExtent("Velmora");
            // At 90 degrees the text runs upwards from 16 pixels above the bottom, centred across
            // the width by its own height.
            dc.DrawRotatedText("Velmora", (size.x - text.y) / 2, size.y - 16, 90);
            dc.SetPen(*wxTRANSPARENT_PEN);
            const wxColour bars[] = {wxColour(0x44, 0xFF, 0x44), wxColour(0xFF, 0xFF, 0x44), wxColour(0xFF, 0x44, 0x44)};
            for (int i = 0; i < 3 && size.x >= 60; ++i) {  // the narrow banner has no room for them
                dc.SetBrush(wxBrush(bars[i]));
                // The bars stand at x 18, 31 and 44 with heights 14, 22 and 30, and all end at y
                // 54; the 72-pixel banner draws them, the 40-pixel one does not.
                dc.DrawRectangle(18 + i * 13, 40 - i * 8, 9, 14 + i * 8);
            }
        });
    }
    void SetColours(const wxColour& dark, const wxColour& light, const wxColour& mid) {
        m_dark = dark;
        m_light = light;
        m_mid = mid;
        Refresh(false);
    }
    bool AcceptsFocus() const override { return false; }

private:
    wxColour m_dark, m_light, m_mid;
};

}  // namespace

// Hooks are read when the dialog is built and in Init, so they must be set before either.
void CMainDlg::SetHooks(CMainDlgHooks hooks) { Hooks() = std::move(hooks); }

// The toolkit takes menu ids below 0x7FFF: the 40000 commands move down by 20000.
int CMainDlg::MenuIdOf(int command) { return command >= 40000 ? command - 20000 : command; }
// The inverse of MenuIdOf for ids 20000 to 29999: command 40012 becomes menu id 20012 and goes
// back to 40012; ids below 20000 pass as they are.
int CMainDlg::CommandOfMenuId(int id) { return id >= 20000 && id < 30000 ? id + 20000 : id; }

CMainDlg::CMainDlg()
    : CDialog(IDD_MAIN_DIALOG), m_engine(MakeEngine()), m_logic(*m_engine, m_translator, *this) {
    if (g_sharedState) {
        // Init reads this start time back for startup.Run.
        g_sharedState->startTime = timeGetTime();
        g_sharedState->accelerators = LoadMainAccelerators();
    }
    m_translator.AttachWindow(this);
    // m_logic samples the CPU load through this window's m_cpuLoad.
    m_logic.SetCpuSampler([this] { return m_cpuLoad.SampleSystem(); });
}

CMainDlg::~CMainDlg() {
    CloseSplashNow();  // the start-up ended before its close request
    // The logic lets go of the remote control before m_rip is destroyed, so it holds no pointer to
    // a deleted server.
    m_logic.SetRemoteControl(nullptr);
    m_rip.reset();
    m_engine.reset();
    if (g_sharedState) {
        // Nobody may translate keys through a table or window that is gone.
        DestroyAcceleratorTable(static_cast<HACCEL>(g_sharedState->accelerators));
        g_sharedState->accelerators = nullptr;
        g_sharedState->mainWindow = nullptr;
    }
}

void CMainDlg::ShowSplash() {
    // Only one splash window is ever tracked.
    if (m_splash) return;
    if (CSplashWnd* splash = CSplashWnd::Show()) m_splash = splash->Handle();
}

void CMainDlg::CloseSplash() {
    if (!m_splash) return;
    PostMessage(m_splash, CSplashWnd::kCloseRequest, 0, 0);  // fails harmlessly when it closed itself
    m_splash = nullptr;  // forgotten: only the first request reaches it
}

void CMainDlg::CloseSplashNow() {
    if (!m_splash) return;
    // SendMessage waits for the splash to handle the request, so it is gone before any box
    // appears.
    SendMessage(m_splash, CSplashWnd::kCloseRequest, 0, 0);
    m_splash = nullptr;
}

int CMainDlg::Init(const char* programName) {
    const CMainDlgHooks& hooks = Hooks();
    MainStartupSteps steps;
    auto bind = [this](const std::function<int(CMainDlg&)>& hook) {
        // An empty hook stays an empty step function; a set one is bound to this window.
        return hook ? std::function<int()>([this, hook] { return hook(*this); }) : std::function<int()>();
    };
    // The splash hook returns nothing, so it is wrapped on its own rather than through bind.
    if (hooks.showSplash) steps.showSplash = [this] { Hooks().showSplash(*this); };
    steps.checkCpuSpeed = bind(hooks.checkCpuSpeed);
    steps.checkIsdnCard = bind(hooks.checkIsdnCard);
    steps.initPhonebook = bind(hooks.initPhonebook);
    steps.initAudioDevices = bind(hooks.initAudioDevices);
    steps.createPages = bind(hooks.createPages);
    const CSettings settings;
    CMainStartup startup(*this, m_translator, settings, std::move(steps));
    // The start time from the constructor is used when shared state exists; otherwise the time is
    // taken now.
    const int result = startup.Run(programName, g_sharedState ? g_sharedState->startTime : timeGetTime());
    // The window class is copied out before the startup object goes.
    m_winClass = startup.WinClass();
    return result;
}

// CMainStartupView

void CMainDlg::WaitUntil(uint32_t release) {
    if (g_sharedState) g_sharedState->startupReleaseTime = release;
    // The signed difference survives the wrap of timeGetTime: release 5 with now at 0xFFFFFFF0
    // gives -21, so the wait goes on.
    while (static_cast<int32_t>(timeGetTime() - release) < 0) {
        if (m_splash) PumpToolkitEvents();  // the splash stays painted
        // Waits in 10 ms steps until the release time is reached.
        Sleep(10);
    }
}

void CMainDlg::MarkPlatform() {
    // This platform stands where the newest system family stood: the NT
    // line with endpoint audio devices.
    if (!g_sharedState) return;
    // The shared flags tell the rest of the program which platform family to follow.
    g_sharedState->ntPlatform = 1;
    g_sharedState->endpointFlag = 1;
}

int CMainDlg::AskCpuSpeed() {
    CCpuSpeedDlg dialog;
    dialog.SetColours(kStandardDialogColours);
    return static_cast<int>(dialog.DoModal());
}

void CMainDlg::UseModes(bool miniIsdn, int trace) {
    // The mode goes to the window, the shared state and the logic alike.
    m_miniIsdn = miniIsdn;
    if (g_sharedState) {
        g_sharedState->traceValue = trace;
        g_sharedState->miniIsdn = miniIsdn;
    }
    m_logic.SetMiniIsdn(miniIsdn);
}

int CMainDlg::InitPhonebook(const std::string& fileName) { return m_phonebook.Init(fileName.c_str()); }
int CMainDlg::LoadPhonebook() { return m_phonebook.Load(true); }

bool CMainDlg::FileExists(const std::string& fileName) {
    std::error_code ec;
    // The error code form returns false on an error instead of throwing.
    return std::filesystem::exists(fileName, ec);
}

int CMainDlg::StartEngine(const char* programName, int fastCpu) { return m_engine->Start(programName, fastCpu); }

void CMainDlg::UseLevels(int playLevel, int clipLevel) {
    m_playLevel = playLevel;
    m_clipLevel = clipLevel;
    m_engine->SetPlayLevel(m_playLevel);
    m_engine->SetClipLevel(m_clipLevel);
}

std::string CMainDlg::IsdnCardManufacturer() {
    CCapiLoader capi;  // unloaded when it goes
    // The buffer is zero-filled, so the text stays empty when no card is found.
    char text[128] = {};
    if (capi.IsLoaded() && capi.IsInstalled() > 0) capi.GetManufacturer(text);
    // strnlen stops at 128 bytes even when the text fills the buffer without a terminator.
    return std::string(text, strnlen(text, sizeof text));
}

std::unique_ptr<CRemoteControl> CMainDlg::MakeRemoteControl() {
    // The hook's object is used when the hook is set; otherwise the built-in remote control.
    return Hooks().makeRemoteControl ? Hooks().makeRemoteControl() : std::make_unique<CRipRemoteControl>();
}

CMainDlg::Scheme CMainDlg::SchemeOf(int kind) {
    const PageTraits* found = FindPageTraits(kind);
    // An unknown kind takes the first page's colours.
    const PageTraits& t = found ? *found : AllPageTraits().front();
    return {t.heading, t.buttonText, t.panel, t.hover};
}

void CMainDlg::SetPageColours(int pageOrKind, bool redraw) {
    // The first call always acts; later ones only on a new value, except
    // that a redraw is never skipped (the colours are right from the first paint).
    if (pageOrKind == m_lastColourRequest && !redraw) return;
    // The raw request is remembered, so a page index and its kind count as different values.
    m_lastColourRequest = pageOrKind;
    m_scheme = SchemeOf(KindOfSetting(pageOrKind));
    const wxColour text = WxColour(m_scheme.text), dark = WxColour(m_scheme.dark), light = WxColour(m_scheme.light),
                   mid = WxColour(m_scheme.mid);
    // The banner paints from the window's first show, also when no page is
    // ever switched to (MiniISDN has one page only): it has no colours of its own.
    for (wxWindow* picture : {m_picture, m_compactPicture})
        if (picture) static_cast<CFacePicture*>(picture)->SetColours(dark, light, mid);
    // Without a redraw, or before the view exists, only the banners take the colours.
    if (!redraw || !View()) return;
    m_root->SetBackgroundColour(mid);
    m_library->SetBackgroundColour(mid);
    m_libraryTitle->SetAll(nullptr, m_scheme.text, m_scheme.light, 700);
    m_fileLevelLabel->SetAll(nullptr, m_scheme.text, CStatusPanel::kNoBackground, 400);
    // SetColours takes text, hover and face: dark text, mid hover and a light face.
    for (auto& [id, button] : m_buttons) button->SetColours(m_scheme.dark, m_scheme.mid, m_scheme.light);
    for (wxStaticText* t : {m_statusLine, m_rates, m_cpu, m_position, m_remaining}) t->SetForegroundColour(text);
    m_libraryList->SetBackgroundColour(light);
    m_libraryList->SetForegroundColour(text);
    View()->Refresh();
}

void CMainDlg::BuildMenus(wxTopLevelWindow& view) {
    auto text = [this](int line, const char* english) {
        // Each menu text is the menu section key OR-ed with its line, falling back to the English
        // text.
        return wxString::FromUTF8(m_translator.GetText(kMenuSection | line, english));
    };
    m_menuBar = new wxMenuBar;
    auto* file = new wxMenu;
    file->Append(MenuIdOf(MainCommand::kOpenPhonebook),
                 text(MenuLine::kOpenPhonebook, "&Open phonebook...") + "\tCtrl+O");
    file->Append(MenuIdOf(MainCommand::kSavePhonebookAs),
                 text(MenuLine::kSavePhonebookAs, "&Save phonebook As...") + "\tCtrl+S");
    file->AppendSeparator();
    file->Append(MenuIdOf(MainCommand::kExit), text(MenuLine::kExit, "E&xit"));
    auto* viewMenu = new wxMenu;
    const auto pages = AllPageTraits();
    // The View items follow the sheet's order: the page at index i gets kViewIsdn plus i and
    // Alt+(i+1).
    for (size_t i = 0; i < pages.size(); ++i)
        viewMenu->AppendCheckItem(MenuIdOf(ViewCommandOfPage(i)), text(pages[i].viewLine, pages[i].viewText) +
                                                                      wxString::Format("\tAlt+%zu", i + 1));
    viewMenu->AppendSeparator();
    // No system menu here: "Always on Top" lives in the View menu.
    viewMenu->AppendCheckItem(MenuIdOf(MainCommand::kAlwaysOnTop),
                              text(MenuLine::kAlwaysOnTop, "Always on Top"));
    auto* play = new wxMenu;
    play->AppendCheckItem(MenuIdOf(MainCommand::kShowLibrary),
                          text(MenuLine::kShowLibrary, "Show Audio &Library") + "\tF2");
    play->AppendSeparator();
    play->Append(MenuIdOf(MainCommand::kPlay), text(MenuLine::kPlay, "&Play") + "\tF5");
    play->Append(MenuIdOf(MainCommand::kPause), text(MenuLine::kPause, "P&ause") + "\tF6");
    play->Append(MenuIdOf(MainCommand::kStop), text(MenuLine::kStop, "&Stop") + "\tF7");
    play->AppendSeparator();
    play->Append(MenuIdOf(MainCommand::kPrevious), text(MenuLine::kPrevious, "P&revious Item") + "\tF9");
    play->Append(MenuIdOf(MainCommand::kNext), text(MenuLine::kNext, "&Next Item") + "\tF10");
    auto* settings = new wxMenu;
    settings->Append(MenuIdOf(MainCommand::kGlobalSettings),
                     text(MenuLine::kGlobalSettings, "&Global settings..."));
    settings->Append(MenuIdOf(MainCommand::kAudioSettings),
                     text(MenuLine::kAudioSettings, "&Audio settings..."));
    settings->Append(MenuIdOf(MainCommand::kAnswerSettings),
                     text(MenuLine::kAnswerSettings, "A&nswer settings..."));
    settings->Append(MenuIdOf(MainCommand::kSocksSettings),
                     text(MenuLine::kSocksSettings, "&SOCKS proxy server settings..."));
    auto* help = new wxMenu;
    help->Append(MenuIdOf(MainCommand::kHelp), text(MenuLine::kHelpItem, "&Help...") + "\tF1");
    help->Append(MenuIdOf(MainCommand::kAbout), text(MenuLine::kAbout, "&About..."));
    m_menuBar->Append(file, text(MenuLine::kFile, "&File"));
    m_menuBar->Append(viewMenu, text(MenuLine::kView, "&View"));
    m_menuBar->Append(play, text(MenuLine::kFilePlay, "File &Play"));
    m_menuBar->Append(settings, text(MenuLine::kSettings, "&Settings"));
    m_menuBar->Append(help, text(MenuLine::kHelp, "&Help"));
    // Only a wxFrame takes the bar; otherwise it is built but unattached, and ShowMenus and the
    // checks still act on it.
    if (auto* frame = dynamic_cast<wxFrame*>(&view)) frame->SetMenuBar(m_menuBar);
    view.Bind(wxEVT_MENU_OPEN, [this](wxMenuEvent& e) {
        ++m_openMenus;
        e.Skip();
    });
    view.Bind(wxEVT_MENU_CLOSE, [this](wxMenuEvent& e) {
        // The count never drops below zero; Skip keeps the toolkit's own menu handling.
        if (m_openMenus > 0) --m_openMenus;
        e.Skip();
    });
    view.Bind(wxEVT_MENU, [this](wxCommandEvent& e) {
        // Through the queue, as every command: a menu's own loop may still run.
        PostMessage(GetSafeHwnd(), WM_COMMAND, static_cast<WPARAM>(CommandOfMenuId(e.GetId())), 0);
    });
}

void CMainDlg::BuildLibraryPanel(wxWindow* parent) {
    // The minimum keeps the panel at its width when the sizer would shrink it.
    m_library = new wxPanel(parent, MainControl::kLibraryPanel, wxDefaultPosition, wxSize(kLibraryWidth, -1));
    m_library->SetMinSize(wxSize(kLibraryWidth, -1));
    // Remember puts the window in the id map that Control looks up.
    Remember(MainControl::kLibraryPanel, m_library);
    auto* column = new wxBoxSizer(wxVERTICAL);
    auto* header = new wxBoxSizer(wxHORIZONTAL);
    m_libraryTitle = new CStatusPanel(m_library, wxID_ANY, "Audio Library", wxDefaultPosition, wxSize(-1, 28));
    header->Add(m_libraryTitle, 1, wxEXPAND);
    // Captions are the language file's texts, UTF-8 like every text of ours.
    auto addButton = [this](int id, const char* text, FaceIcon icon, const wxSize& size, bool check = false) {
        const wxString caption = wxString::FromUTF8(text);
        auto* button = new CHoverButton(m_library, id, caption, wxDefaultPosition, size, check);
        // Every library button claims a disabled face for its picture.
        button->SetIcon(icon, true);
        // The close button has no caption and keeps the default font; the others get a 16-pixel
        // normal face.
        if (!caption.empty()) button->SetCaptionFont(caption, 13);
        // The given size is the least; a longer caption widens the button.
        GrowToText(button, size.x, size.y);
        m_buttons[id] = button;
        Remember(id, button);
        // A click posts the button's own control id as the command.
        button->Bind(wxEVT_BUTTON, [this, id](wxCommandEvent&) { PostMessage(GetSafeHwnd(), WM_COMMAND, id, 0); });
        return button;
    };
    header->Add(addButton(MainControl::kCloseLibrary, "", FaceIcon::kCloseLibrary, wxSize(28, 28)), 0, wxLEFT, 4);
    column->Add(header, 0, wxEXPAND | wxALL, 8);

    m_libraryList = new wxListBox(m_library, MainControl::kLibraryList, wxDefaultPosition, wxSize(-1, 150));
    Remember(MainControl::kLibraryList, m_libraryList);
    m_libraryList->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) {
        // Only the command is posted; LibraryTakeSelection reads the list's selection when it is
        // handled.
        PostMessage(GetSafeHwnd(), WM_COMMAND, MainCommand::kLibraryList, 0);
    });
    // The box is made here and gets its window and list in OnInitDialog.
    m_libraryBox = std::make_unique<CLibraryBox>();
    m_library->Bind(wxEVT_DROP_FILES, [this](wxDropFilesEvent& e) {
        std::vector<std::string> names;
        // Dropped names pass on as UTF-8.
        for (int i = 0; i < e.GetNumberOfFiles(); ++i) names.push_back(e.GetFiles()[i].utf8_string());
        m_libraryBox->ImportDropped(names);
    });
    column->Add(m_libraryList, 1, wxEXPAND | wxLEFT | wxRIGHT, 8);

    auto* times = new wxBoxSizer(wxHORIZONTAL);
    m_position = new wxStaticText(m_library, MainControl::kPosition, "0:00.0", wxDefaultPosition, wxSize(90, -1));
    m_remaining = new wxStaticText(m_library, MainControl::kRemaining, "0:00.0", wxDefaultPosition, wxSize(90, -1),
                                   wxALIGN_RIGHT | wxST_NO_AUTORESIZE);
    for (wxStaticText* t : {m_position, m_remaining}) t->SetFont(t->GetFont().Bold());
    Remember(MainControl::kPosition, m_position);
    Remember(MainControl::kRemaining, m_remaining);
    times->Add(m_position, 0);
    times->AddStretchSpacer();
    times->Add(m_remaining, 0);
    column->Add(times, 0, wxEXPAND | wxALL, 8);

    // The least size of the six captioned buttons, 74x52.
    const wxSize wide(74, 52);
    auto* edit = new wxBoxSizer(wxHORIZONTAL);
    edit->Add(addButton(MainControl::kAdd, m_translator.GetText(Line::kAdd, "Add"), FaceIcon::kAdd, wide), 1,
              wxRIGHT, 6);
    edit->Add(addButton(MainControl::kRemove, m_translator.GetText(Line::kRemove, "Remove"),
                        FaceIcon::kRemove, wide),
              1, wxRIGHT, 6);
    edit->Add(addButton(MainControl::kVoiceover, m_translator.GetText(Line::kVoiceover, "Voiceover"),
                        FaceIcon::kVoiceover, wide, true),
              1);
    column->Add(edit, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
    auto* transport = new wxBoxSizer(wxHORIZONTAL);
    transport->Add(
        addButton(MainControl::kPlay, m_translator.GetText(Line::kPlay, "Play"), FaceIcon::kPlay, wide), 1,
        wxRIGHT, 6);
    transport->Add(
        addButton(MainControl::kPause, m_translator.GetText(Line::kPause, "Pause"), FaceIcon::kPause, wide),
        1, wxRIGHT, 6);
    transport->Add(
        addButton(MainControl::kStop, m_translator.GetText(Line::kStop, "Stop"), FaceIcon::kStop, wide), 1);
    column->Add(transport, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);

    auto* level = new wxBoxSizer(wxHORIZONTAL);
    m_fileLevelLabel = new CStatusPanel(m_library, MainControl::kFileLevelLabel,
                                        wxString::FromUTF8(m_translator.GetSectionText(
                                            CTranslator::kLibrarySection, kFileLevelLine, "File Level")),
                                        wxDefaultPosition, wxSize(80, 26));
    GrowToText(m_fileLevelLabel, 80, 26);
    Remember(MainControl::kFileLevelLabel, m_fileLevelLabel);
    // The slider holds the negated clip level over 0 to 30: a slider value of 12 means clip level
    // -12.
    m_fileLevel = new wxSlider(m_library, MainControl::kFileLevel, -m_clipLevel, 0, 30);
    // Ticks at 0, 6, 12, 18, 24 and 30.
    m_fileLevel->SetTickFreq(6);
    Remember(MainControl::kFileLevel, m_fileLevel);
    m_fileLevel->Bind(wxEVT_SLIDER, [this](wxCommandEvent&) {
        // Each move reaches the engine at once; OnDestroy saves the level.
        m_clipLevel = -m_fileLevel->GetValue();
        m_engine->SetClipLevel(m_clipLevel);
    });
    level->Add(m_fileLevelLabel, 0, wxALIGN_CENTER_VERTICAL);
    level->Add(m_fileLevel, 1, wxALIGN_CENTER_VERTICAL | wxLEFT, 4);
    column->Add(level, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
    m_library->SetSizer(column);
    // As wide as its buttons' and labels' texts need, at least its own width.
    m_library->SetMinSize(wxSize(std::max(kLibraryWidth, column->GetMinSize().x), -1));
}

void CMainDlg::BuildView(wxTopLevelWindow& view) {
    view.SetTitle(kMainCaption);
    BuildMenus(view);
    m_root = new wxPanel(&view, wxID_ANY);
    auto* rows = new wxBoxSizer(wxVERTICAL);
    auto* top = new wxBoxSizer(wxHORIZONTAL);

    // The 72-pixel banner of the full layout; the 40-pixel one below serves the compact layout.
    m_picture = new CFacePicture(m_root, MainControl::kPicture, 72);
    Remember(MainControl::kPicture, m_picture);

    top->Add(m_picture, 0, wxEXPAND | wxRIGHT, 10);
    m_compactPicture = new CFacePicture(m_root, MainControl::kCompactPicture, 40);
    m_compactPicture->Hide();  // the compact layout's banner
    Remember(MainControl::kCompactPicture, m_compactPicture);
    top->Add(m_compactPicture, 0, wxEXPAND | wxRIGHT, 10);

    m_sheet = new wxNotebook(m_root, MainControl::kSheet, wxDefaultPosition, wxSize(560, 300));
    Remember(MainControl::kSheet, m_sheet);
    for (const PageTraits& p : AllPageTraits()) {
        // In MiniISDN, pages not shown there are neither created nor put in m_pages.
        if (m_miniIsdn && !p.shownWithMiniIsdn) continue;
        const wxString title = wxString::FromUTF8(m_translator.GetText(p.tabLine, p.caption));
        // Each page gets the window handle to post to and shares one phonebook.
        auto* page = new CPhonebookPage(m_sheet, p.kind, GetSafeHwnd(), &m_phonebook, m_miniIsdn);
        page->SetTransports(m_engine->GetAvailableTransports());
        m_sheet->AddPage(page, title);
        // m_pages is keyed by kind, not by sheet index.
        m_pages[p.kind] = page;
    }
    // The pages set the sheet's size: every control of the tallest one shows.
    wxSize sheetSize = m_sheet->GetBestSize();
    // IncTo keeps at least the 560x300 given at creation.
    sheetSize.IncTo(m_sheet->GetMinSize());
    m_sheet->SetMinSize(sheetSize);
    m_sheet->Bind(wxEVT_NOTEBOOK_PAGE_CHANGING, [this](wxBookCtrlEvent& e) {
        // While m_lockedBut is set, every tab change is vetoed; LockPagesBut sets it.
        if (m_lockedBut != 0) e.Veto();
    });
    m_sheet->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, [this](wxBookCtrlEvent& e) {
        // The kind of the page now shown is posted rather than its index.
        if (auto* page = dynamic_cast<CPhonebookPage*>(m_sheet->GetPage(static_cast<size_t>(e.GetSelection())))) {
            PostMessage(GetSafeHwnd(), WM_PAGE_SHOWN, 0, page->Kind());
        }
    });
    top->Add(m_sheet, 1, wxEXPAND);
    // Its width, kLibraryWidth/20, is the gap LibraryWidthChange adds to the panel's width.
    m_libraryGap = new wxWindow(m_root, wxID_ANY, wxDefaultPosition, wxSize(kLibraryWidth / 20, 1));
    top->Add(m_libraryGap, 0);
    BuildLibraryPanel(m_root);
    top->Add(m_library, 0, wxEXPAND);
    rows->Add(top, 1, wxEXPAND | wxALL, 10);

    auto* status = new wxBoxSizer(wxHORIZONTAL);
    // A long status ends in an ellipsis at the fixed width; ShowStatusLine puts the full text in a
    // tool tip.
    m_statusLine = new wxStaticText(m_root, MainControl::kStatus, " ", wxDefaultPosition, wxSize(240, -1),
                                    wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
    m_rates = new wxStaticText(m_root, MainControl::kRates, "", wxDefaultPosition, wxSize(180, -1), wxST_NO_AUTORESIZE);
    m_cpu = new wxStaticText(m_root, MainControl::kCpu, "CPU: 0%", wxDefaultPosition, wxSize(90, -1),
                             wxST_NO_AUTORESIZE | wxALIGN_RIGHT);
    Remember(MainControl::kStatus, m_statusLine);
    Remember(MainControl::kRates, m_rates);
    Remember(MainControl::kCpu, m_cpu);
    status->Add(m_statusLine, 1, wxALIGN_CENTER_VERTICAL);
    status->Add(m_rates, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 10);
    status->Add(m_cpu, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 10);
    rows->Add(status, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
    m_root->SetSizer(rows);

    auto* frameSizer = new wxBoxSizer(wxVERTICAL);
    frameSizer->Add(m_root, 1, wxEXPAND);
    // The window takes its least size from the sizers.
    view.SetSizerAndFit(frameSizer);

    // Tool tips only with the built-in English.
    if (m_translator.IsDefaultLanguage()) {
        const struct {
            int id;
            const char* tip;
        } tips[] = {{MainControl::kCpu, "Amount of CPU time used by the system"},
                    {MainControl::kStatus, "Application status and connection information"},
                    {MainControl::kRates, "Additional connection information"},
                    {MainControl::kRemaining, "Remaining file play time"},
                    {MainControl::kPosition, "Current file play position"},
                    {MainControl::kRemove, "Remove audio from the library"},
                    {MainControl::kVoiceover, "Voiceover mode: leave the mic ON during file play"},
                    {MainControl::kPlay, "Play the selected audio from the library"},
                    {MainControl::kStop, "Stop playing the audio from the library"},
                    {MainControl::kPause, "Pause the playing from the library"},
                    {MainControl::kAdd, "Add audio to the library"},
                    {MainControl::kCloseLibrary, "Close the audio library panel"},
                    {MainControl::kFileLevel, "Playback/transmit level of the library audio"}};
        for (const auto& t : tips) {
            // Ids never remembered are skipped.
            if (wxWindow* w = Control(t.id)) w->SetToolTip(t.tip);
        }
    }
}

BOOL CMainDlg::OnInitDialog() {
    CSettings settings;
    const int page = settings.GetMainPage();
    // Without a redraw only the banners take colours here, before the first paint.
    SetPageColours(page, false);
    // First of all: the audio devices and the key filter read the handle from here.
    if (g_sharedState) g_sharedState->mainWindow = GetSafeHwnd();
    ApplyAlwaysOnTop(settings.GetMainOnTop() != 0);
    SetWindowText(kMainCaption);
    View()->Move(settings.GetMainXPos(), settings.GetMainYPos());
    m_logic.SetVoiceover(settings.GetLibraryMicOn() != 0);
    // The Voiceover button shows the saved voiceover state.
    if (auto it = m_buttons.find(MainControl::kVoiceover); it != m_buttons.end()) it->second->SetCheck(m_logic.Voiceover());
    m_engine->SetMainWindow(GetSafeHwnd());
    UpdateDeviceNames();
    // SelectPage also redraws the colours for the saved page's kind.
    SelectPage(KindOfSetting(page));
    // The library shows only outside MiniISDN and when it was shown at the last close.
    const bool library = !m_miniIsdn && settings.GetMainLibrary() != 0;
    // Reported without waiting: the remote-control server starts below.
    if (!m_libraryBox->Init(GetSafeHwnd(), m_libraryList)) {
        // The error section key, built like the menu keys.
        constexpr int kMessages = CTranslator::kErrorSection << 16;
        ShowNotice(m_translator.GetText(kMessages | ErrorLine::kCannotInitLibrary,
                                        "Unable to init LibraryBox object."),
                   m_translator.GetText(kMessages | CTranslator::kErrorCaptionLine, "Error..."),
                   MB_ICONERROR | MB_SETFOREGROUND);
    }
    m_logic.SetLibraryShown(true);  // the window is built with the panel
    if (m_miniIsdn) {
        UseCompactLayout();
    } else if (!library) {
        m_logic.SetLibraryShown(false);
        ShowLibraryPanel(false);
    }
    m_logic.UpdatePlayerControls();
    // The status refreshes every second, the levels every 30 ms.
    ArmTimer(kStatusTimer, 1000);
    ArmTimer(kLevelTimer, 30);
    // The mixer opens before InitInputLevels, which reads the endpoint volume or the mixer line.
    OpenMixer();
    InitInputLevels();
    StartRemoteControl();
    m_logic.SetAutoDial(settings.GetMainAutoDial(), settings.GetMainAutoDialName(), settings.GetMainAutoDialType());
    // Handled once the message loop runs, after the window has been shown.
    PostMessage(GetSafeHwnd(), kShownFirst, 0, 0);
    return TRUE;
}

// MiniISDN: the dialling page alone beside a narrow banner, above the
// status line; no library, no link or CPU figures.
void CMainDlg::UseCompactLayout() {
    m_logic.SetLibraryShown(false);
    ShowLibraryPanel(false);
    m_picture->Hide();
    m_compactPicture->Show();
    // The rates and CPU figures go in the compact layout.
    for (wxWindow* w : {static_cast<wxWindow*>(m_rates), static_cast<wxWindow*>(m_cpu)}) w->Hide();
    // The sheet shrinks to its page without the rows the page hides.
    wxSize page;
    // page becomes the largest width and the largest height among the pages.
    for (auto& [kind, p] : m_pages) page.IncTo(p->GetBestSize());
    m_sheet->SetMinSize(wxSize(-1, -1));
    // The minimum is cleared first, then set to the sheet's size around that page.
    m_sheet->SetMinSize(m_sheet->CalcSizeFromPage(page));
    m_root->Layout();
    // SetSizeHints resizes the window to fit the sizer's new least size.
    View()->GetSizer()->SetSizeHints(View());
}

void CMainDlg::ApplyAlwaysOnTop(bool on) {
    // The menu check follows even before the view exists.
    if (m_menuBar) m_menuBar->Check(MenuIdOf(MainCommand::kAlwaysOnTop), on);
    if (!View()) return;
    const long style = View()->GetWindowStyleFlag();
    View()->SetWindowStyleFlag(on ? style | wxSTAY_ON_TOP : style & ~wxSTAY_ON_TOP);
}

void CMainDlg::UpdateDeviceNames() {
    const CSettings settings;
    CSystemDeviceSource source;
    const DeviceNames names = DescribeDevices(settings, source);
    // OpenMixer steers no level when no input name is set.
    m_inputChosen = !names.input.empty();
    m_namedInputLine = names.inputLineId;
    for (auto& [kind, page] : m_pages) page->SetDeviceNames(names.input, names.output, names.inputLineId);
    m_logic.SetSetupWarning(DescribeAudioSetupProblem(settings, waveInGetNumDevs(), waveOutGetNumDevs()));
}

void CMainDlg::DevicesChanged(bool input) {
    UpdateDeviceNames();
    // Only an input change reopens the mixer and reloads the levels.
    if (input) {
        OpenMixer();
        InitInputLevels();
    }
}

// The pages' input sliders run over the mixer control's own range.
void CMainDlg::PageSetInputLevel(int level) {
    for (auto& [kind, page] : m_pages) page->SetInputLevel(level);
}

void CMainDlg::ApplyInputVolume(int level) {
    if (m_endpointVolume) {
        // The level is taken as a percentage: 75 sets a master volume of 0.75.
        m_endpointVolume->SetMasterVolume(static_cast<float>(level) * 0.01f);
    } else if (m_inputLine != -1) {
        // Without an endpoint, only an opened mixer line is set.
        m_mixer.SetValue(m_inputLine, kMixerVolume, level);
    }
}

void CMainDlg::ShowVoiceover(bool on) {
    if (auto it = m_buttons.find(MainControl::kVoiceover); it != m_buttons.end()) it->second->SetCheck(on);
}

// On the WAVE interface the mixer of the input device tells this window of
// level changes made anywhere; without one the window runs on without it.
// On the endpoint interface the capture endpoint's volume is the level.
// Without a chosen input there is no level to steer: the numbers of no
// device would reach the first one.
void CMainDlg::OpenMixer() {
    const CSettings settings;
    // Everything is dropped first, so a reopen that fails leaves m_logic no old mixer.
    m_logic.SetMixer(nullptr, -1);
    m_mixer.Close();
    m_inputLine = -1;
    m_endpointVolume.reset();
    if (!m_inputChosen) return;
    const int interfaceKind = settings.GetAudioInterface();
    if (interfaceKind == INTERFACE_COREAUDIO) {
        auto volume = std::make_unique<CEndpointVolume>(1, settings.GetCoreAudioInput());
        // The endpoint is kept only when it is valid; otherwise no level is steered.
        if (volume->IsValid()) m_endpointVolume = std::move(volume);
        return;
    }
    // Interfaces other than the endpoint and WAVE ones have no level here.
    if (interfaceKind != INTERFACE_WAVE) return;
    // The slider steers the line the page names, and no other.
    if (m_namedInputLine == -1 || !m_mixer.Open(settings.GetRecCard(), 1, GetSafeHwnd())) return;
    m_inputLine = m_namedInputLine;
    // The logic gets the mixer and the volume control's id for the chosen line.
    m_logic.SetMixer(&m_mixer, m_mixer.GetControlId(m_inputLine, kMixerVolume));
    SelectRecordingLine(m_inputLine);
}

// The recording destination records from the input line: the item of its
// source selector named as that line becomes the only one chosen.
void CMainDlg::SelectRecordingLine(int inputLine) {
    const RecordingSelector selector = RecordingSelectorOf(m_mixer);
    char lineName[40] = {};
    // Without a selector, or without a name for the line, nothing changes.
    if (selector.controlId < 0 || !m_mixer.GetLineName(inputLine, lineName)) return;
    const auto item = std::find(selector.items.begin(), selector.items.end(), lineName);
    if (item == selector.items.end()) return;
    std::vector<int> values(selector.items.size(), 0);
    // -1 marks the chosen item and 0 every other: items Mic, Line, CD with the line "Line" give 0,
    // -1, 0.
    values[static_cast<size_t>(item - selector.items.begin())] = -1;
    m_mixer.SetItemValues(selector.controlId, values.data(), static_cast<int>(values.size()));
}

void CMainDlg::InitInputLevels() {
    const InputSlider slider = m_endpointVolume ? InputSliderOfEndpoint(m_endpointVolume->GetMasterVolume())
                                                : InputSliderOfMixer(m_inputLine != -1 ? &m_mixer : nullptr, m_inputLine);
    for (auto& [kind, page] : m_pages) page->InitInputLevel(slider);
}

bool CMainDlg::SavePhonebook() {
    if (m_phonebook.Save()) return true;
    // A read-only or vanished file: the entries go to a new file beside the
    // default one, never over another book, and the operator is told where.
    const std::string failed = m_phonebook.GetFileName();
    const std::string saved = m_phonebook.SaveToNewFile(kDefaultPhoneFile);
    // With no new file written, the result is true only when nothing unsaved remains.
    if (saved.empty()) return !m_phonebook.IsModified();
    // The setting points at the new file, so the next start loads it.
    CSettings().SetMainPhoneFile(saved.c_str());
    const std::string text = "The phonebook could not be saved to \"" + failed + "\".\n\nIts entries are in \"" +
                             saved + "\" now.";
    AfxMessageBox(
        nullptr, text.c_str(),
        m_translator.GetSectionText(CTranslator::kErrorSection, CTranslator::kWarningCaptionLine, "Warning"),
        MB_OK | MB_ICONWARNING);
    return true;
}

bool CMainDlg::ConfirmCloseWithUnsavedPhonebook() {
    const std::string text = "The phonebook could not be saved to \"" + m_phonebook.GetFileName() +
                             "\", and no new file could be written in the program's folder.\n\nIts entries stay here while the window is open: make the folder writable, "
                             "or save the phonebook elsewhere with Save As, and close again.\n\n"
                             "Close now and lose the changes?";
    // Yes lets the window close and drop the changes.
    return AfxMessageBox(
               GetSafeHwnd(), text.c_str(),
               m_translator.GetSectionText(CTranslator::kErrorSection, CTranslator::kWarningCaptionLine, "Warning"),
               MB_YESNO | MB_ICONWARNING) == IDYES;
}

void CMainDlg::StartRemoteControl() {
    const CSettings settings;
    // A temporary startup object starts the server for this window.
    m_rip = CMainStartup(*this, m_translator, settings).StartRemoteControl(GetSafeHwnd());
    if (!m_rip) return;
    // The server gets the call state and the transports before the logic uses it; polling starts
    // at 200 ms.
    m_rip->SendState(m_logic.CallState());
    m_rip->SetAvailableTransports(m_engine->GetAvailableTransports());
    m_logic.SetRemoteControl(m_rip.get());
    ArmTimer(kRemoteControlTimer, 200);
}

void CMainDlg::OnCancel() {
    // Once closing has begun, further close requests are ignored.
    if (m_closing) return;
    const bool active = m_engine->IsConnectionActive() != 0;
    // The question comes only while a connection is active; No keeps the window open.
    if (active && !m_translator.ConfirmSectionText(
                      CTranslator::kPageSection, kCloseWhileConnectedLine,
                      "Closing will also stop the connection. Close and break the connection?")) {
        return;
    }
    // Entries that cannot be written anywhere keep the window open, unless
    // the operator lets them go.
    if (!SavePhonebook() && !ConfirmCloseWithUnsavedPhonebook()) return;
    // The operator sees the window go at once; the hang-up and the engine's
    // stop run after it.
    m_closing = true;
    HideNow();
    if (active) {
        m_engine->Disconnect();
        // After the hang-up, waits 2 seconds before ending the dialog.
        Sleep(2000);
    }
    EndDialog(2);
}

void CMainDlg::OnDestroy() {
    CSettings settings;
    if (View()) {
        const wxPoint where = View()->GetPosition();
        settings.SetMainXPos(where.x);
        settings.SetMainYPos(where.y);
    }
    settings.SetPlayLevel(m_playLevel);
    settings.SetLibraryLevel(m_clipLevel);
    settings.SetLibraryMicOn(m_logic.Voiceover() ? 1 : 0);
    // The sheet's index is saved; KindOfSetting takes an index or a kind on the next start.
    settings.SetMainPage(m_sheet ? m_sheet->GetSelection() : 0);
    settings.SetMainLibrary(m_logic.LibraryShown() ? 1 : 0);
    // The logic lets go of the mixer before it closes.
    m_logic.SetMixer(nullptr, -1);
    m_mixer.Close();  // its watcher posts nothing after this
    m_libraryBox.reset();  // saves its selection; its progress dialog goes while the window stands
    // The boxes belong to the window: they go with it.
    m_engineErrors.Close();
    m_connectionErrors.Close();
    for (const std::unique_ptr<CNoticeBox>& box : m_startupNotices) box->Close();
    // Saved once more; the result is not checked here.
    SavePhonebook();
    // Every timer this window arms is stopped.
    for (UINT_PTR id : {kRemoteControlTimer, kHangUpRepeatTimer, kStatusTimer, kLevelTimer, kReconnectTimer}) StopTimer(id);
}

void CMainDlg::OnTimer(UINT_PTR id) {
    if (id == kRemoteControlTimer) {
        if (!m_rip) return;
        StopTimer(kRemoteControlTimer);  // a poll never overlaps the next
        m_rip->Poll();
        // Armed again only while m_rip is still set after the poll.
        if (m_rip) ArmTimer(kRemoteControlTimer, 200);
        return;
    }
    // Every other timer belongs to the logic.
    m_logic.HandleTimer(id);
}

void CMainDlg::OnCommand(WORD id) {
    // The logic sees every command first; only what it declines reaches the switch.
    if (m_logic.HandleCommand(id)) return;
    switch (id) {
        case MainCommand::kAbout: ShowAbout(); break;
        case MainCommand::kHelp: ShowHelp(); break;
        case MainCommand::kAlwaysOnTop: {
            // The new state is the opposite of the window's present style.
            const bool on = !(View()->GetWindowStyleFlag() & wxSTAY_ON_TOP);
            CSettings().SetMainOnTop(on ? 1 : 0);
            ApplyAlwaysOnTop(on);
            break;
        }
        case MainCommand::kOpenPhonebook:
            // MiniISDN ignores the phonebook file commands.
            if (!m_miniIsdn) OnOpenPhonebook();
            break;
        case MainCommand::kSavePhonebookAs:
            if (!m_miniIsdn) OnSavePhonebookAs();
            break;
        case MainCommand::kGlobalSettings:
        case MainCommand::kAudioSettings:
        case MainCommand::kAnswerSettings:
        case MainCommand::kSocksSettings: {
            // The settings dialogs open only while the logic is idle.
            if (!m_logic.IsIdle()) break;
            const PageTraits* page = FindPageTraits(ActivePageKind());
            // The answer settings open on the active page's tab, or tab 0 without a page.
            const int answerTab = page ? page->answerSettingsTab : 0;
            const SettingsMenu::Outcome outcome = SettingsMenu::Run(id, *m_engine, m_phonebook, answerTab);
            if (outcome == SettingsMenu::kInitFailed)
                m_translator.ShowError(ErrorLine::kCannotInitAnswerSettings,
                                       "Unable to init the Answer settings dialog!");
            // Only applied global settings reload the library folder and refresh the player
            // controls.
            if (outcome == SettingsMenu::kApplied && id == MainCommand::kGlobalSettings) {
                m_libraryBox->ReloadLocation();
                m_logic.UpdatePlayerControls();
            }
            break;
        }
        default: break;
    }
}

void CMainDlg::ShowAbout() {
    CAboutDlg about;
    about.SetColours(kStandardDialogColours);
    about.DoModal();
}

void CMainDlg::ShowHelp() {
    std::error_code ec;
    // The help file is looked for from the working directory; on an error the path is empty.
    const CHelpFile help(std::filesystem::current_path(ec).string());
    const CHelpFile::Outcome outcome =
        help.Open([](const std::string& path) { return wxLaunchDefaultApplication(wxString::FromUTF8(path)); });
    // Any outcome but kOpened is explained in a box.
    if (outcome != CHelpFile::kOpened) MessageBox(help.Explain(outcome).c_str(), "Help", MB_OK | MB_ICONINFORMATION);
}

void CMainDlg::OnOpenPhonebook() {
    const std::filesystem::path folder = std::filesystem::current_path();
    wxFileDialog dialog(View(), "Open phonebook", "", "", "Phonebook file (*.Pb)|*.Pb", wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    const bool chosen = dialog.ShowModal() == wxID_OK;
    std::error_code ec;
    // The working directory is put back whatever the dialog did to it, chosen or not.
    std::filesystem::current_path(folder, ec);
    if (!chosen) return;
    const std::string name = dialog.GetPath().utf8_string();
    // A file that is not a phonebook changes neither the setting nor the loaded book.
    if (!CPhonebook::IsPhonebookFile(name.c_str())) {
        m_translator.ShowError(ErrorLine::kNotAPhonebook, "The selected file is not a valid phonebook file");
        return;
    }
    // The setting and the file name change before the load, so a failed load still keeps the new
    // name.
    CSettings().SetMainPhoneFile(name.c_str());
    m_phonebook.SetFileName(name.c_str());
    if (!m_phonebook.Load(true)) {
        const std::string text = CannotOpenPhonebookText(m_translator, name, m_phonebook.GetLoadProblemText());
        MessageBox(text.c_str(), "Error...", MB_ICONERROR | MB_SETFOREGROUND);
    }
    // Every page refills, also after a failed load.
    for (auto& [kind, page] : m_pages) page->RefillList();
}

void CMainDlg::OnSavePhonebookAs() {
    const std::filesystem::path folder = std::filesystem::current_path();
    wxFileDialog dialog(View(), "Save phonebook As", "", "", "Phonebook file (*.Pb)|*.Pb", wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    const bool chosen = dialog.ShowModal() == wxID_OK;
    std::error_code ec;
    std::filesystem::current_path(folder, ec);
    if (!chosen) return;
    std::string name = dialog.GetPath().utf8_string();
    // ".Pb" is added only when the file name has no dot: "book" becomes "book.Pb", "my.book"
    // stays.
    if (std::filesystem::path(name).filename().string().find('.') == std::string::npos) name += ".Pb";
    CSettings().SetMainPhoneFile(name.c_str());
    m_phonebook.SetFileName(name.c_str());
    if (!m_phonebook.Save()) {
        const std::string text =
            std::string(m_translator.GetSectionText(CTranslator::kErrorSection, ErrorLine::kCannotWritePhonebook,
                                                   "Unable to write Phonebookfile:")) +
            "\n\n" + name;
        MessageBox(text.c_str(), "Error...", MB_ICONERROR | MB_SETFOREGROUND);
    }
}

LRESULT CMainDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kShownFirst) {
        // Now that the menu bar has its real height, the window fits its face.
        if (View()) View()->GetSizer()->SetSizeHints(View());
        // The notices show, then auto-dial starts, then the shown hook runs.
        ShowStartupNotices();
        m_logic.StartAutoDial();
        if (Hooks().onShown) Hooks().onShown(*this);
        return 0;
    }
    LRESULT result = 0;
    // m_logic writes the message's result into result.
    m_logic.HandleMessage(message, wParam, lParam, result);
    return result;
}

void CMainDlg::ShowNotice(const std::string& text, const char* caption, UINT style) {
    // Notices wait until kShownFirst; a null caption becomes empty.
    m_pendingNotices.push_back({text, caption ? caption : "", style});
}

// The station already listens and answers: the boxes wait for the operator,
// the station does not.
void CMainDlg::ShowStartupNotices() {
    if (!m_pendingNotices.empty()) CloseSplashNow();  // a report never hides behind it
    for (const StartupNotice& n : m_pendingNotices) {
        // Each box is kept until OnDestroy closes it.
        auto box = std::make_unique<CNoticeBox>(n.caption.c_str(), n.style);
        box->Show(GetSafeHwnd(), n.text);
        m_startupNotices.push_back(std::move(box));
    }
    m_pendingNotices.clear();
}

int CMainDlg::MessageBox(const char* text, const char* caption, UINT style) {
    // A start-up message never hides behind the splash.
    CloseSplashNow();
    return AfxMessageBox(GetSafeHwnd(), text, caption, style);
}

wxWindow* CMainDlg::Control(int id) const {
    auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

CPhonebookPage* CMainDlg::PhonebookPage(int kind) const {
    auto it = m_pages.find(kind);
    return it == m_pages.end() ? nullptr : it->second;
}

int CMainDlg::LibraryWidthChange() const {
    // The panel's width plus a twentieth for its gap: 260 gives 273.
    const int w = m_library ? m_library->GetSize().x : kLibraryWidth;
    return w + w / 20;
}

int CMainDlg::ActivePageKind() const {
    // No sheet or no selected page gives kind 0.
    if (!m_sheet || m_sheet->GetSelection() == wxNOT_FOUND) return 0;
    auto* page = dynamic_cast<CPhonebookPage*>(m_sheet->GetPage(static_cast<size_t>(m_sheet->GetSelection())));
    return page ? page->Kind() : 0;
}

// CMainDlgView

void CMainDlg::ShowStatusLine(const std::string& text) {
    if (m_statusLine) m_statusLine->SetLabel(wxString::FromUTF8(text.c_str()));
    // The tool tip shows the whole text that the line may ellipsize, in the default language only.
    if (m_statusLine && m_translator.IsDefaultLanguage()) m_statusLine->SetToolTip(wxString::FromUTF8(text.c_str()));
}

void CMainDlg::ShowLinkRates(const std::string& text) {
    if (m_rates) m_rates->SetLabel(wxString::FromUTF8(text.c_str()));
}

void CMainDlg::ShowCpuLoad(const std::string& text) {
    if (m_cpu) m_cpu->SetLabel(wxString::FromUTF8(text.c_str()));
}

void CMainDlg::ShowClipTimes(const std::string& position, const std::string& remaining) {
    if (m_position) m_position->SetLabel(position);
    if (m_remaining) m_remaining->SetLabel(remaining);
}

void CMainDlg::ShowErrorBox(ErrorKind kind, const std::string& text) {
    (kind == kEngineError ? m_engineErrors : m_connectionErrors).Show(GetSafeHwnd(), text);
}

void CMainDlg::SetGuiPriority(bool idle) {
    // While audio flows the window yields to the engine's worker.
    SetThreadPriority(GetCurrentThread(), idle ? THREAD_PRIORITY_IDLE : THREAD_PRIORITY_NORMAL);
}

void CMainDlg::AcceptDroppedFiles(bool accept) {
    // Dropping files and drag reordering are switched together.
    CDialog::DragAcceptFiles(m_library, accept);
    if (m_libraryBox) m_libraryBox->Logic().SetDragEnabled(accept);
}

void CMainDlg::ShowMenus(const MainMenuState& m) {
    if (!m_menuBar) return;
    // The order matches the menus appended in BuildMenus: File, View, File Play, Settings, Help.
    const bool tops[] = {m.file, m.view, m.play, m.settings, m.help};
    for (size_t i = 0; i < 5; ++i) m_menuBar->EnableTop(i, tops[i]);
    m_menuBar->Enable(MenuIdOf(MainCommand::kOpenPhonebook), m.openPhonebook);
    m_menuBar->Enable(MenuIdOf(MainCommand::kSavePhonebookAs), m.savePhonebook);
    m_menuBar->Enable(MenuIdOf(MainCommand::kHelp), m.helpItem);
    m_menuBar->Enable(MenuIdOf(MainCommand::kShowLibrary), m.showLibrary);
    m_menuBar->Enable(MenuIdOf(MainCommand::kPlay), m.playItem);
    m_menuBar->Enable(MenuIdOf(MainCommand::kPause), m.pauseItem);
    m_menuBar->Enable(MenuIdOf(MainCommand::kStop), m.stopItem);
    m_menuBar->Enable(MenuIdOf(MainCommand::kPrevious), m.previousNext);
    m_menuBar->Enable(MenuIdOf(MainCommand::kNext), m.previousNext);
    const auto pages = AllPageTraits();
    // In MiniISDN, the View items of pages not shown there are disabled.
    for (size_t i = 0; i < pages.size(); ++i)
        m_menuBar->Enable(MenuIdOf(ViewCommandOfPage(i)), !m_miniIsdn || pages[i].shownWithMiniIsdn);
}

void CMainDlg::ShowPlayerControls(const PlayerControls& c) {
    auto enable = [this](int id, bool on) {
        // A control changes only when its state differs, so an unchanged control is not repainted.
        if (wxWindow* w = Control(id); w && w->IsEnabled() != on) w->Enable(on);
    };
    enable(MainControl::kLibraryList, c.list);
    enable(MainControl::kFileLevel, c.trackbar);
    enable(MainControl::kCloseLibrary, c.closeLibrary);
    enable(MainControl::kAdd, c.add);
    enable(MainControl::kRemove, c.remove);
    enable(MainControl::kPlay, c.play);
    enable(MainControl::kPause, c.pause);
    enable(MainControl::kStop, c.stop);
    if (auto it = m_buttons.find(MainControl::kPlay); it != m_buttons.end()) {
        // The playing picture claims no disabled face; the idle Play picture does.
        it->second->SetIcon(c.playShowsActive ? FaceIcon::kPlaying : FaceIcon::kPlay, !c.playShowsActive);
    }
    if (auto it = m_buttons.find(MainControl::kPause); it != m_buttons.end()) {
        it->second->SetIcon(c.pauseShowsPaused ? FaceIcon::kPaused : FaceIcon::kPause, true);
    }
    if (View()) {
        const long style = View()->GetWindowStyleFlag();
        const long wanted = c.minimizeBox ? style | wxMINIMIZE_BOX : style & ~wxMINIMIZE_BOX;
        // The style is set only when the minimise box changes.
        if (wanted != style) View()->SetWindowStyleFlag(wanted);
    }
}

void CMainDlg::LockPagesBut(int kind) {
    // A page by its kind, never by the sheet's selection: the call's page
    // may be shown after the lock, or before it.
    m_lockedBut = kind;
    // Kind 0 enables every page; otherwise only the page of that kind stays enabled.
    for (const auto& [pageKind, page] : m_pages) page->Enable(kind == 0 || pageKind == kind);
}

void CMainDlg::SelectPage(int kind) {
    const int index = PageIndexOfKind(kind, m_miniIsdn);
    // A kind with no page in this sheet does nothing.
    if (!m_sheet || index < 0 || index >= static_cast<int>(m_sheet->GetPageCount())) return;
    // ChangeSelection sends no page-change events, so neither the lock's veto nor WM_PAGE_SHOWN
    // comes from it.
    if (m_sheet->GetSelection() != index) m_sheet->ChangeSelection(static_cast<size_t>(index));
    SetPageColours(kind, true);
    const std::span<const PageTraits> pages = AllPageTraits();
    for (size_t i = 0; i < pages.size(); ++i) {
        // The View checks mark the page by kind.
        if (m_menuBar) m_menuBar->Check(MenuIdOf(ViewCommandOfPage(i)), pages[i].kind == kind);
    }
}

void CMainDlg::ShowLibraryPanel(bool shown) {
    // With nothing to change, the menu check still follows the request.
    if (!m_library || !View() || m_library->IsShown() == shown) {
        if (m_menuBar) m_menuBar->Check(MenuIdOf(MainCommand::kShowLibrary), shown);
        return;
    }
    m_library->Show(shown);
    m_libraryGap->Show(shown);
    // On showing, the list selects the saved slot again.
    if (shown && m_libraryBox) m_libraryBox->Logic().Reselect();
    if (m_menuBar) m_menuBar->Check(MenuIdOf(MainCommand::kShowLibrary), shown);
    // The window takes the width of its face: the panel and its gap more or less.
    m_root->Layout();
    View()->GetSizer()->SetSizeHints(View());
    // The keys must still reach the window when the focus was in the panel.
    if (!shown && m_sheet) m_sheet->SetFocus();
}

void CMainDlg::ArmTimer(UINT_PTR id, UINT ms) { SetTimer(GetSafeHwnd(), id, ms); }
void CMainDlg::StopTimer(UINT_PTR id) { KillTimer(GetSafeHwnd(), id); }

CMainPage* CMainDlg::Page(int kind) {
    auto it = m_pages.find(kind);
    return it == m_pages.end() ? nullptr : it->second;
}

bool CMainDlg::FindPhonebookEntry(const char* name, int kind, PhonebookEntry& out) {
    const PhonebookEntry* entry = m_phonebook.FindEntry(name, kind);
    if (!entry) return false;
    // The entry is copied out for the caller.
    out = *entry;
    return true;
}

bool CMainDlg::LibraryHasSelection() { return m_libraryBox && m_libraryBox->Logic().HasSelection(); }
std::string CMainDlg::SelectedClipPath() {
    return m_libraryBox ? m_libraryBox->Logic().GetSelectedClipPath() : std::string();
}
void CMainDlg::LibrarySelectNext() {
    if (m_libraryBox) m_libraryBox->Logic().SelectNext();
}
int CMainDlg::LibraryTakeSelection() {
    // The list's own selection is passed; wxNOT_FOUND (-1) clears the logic's row.
    return m_libraryBox && m_libraryList ? m_libraryBox->Logic().TakeSelection(m_libraryList->GetSelection()) : 0;
}
int CMainDlg::LibrarySelectEntry(int n) { return m_libraryBox ? m_libraryBox->Logic().SelectEntry(n) : 0; }
int CMainDlg::LibrarySelectPrevious() { return m_libraryBox ? m_libraryBox->Logic().SelectPrevious() : 0; }
void CMainDlg::LibraryBrowseAndImport() {
    if (m_libraryBox) m_libraryBox->BrowseAndImport();
}
void CMainDlg::LibraryRemoveSelected() {
    if (m_libraryBox) m_libraryBox->Logic().RemoveSelected();
}

CMainDlgView::BandwidthAnswer CMainDlg::RunBandwidthDialog(int limit, int receive, int send) {
    CBandwidthDlg dialog;
    dialog.SetColours(kStandardDialogColours);
    // m_rip may be null when no remote control runs.
    dialog.SetServer(m_rip.get());
    dialog.SetFigures(limit, receive, send);
    dialog.DoModal();
    // Any answer but continue or test again disconnects.
    switch (dialog.Answer()) {
        case CBandwidthLogic::kContinue: return kBandwidthContinue;
        case CBandwidthLogic::kTestAgain: return kBandwidthTestAgain;
        default: return kBandwidthDisconnect;
    }
}
