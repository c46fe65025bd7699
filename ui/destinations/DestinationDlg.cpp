/*
 * Base for the destination dialogs. It lays out the common frame around the subclass's controls,
 * keeps every control it creates under its id for later lookup, and runs the reconnect group that
 * all kinds share. Run builds everything and then shows the dialog modally. OK goes through
 * Accept, and Refuse shows a translated error and focuses the control named in the refusal. The
 * subclass must call AddReconnectGroup while building its controls, before StartReconnectGroup
 * loads the group from m_logic and binds its handlers. After each change ShowReconnect redraws the
 * group from m_logic, so the logic object, not the controls, holds the state.
 */
#include "ui/destinations/DestinationDlg.h"

#include <wx/gdicmn.h>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstring>
#include <vector>

#include "ui/ColourTriple.h"
#include "ui/EditColours.h"
#include "ui/HoverButton.h"
#include "ui/pages/PageTraits.h"

namespace {
// Lines of the dialog's section.
namespace Line {
constexpr int kTitle = 0;
// The reconnect group's lines, counted from the group's first line.
constexpr int kAutoReconnect = 0;
constexpr int kSameDestination = 1;
constexpr int kOtherDestination = 2;
}  // namespace Line

// The reconnect kind list holds the reconnect targets in their order; an
// item outside it (none chosen) stands for the last.
int ReconnectKindOfItem(int item) {
    // Item -1 (no selection) and any other unlisted item map to the last target.
    const std::vector<const PageTraits*> targets = ReconnectTargets();
    const bool listed = item >= 0 && static_cast<size_t>(item) < targets.size();
    return (listed ? targets[static_cast<size_t>(item)] : targets.back())->kind;
}

// Returns the kind's position in ReconnectTargets, or itemOfOthers for a kind not listed there.
int ItemOfReconnectKind(int kind, int itemOfOthers) {
    const std::vector<const PageTraits*> targets = ReconnectTargets();
    for (size_t i = 0; i < targets.size(); ++i)
        if (targets[i]->kind == kind) return static_cast<int>(i);
    return itemOfOthers;
}
}  // namespace

CDestinationDlg::CDestinationDlg(wxWindow* parent, const char* caption, int section, CDestinationLogic& logic)
    : wxDialog(parent, wxID_ANY, wxString::FromUTF8(caption)), m_section(section), m_logic(logic) {
    // The section is set before Text is called, so the title is read from this dialog's own lines,
    // with the caption as the default.
    m_translator.SetSection(section);
    SetTitle(wxString::FromUTF8(Text(Line::kTitle, caption)));
}

int CDestinationDlg::Run() {
    // The colours are applied here rather than in the constructor, so SetColours called before Run
    // still takes effect.
    SetBackgroundColour(WxColour(m_colours.background));
    auto* column = new wxBoxSizer(wxVERTICAL);
    BuildControls(*column);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* ok = new CHoverButton(this, wxID_OK, "OK", wxDefaultPosition, wxSize(90, 28));
    auto* cancel = new CHoverButton(this, wxID_CANCEL, "Cancel", wxDefaultPosition, wxSize(90, 28));
    for (CHoverButton* b : {ok, cancel}) {
        b->SetColours(m_colours.otherText, m_colours.background, m_colours.face);
        // Registered like the other controls, so Control and Refuse can find OK and Cancel too.
        Remember(b->GetId(), b);
    }
    buttons->AddStretchSpacer();
    buttons->Add(ok, 0, wxRIGHT, 8);
    buttons->Add(cancel, 0);
    column->Add(buttons, 0, wxEXPAND | wxALL, 10);
    SetSizerAndFit(column);
    // A wordier language may push the side-by-side columns past the screen's
    // edge: one above the other, every text stays whole.
    if (m_columns && column->GetMinSize().x > wxGetClientDisplayRect().width) {
        m_columns->SetOrientation(wxVERTICAL);
        SetSizerAndFit(column);
    }
    CentreOnParent();
    // OK goes through Accept, and Cancel ends the dialog directly. Other buttons are skipped so
    // that their own handlers still receive the event.
    Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
        if (e.GetId() == wxID_OK)
            OnOk();
        else if (e.GetId() == wxID_CANCEL)
            EndModal(wxID_CANCEL);
        else
            e.Skip();
    });
    return ShowModal();
}

void CDestinationDlg::OnOk() {
    // When Accept fails, the dialog stays open.
    if (Accept()) EndModal(wxID_OK);
}

