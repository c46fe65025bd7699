/*
 * Builds the Global Settings dialog on top of CGlobalSettingsLogic. BuildView loads the logic from
 * the settings and phonebook, lays out a two-column grid of labels and controls, fills the
 * controls from the logic, then binds each control so every change goes straight into the logic.
 * The identification and library-location edits are the exceptions: OnOK reads them, pushes them
 * into the logic and stores everything before closing. The destination kind and name lists are
 * refilled whenever the kind changes, and they are enabled only while auto-connect is on.
 */
#include "ui/GlobalSettingsDlg.h"

#include <wx/sizer.h>
#include <wx/toplevel.h>

#include "common/Settings.h"
#include "platform/MessageBoxCodes.h"
#include "ui/ExplorerFileDialog.h"
#include "ui/ImageButton.h"
#include "ui/ResourceBitmaps.h"
#include "ui/SettingsControls.h"
#include "ui/pages/PageTraits.h"

using namespace SettingsControls;

namespace {
// Lines of the dialog's section.
namespace Line {
constexpr int kTitle = 0;
constexpr int kId = 1;
constexpr int kName = 4;
constexpr int kLanguage = 7;
constexpr int kFastCpu = 9;
constexpr int kProcessor = 10;
constexpr int kALaw = 12;
constexpr int kULaw = 13;
constexpr int kLaw = 14;
constexpr int kKind = 16;
constexpr int kLocation = 17;
constexpr int kBrowse = 18;
constexpr int kAutoDial = 19;
}  // namespace Line

constexpr int kIdLabel = 5047;
constexpr int kId = 1201;
constexpr int kLanguageLabel = 5048;
// The language list takes the logic's id because the translator fills the list and reads its
// choice by that control id, through the logic.
constexpr int kLanguageList = CGlobalSettingsLogic::kLanguageList;
constexpr int kLawLabel = 5050;
constexpr int kALaw = 1213;
constexpr int kULaw = 1214;
constexpr int kProcessorLabel = 5049;
constexpr int kFastCpu = 1219;
constexpr int kLocationLabel = 5051;
constexpr int kLocation = 1211;
constexpr int kBrowse = 3;
constexpr int kAutoDial = 1215;
constexpr int kKindLabel = 5054;
constexpr int kKindList = 1216;
constexpr int kNameLabel = 5052;
constexpr int kNameList = 1217;
}  // namespace

