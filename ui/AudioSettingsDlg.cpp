/*
 * Builds the audio settings dialog with two quality lists, four buffer-time sliders and a checkbox
 * that turns off samplerate conversion. All of them are filled from a CAudioSettingsLogic that is
 * loaded once when the view is built. Each control's event writes into the logic at once, and each
 * slider move also refreshes its time label through ShowTime. Only OnOK writes the logic back to
 * the settings, so closing the dialog any other way leaves the settings unchanged.
 */
#include "ui/AudioSettingsDlg.h"

#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/toplevel.h>

#include "common/Settings.h"
#include "platform/MessageBoxCodes.h"
#include "ui/SettingsControls.h"

using namespace SettingsControls;
using Block = CAudioSettingsLogic::Block;

namespace {
// Lines of the dialog's section.
namespace Line {
constexpr int kTitle = 0;
constexpr int kMp2Quality = 1;
constexpr int kQuality = 2;
constexpr int kFastCoding = 3;
constexpr int kStudioQuality = 4;
constexpr int kMp3Quality = 5;
constexpr int kBufferTimes = 6;
constexpr int kWavePlayback = 7;
constexpr int kWaveRecording = 8;
constexpr int kAsio = 9;
constexpr int kEndpoints = 10;
constexpr int kConversion = 11;
constexpr int kNoConversion = 12;
}  // namespace Line

constexpr int kQualityTitle = 1131;
constexpr int kMp2Label = 5034;
constexpr int kMp2List = 1134;
constexpr int kMp3Label = 5035;
constexpr int kMp3List = 1135;
constexpr int kBufferTitle = 1132;
constexpr int kPlaybackLabel = 5036, kPlaybackSlider = 1136, kPlaybackTime = 1137;
constexpr int kRecordingLabel = 5037, kRecordingSlider = 1138, kRecordingTime = 1139;
constexpr int kAsioLabel = 5038, kAsioSlider = 1140, kAsioTime = 1141;
constexpr int kEndpointLabel = 5040, kEndpointSlider = 1142, kEndpointTime = 1144;
constexpr int kConversionTitle = 1133;
constexpr int kNoConversion = 1143;
}  // namespace

