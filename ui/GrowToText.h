#pragma once
// The size a control is given is the least it takes: a longer text (a
// translation) widens it, and the sizers widen what holds it, so that no
// text is cut or shrunk. A height below 0 takes the text's own.
// GUI thread only.
#include <algorithm>

#include <wx/window.h>

inline void GrowToText(wxWindow* control, int width, int height) {
    const wxSize best = control->GetBestSize();
    control->SetMinSize(wxSize(std::max(width, best.x), height < 0 ? best.y : std::max(height, best.y)));
}
