// The device chosen in the device dialog is the one the next call uses:
// station B, the real program in this test's child, records from its
// virtual WAVE device (a 440 Hz tone) until the operator picks the virtual
// ASIO driver (880 Hz) in the dialog its page's Select button opens; station A then calls B and must
// hear 880 Hz.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "DeviceDialogHand.h"
#include "DialogDriver.h"
#include "MainWindowInChild.h"
#include "OperatorHand.h"
#include "StationFolders.h"
#include "StationProcess.h"
#include "PlayedTone.h"
#include "XDisplay.h"
#include "audio/ToneAnalysis.h"
#include "common/MainWindowMessages.h"
#include "common/Settings.h"
#include "ui/CodecApp.h"
#include "ui/MainDlg.h"
#include "ui/SelectDeviceDlg.h"
#include "ui/StatusPanel.h"
#include "ui/pages/PageTraits.h"
#include "ui/pages/PhonebookPage.h"
#include "ui/framework/WinApp.h"
#include "support/ToolsOnPath.h"
#include "support/PollUntil.h"
#include "support/StationIni.h"

namespace fs = std::filesystem;
using namespace DialogDriver;

namespace {

constexpr char kAsioName[] = "Virtual Asio B";
constexpr char kEndpointName[] = "Virtual Desk B";

// What the operator picks in B's input dialog, the name the page must show
// for it at once, and the picture taken then.
struct Choice {
    std::string row;
    std::string shown;
    std::string screenshot;
};

pid_t StartStationB(const fs::path& dir, const Choice& choice) {
    const pid_t child = fork();
    if (child != 0) return child;
    if (chdir(dir.c_str()) != 0) _exit(97);
    setenv("VELMORA_VIRTUAL_AUDIO", "Virtual B,tone=440", 1);
    setenv("VELMORA_VIRTUAL_ASIO", (std::string(kAsioName) + ",tone=880").c_str(), 1);
    setenv("VELMORA_VIRTUAL_ENDPOINTS", (std::string(kEndpointName) + ",tone=660,level=0.5").c_str(), 1);
    setenv("PULSE_SERVER", "none", 1);  // the virtual endpoint alone
    setenv("VELMORA_REGISTRY_FILE", (dir / "registry").c_str(), 1);
    setenv("VELMORA_MESSAGEBOX_TIMEOUT_MS", "3000", 1);
    CMainDlgHooks hooks;
    hooks.onShown = [choice](CMainDlg& dlg) {
        ASSERT_TRUE(WaitUntil([&] { return dlg.Window()->IsShownOnScreen(); }, std::chrono::seconds(120)));
        const int kind = dlg.ActivePageKind();
        wxWindow* select = dlg.PhonebookPage(kind)->Control(PageTraitsOf(kind).selectInput);
        auto* inputName = static_cast<CStatusPanel*>(dlg.PhonebookPage(kind)->Control(PageTraitsOf(kind).inputName));
        ASSERT_TRUE(WaitUntil([&] { return inputName->Text().StartsWith("Virtual B"); }))
            << "the page shows " << inputName->Text();
        Settle();
        Screenshot(dlg.Window(), "device-names-wave-before-choice");
        DeviceDialogHand::ChooseDevice(select, "Please select the input device",
                                       wxString::FromUTF8(choice.row));
        // The choice shows at once, with no restart.
        ASSERT_TRUE(WaitUntil([&] { return inputName->Text() == wxString::FromUTF8(choice.shown); },
                              std::chrono::seconds(60)))
            << "the page shows " << inputName->Text();
        Settle();
        Screenshot(dlg.Window(), choice.screenshot);
    };
    RunProgram(hooks);
    _exit(0);
}



// Station B set up only through the keys the README names for endpoints
// without a sound card: a virtual endpoint in the environment, Interface=3
// and endpoint 0 both ways. Station A calls it; what A played carries B's
// endpoint tone for nearly all of the call.
TEST(DeviceChoiceCallTest, AVirtualEndpointCarriesACall) {
    if (!kPlainBuild) GTEST_SKIP() << kPlainBuildOnly;
    const char* source = ScriptSourceDir();
    if (!source) GTEST_SKIP() << "python3 not available";
    const int base = 40000 + (getpid() % 1000) * 10;
    const int ripA = base, portA = base + 1, portB = base + 2, ripB = base + 3;
    const fs::path root = StationRoot("endpoint");
    const fs::path a = StationFolder(root, "a"), b = StationFolder(root, "b");
    std::ofstream(a / "Velmora.Ini") << TcpStationIni(ripA, portA, "Studio A");
    std::ofstream(b / "Velmora.Ini") << "[ARIP]\nPortNumber=" << ripB << "\n[TCP]\nPortNumber=" << portB
                                     << "\nAnswerAcceptCalls=1\nAnswerSameSettings=1\n"
                                        "[Main]\nNoSplash=1\nFastCPU=1\nIDString=Studio B\n[Audio]\nInterface=3\n"
                                        "[CoreAudio]\nInput=0\nOutput=0\n";
    StationEnv endpoints;
    endpoints.extra = {{"VELMORA_VIRTUAL_ENDPOINTS", "Virtual Desk,tone=700,level=0.5"}, {"PULSE_SERVER", "none"}};
    const pid_t stationB = StartStation(b, "Virtual B,tone=440", endpoints);
    const pid_t stationA = StartStation(a, "Virtual A,tone=1000,sink=" + (a / "played.raw").string());
    const std::string cmd = std::string("python3 '") + source + "/tests/app/rip_two_stations.py' " +
                            std::to_string(ripA) + " " + std::to_string(portB) + " 1 1536000 48000 20 10 " +
                            std::to_string(ripB);
    const int status = RunControlScript(cmd, {stationA, stationB});
    PollUntil([&] { return fs::exists(a / "played.raw"); }, std::chrono::seconds(10));
    StopStation(stationA);
    StopStation(stationB);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ASSERT_TRUE(fs::exists(a / "played.raw"));
    // The call is held for 10 s once both ends report it up.
    const double seconds = SecondsWithTone(a / "played.raw", 700.0, 0.5 * 32767);
    std::printf("A played B's endpoint tone (700 Hz at half scale) for %.1f s of the 10 s call\n", seconds);
    EXPECT_GE(seconds, 0.8 * 10);
    if (!::testing::Test::HasFailure()) fs::remove_all(root);  // a failure keeps what was played
}

// Station A calls B, whose operator picked an input in the dialog; A must
// hear the chosen input's tone (hz) and not the former WAVE input's.
void CallTheChosenInput(const Choice& choice, int interfaceKind, double hz) {
    CXDisplay x;
    SKIP_WITHOUT_DISPLAY(x);
    const char* source = ScriptSourceDir();
    if (!source) GTEST_SKIP() << "python3 not available";
    const int base = 50000 + (getpid() % 1000) * 10;
    const int ripA = base, portA = base + 1, portB = base + 2, ripB = base + 3;
    const fs::path root = StationRoot("device");
    const fs::path a = StationFolder(root, "a"), b = StationFolder(root, "b");
    std::ofstream(a / "Velmora.Ini") << TcpStationIni(ripA, portA, "Studio A");
    std::ofstream(b / "Velmora.Ini") << TcpStationIni(ripB, portB, "Studio B", kAnswersInKind);
    const fs::path after = fs::path(VELMORA_BINARY_DIR) / "ui-screens" / (choice.screenshot + ".png");
    fs::remove(after);
    const pid_t stationB = StartStationB(b, choice);
    const CSettings settingsB((b / "Velmora.Ini").string());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    PollUntil([&] { return settingsB.GetAudioInterface() == interfaceKind; }, deadline);
    ASSERT_EQ(settingsB.GetAudioInterface(), interfaceKind) << "the device dialog never stored the input";
    // B's page is pictured with its new name before A's window comes up on
    // the same screen.
    PollUntil([&] { return fs::exists(after); }, deadline);
    const pid_t stationA = StartStation(a, "Virtual A,tone=1000,sink=" + (a / "played.raw").string());
    const std::string cmd = std::string("python3 '") + source + "/tests/app/rip_two_stations.py' " +
                            std::to_string(ripA) + " " + std::to_string(portB) + " 32 256000 48000 20 4 " +
                            std::to_string(ripB);
    const int status = std::system(cmd.c_str());
    PollUntil([&] { return fs::exists(a / "played.raw"); }, std::chrono::seconds(10));
    StopStation(stationA);
    StopStation(stationB);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ASSERT_TRUE(fs::exists(a / "played.raw"));
    const double chosen = MedianToneDb(a / "played.raw", hz);
    const double former = MedianToneDb(a / "played.raw", 440.0);
    std::printf("A hears the chosen input at %.0f Hz: %+.2f dB; the former WAVE input at 440 Hz: %+.2f dB\n", hz,
                chosen, former);
    EXPECT_GT(chosen, -3.0);
    EXPECT_LT(former, chosen - 30.0);
    fs::remove_all(root);
}

TEST(DeviceChoiceCallTest, TheChosenInputIsWhatTheFarEndHears) {
    CallTheChosenInput({kAsioName, std::string(kAsioName) + " - In 1", "device-names-asio-after-choice"}, 2, 880.0);
}

// An endpoint chosen while the station runs on WAVE carries the very next
// call, both ways, with no restart.
TEST(DeviceChoiceCallTest, TheChosenEndpointCarriesTheNextCall) {
    CallTheChosenInput({kEndpointName, kEndpointName, "device-names-endpoint-after-choice"}, 3, 660.0);
}

}  // namespace
