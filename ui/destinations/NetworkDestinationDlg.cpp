/*
 * Builds the network/IP destination dialog and keeps it in step with CNetworkDestinationLogic,
 * which owns the working entry. BuildControls lays out the name, address, port, proxy, connection
 * type and buffer on the left, and the direction, audio format and reconnect group on the right.
 * It then sets the initial state from the entry and binds handlers. Each handler passes its change
 * to the logic and redraws from the returned marks or lists. Unlike the multicast dialog, the
 * format combos are always offered. Accept hands every value to Ok in a single call.
 */
#include "ui/destinations/NetworkDestinationDlg.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "common/Codes.h"

using namespace NetworkDestinationControl;

namespace {
// The translated-text section that the Line numbers below index into; it is handed to the base
// dialog.
constexpr int kSection = 4;

// Lines of the dialog's section.
namespace Line {
constexpr int kName = 1;
constexpr int kAddressPort = 2;
constexpr int kAddress = 3;
constexpr int kPort = 4;
constexpr int kUseDefault = 5;
constexpr int kProxy = 6;
constexpr int kType = 7;
constexpr int kType1 = 8;
constexpr int kType2 = 9;
constexpr int kType3 = 10;
constexpr int kReliable = 11;
constexpr int kLowDelay = 12;
constexpr int kFixed = 13;
constexpr int kSeconds = 14;
constexpr int kDirection = 15;
constexpr int kBothWays = 16;
constexpr int kReceiveOnly = 17;
constexpr int kTransmitOnly = 18;
constexpr int kCompression = 19;
constexpr int kPcm = 20;
constexpr int kLayer3 = 21;
constexpr int kLayer2 = 22;
constexpr int kBitRate = 23;
constexpr int kSampleRate = 24;
constexpr int kMode = 25;
constexpr int kFirstMode = 26;  // and the three modes after it
constexpr int kReconnect = 30;
constexpr int kAutoReconnect = 31;  // and the two radios below it
constexpr int kAptx = 40;
constexpr int kAptxEnh = 41;
}  // namespace Line

// Reads a fixed-size char field that need not end in a NUL; strnlen stops at the field size.
std::string Field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }
}  // namespace

CNetworkDestinationDlg::CNetworkDestinationDlg(wxWindow* parent)
    : CDestinationDlg(parent, "Network / IP Destination", kSection, m_logic) {}

