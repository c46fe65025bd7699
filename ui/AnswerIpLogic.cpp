/*
 * Holds the state of the answer IP page apart from its controls. Load reads the settings, builds
 * the sorted port list and fills the bitrate and sample rate lists for the coding. Each setter
 * checks its input against the current lists or enabled modes, refills the lists that depend on it
 * (coding, then bitrates, then sample rates) and calls Update, which recomputes the enabling and
 * may change the mode. Store writes only after Load and a passing Validate.
 */
#include "ui/AnswerIpLogic.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>

#include "common/Codes.h"
#include "common/Settings.h"
#include "ui/destinations/DestinationFormats.h"

namespace {
// Bitrates in kbps offered for both MPEG codings; Layer 2 also gets 384 in FillBitrates.
constexpr int kLayer3Rates[] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 192, 224, 256, 320};
constexpr int kSamplerates[] = {48000, 44100, 32000, 24000, 22050, 16000};
constexpr int kDefaultPort = 5003;
constexpr int kDefaultBitrate = 128000;

// Only an exact match counts: 128000 matches 128, while 128500 matches nothing.
bool IsKbps(int bitsPerSecond, std::initializer_list<int> kbps) {
    for (int k : kbps)
        if (k * 1000 == bitsPerSecond) return true;
    return false;
}

// 0 is never contained, so 0 stays free to mean "no selection".
bool Contains(const std::vector<int>& list, int value) {
    return value != 0 && std::find(list.begin(), list.end(), value) != list.end();
}
}  // namespace

// The page lists the codings of the destination dialogs' compression list, in its order.
int CAnswerIpLogic::CodingTypeOf(int entry) {
    // An entry past the list, or one with no coding type, falls back to Layer 3's type.
    const int type = entry < kCodingCount ? CodingTypeOfCompressionIndex(entry) : -1;
    return type >= 0 ? type : CodingTypeOfCompressionIndex(kLayer3);
}

int CAnswerIpLogic::EntryOfCodingType(int type) {
    const int entry = CompressionIndexOfCodingType(type);
    return entry >= 0 && entry < kCodingCount ? entry : kLayer3;
}

void CAnswerIpLogic::Load(const CSettings& settings, const std::string& otherText) {
    m_accept = settings.GetTCPAnswerAcceptCalls() != 0;
    m_same = settings.GetTCPAnswerSameSettings() != 0;
    m_otherText = otherText;
    // The "Other ->" text is sorted among the fixed ports as a string, so its position depends on
    // the language.
    m_portEntries = {"5003", "5103", "5203", "8003", "8103", "8203", m_otherText};
    std::sort(m_portEntries.begin(), m_portEntries.end());
    // Only the low 16 bits are kept. A port that is not in the list selects the other entry and
    // keeps its text: 6000 selects "Other ->" with "6000" in the edit.
    const std::string port = std::to_string(settings.GetTCPPortNumber() & 0xFFFF);
    auto it = std::find(m_portEntries.begin(), m_portEntries.end(), port);
    if (it == m_portEntries.end()) {
        it = std::find(m_portEntries.begin(), m_portEntries.end(), m_otherText);
        m_otherPort = port;
    }
    m_port = static_cast<size_t>(it - m_portEntries.begin());

    m_coding = EntryOfCodingType(settings.GetTCPAnswerCodingType());
    // Truncated to whole kbps so that it can match the list: 128500 becomes 128000.
    m_bitrate = settings.GetTCPAnswerCodingRate() / 1000 * 1000;
    // Bitrates come first because FillSamplerates reads m_bitrate.
    FillBitrates();
    m_samplerate = settings.GetTCPAnswerSamplerate();
    FillSamplerates();
    const int mode = settings.GetTCPAnswerDeviceMode();
    m_mode = IsTwoChannelMode(mode) ? mode : DEVICEMODE_MONO;
    m_loaded = true;
    Update();
}

CAnswerIpLogic::Result CAnswerIpLogic::Validate() const {
    if (!m_loaded) return kOk;
    // Only the MPEG codings need a bitrate.
    if (IsMpeg() && m_bitrate == 0) return kNeedCodingRate;
    if (m_samplerate == 0) return kNeedSamplerate;
    return kOk;
}

CAnswerIpLogic::Result CAnswerIpLogic::Store(const CSettings& settings) const {
    const Result result = Validate();
    if (result != kOk || !m_loaded) return result;
    settings.SetTCPAnswerAcceptCalls(m_accept ? 1 : 0);
    settings.SetTCPAnswerSameSettings(m_same ? 1 : 0);
    settings.SetTCPPortNumber(PortNumber());
    settings.SetTCPAnswerCodingType(CodingTypeOf(m_coding));
    // The other codings leave the stored coding rate as it was.
    if (IsMpeg()) settings.SetTCPAnswerCodingRate(m_bitrate);
    settings.SetTCPAnswerSamplerate(m_samplerate);
    settings.SetTCPAnswerDeviceMode(m_mode);
    return kOk;
}

int CAnswerIpLogic::PortNumber() const {
    const std::string& text = OtherPortChosen() ? m_otherPort : SelectedPort();
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    (void)end;
    // Text with no leading number, or a value of 0, gives 5003. from_chars stops at the first
    // non-digit and the end is not checked, so "12ab" gives 12.
    return error == std::errc() && value > 0 ? value : kDefaultPort;
}

