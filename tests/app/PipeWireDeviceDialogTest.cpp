// The device dialog of the real program on a PipeWire desktop (PipeWire,
// WirePlumber and pipewire-pulse of the test's own, the program started as
// pw-jack starts it, ALSA's `pipewire` device configured): the operator
// clicks the page's Select buttons and each dialog opens; it is pictured in
// ui-screens/: the input dialog (every interface's devices) and, with each
// interface chosen, the playback dialog (that interface's devices).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "MainWindowInChild.h"
#include "StationProcess.h"
#include "XDisplay.h"
#include "support/PipeWireServer.h"
#include "support/PollUntil.h"
#include "support/TempDir.h"
#include "support/ToolsOnPath.h"
#include "ui/MainDlg.h"
#include "ui/pages/PageTraits.h"
#include "ui/pages/PhonebookPage.h"

namespace fs = std::filesystem;

namespace {

const char kIni[] = "[Main]\nNoSplash=1\nFastCPU=1\nXPos=100\nYPos=80\n";

struct Spot {
    int x = 0, y = 0;
};

// Where the page's Select buttons lie in the window (the same in the program:
// no window manager here adds a frame), measured in a window of this process.
bool MeasureSelectButtons(const fs::path& dir, Spot& input, Spot& output) {
    const fs::path where = dir / "select-buttons.txt";
    CMainDlgHooks hooks;
    hooks.onShown = [where](CMainDlg& dlg) {
        ASSERT_TRUE(WaitShownAndIdle(dlg));
        const wxPoint origin = dlg.Window()->GetScreenPosition();
        const int kind = dlg.ActivePageKind();
        std::ofstream out(where);
        for (int id : {PageTraitsOf(kind).selectInput, PageTraitsOf(kind).selectOutput}) {
            const wxRect r = dlg.PhonebookPage(kind)->Control(id)->GetScreenRect();
            out << r.x + r.width / 2 - origin.x << " " << r.y + r.height / 2 - origin.y << " ";
        }
        dlg.Window()->Close();
    };
    if (RunMainWindowInChild(dir, kIni, hooks, std::chrono::seconds(180)) != 0) return false;
    std::ifstream in(where);
    return static_cast<bool>(in >> input.x >> input.y >> output.x >> output.y);
}

bool Xdotool(const std::string& arguments) { return std::system(("xdotool " + arguments).c_str()) == 0; }

// Clicks the Select button at `spot`, pictures the dialog with that caption
// once it is up, and closes it with Escape.
void OpenAndPicture(CXDisplay& x, pid_t program, unsigned long main, const Spot& spot,
                    const std::string& caption, const std::string& picture) {
    ASSERT_TRUE(Xdotool("mousemove --window " + std::to_string(main) + " " + std::to_string(spot.x) + " " +
                        std::to_string(spot.y) + " click 1"));
    unsigned long dialog = 0;
    ASSERT_TRUE(
        PollUntil([&] { return (dialog = x.FindWindowOf(caption, program)) != 0; }, std::chrono::seconds(30)))
        << caption;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // drawn, for its picture
    ScreenshotOfDisplay("device-dialog-pipewire-" + picture);
    x.Focus(dialog);
    ASSERT_TRUE(Xdotool("key Escape"));
    ASSERT_TRUE(PollUntil([&] { return x.FindWindowOf(caption, program) == 0; }, std::chrono::seconds(30)))
        << caption << " stays open";
}

TEST(PipeWireDeviceDialogTest, TheDialogsOpenOnAPipeWireDesktop) {
    CXDisplay x;
    SKIP_WITHOUT_DISPLAY(x);
    if (!HaveTool("xdotool pipewire wireplumber pipewire-pulse pw-jack dbus-daemon pactl"))
        GTEST_SKIP() << "xdotool or PipeWire's tools missing (tools/setup-debian.sh installs them)";
    CTempDir dir;
    const fs::path station = fs::path(dir.Path()) / "station";
    fs::create_directories(station);
    Spot input, output;
    ASSERT_TRUE(MeasureSelectButtons(station, input, output));

    CPipeWireServer pipewire;
    ASSERT_TRUE(pipewire.Start(dir.Path())) << pipewire.Log();
    const std::string home = dir.File("home");
    ASSERT_TRUE(CPipeWireServer::WriteAlsaConfig(home));
    StationEnv env;
    env.extra = {{"HOME", home}, {"LD_LIBRARY_PATH", CPipeWireServer::JackLibraryPath()}};
    for (const auto& [interfaceKind, name] :
         {std::pair{1, "wave"}, std::pair{2, "asio"}, std::pair{3, "endpoint"}}) {
        std::ofstream(station / "Velmora.Ini") << kIni << "[Audio]\nInterface=" << interfaceKind << "\n";
        const pid_t program = StartStation(station, "", env);
        struct Stop {
            pid_t pid;
            ~Stop() { StopStation(pid); }
        } stop{program};
        unsigned long main = 0;
        ASSERT_TRUE(PollUntil([&] { return (main = x.FindWindowOf("Velmora Transvoria", program)) != 0; },
                              std::chrono::seconds(60)));
        std::this_thread::sleep_for(std::chrono::seconds(1));  // its start-up settles: no check waits on this
        if (interfaceKind == 1)
            OpenAndPicture(x, program, main, input, "Please select the input device", "input");
        OpenAndPicture(x, program, main, output, "Please select the playback device",
                       std::string("output-") + name);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

}  // namespace
