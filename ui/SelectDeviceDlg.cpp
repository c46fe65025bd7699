/*
 * Shows the device chooser as a wx dialog over CSelectDeviceLogic, which owns the entries, the
 * selection and the storing. Choose hands a system device source and the settings to the logic,
 * picks the direction and runs the dialog modally. BuildView lays out a three-column list, a
 * Properties button and OK/Cancel, then calls Fill. Fill copies the logic's entries into rows in
 * the same order, so a row index is an entry index for Select. Selecting a row updates the logic
 * and the Properties button, and activating a row selects it and runs OK.
 */
#include "ui/SelectDeviceDlg.h"

#include <wx/dcclient.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include "common/Settings.h"
#include "platform/MessageBoxCodes.h"
#include "ui/HoverButton.h"
#include "ui/SystemDeviceSource.h"

namespace {
// Lines of the dialog's section.
namespace Line {
constexpr int kProperties = 0;
constexpr int kInputTitle = 1;
constexpr int kOutputTitle = 2;
}  // namespace Line
constexpr int kDeviceColumnWidth = 560;
constexpr int kListWidth = 90 + 70 + kDeviceColumnWidth + 30;  // the columns and a scroll bar
}  // namespace

// The source and settings stay on this stack frame for the whole modal run, which the logic needs
// because it keeps references to both; the result is DoModal's.
int CSelectDeviceDlg::Choose(int direction, const DialogColours& colours) {
    CSystemDeviceSource source;
    const CSettings settings;
    CSelectDeviceDlg dialog(source, settings);
    dialog.SetColours(colours);
    // Any direction other than kInput opens the playback list.
    if (direction == CSelectDeviceLogic::kInput) {
        dialog.SetInputMode();
    } else {
        dialog.SetOutputMode();
    }
    return dialog.DoModal();
}

CSelectDeviceDlg::CSelectDeviceDlg(CDeviceSource& source, const CSettings& settings)
    : CStandardDialog(109, 11), m_logic(source, settings) {}

void CSelectDeviceDlg::BuildView(wxTopLevelWindow& view) {
    const bool input = m_logic.Direction() == CSelectDeviceLogic::kInput;
    view.SetTitle(input ? Text(Line::kInputTitle, "Please select the input device")
                        : Text(Line::kOutputTitle, "Please select the playback device"));
    PaintBackground(view);
    // Nearly white at the left edge, the plain background at the right.
    view.Bind(wxEVT_PAINT, [this, &view](wxPaintEvent&) {
        wxPaintDC dc(&view);
        dc.GradientFillLinear(view.GetClientRect(), *wxWHITE, WxColour(m_colours.background), wxRIGHT);
    });
    auto* top = new wxBoxSizer(wxVERTICAL);
    // Wide enough for ALSA's descriptions of its devices.
    m_list = new wxListCtrl(&view, kList, wxDefaultPosition, wxSize(kListWidth, 260),
                            wxLC_REPORT | wxLC_SINGLE_SEL | wxBORDER_SUNKEN);
    m_list->SetForegroundColour(WxColour(m_colours.buttonText));
    m_list->SetBackgroundColour(WxColour(m_colours.face));
    m_list->AppendColumn("Interface", wxLIST_FORMAT_LEFT, 90);
    m_list->AppendColumn("Channels", wxLIST_FORMAT_LEFT, 70);
    m_list->AppendColumn("Device", wxLIST_FORMAT_LEFT, kDeviceColumnWidth);
    top->Add(m_list, 1, wxEXPAND | wxALL, 10);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    CHoverButton* properties = AddButton(&view, kProperties, Text(Line::kProperties, "Properties"));
    // GetBaseFont drops bold and italic, so the button text is plain.
    properties->SetFont(properties->GetFont().GetBaseFont());
    m_properties = properties;
    buttons->Add(properties);
    buttons->AddStretchSpacer();
    AddOkCancel(view, *buttons);
    top->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
    properties->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ShowProperties(); });
    // The button's state is read from the logic after Select, and Refresh(false) repaints it
    // without erasing the background.
    m_list->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent& e) {
        m_logic.Select(static_cast<int>(e.GetIndex()));
        const std::string hint = m_logic.PropertiesHint();
        m_properties->Enable(m_logic.PropertiesEnabled());
        m_properties->SetToolTip(wxString::FromUTF8(hint));
        m_properties->Refresh(false);
    });
    m_list->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& e) {
        // Selecting first makes OK store the activated row even when no selection event came
        // before it.
        m_logic.Select(static_cast<int>(e.GetIndex()));
        OnOK();
    });
    view.SetSizerAndFit(top);
    view.CentreOnScreen();
    Fill();
}

void CSelectDeviceDlg::Fill() {
    // The busy cursor covers device enumeration in the logic's Fill, which also resets the
    // selection to the stored choice.
    wxBusyCursor wait;
    m_logic.Fill();
    m_list->DeleteAllItems();
    long row = 0;
    for (const DeviceEntry& entry : m_logic.Entries()) {
        const std::vector<std::string> columns = CSelectDeviceLogic::DisplayColumns(entry);
        // Column 0 is the item itself; the other columns can only be set once the row exists.
        m_list->InsertItem(row, wxString::FromUTF8(columns[0]));
        for (size_t c = 1; c < columns.size(); ++c)
            m_list->SetItem(row, static_cast<int>(c), wxString::FromUTF8(columns[c]));
        ++row;
    }
    // A name longer than the column widens it; the list then scrolls sideways.
    m_list->SetColumnWidth(2, wxLIST_AUTOSIZE);
    if (m_list->GetColumnWidth(2) < kDeviceColumnWidth) m_list->SetColumnWidth(2, kDeviceColumnWidth);
    const int selection = m_logic.Selection();
    // The selection is -1 when no entry matched the stored choice; then no row is selected and
    // Properties follows the logic's disabled state.
    if (selection >= 0) {
        m_list->SetItemState(selection, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                             wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
        m_list->EnsureVisible(selection);
    }
    m_properties->Enable(m_logic.PropertiesEnabled());
    m_properties->SetToolTip(wxString::FromUTF8(m_logic.PropertiesHint()));
}

void CSelectDeviceDlg::ShowProperties() {
    if (!m_logic.PropertiesEnabled()) return;
    wxBusyCursor wait;
    m_logic.ShowProperties();
    // The logic has already refilled after the panel; the rows are rebuilt here from the new
    // entries, which fills the logic a second time.
    Fill();
}

void CSelectDeviceDlg::OnOK() {
    // On false nothing was written and the dialog stays open.
    if (m_logic.Store()) EndDialog(IDOK);
}
