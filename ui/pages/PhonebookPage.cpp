/*
 * Builds one phonebook page as a wxPanel whose control ids, colours and layout come from the
 * PageTraits of its kind. Behaviour lives in m_logic, a CPhonebookPageLogic that is handed this
 * page and m_translator. User events are forwarded to it, and it drives the page back through the
 * view methods (list filling, ShowSelection, EnableControl, ShowConnectFace and so on). Every
 * control is registered in m_controls under its id, so the view methods find controls by the ids
 * in the traits, and an id of 0 means the page lacks that control. The constructor must pass the
 * mini-ISDN flag and the phonebook to the logic, build the controls, and only then start the
 * logic, so that its first calls find the controls. Level sliders and SendToMain report to the
 * main window synchronously, with the page's kind as lParam.
 */
#include "ui/pages/PhonebookPage.h"

#include <wx/dcmemory.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <vector>

#include "common/MainWindowMessages.h"
#include "common/Phonebook.h"
#include "common/Settings.h"
#include "platform/Clock.h"
#include "ui/ColorListCtrl.h"
#include "ui/ColourTriple.h"
#include "ui/HoverButton.h"
#include "ui/GrowToText.h"
#include "ui/ImageButton.h"
#include "ui/IndicatorLight.h"
#include "ui/LevelMeter.h"
#include "ui/ResourceBitmaps.h"
#include "ui/NumberRequestDlg.h"
#include "ui/SelectDeviceDlg.h"
#include "ui/StatusPanel.h"
#include "ui/destinations/DestinationDialogs.h"
#include "ui/framework/MessageBox.h"
#include "ui/pages/ListSearch.h"

namespace {

// Quick-dial button ids are the logic's, so the logic and the view name the same buttons.
constexpr int kQuickHangUp = CPhonebookPageLogic::kQuickHangUp, kQuickPhone = CPhonebookPageLogic::kQuickPhone;
constexpr int kQuickG722 = CPhonebookPageLogic::kQuickG722, kQuickMp2 = CPhonebookPageLogic::kQuickMp2;
constexpr int kButtonSection = 0;  // the main window's: captions of the editing and Connect buttons
constexpr int kSelectLine = 7;     // of the pages' section: the Select buttons' caption
constexpr int kNoDeviceLine = 10;  // of the pages' section
constexpr int kPanelWidth = 300;
constexpr int kLabelWidth = 74;  // the labels before a format or a device name
constexpr int kEditRowWidth = 260;  // the editing buttons' row, at most

// One hook shared by all pages. While it is empty, RunDestinationDialog uses the kind's own
// destination dialog.
CPhonebookPage::DestinationDialog& DialogHook() {
    static CPhonebookPage::DestinationDialog hook;
    return hook;
}

wxColour Colour(COLORREF c) { return WxColour(c); }

}  // namespace

// Replaces the hook for every page, including pages already built.
void CPhonebookPage::SetDestinationDialog(DestinationDialog dialog) { DialogHook() = std::move(dialog); }

CPhonebookPage::CPhonebookPage(wxWindow* parent, int kind, HWND mainWindow, CPhonebook* phonebook, bool miniIsdn)
    : wxPanel(parent, wxID_ANY), m_logic(kind, *this, m_translator), m_mainWindow(mainWindow), m_phonebook(phonebook) {
    m_logic.SetMiniIsdn(miniIsdn);
    m_logic.SetPhonebook(phonebook);
    Build();
    // Started last, because the logic's first updates reach the controls Build has just made.
    m_logic.Start();
}

// SetImageList does not give the image list to the wxListCtrl, so the page deletes it.
CPhonebookPage::~CPhonebookPage() { delete m_images; }

wxWindow* CPhonebookPage::Remember(int id, wxWindow* window) {
    // A second window under the same id replaces the first. Build avoids this for the shared
    // multicast light by checking Control first.
    m_controls[id] = window;
    return window;
}

