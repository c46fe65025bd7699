/*
 * Runs the main window's start-up as a fixed chain of steps over CMainStartupView, CTranslator and
 * CSettings, then starts the remote-control server once the window exists. Run goes through the
 * splash, the delay, the processor speed, the ISDN card, the modes, the phonebook, the engine, the
 * levels and the pages. The first step that returns 0 ends the chain with 0, its message already
 * shown. Each private step first defers to its MainStartupSteps replacement when one is set. Run
 * leaves the window class and the MiniISDN flag behind for WinClass and MiniIsdn.
 */
#include "ui/MainStartup.h"

#include <algorithm>
#include <cctype>

#include "common/Settings.h"
#include "common/Translator.h"
#include "platform/MessageBoxCodes.h"
#include "ui/CpuSpeedLogic.h"
#include "ui/MainEngine.h"
#include "ui/Resources.h"

namespace {
// Lines of the error section.
namespace ErrorLine {
constexpr int kCannotStartEngine = 4;
constexpr int kCannotInitPhonebook = 6;
constexpr int kUntestedCard = 102;
constexpr int kUntestedCardRisks = 103;
constexpr int kTestedCardsList = 104;
constexpr int kCannotCreateRemoteControl = 200;
constexpr int kCannotInitRemoteControl = 201;
}  // namespace ErrorLine
}  // namespace

// Lower-cases a copy byte by byte and looks for each of three maker names as a substring, so a
// text that contains one anywhere, in any case, matches.
bool IsTestedIsdnCard(const std::string& manufacturer) {
    std::string lower = manufacturer;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* maker : {"eicon", "avm", "stollman"})
        if (lower.find(maker) != std::string::npos) return true;
    return false;
}

CMainStartup::CMainStartup(CMainStartupView& view, CTranslator& translator, const CSettings& settings,
                           MainStartupSteps steps)
    : m_view(view), m_translator(translator), m_settings(settings), m_steps(std::move(steps)) {}

int CMainStartup::Run(const char* programName, uint32_t startTime) {
    // Before the first write of this run, as the phonebook's are before its first read.
    m_settings.RemoveStaleTemporaries();
    m_winClass = m_settings.GetMainWinClass();
    if (!m_settings.GetMainNoSplash()) {
        if (m_steps.showSplash) {
            m_steps.showSplash();
        } else {
            m_view.ShowSplash();
        }
    }
    // The delay counts from construction, not from the end of the splash.
    int delay = m_settings.GetMainStartDelay();
    // Clamped to 0..kMaxStartDelaySeconds: -5 waits 0 s, and 100,000 waits 86,400 s.
    delay = delay < 0 ? 0 : delay > kMaxStartDelaySeconds ? kMaxStartDelaySeconds : delay;
    m_view.WaitUntil(startTime + static_cast<uint32_t>(delay) * 1000u);
    m_view.MarkPlatform();

    if (!CheckCpuSpeed()) return 0;
    if (!CheckIsdnCard()) return 0;
    // Read only after the card check, and handed on before the phonebook and the engine start.
    m_miniIsdn = m_settings.GetMiniISDNEnabled() != 0;
    m_view.UseModes(m_miniIsdn, m_settings.GetOptionsTrace());
    if (!InitPhonebook()) return 0;
    if (!m_view.StartEngine(programName, m_settings.GetMainFastCPU())) {
        m_translator.ShowError(ErrorLine::kCannotStartEngine, "Unable to init Codec object.");
        return 0;
    }
    if (!InitAudioDevices()) return 0;
    // Without a createPages step there are no pages to make, and the start-up succeeds.
    if (m_steps.createPages && !m_steps.createPages()) return 0;
    return 1;
}

int CMainStartup::CheckCpuSpeed() {
    if (m_steps.checkCpuSpeed) return m_steps.checkCpuSpeed();
    const int fast = m_settings.GetMainFastCPU();
    // A stored 0 or 1 is a settled answer. Any other value asks the operator and stores the answer
    // as FastCpuOf maps it.
    if (fast == 0 || fast == 1) return 1;
    m_view.CloseSplash();  // the question never hides behind it
    m_settings.SetMainFastCPU(CCpuSpeedLogic::FastCpuOf(m_view.AskCpuSpeed()));
    return 1;
}

