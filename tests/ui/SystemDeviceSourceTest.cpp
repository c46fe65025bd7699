// The device dialog's lists on this machine's real backends: ALSA's PCMs
// (with the null plugin), a JACK server on its dummy driver, a PulseAudio
// server with a null sink, and the virtual devices. The lists must be what
// those servers report.
#include "ui/SystemDeviceSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "audio/WaveDeviceInfo.h"
#include "common/Settings.h"
#include "platform/WaveApi.h"
#include "platform/VirtualAsio.h"
#include "platform/VirtualWave.h"
#include "support/JackServer.h"
#include "support/PulseServer.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"
#include "ui/SelectDeviceLogic.h"

namespace {

std::vector<std::string> Names(const std::vector<DeviceName>& list) {
    std::vector<std::string> names;
    for (const DeviceName& d : list) names.push_back(d.name);
    return names;
}

bool Contains(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

struct SystemDeviceSourceTest : ::testing::Test {
    void SetUp() override { setenv("VELMORA_REGISTRY_FILE", m_dir.File("registry").c_str(), 1); }
    void TearDown() override {
        VirtualWaveClear();
        VirtualAsioClear();
        unsetenv("VELMORA_REGISTRY_FILE");
    }
    CTempDir m_dir{"device-source"};
    CSettings m_settings{m_dir / "Velmora.Ini"};
};

TEST_F(SystemDeviceSourceTest, AlsaPcmsAndVirtualDevicesAreListed) {
    VirtualWaveConfig c;
    c.name = "Virtual Desk";
    ASSERT_EQ(VirtualWaveAdd(c), 1);
    CSystemDeviceSource source;
    const std::vector<std::string> outputs = Names(source.WaveDevices(0));
    const std::vector<std::string> inputs = Names(source.WaveDevices(1));
    ASSERT_FALSE(outputs.empty());
    EXPECT_EQ(outputs.front(), "Virtual Desk");  // virtual devices come first
    EXPECT_EQ(inputs.front(), "Virtual Desk");
    EXPECT_TRUE(Contains(outputs, "null")) << "ALSA's null PCM";
    if (HaveTool("aplay")) {
        // Every listed ALSA PCM is one that ALSA itself lists.
        std::istringstream lines(RunCommand("aplay -L 2>/dev/null"));
        std::vector<std::string> alsa{"default"};
        for (std::string line; std::getline(lines, line);)
            if (!line.empty() && line[0] != ' ') alsa.push_back(line);
        for (size_t i = 1; i < outputs.size(); ++i) EXPECT_TRUE(Contains(alsa, outputs[i])) << outputs[i];
    }
    // The virtual device's mixer has a recording line; its entry selects by id.
    const std::vector<MixerLineName> lines = source.WaveInputLines(0);
    m_settings.SetAudioInterface(1);
    m_settings.SetRecCard(0);
    if (!lines.empty()) m_settings.SetRecInput(lines.back().lineId);
    CSelectDeviceLogic logic(source, m_settings);
    logic.SetDirection(CSelectDeviceLogic::kInput);
    logic.Fill();
    ASSERT_GE(logic.Selection(), 0);
    EXPECT_EQ(logic.Entries()[static_cast<size_t>(logic.Selection())].text.rfind("WAVE\t0/", 0), 0u);
}

namespace {

std::vector<std::string> OutputEntryTexts(CSettings& settings) {
    CSystemDeviceSource source;  // as each opening of the dialog makes it
    CSelectDeviceLogic logic(source, settings);
    logic.SetDirection(CSelectDeviceLogic::kOutput);
    logic.Fill();
    std::vector<std::string> texts;
    for (const DeviceEntry& e : logic.Entries()) texts.push_back(e.text);
    return texts;
}

bool Lists(const std::vector<std::string>& texts, const std::string& name) {
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& t) { return t.size() > name.size() && t.ends_with("\t" + name); });
}

// ALSA's configuration with one more PCM of the given name, written whole and
// renamed into place, as a package or a plugged-in card changes it.
void AlsaConfigWith(const CTempDir& dir, const std::string& pcm) {
    const std::string file = dir / "devices.conf";
    std::ofstream(file + ".new") << "pcm." << pcm << " {\n  type null\n  hint.description \"" << pcm << "\"\n}\n";
    std::filesystem::rename(file + ".new", file);
}

}  // namespace

