/*
 * Drives the ISDN, Network/IP and Multicast destination dialog logic without any window. Each test
 * loads a dialog from a phonebook of three entries, edits the entry through setters, and calls Ok.
 * Ok returns a refusal carrying a line and a focus id; the refusal tests false when the entry is
 * accepted. After acceptance, Entry() holds the edited copy, and some choices are written to
 * CSettings. A dialog loaded later in the same test reads those settings as its defaults. The
 * Multicast tests pass a name lookup backed by a fixed map.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "common/Codes.h"
#include "common/Phonebook.h"
#include "tests/support/TempDir.h"
#include "ui/destinations/IsdnDestinationLogic.h"
#include "ui/destinations/MulticastDestinationLogic.h"
#include "ui/destinations/NetworkDestinationLogic.h"

namespace {

// Sets only the name and the connection kind; every other field keeps PhonebookEntry's defaults.
PhonebookEntry Entry(const char* name, int kind) {
    PhonebookEntry e;
    std::strncpy(e.name, name, sizeof(e.name) - 1);
    e.connection.kind = kind;
    return e;
}

// Fixture members are built anew for each test, so settings and phonebook never carry over between
// tests.
struct DestinationLogicTest : ::testing::Test {
    void SetUp() override {
        // Stops the test early, since everything below writes into the directory.
        ASSERT_TRUE(m_dir.Ok());
        m_phonebook.Init(m_dir.File("Velmora.pbk").c_str());
        // Two ISDN entries and one TCP entry. The tests use them for name clashes and for the
        // reconnect lists of each kind.
        m_phonebook.AddEntry(Entry("Studio A", TRANSPORT_ISDN));
        m_phonebook.AddEntry(Entry("Backup line", TRANSPORT_ISDN));
        m_phonebook.AddEntry(Entry("Remote", TRANSPORT_TCP));
    }
    // Declared before m_settings so it is constructed first and can supply the settings file path.
    CTempDir m_dir{"destinations"};
    CSettings m_settings{m_dir.File("Velmora.Ini")};
    CPhonebook m_phonebook;
};

// ---- ISDN ----

TEST_F(DestinationLogicTest, IsdnNewEntryStartsFromLastOk) {
    // With empty settings, a new ISDN entry gets these defaults.
    CIsdnDestinationLogic dlg(m_settings);
    // A null entry means a new destination.
    dlg.Load(&m_phonebook, nullptr);
    const AudioFormat& f = dlg.Entry().format;
    EXPECT_EQ(f.codingType, CODING_MPEG_L2);
    EXPECT_EQ(f.bitRate, 64000);
    EXPECT_EQ(f.sampleRate, 48000);
    EXPECT_EQ(f.deviceMode, DEVICEMODE_MONO);
    EXPECT_EQ(dlg.Entry().connection.kind, TRANSPORT_ISDN);

    dlg.SetName("New");
    dlg.SetNumbers("0301234", "");
    dlg.Choose(IsdnChoice::TwoChannels);
    dlg.Choose(IsdnChoice::Layer3);
    dlg.Choose(IsdnChoice::JointStereo);
    // Accepted, so the choices are saved to settings.
    ASSERT_FALSE(dlg.Ok());
    // Number 2 left empty takes number 1.
    EXPECT_STREQ(dlg.Entry().connection.isdn.number2, "0301234");

    // A new dialog on the same settings starts from the last accepted choices. Layer III with two
    // channels gives 128000.
    CIsdnDestinationLogic next(m_settings);
    next.Load(&m_phonebook, nullptr);
    EXPECT_EQ(next.Entry().format.codingType, CODING_MPEG_L3);
    EXPECT_EQ(next.Entry().format.bitRate, 128000);
    EXPECT_EQ(next.Entry().format.deviceMode, DEVICEMODE_JOINT_STEREO);
}

// Each fix reveals the next refusal, so this also pins the order of the checks.
TEST_F(DestinationLogicTest, IsdnOkRefusalsInOrder) {
    CIsdnDestinationLogic dlg(m_settings);
    dlg.Load(&m_phonebook, nullptr);
    EXPECT_EQ(dlg.Ok().line, 26);  // no name
    dlg.SetName("Studio A");
    // The name is already held by another ISDN entry.
    EXPECT_EQ(dlg.Ok().line, 27);  // used by another entry
    dlg.SetName("Studio B");
    dlg.SetAutoReconnect(true);
    dlg.SetSameDestination(false);
    // Auto reconnect to a different destination is refused while none is chosen.
    EXPECT_EQ(dlg.Ok().line, 28);  // no reconnect destination
    dlg.SetSameDestination(true);
    const DestinationRefusal r = dlg.Ok();
    EXPECT_EQ(r.line, 29);  // no number
    // The refusal also names the control to focus.
    EXPECT_EQ(r.focusId, 2104);
    // A refused OK writes no setting.
    EXPECT_EQ(m_settings.ReadInt("ISDN", "LastCodingType", -5), -5);
}

TEST_F(DestinationLogicTest, IsdnKeepingNameAndReconnectingToItself) {
    PhonebookEntry* stored = m_phonebook.FindEntry("Studio A", TRANSPORT_ISDN);
    CIsdnDestinationLogic dlg(m_settings);
    // The dialog edits a copy of the stored entry.
    dlg.Load(&m_phonebook, stored);
    EXPECT_TRUE(dlg.IsSameDestination());  // empty reconnect name
    dlg.SetNumbers("1", "2");
    EXPECT_FALSE(dlg.Ok());  // its own name is no clash
    dlg.SetName("Studio A renamed");
    dlg.SetAutoReconnect(true);
    // With auto reconnect to the same destination, Ok copies the entry's current name and kind
    // into the reconnect fields.
    ASSERT_FALSE(dlg.Ok());
    EXPECT_STREQ(dlg.Entry().reconnectName, "Studio A renamed");
    EXPECT_EQ(dlg.Entry().reconnectKind, TRANSPORT_ISDN);
    // The stored entry is untouched until the page copies the result.
    EXPECT_EQ(stored->autoReconnect, 0);
}

TEST_F(DestinationLogicTest, ReconnectDestinationThatIsGoneIsEmptied) {
    // "Main" is not in the phonebook, so it does not appear among its own reconnect choices.
    PhonebookEntry e = Entry("Main", TRANSPORT_ISDN);
    e.autoReconnect = 1;
    e.reconnectKind = TRANSPORT_ISDN;
    std::strcpy(e.reconnectName, "Backup line");
    CIsdnDestinationLogic dlg(m_settings);
    dlg.Load(&m_phonebook, &e);
    EXPECT_FALSE(dlg.IsSameDestination());
    // These are the two stored ISDN entries.
    EXPECT_EQ(dlg.ReconnectChoices().size(), 2u);
    EXPECT_STREQ(dlg.Entry().reconnectName, "Backup line");
    std::strcpy(dlg.Entry().reconnectName, "Gone");
    // The list is discarded. The call is made because building the choices also empties a
    // reconnect name that is not among them.
    dlg.ReconnectChoices();
    EXPECT_STREQ(dlg.Entry().reconnectName, "");
    dlg.SetNumbers("1", "");
    // The emptied name now triggers the "no reconnect destination" refusal.
    EXPECT_EQ(dlg.Ok().line, 28);
    // Another kind lists its own entries; an unknown kind reads as ISDN here.
    dlg.SetReconnectKind(TRANSPORT_TCP);
    // Listing TCP entries shows the choices follow the reconnect kind.
    EXPECT_EQ(dlg.ReconnectChoices(), std::vector<std::string>{"Remote"});
    dlg.SetReconnectKind(99);
    EXPECT_EQ(dlg.Entry().reconnectKind, TRANSPORT_ISDN);
    // Auto reconnect never dials a multicast entry.
    dlg.SetReconnectKind(TRANSPORT_TCP);
    // TCP is set first so the test shows that multicast falls back to ISDN, not to the previous
    // kind.
    dlg.SetReconnectKind(TRANSPORT_MULTICAST);
    EXPECT_EQ(dlg.Entry().reconnectKind, TRANSPORT_ISDN);
}

// ---- Network / IP ----

TEST_F(DestinationLogicTest, NetworkNewEntryDefaults) {
    // Defaults for a new IP entry when the settings are empty.
    CNetworkDestinationLogic dlg(m_settings);
    dlg.Load(&m_phonebook, nullptr);
    const PhonebookEntry& e = dlg.Entry();
    EXPECT_EQ(e.connection.kind, TRANSPORT_TCP);
    EXPECT_EQ(e.connection.port, 5003);
    EXPECT_EQ(e.format.codingType, CODING_MPEG_L3);
    EXPECT_EQ(e.format.bitRate, 128000);
    EXPECT_EQ(e.format.sampleRate, 48000);
    EXPECT_EQ(e.format.deviceMode, DEVICEMODE_STEREO);
    EXPECT_EQ(dlg.DirectionIndex(), 0);
    const ConnectionTypeMarks marks = dlg.ConnectionMarks();
    EXPECT_EQ(marks.type, ConnectionRadio::Type1);
    // Type1 leaves the buffering radios disabled.
    EXPECT_FALSE(marks.bufferingEnabled);
}

TEST_F(DestinationLogicTest, NetworkPortRules) {
    CNetworkDestinationLogic dlg(m_settings);
    dlg.Load(&m_phonebook, nullptr);
    dlg.SetName("Far");
    // Each port text maps to its expected refusal line. Out-of-range and non-numeric text give
    // 100; zero and empty give 37.
    const std::map<std::string, int> refused = {
        {"65536", 100}, {"123456", 100}, {"-1", 100}, {"12ab", 100}, {"0", 37}, {"", 37}};
    for (const auto& [text, line] : refused) EXPECT_EQ(dlg.Ok("host", text, false, false).line, line) << text;
    // An empty host is refused with the same line as a zero port.
    EXPECT_EQ(dlg.Ok("", "5003", false, false).line, 37);
    // Surrounding spaces are accepted, and 65535 is the highest port kept.
    EXPECT_FALSE(dlg.Ok("host", " 65535 ", false, false));
    EXPECT_EQ(dlg.Entry().connection.port, 65535);
    EXPECT_FALSE(dlg.Ok("host", "junk", true, false));  // "Use default" ignores the edit
    // The default port replaces whatever was typed.
    EXPECT_EQ(dlg.Entry().connection.port, 5003);
    EXPECT_STREQ(dlg.Entry().connection.address, "host");
}

TEST_F(DestinationLogicTest, NetworkBufferStepsSurviveRefusals) {
    PhonebookEntry e = Entry("Buffered", TRANSPORT_TCP);
    e.connection.bufferMs = 0;
    CNetworkDestinationLogic dlg(m_settings);
    dlg.Load(&m_phonebook, &e);
    // Stored buffers outside the range are shown at its ends: 0 ms as "0.5" and 40000 ms as
    // "30.0".
    EXPECT_EQ(dlg.BufferText(), "0.5");
    e.connection.bufferMs = 40000;
    dlg.Load(&m_phonebook, &e);
    EXPECT_EQ(dlg.BufferText(), "30.0");
    // Three steps are stored as 1500 ms on Ok.
    dlg.SetBufferSteps(3);
    // The two refusals and the second acceptance must leave the steps as set, so the stored value
    // stays 1500 rather than shifting.
    EXPECT_EQ(dlg.Ok("", "", true, false).line, 37);
    EXPECT_EQ(dlg.Ok("", "", true, false).line, 37);
    ASSERT_FALSE(dlg.Ok("10.0.0.1", "", true, false));
    EXPECT_EQ(dlg.Entry().connection.bufferMs, 1500);
    ASSERT_FALSE(dlg.Ok("10.0.0.1", "", true, false));
    EXPECT_EQ(dlg.Entry().connection.bufferMs, 1500);
}

TEST_F(DestinationLogicTest, NetworkFormatAndTypeOnOk) {
    CNetworkDestinationLogic dlg(m_settings);
    dlg.Load(&m_phonebook, nullptr);
    dlg.SetName("Pcm");
    // Compression index 0 is PCM.
    dlg.ChooseCompression(0);  // PCM
    dlg.ChooseSampleRate(48000);
    dlg.ChooseMode(DEVICEMODE_STEREO);
    // ChooseConnection returns the refreshed marks. The fixed-buffer radio enables buffering.
    const ConnectionTypeMarks marks = dlg.ChooseConnection(ConnectionRadio::FixedBuffer);
    EXPECT_TRUE(marks.bufferingEnabled);
    EXPECT_EQ(marks.buffer, ConnectionRadio::FixedBuffer);
    // Direction index 2 is stored as send only.
    dlg.SetDirectionIndex(2);
    ASSERT_FALSE(dlg.Ok("10.0.0.1", "", true, false));
    const PhonebookEntry& e = dlg.Entry();
    // PCM's rate is computed on Ok: 48000 × 16 × 2 = 1536000.
    EXPECT_EQ(e.format.bitRate, 48000 * 16 * 2);
    EXPECT_EQ(e.format.direction, DIRECTION_SEND_ONLY);
    // The fixed-buffer radio stores CONNTYPE_3 in the entry and also as the last TCP buffering in
    // settings.
    EXPECT_EQ(e.connection.connectionType, CONNTYPE_3);
    EXPECT_EQ(e.connection.bufferingMode, BUFMODE_FIXED);
    EXPECT_EQ(m_settings.GetTCPLastBuffering(), CONNTYPE_3);
    EXPECT_EQ(m_settings.GetTCPLastCodingType(), CODING_PCM);
    // MPEG without a bit rate in its list, and no sample rate, are refused.
    dlg.ChooseCompression(1);
    // Writing through Entry() puts a bit rate outside any list without going through the combo.
    dlg.Entry().format.bitRate = -1;
    EXPECT_EQ(dlg.Ok("10.0.0.1", "", true, false).line, 38);
    dlg.ChooseBitRate(192000);
    // 22050 Hz is not offered at 192 kbit/s, so the choice leaves the sample rate at -1.
    dlg.ChooseSampleRate(22050);
    EXPECT_EQ(dlg.Entry().format.sampleRate, -1);
    EXPECT_EQ(dlg.Ok("10.0.0.1", "", true, false).line, 39);
}

TEST_F(DestinationLogicTest, NetworkProxyFlagFollowsSocksSetting) {
    PhonebookEntry e = Entry("Proxied", TRANSPORT_TCP);
    e.connection.flag = 1;
    CNetworkDestinationLogic dlg(m_settings);
    dlg.Load(&m_phonebook, &e);
    // SOCKS is off in settings, so the proxy control is disabled and Ok keeps the loaded flag.
    EXPECT_FALSE(dlg.ProxyEnabled());
    ASSERT_FALSE(dlg.Ok("h", "", true, false));
    EXPECT_EQ(dlg.Entry().connection.flag, 1);
    m_settings.SetSocksEnable(1);
    // Once SOCKS is enabled, Ok stores the flag from its argument, here 0.
    ASSERT_FALSE(dlg.Ok("h", "", true, false));
    EXPECT_EQ(dlg.Entry().connection.flag, 0);
}

// An IP entry with a coding its combo lacks (the remote control may store
// G.711) opens and saves unchanged.
TEST_F(DestinationLogicTest, NetworkKeepsCodingItsComboLacks) {
    PhonebookEntry e = Entry("Phone", TRANSPORT_TCP);
    e.format.codingType = CODING_G711_ULAW;
    e.format.bitRate = 64000;
    e.format.sampleRate = 8000;
    e.format.deviceMode = DEVICEMODE_MONO;
    CNetworkDestinationLogic dlg(m_settings);
    dlg.Load(&m_phonebook, &e);
    // Refreshing the lists before Ok checks that the refresh also leaves the coding's values
    // alone.
    dlg.UpdateFormats();
    ASSERT_FALSE(dlg.Ok("h", "", true, false));
    EXPECT_EQ(dlg.Entry().format.codingType, CODING_G711_ULAW);
    EXPECT_EQ(dlg.Entry().format.bitRate, 64000);
    EXPECT_EQ(dlg.Entry().format.sampleRate, 8000);
}

// ---- Multicast ----

struct MulticastLogicTest : DestinationLogicTest {
    // group.studio should resolve to an address that passes the group check and plain.studio to
    // one that fails it. Any other name fails lookup.
    std::map<std::string, uint32_t> m_hosts = {{"group.studio", 0xE9010203u}, {"plain.studio", 0x0A000001u}};
    // The lookup writes the address only when the name is found, and returns false otherwise.
    CMulticastDestinationLogic m_dlg{m_settings, [this](const char* name, uint32_t* address) {
                                         const auto it = m_hosts.find(name);
                                         if (it == m_hosts.end()) return false;
                                         *address = it->second;
                                         return true;
                                     }};
};

TEST_F(MulticastLogicTest, NewEntryIsAReceiver) {
    m_dlg.Load(&m_phonebook, nullptr);
    const PhonebookEntry& e = m_dlg.Entry();
    EXPECT_EQ(e.connection.kind, TRANSPORT_MULTICAST);
    // New multicast entries get their own port and one hop, and default to receiving.
    EXPECT_EQ(e.connection.port, 5005);
    EXPECT_EQ(e.connection.hops, 1);
    EXPECT_FALSE(m_dlg.IsSender());
    EXPECT_EQ(e.format.direction, DIRECTION_RECEIVE_ONLY);
    EXPECT_EQ(m_dlg.ConnectionMarks().type, ConnectionRadio::Type1);
    EXPECT_TRUE(m_dlg.UpdateFormats().sampleRates.empty());  // receiver: combos disabled
}

TEST_F(MulticastLogicTest, GroupAddressCheck) {
    for (const char* yes : {"225.0.0.0", "239.255.255.255", "230 .1.2.3", "23*0.1.2_.3", "group.studio"})
        EXPECT_TRUE(m_dlg.IsMulticastAddress(yes)) << yes;
    // Rejected: 224.x, 240 and above, a unicast address, a name that resolves to a non-group
    // address, an unknown name, the empty string and 0.0.0.0.
    for (const char* no : {"224.0.0.1", "240.0.0.1", "10.0.0.1", "plain.studio", "unknown.host", "", "0.0.0.0"})
        EXPECT_FALSE(m_dlg.IsMulticastAddress(no)) << no;
}

TEST_F(MulticastLogicTest, OkAsksBeforeKeepingAnAddressThatIsNoGroup) {
    m_dlg.Load(&m_phonebook, nullptr);
    m_dlg.SetName("Group");
    // A non-group address is not refused; Ok instead asks for confirmation, and OkAnyway then
    // accepts the entry.
    CMulticastDestinationLogic::OkResult r = m_dlg.Ok("224.1.1.1", "", true, 1);
    EXPECT_FALSE(r.refusal);
    EXPECT_TRUE(r.askNotMulticast);
    EXPECT_FALSE(m_dlg.OkAnyway(1));
    r = m_dlg.Ok("231 .1.1.1", "", true, 1);
    EXPECT_FALSE(r.askNotMulticast);
    EXPECT_FALSE(r.refusal);
    EXPECT_STREQ(m_dlg.Entry().connection.address, "231 .1.1.1");  // as typed
    // Port range refusals use the same line as the Network dialog.
    EXPECT_EQ(m_dlg.Ok("231.1.1.1", "70000", false, 1).refusal.line, 100);
}

TEST_F(MulticastLogicTest, SenderStoresTypeOneAndClampedHops) {
    m_dlg.Load(&m_phonebook, nullptr);
    m_dlg.SetName("Send");
    // The low-delay radio's type goes to the UDP last-buffering setting, but a sender stores
    // CONNTYPE_1 in the entry.
    m_dlg.ChooseConnection(ConnectionRadio::LowDelay);
    // Becoming a sender sets the direction to send and fills the format lists.
    m_dlg.SetSender(true);
    const FormatLists lists = m_dlg.UpdateFormats();
    EXPECT_FALSE(lists.sampleRates.empty());
    EXPECT_EQ(m_dlg.Entry().format.direction, DIRECTION_SEND_ONLY);
    ASSERT_FALSE(m_dlg.Ok("239.1.1.1", "", true, 0).refusal);
    EXPECT_EQ(m_dlg.Entry().connection.connectionType, CONNTYPE_1);
    EXPECT_EQ(m_settings.GetUDPLastBuffering(), CONNTYPE_3);
    EXPECT_EQ(m_dlg.Entry().connection.hops, 1);
    // Hops at or below 0 become 1, 256 to 999 become 255, and 1000 becomes 1.
    const std::map<int, int> hops = {{0, 1}, {-3, 1}, {1, 1}, {255, 255}, {256, 255}, {999, 255}, {1000, 1}};
    for (const auto& [in, out] : hops) EXPECT_EQ(CMulticastDestinationLogic::ClampHops(in), out) << in;
}

TEST_F(MulticastLogicTest, ReceiverKeepsItsFormatAndRadios) {
    PhonebookEntry e = Entry("Listen", TRANSPORT_MULTICAST);
    e.format.codingType = CODING_MPEG_L2;
    e.format.bitRate = 384000;
    e.format.sampleRate = 16000;  // no list would keep this
    e.format.deviceMode = DEVICEMODE_MONO;
    e.format.direction = DIRECTION_RECEIVE_ONLY;
    e.connection.connectionType = CONNTYPE_3;
    e.connection.bufferingMode = BUFMODE_FIXED;  // not offered here
    m_dlg.Load(&m_phonebook, &e);
    const ConnectionTypeMarks marks = m_dlg.ConnectionMarks();
    // Loading sets the Type3 mark. Since fixed buffering is not offered here, the buffer radio
    // shows Reliable.
    EXPECT_EQ(marks.type, ConnectionRadio::Type3);
    EXPECT_EQ(marks.buffer, ConnectionRadio::Reliable);
    // A receiver's lists are empty, so nothing is moved. 16000 Hz is kept even with 384 kbit/s.
    m_dlg.UpdateFormats();
    EXPECT_EQ(m_dlg.Entry().format.sampleRate, 16000);
    EXPECT_EQ(m_dlg.Entry().format.deviceMode, DEVICEMODE_MONO);
}

}  // namespace
