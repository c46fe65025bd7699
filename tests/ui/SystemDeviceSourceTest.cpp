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
#include "support/WaveDeviceIds.h"
#include "ui/DeviceNames.h"
#include "ui/SelectDeviceLogic.h"

namespace {

std::vector<std::string> Names(const std::vector<DeviceName>& list) {
    std::vector<std::string> names;
    for (const DeviceName& d : list) names.push_back(d.name);
    return names;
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
    EXPECT_TRUE(std::any_of(outputs.begin(), outputs.end(), [](const std::string& n) {
        return WaveProductNames(n, "null");
    })) << "ALSA's null PCM";
}

// The virtual desk is listed once per line its mixer records from (never as
// the recording destination itself); the chosen line is stored by its id,
// selected when the dialog opens again, and named on the page.
TEST_F(SystemDeviceSourceTest, AWaveInputIsListedOncePerRecordingLine) {
    VirtualWaveConfig c;
    c.name = "Line Desk";
    ASSERT_EQ(VirtualWaveAdd(c), 1);
    CSystemDeviceSource source;
    const std::vector<MixerLineName> lines = source.WaveInputLines(0);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].name, "Mic");
    EXPECT_EQ(lines[1].name, "Line");
    m_settings.SetAudioInterface(1);
    m_settings.SetRecCard(-1);
    CSelectDeviceLogic logic(source, m_settings);
    logic.SetDirection(CSelectDeviceLogic::kInput);
    logic.Fill();
    std::vector<std::string> desk;
    int line = -1;
    for (size_t i = 0; i < logic.Entries().size(); ++i) {
        const std::string& text = logic.Entries()[i].text;
        if (text.rfind("WAVE\t0/", 0) != 0) continue;
        desk.push_back(text);
        if (text.ends_with(" - Line")) line = static_cast<int>(i);
    }
    EXPECT_EQ(desk, (std::vector<std::string>{"WAVE\t0/1\tLine Desk - Mic", "WAVE\t0/2\tLine Desk - Line"}));
    ASSERT_GE(line, 0);
    logic.Select(line);
    ASSERT_TRUE(logic.Store());
    EXPECT_EQ(m_settings.GetRecCard(), 0);
    EXPECT_EQ(m_settings.GetRecInput(), lines[1].lineId);
    const DeviceNames names = DescribeDevices(m_settings, source);
    EXPECT_EQ(names.input, "Line Desk - Line");
    EXPECT_EQ(names.inputLineId, lines[1].lineId) << "the slider steers another line than the page names";
    logic.Fill();
    EXPECT_EQ(logic.Selection(), line);
    // A line id the mixer does not have: the page names the device alone and
    // no line is steered.
    m_settings.SetRecInput(12345);
    EXPECT_EQ(DescribeDevices(m_settings, source).input, "Line Desk");
    EXPECT_EQ(DescribeDevices(m_settings, source).inputLineId, -1);
}

namespace {

// The PCM names a user reads in `aplay -L` or `arecord -L`, in order.
std::vector<std::string> AlsaListed(const std::string& tool) {
    std::istringstream lines(RunCommand(tool + " -L 2>/dev/null"));
    std::vector<std::string> names;
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != ' ') names.push_back(line);
    return names;
}

}  // namespace

// A user who counts as the README says (0 is ALSA's `default`, then ALSA's
// list in its order without `default`) finds the device the program gives
// that number, whether or not ALSA lists `default`; each device shows
// ALSA's description, its lines joined, with the PCM's name after it.
TEST_F(SystemDeviceSourceTest, DeviceNumbersAreTheOnesTheReadmeCounts) {
    if (!HaveTool("aplay arecord")) GTEST_SKIP() << "aplay missing (alsa-utils)";
    for (const bool describedDefault : {false, true}) {
        SCOPED_TRACE(describedDefault ? "ALSA lists default" : "ALSA does not list default");
        const std::string file = m_dir / (describedDefault ? "described.conf" : "plain.conf");
        std::ofstream conf(file);
        // Two lines, as ALSA describes a card's PCM (card, then what the PCM is).
        conf << "pcm.velmora_desk {\n  type null\n  hint.description \"Velmora Desk\nFront output / input\"\n}\n";
        if (describedDefault) conf << "pcm.!default {\n  type null\n  hint.description \"Studio Default\"\n}\n";
        conf.close();
        const std::string configPath = "/usr/share/alsa/alsa.conf:" + file;
        CScopedEnvironment config("ALSA_CONFIG_PATH", configPath.c_str());
        const CSystemDeviceSource source;  // reads the list again
        for (const int direction : {0, 1}) {
            const std::vector<std::string> listed = AlsaListed(direction == 0 ? "aplay" : "arecord");
            ASSERT_EQ(std::count(listed.begin(), listed.end(), "default"), describedDefault ? 1 : 0);
            std::vector<std::string> counted{"default"};
            std::copy_if(listed.begin(), listed.end(), std::back_inserter(counted),
                         [](const std::string& n) { return n != "default"; });
            const CWaveDeviceInfo info(direction);
            ASSERT_EQ(info.GetDeviceCount(), static_cast<int>(counted.size()));
            for (int id = 0; id < info.GetDeviceCount(); ++id) {
                char name[256];
                ASSERT_EQ(info.GetDeviceName(id, name, sizeof name), 1);
                EXPECT_TRUE(WaveProductNames(name, counted[static_cast<size_t>(id)]))
                    << "device " << id << " is " << name << ", the README counts " << counted[static_cast<size_t>(id)];
            }
            char first[256];
            ASSERT_EQ(info.GetDeviceName(0, first, sizeof first), 1);
            EXPECT_EQ(std::string(first), describedDefault ? "Studio Default (default)" : "default");
            char desk[256] = {};
            for (int id = 0; id < info.GetDeviceCount(); ++id)
                if (info.GetDeviceName(id, desk, sizeof desk) && WaveProductNames(desk, "velmora_desk")) break;
            EXPECT_EQ(std::string(desk), "Velmora Desk, Front output / input (velmora_desk)");
        }
    }
    WaveRescanDevices();  // the tests after this one see the machine's own list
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
                       [&](const std::string& t) { return t.ends_with("\tDesk " + name + " (" + name + ")"); });
}

