// A call that lands on a page while the operator looks at another one, on the
// real program with its real engine against a second running station: a call
// answered, and a call placed through the window's own remote control. The
// window turns to the call's page, which stays usable for the whole call (its
// Stop, its sliders) while the other pages are locked; the operator ends the
// call with a click on Stop and then adds a destination through Add on the
// same page, and the other pages open again. One case per page kind: Network /
// IP, ISDN through the simulated exchange, and a multicast receiver.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <wx/radiobut.h>
#include <wx/slider.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "DialogDriver.h"
#include "MainWindowInChild.h"
#include "OperatorHand.h"
#include "RipWatcher.h"
#include "StationFolders.h"
#include "StationProcess.h"
#include "XDisplay.h"
#include "common/Phonebook.h"
#include "ui/MainDlg.h"
#include "ui/destinations/MulticastDestinationLogic.h"
#include "ui/destinations/NetworkDestinationLogic.h"
#include "ui/pages/PageTraits.h"
#include "ui/pages/PhonebookPage.h"
#include "support/NetNamespace.h"
#include "support/StationIni.h"
#include "support/ToolsOnPath.h"

namespace fs = std::filesystem;
using namespace OperatorHand;
using DialogDriver::Screenshot;
using DialogDriver::WaitUntil;

namespace {

constexpr auto kPatience = std::chrono::seconds(120);
constexpr int kIsdn = 32, kNetwork = 16, kMulticast = 128;

// A control application (rip_place_call.py) asking the station on that
// remote-control address to place one call; `netns` runs it in a namespace.
pid_t PlaceCall(const std::string& rip, const std::string& arguments, const std::string& netns = "") {
    const std::string script = std::string(VELMORA_SOURCE_DIR) + "/tests/app/rip_place_call.py";
    const std::string cmd =
        "exec " + (netns.empty() ? std::string() : "ip netns exec " + netns + " ") + "python3 '" + script + "' " + rip +
        " " + arguments;
    return SpawnIn(fs::temp_directory_path(), {}, {"/bin/sh", "-c", cmd});
}

// The control application's verdict: 0 when it saw its call up and ended.
int ScriptResult(pid_t script) {
    const int status = WaitForChild(script, std::chrono::seconds(60));
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The station's remote control reports idle (and `shown` holds); the watcher
// then lets go, since the station serves one control application at a time.
bool StationUp(int rip, const std::function<bool()>& shown = [] { return true; }) {
    CRipWatcher watch(rip);
    return WaitUntil([&] { return watch.Poll() && watch.Saw(16) && shown(); }, kPatience);
}

bool IsEnabledSlider(CPhonebookPage* page, int id) {
    auto* slider = dynamic_cast<wxSlider*>(page->Control(id));
    return slider && slider->IsEnabled();
}

// What the operator adds through the page's Add button once the call is over.
using AddSteps = std::function<void(CDialogSteps&, CDestinationDlg*&, const std::string& name)>;

// The call came to the window while another page showed: the sheet shows the
// call's page, usable with its Stop and its output slider, every other page
// locked. The operator clicks Stop; then every page opens again and Add on
// the same page adds `name`.
void StopThenAdd(CMainDlg& dlg, int kind, const std::string& shot, const wxString& caption, const AddSteps& fill,
                 const std::string& name) {
    wxTopLevelWindow* frame = dlg.Window();
    ASSERT_TRUE(WaitUntil([&] { return dlg.Logic().CallState() == 50; }, kPatience))
        << "the window's call state " << dlg.Logic().CallState();
    EXPECT_EQ(dlg.ActivePageKind(), kind);
    CPhonebookPage* page = dlg.PhonebookPage(kind);
    const PageTraits& t = page->Logic().Traits();
    wxWindow* stop = page->Control(t.connect);
    EXPECT_TRUE(page->IsEnabled());
    EXPECT_TRUE(WaitUntil([&] { return stop->IsEnabled(); }, kPatience)) << "Stop is dead during the call";
    EXPECT_TRUE(IsEnabledSlider(page, t.outputSlider)) << "the output slider is dead during the call";
    for (int other : {kIsdn, kNetwork, kMulticast}) {
        CPhonebookPage* locked = other == kind ? nullptr : dlg.PhonebookPage(other);
        if (locked) {
            EXPECT_FALSE(locked->IsEnabled()) << "page " << other << " open during the call";
        }
    }
    frame->Raise();
    Screenshot(frame, shot + "-in-call");

    ASSERT_TRUE(ClickOn(stop)) << "the pointer never got over Stop";
    ASSERT_TRUE(WaitUntil([&] { return dlg.Logic().CallState() == 16; }, kPatience))
        << "Stop did not end the call: state " << dlg.Logic().CallState();
    for (int other : {kIsdn, kNetwork, kMulticast}) {
        if (CPhonebookPage* open = dlg.PhonebookPage(other)) {
            EXPECT_TRUE(open->IsEnabled()) << "page " << other << " still locked after the call";
        }
    }
    EXPECT_TRUE(dlg.TabsEnabled());
    wxWindow* add = page->Control(t.add);
    ASSERT_TRUE(WaitUntil([&] { return add->IsEnabled(); }, kPatience)) << "Add is dead after the call";

    CDestinationDlg* box = nullptr;
    CDialogSteps steps(kPatience);
    fill(steps, box, name);
    steps.Add([&box, shot](int&) {
        Screenshot(box, shot + "-add");
        EXPECT_TRUE(ClickOn(box->Control(wxID_OK)));
        return true;
    });
    ASSERT_TRUE(AddThroughDialog(add, caption, steps, box, kPatience)) << "the dialog never closed";
    EXPECT_NE(dlg.Phonebook().FindEntry(name.c_str(), kind), nullptr) << name;
    Screenshot(frame, shot + "-added");
}

void AddNetwork(CDialogSteps& steps, CDestinationDlg*& box, const std::string& name) {
    using namespace NetworkDestinationControl;
    steps.Add(TypeStep(box, kName, name));
    steps.Add(TypeStep(box, kAddress, "127.0.0.1"));
}

void AddIsdn(CDialogSteps& steps, CDestinationDlg*& box, const std::string& name) {
    constexpr int kDlgName = 2101, kDlgNumber1 = 2104, kDlgG711 = 2110;
    steps.Add(TypeStep(box, kDlgName, name));
    steps.Add(TypeStep(box, kDlgNumber1, "3412"));
    steps.Add(ClickStep(box, kDlgG711, [&box] { return static_cast<wxRadioButton*>(box->Control(kDlgG711))->GetValue(); }));
}

void AddMulticast(CDialogSteps& steps, CDestinationDlg*& box, const std::string& name) {
    using namespace MulticastDestinationControl;
    steps.Add(TypeStep(box, kName, name));
    steps.Add(TypeStep(box, kAddress, "239.255.7.7"));
}

// Shows a page with its View key, as the operator does between the roads.
void ShowPage(CMainDlg& dlg, int key, int kind) {
    ASSERT_TRUE(KeyUntil(dlg.Window(), key, wxMOD_ALT, [&] { return dlg.ActivePageKind() == kind; }, kPatience))
        << "page " << kind << " never showed";
}

}  // namespace

// Station P calls the window over TCP while it shows the ISDN page; then the
// window's own remote control calls P while the ISDN page shows again.
TEST(CallOnAnotherPageTest, NetworkCallAnsweredAndPlacedByRemoteControl) {
    CXDisplay x;
    SKIP_WITHOUT_DISPLAY(x);
    if (!ScriptSourceDir()) GTEST_SKIP() << "python3 not available";
    const int base = 24000 + (getpid() % 3000) * 4;
    const int portW = base, ripW = base + 1, portP = base + 2, ripP = base + 3;
    const fs::path root = StationRoot("otherpage_tcp");
    const fs::path w = StationFolder(root, "w"), p = StationFolder(root, "p");
    std::ofstream(p / "Velmora.Ini") << TcpStationIni(ripP, portP, "Studio P", kAnswersInKind, Placed(0, 560));
    const pid_t stationP = StartStation(p, "Virtual P,tone=440", {{{"VELMORA_MESSAGEBOX_TIMEOUT_MS", "3000"}}, {}});
    ASSERT_TRUE(StationUp(ripP, [&] { return x.FindWindowOf("Velmora", stationP) != 0; })) << "station P never came up";

    CMainDlgHooks hooks;
    hooks.onShown = [&](CMainDlg& dlg) {
        ASSERT_TRUE(WaitShownAndIdle(dlg, kPatience));
        ASSERT_EQ(dlg.ActivePageKind(), kIsdn);
        const pid_t answered = PlaceCall(std::to_string(ripP), "network 127.0.0.1 " + std::to_string(portW));
        StopThenAdd(dlg, kNetwork, "other-page-network-answered", "Network / IP Destination", AddNetwork,
                    "After the answered call");
        EXPECT_EQ(ScriptResult(answered), 0) << "P's control application never saw its call end";

        ShowPage(dlg, '1', kIsdn);
        const pid_t placed = PlaceCall(std::to_string(ripW), "network 127.0.0.1 " + std::to_string(portP));
        StopThenAdd(dlg, kNetwork, "other-page-network-remote", "Network / IP Destination", AddNetwork,
                    "After the remote call");
        EXPECT_EQ(ScriptResult(placed), 0) << "the window's control application never saw its call end";
        dlg.Window()->Close();
    };
    const std::string ini = TcpStationIni(ripW, portW, "Studio W", kAnswersInKind, Placed(0, 0) + "Page=0\n");
    const pid_t window = StartMainWindowInChild(w, ini, hooks, [] {
        setenv("VELMORA_VIRTUAL_AUDIO", "Virtual W,tone=1000", 1);
        return true;
    });
    EXPECT_EQ(WaitForMainWindowChild(window, std::chrono::seconds(500)), 0);
    StopStation(stationP);
    if (!HasFailure()) fs::remove_all(root);
}

// The same on the ISDN page through the simulated exchange, while the
// Network / IP page shows.
TEST(CallOnAnotherPageTest, IsdnCallAnsweredAndPlacedByRemoteControl) {
    CXDisplay x;
    SKIP_WITHOUT_DISPLAY(x);
    if (!ScriptSourceDir()) GTEST_SKIP() << "python3 not available";
    const int base = 27000 + (getpid() % 3000) * 2;
    const int ripW = base, ripP = base + 1;
    const fs::path root = StationRoot("otherpage_isdn");
    const fs::path w = StationFolder(root, "w"), p = StationFolder(root, "p");
    // The window on the first controller (number 3411), P on the second (3412, answering to "12").
    std::ofstream(root / "exchange.conf") << "controller 1 2 3411\ncontroller 2 2 3412\n";
    const pid_t exchange = StartExchangeIn(root);
    ASSERT_GT(exchange, 0) << "the exchange never came up";
    std::ofstream(p / "Velmora.Ini") << IsdnStationIni(ripP, 1, "12", 1, "Studio P", "G711Type=2\n", Placed(0, 560));
    const pid_t stationP = StartIsdnStation(root, p, "Virtual P", 440);
    ASSERT_TRUE(StationUp(ripP)) << "station P never came up";

    CMainDlgHooks hooks;
    hooks.onShown = [&](CMainDlg& dlg) {
        ASSERT_TRUE(WaitShownAndIdle(dlg, kPatience));
        ASSERT_EQ(dlg.ActivePageKind(), kNetwork);
        const pid_t answered = PlaceCall(std::to_string(ripP), "isdn 3411");
        StopThenAdd(dlg, kIsdn, "other-page-isdn-answered", "ISDN Destination", AddIsdn, "After the answered call");
        EXPECT_EQ(ScriptResult(answered), 0) << "P's control application never saw its call end";

        ShowPage(dlg, '2', kNetwork);
        const pid_t placed = PlaceCall(std::to_string(ripW), "isdn 3412");
        StopThenAdd(dlg, kIsdn, "other-page-isdn-remote", "ISDN Destination", AddIsdn, "After the remote call");
        EXPECT_EQ(ScriptResult(placed), 0) << "the window's control application never saw its call end";
        dlg.Window()->Close();
    };
    const std::string ini =
        IsdnStationIni(ripW, 0, "3411", 1, "Studio W", "G711Type=2\n", Placed(0, 0) + "Page=1\n");
    const std::string exchangeSocket = (root / "exchange.sock").string();
    const pid_t window = StartMainWindowInChild(w, ini, hooks, [exchangeSocket] {
        setenv("VELMORA_VIRTUAL_AUDIO", "Virtual W,tone=1000", 1);
        setenv("VELMORA_ISDN_EXCHANGE", exchangeSocket.c_str(), 1);
        return true;
    });
    EXPECT_EQ(WaitForMainWindowChild(window, std::chrono::seconds(500)), 0);
    StopStation(stationP);
    StopChild(exchange, SIGTERM);
    if (!HasFailure()) fs::remove_all(root);
}

// A multicast receiver: the window, in a network of its own, is told by its
// remote control to receive P's group while the ISDN page shows, P sending
// to it; the operator stops it with the page's Stop.
TEST(CallOnAnotherPageTest, MulticastReceiverStartedByRemoteControl) {
    CXDisplay x;
    SKIP_WITHOUT_DISPLAY(x);
    if (!ScriptSourceDir()) GTEST_SKIP() << "python3 not available";
    CTestNetwork net("pwx");
    if (!net.IsUp()) GTEST_SKIP() << net.Why();
    const int rip = 4700;  // each station has a network of its own
    const std::string group = "239.255.7.7", port = "5005";
    const fs::path root = StationRoot("otherpage_multicast");
    const fs::path w = StationFolder(root, "w"), p = StationFolder(root, "p");
    std::ofstream(p / "Velmora.Ini") << "[ARIP]\nPortNumber=" << rip << "\n" << StationIni("Studio P", Placed(0, 560));
    StationEnv env;
    env.extra = {{"VELMORA_MESSAGEBOX_TIMEOUT_MS", "3000"}};
    env.enter = [&net] { return (new CNamespaceScope(net, 'p'))->IsIn(); };
    const pid_t stationP = StartStation(p, "Virtual P,tone=1000,level=0.25", env);
    const pid_t sender = PlaceCall(net.AddressText('p') + ":" + std::to_string(rip),
                                   "--up-only multicast " + group + " " + port + " sender", net.Name('x'));

    CMainDlgHooks hooks;
    hooks.onShown = [&](CMainDlg& dlg) {
        ASSERT_TRUE(WaitShownAndIdle(dlg, kPatience));
        ASSERT_EQ(dlg.ActivePageKind(), kIsdn);
        const pid_t placed = PlaceCall(net.AddressText('w') + ":" + std::to_string(rip),
                                       "multicast " + group + " " + port + " receiver", net.Name('x'));
        StopThenAdd(dlg, kMulticast, "other-page-multicast-remote", "Multicast Destination", AddMulticast,
                    "After the received group");
        EXPECT_EQ(ScriptResult(placed), 0) << "the window's control application never saw its receiving end";
        dlg.Window()->Close();
    };
    const std::string ini = "[ARIP]\nPortNumber=" + std::to_string(rip) + "\n" +
                            StationIni("Studio W", Placed(0, 0) + "Page=0\n");
    const pid_t window = StartMainWindowInChild(w, ini, hooks, [&net] {
        setenv("VELMORA_VIRTUAL_AUDIO", "Virtual W,tone=440", 1);
        return (new CNamespaceScope(net, 'w'))->IsIn();
    });
    EXPECT_EQ(WaitForMainWindowChild(window, std::chrono::seconds(500)), 0);
    StopChild(sender, SIGKILL);
    StopStation(stationP);
    if (!HasFailure()) fs::remove_all(root);
}
