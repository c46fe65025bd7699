#pragma once
// The ISDN destination dialog without its window: the rule set over the
// working entry and the checks of OK. GUI thread only.
#include "ui/destinations/DestinationLogic.h"
#include "ui/destinations/IsdnFormatRules.h"

// Control ids of the ISDN destination dialog; a refusal names the control
// that gets the focus.
namespace IsdnDestinationControl {
constexpr int kNameLabel = 5003;
constexpr int kName = 2101;
constexpr int kChannelsLabel = 5006;
constexpr int kOne = 2102;
constexpr int kTwo = 2103;
constexpr int kNumbersLabel = 5007;
constexpr int kNumber1Label = 5004;
constexpr int kNumber2Label = 5005;
constexpr int kNumber1 = 2104;
constexpr int kNumber2 = 2105;
constexpr int kCompressionLabel = 5008;
constexpr int kLayer2 = 2106;
constexpr int kLayer3 = 2107;
constexpr int kAptx = 2108;
constexpr int kAptxEnh = 2123;
constexpr int kG722 = 2109;
constexpr int kG711 = 2110;
constexpr int kSampleRateLabel = 5009;
constexpr int k48 = 2111;
constexpr int k32 = 2112;
constexpr int k24 = 2113;
constexpr int kModeLabel = 5010;
constexpr int kMono = 2114;
constexpr int kJoint = 2115;
constexpr int kStereo = 2116;
constexpr int kDual = 2117;
constexpr int kReconnectLabel = 5011;
constexpr int kAuto = 2118;
constexpr int kSame = 2119;
constexpr int kOther = 2120;
constexpr int kReconnectKind = 2121;
constexpr int kReconnectName = 2122;
}  // namespace IsdnDestinationControl

class CIsdnDestinationLogic : public CDestinationLogic {
public:
    using CDestinationLogic::CDestinationLogic;

    int Kind() const override { return TRANSPORT_ISDN; }
    bool TwoChannelG722() const { return m_twoChannelG722; }

    // A choice, then the rules; returns what stays enabled.
    IsdnEnabled Choose(IsdnChoice choice);
    IsdnEnabled ApplyRules() { return ApplyIsdnRules(m_entry.format, m_twoChannelG722); }

    void SetNumbers(const std::string& number1, const std::string& number2);
    // Refusal or, on success, the entry completed and the last format saved.
    DestinationRefusal Ok();

private:
    void ReadSettings() override { m_twoChannelG722 = m_settings.GetISDNEnableTwoChannelG722() != 0; }
    void LoadDefaults() override;
    int DefaultReconnectKind() const override { return TRANSPORT_ISDN; }

    bool m_twoChannelG722 = false;
};