// ALSA's configuration with one more PCM of the given name, written whole and
// renamed into place, as a package or a plugged-in card changes it.
void AlsaConfigWith(const CTempDir& dir, const std::string& pcm) {
    const std::string file = dir / "devices.conf";
    std::ofstream(file + ".new") << "pcm." << pcm << " {\n  type null\n  hint.description \"Desk " << pcm << "\"\n}\n";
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
            if (before.GetDeviceName(id, name, sizeof name) && WaveProductNames(name, "velmora_old_desk")) oldId = id;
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

namespace {

// The JACK driver's number among the drivers, -1 when it is not listed.
int JackDriver(CSystemDeviceSource& source) {
    const auto drivers = source.AsioDrivers();
    if (!drivers) return -1;
    for (const DeviceName& d : *drivers)
        if (d.name == "JACK") return d.index;
    return -1;
}

}  // namespace

// The JACK driver offers the server's physical ports, in pairs, named after
// them: six capture ports give three input pairs, four playback ports two
// output pairs; a server without any gives one pair.
TEST_F(SystemDeviceSourceTest, JackDriverOffersTheServersPhysicalPortsInPairs) {
    if (!HaveTool("jackd jack_wait jack_lsp")) GTEST_SKIP() << "jackd missing (tools/setup-debian.sh installs it)";
    CJackServer jack;
    ASSERT_TRUE(jack.Start(m_dir.File("jackd.log"), 1024, 6, 4)) << jack.Log();
    CSystemDeviceSource source;
    const int jackIndex = JackDriver(source);
    ASSERT_GE(jackIndex, 0);
    m_settings.SetAudioInterface(2);
    m_settings.SetASIOCard(jackIndex);
    m_settings.SetASIOInput(2);
    m_settings.SetASIOOutput(2);
    const std::string prefix = "ASIO\t" + std::to_string(jackIndex) + "/";
    const auto jackEntries = [&](int direction) {
        CSelectDeviceLogic logic(source, m_settings);
        logic.SetDirection(direction);
        logic.Fill();
        std::vector<std::string> texts;
        for (const DeviceEntry& e : logic.Entries())
            if (e.kind == 'A' && e.first == jackIndex) texts.push_back(e.text);
        const std::string selected =
            logic.Selection() < 0 ? std::string() : logic.Entries()[static_cast<size_t>(logic.Selection())].text;
        EXPECT_FALSE(logic.PropertiesEnabled());  // no driver window on Linux
        return std::make_pair(texts, selected);
    };
    const auto [inputs, input] = jackEntries(CSelectDeviceLogic::kInput);
    EXPECT_EQ(inputs, (std::vector<std::string>{prefix + "0\tJACK (system:capture_1)",
                                                prefix + "2\tJACK (system:capture_3)",
                                                prefix + "4\tJACK (system:capture_5)"}));
    EXPECT_EQ(input, prefix + "2\tJACK (system:capture_3)");
    const auto [outputs, output] = jackEntries(CSelectDeviceLogic::kOutput);
    EXPECT_EQ(outputs, (std::vector<std::string>{prefix + "0\tJACK (system:playback_1)",
                                                 prefix + "2\tJACK (system:playback_3)"}));
    EXPECT_EQ(output, prefix + "2\tJACK (system:playback_3)");
    // The page names the chosen pair's first port.
    EXPECT_EQ(DescribeDevices(m_settings, source).input, "JACK - system:capture_3");
    // Probing leaves no client behind on the server.
    EXPECT_EQ(jack.Ports().find("Velmora:"), std::string::npos) << jack.Ports();

    // A server with no physical port still offers one pair, to patch by hand.
    jack.Stop();
    ASSERT_TRUE(jack.Start(m_dir.File("jackd-bare.log"), 1024, 0, 0)) << jack.Log();
    CSystemDeviceSource bare;
    EXPECT_EQ(bare.AsioChannels(jackIndex, 1), (std::vector<std::string>{"In 1", "In 2"}));
    EXPECT_EQ(bare.AsioChannels(jackIndex, 0), (std::vector<std::string>{"Out 1", "Out 2"}));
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
