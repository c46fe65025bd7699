/*
 * Builds the ISDN tab's widgets, fills them from a CAnswerIsdnLogic loaded from the settings, and
 * binds each checkbox and radio so that a change goes straight into the logic. Show recomputes
 * which controls are enabled from the logic; it runs once after loading and again after any change
 * to accept or coding. The MSN edits are not bound to events. Apply reads them into the logic just
 * before Store. The radio arrays line up with the value tables below by index, with index 0 always
 * meaning "same as call".
 */
#include "ui/AnswerIsdnPage.h"

#include <wx/panel.h>
#include <wx/sizer.h>

#include "common/Codes.h"
#include "common/Translator.h"
#include "ui/SettingsControls.h"

using namespace SettingsControls;
using namespace AnswerIsdnControl;

namespace {
// The page's lines in the answer settings' section.
namespace Line {
constexpr int kIntro = 3;
constexpr int kAccept = 4;
constexpr int kAcceptVoice = 5;
constexpr int kMsnHelp = 6;
constexpr int kMsn1 = 7;
constexpr int kMsn2 = 8;
constexpr int kCoding = 9;
constexpr int kSameCoding = 10;
constexpr int kLayer2 = 11;
constexpr int kLayer3 = 12;
constexpr int kG722 = 13;
constexpr int kSamplerate = 14;
constexpr int kSameSamplerate = 15;
constexpr int k48kHz = 16;
constexpr int k32kHz = 17;
constexpr int k24kHz = 18;
constexpr int kMode = 19;
constexpr int kSameMode = 20;
constexpr int kMono = 21;
constexpr int kJointStereo = 22;
constexpr int kStereo = 23;
constexpr int kDualMono = 24;
}  // namespace Line

// Width at which the long MSN help label wraps.
constexpr int kWrap = 520;
constexpr int kSame = CAnswerIsdnLogic::kSameAsCall;
// Indexed like m_rate and rateIds: choosing radio 2 calls SetSamplerate(32000).
constexpr int kRateValues[4] = {kSame, 48000, 32000, 24000};
// Indexed like m_mode and modeIds (same, mono, joint stereo, stereo, dual mono), which is not the
// numeric order of the mode codes.
constexpr int kModeValues[5] = {kSame, DEVICEMODE_MONO, DEVICEMODE_JOINT_STEREO, DEVICEMODE_STEREO,
                                DEVICEMODE_DUAL_MONO};
}  // namespace

