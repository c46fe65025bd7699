/*
 * Hosts the ISDN and IP pages as two tabs of one notebook. CreatePages allocates the pages and
 * picks the starting tab. BuildView creates the pages' panels from the settings. OnOK first checks
 * the IP page and writes both pages only if that check passes; otherwise the dialog stays open on
 * the IP tab.
 */
#include "ui/AnswerSettingsDlg.h"

#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/toplevel.h>

#include <new>

#include "common/Settings.h"
#include "ui/AnswerIpPage.h"
#include "ui/AnswerIsdnPage.h"
#include "ui/Resources.h"
#include "ui/framework/MessageBox.h"

namespace {
// Lines of the dialog's section.
namespace Line {
constexpr int kTitle = 0;
constexpr int kIsdnTab = 1;
constexpr int kIpTab = 2;
}  // namespace Line
}  // namespace

CAnswerSettingsDlg::CAnswerSettingsDlg() : CStandardDialog(119, 8) {}
CAnswerSettingsDlg::~CAnswerSettingsDlg() = default;

int CAnswerSettingsDlg::CreatePages(int start) {
    // The nothrow allocation leaves a null page on failure, which the return value reports as 0.
    m_isdn.reset(new (std::nothrow) CAnswerIsdnPage);
    m_ip.reset(new (std::nothrow) CAnswerIpPage);
    // Any start value other than 1 selects the ISDN tab.
    m_start = start == 1 ? 1 : 0;
    return m_isdn && m_ip ? 1 : 0;
}

void CAnswerSettingsDlg::BuildView(wxTopLevelWindow& view) {
    // Covers BuildView being reached without CreatePages; the pages are then made with the current
    // m_start.
    if (!m_isdn || !m_ip) CreatePages(m_start);
    view.SetTitle(Text(Line::kTitle, "Answer Settings"));
    PaintBackground(view);
    const CSettings settings;
    auto* top = new wxBoxSizer(wxVERTICAL);
    m_tabs = new wxNotebook(&view, kTabs);
    m_tabs->AddPage(m_isdn->Create(m_tabs, m_translator, settings), Text(Line::kIsdnTab, "ISDN"));
    m_tabs->AddPage(m_ip->Create(m_tabs, m_translator, settings), Text(Line::kIpTab, "Network / IP"));
    m_tabs->SetSelection(static_cast<size_t>(m_start));
    top->Add(m_tabs, 1, wxEXPAND | wxALL, 10);
    AddOkCancelRow(view, *top);
    view.SetSizerAndFit(top);
    view.CentreOnScreen();
}

void CAnswerSettingsDlg::OnOK() {
    const CAnswerIpLogic::Result check = m_ip->Validate();
    if (check != CAnswerIpLogic::kOk) {
        // Index 1 is the IP tab, the second page added in BuildView.
        m_tabs->SetSelection(1);
        const char* text = check == CAnswerIpLogic::kNeedCodingRate ? "Please select a coding rate"
                                                                     : "Please select a samplerate";
        AfxMessageBox(GetSafeHwnd(), text, kProductName, MB_OK);
        return;
    }
    const CSettings settings;
    // The IP page is written before the ISDN page.
    m_ip->Apply(settings);
    m_isdn->Apply(settings);
    EndDialog(IDOK);
}
