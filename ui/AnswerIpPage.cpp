/*
 * Builds the IP answer page's wx controls, loads CAnswerIpLogic from the settings and fills the
 * coding and port lists. It binds each control's event to a logic setter followed by Show. Show
 * copies the logic's state back into the controls: it selects the port and coding, rebuilds the
 * bitrate and sample rate lists with their selections, sets the radio buttons and sets which
 * controls are enabled. Validate and Apply pass straight through to the logic.
 */
#include "ui/AnswerIpPage.h"

#include <wx/panel.h>
#include <wx/sizer.h>

#include "common/Codes.h"
#include "common/Translator.h"
#include "ui/SettingsControls.h"

using namespace SettingsControls;
using namespace AnswerIpControl;

namespace {
// The page's lines in the answer settings' section.
namespace Line {
// The translator's line for each text on the page; each use also passes an English text.
constexpr int kIntro = 25;
constexpr int kAccept = 26;
constexpr int kPort = 28;
constexpr int kSameSettings = 29;
constexpr int kCoding = 31;
constexpr int kPcm = 32;
constexpr int kLayer3 = 33;
constexpr int kLayer2 = 34;
constexpr int kBitrate = 35;
constexpr int kSamplerate = 36;
constexpr int kMode = 37;
constexpr int kMono = 38;
constexpr int kJointStereo = 39;
constexpr int kStereo = 40;
constexpr int kDualMono = 41;
constexpr int kOtherPort = 42;
constexpr int kAptx = 45;
constexpr int kEnhancedAptx = 46;
}  // namespace Line

// Radio button order: mono, joint stereo, stereo, dual mono. modeIds, modeLines, modeTexts and
// Show's modeOn use the same order.
constexpr int kModeValues[4] = {DEVICEMODE_MONO, DEVICEMODE_JOINT_STEREO, DEVICEMODE_STEREO,
                                DEVICEMODE_DUAL_MONO};

// The same text is used to fill the lists and to select in them, so selecting by string finds the
// entry.
wxString Kbps(int bitsPerSecond) { return wxString::Format("%d kbps", bitsPerSecond / 1000); }
wxString Hz(int rate) { return wxString::Format("%d Hz", rate); }
}  // namespace

