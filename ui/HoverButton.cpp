/*
 * Draws a flat button that keeps its own hover, press, capture and check state and repaints from
 * that state. The mouse handlers feed PointerMoved, PointerLeft, Pressed and Released, and each of
 * these sets a flag and asks for a repaint. Released calls Click only when a press recorded here
 * ends inside the button while it is enabled. Click toggles the check state of a check-style
 * button and then sends wxEVT_BUTTON carrying that state. Draw reads the flags and colours to
 * paint the face, outline, picture and caption, and shrinks the caption font with FitFontHeight
 * when the caption is too wide.
 */
#include "ui/HoverButton.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/utils.h>

namespace {

// Draw puts this band 3 pixels above the bottom edge and gives the picture the height above it,
// less 2 pixels.
constexpr int kCaptionBand = 16;  // caption band below a picture

}  // namespace

CHoverButton::CHoverButton(wxWindow* parent, int id, const wxString& caption, const wxPoint& pos,
                           const wxSize& size, bool checkStyle)
    : wxControl(parent, id, pos, size, wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE), m_caption(caption),
      m_checkStyle(checkStyle) {
    // The paint handler fills every pixel itself, so no separate background erase runs under the
    // buffered paint.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetLabel(caption);
    Bind(wxEVT_PAINT, &CHoverButton::OnPaint, this);
    // Motion and enter both test the position against the client rect, so hover follows the
    // pointer from the first event.
    Bind(wxEVT_MOTION, [this](wxMouseEvent& e) { PointerMoved(e.GetPosition()); });
    Bind(wxEVT_ENTER_WINDOW, [this](wxMouseEvent& e) { PointerMoved(e.GetPosition()); });
    Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent&) {
        // While the mouse is captured, leave events are ignored so a held button stays lit outside
        // its face; the left-up handler clears hover instead.
        if (!m_captured) PointerLeft();
    });
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent&) {
        if (!IsEnabled()) return;
        // Capture makes the left-up arrive here even when the button is released outside it; the
        // flag keeps each CaptureMouse paired with one ReleaseMouse.
        if (!m_captured) {
            CaptureMouse();
            m_captured = true;
        }
        Pressed();
    });
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) {
        // The position is tested before the capture goes, against this button's own client rect.
        const bool inside = GetClientRect().Contains(e.GetPosition());
        if (m_captured) {
            ReleaseMouse();
            m_captured = false;
        }
        Released(inside);
        // The leave event was suppressed during capture, so hover is cleared here for a release
        // outside the button.
        if (!inside) PointerLeft();
    });
    // A modal dialog opened by a click takes the pointer away without a
    // leave event: once the window runs again, the pointer is looked for.
    Bind(wxEVT_IDLE, [this](wxIdleEvent& e) {
        // Skip lets other idle handlers still run; the pointer is compared in screen coordinates.
        e.Skip();
        if (m_hover && !m_captured && !GetScreenRect().Contains(wxGetMousePosition())) PointerLeft();
    });
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) {
        // With the capture lost, the press is dropped too, so the next left-up cannot produce a
        // click.
        m_captured = false;
        m_pressed = false;
        PointerLeft();
    });
}

void CHoverButton::SetColours(COLORREF text, COLORREF hover, COLORREF face) {
    m_text = CColourTriple(text);
    m_hoverColour = CColourTriple(hover);
    m_face = CColourTriple(face);
    // Refresh(false) repaints without erasing; Draw covers the whole face anyway.
    Refresh(false);
}

void CHoverButton::SetIcon(FaceIcon icon, bool hasDisabledFace) {
    m_icon = icon;
    m_hasDisabledFace = hasDisabledFace;
    Refresh(false);
}

void CHoverButton::SetCaption(const wxString& caption) {
    m_caption = caption;
    SetLabel(caption);
    // The caption feeds DoGetBestSize, so the cached best size must be measured again.
    InvalidateBestSize();
    Refresh(false);
}

void CHoverButton::SetCaptionFont(const wxString& caption, int height) {
    m_fontHeight = height;
    // Weight 400 makes CaptionFont choose a normal face; the default of 700 draws captions bold
    // until this call.
    m_fontWeight = 400;
    SetCaption(caption);
}

void CHoverButton::SetCheck(bool on) {
    // Buttons that are not check style ignore this, and an unchanged state skips the repaint.
    if (!m_checkStyle || m_checked == on) return;
    m_checked = on;
    Refresh(false);
}

int CHoverButton::FitFontHeight(int height, int rectWidth, int textWidth, bool captionBand) {
    // Unchanged when the text fits; a width of zero or less also returns early, which keeps the
    // division below from dividing by zero.
    if (textWidth <= rectWidth || textWidth <= 0) return height;
    // Example: height 16, rect 60, text 80 gives 16*60/80 = 12, and 10 without a caption band.
    return height * rectWidth / textWidth - (captionBand ? 0 : 2);
}

void CHoverButton::PointerMoved(const wxPoint& pos) {
    // A disabled button ignores movement; Draw masks any hover left over from before.
    if (!IsEnabled()) return;
    const bool inside = GetClientRect().Contains(pos);
    if (inside != m_hover) {
        m_hover = inside;
        Refresh(false);
    }
}

