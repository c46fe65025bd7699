/*
 * Builds the ISDN destination dialog: name, channel count, two numbers, compression, sample rate,
 * audio mode and the auto-reconnect group in two columns, each filled from the logic's working
 * entry. Each choice radio is bound to the logic's Choose, which rewrites the format and returns
 * which controls are enabled. ShowChoices then enables those controls and sets every radio's check
 * from the format, so the radios mirror the entry rather than the click itself. Accept copies the
 * text fields into the logic and turns its Ok result into a refusal or a close.
 */
#include "ui/destinations/IsdnDestinationDlg.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "common/Codes.h"

using namespace IsdnDestinationControl;

namespace {
// The translator section whose lines supply every caption here and the refusal texts of the ISDN
// logic.
constexpr int kSection = 3;

// Lines of the dialog's section.
namespace Line {
constexpr int kName = 1;
constexpr int kChannels = 2;
constexpr int kOne = 3;
constexpr int kTwo = 4;
constexpr int kNumbers = 5;
constexpr int kNumber1 = 6;
constexpr int kNumber2 = 7;
constexpr int kCompression = 8;
constexpr int kLayer2 = 9;
constexpr int kLayer3 = 10;
constexpr int kG722 = 11;
constexpr int kG711 = 12;
constexpr int kSampleRate = 13;
constexpr int k48 = 14;
constexpr int k32 = 15;
constexpr int k24 = 16;
constexpr int kMode = 17;
constexpr int kMono = 18;
constexpr int kJoint = 19;
constexpr int kStereo = 20;
constexpr int kDual = 21;
constexpr int kReconnect = 22;
constexpr int kAutoReconnect = 23;  // and the two radios below it
constexpr int kAptx = 30;
constexpr int kAptxEnh = 31;
}  // namespace Line

// The number fields, like the name, may fill their buffer without a terminator, so the read is
// bounded.
std::string Field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

// These ids are IsdnDestinationControl's (the Line constants sit in their own namespace). Each
// pairs a radio with the choice it sends to the logic; the reconnect radios are not here and are
// handled by the base group.
const std::pair<int, IsdnChoice> kChoices[] = {
    {kOne, IsdnChoice::OneChannel},  {kTwo, IsdnChoice::TwoChannels},  {kG711, IsdnChoice::G711},
    {kG722, IsdnChoice::G722},       {kLayer2, IsdnChoice::Layer2},    {kLayer3, IsdnChoice::Layer3},
    {kAptx, IsdnChoice::Aptx},       {kAptxEnh, IsdnChoice::AptxEnhanced}, {k48, IsdnChoice::Rate48000},
    {k32, IsdnChoice::Rate32000},    {k24, IsdnChoice::Rate24000},     {kMono, IsdnChoice::Mono},
    {kJoint, IsdnChoice::JointStereo}, {kStereo, IsdnChoice::Stereo},  {kDual, IsdnChoice::DualMono}};
}  // namespace

CIsdnDestinationDlg::CIsdnDestinationDlg(wxWindow* parent)
    : CDestinationDlg(parent, "ISDN Destination", kSection, m_logic) {}

