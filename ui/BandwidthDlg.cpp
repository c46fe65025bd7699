/*
 * Shows a warning that the connection's bandwidth is below what the chosen audio needs. It lists
 * the needed and provided figures from CBandwidthLogic and offers three answers as buttons. The
 * dialog also ends on a timeout, or on an answer polled from m_rip when that is set. Every path
 * goes through Finish, which keeps only the first answer, stops both timers and closes the dialog.
 */
#include "ui/BandwidthDlg.h"

#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>

#include "platform/MessageBoxCodes.h"
#include "ui/HoverButton.h"

namespace {
// Lines of the dialog's section.
namespace Line {
constexpr int kTitle = 0;
constexpr int kIntro = 1;
constexpr int kNeed = 2;
constexpr int kOverhead = 3;
constexpr int kProvided = 4;
constexpr int kOptions = 5;
constexpr int kContinue = 6;
constexpr int kContinueText = 7;
constexpr int kTestAgain = 8;
constexpr int kTestAgainText = 9;
constexpr int kDisconnect = 10;
constexpr int kDisconnectText = 11;
}  // namespace Line

// Distinct ids so OnTimer can tell the timeout from the remote poll.
constexpr UINT_PTR kTimeoutTimer = 101;
constexpr UINT_PTR kPollTimer = 104;
// Wrap width of the intro text.
constexpr int kWrap = 460;
}  // namespace

void CBandwidthDlg::SetFigures(int limit, int receive, int send) {
    m_logic.SetFigures(limit, receive, send);
    // When m_rip is set, the limit and the logic's measured value are also sent to it.
    if (m_rip) m_rip->SendBandwidthInfo(limit, m_logic.Measured());
}

void CBandwidthDlg::BuildView(wxTopLevelWindow& view) {
    view.SetTitle(Text(Line::kTitle, "Unsufficient Bandwidth on connection"));
    PaintBackground(view);
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(
        AddText(
            &view, kIntro,
            Text(Line::kIntro,
                 "The bandwidth provided by the connection is not sufficent for the type of audio selected "
                 "for this transmission:"),
            kWrap),
        0, wxALL, 14);
    auto* figures = new wxFlexGridSizer(2, 6, 16);
    figures->Add(AddText(&view, kNeedLabel, Text(Line::kNeed, "Your audio needs:"), 0));
    // The overhead suffix goes to NeedText as raw translated UTF-8, and the full sentence is
    // converted afterwards.
    auto* need = AddText(
        &view, kNeed,
        wxString::FromUTF8(m_logic.NeedText(m_translator.GetText(Line::kOverhead, "incl protocol overhead"))),
        0);
    need->SetFont(need->GetFont().Bold());
    figures->Add(need);
    figures->Add(AddText(&view, kProvidedLabel, Text(Line::kProvided, "The connection provides:"), 0));
    auto* provided = AddText(&view, kProvided, wxString::FromUTF8(m_logic.ProvidedText()), 0);
    provided->SetFont(provided->GetFont().Bold());
    figures->Add(provided);
    top->Add(figures, 0, wxLEFT | wxRIGHT | wxBOTTOM, 14);
    top->Add(AddText(&view, kOptions, Text(Line::kOptions, "You now have the following options:"), 0), 0,
             wxLEFT | wxRIGHT | wxBOTTOM, 14);
    auto* choices = new wxFlexGridSizer(2, 8, 12);
    // One option row: button id, caption line, text id, text line, English defaults, and the
    // answer the button gives.
    struct Row {
        int button, caption, text, textLine;
        const char* captionDefault;
        const char* textDefault;
        CBandwidthLogic::Answer answer;
    };
    const Row rows[] = {
        {kContinue, Line::kContinue, kContinueText, Line::kContinueText, "Continue",
         "- Ignore this warning and continue with current settings.", CBandwidthLogic::kContinue},
        {kTestAgain, Line::kTestAgain, kTestAgainText, Line::kTestAgainText, "Test again",
         "- Test the connection bandwidth again.", CBandwidthLogic::kTestAgain},
        {kDisconnect, Line::kDisconnect, kDisconnectText, Line::kDisconnectText, "Disconnect",
         "- Disconnect to select a more suitable audio setting.", CBandwidthLogic::kDisconnect},
    };
    for (const Row& row : rows) {
        auto* button = AddButton(&view, row.button, Text(row.caption, row.captionDefault));
        const CBandwidthLogic::Answer answer = row.answer;
        // Each button captures its own answer by value and ends the dialog through Finish.
        button->Bind(wxEVT_BUTTON, [this, answer](wxCommandEvent&) { Finish(answer); });
        choices->Add(button);
        choices->Add(AddText(&view, row.text, Text(row.textLine, row.textDefault), 320), 0, wxALIGN_CENTER_VERTICAL);
    }
    top->Add(choices, 0, wxLEFT | wxRIGHT | wxBOTTOM, 14);
    view.SetSizerAndFit(top);
    view.CentreOnParent();
}

BOOL CBandwidthDlg::OnInitDialog() {
    // The timeout is always armed; the poll runs only when m_rip is set.
    SetTimer(GetSafeHwnd(), kTimeoutTimer, CBandwidthLogic::kTimeoutMs);
    if (m_rip) SetTimer(GetSafeHwnd(), kPollTimer, CBandwidthLogic::kPollMs);
    return TRUE;
}

void CBandwidthDlg::OnTimer(UINT_PTR id) {
    if (id == kTimeoutTimer) {
        // When nobody answers in time, the dialog ends as a disconnect.
        Finish(CBandwidthLogic::kDisconnect);
    } else if (id == kPollTimer && m_rip) {
        const CBandwidthLogic::Answer answer = CBandwidthLogic::FromRemote(m_rip->PollBandwidthAnswer());
        // kNone means the remote side has not answered yet, so polling carries on.
        if (answer != CBandwidthLogic::kNone) Finish(answer);
    }
}

void CBandwidthDlg::Finish(CBandwidthLogic::Answer answer) {
    // Ignores any answer after the first, for example a click that arrives after the timeout has
    // already fired.
    if (m_answer != CBandwidthLogic::kNone) return;
    KillTimer(GetSafeHwnd(), kPollTimer);
    KillTimer(GetSafeHwnd(), kTimeoutTimer);
    m_answer = answer;
    // A disconnect ends the dialog with IDCANCEL; continue and test again end it with IDOK.
    EndDialog(answer == CBandwidthLogic::kDisconnect ? IDCANCEL : IDOK);
}
