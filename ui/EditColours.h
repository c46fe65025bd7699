#pragma once
// An edit box of a coloured dialog takes the edit colour while it takes
// input and the dialog's background while it is disabled: with the edit
// colour kept, a disabled box looks as if it could be typed into.
// GUI thread only.
#include <wx/textctrl.h>

#include "ui/ColourTriple.h"
#include "ui/DialogColours.h"

inline void FollowEnabledState(wxTextCtrl* edit, const DialogColours& c) {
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
