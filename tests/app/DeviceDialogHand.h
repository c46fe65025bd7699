#pragma once
// The operator in the device dialog: opens it with a page's Select button
// and picks a row by its device name, then OK.
#include <gtest/gtest.h>

#include <wx/listctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <chrono>
#include <functional>

#include "DialogDriver.h"
#include "OperatorHand.h"
#include "ui/SelectDeviceDlg.h"

namespace DeviceDialogHand {

// Clicks the first row whose device column starts with the name, then OK.
inline void ChooseRow(wxTopLevelWindow* box, const wxString& name) {
    using namespace DialogDriver;
    auto* list = dynamic_cast<wxListCtrl*>(box->FindWindow(CSelectDeviceDlg::kList));
    ASSERT_NE(list, nullptr);
    long row = -1;
    for (long i = 0; i < list->GetItemCount() && row < 0; ++i)
        if (list->GetItemText(i, 2).StartsWith(name)) row = i;
    ASSERT_GE(row, 0) << "no entry for " << name;
    wxRect rect;
    ASSERT_TRUE(list->GetItemRect(row, rect));
    wxUIActionSimulator sim;
    sim.MouseMove(list->ClientToScreen(wxPoint(rect.x + 30, rect.y + rect.height / 2)));
    Settle();
    sim.MouseClick();
    ASSERT_TRUE(WaitUntil([&] { return list->GetItemState(row, wxLIST_STATE_SELECTED) != 0; }));
    ASSERT_TRUE(OperatorHand::ClickOn(box->FindWindow(1)));
}

// Clicks `select` until the dialog with that caption opens (on a slow
// machine a click may come before the button has seen the pointer arrive,
// and does nothing), then picks the row; `look` sees the open dialog first.
// The dialog is modal: it is driven from a timer while the click waits for it.
inline void ChooseDevice(wxWindow* select, const wxString& caption, const wxString& row,
                         const std::function<void(wxTopLevelWindow*)>& look = {}) {
    using namespace DialogDriver;
    wxTimer driver;
    bool opened = false;
    driver.Bind(wxEVT_TIMER, [&driver, &opened, caption, row, look](wxTimerEvent&) {
        wxTopLevelWindow* box = OperatorHand::FindTopLevel(caption);
        if (!box || !box->IsShownOnScreen()) return;
        driver.Stop();
        opened = true;
        Settle();
        box->Raise();
        if (look) look(box);
        ChooseRow(box, row);
    });
    driver.Start(100);
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    while (!opened && Clock::now() < deadline) {
        ASSERT_TRUE(OperatorHand::ClickOn(select));
        WaitUntil([&] { return opened; }, std::chrono::seconds(5));
    }
    ASSERT_TRUE(opened) << "no dialog \"" << caption << "\"";
}

}  // namespace DeviceDialogHand
