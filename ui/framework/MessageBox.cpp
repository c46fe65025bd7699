/*
 * Shows a blocking message box built from toolkit widgets: an icon and wrapped text above a row of
 * buttons chosen from the style, each ending the modal run with its answer. Closing the frame or
 * the auto-close timer gives the default answer. The owner handle is looked up among running
 * dialogs for the parent window.
 */
#include "ui/framework/MessageBox.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "ui/framework/Dialog.h"

namespace {

// Returns 0, meaning no auto-close, when the variable is unset, does not start with a number,
// overflows or is not positive; trailing text is ignored, so "250ms" gives 250.
int AutoCloseMs() {
    const char* value = std::getenv("VELMORA_MESSAGEBOX_TIMEOUT_MS");
    if (!value) return 0;
    int ms = 0;
    const auto [end, ec] = std::from_chars(value, value + std::strlen(value), ms);
    return ec == std::errc() && end != value && ms > 0 ? ms : 0;
}

}  // namespace

int AfxMessageBox(HWND owner, const char* text, const char* caption, UINT style) {
    // The low four bits pick the buttons and the next four the icon; any other button style gets a
    // single OK.
    const bool yesNo = (style & 0x0F) == MB_YESNO;
    const bool okCancel = (style & 0x0F) == MB_OKCANCEL;
    // Null when the owner is not a running dialog; the box then has no parent.
    wxWindow* parent = CDialog::ViewOf(owner);
    wxDialog box(parent, wxID_ANY, wxString::FromUTF8(caption ? caption : ""), wxDefaultPosition, wxDefaultSize,
                 wxDEFAULT_DIALOG_STYLE);
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    wxArtID art = wxART_INFORMATION;
    // Any other icon bits, including none, show the information icon.
    switch (style & 0xF0) {
        case MB_ICONERROR: art = wxART_ERROR; break;
        case MB_ICONQUESTION: art = wxART_QUESTION; break;
        case MB_ICONWARNING: art = wxART_WARNING; break;
        default: break;
    }
    row->Add(new wxStaticBitmap(&box, wxID_ANY, wxArtProvider::GetBitmap(art, wxART_MESSAGE_BOX)), 0, wxALL, 10);
    auto* message = new wxStaticText(&box, wxID_ANY, wxString::FromUTF8(text ? text : ""));
    message->Wrap(kMessageWrapWidth);
    row->Add(message, 1, wxALL | wxEXPAND, 10);
    top->Add(row, 1, wxEXPAND);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    int defaultAnswer = IDOK;
    auto addButton = [&](int wxId, int answer) {
        auto* b = new wxButton(&box, wxId);
        // The box stays on this stack frame for the whole modal run, so the reference captured
        // here stays valid while a button can be pressed.
        b->Bind(wxEVT_BUTTON, [&box, answer](wxCommandEvent&) { box.EndModal(answer); });
        buttons->Add(b, 0, wxALL, 5);
        return b;
    };
    if (yesNo) {
        addButton(wxID_YES, IDYES)->SetDefault();
        addButton(wxID_NO, IDNO);
        // The default answer is the negative one, No or Cancel, while the highlighted default
        // button is the positive one.
        defaultAnswer = IDNO;
        box.SetEscapeId(wxID_NO);
    } else if (okCancel) {
        addButton(wxID_OK, IDOK)->SetDefault();
        addButton(wxID_CANCEL, IDCANCEL);
        defaultAnswer = IDCANCEL;
    } else {
        addButton(wxID_OK, IDOK)->SetDefault();
        // For OK/Cancel no escape id is set, so the toolkit's Cancel button takes Escape and gives
        // IDCANCEL.
        box.SetEscapeId(wxID_OK);
    }
    box.Bind(wxEVT_CLOSE_WINDOW, [&box, defaultAnswer](wxCloseEvent&) { box.EndModal(defaultAnswer); });
    top->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 5);
    box.SetSizerAndFit(top);
    box.CentreOnScreen();

    wxTimer autoClose;
    if (const int ms = AutoCloseMs()) {
        autoClose.Bind(wxEVT_TIMER, [&box, defaultAnswer](wxTimerEvent&) {
            // IsModal guards a timer that fires after the box has already ended.
            if (box.IsModal()) box.EndModal(defaultAnswer);
        });
        autoClose.StartOnce(ms);
    }
    const int answer = box.ShowModal();
    // Stopped before the timer and the box leave scope.
    autoClose.Stop();
    return answer;
}