void CNetworkDestinationDlg::BuildControls(wxBoxSizer& column) {
    const PhonebookEntry& e = m_logic.Entry();
    auto* left = new wxBoxSizer(wxVERTICAL);
    auto* right = new wxBoxSizer(wxVERTICAL);
    const int gap = 4;

    left->Add(Label(this, kNameLabel, Line::kName, "Please give this destination a unique name:"), 0,
              wxBOTTOM, gap);
    left->Add(Edit(this, kName, Field(e.name, sizeof(e.name)), CDestinationLogic::kNameChars, 260), 0, wxBOTTOM, 8);
    left->Add(Label(this, kAddressPortLabel, Line::kAddressPort,
                    "Please specify the destinations network address and port number:"),
              0, wxBOTTOM, gap);
    auto* address = new wxBoxSizer(wxHORIZONTAL);
    address->Add(Label(this, kAddressLabel, Line::kAddress, "Address:", false), 0,
                 wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    address->Add(Edit(this, kAddress, Field(e.connection.address, sizeof(e.connection.address)),
                      CDestinationLogic::kAddressChars, 200),
                 1);
    left->Add(address, 0, wxEXPAND | wxBOTTOM, gap);
    auto* port = new wxBoxSizer(wxHORIZONTAL);
    port->Add(Label(this, kPortLabel, Line::kPort, "Port:", false), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    wxTextCtrl* portEdit =
        Edit(this, kPort, std::to_string(e.connection.port), CDestinationLogic::kPortChars, 70);
    port->Add(portEdit, 0, wxRIGHT, 8);
    wxCheckBox* useDefault = Check(this, kUseDefault, Line::kUseDefault, "Use default");
    port->Add(useDefault, 0, wxALIGN_CENTER_VERTICAL);
    left->Add(port, 0, wxBOTTOM, gap);
    // Whether the box can be used is set later from ProxyEnabled; its mark comes from the entry's
    // flag.
    wxCheckBox* proxy = Check(this, kProxy, Line::kProxy,
                              "Use Proxy Server (see \"SOCKS Proxy Settings\" in the \"Settings\" menu)");
    left->Add(proxy, 0, wxBOTTOM, 8);
    left->Add(Label(this, kTypeLabel, Line::kType,
                    "Select the connection type below according to the type of IP network you are using "
                    "for your connection:"),
              0, wxBOTTOM, gap);
    // The label is found again by its id so it can be wrapped at 380 pixels within the left
    // column.
    static_cast<wxStaticText*>(Control(kTypeLabel))->Wrap(380);
    left->Add(Radio(this, kType1, Line::kType1, "Type 1: very low delay (for reliable networks).", true), 0,
              wxBOTTOM, 2);
    left->Add(Radio(this, kType2, Line::kType2,
                    "Type 2: low delay (suitable for most network/internet connections) ."),
              0, wxBOTTOM, 2);
    left->Add(Radio(this, kType3, Line::kType3,
                    "Type 3: extra safe mode (for problematic network/internet connections)."),
              0, wxBOTTOM, 2);
    left->Add(Radio(this, kReliable, Line::kReliable, "Measure the connection and optimise for reliabillity.",
                    true),
              0, wxLEFT | wxBOTTOM, 2);
    left->Add(Radio(this, kLowDelay, Line::kLowDelay, "Measure the connection and optimise for delay."), 0,
              wxLEFT | wxBOTTOM, 2);
    auto* fixed = new wxBoxSizer(wxHORIZONTAL);
    fixed->Add(Radio(this, kFixed, Line::kFixed, "Use a fixed buffer of"), 0,
               wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    // The seconds text cannot be edited: only the spin button changes the buffer, and the text is
    // rebuilt from the logic each time.
    wxTextCtrl* seconds = Edit(this, kSeconds, m_logic.BufferText(), 4, 50);
    seconds->SetEditable(false);
    fixed->Add(seconds, 0, wxRIGHT, 2);
    // The range is 1..kMaxBufferSteps, and the start value is the logic's current step count.
    auto* spin = new wxSpinButton(this, kSpin, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL);
    spin->SetRange(1, CNetworkDestinationLogic::kMaxBufferSteps);
    spin->SetValue(m_logic.BufferSteps());
    // Registering the spin button lets ShowConnectionType enable it through Control(kSpin).
    Remember(kSpin, spin);
    fixed->Add(spin, 0, wxRIGHT, 4);
    fixed->Add(Label(this, kSecondsLabel, Line::kSeconds, "seconds.", false), 0, wxALIGN_CENTER_VERTICAL);
    left->Add(fixed, 0, wxLEFT, 2);

    right->Add(Label(this, kDirectionLabel, Line::kDirection, "The  type of audio connection:"), 0, wxBOTTOM,
               gap);
    wxChoice* direction = Combo(this, kDirection, 220);
    // The append order is the index that DirectionIndex and SetDirectionIndex use: 0 both ways, 1
    // receive only, 2 transmit only.
    direction->Append(wxString::FromUTF8(Text(Line::kBothWays, "Bi-directional (default)")));
    direction->Append(wxString::FromUTF8(Text(Line::kReceiveOnly, "Receive only")));
    direction->Append(wxString::FromUTF8(Text(Line::kTransmitOnly, "Transmit only")));
    right->Add(direction, 0, wxBOTTOM, 8);
    right->Add(Label(this, kCompressionLabel, Line::kCompression, "What compression would you like to use:"),
               0, wxBOTTOM, gap);
    // The append order is the compression index that ChooseCompression receives: PCM, Layer 3,
    // Layer 2, apt-X, enhanced apt-X.
    wxChoice* compression = Combo(this, kCompression, 220);
    compression->Append(wxString::FromUTF8(Text(Line::kPcm, "No compression (PCM)")));
    compression->Append(wxString::FromUTF8(Text(Line::kLayer3, "MPEG Layer 3 (MP3)")));
    compression->Append(wxString::FromUTF8(Text(Line::kLayer2, "MPEG Layer 2 (MP2)")));
    compression->Append(wxString::FromUTF8(Text(Line::kAptx, "Standard APTx")));
    compression->Append(wxString::FromUTF8(Text(Line::kAptxEnh, "Enhanced APTx")));
    right->Add(compression, 0, wxBOTTOM, gap);
    right->Add(Label(this, kBitRateLabel, Line::kBitRate, "And with which bitrate:"), 0, wxBOTTOM, gap);
    wxChoice* bitRate = Combo(this, kBitRate, 220);
    right->Add(bitRate, 0, wxBOTTOM, gap);
    right->Add(Label(this, kSampleRateLabel, Line::kSampleRate, "Please also select the samplerate:"), 0,
               wxBOTTOM, gap);
    wxChoice* sampleRate = Combo(this, kSampleRate, 220);
    right->Add(sampleRate, 0, wxBOTTOM, gap);
    right->Add(Label(this, kModeLabel, Line::kMode, "And the audio mode:"), 0, wxBOTTOM, gap);
    wxChoice* mode = Combo(this, kMode, 220);
    right->Add(mode, 0, wxBOTTOM, 8);
    auto* autoText =
        Label(this, kReconnectLabel, Line::kReconnect,
              "Velmora can automatically make a new connection if this one breaks. please select if you "
              "wish to use this functionality and the entry that should be used.");
    // Wrapped at 300 pixels to stay within the right column.
    autoText->Wrap(300);
    right->Add(autoText, 0, wxBOTTOM, gap);
    // The reconnect radios, kind and name take their ids from this list, and their texts start at
    // kAutoReconnect.
    AddReconnectGroup(*right,
                      {kAuto, kSame, kOther, kReconnectKind, kReconnectName, Line::kAutoReconnect, 1});

    AddColumns(column, left, right);

    SetTip(kName, "The phonebook name for the TCP/IP destination");
    SetTip(kAddress, "The destination internet/network address");
    SetTip(kPort, "The network port number Velmora will connect to");
    SetTip(kUseDefault, "Use the default network port to connect to");
    SetTip(kProxy, "Does the network use a proxy server to connect to the Internet?");
    SetTip(kDirection, "The type of TCP/IP connection to be made");
    SetTip(kCompression, "The algorithm used for the connection");
    SetTip(kBitRate, "The audio bitrate used for the connection");
    SetTip(kSampleRate, "The samplerate used for the connection");
    SetTip(kMode, "The device mode used for the connection");

    // Initial state.
    const bool isDefault = e.connection.port == CNetworkDestinationLogic::kDefaultPort;
    // The box is checked only when the stored port equals kDefaultPort; while it is checked, the
    // port cannot be typed.
    useDefault->SetValue(isDefault);
    portEdit->Enable(!isDefault);
    // The proxy box can be used only when the logic allows a proxy. Its mark shows the entry's
    // flag even when the box is disabled.
    proxy->Enable(m_logic.ProxyEnabled());
    proxy->SetValue(e.connection.flag != 0);
    // The marks are drawn before the handlers are bound, so no handler runs during the setup.
    ShowConnectionType(m_logic.ConnectionMarks());
    direction->SetSelection(m_logic.DirectionIndex());
    m_formats.Attach(compression, bitRate, sampleRate, mode, &m_translator, Line::kFirstMode);
    // The format lists are always offered here, whatever the direction.
    m_formats.Show(m_logic.Entry().format, m_logic.UpdateFormats());
    // Sets the reconnect group's first state after its controls exist.
    StartReconnectGroup();

    // Handlers.
    useDefault->Bind(wxEVT_CHECKBOX, [this, portEdit, useDefault](wxCommandEvent&) {
        // Unchecking puts back the port loaded with the entry, not the text typed before checking.
        portEdit->Enable(!useDefault->GetValue());
        portEdit->SetValue(std::to_string(useDefault->GetValue() ? CNetworkDestinationLogic::kDefaultPort
                                                                 : m_logic.Entry().connection.port));
    });
    spin->Bind(wxEVT_SPIN, [this, spin, seconds](wxSpinEvent&) {
        // The logic stores the step count and gives back the text to show, so the edit never holds
        // a value of its own.
        m_logic.SetBufferSteps(spin->GetValue());
        seconds->SetValue(m_logic.BufferText());
    });
    // The selected index is passed to the logic as it stands.
    direction->Bind(wxEVT_CHOICE, [this, direction](wxCommandEvent&) { m_logic.SetDirectionIndex(direction->GetSelection()); });
    const struct {
        int id;
        ConnectionRadio radio;
    } radios[] = {{kType1, ConnectionRadio::Type1},       {kType2, ConnectionRadio::Type2},
                  {kType3, ConnectionRadio::Type3},       {kLowDelay, ConnectionRadio::LowDelay},
                  {kReliable, ConnectionRadio::Reliable}, {kFixed, ConnectionRadio::FixedBuffer}};
    // Every type and buffer radio, the fixed buffer included, forwards its ConnectionRadio value
    // and redraws from the marks returned.
    for (const auto& r : radios)
        Control(r.id)->Bind(wxEVT_RADIOBUTTON,
                            [this, radio = r.radio](wxCommandEvent&) { ShowConnectionType(m_logic.ChooseConnection(radio)); });
    auto show = [this](const FormatLists& lists) { m_formats.Show(m_logic.Entry().format, lists); };
    m_formats.OnChange([this, show](int i) { show(m_logic.ChooseCompression(i)); },
                       [this, show](int v) { show(m_logic.ChooseBitRate(v)); },
                       [this, show](int v) { show(m_logic.ChooseSampleRate(v)); },
                       [this, show](int v) { show(m_logic.ChooseMode(v)); });
}

// Checks exactly the radio whose value matches the marks in each set. The buffering radios, the
// seconds text, the spin button and the seconds label are all enabled or disabled together.
void CNetworkDestinationDlg::ShowConnectionType(const ConnectionTypeMarks& marks) {
    const std::pair<ConnectionRadio, int> types[] = {
        {ConnectionRadio::Type1, kType1}, {ConnectionRadio::Type2, kType2}, {ConnectionRadio::Type3, kType3}};
    for (const auto& [radio, id] : types) CheckInGroup(static_cast<wxRadioButton*>(Control(id)), marks.type == radio);
    const std::pair<ConnectionRadio, int> buffers[] = {{ConnectionRadio::Reliable, kReliable},
                                                       {ConnectionRadio::LowDelay, kLowDelay},
                                                       {ConnectionRadio::FixedBuffer, kFixed}};
    for (const auto& [radio, id] : buffers) CheckInGroup(static_cast<wxRadioButton*>(Control(id)), marks.buffer == radio);
    for (int id : {kLowDelay, kReliable, kFixed, kSeconds, kSpin, kSecondsLabel})
        Control(id)->Enable(marks.bufferingEnabled);
}

bool CNetworkDestinationDlg::Accept() {
    // The name goes into the logic first, because Ok checks it.
    m_logic.SetName(static_cast<wxTextCtrl*>(Control(kName))->GetValue().utf8_string());
    const std::string address = static_cast<wxTextCtrl*>(Control(kAddress))->GetValue().utf8_string();
    const std::string port = static_cast<wxTextCtrl*>(Control(kPort))->GetValue().utf8_string();
    const bool useDefault = static_cast<wxCheckBox*>(Control(kUseDefault))->GetValue();
    // The proxy mark is read even when the box is disabled.
    const bool proxy = static_cast<wxCheckBox*>(Control(kProxy))->GetValue();
    // Ok makes every check. Refuse's answer, false on a refusal, is what Accept returns.
    return Refuse(m_logic.Ok(address, port, useDefault, proxy));
}
