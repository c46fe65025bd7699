// The operator's road on the ISDN page under Xvfb, through the simulated
// exchange: the operator adds a destination with the far station's number in
// the ISDN dialog, selects it and dials; the page shows the line, the meter
// moves, Hang up returns both stations to idle, and the entry is in the saved
// phonebook. The test starts and stops the exchange and the far station.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/radiobut.h>
#include <wx/stattext.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "DialogDriver.h"
#include "MainWindowInChild.h"
#include "OperatorHand.h"
#include "RipWatcher.h"
#include "StationFolders.h"
#include "StationProcess.h"
#include "XDisplay.h"
#include "common/Phonebook.h"
#include "ui/LevelMeter.h"
#include "ui/MainDlg.h"
#include "ui/StatusPanel.h"
#include "ui/destinations/DestinationLogic.h"
#include "ui/pages/PhonebookPage.h"
#include "support/StationIni.h"

namespace fs = std::filesystem;
using namespace OperatorHand;
using DialogDriver::Screenshot;
using DialogDriver::WaitUntil;

namespace {

// One patience bounds every wait below; only A's child as a whole gets a longer limit, 400 s at
// 459, so a single stuck wait inside the hook runs out first.
constexpr auto kPatience = std::chrono::seconds(120);
constexpr int kIsdn = 32;
constexpr int kAdd = 2035, kDial = 2016, kLine1 = 2022;
constexpr int kDlgName = 2101, kDlgNumber1 = 2104, kDlgG711 = 2110;

}  // namespace