void CHoverButton::PointerLeft() {
    if (m_hover) {
        m_hover = false;
        Refresh(false);
    }
}

void CHoverButton::Pressed() {
    m_pressed = true;
    Refresh(false);
}

void CHoverButton::Released(bool inside) {
    // Only a press recorded by Pressed can click; m_pressed is cleared on every release.
    const bool was = m_pressed;
    m_pressed = false;
    Refresh(false);
    if (was && inside && IsEnabled()) Click();
}

void CHoverButton::Click() {
    // The toggle happens before the event, so handlers see the new state in GetInt and GetCheck.
    if (m_checkStyle) m_checked = !m_checked;
    wxCommandEvent event(wxEVT_BUTTON, GetId());
    event.SetEventObject(this);
    event.SetInt(GetCheck() ? 1 : 0);
    // The event goes to this window's handlers first and, as a command event, then up through its
    // parents.
    ProcessWindowEvent(event);
}

wxSize CHoverButton::DoGetBestSize() const {
    // Measured in the font the caption is drawn in: a best size taken in
    // another font would leave the caption to shrink until it cannot be read.
    wxClientDC dc(const_cast<CHoverButton*>(this));
    dc.SetFont(CaptionFont());
    const wxSize text = dc.GetTextExtent(m_caption.empty() ? wxString("M") : m_caption);
    // Padding of 16 across and 10 down, plus 24 for a picture: a 40x16 caption with a picture asks
    // for 56x50.
    return wxSize(text.x + 16, (m_icon == FaceIcon::kNone ? 0 : 24) + text.y + 10);
}

wxFont CHoverButton::CaptionFont() const {
    wxFont font = GetFont();
    // The pixel height is 3 more than m_fontHeight: a height of 13 gives a 16-pixel font.
    font.SetPixelSize(wxSize(0, m_fontHeight + 3));
    font.SetWeight(m_fontWeight >= 700 ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL);
    return font;
}

void CHoverButton::Draw(wxDC& dc) const {
    const wxSize size = GetClientSize();
    wxRect rect(0, 0, size.x, size.y);
    const bool disabled = !IsEnabled();
    const bool hover = m_hover && !disabled;
    // A checked check-style button draws pressed, just as one held down does.
    const bool pressed = !disabled && ((m_checkStyle && m_checked) || m_pressed);
    // A pressed face moves the outline, picture and caption one pixel down and right.
    const int shift = pressed ? 1 : 0;

    // Face and outline.
    const CColourTriple faceDark = m_face.Darker(32);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(pressed ? faceDark.Wx() : hover ? m_hoverColour.Wx() : m_face.Wx()));
    dc.DrawRectangle(rect);
    // The outline takes the text colour while pressed or hovered, the dark face colour while
    // disabled, and otherwise a darker shade of the hover colour.
    const wxColour outline = pressed || hover ? m_text.Wx() : disabled ? faceDark.Wx() : m_hoverColour.Darker(24).Wx();
    dc.SetPen(wxPen(outline, 1));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(1 + shift, 1 + shift, size.x - 2, size.y - 2);

    // Picture, then the caption in the band below it (or the whole face).
    const wxColour ink = disabled ? faceDark.Wx() : hover ? m_text.Darker(64).Wx() : m_text.Wx();
    wxRect captionRect = rect;
    if (m_icon != FaceIcon::kNone) {
        wxRect pictureRect = rect;
        if (!m_caption.empty()) {
            // The band is used only when a caption exists; a picture without a caption takes the
            // whole face.
            captionRect = wxRect(0, size.y - kCaptionBand - 3, size.x, kCaptionBand);
            pictureRect.height = size.y - kCaptionBand - 2;
        }
        pictureRect.Offset(shift, shift);
        const bool showDisabledFace = disabled && m_hasDisabledFace;
        // When enabled, the ink is used; when disabled with a disabled face, the dark face colour;
        // when disabled without one, the plain text colour.
        DrawFaceIcon(dc, m_icon, pictureRect, showDisabledFace || !disabled ? ink : m_text.Wx());
    }
    if (!m_caption.empty()) {
        wxFont font = CaptionFont();
        dc.SetFont(font);
        const int width = dc.GetTextExtent(m_caption).x;
        // The fit leaves 4 pixels of margin and is measured in the caption's own font.
        const int fitted = FitFontHeight(m_fontHeight + 3, captionRect.width - 4, width, m_icon != FaceIcon::kNone);
        if (fitted != m_fontHeight + 3) {
            // The shrunk font never goes below 6 pixels.
            font.SetPixelSize(wxSize(0, fitted > 6 ? fitted : 6));
            dc.SetFont(font);
        }
        dc.SetTextForeground(ink);
        captionRect.Offset(shift, shift);
        dc.DrawLabel(m_caption, captionRect, wxALIGN_CENTER);
    }
}

void CHoverButton::OnPaint(wxPaintEvent&) {
    // The buffered DC paints off screen where the platform needs it, and Draw fills every pixel.
    wxAutoBufferedPaintDC dc(this);
    Draw(dc);
}
