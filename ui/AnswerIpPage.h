/*
 * Declares the control ids and the CAnswerIpPage view for the IP tab. Create builds the panel and
 * loads the page's state into the CAnswerIpLogic member. The answer dialog's OK handler then calls
 * Validate, and calls Apply only when Validate returns kOk. The widget pointers below stay null
 * until Create has run.
 */
#pragma once
// The Network / IP tab of the answer settings: a thin view over
// CAnswerIpLogic.
//
// Threads: GUI thread.
#include "ui/AnswerIpLogic.h"
#include "ui/DialogColours.h"

class CTranslator;
class wxCheckBox;
class wxChoice;
class wxPanel;
class wxRadioButton;
class wxTextCtrl;
class wxWindow;

// The page's control ids.
namespace AnswerIpControl {
constexpr int kPage = 121;
constexpr int kIntro = 5062;
constexpr int kAccept = 3208;
constexpr int kPortLabel = 5067;
constexpr int kPortList = 3201;
constexpr int kOtherPort = 3202;
constexpr int kSameSettings = 3209;
constexpr int kCodingLabel = 5063;
constexpr int kCodingList = 3212;
constexpr int kBitrateLabel = 5064;
constexpr int kBitrateList = 3210;
constexpr int kSamplerateLabel = 5065;
constexpr int kSamplerateList = 3204;
constexpr int kModeLabel = 5066;
constexpr int kMono = 3205;
constexpr int kJointStereo = 3206;
constexpr int kStereo = 3207;
constexpr int kDualMono = 3211;
}  // namespace AnswerIpControl

class CAnswerIpPage {
public:
    // The colour set this page paints its panel and controls with; the ISDN page uses its own set.
    static constexpr DialogColours kColours = {0x556644, 0x113311, 0xFFFFDD, 0xBBCCAA};

    wxPanel* Create(wxWindow* parent, const CTranslator& translator, const CSettings& settings);
    // The check OK makes before anything is written.
    CAnswerIpLogic::Result Validate();
    // Writes the page through the logic and returns a Result, which the answer dialog's OK handler
    // does not check.
    CAnswerIpLogic::Result Apply(const CSettings& settings);
    const CAnswerIpLogic& Logic() const { return m_logic; }

private:
    void FillLists();
    void Show();

    CAnswerIpLogic m_logic;
    wxCheckBox* m_accept = nullptr;
    wxChoice* m_port = nullptr;
    wxTextCtrl* m_otherPort = nullptr;
    wxCheckBox* m_same = nullptr;
    wxChoice* m_coding = nullptr;
    wxChoice* m_bitrate = nullptr;
    wxChoice* m_samplerate = nullptr;
    // One radio button for each of the four mode ids (kMono to kDualMono); there is no "same as
    // call" radio here.
    wxRadioButton* m_mode[4] = {};
};