wxPanel* CAnswerIpPage::Create(wxWindow* parent, const CTranslator& translator, const CSettings& settings) {
    const DialogColours& c = kColours;
    auto text = [&](int line, const char* fallback) { return wxString::FromUTF8(translator.GetText(line, fallback)); };
    auto* page = new wxPanel(parent, kPage);
    page->SetBackgroundColour(WxColour(c.background));
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(Label(page, kIntro,
                   text(Line::kIntro, "The settings on this page apply to incoming connections only!"),
                   c.otherText),
             0, wxALL, 8);
    m_accept = Check(page, kAccept, text(Line::kAccept, "Accept incoming connections."), c.otherText);
    top->Add(m_accept, 0, wxLEFT | wxRIGHT | wxBOTTOM, 8);
    auto* port = new wxBoxSizer(wxHORIZONTAL);
    port->Add(Label(page, kPortLabel, text(Line::kPort, "IP Port:"), c.buttonText), 0,
              wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    m_port = List(page, kPortList, c, 110);
    port->Add(m_port, 0, wxRIGHT, 8);
    m_otherPort = Edit(page, kOtherPort, c, CAnswerIpLogic::kPortLength, 80);
    port->Add(m_otherPort);
    top->Add(port, 0, wxLEFT | wxRIGHT | wxBOTTOM, 8);
    m_same = Check(page, kSameSettings,
                   text(Line::kSameSettings, "Use the same settings as the incoming call."), c.otherText);
    top->Add(m_same, 0, wxLEFT | wxRIGHT | wxBOTTOM, 8);

    auto* lists = new wxFlexGridSizer(2, 4, 8);
    m_coding = List(page, kCodingList, c, 220);
    m_bitrate = List(page, kBitrateList, c, 220);
    m_samplerate = List(page, kSamplerateList, c, 220);
    lists->Add(Label(page, kCodingLabel, text(Line::kCoding, "Compression:"), c.buttonText), 0,
               wxALIGN_CENTER_VERTICAL);
    lists->Add(m_coding);
    lists->Add(Label(page, kBitrateLabel, text(Line::kBitrate, "Bitrate:"), c.buttonText), 0,
               wxALIGN_CENTER_VERTICAL);
    lists->Add(m_bitrate);
    lists->Add(Label(page, kSamplerateLabel, text(Line::kSamplerate, "Samplerate:"), c.buttonText), 0,
               wxALIGN_CENTER_VERTICAL);
    lists->Add(m_samplerate);
    top->Add(lists, 0, wxLEFT | wxRIGHT | wxBOTTOM, 8);
    top->Add(Label(page, kModeLabel, text(Line::kMode, "Audio mode:"), c.otherText), 0,
             wxLEFT | wxRIGHT | wxBOTTOM, 8);
    // Parallel arrays indexed by radio position.
    const int modeIds[4] = {kMono, kJointStereo, kStereo, kDualMono};
    const int modeLines[4] = {Line::kMono, Line::kJointStereo, Line::kStereo, Line::kDualMono};
    const char* const modeTexts[4] = {"Mono - Voice only.", "Joint Stereo - Music / Programme Tx.", "Stereo",
                                      "Dual Mono - Two independent channels."};
    auto* modes = new wxFlexGridSizer(2, 2, 16);
    for (int i = 0; i < 4; ++i) {
        // Only the first radio gets true, which starts the group.
        m_mode[i] = Radio(page, modeIds[i], text(modeLines[i], modeTexts[i]), c.buttonText, i == 0);
        modes->Add(m_mode[i]);
    }
    top->Add(modes, 0, wxLEFT | wxRIGHT | wxBOTTOM, 8);
    page->SetSizer(top);

    // The translated text goes to Load, so the logic's "Other ->" entry matches the one shown in
    // the list.
    const std::string other = translator.GetText(Line::kOtherPort, "Other ->");
    m_logic.Load(settings, other);
    // Appended in the order of CAnswerIpLogic's Coding enum, because SelectCoding takes the list
    // index as the entry.
    m_coding->Append(text(Line::kPcm, "No compression (PCM)"));
    m_coding->Append(text(Line::kLayer3, "MPEG Layer 3 (MP3)"));
    m_coding->Append(text(Line::kLayer2, "MPEG Layer 2 (MP2)"));
    m_coding->Append(text(Line::kAptx, "Standard APT-X"));
    m_coding->Append(text(Line::kEnhancedAptx, "Enhanced APT-X"));
    // Filled after Load, since the entries include the translated other text.
    for (const std::string& entry : m_logic.PortEntries()) m_port->Append(wxString::FromUTF8(entry));
    m_otherPort->ChangeValue(wxString::FromUTF8(m_logic.OtherPort()));
    m_accept->SetValue(m_logic.AcceptCalls());
    m_same->SetValue(m_logic.SameSettings());

    m_accept->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) {
        m_logic.SetAcceptCalls(e.IsChecked());
        Show();
    });
    m_same->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) {
        m_logic.SetSameSettings(e.IsChecked());
        Show();
    });
    m_port->Bind(wxEVT_CHOICE, [this](wxCommandEvent& e) {
        m_logic.SelectPort(e.GetString().utf8_string());
        Show();
    });
    // No Show here: the edit's text is read only by PortNumber when storing, and the enabling does
    // not depend on it.
    m_otherPort->Bind(wxEVT_TEXT, [this](wxCommandEvent& e) { m_logic.SetOtherPort(e.GetString().utf8_string()); });
    m_coding->Bind(wxEVT_CHOICE, [this](wxCommandEvent& e) {
        m_logic.SelectCoding(e.GetSelection());
        Show();
    });
    m_bitrate->Bind(wxEVT_CHOICE, [this](wxCommandEvent& e) {
        // A selection of -1 passes 0, which clears. The index matches Bitrates() because Show
        // fills the list from that vector in the same order.
        const int i = e.GetSelection();
        m_logic.SelectBitrate(i >= 0 ? m_logic.Bitrates()[static_cast<size_t>(i)] : 0);
        Show();
    });
    m_samplerate->Bind(wxEVT_CHOICE, [this](wxCommandEvent& e) {
        const int i = e.GetSelection();
        m_logic.SelectSamplerate(i >= 0 ? m_logic.Samplerates()[static_cast<size_t>(i)] : 0);
        Show();
    });
    for (int i = 0; i < 4; ++i) {
        m_mode[i]->Bind(wxEVT_RADIOBUTTON, [this, i](wxCommandEvent&) {
            m_logic.SetMode(kModeValues[i]);
            Show();
        });
    }
    // The first Show sets the initial selections and enabling.
    Show();
    return page;
}

void CAnswerIpPage::Show() {
    const CAnswerIpLogic::Enabling& e = m_logic.Enabled();
    m_port->SetStringSelection(wxString::FromUTF8(m_logic.SelectedPort()));
    m_coding->SetSelection(m_logic.CodingEntry());
    // The lists are rebuilt on each Show, since a change of coding or bitrate can change what they
    // hold.
    m_bitrate->Clear();
    for (int rate : m_logic.Bitrates()) m_bitrate->Append(Kbps(rate));
    // A bitrate of 0 leaves the list with nothing selected after Clear.
    if (m_logic.Bitrate()) m_bitrate->SetStringSelection(Kbps(m_logic.Bitrate()));
    m_samplerate->Clear();
    for (int rate : m_logic.Samplerates()) m_samplerate->Append(Hz(rate));
    if (m_logic.Samplerate()) m_samplerate->SetStringSelection(Hz(m_logic.Samplerate()));
    // Every radio is set explicitly, so only the one matching the logic's mode is on, including
    // after Update changed the mode.
    for (int i = 0; i < 4; ++i) m_mode[i]->SetValue(kModeValues[i] == m_logic.Mode());
    m_port->Enable(e.portList);
    m_otherPort->Enable(e.portEdit);
    m_same->Enable(e.sameSettings);
    m_coding->Enable(e.coding);
    m_bitrate->Enable(e.bitrate);
    m_samplerate->Enable(e.samplerate);
    const bool modeOn[4] = {e.mono, e.joint, e.stereo, e.dual};
    for (int i = 0; i < 4; ++i) m_mode[i]->Enable(modeOn[i]);
}

CAnswerIpLogic::Result CAnswerIpPage::Validate() { return m_logic.Validate(); }

CAnswerIpLogic::Result CAnswerIpPage::Apply(const CSettings& settings) { return m_logic.Store(settings); }
