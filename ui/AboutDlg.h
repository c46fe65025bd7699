#pragma once
// Help "About...": the program's name, version and build date, and its web address.
#include "ui/StandardDialog.h"

class CAboutDlg : public CStandardDialog {
public:
    static constexpr int kVersion = 1103, kWebsite = 1102;

    CAboutDlg() : CStandardDialog(112, 0) {}

protected:
    void BuildView(wxTopLevelWindow& view) override;
};
