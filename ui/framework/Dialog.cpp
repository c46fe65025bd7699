/*
 * Runs a framework dialog on the toolkit. DoModal creates a dialog or frame on its own stack and
 * gives it a window handle on the GUI queue. It records the handle in a map so other code can find
 * the toolkit window, and binds close, button and key events to the virtual handlers. It then runs
 * a loop of its own until EndDialog. Messages posted to the handle arrive through WindowProc, and
 * keys are offered to the application's accelerator filter first. EndDialog called during
 * OnInitDialog skips the loop entirely.
 */
#include "ui/framework/Dialog.h"

#include <wx/dialog.h>
#include <wx/event.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/utils.h>

#include <map>
#include <optional>

#include "ui/framework/GuiPump.h"
#include "ui/framework/WinApp.h"

namespace {

// Maps each running dialog's handle to its toolkit window; DoModal adds the entry, and the end of
// the run or the destructor removes it.
std::map<HWND, wxTopLevelWindow*>& Views() {  // GUI thread only
    static std::map<HWND, wxTopLevelWindow*> views;
    return views;
}

// The command ids that WindowProc routes to OnOK and OnCancel.
constexpr WORD kIdOk = 1;
constexpr WORD kIdCancel = 2;

// The toolkit's key code as the virtual-key code of the accelerator tables.
WORD VirtualKeyOf(int keyCode) {
    // F keys keep their order, so F3 maps to VK_F1 plus 2.
    if (keyCode >= WXK_F1 && keyCode <= WXK_F24) return static_cast<WORD>(VK_F1 + (keyCode - WXK_F1));
    // Letter virtual-key codes are the capitals, so lower case is raised.
    if (keyCode >= 'a' && keyCode <= 'z') return static_cast<WORD>(keyCode - 'a' + 'A');
    if ((keyCode >= '0' && keyCode <= '9') || (keyCode >= 'A' && keyCode <= 'Z')) return static_cast<WORD>(keyCode);
    // Numpad digits map to the plain digit codes, so numpad 5 gives '5'.
    if (keyCode >= WXK_NUMPAD0 && keyCode <= WXK_NUMPAD9) return static_cast<WORD>('0' + keyCode - WXK_NUMPAD0);
    if (keyCode == WXK_ESCAPE) return 0x1B;
    if (keyCode == WXK_RETURN) return 0x0D;
    // 0 means no accelerator key; OnKey then leaves the event to the toolkit.
    return 0;
}

}  // namespace

CDialog::CDialog(UINT templateId) : m_templateId(templateId) {}

CDialog::~CDialog() {
    // The handle is set only during a run, so a dialog destroyed mid-run still drops its map entry
    // and handle.
    if (m_hWnd) {
        Views().erase(m_hWnd);
        DestroyWindowHandle(m_hWnd);
    }
}

wxWindow* CDialog::ViewOf(HWND hwnd) {
    auto it = Views().find(hwnd);
    return it == Views().end() ? nullptr : it->second;
}

int CDialog::DoModal() {
    // Reset so one dialog object can run more than once.
    m_ended = false;
    m_result = 0;
    // Both on the stack: a modal window never outlives its run.
    std::optional<wxDialog> dialog;
    std::optional<wxFrame> frame;
    wxTopLevelWindow* view;
    if (IsFrame()) {
        // Frames lose resizing and maximizing; dialogs gain a minimize box.
        view = &frame.emplace(nullptr, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                              wxDEFAULT_FRAME_STYLE & ~(wxRESIZE_BORDER | wxMAXIMIZE_BOX));
    } else {
        view = &dialog.emplace(nullptr, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                               wxDEFAULT_DIALOG_STYLE | wxMINIMIZE_BOX);
    }
    m_view = view;
    m_hWnd = CreateWindowHandle(GuiQueue(), this);
    // Registered before BuildView and OnInitDialog, so boxes opened during setup find this window
    // as parent.
    Views()[m_hWnd] = view;
    view->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnCancel(); });
    view->Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
        if (e.GetId() == wxID_CANCEL) {
            OnCancel();
        } else if (e.GetId() == wxID_OK) {
            OnOK();
        } else {
            e.Skip();
        }
    });
    view->Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
        bool handled = false;
        OnKey(e.GetKeyCode(), e.ControlDown(), e.AltDown(), e.ShiftDown(), handled);
        // Unhandled keys go on to the focused control.
        if (!handled) e.Skip();
    });
    BuildView(*view);
    OnInitDialog();
    // OnInitDialog may already have ended the dialog; then the window is never shown.
    if (!m_ended) RunModalLoop(*view);
    // OnDestroy runs before the map entry and handle go, so it can still use both.
    OnDestroy();
    Views().erase(m_hWnd);
    DestroyWindowHandle(m_hWnd);
    m_hWnd = nullptr;
    m_view = nullptr;
    return m_result;
}