wxWindow* CPhonebookPage::Control(int id) const {
    auto it = m_controls.find(id);
    // Ids never registered, including 0 for absent controls, give null.
    return it == m_controls.end() ? nullptr : it->second;
}

CStatusPanel* CPhonebookPage::Panel(int id, bool heading, int width) {
    const PageTraits& t = m_logic.Traits();
    auto* panel = new CStatusPanel(this, id, "", wxDefaultPosition, wxSize(width, -1));
    // Heading panels take the heading colour at weight 700, and value panels the value colour at
    // weight 400. Both use the panel background.
    panel->SetAll(nullptr, heading ? t.heading : t.value, t.panel, heading ? 700 : 400);
    // Panels with id 0 stay unregistered, so a page can have several unnamed ones (its missing
    // labels).
    if (id) Remember(id, panel);
    return panel;
}

CStatusPanel* CPhonebookPage::Label(int id, int line, const char* english, int width) {
    CStatusPanel* label = Panel(id, true, width);
    // The text is set before GrowToText, so the translated wording is what gets measured.
    label->SetText(wxString::FromUTF8(m_translator.TextOf(CTranslator::kPageSection, line, english)));
    GrowToText(label, width, -1);
    return label;
}

CHoverButton* CPhonebookPage::Button(int id, const char* caption, int width) {
    const PageTraits& t = m_logic.Traits();
    auto* button = new CHoverButton(this, id, wxString::FromUTF8(caption), wxDefaultPosition, wxSize(width, 26));
    // Created at the requested width with a height of 26, then grown to fit its caption.
    GrowToText(button, width, 26);
    button->SetColours(t.buttonText, t.hover, t.panel);
    Remember(id, button);
    return button;
}

// Tips exist in English only: over a translated page they would speak
// another language than the controls.
void CPhonebookPage::ShowToolTips() {
    if (!m_translator.IsDefaultLanguage()) return;
    const PageTraits& t = m_logic.Traits();
    const PanelIds& ids = t.panels;
    const std::pair<int, const char*> tips[] = {
        {t.search, "Type the first letters of the destination you are searching for"},
        {t.add, "Add a new destination to the phonebook"},
        {t.copy, "Make a copy of the selected destination"},
        {t.edit, "Edit the selected destination"},
        {t.remove, "Remove the selected destination from the phonebook"},
        {t.connect, t.connectTip},
        {t.inputSlider, "Input/recording level"},
        {t.outputSlider, "Output/playback level"},
        {t.selectInput, "Change the input/recording device"},
        {t.selectOutput, "Change the output/playback device"},
        {t.inputName, "Input/recording device currently selected"},
        {t.outputName, "Output/playback device currently selected"},
        {ids.rxFormat, t.oneWay ? "Type of audio currently in use" : "Type of audio received from the remote codec"},
        {ids.txFormat, "Type of audio being transmitted to the remote codec"},
        {kQuickHangUp, "Disconnect"},
        {kQuickPhone, "Make a telephone connection"},
        {kQuickG722, "Connect to a G.722 device like a Glensound"},
        {kQuickMp2, "Connect to an MP2 device like a CDQ Prima"},
    };
    // Ids of 0, and ids whose control this page never built (a multicast txFormat, quick buttons
    // on pages without quick dial), get no tip because Control returns null.
    for (const auto& [id, tip] : tips) {
        wxWindow* w = id ? Control(id) : nullptr;
        if (w) w->SetToolTip(tip);
    }
}

