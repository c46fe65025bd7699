#pragma once
// The Network / IP destination dialog without its window: address, port and
// proxy, connection type with the fixed buffer, direction, audio format and
// auto reconnect, and the checks of OK. GUI thread only.
#include <string>

#include "ui/destinations/ConnectionTypeChoice.h"
#include "ui/destinations/DestinationFormats.h"
#include "ui/destinations/DestinationLogic.h"

// Control ids of the Network / IP destination dialog; a refusal names the
// control that gets the focus.
namespace NetworkDestinationControl {
constexpr int kNameLabel = 5012;
constexpr int kName = 3101;
constexpr int kAddressPortLabel = 5013;
constexpr int kAddressLabel = 5014;
constexpr int kAddress = 3102;
constexpr int kPortLabel = 5015;
constexpr int kPort = 3103;
constexpr int kUseDefault = 3104;
constexpr int kProxy = 3105;
constexpr int kTypeLabel = 5017;
constexpr int kType1 = 3106;
constexpr int kType2 = 3107;
constexpr int kType3 = 3108;
constexpr int kLowDelay = 3109;
constexpr int kReliable = 3110;
constexpr int kFixed = 3111;
constexpr int kSecondsLabel = 3112;
constexpr int kSeconds = 3113;
constexpr int kSpin = 3114;
constexpr int kDirectionLabel = 5022;
constexpr int kDirection = 3115;
constexpr int kCompressionLabel = 5020;
constexpr int kCompression = 3116;
constexpr int kBitRateLabel = 5021;
constexpr int kBitRate = 3117;
constexpr int kSampleRateLabel = 5019;
constexpr int kSampleRate = 3118;
constexpr int kModeLabel = 5018;
constexpr int kMode = 3119;
constexpr int kReconnectLabel = 5016;
constexpr int kAuto = 3120;
constexpr int kSame = 3121;
constexpr int kOther = 3122;
constexpr int kReconnectKind = 3123;
constexpr int kReconnectName = 3124;
}  // namespace NetworkDestinationControl

class CNetworkDestinationLogic : public CDestinationLogic {
public:
    static constexpr int kDefaultPort = 5003;
    static constexpr int kMaxBufferSteps = 60;  // half seconds

    using CDestinationLogic::CDestinationLogic;

    int Kind() const override { return TRANSPORT_TCP; }
    bool ProxyEnabled() const { return m_settings.GetSocksEnable() != 0; }

    // The fixed buffer in half-second steps, 1..60, while the dialog is open.
    int BufferSteps() const { return m_bufferSteps; }
    void SetBufferSteps(int steps);
    std::string BufferText() const;  // "1.5"

    ConnectionTypeMarks ChooseConnection(ConnectionRadio radio);
    ConnectionTypeMarks ConnectionMarks() { return NormalizeConnectionType(m_entry.connection, true); }

    // Direction combo: 0 both ways, 1 receive only, 2 transmit only.
    int DirectionIndex();
    void SetDirectionIndex(int index);

    FormatLists UpdateFormats() { return UpdateFormatLists(m_entry.format, FormatDialog::Network); }
    FormatLists ChooseCompression(int index);
    FormatLists ChooseBitRate(int bitRate);
    FormatLists ChooseSampleRate(int sampleRate);
    FormatLists ChooseMode(int mode);

    DestinationRefusal Ok(const std::string& address, const std::string& portText, bool useDefaultPort, bool proxy);

private:
    void LoadDefaults() override;
    int DefaultReconnectKind() const override { return TRANSPORT_TCP; }
    void Loaded() override { SetBufferSteps(m_entry.connection.bufferMs / 500); }

    int m_bufferSteps = 1;
};
