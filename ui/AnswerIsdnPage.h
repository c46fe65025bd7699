#pragma once
// The ISDN tab of the answer settings: a thin view over CAnswerIsdnLogic.
//
// Threads: GUI thread.
#include "ui/AnswerIsdnLogic.h"
#include "ui/DialogColours.h"

class CTranslator;
class wxCheckBox;
class wxPanel;
class wxRadioButton;
class wxTextCtrl;
class wxWindow;

// The page's control ids.
namespace AnswerIsdnControl {
constexpr int kPage = 120;
constexpr int kIntro = 5056;
constexpr int kAccept = 2203;
constexpr int kAcceptVoice = 2204;
constexpr int kMsnHelp = 1013;
constexpr int kMsn1Label = 5057;
constexpr int kMsn2Label = 5058;
constexpr int kMsn1 = 2201;
constexpr int kMsn2 = 2202;
constexpr int kCodingLabel = 5059;
constexpr int kSameCoding = 2217;
constexpr int kLayer2 = 2206;
constexpr int kLayer3 = 2207;
constexpr int kG722 = 2208;
constexpr int kSamplerateLabel = 5060;
constexpr int kSameSamplerate = 2218;
constexpr int k48kHz = 2209;
constexpr int k32kHz = 2210;
constexpr int k24kHz = 2211;
constexpr int kModeLabel = 5061;
constexpr int kSameMode = 2215;
constexpr int kMono = 2212;
constexpr int kJointStereo = 2213;
constexpr int kStereo = 2214;
constexpr int kDualMono = 2216;
}  // namespace AnswerIsdnControl

class CAnswerIsdnPage {
public:
    static constexpr DialogColours kColours = {0x775555, 0x552222, 0xFFDDDD, 0xDDBBBB};

    // Builds the page as a child of the tab control, filled from the settings.
    wxPanel* Create(wxWindow* parent, const CTranslator& translator, const CSettings& settings);
    // Stores the controls (no checks).
    void Apply(const CSettings& settings);
    const CAnswerIsdnLogic& Logic() const { return m_logic; }

private:
    void Show();

    CAnswerIsdnLogic m_logic;
    wxTextCtrl* m_msn[2] = {};
    wxCheckBox* m_accept = nullptr;
    wxCheckBox* m_voice = nullptr;
    wxRadioButton* m_coding[4] = {};
    wxRadioButton* m_rate[4] = {};
    wxRadioButton* m_mode[5] = {};
};
