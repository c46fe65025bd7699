#pragma once
// The SOCKS proxy: a thin view over CSocksLogic. OK checks every field
// before anything is written; a refused field gets the focus and an error
// box, and the dialog stays.
//
// Threads: GUI thread.
#include "ui/SocksLogic.h"
#include "ui/StandardDialog.h"

class wxCheckBox;
class wxRadioButton;
class wxTextCtrl;

// Control ids of the dialog.
namespace SocksControl {
constexpr int kIntro = 5041;
constexpr int kUseProxy = 1413;
constexpr int kVersionLabel = 5042;
constexpr int kVersion4 = 1401;
constexpr int kVersion5 = 1402;
constexpr int kAddressLabel = 5043;
constexpr int kAddress = 1403;
constexpr int kPortLabel = 1408;
constexpr int kPort = 1404;
constexpr int kNeedLogin = 1405;
constexpr int kUserLabel = 1411;
constexpr int kUser = 1406;
constexpr int kPasswordLabel = 1412;
constexpr int kPassword = 1407;
}  // namespace SocksControl

class CSocksDlg : public CStandardDialog {
public:
    static constexpr DialogColours kColours = {0x556644, 0x113311, 0xFFFFDD, 0xBBCCAA};

    CSocksDlg() : CStandardDialog(141, 9) { m_colours = kColours; }

protected:
    void BuildView(wxTopLevelWindow& view) override;
    void OnOK() override;

private:
    void Read();
    void Show();

    CSocksLogic m_logic;
    wxCheckBox* m_use = nullptr;
    wxRadioButton* m_v4 = nullptr;
    wxRadioButton* m_v5 = nullptr;
    wxTextCtrl* m_address = nullptr;
    wxTextCtrl* m_port = nullptr;
    wxCheckBox* m_login = nullptr;
    wxTextCtrl* m_user = nullptr;
    wxTextCtrl* m_password = nullptr;
};
