/*
 * Builds the multicast destination dialog and keeps it in step with CMulticastDestinationLogic,
 * which owns the working entry. BuildControls lays out two columns, sets the initial marks and
 * binds handlers. Each handler passes the change to the logic and redraws from the logic's answer.
 * ShowRole redraws by role: a sender gets hops and editable format lists, and a receiver gets the
 * connection-type radios and a fixed view of its format. Accept reads the controls into Ok. When
 * the address is no multicast group, Accept asks the operator before calling OkAnyway.
 */
#include "ui/destinations/MulticastDestinationDlg.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "common/Codes.h"

using namespace MulticastDestinationControl;

namespace {
// The translated-text section that the Line numbers below index into; it is handed to the base
// dialog.
constexpr int kSection = 5;

// Lines of the dialog's section.
namespace Line {
constexpr int kName = 1;
constexpr int kAddressPort = 2;
constexpr int kAddress = 3;
constexpr int kPort = 4;
constexpr int kUseDefault = 5;
constexpr int kRole = 6;
constexpr int kReceive = 7;
constexpr int kTransmit = 8;
constexpr int kType = 9;
constexpr int kType1 = 10;
constexpr int kType2 = 11;
constexpr int kType3 = 12;
constexpr int kReliable = 13;
constexpr int kLowDelay = 14;
constexpr int kHops = 15;
constexpr int kHopsBefore = 16;
constexpr int kHopsAfter = 17;
constexpr int kCompression = 18;
constexpr int kPcm = 19;
constexpr int kLayer3 = 20;
constexpr int kLayer2 = 21;
constexpr int kBitRate = 22;
constexpr int kSampleRate = 23;
constexpr int kMode = 24;
constexpr int kFirstMode = 25;  // and the three modes after it
constexpr int kNotMulticast = 34;
constexpr int kMulticastRange = 35;
constexpr int kUseAnyway = 36;
constexpr int kAptx = 37;
constexpr int kAptxEnh = 38;
}  // namespace Line

// Reads a fixed-size char field that need not end in a NUL; strnlen stops at the field size. A
// full char[8] with no NUL yields all 8 characters.
std::string Field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }
}  // namespace

// The base dialog is given the section and the logic object that it drives.
CMulticastDestinationDlg::CMulticastDestinationDlg(wxWindow* parent)
    : CDestinationDlg(parent, "Multicast Destination", kSection, m_logic) {}