wxPanel* CAnswerIsdnPage::Create(wxWindow* parent, const CTranslator& translator, const CSettings& settings) {
    const DialogColours& c = kColours;
    // Looks up a translated line by number, falling back to the English text, and converts the
    // UTF-8 result to wxString.
    auto text = [&](int line, const char* fallback) { return wxString::FromUTF8(translator.GetText(line, fallback)); };
    auto* page = new wxPanel(parent, kPage);
    page->SetBackgroundColour(WxColour(c.background));
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(
        Label(page, kIntro, text(Line::kIntro, "The settings on this page apply to incoming calls only!"),
              c.otherText),
        0, wxALL, 8);
    m_accept = Check(page, kAccept, text(Line::kAccept, "Accept incoming calls."), c.otherText);
    m_voice = Check(page, kAcceptVoice, text(Line::kAcceptVoice, "Accept voice calls."), c.otherText);
    auto* boxes = new wxBoxSizer(wxHORIZONTAL);
    boxes->Add(m_accept, 0, wxRIGHT, 24);
    boxes->Add(m_voice);
    top->Add(boxes, 0, wxLEFT | wxRIGHT | wxBOTTOM, 8);
    top->Add(
        Label(
            page, kMsnHelp,
            text(Line::kMsnHelp,
                 "If you use multiple numbers on your ISDN line, please enter below the numbers you want to "
                 "use with Velmora. Just leave them blank if you want Velmora to answer calls on any "
                 "number."),
            c.buttonText, kWrap),
        0, wxLEFT | wxRIGHT | wxBOTTOM, 8);
    // Two columns (label, then edit), with 4 pixels between rows and 8 between columns.
    auto* msns = new wxFlexGridSizer(2, 4, 8);
    const int msnLabels[2] = {kMsn1Label, kMsn2Label};
    const int msnIds[2] = {kMsn1, kMsn2};
    const int msnLines[2] = {Line::kMsn1, Line::kMsn2};
    const char* msnTexts[2] = {"MSN Channel 1:", "MSN Channel 2:"};
    for (int i = 0; i < 2; ++i) {
        msns->Add(Label(page, msnLabels[i], text(msnLines[i], msnTexts[i]), c.buttonText), 0,
                  wxALIGN_CENTER_VERTICAL);
        // Each edit is created with the logic's MSN length limit, so the field matches what SetMsn
        // keeps.
        m_msn[i] = Edit(page, msnIds[i], c, CAnswerIsdnLogic::kMsnLength, 200);
        msns->Add(m_msn[i]);
    }
    top->Add(msns, 0, wxLEFT | wxRIGHT | wxBOTTOM, 8);

    auto* format = new wxBoxSizer(wxHORIZONTAL);
    // Builds one labelled column of radios and appends it to whatever sizer `format` points to at
    // call time. The first radio of each call gets true as Radio's last argument.
    auto group = [&](int labelId, int line, const char* fallback, wxRadioButton** radios, const int* ids,
                     const int* lines, const char* const* texts, int count) {
        auto* column = new wxBoxSizer(wxVERTICAL);
        column->Add(Label(page, labelId, text(line, fallback), c.otherText), 0, wxBOTTOM, 4);
        for (int i = 0; i < count; ++i) {
            radios[i] = Radio(page, ids[i], text(lines[i], texts[i]), c.buttonText, i == 0);
            column->Add(radios[i], 0, wxBOTTOM, 2);
        }
        format->Add(column, 0, wxRIGHT, 16);
    };
    const int codingIds[4] = {kSameCoding, kLayer2, kLayer3, kG722};
    const int codingLines[4] = {Line::kSameCoding, Line::kLayer2, Line::kLayer3, Line::kG722};
    const char* const codingTexts[4] = {"The same compression as the incoming call.",
                                        "MPEG Layer 2 - Best for speech / music.",
                                        "MPEG Layer 3 - Music only / no speech.",
                                        "G.722 - For a low quality, mono, small delay."};
    const int rateIds[4] = {kSameSamplerate, k48kHz, k32kHz, k24kHz};
    const int rateLines[4] = {Line::kSameSamplerate, Line::k48kHz, Line::k32kHz, Line::k24kHz};
    const char* const rateTexts[4] = {"The same samplerate as the incoming call.", "48 kHz", "32 kHz", "24 kHz"};
    const int modeIds[5] = {kSameMode, kMono, kJointStereo, kStereo, kDualMono};
    const int modeLines[5] = {Line::kSameMode, Line::kMono, Line::kJointStereo, Line::kStereo,
                              Line::kDualMono};
    const char* const modeTexts[5] = {"The same audio mode as the incoming call.", "Mono - Voice only.",
                                      "Joint Stereo - Music / Programme Tx.", "Stereo - Voice only.",
                                      "Dual Mono - Two independent channels."};
    // Coding and sample rate columns sit side by side in the first row.
    group(kCodingLabel, Line::kCoding, "Compression:", m_coding, codingIds, codingLines, codingTexts, 4);
    group(kSamplerateLabel, Line::kSamplerate, "Samplerate:", m_rate, rateIds, rateLines, rateTexts, 4);
    top->Add(format, 0, wxLEFT | wxRIGHT | wxBOTTOM, 8);
    auto* modes = new wxBoxSizer(wxHORIZONTAL);
    // The group lambda captures `format` by reference, so repointing it sends the mode column into
    // this second row.
    format = modes;
    group(kModeLabel, Line::kMode, "Audio mode:", m_mode, modeIds, modeLines, modeTexts, 5);
    top->Add(modes, 0, wxLEFT | wxRIGHT | wxBOTTOM, 8);
    page->SetSizer(top);

    // Load normalises every value, so each group below has exactly one radio whose table value
    // matches, and that radio starts checked.
    m_logic.Load(settings);
    // ChangeValue fills the edit without sending a text event.
    for (int i = 0; i < 2; ++i) m_msn[i]->ChangeValue(wxString::FromUTF8(m_logic.Msn(i)));
    m_accept->SetValue(m_logic.AcceptCalls());
    m_voice->SetValue(m_logic.AcceptVoice());
    for (int i = 0; i < 4; ++i)
        m_coding[i]->SetValue(CAnswerIsdnLogic::CodingOfRadio(i) == m_logic.CodingType());
    for (int i = 0; i < 4; ++i) m_rate[i]->SetValue(kRateValues[i] == m_logic.Samplerate());
    for (int i = 0; i < 5; ++i) m_mode[i]->SetValue(kModeValues[i] == m_logic.DeviceMode());

    // Accepting or refusing calls changes which controls are enabled, so Show must follow.
    m_accept->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) {
        m_logic.SetAcceptCalls(e.IsChecked());
        Show();
    });
    // Voice, rate and mode changes do not affect enabling, so these handlers skip Show.
    m_voice->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) { m_logic.SetAcceptVoice(e.IsChecked()); });
    for (int i = 0; i < 4; ++i) {
        // A coding change can switch the rate and mode radios on or off, so Show runs after it.
        m_coding[i]->Bind(wxEVT_RADIOBUTTON, [this, i](wxCommandEvent&) {
            m_logic.SetCodingType(CAnswerIsdnLogic::CodingOfRadio(i));
            Show();
        });
        m_rate[i]->Bind(wxEVT_RADIOBUTTON, [this, i](wxCommandEvent&) { m_logic.SetSamplerate(kRateValues[i]); });
    }
    for (int i = 0; i < 5; ++i)
        m_mode[i]->Bind(wxEVT_RADIOBUTTON, [this, i](wxCommandEvent&) { m_logic.SetDeviceMode(kModeValues[i]); });
    // Sets the initial enabled state from the values just loaded.
    Show();
    return page;
}

void CAnswerIsdnPage::Show() {
    // The accept box itself is never disabled, so the user can always turn calls back on.
    const bool calls = m_logic.CallControlsEnabled();
    const bool format = m_logic.FormatControlsEnabled();
    for (wxTextCtrl* msn : m_msn) msn->Enable(calls);
    m_voice->Enable(calls);
    for (wxRadioButton* r : m_coding) r->Enable(calls);
    for (wxRadioButton* r : m_rate) r->Enable(format);
    for (wxRadioButton* r : m_mode) r->Enable(format);
}

void CAnswerIsdnPage::Apply(const CSettings& settings) {
    // The MSN edits are read only here, clipped to kMsnLength by SetMsn. Store then writes nothing
    // if Create never loaded the logic.
    for (int i = 0; i < 2; ++i) m_logic.SetMsn(i, m_msn[i]->GetValue().utf8_string());
    m_logic.Store(settings);
}