void CDialog::EndDialog(int result) {
    m_result = result;
    m_ended = true;
    // Before the loop exists, only the flags are set, and RunModalLoop then does not start it.
    if (m_loop && m_loop->IsRunning()) m_loop->Exit(result);
}

// Modal as the framework's dialogs are, the other windows disabled until it
// ends, but without the toolkit's input grab: a window opened while it runs
// (a notice box from the network or the engine) must still take clicks.
void CDialog::RunModalLoop(wxTopLevelWindow& view) {
    // Every other top-level window stays disabled until this function returns, after HideNow.
    wxWindowDisabler others(&view);
    view.Show();
    view.Raise();
    wxGUIEventLoop loop;
    m_loop = &loop;
    // Checked again in case EndDialog ran before the loop existed.
    if (!m_ended) loop.Run();
    m_loop = nullptr;
    HideNow();
}

void CDialog::HideNow() {
    if (!m_view || !m_view->IsShown()) return;
    m_view->Hide();
    // The toolkit sends the hide when it next looks for events; look now, for
    // drawing only: no input, timer or posted message runs in between.
    if (wxEventLoopBase* active = wxEventLoopBase::GetActive()) {
        active->YieldFor(wxEVT_CATEGORY_UI);
    } else {
        wxGUIEventLoop loop;
        wxEventLoopActivator activate(&loop);
        loop.YieldFor(wxEVT_CATEGORY_UI);
    }
}

void CDialog::SetWindowText(const char* text) {
    if (m_view) m_view->SetTitle(wxString::FromUTF8(text ? text : ""));
}

void CDialog::DragAcceptFiles(wxWindow* view, bool accept) {
    // A present drop target means accepting; nothing is done when the state already matches.
    if (!view || (view->GetDropTarget() != nullptr) == accept) return;
    view->DragAcceptFiles(accept);
}

void CDialog::OnKey(int keyCode, bool control, bool alt, bool shift, bool& handled) {
    const WORD vk = VirtualKeyOf(keyCode);
    // Keys with no virtual-key code, or while the window's own keyboard holder is active, go to
    // the toolkit.
    if (!vk || !WindowHasKeyboard()) return;
    MSG msg;
    msg.hwnd = m_hWnd;
    msg.message = alt ? WM_SYSKEYDOWN : WM_KEYDOWN;
    msg.wParam = vk;
    msg.keyState = static_cast<BYTE>((control ? FCONTROL : 0) | (alt ? FALT : 0) | (shift ? FSHIFT : 0));
    // The accelerator filter gets the first chance; Escape and Return fall back to cancel and OK
    // only when it declines and neither Control nor Alt is held.
    if (CWinApp* app = AfxGetApp()) handled = app->ProcessMessageFilter(0, &msg) != FALSE;
    if (!handled && vk == 0x1B && !control && !alt) {
        OnCancel();  // Escape closes a dialog, as everywhere
        handled = true;
    }
    if (!handled && vk == 0x0D && !control && !alt) {
        OnOK();
        handled = true;
    }
}

// Messages posted to the dialog's handle arrive here; every case but the default answers 0, and
// the default returns OnMessage's result.
LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CLOSE:
            OnCancel();
            return 0;
        case WM_TIMER:
            OnTimer(wParam);
            return 0;
        case WM_COMMAND:
            if (LOWORD(wParam) == kIdCancel) {
                OnCancel();
            } else if (LOWORD(wParam) == kIdOk) {
                OnOK();
            } else {
                OnCommand(LOWORD(wParam));
            }
            return 0;
        default:
            return OnMessage(message, wParam, lParam);
    }
}
