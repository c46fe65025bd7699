#pragma once
// The multicast destination dialog without its window: group address and
// port, sender or receiver, router hops, the receiver's connection type and
// the sender's audio format, and the checks of OK. GUI thread only.
#include <cstdint>
#include <functional>
#include <string>

#include "ui/destinations/ConnectionTypeChoice.h"
#include "ui/destinations/DestinationFormats.h"
#include "ui/destinations/DestinationLogic.h"

// Control ids of the multicast destination dialog; a refusal names the
// control that gets the focus.
namespace MulticastDestinationControl {
constexpr int kNameLabel = 5023;
constexpr int kName = 4101;
constexpr int kAddressPortLabel = 5024;
constexpr int kAddressLabel = 5025;
constexpr int kAddress = 4102;
constexpr int kPortLabel = 5026;
constexpr int kPort = 4103;
constexpr int kUseDefault = 4104;
constexpr int kRoleLabel = 5033;
constexpr int kTransmit = 4105;
constexpr int kReceive = 4106;
constexpr int kTypeLabel = 5027;
constexpr int kType1 = 4107;
constexpr int kType2 = 4108;
constexpr int kType3 = 4109;
constexpr int kReliable = 4110;
constexpr int kLowDelay = 4111;
constexpr int kHopsLabel = 5028;
constexpr int kHopsBefore = 4116;
constexpr int kHops = 4118;
constexpr int kHopsAfter = 4117;
constexpr int kCompressionLabel = 5032;
constexpr int kCompression = 4112;
constexpr int kBitRateLabel = 5029;
constexpr int kBitRate = 4113;
constexpr int kSampleRateLabel = 5030;
constexpr int kSampleRate = 4114;
constexpr int kModeLabel = 5031;
constexpr int kMode = 4115;
}  // namespace MulticastDestinationControl

class CMulticastDestinationLogic : public CDestinationLogic {
public:
    static constexpr int kDefaultPort = 5005;
    static constexpr int kHopChars = 3;

    // Host name to its first IPv4 address (host byte order); false when it
    // does not resolve. Tests give their own.
    using Resolver = std::function<bool(const char* name, uint32_t* address)>;

    explicit CMulticastDestinationLogic(CSettings settings, Resolver resolver = {});

    int Kind() const override { return TRANSPORT_MULTICAST; }
    bool IsSender() const { return m_entry.connection.flag != 0; }
    void SetSender(bool sender);

    // The receiver's radios; a sender's stay as they are, disabled.
    ConnectionTypeMarks ChooseConnection(ConnectionRadio radio);
    ConnectionTypeMarks ConnectionMarks() { return NormalizeConnectionType(m_entry.connection, false); }

    // A sender's lists; a receiver's format is kept as loaded.
    FormatLists UpdateFormats();
    FormatLists ChooseCompression(int index);
    FormatLists ChooseBitRate(int bitRate);
    FormatLists ChooseSampleRate(int sampleRate);
    FormatLists ChooseMode(int mode);

    // Whether the text names a group in 225.0.0.0 to 239.255.255.255, after
    // blanks, '*' and '_' are taken out.
    bool IsMulticastAddress(const std::string& text) const;
    static int ClampHops(int hops);

    struct OkResult {
        DestinationRefusal refusal;
        bool askNotMulticast = false;  // ask the operator, then OkAnyway
    };
    OkResult Ok(const std::string& address, const std::string& portText, bool useDefaultPort, int hops);
    // The rest of OK after the operator chose to keep an address that is no group.
    DestinationRefusal OkAnyway(int hops);

private:
    void LoadDefaults() override;
    int DefaultReconnectKind() const override { return TRANSPORT_MULTICAST; }

    Resolver m_resolver;
};