void CAnswerIpLogic::SetAcceptCalls(bool on) {
    m_accept = on;
    Update();
}

void CAnswerIpLogic::SetSameSettings(bool on) {
    m_same = on;
    Update();
}

void CAnswerIpLogic::SelectPort(const std::string& text) {
    auto it = std::find(m_portEntries.begin(), m_portEntries.end(), text);
    if (it == m_portEntries.end()) return;
    m_port = static_cast<size_t>(it - m_portEntries.begin());
    Update();
}

void CAnswerIpLogic::SelectCoding(int entry) {
    if (entry < 0 || entry >= kCodingCount) return;
    m_coding = entry;
    FillBitrates();
    FillSamplerates();
    Update();
}

void CAnswerIpLogic::SelectBitrate(int bitsPerSecond) {
    // 0 is always accepted and clears the selection.
    if (bitsPerSecond != 0 && !Contains(m_bitrates, bitsPerSecond)) return;
    m_bitrate = bitsPerSecond;
    FillSamplerates();
    Update();
}

void CAnswerIpLogic::SelectSamplerate(int rate) {
    if (rate != 0 && !Contains(m_samplerates, rate)) return;
    m_samplerate = rate;
    Update();
}

void CAnswerIpLogic::SetMode(int mode) {
    // Only a mode enabled by the last Update is taken; any other value is ignored.
    const bool enabled = (mode == DEVICEMODE_MONO && m_enabled.mono) ||
                         (mode == DEVICEMODE_STEREO && m_enabled.stereo) ||
                         (mode == DEVICEMODE_JOINT_STEREO && m_enabled.joint) ||
                         (mode == DEVICEMODE_DUAL_MONO && m_enabled.dual);
    if (!enabled) return;
    m_mode = mode;
    Update();
}

void CAnswerIpLogic::FillBitrates() {
    // Returning before clear leaves both the list and m_bitrate as they were. For APT-X the list
    // ends up empty, so m_bitrate becomes 0.
    if (m_coding == kPcm) return;  // PCM leaves the list as it was
    m_bitrates.clear();
    if (IsMpeg()) {
        for (int kbps : kLayer3Rates) m_bitrates.push_back(kbps * 1000);
        if (m_coding == kLayer2) m_bitrates.push_back(384000);
    }
    // The current rate is kept when it is listed, otherwise 128 kbps when that is listed,
    // otherwise 0.
    if (!Contains(m_bitrates, m_bitrate)) m_bitrate = Contains(m_bitrates, kDefaultBitrate) ? kDefaultBitrate : 0;
}

void CAnswerIpLogic::FillSamplerates() {
    bool high = false, low = false;
    if (m_coding == kLayer3) {
        high = IsKbps(m_bitrate, {192, 224, 256, 320});
        low = IsKbps(m_bitrate, {8, 16, 24, 144});
    } else if (m_coding == kLayer2) {
        high = IsKbps(m_bitrate, {192, 224, 256, 320, 384});
        low = IsKbps(m_bitrate, {8, 16, 24, 40, 144});
    }
    m_samplerates.clear();
    for (int rate : kSamplerates)
        if ((!high || rate >= 32000) && (!low || rate <= 24000)) m_samplerates.push_back(rate);
    const int previous = m_samplerate;
    // Keeps the rate, else takes its double, else its half, else clears it: 16000 with the high
    // list becomes 32000, and 44100 with the low list becomes 22050.
    if (Contains(m_samplerates, previous)) return;
    if (Contains(m_samplerates, previous * 2)) {
        m_samplerate = previous * 2;
    } else {
        m_samplerate = Contains(m_samplerates, previous / 2) ? previous / 2 : 0;
    }
}

void CAnswerIpLogic::Update() {
    Enabling e;
    // With calls not accepted, every control but the accept box is disabled.
    e.portList = e.sameSettings = m_accept;
    e.portEdit = m_accept && OtherPortChosen();
    const bool audio = m_accept && !m_same;
    e.coding = e.samplerate = audio;
    e.bitrate = audio && IsMpeg();
    e.mono = e.stereo = audio;
    e.joint = e.dual = audio && IsMpeg();
    // Layer 2 at 32 kHz or more: low bitrates force mono and disable the other modes, and high
    // bitrates move mono to joint stereo and disable mono.
    if (m_coding == kLayer2 && m_samplerate >= 32000) {
        if (IsKbps(m_bitrate, {32, 48, 56, 80})) {
            m_mode = DEVICEMODE_MONO;
            e.joint = e.stereo = e.dual = false;
        } else if (IsKbps(m_bitrate, {224, 256, 320, 384})) {
            if (m_mode == DEVICEMODE_MONO) m_mode = DEVICEMODE_JOINT_STEREO;
            e.mono = false;
        }
    }
    // Joint stereo and dual mono exist only in the MPEG codings.
    if (!IsMpeg() && (m_mode == DEVICEMODE_JOINT_STEREO || m_mode == DEVICEMODE_DUAL_MONO))
        m_mode = DEVICEMODE_STEREO;
    // m_enabled is replaced as a whole, and SetMode checks against it.
    m_enabled = e;
}
