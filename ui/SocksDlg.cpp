/*
 * Lays out the SOCKS proxy form, fills it from a CSocksLogic loaded from the settings, and keeps
 * the logic and the controls in step. Read copies every control into the logic. Show reads first
 * and then enables controls from the logic's Controls(), so each checkbox or radio change works
 * out the enabling again. OnOK reads, asks the logic to check and store into a fresh CSettings,
 * and on a refusal shows that line's message and focuses the refused field.
 */
#include "ui/SocksDlg.h"

#include <wx/sizer.h>
#include <wx/toplevel.h>

#include "common/Settings.h"
#include "ui/SettingsControls.h"
#include "ui/framework/MessageBox.h"

using namespace SettingsControls;
using namespace SocksControl;

namespace {
// Lines of the dialog's section.
namespace Line {
constexpr int kTitle = 0;
constexpr int kIntro = 1;
constexpr int kUseProxy = 3;
constexpr int kVersion = 4;
constexpr int kVersion4 = 5;
constexpr int kVersion5 = 6;
constexpr int kAddress = 7;
constexpr int kPort = 10;
constexpr int kNeedLogin = 13;
constexpr int kUser = 15;
constexpr int kPassword = 16;
}  // namespace Line
}  // namespace

void CSocksDlg::BuildView(wxTopLevelWindow& view) {
    const DialogColours& c = m_colours;
    view.SetTitle(Text(Line::kTitle, "Network proxy / SOCKS settings"));
    PaintBackground(view);
    // The logic is loaded before any control is built, because the controls are filled from it
    // further down.
    m_logic.Load(CSettings());
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(Label(&view, kIntro,
                   Text(Line::kIntro,
                        "A SOCKS proxy server carries the Network / IP connections through a firewall."),
                   c.otherText, 420),
             0, wxALL, 10);
    m_use = Check(&view, kUseProxy, Text(Line::kUseProxy, "Use SOCKS Proxy server support"), c.otherText);
    top->Add(m_use, 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);
    auto* versions = new wxBoxSizer(wxHORIZONTAL);
    versions->Add(Label(&view, kVersionLabel, Text(Line::kVersion, "Version:"), c.buttonText), 0,
                  wxALIGN_CENTER_VERTICAL | wxRIGHT, 10);
    m_v4 = Radio(&view, kVersion4, Text(Line::kVersion4, "SOCKS version 4"), c.otherText, true);
    m_v5 = Radio(&view, kVersion5, Text(Line::kVersion5, "SOCKS version 5"), c.otherText);
    versions->Add(m_v4, 0, wxRIGHT, 16);
    versions->Add(m_v5);
    top->Add(versions, 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);
    auto* server = new wxFlexGridSizer(2, 6, 10);
    // The edits' lengths come from the logic's limits, so typed text cannot be longer than the
    // logic accepts.
    m_address = Edit(&view, kAddress, c, CSocksLogic::kAddressLength, 260);
    m_port = Edit(&view, kPort, c, CSocksLogic::kPortLength, 80);
    server->Add(Label(&view, kAddressLabel, Text(Line::kAddress, "Address:"), c.buttonText), 0,
                wxALIGN_CENTER_VERTICAL);
    server->Add(m_address);
    server->Add(Label(&view, kPortLabel, Text(Line::kPort, "Port:"), c.buttonText), 0,
                wxALIGN_CENTER_VERTICAL);
    server->Add(m_port);
    top->Add(server, 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);
    m_login = Check(&view, kNeedLogin,
                    Text(Line::kNeedLogin, "Yes, the SOCKS 5 proxy server needs a password."), c.otherText);
    top->Add(m_login, 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);
    auto* login = new wxFlexGridSizer(2, 6, 10);
    m_user = Edit(&view, kUser, c, CSocksLogic::kLoginLength, 160);
    m_password = Edit(&view, kPassword, c, CSocksLogic::kLoginLength, 160, wxTE_PASSWORD);
    login->Add(Label(&view, kUserLabel, Text(Line::kUser, "Username:"), c.otherText), 0,
               wxALIGN_CENTER_VERTICAL);
    login->Add(m_user);
    login->Add(Label(&view, kPasswordLabel, Text(Line::kPassword, "Password:"), c.otherText), 0,
               wxALIGN_CENTER_VERTICAL);
    login->Add(m_password);
    top->Add(login, 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);

    m_use->SetValue(m_logic.UseProxy());
    (m_logic.Version() == 4 ? m_v4 : m_v5)->SetValue(true);
    // ChangeValue sets the text without sending a text event.
    m_address->ChangeValue(wxString::FromUTF8(m_logic.Address()));
    m_port->ChangeValue(wxString::FromUTF8(m_logic.Port()));
    m_login->SetValue(m_logic.NeedLogin());
    m_user->ChangeValue(wxString::FromUTF8(m_logic.Username()));
    m_password->ChangeValue(wxString::FromUTF8(m_logic.Password()));
    // Only the checkboxes and radios run Show again; typing in an edit does not change which
    // controls are enabled.
    for (wxWindow* w : std::initializer_list<wxWindow*>{m_use, m_login})
        w->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { Show(); });
    for (wxWindow* w : std::initializer_list<wxWindow*>{m_v4, m_v5})
        w->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { Show(); });

    AddOkCancelRow(view, *top);
    view.SetSizerAndFit(top);
    view.CentreOnScreen();
    // Applies the enabling for the loaded values; the Read inside it sees only values just copied
    // from the logic.
    Show();
}