bool CDestinationDlg::Refuse(const DestinationRefusal& refusal) {
    // An empty refusal means nothing is wrong and returns true. After the message it returns
    // false, so the result can serve directly as an accept answer.
    if (!refusal) return true;
    const char* caption =
        m_translator.GetSectionText(CTranslator::kErrorSection, CTranslator::kErrorCaptionLine, "Error...");
    wxMessageDialog box(this, wxString::FromUTF8(Text(refusal.line, refusal.text)), wxString::FromUTF8(caption),
                        wxOK | wxICON_ERROR);
    box.ShowModal();
    // Focus moves only if the refusal names a registered id.
    if (wxWindow* focus = Control(refusal.focusId)) focus->SetFocus();
    return false;
}

wxWindow* CDestinationDlg::Remember(int id, wxWindow* window) {
    // A later control with the same id replaces the earlier one.
    m_controls[id] = window;
    return window;
}

wxWindow* CDestinationDlg::Control(int id) const {
    auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

void CDestinationDlg::SetTip(int id, const char* tip) {
    if (!m_translator.IsDefaultLanguage()) return;  // tips exist in English only
    if (wxWindow* w = Control(id)) w->SetToolTip(tip);
}

wxStaticText* CDestinationDlg::Label(wxWindow* parent, int id, int line, const char* text, bool question) {
    // Id 0 creates an unregistered label. Questions use the other-text colour, and all other
    // labels use the button-text colour.
    auto* label = new wxStaticText(parent, id ? id : wxID_ANY, wxString::FromUTF8(Text(line, text)));
    label->SetForegroundColour(WxColour(question ? m_colours.otherText : m_colours.buttonText));
    if (id) Remember(id, label);
    return label;
}

wxTextCtrl* CDestinationDlg::Edit(wxWindow* parent, int id, const std::string& value, int maxChars, int width) {
    auto* edit = new wxTextCtrl(parent, id, wxString::FromUTF8(value.c_str()), wxDefaultPosition, wxSize(width, -1));
    edit->SetMaxLength(static_cast<unsigned long>(maxChars));
    FollowEnabledState(edit, m_colours);
    Remember(id, edit);
    return edit;
}

void CDestinationDlg::AddColumns(wxBoxSizer& column, wxSizer* left, wxSizer* right) {
    // Only the latest set of columns is remembered, so a second call replaces m_columns.
    m_columns = new wxBoxSizer(wxHORIZONTAL);
    m_columns->Add(left, 0, wxALL, 10);
    m_columns->Add(right, 0, wxALL, 10);
    column.Add(m_columns, 1, wxEXPAND);
}

wxRadioButton* CDestinationDlg::Radio(wxWindow* parent, int id, int line, const char* text, bool firstOfGroup) {
    wxRadioButton* none = nullptr;
    if (firstOfGroup) {
        // A hidden radio button that starts the group. Since the group keeps one member checked,
        // checking this hidden one is how CheckInGroup clears the visible ones.
        none = new wxRadioButton(parent, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
        none->Hide();
    }
    auto* radio = new wxRadioButton(parent, id, wxString::FromUTF8(Text(line, text)));
    FollowEnabledText(radio, WxColour(m_colours.buttonText));
    Remember(id, radio);
    // The hidden radio button is filed under the group's first visible one.
    if (none) m_noneOfGroup[radio] = none;
    return radio;
}

void CDestinationDlg::CheckInGroup(wxRadioButton* radio, bool on) {
    if (on) {
        radio->SetValue(true);
        return;
    }
    // A radio button that is already unchecked needs nothing.
    if (!radio->GetValue()) return;
    // Find the group's hidden member: the one registered for the group's first radio.
    for (wxWindow* w = radio; w; w = w->GetPrevSibling()) {
        auto* r = dynamic_cast<wxRadioButton*>(w);
        if (!r) continue;
        auto it = m_noneOfGroup.find(r);
        if (it != m_noneOfGroup.end()) {
            it->second->SetValue(true);
            return;
        }
    }
}

wxCheckBox* CDestinationDlg::Check(wxWindow* parent, int id, int line, const char* text) {
    auto* check = new wxCheckBox(parent, id, wxString::FromUTF8(Text(line, text)));
    FollowEnabledText(check, WxColour(m_colours.buttonText));
    Remember(id, check);
    return check;
}

wxChoice* CDestinationDlg::Combo(wxWindow* parent, int id, int width) {
    auto* combo = new wxChoice(parent, id, wxDefaultPosition, wxSize(width, -1));
    Remember(id, combo);
    return combo;
}

void CDestinationDlg::AddReconnectGroup(wxSizer& to, const ReconnectIds& ids) {
    m_reconnect = ids;
    // The group's three texts come from firstLine + 0, 1 and 2 of the section.
    to.Add(Check(this, ids.autoCheck, ids.firstLine + Line::kAutoReconnect, "Auto reconnect"), 0, wxBOTTOM, 2);
    to.Add(Radio(this, ids.same, ids.firstLine + Line::kSameDestination, "To the same destination.", true), 0,
           wxLEFT | wxBOTTOM, 2);
    to.Add(Radio(this, ids.other, ids.firstLine + Line::kOtherDestination, "To the following destination:"), 0,
           wxLEFT | wxBOTTOM, 2);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    wxChoice* kind = Combo(this, ids.kind, -1);
    // The list's order is the order of ReconnectTargets, which both item/kind helpers above rely
    // on.
    for (const PageTraits* target : ReconnectTargets()) kind->Append(target->caption);
    kind->SetMinSize(wxSize(kind->GetBestSize().x, -1));  // every kind whole, none cut to "Network..."
    row->Add(kind, 0, wxRIGHT, 4);
    row->Add(Combo(this, ids.name, 170), 1);
    to.Add(row, 0, wxLEFT, 2);
    SetTip(ids.autoCheck, "Automatically reconnect when Velmora gets disconnected");
    SetTip(ids.same, "Reconnect to the same destination");
    SetTip(ids.other, "Reconnect to a different (backup?) destination");
    SetTip(ids.kind, "The type of connection used to auto-reconnect");
    SetTip(ids.name, "The name of the destination used to auto reconnect to");
}

void CDestinationDlg::StartReconnectGroup() {
    const ReconnectIds ids = m_reconnect;
    // The static_casts assume that the ids registered by AddReconnectGroup still hold those
    // control types.
    static_cast<wxCheckBox*>(Control(ids.autoCheck))->SetValue(m_logic.Entry().autoReconnect != 0);
    ShowReconnect();
    // The ids are captured by value, so the handlers do not depend on m_reconnect changing later.
    Control(ids.autoCheck)->Bind(wxEVT_CHECKBOX, [this, ids](wxCommandEvent&) {
        m_logic.SetAutoReconnect(static_cast<wxCheckBox*>(Control(ids.autoCheck))->GetValue());
        ShowReconnect();
    });
    for (const bool same : {true, false}) {
        Control(same ? ids.same : ids.other)->Bind(wxEVT_RADIOBUTTON, [this, same](wxCommandEvent&) {
            m_logic.SetSameDestination(same);
            ShowReconnect();
        });
    }
    auto* kind = static_cast<wxChoice*>(Control(ids.kind));
    kind->Bind(wxEVT_CHOICE, [this, kind](wxCommandEvent&) {
        m_logic.SetReconnectKind(ReconnectKindOfItem(kind->GetSelection()));
        ShowReconnect();
    });
    auto* names = static_cast<wxChoice*>(Control(ids.name));
    names->Bind(wxEVT_CHOICE, [this, names](wxCommandEvent&) {
        // With no name selected, the stored name becomes empty.
        m_logic.SetReconnectName(names->GetSelection() < 0 ? "" : names->GetStringSelection().utf8_string());
    });
}

void CDestinationDlg::ShowReconnect() {
    const ReconnectIds& ids = m_reconnect;
    const PhonebookEntry& e = m_logic.Entry();
    const bool on = e.autoReconnect != 0;
    const bool same = m_logic.IsSameDestination();
    // The radio buttons are reset from the logic, not from the click that triggered the update.
    static_cast<wxRadioButton*>(Control(same ? ids.same : ids.other))->SetValue(true);
    Control(ids.same)->Enable(on);
    Control(ids.other)->Enable(on);
    auto* kind = static_cast<wxChoice*>(Control(ids.kind));
    auto* names = static_cast<wxChoice*>(Control(ids.name));
    // Kind and name can be edited only while auto reconnect is on and another destination is
    // chosen.
    kind->Enable(on && !same);
    names->Enable(on && !same);
    // A kind not among the reconnect targets selects ids.kindItemOfOthers.
    kind->SetSelection(ItemOfReconnectKind(e.reconnectKind, ids.kindItemOfOthers));
    // The names are rebuilt every time, so the list follows the kind now chosen.
    names->Clear();
    for (const std::string& n : m_logic.ReconnectChoices()) names->Append(wxString::FromUTF8(n.c_str()));
    // The stored name is a fixed array that may lack a terminating NUL, and strnlen keeps the copy
    // inside it. A name missing from the rebuilt list leaves no selection.
    const std::string name(e.reconnectName, strnlen(e.reconnectName, sizeof(e.reconnectName)));
    names->SetStringSelection(wxString::FromUTF8(name.c_str()));
}
