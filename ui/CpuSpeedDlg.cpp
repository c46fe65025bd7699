/*
 * Builds the one-time processor-speed question and ties its controls to CCpuSpeedLogic. Each radio
 * button reports its choice to the logic, then Show redraws the checked button and the OK button's
 * state from the logic, so the widgets keep no state of their own. A short timer started in
 * OnInitDialog delivers FirstTick to the logic once, after the dialog is up. OK ends the dialog
 * with 1 or 2 only when the logic says so; otherwise the dialog redraws and stays open.
 */
#include "ui/CpuSpeedDlg.h"

#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>

#include "ui/ColourTriple.h"
#include "ui/HoverButton.h"

namespace {
// Lines of the dialog's section.
namespace Line {
constexpr int kTitle = 0;
constexpr int kMinimum = 1;
constexpr int kOptimised = 2;
constexpr int kSlower = 3;
constexpr int kFaster = 4;
constexpr int kChangeLater = 5;
}  // namespace Line

// OnTimer compares against this id, so any other timer reaching the dialog is ignored.
constexpr UINT_PTR kFirstTickTimer = 101;
constexpr int kWrap = 420;
}  // namespace

void CCpuSpeedDlg::BuildView(wxTopLevelWindow& view) {
    view.SetTitle(Text(Line::kTitle, "CPU Speed"));
    PaintBackground(view);
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(
        AddText(
            &view, kMinimum,
            Text(Line::kMinimum,
                 "Velmora Transvoria works well on most PCs (the minimum requirement is a Pentium II 350MHz, "
                 "or other manufacturer's equivalent processor)."),
            kWrap),
        0, wxALL, 14);
    top->Add(
        AddText(
            &view, kOptimised,
            Text(Line::kOptimised,
                 "Performance in the Transvoria software is now optimised for your PC's processor.  To take "
                 "advantage of these optimisations, please select your PC's processor speed:"),
            kWrap),
        0, wxLEFT | wxRIGHT | wxBOTTOM, 14);
    // A group always has one button checked: a hidden first one holds the
    // check until the operator answers, so the question opens with none chosen.
    m_unanswered = new wxRadioButton(&view, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    m_unanswered->Hide();
    m_slower = new wxRadioButton(&view, kSlower, Text(Line::kSlower, "Less than 1 GHz."));
    m_faster = new wxRadioButton(&view, kFaster, Text(Line::kFaster, "1 GHz or faster."));
    // The hidden button is checked after the visible ones exist, so neither visible choice starts
    // checked.
    m_unanswered->SetValue(true);
    // Only the visible buttons need the dialog's text colour; the hidden one is never drawn.
    for (wxRadioButton* radio : {m_slower, m_faster}) {
        radio->SetForegroundColour(WxColour(m_colours.buttonText));
        top->Add(radio, 0, wxLEFT | wxRIGHT | wxBOTTOM, 14);
    }
    // The handler records the choice in the logic and then lets Show re-apply whatever the logic
    // holds, rather than trusting the widget's own check.
    m_slower->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) {
        m_logic.Choose(CCpuSpeedLogic::kSlower);
        Show();
    });
    m_faster->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) {
        m_logic.Choose(CCpuSpeedLogic::kFaster);
        Show();
    });
    top->Add(
        AddText(&view, kChangeLater,
                Text(Line::kChangeLater, "You can change this setting later in the Global Settings window."),
                kWrap),
        0, wxLEFT | wxRIGHT | wxBOTTOM, 14);
    m_ok = AddButton(&view, kOk, "OK");
    m_ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        // kEndFast ends with 1, kEndSlow with 2, and kStayOpen keeps the dialog open and redraws
        // it from the logic.
        switch (m_logic.PressOk()) {
            case CCpuSpeedLogic::kEndFast: EndDialog(1); break;
            case CCpuSpeedLogic::kEndSlow: EndDialog(2); break;
            case CCpuSpeedLogic::kStayOpen: Show(); break;
        }
    });
    top->Add(m_ok, 0, wxALIGN_RIGHT | wxALL, 14);
    view.SetSizerAndFit(top);
    view.CentreOnScreen();
}

BOOL CCpuSpeedDlg::OnInitDialog() {
    // A 50 ms timer that OnTimer kills on its first tick, so FirstTick runs once, after
    // initialisation has returned.
    SetTimer(GetSafeHwnd(), kFirstTickTimer, 50);
    return TRUE;
}

void CCpuSpeedDlg::OnTimer(UINT_PTR id) {
    if (id != kFirstTickTimer) return;
    // The timer is killed before the work so a slow FirstTick cannot be entered a second time by a
    // later tick.
    KillTimer(GetSafeHwnd(), kFirstTickTimer);
    m_logic.FirstTick();
    Show();
}

void CCpuSpeedDlg::Show() {
    // A group of independent buttons: keep exactly the chosen one checked.
    switch (m_logic.Chosen()) {
        case CCpuSpeedLogic::kSlower: m_slower->SetValue(true); break;
        case CCpuSpeedLogic::kFaster: m_faster->SetValue(true); break;
        // Checking the hidden button clears both visible ones, so the question shows as unanswered
        // again.
        case CCpuSpeedLogic::kNone: m_unanswered->SetValue(true); break;
    }
    m_ok->Enable(m_logic.OkEnabled());
    // Refresh(false) redraws the button without erasing its background first, so its enabled look
    // changes at once.
    m_ok->Refresh(false);
}