void CIsdnDestinationDlg::BuildControls(wxBoxSizer& column) {
    // Reads the entry as loaded, so Load must run before Run builds the controls.
    const PhonebookEntry& e = m_logic.Entry();
    auto* left = new wxBoxSizer(wxVERTICAL);
    auto* right = new wxBoxSizer(wxVERTICAL);
    const int gap = 4;
    left->Add(Label(this, kNameLabel, Line::kName, "Please give this destination a unique name:"), 0,
              wxBOTTOM, gap);
    // The edit is limited to kNameChars so the saved name is never cut.
    left->Add(Edit(this, kName, Field(e.name, sizeof(e.name)), CDestinationLogic::kNameChars, 260), 0, wxBOTTOM, 8);
    left->Add(Label(this, kChannelsLabel, Line::kChannels, "How many channels would you like to use?"), 0,
              wxBOTTOM, gap);
    // The true flag opens a new radio group; channels, compression, sample rate and mode each
    // start one, so each group is checked independently.
    left->Add(Radio(this, kOne, Line::kOne, "1 channel (64kbps) - Speech only", true), 0, wxBOTTOM, 2);
    left->Add(Radio(this, kTwo, Line::kTwo, "2 channels (128kbps) - For speech and music."), 0, wxBOTTOM, 8);
    left->Add(Label(this, kNumbersLabel, Line::kNumbers, "Please specify below the channel number(s):"), 0,
              wxBOTTOM, gap);
    for (int i = 0; i < 2; ++i) {
        auto* line = new wxBoxSizer(wxHORIZONTAL);
        line->Add(Label(this, i ? kNumber2Label : kNumber1Label, i ? Line::kNumber2 : Line::kNumber1,
                        i ? "Channel 2:" : "Channel 1:"),
                  0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
        const char* number = i ? e.connection.isdn.number2 : e.connection.isdn.number1;
        // The edit allows 39 characters, one less than the 40 read back from the field.
        line->Add(Edit(this, i ? kNumber2 : kNumber1, Field(number, 40), CDestinationLogic::kNumberChars, 200), 1);
        left->Add(line, 0, wxEXPAND | wxBOTTOM, gap);
    }
    left->AddSpacer(4);
    left->Add(Label(this, kCompressionLabel, Line::kCompression, "Select below the type of compression:"), 0,
              wxBOTTOM, gap);
    left->Add(Radio(this, kLayer2, Line::kLayer2, "MPEG Layer 2 - Best for speech / music.", true), 0,
              wxBOTTOM, 2);
    left->Add(Radio(this, kLayer3, Line::kLayer3, "MPEG Layer 3 - Music only / no speech."), 0, wxBOTTOM, 2);
    left->Add(Radio(this, kAptx, Line::kAptx, "Standard APTx -"), 0, wxBOTTOM, 2);
    left->Add(Radio(this, kAptxEnh, Line::kAptxEnh, "Enhanced APTx -"), 0, wxBOTTOM, 2);
    auto* g722 = Radio(this, kG722, Line::kG722,
                       "G.722 - For a low quality, mono, small delay, high compatibillity mode.");
    left->Add(g722, 0, wxBOTTOM, 2);
    left->Add(Radio(this, kG711, Line::kG711, "G.711 - Connecting to a normal telephone."), 0);

    right->Add(Label(this, kSampleRateLabel, Line::kSampleRate, "Please also select the samplerate:"), 0,
               wxBOTTOM, gap);
    right->Add(Radio(this, k48, Line::k48, "48 kHz", true), 0, wxBOTTOM, 2);
    right->Add(Radio(this, k32, Line::k32, "32 kHz"), 0, wxBOTTOM, 2);
    right->Add(
        Radio(this, k24, Line::k24, "24 kHz - For improving single channel mono quality (larger delay)."), 0,
        wxBOTTOM, 8);
    right->Add(Label(this, kModeLabel, Line::kMode, "What is the audio mode?"), 0, wxBOTTOM, gap);
    right->Add(Radio(this, kMono, Line::kMono, "Mono - Voice only.", true), 0, wxBOTTOM, 2);
    right->Add(Radio(this, kJoint, Line::kJoint, "Joint Stereo - Music / Programme Tx."), 0, wxBOTTOM, 2);
    right->Add(Radio(this, kStereo, Line::kStereo, "Stereo - Voice only."), 0, wxBOTTOM, 2);
    right->Add(Radio(this, kDual, Line::kDual, "Dual Mono - For two completely independent audio channels."),
               0, wxBOTTOM, 8);
    auto* autoText =
        Label(this, kReconnectLabel, Line::kReconnect,
              "Velmora can automatically make a new connection if this one breaks. Please select if you "
              "wish to use this functionality and the entry that should be used.");
    // Wrapped at 330 pixels so the long text does not widen the right column.
    autoText->Wrap(330);
    right->Add(autoText, 0, wxBOTTOM, gap);
    AddReconnectGroup(*right,
                      {kAuto, kSame, kOther, kReconnectKind, kReconnectName, Line::kAutoReconnect, 0});

    AddColumns(column, left, right);

    SetTip(kName, "The phonebook name for the ISDN destination");
    SetTip(kOne, "Only make a single channel connection");
    SetTip(kTwo, "Use both channels to make the connection");
    SetTip(kNumber1, "The ISDN number for the first channel");
    SetTip(kNumber2, "The ISDN number for the second channel");
    SetTip(kLayer2, "Use MPEG layer 2 audio compression");
    SetTip(kLayer3, "Use MPEG layer 3 audio compression");
    SetTip(kG722, "Use G.722 audio compression (only for single channel connections)");
    SetTip(kG711, "Make a standard (single channel) phone call");
    for (int id : {k48, k32, k24}) SetTip(id, "Select the samplerate for the connection");
    SetTip(kMono, "Mono gives the highest quality for voice-only connections");
    SetTip(kJoint, "Joint-stereo gives the highest quality for music and program content");
    SetTip(kStereo, "Two independent mono audio channels");
    SetTip(kDual, "Two independent mono audio channels");

    // The loaded format goes through the logic's rules and is shown before any click, so the first
    // view already has the rules' enabling and checks.
    ShowChoices(m_logic.ApplyRules());
    StartReconnectGroup();

    for (const auto& [id, choice] : kChoices)
        Control(id)->Bind(wxEVT_RADIOBUTTON, [this, choice = choice](wxCommandEvent&) { ShowChoices(m_logic.Choose(choice)); });
}

// Enables first, then sets checks from the format. A group whose value matches no radio shows none
// checked: the hidden member holds the check. E.g. a sample rate of -1 leaves 48, 32 and 24 kHz
// all unchecked.
void CIsdnDestinationDlg::ShowChoices(const IsdnEnabled& on) {
    const AudioFormat& f = m_logic.Entry().format;
    Control(kG711)->Enable(on.g711);
    Control(kG722)->Enable(on.g722);
    Control(kNumber2)->Enable(on.number2);
    for (int id : {k48, k32, k24}) Control(id)->Enable(on.sampleRates);
    Control(kJoint)->Enable(on.jointStereo);
    Control(kStereo)->Enable(on.stereo);
    Control(kDual)->Enable(on.dualMono);
    auto check = [this](int id, bool value) { CheckInGroup(static_cast<wxRadioButton*>(Control(id)), value); };
    const int c = f.codingType;
    check(kG711, IsdnChoiceShows(IsdnChoice::G711, c));
    check(kG722, IsdnChoiceShows(IsdnChoice::G722, c));
    check(kLayer2, IsdnChoiceShows(IsdnChoice::Layer2, c));
    check(kLayer3, IsdnChoiceShows(IsdnChoice::Layer3, c));
    check(kAptx, IsdnChoiceShows(IsdnChoice::Aptx, c));
    check(kAptxEnh, IsdnChoiceShows(IsdnChoice::AptxEnhanced, c));
    check(k48, f.sampleRate == 48000);
    check(k32, f.sampleRate == 32000);
    check(k24, f.sampleRate == 24000);
    // Channel count is read from the bit rate: 64000 checks one channel, 128000 two, and any other
    // rate checks neither.
    check(kOne, f.bitRate == 64000);
    check(kTwo, f.bitRate == 128000);
    check(kMono, f.deviceMode == DEVICEMODE_MONO);
    check(kJoint, f.deviceMode == DEVICEMODE_JOINT_STEREO);
    check(kStereo, f.deviceMode == DEVICEMODE_STEREO);
    check(kDual, f.deviceMode == DEVICEMODE_DUAL_MONO);
}

// Name and numbers are read only at OK, not per keystroke. Refuse returns false when Ok gave a
// refusal, so the dialog stays open.
bool CIsdnDestinationDlg::Accept() {
    m_logic.SetName(static_cast<wxTextCtrl*>(Control(kName))->GetValue().utf8_string());
    m_logic.SetNumbers(static_cast<wxTextCtrl*>(Control(kNumber1))->GetValue().utf8_string(),
                       static_cast<wxTextCtrl*>(Control(kNumber2))->GetValue().utf8_string());
    return Refuse(m_logic.Ok());
}