void CPhonebookPage::Build() {
    const PageTraits& t = m_logic.Traits();
    const PanelIds& ids = t.panels;
    CTranslator& tr = m_translator;
    SetBackgroundColour(Colour(t.gradientBase));
    auto* row = new wxBoxSizer(wxHORIZONTAL);

    // The list column: search, list, editing buttons.
    const LabelIds& labels = t.labels;
    auto* left = new wxBoxSizer(wxVERTICAL);
    left->Add(Label(labels.search, 8, "Search", 180), 0, wxEXPAND | wxBOTTOM, 2);
    m_search = new wxTextCtrl(this, t.search, "", wxDefaultPosition, wxSize(180, -1));
    Remember(t.search, m_search);
    left->Add(m_search, 0, wxEXPAND | wxBOTTOM, 4);
    m_list = new CColorListCtrl(this, t.list, wxDefaultPosition, wxSize(180, 150));
    m_list->Init(t.heading, t.panel);
    // Built with a mask, so white can be made transparent. The three dots fill indices 0, 1 and 2,
    // which are the icon values SelectionTextsOf gives.
    m_images = new wxImageList(16, 16, true, 3);
    for (COLORREF c : {0x00AA00u, 0x0000CCu, 0xCC6600u}) {  // both ways, transmit, receive
        wxBitmap dot(16, 16);
        {
            wxMemoryDC dc(dot);
            dc.SetBackground(*wxWHITE_BRUSH);
            dc.Clear();
            dc.SetBrush(wxBrush(Colour(c)));
            dc.DrawCircle(8, 8, 5);
        }
        // White is the mask colour, so the corners around each circle are transparent.
        m_images->Add(dot, *wxWHITE);
    }
    m_list->SetImageList(m_images, wxIMAGE_LIST_SMALL);
    Remember(t.list, m_list);
    left->Add(m_list, 1, wxEXPAND | wxBOTTOM, 4);
    const struct {
        int id, line;
        const char* text;
    } editButtons[] = {{t.add, 2, "Add"}, {t.copy, 3, "Copy"}, {t.edit, 4, "Edit"}, {t.remove, 5, "Delete"}};
    std::vector<CHoverButton*> editing;
    int rowWidth = 0;
    for (const auto& b : editButtons) {
        // Each editing button starts at 44 pixels and grows to its caption. rowWidth sums the
        // resulting widths plus 2 for each gap.
        editing.push_back(Button(b.id, tr.TextOf(kButtonSection, b.line, b.text), 44));
        rowWidth += editing.back()->GetMinSize().x + 2;
    }
    // One row while the captions leave the list its width; two rows of two
    // when a wordier language would widen the whole window instead.
    wxSizer* edits = rowWidth <= kEditRowWidth ? static_cast<wxSizer*>(new wxBoxSizer(wxHORIZONTAL))
                                               : static_cast<wxSizer*>(new wxGridSizer(2, 2, 2, 2));
    for (CHoverButton* button : editing) {
        // In a single row, the first button gets no left gap.
        if (rowWidth <= kEditRowWidth) edits->Add(button, 1, button == editing.front() ? 0 : wxLEFT, 2);
        else edits->Add(button, 1, wxEXPAND);
    }
    left->Add(edits, 0, wxEXPAND);
    row->Add(left, 0, wxEXPAND | wxALL, 8);

    // The panels column: what is selected, the running connection, the devices.
    auto* right = new wxBoxSizer(wxVERTICAL);
    right->Add(Label(labels.selection, 9, "Current selection", kPanelWidth), 0, wxEXPAND | wxBOTTOM, 2);
    for (int id : {ids.selName, ids.selFirst, ids.selSecond, ids.selFormat, ids.selAuto, ids.direction})
        if (id) right->Add(Panel(id, id == ids.selName, kPanelWidth), 0, wxEXPAND | wxBOTTOM, 1);
    right->AddSpacer(6);
    right->Add(Label(labels.connection, 0, "Connection", kPanelWidth), 0, wxEXPAND | wxBOTTOM, 2);
    for (int id : {ids.conName, ids.conFirst, ids.conSecond})
        right->Add(Panel(id, id == ids.conName, kPanelWidth), 0, wxEXPAND | wxBOTTOM, 1);
    // Each format behind its label; the multicast page's one format line and
    // its activity say the direction themselves.
    const struct {
        int panel, label, line;
        const char* english;
    } formats[] = {{ids.rxFormat, labels.receive, 3, "Receive"}, {ids.txFormat, labels.transmit, 4, "Transmit"}};
    for (const auto& f : formats) {
        if (!f.panel) continue;
        auto* line = new wxBoxSizer(wxHORIZONTAL);
        if (f.label) line->Add(Label(f.label, f.line, f.english, kLabelWidth), 0);
        // A labelled format panel is 226 pixels (300 less 74). The multicast page's unlabelled one
        // keeps the full 300.
        line->Add(Panel(f.panel, false, kPanelWidth - (f.label ? kLabelWidth : 0)), 1);
        right->Add(line, 0, wxEXPAND | wxBOTTOM, 1);
    }
    if (ids.activity) right->Add(Panel(ids.activity, false, kPanelWidth), 0, wxEXPAND | wxBOTTOM, 1);
    right->AddSpacer(6);
    const char* selectCaption = tr.TextOf(CTranslator::kPageSection, kSelectLine, "Select");
    // Starts with the placeholder range 0 to 1 at position 2, InputSlider's default values, until
    // InitInputLevel sets the real range.
    m_inputSlider = new wxSlider(this, t.inputSlider, 2, 0, 1, wxDefaultPosition, wxSize(kPanelWidth, -1));
    m_inputSlider->Disable();  // until the input's level can be read
    // Output level in dB from -30 to 0, starting at the saved play level, with a tick every 6 dB.
    m_outputSlider = new wxSlider(this, t.outputSlider, CSettings().GetPlayLevel(), -30, 0, wxDefaultPosition,
                                  wxSize(kPanelWidth, -1));
    m_outputSlider->SetTickFreq(6);
    Remember(t.inputSlider, m_inputSlider);
    Remember(t.outputSlider, m_outputSlider);
    for (bool input : {true, false}) {
        auto* line = new wxBoxSizer(wxHORIZONTAL);
        line->Add(input ? Label(labels.input, 5, "Input:", kLabelWidth) : Label(labels.output, 6, "Output:", kLabelWidth),
                  0, wxALIGN_CENTER_VERTICAL);
        // The device name gets what is left of the row after the label and the 64 pixels for the
        // Select button: 300 - 74 - 64 = 162.
        CStatusPanel* device = Panel(input ? t.inputName : t.outputName, false, kPanelWidth - kLabelWidth - 64);
        // At least as wide as the words that say no device is chosen.
        device->SetText(wxString::FromUTF8(tr.TextOf(CTranslator::kPageSection, kNoDeviceLine, "No device selected!")));
        GrowToText(device, kPanelWidth - kLabelWidth - 64, -1);
        device->SetText("");
        // A long name keeps its start (the device) and its end (the line).
        device->SetEllipsize(wxELLIPSIZE_MIDDLE);
        line->Add(device, 1, wxALIGN_CENTER_VERTICAL);
        CHoverButton* select = Button(input ? t.selectInput : t.selectOutput, selectCaption, 60);
        line->Add(select, 0, wxLEFT, 4);
        right->Add(line, 0, wxEXPAND | wxBOTTOM, 1);
        // Each level slider under its device.
        right->Add(input ? m_inputSlider : m_outputSlider, 0, wxEXPAND | wxBOTTOM, 2);
    }
    row->Add(right, 1, wxEXPAND | wxTOP | wxBOTTOM, 8);

    // Meter, indicators and Connect/Stop.
    auto* meterColumn = new wxBoxSizer(wxVERTICAL);
    m_meter = new CLevelMeter(this, t.meter, wxDefaultPosition, wxDefaultSize, t.meterBars,
                              [] { return static_cast<uint32_t>(timeGetTime()); });
    m_meter->SetColours(t.panel, t.value);
    m_meter->SetMinSize(m_meter->GetBestSize());
    Remember(t.meter, m_meter);
    meterColumn->Add(m_meter, 1, wxALIGN_CENTER_HORIZONTAL | wxBOTTOM, 4);
    // Each light beside what it tells; the multicast page's one light serves
    // both directions (the same id) and its activity line says which.
    const struct {
        int light, label, line;
        const char* english;
    } lights[] = {{t.receiveIndicator, labels.receiving, 1, "Receiving"},
                  {t.transmitIndicator, labels.transmitting, 2, "Transmitting"}};
    for (const auto& l : lights) {
        // On the multicast page both lights have id 4032, so the second pass finds it already
        // built and skips it, leaving one light.
        if (Control(l.light)) continue;
        auto* line = new wxBoxSizer(wxHORIZONTAL);
        auto* light = new CIndicatorLight(this, l.light, t.gradientBase);
        Remember(l.light, light);
        line->Add(light, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
        if (l.label) line->Add(Label(l.label, l.line, l.english, 112), 0, wxALIGN_CENTER_VERTICAL);
        meterColumn->Add(line, 0, wxBOTTOM, 3);
    }
    meterColumn->AddSpacer(2);
    // Wide enough for its caption in a call too.
    m_connect = Button(t.connect, tr.TextOf(kButtonSection, t.busyLine, t.busyText), 90);
    // The busy caption's width is measured first and kept as the minimum under the idle caption,
    // so the button keeps its size when a call changes its caption.
    const int busyWidth = m_connect->GetMinSize().x;
    m_connect->SetCaption(wxString::FromUTF8(tr.TextOf(kButtonSection, t.idleLine, t.idleText)));
    GrowToText(m_connect, busyWidth, 26);
    meterColumn->Add(m_connect, 0, wxEXPAND);
    // Only rows with quickDial (ISDN) get the four quick buttons, and they are visible only in
    // mini-ISDN mode.
    if (t.quickDial) {
        const struct {
            int id, bitmap;
            const char* caption;
        } quick[] = {{kQuickPhone, 146, "Phone"}, {kQuickG722, 147, "G.722"}, {kQuickMp2, 148, "MP2"},
                     {kQuickHangUp, 115, "Hang up"}};
        for (const auto& q : quick) {
            auto* b = new CImageButton(this, q.id, 0, q.caption, wxDefaultPosition, wxSize(90, 28));
            b->SetImageColours(t.heading, t.hover, t.panel, 700);
            b->SetBitmap(q.bitmap, kBitmapTransparent);
            Remember(q.id, b);
            meterColumn->Add(b, 0, wxEXPAND | wxTOP, 2);
            b->Show(m_logic.IsMiniIsdn());
            // Bound on each button and not skipped, so these clicks are handled here and end
            // there, not in the page-wide handler below.
            b->Bind(wxEVT_BUTTON, [this, id = q.id](wxCommandEvent&) { OnQuickButton(id); });
        }
        if (m_logic.IsMiniIsdn()) {
            // Mini-ISDN mode hides the list, the search box, the editing and Connect buttons, the
            // device rows and the selection panels, leaving the meter, the lights, the connection
            // panels and the quick buttons.
            for (wxWindow* w : {static_cast<wxWindow*>(m_list), static_cast<wxWindow*>(m_search)}) w->Hide();
            for (int id : {t.add, t.copy, t.edit, t.remove, t.connect, t.selectInput, t.selectOutput, t.inputSlider,
                           t.outputSlider, t.inputName, t.outputName, ids.selName, ids.selFirst, ids.selSecond,
                           ids.selFormat, ids.selAuto, labels.input, labels.output, labels.search, labels.selection})
                if (wxWindow* w = Control(id)) w->Hide();
            SetBackgroundColour(Colour(t.hover));
        }
    }
    row->Add(meterColumn, 0, wxEXPAND | wxALL, 8);
    SetSizer(row);
    ShowToolTips();

    // Handlers.
    m_search->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { m_logic.OnSearchChanged(m_search->GetValue().utf8_string()); });
    m_list->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent&) {
        // Selections made by SelectListItem set m_filling, so they are not reported back to the
        // logic.
        if (!m_filling) m_logic.OnSelectionChanged();
    });
    // Clicking the list's empty space chooses nothing: the page must say so.
    m_list->Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent&) {
        if (!m_filling) m_logic.OnSelectionChanged();
    });
    // Activating an item (double-click) goes straight to the logic, with no m_filling check.
    m_list->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) { m_logic.OnDoubleClick(); });
    // The lambda copies the traits, so the ids compared here are fixed at build time.
    Bind(wxEVT_BUTTON, [this, t](wxCommandEvent& e) {
        const int id = e.GetId();
        if (id == t.add) m_logic.OnAdd();
        else if (id == t.copy) m_logic.OnCopy();
        else if (id == t.edit) m_logic.OnEdit();
        else if (id == t.remove) m_logic.OnDelete();
        else if (id == t.connect) m_logic.OnConnectPressed();
        else if (id == t.selectInput) m_logic.OnSelectDevice(true);
        else if (id == t.selectOutput) m_logic.OnSelectDevice(false);
        else e.Skip();
    });
    m_inputSlider->Bind(wxEVT_SLIDER, [this](wxCommandEvent&) {
        // The slider's position goes to the main window as wParam, and SendToMain adds the kind.
        SendToMain(WM_SET_INPUT_VOLUME, static_cast<WPARAM>(m_inputSlider->GetValue()));
    });
    m_outputSlider->Bind(wxEVT_SLIDER, [this](wxCommandEvent&) {
        SendToMain(WM_SET_PLAY_LEVEL, static_cast<WPARAM>(m_outputSlider->GetValue()));
    });
}