void CMulticastDestinationDlg::BuildControls(wxBoxSizer& column) {
    const PhonebookEntry& e = m_logic.Entry();
    auto* left = new wxBoxSizer(wxVERTICAL);
    auto* right = new wxBoxSizer(wxVERTICAL);
    const int gap = 4;

    left->Add(Label(this, kNameLabel, Line::kName, "Please give this location a unique name:"), 0, wxBOTTOM,
              gap);
    // The edit is limited to kNameChars characters and is 260 pixels wide.
    left->Add(Edit(this, kName, Field(e.name, sizeof(e.name)), CDestinationLogic::kNameChars, 260), 0, wxBOTTOM, 8);
    left->Add(Label(this, kAddressPortLabel, Line::kAddressPort,
                    "Please specify the multicast network address and port number:"),
              0, wxBOTTOM, gap);
    auto* address = new wxBoxSizer(wxHORIZONTAL);
    address->Add(Label(this, kAddressLabel, Line::kAddress, "Address:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT,
                 4);
    address->Add(Edit(this, kAddress, Field(e.connection.address, sizeof(e.connection.address)),
                      CDestinationLogic::kAddressChars, 200),
                 1);
    left->Add(address, 0, wxEXPAND | wxBOTTOM, gap);
    auto* port = new wxBoxSizer(wxHORIZONTAL);
    port->Add(Label(this, kPortLabel, Line::kPort, "Port:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    // The port edit starts from the stored port number; Ok parses the text again.
    wxTextCtrl* portEdit = Edit(this, kPort, std::to_string(e.connection.port), CDestinationLogic::kPortChars, 70);
    port->Add(portEdit, 0, wxRIGHT, 8);
    wxCheckBox* useDefault = Check(this, kUseDefault, Line::kUseDefault, "Use default");
    port->Add(useDefault, 0, wxALIGN_CENTER_VERTICAL);
    left->Add(port, 0, wxBOTTOM, 8);
    left->Add(Label(this, kRoleLabel, Line::kRole, "What is it you wish to do?"), 0, wxBOTTOM, gap);
    left->Add(Radio(this, kReceive, Line::kReceive, "Receive audio from the above multicast address.", true),
              0, wxBOTTOM, 2);
    left->Add(Radio(this, kTransmit, Line::kTransmit, "Transmit audio to the above multicast address."), 0,
              wxBOTTOM, 8);
    auto* typeLabel =
        Label(this, kTypeLabel, Line::kType,
              "Select the connection type below according to the type of IP network you are using for "
              "your connection:");
    // Wrapped at 380 pixels so the long sentence stays within the left column.
    typeLabel->Wrap(380);
    left->Add(typeLabel, 0, wxBOTTOM, gap);
    left->Add(Radio(this, kType1, Line::kType1, "Type 1: very low delay (for reliable networks).", true), 0,
              wxBOTTOM, 2);
    left->Add(Radio(this, kType2, Line::kType2,
                    "Type 2: low delay (suitable for most network/internet connections) ."),
              0, wxBOTTOM, 2);
    left->Add(Radio(this, kType3, Line::kType3,
                    "Type 3: extra safe mode (for problematic network/internet connections)."),
              0, wxBOTTOM, 2);
    left->Add(Radio(this, kReliable, Line::kReliable, "Optimise for improved reliabillity.", true), 0,
              wxLEFT | wxBOTTOM, 2);
    left->Add(Radio(this, kLowDelay, Line::kLowDelay, "Optimise for a lower delay."), 0, wxLEFT, 2);

    right->Add(Label(this, kHopsLabel, Line::kHops, "Over how many routers should the multicast packets go?"),
               0, wxBOTTOM, gap);
    // The sentence around the hop count on two lines: in a wordier language
    // one line would not fit beside the left column.
    right->Add(Label(this, kHopsBefore, Line::kHopsBefore, "The most remote receiver is no more than", false),
               0, wxBOTTOM, 4);
    auto* hops = new wxBoxSizer(wxHORIZONTAL);
    // The spin control is bounded to 1..255. Its start value goes through ClampHops, so a stored 0
    // opens as 1, 300 opens as 255, and 1000 opens as 1.
    auto* hopEdit = new wxSpinCtrl(this, kHops, "", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 1, 255,
                                   CMulticastDestinationLogic::ClampHops(e.connection.hops));
    // This control is created directly rather than by a helper, so it is registered here. ShowRole
    // and Accept then reach it through Control(kHops).
    Remember(kHops, hopEdit);
    hops->Add(hopEdit, 0, wxRIGHT, 4);
    hops->Add(Label(this, kHopsAfter, Line::kHopsAfter, "routers away.", false), 0, wxALIGN_CENTER_VERTICAL);
    right->Add(hops, 0, wxBOTTOM, 8);
    right->Add(Label(this, kCompressionLabel, Line::kCompression, "What compression would you like to use:"),
               0, wxBOTTOM, gap);
    // The append order is the index that ChooseCompression receives: 0 PCM, 1 Layer 3, 2 Layer 2,
    // 3 apt-X, 4 enhanced apt-X.
    wxChoice* compression = Combo(this, kCompression, 220);
    compression->Append(wxString::FromUTF8(Text(Line::kPcm, "No compression (PCM)")));
    compression->Append(wxString::FromUTF8(Text(Line::kLayer3, "MPEG Layer 3 (MP3)")));
    compression->Append(wxString::FromUTF8(Text(Line::kLayer2, "MPEG Layer 2 (MP2)")));
    compression->Append(wxString::FromUTF8(Text(Line::kAptx, "Standard APTx")));
    compression->Append(wxString::FromUTF8(Text(Line::kAptxEnh, "Enhanced APTx")));
    right->Add(compression, 0, wxBOTTOM, gap);
    right->Add(Label(this, kBitRateLabel, Line::kBitRate, "And with which bitrate:"), 0, wxBOTTOM, gap);
    // The bit-rate, sample-rate and mode combos start empty; m_formats fills them from the lists
    // the logic returns.
    wxChoice* bitRate = Combo(this, kBitRate, 220);
    right->Add(bitRate, 0, wxBOTTOM, gap);
    right->Add(Label(this, kSampleRateLabel, Line::kSampleRate, "Please also select the samplerate:"), 0,
               wxBOTTOM, gap);
    wxChoice* sampleRate = Combo(this, kSampleRate, 220);
    right->Add(sampleRate, 0, wxBOTTOM, gap);
    right->Add(Label(this, kModeLabel, Line::kMode, "And the audio mode:"), 0, wxBOTTOM, gap);
    wxChoice* mode = Combo(this, kMode, 220);
    right->Add(mode, 0);

    AddColumns(column, left, right);

    SetTip(kName, "The phonebook name for the multicast destination");
    SetTip(kAddress, "The multicast network address");
    SetTip(kPort, "The network port number Velmora will use");
    SetTip(kUseDefault, "Use the default network port");
    SetTip(kTransmit, "Send audio to the network");
    SetTip(kReceive, "Receive audio from the network");
    SetTip(kHops, "The maximal number of routers between here and the most remote receiver");

    // The box is checked only when the stored port equals kDefaultPort (5005); while it is
    // checked, the port cannot be typed.
    const bool isDefault = e.connection.port == CMulticastDestinationLogic::kDefaultPort;
    useDefault->SetValue(isDefault);
    portEdit->Enable(!isDefault);
    // The role radio comes from the entry's flag, which IsSender reads.
    static_cast<wxRadioButton*>(Control(m_logic.IsSender() ? kTransmit : kReceive))->SetValue(true);
    // Attach must come before ShowRole, because ShowRole calls m_formats.Show and Enable. The mode
    // names are read from kFirstMode and the three lines after it.
    m_formats.Attach(compression, bitRate, sampleRate, mode, &m_translator, Line::kFirstMode);
    ShowRole();

    // Unchecking puts back the port loaded with the entry, not the text typed before checking.
    // Checking shows 5005.
    useDefault->Bind(wxEVT_CHECKBOX, [this, portEdit, useDefault](wxCommandEvent&) {
        portEdit->Enable(!useDefault->GetValue());
        portEdit->SetValue(std::to_string(useDefault->GetValue() ? CMulticastDestinationLogic::kDefaultPort
                                                                 : m_logic.Entry().connection.port));
    });
    for (int id : {kTransmit, kReceive})
        Control(id)->Bind(wxEVT_RADIOBUTTON, [this, id](wxCommandEvent&) {
            // SetSender changes both the flag and the format direction. ShowRole then redraws
            // everything that depends on the role.
            m_logic.SetSender(id == kTransmit);
            ShowRole();
        });
    const struct {
        int id;
        ConnectionRadio radio;
    } radios[] = {{kType1, ConnectionRadio::Type1},
                  {kType2, ConnectionRadio::Type2},
                  {kType3, ConnectionRadio::Type3},
                  {kLowDelay, ConnectionRadio::LowDelay},
                  {kReliable, ConnectionRadio::Reliable}};
    // Every connection radio forwards its ConnectionRadio value. The marks that ChooseConnection
    // returns are not used here; ShowRole asks the logic for them again.
    for (const auto& r : radios)
        Control(r.id)->Bind(wxEVT_RADIOBUTTON, [this, radio = r.radio](wxCommandEvent&) {
            m_logic.ChooseConnection(radio);
            ShowRole();
        });
    // The redraw always uses the entry's current format together with the lists the logic returned
    // for the change.
    auto show = [this](const FormatLists& lists) { m_formats.Show(m_logic.Entry().format, lists); };
    // The handlers are in the order compression, bit rate, sample rate, mode. Compression passes a
    // combo index; the other three pass the chosen value.
    m_formats.OnChange([this, show](int i) { show(m_logic.ChooseCompression(i)); },
                       [this, show](int v) { show(m_logic.ChooseBitRate(v)); },
                       [this, show](int v) { show(m_logic.ChooseSampleRate(v)); },
                       [this, show](int v) { show(m_logic.ChooseMode(v)); });
}

void CMulticastDestinationDlg::ShowRole() {
    const bool sender = m_logic.IsSender();
    // Hops apply to a sender only, so the spin control is disabled for a receiver.
    Control(kHops)->Enable(sender);
    const int radioIds[] = {kType1, kType2, kType3, kReliable, kLowDelay};
    if (sender) {
        for (int id : radioIds) Control(id)->Enable(false);  // their marks stay
        // A sender's format is offered: the combos are enabled and filled from UpdateFormats,
        // which also adjusts the entry's format.
        m_formats.Enable(true);
        m_formats.Show(m_logic.Entry().format, m_logic.UpdateFormats());
        return;
    }
    // ConnectionMarks normalizes the entry's connection type before reporting marks, so the entry
    // itself may change here.
    const ConnectionTypeMarks marks = m_logic.ConnectionMarks();
    for (int id : {kType1, kType2, kType3}) Control(id)->Enable(true);
    CheckInGroup(static_cast<wxRadioButton*>(Control(kType1)), marks.type == ConnectionRadio::Type1);
    CheckInGroup(static_cast<wxRadioButton*>(Control(kType2)), marks.type == ConnectionRadio::Type2);
    CheckInGroup(static_cast<wxRadioButton*>(Control(kType3)), marks.type == ConnectionRadio::Type3);
    CheckInGroup(static_cast<wxRadioButton*>(Control(kReliable)), marks.buffer == ConnectionRadio::Reliable);
    CheckInGroup(static_cast<wxRadioButton*>(Control(kLowDelay)), marks.buffer == ConnectionRadio::LowDelay);
    // The two buffering radios are usable only when the chosen connection type allows buffering.
    Control(kReliable)->Enable(marks.bufferingEnabled);
    Control(kLowDelay)->Enable(marks.bufferingEnabled);
    // A receiver keeps the format it was loaded with: shown, not offered.
    FormatLists shown;
    const AudioFormat& f = m_logic.Entry().format;
    // Each list holds only the loaded value, so each combo can show nothing else.
    shown.bitRates = {f.bitRate};
    shown.sampleRates = {f.sampleRate};
    shown.modes = {f.deviceMode};
    m_formats.Show(f, shown);
    m_formats.Enable(false);
}

bool CMulticastDestinationDlg::Accept() {
    // The name goes into the logic first, because Ok checks it.
    m_logic.SetName(static_cast<wxTextCtrl*>(Control(kName))->GetValue().utf8_string());
    const std::string address = static_cast<wxTextCtrl*>(Control(kAddress))->GetValue().utf8_string();
    const std::string port = static_cast<wxTextCtrl*>(Control(kPort))->GetValue().utf8_string();
    const bool useDefault = static_cast<wxCheckBox*>(Control(kUseDefault))->GetValue();
    // The spin control's range keeps this value within 1..255; OkAnyway clamps it again anyway.
    const int hops = static_cast<wxSpinCtrl*>(Control(kHops))->GetValue();
    const CMulticastDestinationLogic::OkResult r = m_logic.Ok(address, port, useDefault, hops);
    // Refuse gives false for a refusal, and Accept then returns false.
    if (!Refuse(r.refusal)) return false;
    // When no question is needed, Ok has already run OkAnyway.
    if (!r.askNotMulticast) return true;
    // The three translated lines are joined by blank lines into one message.
    const std::string text =
        std::string(Text(Line::kNotMulticast, "The destination address is NOT a valid multicast address.")) +
        "\n\n" +
        Text(Line::kMulticastRange,
             "Valid multicast addresses are in the range: 225.0.0.0 to 239.255.255.255.") +
        "\n\n" + Text(Line::kUseAnyway, "Do you want to use the address anyway?");
    wxMessageDialog ask(this, wxString::FromUTF8(text),
                        wxString::FromUTF8(m_translator.GetSectionText(
                            CTranslator::kErrorSection, CTranslator::kWarningCaptionLine, "Warning")),
                        wxYES_NO | wxICON_EXCLAMATION);
    // Any answer other than Yes puts the focus on the address and refuses OK.
    if (ask.ShowModal() != wxID_YES) {
        Control(kAddress)->SetFocus();
        return false;
    }
    // After Yes, only the steps that follow the multicast test remain; the name, address and port
    // checks have already passed.
    return Refuse(m_logic.OkAnyway(hops));
}
