/*
 * Serves as the base for the dialogs here: it holds the translator and the colours, and its
 * helpers create labels and buttons in those colours. AddOkCancel routes both buttons to the
 * virtual OnOK and OnCancel, so a derived dialog's own checks run on OK.
 */
#include "ui/StandardDialog.h"

#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/window.h>

#include "platform/MessageBoxCodes.h"
#include "ui/ColourTriple.h"
#include "ui/HoverButton.h"
#include "ui/ImageButton.h"

CStandardDialog::CStandardDialog(UINT templateId, int section) : CDialog(templateId) {
    // A section of 0 or less leaves the translator's section as it is.
    if (section > 0) m_translator.SetSection(section);
}

wxStaticText* CStandardDialog::AddText(wxWindow* parent, int id, const wxString& text, int wrapWidth) {
    auto* label = new wxStaticText(parent, id, text);
    label->SetForegroundColour(WxColour(m_colours.otherText));
    // The label wraps only when the width is positive.
    if (wrapWidth > 0) label->Wrap(wrapWidth);
    return label;
}

CHoverButton* CStandardDialog::AddButton(wxWindow* parent, int id, const wxString& caption) {
    auto* button = new CHoverButton(parent, id, caption, wxDefaultPosition, wxDefaultSize);
    button->SetColours(m_colours.otherText, m_colours.background, m_colours.face);
    wxSize best = button->GetBestSize();
    // Buttons are at least 110 by 30: a best size of 90 by 24 becomes 110 by 30, while 140 by 36
    // is kept.
    best.x = best.x < 110 ? 110 : best.x;
    best.y = best.y < 30 ? 30 : best.y;
    button->SetMinSize(best);
    return button;
}

void CStandardDialog::AddOkCancel(wxWindow& view, wxSizer& row) {
    // The buttons carry the standard OK and Cancel ids, but clicks reach the handlers through
    // Bind, not through the ids.
    CHoverButton* ok = AddButton(&view, IDOK, "OK");
    CHoverButton* cancel = AddButton(&view, IDCANCEL, "Cancel");
    ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); });
    cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancel(); });
    row.Add(ok, 0, wxRIGHT, 10);
    row.Add(cancel);
}

void CStandardDialog::AddOkCancelRow(wxWindow& view, wxSizer& top) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    AddOkCancel(view, *row);
    // The row keeps to the right edge, with 10 pixels at the sides and the bottom.
    top.Add(row, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, 10);
}

CImageButton* CStandardDialog::AddImageButton(wxWindow* parent, int id, int kind, const wxString& caption) {
    auto* button = new CImageButton(parent, id, kind, caption, wxDefaultPosition, wxDefaultSize);
    button->SetImageColours(m_colours.otherText, m_colours.face, m_colours.background, 700);
    wxSize best = button->GetBestSize();
    best.x = best.x < 110 ? 110 : best.x;
    best.y = best.y < 30 ? 30 : best.y;
    button->SetMinSize(best);
    return button;
}

// Only a plain background colour is set; any other painting is left to each dialog's own handler.
void CStandardDialog::PaintBackground(wxWindow& view) { view.SetBackgroundColour(WxColour(m_colours.background)); }

wxString CStandardDialog::Text(int line, const char* defaultText) const {
    // The translator's text is taken as UTF-8.
    return wxString::FromUTF8(m_translator.GetText(line, defaultText));
}