// The warning comes only when the verdict on the card changes: once for a
// new untested card, never again while it stays. It does not wait: the
// station listens and answers while it is on the screen.
int CMainStartup::CheckIsdnCard() {
    if (m_steps.checkIsdnCard) return m_steps.checkIsdnCard();
    const std::string manufacturer = m_view.IsdnCardManufacturer();
    // Without a card name (no CAPI, or the card names none) the stored verdict stays untouched.
    if (manufacturer.empty()) return 1;
    const int tested = IsTestedIsdnCard(manufacturer) ? 1 : 0;
    // Example: the stored value is 1 and a new untested card gives 0, so 0 is stored and the
    // warning shows; at the next start 0 equals 0 and nothing shows. A tested card's 1 is stored
    // too, so a later untested card warns again.
    if (tested == m_settings.GetISDNSupported()) return 1;
    m_settings.SetISDNSupported(tested);
    if (tested) return 1;
    const int s = CTranslator::kErrorSection;
    const std::string text =
        std::string(m_translator.GetSectionText(
            s, ErrorLine::kUntestedCard, "Velmora has detected that you have the following ISDN card:")) +
        "\n\n" + manufacturer + "\n\n" +
        m_translator.GetSectionText(
            s, ErrorLine::kUntestedCardRisks,
            "This is not one of the cards that has been tested for use with Velmora. It may not work "
            "reliably -  "
            "possible problems include loss of audio, clicks in your audio, a larger delay than is usual, or "
            "failures "
            "to connect and/or answer a call.  You may however choose to proceed and see if your ISDN card "
            "does work.  "
            "If it does, please email us and let us know so that we can add it to our list!") +
        "\n\n" + m_translator.GetSectionText(s, ErrorLine::kTestedCardsList, kTestedCardsText);
    m_view.ShowNotice(text, m_translator.GetSectionText(s, CTranslator::kWarningCaptionLine, "Warning..."),
                      MB_ICONWARNING);
    return 1;
}

std::string CannotOpenPhonebookText(const CTranslator& translator, const std::string& file, const std::string& problem) {
    std::string text = std::string(translator.GetSectionText(CTranslator::kErrorSection, PhonebookErrorLine::kCannotOpen,
                                                             "Unable to open Phonebookfile:")) +
                       "\n\n" + file;
    // The reason gets its own paragraph only when the view knew one.
    if (!problem.empty()) text += "\n\n" + problem;
    return text;
}

int CMainStartup::InitPhonebook() {
    if (m_steps.initPhonebook) return m_steps.initPhonebook();
    const std::string file = m_settings.GetMainPhoneFile();
    // Without a phonebook object there is nothing to run on, so this ends the start-up.
    if (!m_view.InitPhonebook(file)) {
        m_translator.ShowError(ErrorLine::kCannotInitPhonebook, "Unable to init Phonebook object.");
        return 0;
    }
    // A first start has no phonebook yet: that is no error. A file that is
    // there but cannot be read is reported, and the station runs on without it.
    if (!m_view.LoadPhonebook() && m_view.FileExists(file)) {
        m_view.ShowNotice(CannotOpenPhonebookText(m_translator, file, m_view.PhonebookLoadProblem()), "Error...",
                          MB_ICONERROR | MB_SETFOREGROUND);
    }
    return 1;
}

int CMainStartup::InitAudioDevices() {
    if (m_steps.initAudioDevices) return m_steps.initAudioDevices();
    // Runs only after Run has started the engine, which receives the stored play and library
    // levels.
    m_view.UseLevels(m_settings.GetPlayLevel(), m_settings.GetLibraryLevel());
    return 1;
}

std::unique_ptr<CRemoteControl> CMainStartup::StartRemoteControl(HWND window) {
    // Only the low 16 bits count, so 65,616 becomes port 80. Port 0 means no server is wanted, and
    // it is not reported.
    const int port = m_settings.GetARIPPortNumber() & 0xFFFF;
    if (port == 0) return nullptr;
    std::unique_ptr<CRemoteControl> server = m_view.MakeRemoteControl();
    if (!server) {
        m_translator.ShowError(ErrorLine::kCannotCreateRemoteControl, "Unable to create RIP object.");
        return nullptr;
    }
    if (!server->Init(window, port)) {
        m_translator.ShowError(ErrorLine::kCannotInitRemoteControl, "Unable to init RIP object.");
        return nullptr;
    }
    // Ownership passes to the caller. Each failure above was reported and returns null.
    return server;
}