void CAudioSettingsDlg::BuildView(wxTopLevelWindow& view) {
    const DialogColours& c = m_colours;
    view.SetTitle(Text(Line::kTitle, "Audio Settings"));
    PaintBackground(view);
    // Must come before any control is filled, since the selections, slider positions and checkbox
    // state are all read from the logic.
    m_logic.Load(CSettings());
    auto* top = new wxBoxSizer(wxVERTICAL);

    top->Add(Label(&view, kQualityTitle, Text(Line::kQuality, "Processing quality"), c.otherText), 0, wxALL,
             10);
    // Two columns: a label, then its list.
    auto* quality = new wxFlexGridSizer(2, 6, 10);
    m_mp2 = List(&view, kMp2List, c, 180);
    // The Layer 2 list has two entries and the Layer 3 list one; SelectMp2 and SelectMp3 receive
    // these list positions.
    m_mp2->Append(Text(Line::kFastCoding, "Fast Coding"));
    m_mp2->Append(Text(Line::kStudioQuality, "Studio Quality"));
    m_mp3 = List(&view, kMp3List, c, 180);
    m_mp3->Append(Text(Line::kStudioQuality, "Studio Quality"));
    quality->Add(Label(&view, kMp2Label, Text(Line::kMp2Quality, "MPEG Layer 2:"), c.otherText), 0,
                 wxALIGN_CENTER_VERTICAL);
    quality->Add(m_mp2);
    quality->Add(Label(&view, kMp3Label, Text(Line::kMp3Quality, "MPEG Layer 3:"), c.otherText), 0,
                 wxALIGN_CENTER_VERTICAL);
    quality->Add(m_mp3);
    top->Add(quality, 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);
    // A negative selection from the logic leaves the list with nothing selected.
    if (m_logic.Mp2Selection() >= 0) m_mp2->SetSelection(m_logic.Mp2Selection());
    if (m_logic.Mp3Selection() >= 0) m_mp3->SetSelection(m_logic.Mp3Selection());
    m_mp2->Bind(wxEVT_CHOICE, [this](wxCommandEvent& e) { m_logic.SelectMp2(e.GetSelection()); });
    m_mp3->Bind(wxEVT_CHOICE, [this](wxCommandEvent& e) { m_logic.SelectMp3(e.GetSelection()); });

    top->Add(Label(&view, kBufferTitle, Text(Line::kBufferTimes, "Buffer times"), c.otherText), 0,
             wxLEFT | wxRIGHT | wxBOTTOM, 10);
    // Three columns for each buffer row: label, slider and the time it gives.
    auto* times = new wxFlexGridSizer(3, 6, 10);
    // One row for each buffer Block; the block value also indexes m_sliders and m_times.
    const struct {
        Block block;
        int label, slider, time, line;
        const char* text;
    } rows[] = {{CAudioSettingsLogic::kPlay, kPlaybackLabel, kPlaybackSlider, kPlaybackTime,
                 Line::kWavePlayback, "WAVE playback:"},
                {CAudioSettingsLogic::kRec, kRecordingLabel, kRecordingSlider, kRecordingTime,
                 Line::kWaveRecording, "WAVE recording:"},
                {CAudioSettingsLogic::kAsio, kAsioLabel, kAsioSlider, kAsioTime, Line::kAsio, "ASIO:"},
                {CAudioSettingsLogic::kEndpoint, kEndpointLabel, kEndpointSlider, kEndpointTime,
                 Line::kEndpoints, "Endpoints:"}};
    for (const auto& row : rows) {
        const Block block = row.block;
        times->Add(Label(&view, row.label, Text(row.line, row.text), c.otherText), 0, wxALIGN_CENTER_VERTICAL);
        // The range comes from the logic's static per-block limits, and the starting position from
        // the loaded settings.
        m_sliders[block] = new wxSlider(&view, row.slider, m_logic.SliderPosition(block),
                                        CAudioSettingsLogic::SliderMin(block), CAudioSettingsLogic::SliderMax(block),
                                        wxDefaultPosition, wxSize(180, -1), wxSL_HORIZONTAL | wxSL_AUTOTICKS);
        // A tick at every step of the slider.
        m_sliders[block]->SetTickFreq(1);
        times->Add(m_sliders[block], 0, wxALIGN_CENTER_VERTICAL);
        // The four-digit placeholder fixes the label's minimum width, so shorter times shown later
        // keep the column from shrinking.
        m_times[block] = Label(&view, row.time, "0000 ms", c.otherText);
        m_times[block]->SetMinSize(m_times[block]->GetBestSize());
        times->Add(m_times[block], 0, wxALIGN_CENTER_VERTICAL);
        ShowTime(block);
        // Each handler captures its own block by value, so the four sliders stay independent.
        m_sliders[block]->Bind(wxEVT_SLIDER, [this, block](wxCommandEvent& e) {
            m_logic.MoveSlider(block, e.GetInt());
            ShowTime(block);
        });
    }
    top->Add(times, 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);

    top->Add(Label(&view, kConversionTitle, Text(Line::kConversion, "Samplerate conversion"), c.otherText), 0,
             wxLEFT | wxRIGHT | wxBOTTOM, 10);
    m_noSrc =
        Check(&view, kNoConversion, Text(Line::kNoConversion, "Disable samplerate conversion."), c.otherText);
    m_noSrc->SetValue(m_logic.SrcDisabled());
    m_noSrc->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) { m_logic.SetSrcDisabled(e.IsChecked()); });
    top->Add(m_noSrc, 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);

    AddOkCancelRow(view, *top);
    view.SetSizerAndFit(top);
    view.CentreOnScreen();
}

void CAudioSettingsDlg::ShowTime(Block block) {
    // Shows the logic's time for the block rather than the raw slider position; %3d pads it, so 40
    // appears as " 40 ms".
    m_times[block]->SetLabel(wxString::Format("%3d ms", m_logic.BlockTime(block)));
}

void CAudioSettingsDlg::OnOK() {
    // The settings are written only here.
    m_logic.Store(CSettings());
    EndDialog(IDOK);
}
