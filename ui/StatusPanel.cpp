/*
 * Paints a borderless text panel itself through a double-buffered paint handler. Draw first fills
 * the client area with a flat colour, a left-to-right gradient, or the parent's colour when the
 * panel has none, then draws the text in the chosen colour and weight inside a 4-pixel inset,
 * shortened with an ellipsis if a mode is set. The setters only store state and ask for a repaint.
 * Those that can change the text's size also drop the cached best size, which DoGetBestSize
 * measures again with the same font Draw uses.
 */
#include "ui/StatusPanel.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>

#include "common/Color.h"
#include "ui/ColourTriple.h"

CStatusPanel::CStatusPanel(wxWindow* parent, int id, const wxString& text, const wxPoint& pos, const wxSize& size,
                           long align)
    : wxControl(parent, id, pos, size, wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE), m_text(text), m_align(align) {
    // wxAutoBufferedPaintDC expects the paint background style, and the window then skips the
    // separate erase that would flicker before Draw paints.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // Keeps the window's own label equal to m_text.
    SetLabel(text);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
        wxAutoBufferedPaintDC dc(this);
        Draw(dc);
    });
}

// A null text keeps the current text, while colours and weight are always replaced. A weight of
// 700 or more draws bold.
void CStatusPanel::SetAll(const wxString* text, COLORREF textColour, COLORREF background, int weight) {
    if (text) {
        m_text = *text;
        SetLabel(*text);
    }
    m_textColour = textColour;
    m_background = background;
    m_weight = weight;
    // Text and weight both change the measured size, so the cached best size must be recomputed.
    InvalidateBestSize();
    // false skips the erase, because Draw paints the whole background itself.
    Refresh(false);
}

void CStatusPanel::SetText(const wxString& text) {
    m_text = text;
    SetLabel(text);
    InvalidateBestSize();
    Refresh(false);
}

void CStatusPanel::SetGradient(bool on) {
    m_gradient = on;
    Refresh(false);
}

void CStatusPanel::SetEllipsize(wxEllipsizeMode mode) {
    m_ellipsize = mode;
    Refresh(false);
}

wxSize CStatusPanel::DoGetBestSize() const {
    wxClientDC dc(const_cast<CStatusPanel*>(this));
    dc.SetFont(TextFont());
    // An empty text is measured as "M", so an empty panel still gets one character's height. The 8
    // extra pixels match the 4-pixel inset on each side.
    const wxSize text = dc.GetTextExtent(m_text.empty() ? wxString("M") : m_text);
    return wxSize(text.x + 8, text.y + 6);
}

wxFont CStatusPanel::TextFont() const {
    wxFont font = GetFont();
    font.SetWeight(m_weight >= 700 ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL);
    return font;
}

void CStatusPanel::Draw(wxDC& dc) const {
    const wxSize size = GetClientSize();
    // Colours from kNoBackground upward mean no background of the panel's own.
    if (m_background < kNoBackground) {
        if (m_gradient && size.x > 0) {
            // Left edge the colour itself, right edge nearly white.
            for (int x = 0; x < size.x; ++x) {
                // percent runs from 0 at the left edge towards 100 at the right. At width 200, x=0
                // gives 0 and x=199 gives 99.5.
                const double percent = 100.0 - (size.x - x) * 100.0 / size.x;
                dc.SetPen(wxPen(WxColour(LightenColor(m_background, percent)), 1));
                dc.DrawLine(x, 0, x, size.y);
            }
        } else {
            dc.SetPen(*wxTRANSPARENT_PEN);
            dc.SetBrush(wxBrush(WxColour(m_background)));
            dc.DrawRectangle(0, 0, size.x, size.y);
        }
    } else if (wxWindow* parent = GetParent()) {
        // No background of its own: the parent's shows through.
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(parent->GetBackgroundColour()));
        dc.DrawRectangle(0, 0, size.x, size.y);
    }
    dc.SetFont(TextFont());
    dc.SetTextForeground(WxColour(m_textColour));
    // The text area leaves 4 pixels on the left and 4 on the right, matching the padding in
    // DoGetBestSize.
    const wxRect area(4, 0, size.x - 8, size.y);
    const wxString shown =
        m_ellipsize == wxELLIPSIZE_NONE ? m_text : wxControl::Ellipsize(m_text, dc, m_ellipsize, area.width);
    // Vertical centring is always added to whatever horizontal alignment was stored.
    dc.DrawLabel(shown, area, m_align | wxALIGN_CENTER_VERTICAL);
}