void CPhonebookPage::SetTransports(int mask) {
    m_logic.SetAvailableTransports(mask);
    // Rerun with the current call state so the not-available text and the Connect button follow
    // the new mask.
    m_logic.OnCallState(m_logic.CallState(), 0);  // the not-available text and the button
}

void CPhonebookPage::ShowReceiveFormat(const std::string& text) {
    const PanelIds& ids = m_logic.Traits().panels;
    static_cast<CStatusPanel*>(Control(ids.rxFormat))->SetText(wxString::FromUTF8(text.c_str()));
}

void CPhonebookPage::ShowTransmitFormat(const std::string& text) {
    const PanelIds& ids = m_logic.Traits().panels;
    // The multicast page has no transmit panel, so transmit text goes into its single format
    // panel.
    const int id = ids.txFormat ? ids.txFormat : ids.rxFormat;
    static_cast<CStatusPanel*>(Control(id))->SetText(wxString::FromUTF8(text.c_str()));
}

void CPhonebookPage::ShowIndicator(int id, int value) {
    auto* light = static_cast<CIndicatorLight*>(Control(id));
    if (!light) return;
    // 0 turns the light off, 16 turns it on and starts blinking, and 32 sets it on with state 2.
    // Any other value leaves the light as it was.
    switch (value) {
        case 0: light->SetState(false, 1); break;
        case 16:
            light->SetState(true, 1);
            light->StartBlinking();
            break;
        case 32: light->SetState(true, 2); break;
        default: break;
    }
}

