// The device dialog on each sound server, worked as an operator does: the
// page's Select buttons open it, its lists name the server's devices as the
// server names them, the chosen input and output are what the page names
// afterwards. Each server is started by the test in a folder of its own.
// Then a WAVE device's recording line chosen in the dialog: the page names
// "device - line", and its input slider sets that line's level, no other's.
#include <gtest/gtest.h>

#include <wx/listctrl.h>
#include <wx/slider.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "DeviceDialogHand.h"
#include "DialogDriver.h"
#include "MainWindowInChild.h"
#include "OperatorHand.h"
#include "XDisplay.h"
#include "audio/MixerControl.h"
#include "support/JackServer.h"
#include "support/PipeWireServer.h"
#include "support/PulseServer.h"
#include "support/TempDir.h"
#include "support/ToolsOnPath.h"
#include "ui/MainDlg.h"
#include "ui/SelectDeviceDlg.h"
#include "ui/StatusPanel.h"
#include "ui/pages/PageTraits.h"
#include "ui/pages/PhonebookPage.h"

namespace fs = std::filesystem;
using namespace DialogDriver;

namespace {

constexpr char kIni[] = "[Main]\nNoSplash=1\nFastCPU=1\nXPos=40\nYPos=40\nLibrary=0\nPage=1\n";
constexpr char kInputCaption[] = "Please select the input device";
constexpr char kOutputCaption[] = "Please select the playback device";

// What the operator picks on a running server (the start of a row's device
// column) and what the page must then name.
struct Choices {
    std::string inputRow, inputShown, outputRow, outputShown;
};

// The servers a kind starts live here until the test ends.
struct Servers {
    CPulseServer pulse;
    CJackServer jack;
    CPipeWireServer pipewire;
};

// One sound server as the dialog meets it: the tools it needs and how it
// starts, in a folder of its own; nullopt when it does not answer. Another
// server is one more entry of kServerKinds.
struct ServerKind {
    const char* testName;
    const char* name;  // of the screenshots: device-dialog-<name>-input, -output, -page
    const char* tools;
    std::optional<Choices> (*start)(Servers& servers, const fs::path& folder);
};

// The server's own descriptions of its null sink's monitor and of the sink.
Choices DescribedEndpoints() {
    const std::string source = CPulseServer::Descriptions("sources").at(0);
    const std::string sink = CPulseServer::Descriptions("sinks").at(0);
    return Choices{source, source, sink, sink};
}

const ServerKind kServerKinds[] = {
    {"PulseAudioEndpoints", "pulseaudio-endpoints", "pulseaudio pactl",
     [](Servers& s, const fs::path& folder) -> std::optional<Choices> {
         if (!s.pulse.Start(folder.string())) return std::nullopt;
         return DescribedEndpoints();
     }},
    {"AlsaWave", "alsa-wave", "pulseaudio pactl",
     [](Servers& s, const fs::path& folder) -> std::optional<Choices> {
         if (!s.pulse.Start(folder.string())) return std::nullopt;
         // ALSA's pulse device, its mixer's recording line.
         return Choices{"PulseAudio Sound Server (pulse) - Capture", "PulseAudio Sound Server (pulse) - Capture",
                        "PulseAudio Sound Server (pulse)", "PulseAudio Sound Server (pulse)"};
     }},
    {"JackdAsio", "jackd-asio", "jackd jack_wait jack_lsp",
     [](Servers& s, const fs::path& folder) -> std::optional<Choices> {
         if (!s.jack.Start((folder / "jackd.log").string(), 1024, 4, 4)) return std::nullopt;
         return Choices{"JACK (system:capture_3)", "JACK - system:capture_3", "JACK (system:playback_3)",
                        "JACK - system:playback_3"};
     }},
    {"PipeWireEndpoints", "pipewire-endpoints", "pipewire wireplumber pipewire-pulse dbus-daemon pactl",
     [](Servers& s, const fs::path& folder) -> std::optional<Choices> {
         if (!s.pipewire.Start(folder.string())) return std::nullopt;
         return DescribedEndpoints();
     }},
    {"PipeWireAlsaWave", "pipewire-alsa-wave", "pipewire wireplumber pipewire-pulse dbus-daemon pactl",
     [](Servers& s, const fs::path& folder) -> std::optional<Choices> {
         // ALSA's pipewire device, for the program that this process starts.
         const std::string home = (folder / "home").string();
         if (!s.pipewire.Start(folder.string()) || !CPipeWireServer::WriteAlsaConfig(home)) return std::nullopt;
         setenv("HOME", home.c_str(), 1);
         return Choices{"PipeWire Sound Server (pipewire)", "PipeWire Sound Server (pipewire)",
                        "PipeWire Sound Server (pipewire)", "PipeWire Sound Server (pipewire)"};
     }},
};

CPhonebookPage* ActivePage(CMainDlg& dlg) { return dlg.PhonebookPage(dlg.ActivePageKind()); }

wxString PanelText(CPhonebookPage* page, int control) {
    return static_cast<CStatusPanel*>(page->Control(control))->Text();
}

// The rows of the open dialog's list, as the operator reads them.
std::vector<std::string> Rows(wxTopLevelWindow* box) {
    std::vector<std::string> rows;
    auto* list = dynamic_cast<wxListCtrl*>(box->FindWindow(CSelectDeviceDlg::kList));
    if (!list) return rows;
    for (long i = 0; i < list->GetItemCount(); ++i) rows.push_back(list->GetItemText(i, 2).utf8_string());
    return rows;
}

bool HasRow(const std::vector<std::string>& rows, const std::string& start) {
    for (const std::string& r : rows)
        if (r.rfind(start, 0) == 0) return true;
    return false;
}

// In the child: the operator picks the kind's input, then its output; the
// dialog is pictured open each time, and the page after.
void ChooseOnServer(CMainDlg& dlg, const std::string& kind, const Choices& choices) {
    ASSERT_TRUE(WaitShownAndIdle(dlg));
    CPhonebookPage* page = ActivePage(dlg);
    const PageTraits& t = PageTraitsOf(dlg.ActivePageKind());
    EXPECT_EQ(PanelText(page, t.inputName), "No device selected!");
    struct Direction {
        const char* name;
        int select, shownIn;
        const char* caption;
        std::string row, shown;
    };
    for (const Direction& d : {Direction{"input", t.selectInput, t.inputName, kInputCaption, choices.inputRow,
                                         choices.inputShown},
                               Direction{"output", t.selectOutput, t.outputName, kOutputCaption, choices.outputRow,
                                         choices.outputShown}}) {
        DeviceDialogHand::ChooseDevice(page->Control(d.select), d.caption, wxString::FromUTF8(d.row),
                                       [&](wxTopLevelWindow* box) {
                                           Screenshot(box, "device-dialog-" + kind + "-" + d.name);
                                           EXPECT_TRUE(HasRow(Rows(box), d.row)) << "no row " << d.row;
                                       });
        if (::testing::Test::HasFatalFailure()) return;
        const wxString shown = wxString::FromUTF8(d.shown);
        EXPECT_TRUE(WaitUntil([&] { return PanelText(page, d.shownIn).StartsWith(shown); }))
            << "the page names the " << d.name << " " << PanelText(page, d.shownIn);
    }
    Screenshot(dlg.Window(), "device-dialog-" + kind + "-page");
}

void PrintTo(const ServerKind& kind, std::ostream* os) { *os << kind.name; }

class DeviceDialogServersTest : public ::testing::TestWithParam<ServerKind> {};

TEST_P(DeviceDialogServersTest, TheDialogListsTheServersDevicesByTheirNames) {
    CXDisplay x;
    SKIP_WITHOUT_DISPLAY(x);
    const ServerKind& kind = GetParam();
    if (!HaveTool(kind.tools)) GTEST_SKIP() << kind.tools << " missing (tools/setup-debian.sh installs them)";
    CTempDir dir;
    const fs::path folder = dir.Path() / kind.name;
    fs::create_directories(folder);
    Servers servers;
    const std::optional<Choices> choices = kind.start(servers, folder);
    ASSERT_TRUE(choices.has_value()) << "the server did not start";
    CMainDlgHooks hooks;
    hooks.onShown = [name = std::string(kind.name), choices = *choices](CMainDlg& dlg) {
        ChooseOnServer(dlg, name, choices);
        dlg.Window()->Close();
    };
    const pid_t child = StartMainWindowInChild(folder, std::string(kIni) + "[Audio]\nInterface=1\n[Rec]\nCard=-1\n",
                                               hooks, [&folder] {
                                                   setenv("VELMORA_REGISTRY_FILE", (folder / "registry").c_str(), 1);
                                                   setenv("VELMORA_VIRTUAL_AUDIO", "", 1);
                                                   return true;
                                               });
    EXPECT_EQ(WaitForMainWindowChild(child, std::chrono::seconds(300)), 0);
}

INSTANTIATE_TEST_SUITE_P(Servers, DeviceDialogServersTest, ::testing::ValuesIn(kServerKinds),
                         [](const ::testing::TestParamInfo<ServerKind>& info) { return info.param.testName; });

// The level of a line of the device's input mixer, as another program reads it.
int LineLevel(const char* line) {
    CMixerControl mixer;
    if (mixer.Open(0, 1, nullptr) != 1) return -1;
    for (int index = 0; index < mixer.GetLineCount(); ++index) {
        int id = -1;
        char name[40];
        if (mixer.GetLineInfo(index, &id, name, kMixerVolume) && std::string(name) == line)
            return mixer.GetValue(id, kMixerVolume);
    }
    return -1;
}

TEST(DeviceDialogRecordingLineTest, TheChosenLineIsNamedAndSteeredByTheSlider) {
    CXDisplay x;
    SKIP_WITHOUT_DISPLAY(x);
    CTempDir dir;
    CMainDlgHooks hooks;
    hooks.onShown = [](CMainDlg& dlg) {
        ASSERT_TRUE(WaitShownAndIdle(dlg));
        CPhonebookPage* page = ActivePage(dlg);
        const PageTraits& t = PageTraitsOf(dlg.ActivePageKind());
        DeviceDialogHand::ChooseDevice(page->Control(t.selectInput), kInputCaption, "Line Desk - Line",
                                       [](wxTopLevelWindow* box) {
                                           const std::vector<std::string> rows = Rows(box);
                                           EXPECT_TRUE(HasRow(rows, "Line Desk - Mic"));
                                           EXPECT_FALSE(HasRow(rows, "Line Desk - Recording"))
                                               << "the recording destination is offered as a line";
                                       });
        if (::testing::Test::HasFatalFailure()) return;
        EXPECT_TRUE(WaitUntil([&] { return PanelText(page, t.inputName) == "Line Desk - Line"; }))
            << "the page names " << PanelText(page, t.inputName);
        auto* slider = static_cast<wxSlider*>(page->Control(t.inputSlider));
        EXPECT_TRUE(WaitUntil([&] { return slider->IsEnabled(); }));
        Screenshot(dlg.Window(), "device-dialog-recording-line-page");
        // A click on the slider's track moves it: the Line's level follows,
        // the Mic's stays where it was.
        const int mic = LineLevel("Mic"), line = LineLevel("Line");
        ASSERT_GE(mic, 0);
        ASSERT_TRUE(OperatorHand::ClickOn(slider));
        EXPECT_TRUE(WaitUntil([&] { return LineLevel("Line") != line; })) << "the slider did not steer the Line";
        EXPECT_EQ(LineLevel("Line"), slider->GetValue());
        EXPECT_EQ(LineLevel("Mic"), mic) << "the slider steered the Mic";
        dlg.Window()->Close();
    };
    const pid_t child = StartMainWindowInChild(dir.Path(), std::string(kIni) + "[Audio]\nInterface=1\n[Rec]\nCard=-1\n",
                                               hooks, [&dir] {
                                                   setenv("VELMORA_REGISTRY_FILE", (dir.Path() / "registry").c_str(), 1);
                                                   setenv("VELMORA_VIRTUAL_AUDIO", "Line Desk,tone=1000", 1);
                                                   setenv("PULSE_SERVER", "none", 1);
                                                   return true;
                                               });
    EXPECT_EQ(WaitForMainWindowChild(child, std::chrono::seconds(300)), 0);
}

}  // namespace