TEST(IsdnRoadTest, OperatorDialsAFarStationFromTheIsdnPageAndHangsUp) {
    CXDisplay x;
    SKIP_WITHOUT_DISPLAY(x);
    // Two ports per pid slot: A's control port is base and B's base + 1, e.g. pid 12345 gives 345
    // * 2 + 36000 = 36690 and 36691.
    const int base = 36000 + (getpid() % 3000) * 2;
    const fs::path root = StationRoot("isdnroad");
    const fs::path a = StationFolder(root, "a"), b = StationFolder(root, "b");
    // The number typed in the dialog, 3412, is the one controller 2 of this exchange answers.
    std::ofstream(root / "exchange.conf") << "controller 1 2 3411\ncontroller 2 2 3412\n";
    std::ofstream(b / "Velmora.Ini") << IsdnStationIni(base + 1, 1, "12", 1, "Studio B", "G711Type=2\n", Placed(560, 520));
    const std::string socket = (root / "exchange.sock").string();
    // Set in this process before the fork so every child inherits it; it is cleared at 463 once
    // the exchange has stopped.
    setenv("VELMORA_ISDN_EXCHANGE", socket.c_str(), 1);  // for the exchange and both stations

    const pid_t exchange = fork();
    if (exchange == 0) {
        execl(VELMORA_EXCHANGE, VELMORA_EXCHANGE, "--config", (root / "exchange.conf").c_str(),
              static_cast<char*>(nullptr));
        // Reached only if execl fails; the parent then sees no socket and fails at 401.
        _exit(96);
    }
    // The socket file is the only sign here that the exchange is ready, so B starts after it.
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(socket); }, kPatience)) << "the exchange never came up";
    const pid_t stationB = StartStation(b, "Virtual B,tone=440", {{{"VELMORA_MESSAGEBOX_TIMEOUT_MS", "3000"}}, {}});
    CRipWatcher watchB(base + 1);
    // State 16 is also what B must report again after the hang-up at 450.
    ASSERT_TRUE(WaitUntil([&] { return watchB.Poll() && watchB.Saw(16); }, kPatience)) << "station B never came up";

    CMainDlgHooks hooks;
    // Runs in A's process once its main window shows; a failed ASSERT leaves only this lambda, so
    // frame->Close at its end is not reached.
    hooks.onShown = [&watchB](CMainDlg& dlg) {
        wxTopLevelWindow* frame = dlg.Window();
        ASSERT_TRUE(WaitShownAndIdle(dlg, kPatience));
        ASSERT_TRUE(KeyUntil(frame, '1', wxMOD_ALT, [&] { return dlg.ActivePageKind() == kIsdn; }, kPatience));
        CPhonebookPage* page = dlg.PhonebookPage(kIsdn);

        CDestinationDlg* box = nullptr;
        CDialogSteps steps(kPatience);
        // A name longer than the entry's field stops at the field's length.
        const std::string wordy(CDestinationLogic::kNameChars + 8, 'n');
        steps.Add(TypeStep(box, kDlgName, wordy, wordy.substr(0, CDestinationLogic::kNameChars)));
        // Typing again replaces the cut name; the entry is found by this exact name at 427 and
        // 468.
        steps.Add(TypeStep(box, kDlgName, "Line to B"));
        steps.Add(TypeStep(box, kDlgNumber1, "3412"));
        // The step ends only when the radio button reads as checked.
        steps.Add(ClickStep(box, kDlgG711, [&box] { return static_cast<wxRadioButton*>(box->Control(kDlgG711))->GetValue(); }));
        // The last step takes the screenshot, then presses OK; returning true ends the steps.
        steps.Add([&box](int&) {
            Screenshot(box, "dialog-isdn-filled");
            EXPECT_TRUE(ClickOn(box->Control(wxID_OK)));
            return true;
        });
        ASSERT_TRUE(AddThroughDialog(page->Control(kAdd), "ISDN Destination", steps, box, kPatience));
        const PhonebookEntry* added = dlg.Phonebook().FindEntry("Line to B", kIsdn);
        ASSERT_NE(added, nullptr);
        EXPECT_STREQ(added->connection.isdn.number1, "3412");

        // The new entry is selected; Dial.
        wxWindow* dial = page->Control(kDial);
        // The test waits here rather than clicking at once.
        ASSERT_TRUE(WaitUntil([&] { return dial->IsEnabled(); }, kPatience));
        ASSERT_TRUE(ClickOn(dial));
        // A must reach state 50, and B's control port must report the same state at 438.
        ASSERT_TRUE(WaitUntil([&] { return dlg.Logic().CallState() == 50; }, kPatience))
            << "A's call state " << dlg.Logic().CallState();
        EXPECT_EQ(static_cast<CStatusPanel*>(page->Control(kLine1))->Text(), "Line 1: 3412");
        EXPECT_TRUE(WaitUntil([&] { return watchB.Poll() && watchB.LastState() == 50; }, kPatience))
            << "B's last state " << watchB.LastState();
        CLevelMeter* meter = page->Meter();
        EXPECT_TRUE(WaitUntil([&] { return meter->Model().IsActive() && meter->Model().Level(0) > 0; }, kPatience));
        // Add stays disabled for the length of the call and is checked enabled again at 452.
        EXPECT_FALSE(page->Control(kAdd)->IsEnabled());
        frame->Raise();
        Screenshot(frame, "page-isdn-connected");

        // Hang up with the page's own button: both stations idle again.
        ASSERT_TRUE(WaitUntil([&] { return dial->IsEnabled(); }, kPatience));
        // The same control, kDial, is clicked again to hang up the call.
        ASSERT_TRUE(ClickOn(dial));
        ASSERT_TRUE(WaitUntil([&] { return dlg.Logic().CallState() == 16; }, kPatience));
        EXPECT_TRUE(WaitUntil([&] { return watchB.Poll() && watchB.LastState() == 16; }, kPatience))
            << "B's last state " << watchB.LastState();
        EXPECT_TRUE(page->Control(kAdd)->IsEnabled());
        frame->Close();
    };
    // A's audio device is set in the child's environment by this callback, not in its ini.
    const pid_t stationA = StartMainWindowInChild(a, IsdnStationIni(base, 0, "3411", 0, "Studio A", "G711Type=2\n", Placed(0, 0)), hooks, [] {
        setenv("VELMORA_VIRTUAL_AUDIO", "Virtual A,tone=1000", 1);
        return true;
    });
    EXPECT_EQ(WaitForMainWindowChild(stationA, std::chrono::seconds(400)), 0);
    // Teardown runs after A has exited: B first, then the exchange is stopped and reaped.
    StopStation(stationB);
    kill(exchange, SIGTERM);
    waitpid(exchange, nullptr, 0);
    unsetenv("VELMORA_ISDN_EXCHANGE");

    // Reading the file A left behind proves the entry reached disk, not only the open window.
    CPhonebook saved;
    saved.Init((a / "My Phonebook.Pb").c_str());
    ASSERT_TRUE(saved.Load(true));
    const PhonebookEntry* entry = saved.FindEntry("Line to B", kIsdn);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->connection.isdn.number1, "3412");
    // On any failure the folders stay for inspection.
    if (!HasFailure()) fs::remove_all(root);
}