void CPhonebookPage::ShowRxIndicator(int value) { ShowIndicator(m_logic.Traits().receiveIndicator, value); }
void CPhonebookPage::ShowTxIndicator(int value) { ShowIndicator(m_logic.Traits().transmitIndicator, value); }

void CPhonebookPage::ShowIndicators(int receive, int transmit) {
    ShowRxIndicator(receive);
    ShowTxIndicator(transmit);
}

void CPhonebookPage::ShowLevels(const int* levels, int count) { m_meter->SetLevels(levels, count); }

// The names are stored in the logic, not shown directly, and the third argument is ignored.
void CPhonebookPage::SetDeviceNames(const std::string& input, const std::string& output, int) {
    m_logic.SetInputDeviceName(input);
    m_logic.SetOutputDeviceName(output);
}

void CPhonebookPage::SetInputLevel(int level) { m_inputSlider->SetValue(level); }

void CPhonebookPage::InitInputLevel(const InputSlider& slider) {
    // The range is set before the position, so the position lands inside the new range.
    m_inputSlider->SetRange(slider.minimum, slider.maximum);
    if (slider.tick > 0) m_inputSlider->SetTickFreq(slider.tick);
    m_inputSlider->SetValue(slider.position);
    // The slider's enabled state is left to the logic, which is told here whether the input's
    // level can be read.
    m_logic.SetInputLevelReadable(slider.enabled);
}