void CSocksDlg::Read() {
    // The logic gets every field's value, whether the field is enabled or not.
    m_logic.SetUseProxy(m_use->GetValue());
    // The version 5 radio is read only through this: any state other than v4 checked means 5.
    m_logic.SetVersion(m_v4->GetValue() ? 4 : 5);
    m_logic.SetAddress(m_address->GetValue().utf8_string());
    m_logic.SetPort(m_port->GetValue().utf8_string());
    m_logic.SetNeedLogin(m_login->GetValue());
    m_logic.SetUsername(m_user->GetValue().utf8_string());
    m_logic.SetPassword(m_password->GetValue().utf8_string());
}

void CSocksDlg::Show() {
    Read();
    // Unused fields are disabled, not hidden.
    const CSocksLogic::Enabling e = m_logic.Controls();
    m_v4->Enable(e.version);
    m_v5->Enable(e.version);
    m_address->Enable(e.address);
    m_port->Enable(e.port);
    m_login->Enable(e.login);
    m_user->Enable(e.credentials);
    m_password->Enable(e.credentials);
}

void CSocksDlg::OnOK() {
    Read();
    const CSocksLogic::Check check = m_logic.Store(CSettings());
    // A line of 0 means the logic refused no field, and the dialog closes with IDOK.
    if (check.line == 0) {
        EndDialog(IDOK);
        return;
    }
    static const char* const kTexts[] = {"Please specify the address of the SOCKS proxy server",
                                         "Please specify the port of the SOCKS proxy server",
                                         "Please specify a username for the SOCKS5 proxy server"};
    const std::string text = m_translator.GetText(check.line, kTexts[check.line - 17]);
    const std::string caption =
        m_translator.GetSectionText(CTranslator::kErrorSection, CTranslator::kErrorCaptionLine, "Error...");
    AfxMessageBox(GetSafeHwnd(), text.c_str(), caption.c_str(), MB_ICONERROR | MB_SETFOREGROUND);
    // An address refusal focuses the address edit, a port refusal the port edit, and any other
    // refusal the username edit.
    wxTextCtrl* field = check.field == CSocksLogic::kAddress ? m_address
                        : check.field == CSocksLogic::kPort  ? m_port
                                                             : m_user;
    field->SetFocus();
}
