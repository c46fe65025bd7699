#pragma once
// A control of a coloured dialog shows whether it takes input. GTK draws a
// colour a control was given in every state, so a disabled one would look
// as if it could be used: while disabled its text turns to a mix of the text
// and the dialog's background, and an edit box takes the dialog's background
// instead of the edit colour.
// GUI thread only.
#include <wx/textctrl.h>

#include "ui/ColourTriple.h"
#include "ui/DialogColours.h"

// Half way from the text to the background: plainly out of use, still legible.
inline wxColour DisabledInk(const wxColour& text, const wxColour& background) {
    return wxColour((text.Red() + background.Red()) / 2, (text.Green() + background.Green()) / 2,
                    (text.Blue() + background.Blue()) / 2);
}

// The control's text in `text` while enabled; disabled, mixed with the
// background it stands on.
inline void FollowEnabledText(wxWindow* control, const wxColour& text) {
    control->SetForegroundColour(text);
    control->Bind(wxEVT_UPDATE_UI, [control, text](wxUpdateUIEvent& e) {
        e.Skip();
        const wxWindow* under = control->GetParent() ? control->GetParent() : control;
        const wxColour wanted = control->IsEnabled() ? text : DisabledInk(text, under->GetBackgroundColour());
        if (control->GetForegroundColour() != wanted) {
            control->SetForegroundColour(wanted);
            control->Refresh();
        }
    });
}

inline void FollowEnabledState(wxTextCtrl* edit, const DialogColours& c) {
    FollowEnabledText(edit, WxColour(c.buttonText));
    edit->SetBackgroundColour(WxColour(c.face));
    edit->Bind(wxEVT_UPDATE_UI, [edit, face = WxColour(c.face), off = WxColour(c.background)](wxUpdateUIEvent& e) {
        e.Skip();
        const wxColour& wanted = edit->IsEnabled() ? face : off;
        if (edit->GetBackgroundColour() != wanted) {
            edit->SetBackgroundColour(wanted);
            edit->Refresh();
        }
    });
}
