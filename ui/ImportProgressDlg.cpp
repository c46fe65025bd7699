/*
 * Shows a download progress window with a running indicator, the file name, a 0–100 gauge and a
 * Cancel button. The Cancel button, the close box and Escape all lead to AskCancel, which asks for
 * confirmation and stores the answer in m_cancelled. After a Yes, SetProgress refuses updates and
 * returns false, and that return value is how the caller learns of the cancel. None of these paths
 * closes the dialog.
 */
#include "ui/ImportProgressDlg.h"

#include <wx/activityindicator.h>
#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "ui/framework/MessageBox.h"

namespace {
// The question is a line of the phonebook pages' section.
constexpr int kCancelLine = 25;
}  // namespace

CImportProgressDlg::CImportProgressDlg(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Downloading...", wxDefaultPosition, wxDefaultSize, wxCAPTION) {
    m_translator.SetSection(2);
    auto* column = new wxBoxSizer(wxVERTICAL);
    auto* animation = new wxActivityIndicator(this, kAnimation);
    animation->Start();  // runs while the dialog is open
    column->Add(animation, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 10);
    // Middle ellipsis keeps both ends of a long name, and the fixed width stops the label from
    // resizing the dialog.
    m_name = new wxStaticText(this, kFileName, "", wxDefaultPosition, wxSize(340, -1),
                              wxST_ELLIPSIZE_MIDDLE | wxST_NO_AUTORESIZE);
    column->Add(m_name, 0, wxEXPAND | wxLEFT | wxRIGHT, 14);
    // The gauge's range of 100 matches the clamping in SetProgress.
    m_bar = new wxGauge(this, kProgress, 100, wxDefaultPosition, wxSize(340, 18));
    column->Add(m_bar, 0, wxEXPAND | wxALL, 14);
    auto* cancel = new wxButton(this, wxID_CANCEL, "Cancel");
    column->Add(cancel, 0, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT | wxBOTTOM, 14);
    SetSizerAndFit(column);
    cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { AskCancel(); });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { AskCancel(); });
    // With no escape id, the dialog's own Escape handling cannot close it; the char hook below
    // sends Escape to AskCancel instead.
    SetEscapeId(wxID_NONE);
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
        if (e.GetKeyCode() == WXK_ESCAPE) {
            AskCancel();
            return;
        }
        // Every other key goes on to the focused control.
        e.Skip();
    });
    CentreOnParent();
}

void CImportProgressDlg::SetFileName(const std::string& name) { m_name->SetLabel(wxString::FromUTF8(name)); }

bool CImportProgressDlg::SetProgress(int percent) {
    // After a confirmed cancel the bar stays where it was, and the caller is told to stop.
    if (m_cancelled) return false;
    // Out-of-range values are clamped: -5 shows 0, and 130 shows 100.
    m_bar->SetValue(percent < 0 ? 0 : percent > 100 ? 100 : percent);
    return true;
}

int CImportProgressDlg::Progress() const { return m_bar->GetValue(); }

void CImportProgressDlg::AskCancel() {
    // Escape, the close box and the button can each come while the question is open; the flag
    // keeps it to one box.
    if (m_asking) return;  // the timer keeps ticking under the question
    m_asking = true;
    const int answer = AfxMessageBox(
        nullptr, m_translator.GetSectionText(CTranslator::kPageSection, kCancelLine, "Cancel the operation?"),
        m_translator.GetSectionText(CTranslator::kErrorSection, CTranslator::kConfirmCaptionLine, "Confirm?"),
        MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND);
    // The flag holds the latest answer, so only a Yes makes SetProgress return false.
    m_cancelled = answer == IDYES;
    m_asking = false;
}