void CGlobalSettingsDlg::BuildView(wxTopLevelWindow& view) {
    const DialogColours& c = m_colours;
    view.SetTitle(Text(Line::kTitle, "Global Settings"));
    PaintBackground(view);
    // Load must come before the controls are filled below, since every control is set from the
    // logic's values.
    m_logic.Load(CSettings(), m_phonebook);
    auto* top = new wxBoxSizer(wxVERTICAL);
    // One column for labels, one for controls, with 8 px between rows and 10 px between columns;
    // every row must add exactly two items or the rest of the grid shifts.
    auto* grid = new wxFlexGridSizer(2, 8, 10);
    // Adds a label and its control as one grid row, both centred vertically.
    auto row = [&](int id, int line, const char* text, wxWindow* control) {
        grid->Add(Label(&view, id, Text(line, text), c.otherText), 0, wxALIGN_CENTER_VERTICAL);
        grid->Add(control, 0, wxALIGN_CENTER_VERTICAL);
    };
    m_id = Edit(&view, kId, c, CGlobalSettingsLogic::kIdLength, 300);
    row(kIdLabel, Line::kId, "Station identification:", m_id);
    m_language = List(&view, kLanguageList, c, 300);
    row(kLanguageLabel, Line::kLanguage, "Language (from the next start):", m_language);

    auto* laws = new wxBoxSizer(wxHORIZONTAL);
    m_aLaw = Radio(&view, kALaw, Text(Line::kALaw, "G.711 A-Law (Europe)"), c.otherText, true);
    m_uLaw = Radio(&view, kULaw, Text(Line::kULaw, "G.711 u-Law (USA)"), c.otherText);
    laws->Add(m_aLaw, 0, wxRIGHT, 16);
    laws->Add(m_uLaw);
    grid->Add(Label(&view, kLawLabel, Text(Line::kLaw, "Telephone coding:"), c.otherText), 0,
              wxALIGN_CENTER_VERTICAL);
    grid->Add(laws);
    m_fast = Check(&view, kFastCpu, Text(Line::kFastCpu, "This PC is faster than 1 GHz"), c.otherText);
    grid->Add(Label(&view, kProcessorLabel, Text(Line::kProcessor, "Processor:"), c.otherText), 0,
              wxALIGN_CENTER_VERTICAL);
    grid->Add(m_fast);

    auto* location = new wxBoxSizer(wxHORIZONTAL);
    m_location = Edit(&view, kLocation, c, 260, 240);
    location->Add(m_location, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    CImageButton* browse = AddImageButton(&view, kBrowse, 3, Text(Line::kBrowse, "Browse..."));
    browse->SetBitmap(130, kBitmapTransparent);
    // Width comes from the button's best size and height is fixed at 28 px, so the button sits
    // level with the edit box.
    browse->SetMinSize(wxSize(browse->GetBestSize().x, 28));
    location->Add(browse, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(Label(&view, kLocationLabel, Text(Line::kLocation, "Library location:"), c.otherText), 0,
              wxALIGN_CENTER_VERTICAL);
    grid->Add(location);

    m_autoDial = Check(&view, kAutoDial, Text(Line::kAutoDial, "Connect at start-up"), c.otherText);
    // The check box has no label of its own, so the spacer fills the second column to keep the
    // grid in step.
    grid->Add(m_autoDial, 0, wxALIGN_CENTER_VERTICAL);
    grid->AddSpacer(0);
    m_kind = List(&view, kKindList, c, 300);
    // Selections in this list are passed to SelectKindEntry, which maps them through PageKinds(),
    // so the list is read as being in that order.
    for (const PageTraits& page : AllPageTraits()) m_kind->Append(page.caption);
    row(kKindLabel, Line::kKind, "Destination kind:", m_kind);
    m_name = List(&view, kNameList, c, 300);
    row(kNameLabel, Line::kName, "Destination:", m_name);
    top->Add(grid, 0, wxALL, 10);

    // ChangeValue sets the text without sending a text-change event during setup.
    m_id->ChangeValue(wxString::FromUTF8(m_logic.IdString()));
    for (const std::string& language : m_logic.Languages()) m_language->Append(wxString::FromUTF8(language));
    // A language index of -1 leaves the list with nothing selected.
    if (m_logic.LanguageIndex() >= 0) m_language->SetSelection(m_logic.LanguageIndex());
    (m_logic.Law() == CGlobalSettingsLogic::kULaw ? m_uLaw : m_aLaw)->SetValue(true);
    m_fast->SetValue(m_logic.FastCpu());
    m_location->ChangeValue(wxString::FromUTF8(m_logic.Location()));
    m_autoDial->SetValue(m_logic.AutoDial());
    // KindEntry falls back to entry 1 when the stored kind is not in the list.
    m_kind->SetSelection(m_logic.KindEntry());
    FillNames();

    m_language->Bind(wxEVT_CHOICE, [this](wxCommandEvent& e) { m_logic.SelectLanguage(e.GetSelection()); });
    m_aLaw->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { m_logic.SetLaw(CGlobalSettingsLogic::kALaw); });
    m_uLaw->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { m_logic.SetLaw(CGlobalSettingsLogic::kULaw); });
    m_fast->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) { m_logic.SetFastCpu(e.IsChecked()); });
    // The kind and name lists follow the logic's AutoDial, so they can be used only while the box
    // is checked.
    m_autoDial->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) {
        m_logic.SetAutoDial(e.IsChecked());
        m_kind->Enable(m_logic.AutoDial());
        m_name->Enable(m_logic.AutoDial());
    });
    // Changing the kind refills the names, and the logic drops a name the new kind does not offer,
    // so the name list may show no selection.
    m_kind->Bind(wxEVT_CHOICE, [this](wxCommandEvent& e) {
        m_logic.SelectKindEntry(e.GetSelection());
        FillNames();
    });
    m_name->Bind(wxEVT_CHOICE, [this](wxCommandEvent& e) { m_logic.SelectName(e.GetSelection()); });
    browse->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Browse(); });
    // The same rule applied to the loaded state before the dialog is first shown.
    m_kind->Enable(m_logic.AutoDial());
    m_name->Enable(m_logic.AutoDial());

    AddOkCancelRow(view, *top);
    view.SetSizerAndFit(top);
    view.CentreOnScreen();
}

void CGlobalSettingsDlg::FillNames() {
    // The list is rebuilt from scratch and selected only when the logic's name is among the new
    // names.
    m_name->Clear();
    for (const std::string& name : m_logic.Names()) m_name->Append(wxString::FromUTF8(name));
    if (m_logic.NameIndex() >= 0) m_name->SetSelection(m_logic.NameIndex());
}

void CGlobalSettingsDlg::Browse() {
    // The browse dialog starts in whatever the edit box holds now, even though it has not yet been
    // stored.
    const std::string location = m_location->GetValue().utf8_string();
    CExplorerFileDialog dialog(true, "", CGlobalSettingsLogic::BrowseStartName(location).c_str(),
                               "All files (*.*)|*.*||");
    // Any result other than 1 means no file was chosen, and the location is left as it was.
    if (dialog.DoModal(View()) != 1) return;
    // FolderOf keeps only the folder part; a path without '/' empties the location.
    m_location->ChangeValue(wxString::FromUTF8(CGlobalSettingsLogic::FolderOf(dialog.Path())));
}

void CGlobalSettingsDlg::OnOK() {
    // The two edit boxes are read only here, so their text reaches the settings only through OK.
    m_logic.SetIdString(m_id->GetValue().utf8_string());
    m_logic.SetLocation(m_location->GetValue().utf8_string());
    m_logic.Store(CSettings());
    EndDialog(IDOK);
}