// A device that appears while the program runs is in the list the next time
// the dialog opens; a device that went stays usable where it is open.
TEST_F(SystemDeviceSourceTest, EachOpeningOfTheDialogListsTheDevicesOfNow) {
    AlsaConfigWith(m_dir, "velmora_old_desk");
    {
        const std::string configPath = "/usr/share/alsa/alsa.conf:" + (m_dir / "devices.conf");
        CScopedEnvironment config("ALSA_CONFIG_PATH", configPath.c_str());
        m_settings.SetAudioInterface(1);
        const std::vector<std::string> first = OutputEntryTexts(m_settings);
        ASSERT_TRUE(Lists(first, "velmora_old_desk")) << "ALSA did not list the configured PCM";
        EXPECT_FALSE(Lists(first, "velmora_usb_desk"));
        const CWaveDeviceInfo before(0);
        int oldId = -1;
        for (int id = 0; id < before.GetDeviceCount(); ++id) {
            char name[256];
            if (before.GetDeviceName(id, name, sizeof name) && std::string(name) == "velmora_old_desk") oldId = id;
        }
        ASSERT_GE(oldId, 0);
        WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 0};
        HWAVEOUT open = nullptr;
        ASSERT_EQ(waveOutOpen(&open, static_cast<UINT>(oldId), &format, 0, 0, 0), MMSYSERR_NOERROR);

        AlsaConfigWith(m_dir, "velmora_usb_desk");
        const std::vector<std::string> second = OutputEntryTexts(m_settings);
        EXPECT_TRUE(Lists(second, "velmora_usb_desk")) << "the dialog still shows the list of the first opening";
        EXPECT_FALSE(Lists(second, "velmora_old_desk"));
        EXPECT_EQ(waveOutClose(open), MMSYSERR_NOERROR);
    }
    WaveRescanDevices();  // the tests after this one see the machine's own list
}

TEST_F(SystemDeviceSourceTest, JackDriverChannelsAreListedInPairs) {
    if (!HaveTool("jackd jack_wait jack_lsp")) GTEST_SKIP() << "jackd missing (tools/setup-debian.sh installs it)";
    CJackServer jack;
    ASSERT_TRUE(jack.Start(m_dir.File("jackd.log"), 1024)) << jack.Log();
    CSystemDeviceSource source;
    const auto drivers = source.AsioDrivers();
    ASSERT_TRUE(drivers.has_value());
    int jackIndex = -1;
    for (const DeviceName& d : *drivers)
        if (d.name == "JACK") jackIndex = d.index;
    ASSERT_GE(jackIndex, 0);
    m_settings.SetAudioInterface(2);
    m_settings.SetASIOCard(jackIndex);
    m_settings.SetASIOInput(2);
    CSelectDeviceLogic logic(source, m_settings);
    logic.SetDirection(CSelectDeviceLogic::kInput);
    logic.Fill();
    std::vector<std::string> jackEntries;
    for (const DeviceEntry& e : logic.Entries())
        if (e.kind == 'A' && e.first == jackIndex) jackEntries.push_back(e.text);
    const std::string prefix = "ASIO\t" + std::to_string(jackIndex) + "/";
    EXPECT_EQ(jackEntries, (std::vector<std::string>{prefix + "0\tJACK (In 1)", prefix + "2\tJACK (In 3)",
                                                      prefix + "4\tJACK (In 5)", prefix + "6\tJACK (In 7)"}));
    ASSERT_GE(logic.Selection(), 0);
    EXPECT_EQ(logic.Entries()[static_cast<size_t>(logic.Selection())].text, prefix + "2\tJACK (In 3)");
    EXPECT_FALSE(logic.PropertiesEnabled());  // no driver window on Linux
    // Probing leaves no client behind on the server.
    EXPECT_EQ(jack.Ports().find("Velmora:"), std::string::npos) << jack.Ports();
}

TEST_F(SystemDeviceSourceTest, PulseEndpointsAreTheServersSinksAndSources) {
    if (!HaveTool("pulseaudio pactl")) GTEST_SKIP() << "pulseaudio missing (tools/setup-debian.sh installs it)";
    CPulseServer pulse;
    ASSERT_TRUE(pulse.Start(m_dir.Path().string())) << pulse.Log();
    CSystemDeviceSource source;
    std::vector<std::string> sinks;
    std::istringstream lines(RunCommand("pactl list short sinks 2>/dev/null"));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream cols(line);
        std::string index, name;
        if (cols >> index >> name) sinks.push_back(name);
    }
    // Listed by the descriptions the server gives, in its order.
    EXPECT_EQ(Names(source.Endpoints(0)), CPulseServer::Descriptions("sinks"));
    EXPECT_EQ(Names(source.Endpoints(1)), CPulseServer::Descriptions("sources"));
    ASSERT_EQ(source.Endpoints(1).size(), 1u);
    EXPECT_NE(Names(source.Endpoints(1))[0].find("Monitor of"), std::string::npos);
    m_settings.SetAudioInterface(3);
    CSelectDeviceLogic logic(source, m_settings);
    logic.SetDirection(CSelectDeviceLogic::kOutput);
    logic.Fill();
    ASSERT_EQ(logic.Entries().size(), sinks.size());
    logic.Select(0);
    ASSERT_TRUE(logic.Store());
    EXPECT_EQ(m_settings.GetCoreAudioOutput(), 0);
}
}  // namespace