void CPhonebookPage::SetPlayLevel(int dB) { m_outputSlider->SetValue(dB); }

// CPhonebookPageView

void CPhonebookPage::DeleteAllItems() { m_list->DeleteAllItems(); }

void CPhonebookPage::InsertItemAtTop(const char* name, int image) {
    m_list->InsertItem(0, wxString::FromUTF8(name), image);
}

const char* CPhonebookPage::GetSelectionMarkText() {
    // Only the first selected item counts. With no selection the result is null.
    const long item = m_list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    if (item < 0) return nullptr;
    // Kept in a member so the returned pointer stays valid until the next call.
    m_markText = m_list->GetItemText(item).utf8_string();
    return m_markText.c_str();
}

bool CPhonebookPage::SelectListItem(const std::string& text, bool prefix) {
    std::vector<std::string> names;
    for (long i = 0; i < m_list->GetItemCount(); ++i) names.push_back(m_list->GetItemText(i).utf8_string());
    const int index = FindListName(names, text, prefix);
    // No name matches (index -1): nothing is selected and false is returned.
    if (index < 0) return false;
    m_filling = true;  // the logic runs the selection change itself
    m_list->SetItemState(index, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                         wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    m_list->EnsureVisible(index);
    m_filling = false;
    return true;
}

void CPhonebookPage::EnableControl(PageControl control, bool on) {
    const PageTraits& t = m_logic.Traits();
    int id = 0;
    switch (control) {
    case PageControl::List: id = t.list; break;
    case PageControl::Search: id = t.search; break;
    case PageControl::Add: id = t.add; break;
    case PageControl::Copy: id = t.copy; break;
    case PageControl::Edit: id = t.edit; break;
    case PageControl::Delete: id = t.remove; break;
    case PageControl::Connect: id = t.connect; break;
    case PageControl::SelectInput: id = t.selectInput; break;
    case PageControl::SelectOutput: id = t.selectOutput; break;
    case PageControl::InputSlider: id = t.inputSlider; break;
    case PageControl::QuickPhone: id = kQuickPhone; break;
    case PageControl::QuickG722: id = kQuickG722; break;
    case PageControl::QuickMp2: id = kQuickMp2; break;
    case PageControl::QuickHangUp: id = kQuickHangUp; break;
    }
    // Quick buttons on a page without them, and any control id that was never registered, are
    // ignored.
    if (wxWindow* w = Control(id)) {
        w->Enable(on);
        w->Refresh();
    }
}

void CPhonebookPage::ShowConnectFace(bool connected) {
    const PageTraits& t = m_logic.Traits();
    // A call disables the list and the tab sheet, which drops the keyboard;
    // the panel around the sheet takes it, so Escape still reaches the window.
    if (connected && GetParent() && GetParent()->GetParent()) GetParent()->GetParent()->SetFocus();
    m_connect->SetCaption(wxString::FromUTF8(connected ? m_translator.TextOf(kButtonSection, t.busyLine, t.busyText)
                                                       : m_translator.TextOf(kButtonSection, t.idleLine, t.idleText)));
}

void CPhonebookPage::ShowSelection(const SelectionTexts& s) {
    const PanelIds& ids = m_logic.Traits().panels;
    const std::pair<int, const std::string*> lines[] = {{ids.selName, &s.name},     {ids.selFirst, &s.first},
                                                        {ids.selSecond, &s.second}, {ids.selFormat, &s.format},
                                                        {ids.selAuto, &s.autoReconnect}, {ids.direction, &s.direction},
                                                        {ids.activity, &s.activity}};
    for (const auto& [id, text] : lines)
        if (id) static_cast<CStatusPanel*>(Control(id))->SetText(wxString::FromUTF8(text->c_str()));
}

void CPhonebookPage::ShowConnectionName(const std::string& text) {
    auto* name = static_cast<CStatusPanel*>(Control(m_logic.Traits().panels.conName));
    name->SetText(wxString::FromUTF8(text.c_str()));
}

void CPhonebookPage::ShowConnectionLines(const ConnectionLines& lines) {
    const PanelIds& ids = m_logic.Traits().panels;
    static_cast<CStatusPanel*>(Control(ids.conFirst))->SetText(wxString::FromUTF8(lines.first.c_str()));
    static_cast<CStatusPanel*>(Control(ids.conSecond))->SetText(wxString::FromUTF8(lines.second.c_str()));
}

void CPhonebookPage::SetMeterActive(bool active) { m_meter->SetActive(active); }

void CPhonebookPage::ShowDeviceNames(const std::string& input, const std::string& output) {
    const PageTraits& t = m_logic.Traits();
    static_cast<CStatusPanel*>(Control(t.inputName))->SetText(wxString::FromUTF8(input.c_str()));
    static_cast<CStatusPanel*>(Control(t.outputName))->SetText(wxString::FromUTF8(output.c_str()));
}

void CPhonebookPage::SendToMain(UINT message, WPARAM wParam) {
    // SendMessage waits for the main window to handle the message. The kind in lParam tells it
    // which page sent it.
    SendMessage(m_mainWindow, message, wParam, static_cast<LPARAM>(Kind()));
}

bool CPhonebookPage::RunDestinationDialog(const PhonebookEntry* entry, PhonebookEntry& out) {
    // A hook that is set wins. Otherwise the kind's own dialog runs with this page's traits.
    if (DialogHook()) return DialogHook()(this, Kind(), m_phonebook, entry, out);
    return RunDestinationDialogFor(this, Kind(), m_phonebook, entry, PageTraitsOf(Kind()), out);
}

// Phone, G.722 and MP2 ask for the number to dial first; Hang up asks nothing.
void CPhonebookPage::OnQuickButton(int id) {
    // Hang up, and any quick button outside mini-ISDN mode, go to the logic with empty numbers and
    // no dialog.
    if (id == kQuickHangUp || !m_logic.IsMiniIsdn()) {
        m_logic.OnQuickButton(id, "", "");
        return;
    }
    CNumberRequestDlg dialog;
    // Any id other than Phone or G.722 (that is, MP2) asks in MPEG mode.
    dialog.SetKind(id == kQuickPhone  ? CNumberRequestLogic::kTelephone
                   : id == kQuickG722 ? CNumberRequestLogic::kG722
                                      : CNumberRequestLogic::kMpeg);
    dialog.SetColors(DialogColoursOf(m_logic.Traits()));
    if (dialog.DoModal() != IDOK) return;
    // Two zeroed 40-byte buffers, so a number the dialog does not fill stays an empty string.
    char numbers[2][40] = {};
    dialog.GetNumber(0, numbers[0], sizeof numbers[0]);
    dialog.GetNumber(1, numbers[1], sizeof numbers[1]);
    m_logic.OnQuickButton(id, numbers[0], numbers[1]);
}

bool CPhonebookPage::RunDeviceDialog(int direction) {
    // Any result other than IDCANCEL counts as a device having been chosen.
    return CSelectDeviceDlg::Choose(direction, DialogColoursOf(PageTraitsOf(Kind()))) != IDCANCEL;
}

bool CPhonebookPage::Confirm(const std::string& text) {
    // Only Yes confirms; closing the box any other way gives false.
    return AfxMessageBox(m_mainWindow, text.c_str(), "Velmora", MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND) == IDYES;
}

void CPhonebookPage::ShowError(const std::string& text) {
    AfxMessageBox(
        m_mainWindow, text.c_str(),
        m_translator.GetSectionText(CTranslator::kErrorSection, CTranslator::kErrorCaptionLine, "Error..."),
        MB_ICONERROR | MB_SETFOREGROUND);
}
