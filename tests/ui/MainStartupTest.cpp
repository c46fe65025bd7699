// The main window's start-up without a display: every way it ends before the
// window opens, with the exact text the operator reads, and the order of the
// steps that lead there.
#include "ui/MainStartup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "common/Settings.h"
#include "common/SharedState.h"
#include "common/Translator.h"
#include "platform/MessageBoxCodes.h"
#include "support/TempDir.h"
#include "ui/MainEngine.h"

namespace {

// 0xFFFFF000 is 4096 ms short of the 32-bit wrap, so a long enough delay added to it wraps past
// zero.
constexpr uint32_t kStart = 0xFFFFF000u;  // the clock wraps during the delay

// One recorded dialog, whether it was a waiting box or a notice.
struct Box {
    std::string text, caption;
    UINT style;
};

// No box when `text` is null; else one error box that says it.
void ExpectErrorBox(const std::vector<Box>& boxes, const char* text) {
    // A null text means the start-up must have shown nothing at all.
    if (!text) {
        EXPECT_TRUE(boxes.empty());
        return;
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, text);
    EXPECT_EQ(boxes[0].caption, "Error...");
}

// Stands in for the remote-control server: Init records the port it gets and returns the result
// chosen by the test; all other calls do nothing.
class CRecordingServer : public CRemoteControl {
public:
    explicit CRecordingServer(int result) : m_result(result) {}
    int Init(HWND, int port) override {
        m_port = port;
        return m_result;
    }
    void Poll() override {}
    void SendState(int) override {}
    void SetAvailableTransports(int) override {}
    void SetConnectionInfo(const ConnectionInfo&) override {}
    void SetRemoteIdentity(const StationIdentity&) override {}
    void SetEncoderFormat(const AudioFormat&) override {}
    void SetDecoderFormat(const AudioFormat&) override {}
    void SendConnectionError(int, int, const char*) override {}
    void RefuseRequest(int, int) override {}
    void GetRequestedDestination(ConnectionInfo&) override {}
    void GetRequestedFormat(AudioFormat&) override {}
    void SendBandwidthInfo(int, int) override {}
    int PollBandwidthAnswer() override { return 0; }
    int m_port = -1;

private:
    int m_result;
};

// The window as the start-up sees it: each step is logged, each may fail.
class CScriptedWindow : public CMainStartupView, public CTranslatorWindow {
public:
    // Every default is a success value; a test sets one to 0 (or cpuAnswer to IDCANCEL) to make
    // that step fail.
    int phonebookInit = 1, phonebookLoad = 1, engineStart = 1, cpuAnswer = IDOK;
    bool phonebookExists = true;
    int serverMade = 1, serverInit = 1;  // 0: no object / Init fails
    std::vector<std::string> steps;
    std::vector<Box> boxes;
    // The deadline handed to WaitUntil, checked against kStart plus the configured delay.
    uint32_t release = 0;
    // Sentinel values that show whether StartEngine and UseLevels were ever reached.
    int fastCpuAtStart = -2, playLevel = 99, clipLevel = 99;
    std::string manufacturer;

    void ShowSplash() override { steps.push_back("splash"); }
    void CloseSplash() override { steps.push_back("close splash"); }
    void WaitUntil(uint32_t when) override {
        release = when;
        steps.push_back("wait");
    }
    void MarkPlatform() override { steps.push_back("platform"); }
    int AskCpuSpeed() override {
        steps.push_back("ask cpu");
        return cpuAnswer;
    }
    void UseModes(bool miniIsdn, int trace) override {
        steps.push_back("modes " + std::to_string(miniIsdn) + " " + std::to_string(trace));
    }
    int InitPhonebook(const std::string& file) override {
        steps.push_back("phonebook " + file);
        return phonebookInit;
    }
    int LoadPhonebook() override {
        steps.push_back("load");
        return phonebookLoad;
    }
    // Ignores the name, so one flag decides whether any phonebook file exists.
    bool FileExists(const std::string&) override { return phonebookExists; }
    int StartEngine(const char* program, int fastCpu) override {
        steps.push_back(std::string("engine ") + program);
        fastCpuAtStart = fastCpu;
        return engineStart;
    }
    void UseLevels(int play, int clip) override {
        steps.push_back("levels");
        playLevel = play;
        clipLevel = clip;
    }
    std::string IsdnCardManufacturer() override {
        steps.push_back("isdn card");
        return manufacturer;
    }
    std::unique_ptr<CRemoteControl> MakeRemoteControl() override {
        // A null object is how the start-up sees a server that could not be made.
        if (!serverMade) return nullptr;
        return std::make_unique<CRecordingServer>(serverInit);
    }
    // Both dialogs are recorded in boxes, but the step names differ so a test can tell a box that
    // waits for the operator from a notice that does not.
    int MessageBox(const char* text, const char* caption, UINT style) override {
        boxes.push_back({text, caption, style});
        steps.push_back("box");
        return IDOK;
    }
    void ShowNotice(const std::string& text, const char* caption, UINT style) override {
        boxes.push_back({text, caption, style});
        steps.push_back("notice");
    }
    // The translator's control hooks all report failure, so translating the window changes nothing
    // the tests look at.
    bool SetItemText(int, const char*) override { return false; }
    int AddComboString(int, const char*) override { return -1; }
    bool SetComboItemData(int, int, intptr_t) override { return false; }
    int SelectComboString(int, const char*) override { return -1; }
    bool GetComboSelection(int, std::string&) override { return false; }
};

struct MainStartupTest : ::testing::Test {
    // Each test gets its own settings file in a temporary directory; Write replaces its whole text
    // before a run.
    CTempDir m_dir{"main-startup"};
    std::string m_ini = (m_dir.Path() / "Velmora.Ini").string();
    CSettings m_settings{m_ini};
    CScriptedWindow m_window;
    CTranslator m_translator;

    void SetUp() override { m_translator.AttachWindow(&m_window); }
    void Write(const std::string& text) { std::ofstream(m_ini) << text; }
    int Run(MainStartupSteps steps = {}) {
        // A fresh start-up per run; with empty steps it drives the scripted window's own methods,
        // while the settings object is shared across runs.
        CMainStartup startup(m_window, m_translator, m_settings, std::move(steps));
        return startup.Run("Velmora", kStart);
    }
};

// What the operator reads when the start-up ends, and how far it came.
TEST_F(MainStartupTest, EveryFailureEndsWithItsOwnText) {
    // Each case gives which object fails, the result Run returns, the box text expected and the
    // last step the window logs.
    const struct {
        const char* name;
        int phonebookInit, engineStart;
        int result;
        const char* box;  // null: no box
        const char* lastStep;
    } cases[] = {
        {"all well", 1, 1, 1, nullptr, "levels"},
        {"phonebook object", 0, 1, 0, "Unable to init Phonebook object.", "box"},
        {"codec engine", 1, 0, 0, "Unable to init Codec object.", "box"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Resets only the window; the settings file is rewritten on the next line, so each case
        // starts from the same text.
        m_window = CScriptedWindow();
        m_window.phonebookInit = c.phonebookInit;
        m_window.engineStart = c.engineStart;
        // A stored FastCPU of 1 means no CPU question, and NoSplash=1 keeps the splash steps out
        // of the log.
        Write("[Main]\nFastCPU=1\nNoSplash=1\nPhoneFile=Book.Pb\n");
        EXPECT_EQ(Run(), c.result);
        ASSERT_FALSE(m_window.steps.empty());
        // A failure ends with the error box itself as the last step, success with the levels being
        // applied.
        EXPECT_EQ(m_window.steps.back(), c.lastStep);
        ASSERT_NO_FATAL_FAILURE(ExpectErrorBox(m_window.boxes, c.box));
        if (c.box) {
            EXPECT_EQ(m_window.boxes[0].style, static_cast<UINT>(MB_ICONERROR | MB_SETFOREGROUND));
        }
    }
    // A phonebook object that cannot be made ends the start-up before the engine starts.
    m_window = CScriptedWindow();
    m_window.phonebookInit = 0;
    Run();
    // rfind with position 0 is a prefix test, so no logged step may begin with "engine".
    for (const std::string& step : m_window.steps) EXPECT_NE(step.rfind("engine", 0), 0u) << step;
}

TEST_F(MainStartupTest, AnUnreadablePhonebookIsReportedAndTheStartUpGoesOn) {
    // The path is one that cannot exist, so the reported text ends with it.
    Write("[Main]\nFastCPU=0\nNoSplash=1\nPhoneFile=/nowhere/Book.Pb\n");
    m_window.phonebookLoad = 0;
    EXPECT_EQ(Run(), 1);
    // The fixed message and the file path are joined by a blank line.
    ASSERT_NO_FATAL_FAILURE(ExpectErrorBox(m_window.boxes, "Unable to open Phonebookfile:\n\n/nowhere/Book.Pb"));
    EXPECT_EQ(m_window.steps.back(), "levels");
    // Reported without waiting for the operator: the engine starts behind it.
    EXPECT_EQ(std::count(m_window.steps.begin(), m_window.steps.end(), "box"), 0);
    EXPECT_EQ(std::count(m_window.steps.begin(), m_window.steps.end(), "notice"), 1);

    // A first start has no file yet: nothing to report.
    m_window = CScriptedWindow();
    m_window.phonebookLoad = 0;
    // Without an existing file the failed load is not reported, and the start-up still returns 1.
    m_window.phonebookExists = false;
    EXPECT_EQ(Run(), 1);
    EXPECT_TRUE(m_window.boxes.empty());

    // In a translated station the text is the error section's line, not the
    // window's own line of that number (a button caption).
    std::string language = "Velmora language file\r\n";
    for (int section = 0; section <= CTranslator::kErrorSection; ++section) {
        language += "[Section " + std::to_string(section) + "]\r\n";
        for (int line = 0; line < 10; ++line)
            language += "S" + std::to_string(section) + "L" + std::to_string(line) + "\r\n";
    }
    // The language lives in a shared state of the test's own, and goes with
    // the translator that loaded it, before that state does.
    struct OwnLanguageState {
        SharedState state;
        // state is declared first, so it is built before its address is swapped into
        // g_sharedState; the destructor puts the saved pointer back.
        SharedState* saved = std::exchange(g_sharedState, &state);
        ~OwnLanguageState() { g_sharedState = saved; }
    } own;
    // Declared after own, so it is destroyed first, while its shared state still exists.
    CTranslator translated;
    translated.AttachWindow(&m_window);
    // LoadLanguageBuffer returns 1 once the buffer has been taken as a language.
    ASSERT_EQ(translated.LoadLanguageBuffer(reinterpret_cast<const uint8_t*>(language.data()), language.size(),
                                            "Test"),
              1);
    m_window = CScriptedWindow();
    m_window.phonebookLoad = 0;
    // Built directly, since the fixture's Run would use the untranslated m_translator.
    CMainStartup startup(m_window, translated, m_settings, {});
    EXPECT_EQ(startup.Run("Velmora", kStart), 1);
    ASSERT_EQ(m_window.boxes.size(), 1u);
    EXPECT_EQ(m_window.boxes[0].text, "S16L7\n\n/nowhere/Book.Pb");
}

TEST_F(MainStartupTest, StepsPutInPlaceEndTheStartUpWithoutABoxOfTheirOwn) {
    const char* const names[] = {"cpu", "isdn", "phonebook", "audio", "pages"};
    for (int failing = 0; failing < 5; ++failing) {
        SCOPED_TRACE(names[failing]);
        m_window = CScriptedWindow();
        Write("[Main]\nNoSplash=1\n");
        std::vector<std::string> ran;
        // step(n, name) makes a step that logs its name and fails only when n is the index chosen
        // to fail.
        auto step = [&ran, failing](int n, const char* name) {
            return [&ran, failing, n, name] {
                ran.push_back(name);
                return n == failing ? 0 : 1;
            };
        };
        MainStartupSteps steps;
        steps.checkCpuSpeed = step(0, "cpu");
        steps.checkIsdnCard = step(1, "isdn");
        steps.initPhonebook = step(2, "phonebook");
        steps.initAudioDevices = step(3, "audio");
        steps.createPages = step(4, "pages");
        EXPECT_EQ(Run(std::move(steps)), 0);
        // One more name than the failing index shows that each failure stops the later steps from
        // running.
        ASSERT_EQ(ran.size(), static_cast<size_t>(failing + 1));
        EXPECT_EQ(ran.back(), names[failing]);
        EXPECT_TRUE(m_window.boxes.empty());
        // The replaced CPU step means the window's own question is never asked.
        EXPECT_EQ(std::count(m_window.steps.begin(), m_window.steps.end(), "ask cpu"), 0);
        // Levels are not applied when any step fails, so the engine is the window's last logged
        // step exactly when audio or pages fail.
        EXPECT_EQ(m_window.steps.back() == "engine Velmora", failing >= 3);  // the engine starts between phonebook and audio
    }
}

TEST_F(MainStartupTest, SplashDelayAndModesComeInOrderFromTheSettings) {
    // No NoSplash here, so the splash is shown; with FastCPU stored it is never closed by the
    // start-up itself.
    Write("[Main]\nFastCPU=1\nStartDelay=3\nPhoneFile=Book.Pb\n[Options]\nTrace=5\n[MiniISDN]\nEnabled=1\n"
          "[Play]\nLevel=-4\n[Library]\nLevel=-12\n");
    EXPECT_EQ(Run(), 1);
    const std::vector<std::string> expected = {"splash",    "wait",              "platform", "isdn card",
                                               "modes 1 5", "phonebook Book.Pb", "load",     "engine Velmora",
                                               "levels"};
    EXPECT_EQ(m_window.steps, expected);
    // StartDelay is in seconds: 3 gives 3000 ms after kStart.
    EXPECT_EQ(m_window.release, kStart + 3000u);  // from construction, across the clock's wrap
    EXPECT_EQ(m_window.playLevel, -4);
    EXPECT_EQ(m_window.clipLevel, -12);

    const struct {
        const char* delay;
        uint32_t release;
    } delays[] = {{"-5", kStart}, {"0", kStart}, {"999999", kStart + 86400u * 1000u}};
    for (const auto& d : delays) {
        m_window = CScriptedWindow();
        Write(std::string("[Main]\nFastCPU=1\nNoSplash=1\nStartDelay=") + d.delay + "\n");
        Run();
        EXPECT_EQ(m_window.release, d.release) << d.delay;
        // With NoSplash the wait comes first, and it is made even when there is nothing to wait
        // for.
        EXPECT_EQ(m_window.steps.front(), "wait");
    }
}

TEST_F(MainStartupTest, TheCpuQuestionComesOnceWithTheSplashClosedAndItsAnswerIsKept) {
    const struct {
        const char* stored;
        int answer;
        bool asked;
        int kept;
    } cases[] = {{"", IDOK, true, 1}, {"-1", IDCANCEL, true, 0}, {"7", IDOK, true, 1},
                 {"0", IDOK, false, 0}, {"1", IDCANCEL, false, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        m_window = CScriptedWindow();
        m_window.cpuAnswer = c.answer;
        // An empty stored value writes no FastCPU key at all.
        Write(std::string("[Main]\n") + (*c.stored ? std::string("FastCPU=") + c.stored + "\n" : ""));
        EXPECT_EQ(Run(), 1);
        const auto asked = std::find(m_window.steps.begin(), m_window.steps.end(), "ask cpu");
        EXPECT_EQ(asked != m_window.steps.end(), c.asked);
        if (c.asked) {
            // The question comes right after the splash closes, so the splash never covers it.
            EXPECT_EQ(*(asked - 1), "close splash");
        }
        EXPECT_EQ(m_settings.GetMainFastCPU(), c.kept);
        EXPECT_EQ(m_window.fastCpuAtStart, c.kept);  // the engine hears the answer just given
        m_window = CScriptedWindow();
        // The file is not rewritten, so this run sees the answer just kept and must not ask again.
        Run();
        EXPECT_EQ(std::count(m_window.steps.begin(), m_window.steps.end(), "ask cpu"), 0);
    }
}

TEST_F(MainStartupTest, TheRemoteControlServerReportsWhatKeepsItAwayAndTheWindowGoesOn) {
    const struct {
        const char* port;
        int made, init;
        bool running;
        const char* box;
    } cases[] = {
        {"0", 1, 1, false, nullptr},
        {"65536", 1, 1, false, nullptr},  // only the low 16 bits count
        {"65537", 1, 1, true, nullptr},
        {"5000", 0, 1, false, "Unable to create RIP object."},
        {"5000", 1, 0, false, "Unable to init RIP object."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.port) + " " + std::to_string(c.made) + std::to_string(c.init));
        m_window = CScriptedWindow();
        m_window.serverMade = c.made;
        m_window.serverInit = c.init;
        Write(std::string("[ARIP]\nPortNumber=") + c.port + "\n");
        CMainStartup startup(m_window, m_translator, m_settings);
        // Returns the running server, or null when the port is zero, creation fails or Init fails.
        std::unique_ptr<CRemoteControl> server = startup.StartRemoteControl(nullptr);
        EXPECT_EQ(server != nullptr, c.running);
        if (server) {
            EXPECT_EQ(static_cast<CRecordingServer&>(*server).m_port, 1);
        }
        ASSERT_NO_FATAL_FAILURE(ExpectErrorBox(m_window.boxes, c.box));
    }
}

}  // namespace

// The ISDN card check: a warning that does not wait, only when the verdict
// on the card changes to untested; the verdict is kept.
TEST_F(MainStartupTest, AnUntestedIsdnCardIsReportedOnceWhenTheVerdictChanges) {
    const struct {
        const char* name;
        const char* manufacturer;
        // A tested maker sets the verdict to 1 whatever was stored, and an empty manufacturer
        // counts as no card.
        const char* stored;  // [ISDN] Supported before; null: not written
        int supported;       // after
        bool warned;
    } cases[] = {
        {"no card", "", nullptr, 1, false},
        {"tested maker, any case", "AVM ISDN Controller", "0", 1, false},
        {"another tested maker", "Eicon Diva Server", nullptr, 1, false},
        {"a third tested maker", "STOLLMANN Tina-pp", "1", 1, false},
        {"tested to untested", "Cardmaker ISDN 2000", "1", 0, true},
        {"still untested", "Cardmaker ISDN 2000", "0", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_window = CScriptedWindow();
        m_window.manufacturer = c.manufacturer;
        // FastCPU=1 keeps the CPU question out, so the only dialog possible is the card warning.
        Write(std::string("[Main]\nFastCPU=1\n") + (c.stored ? std::string("[ISDN]\nSupported=") + c.stored + "\n" : ""));
        EXPECT_EQ(Run(), 1);
        EXPECT_EQ(m_settings.GetISDNSupported(), c.supported);
        ASSERT_EQ(m_window.boxes.size(), c.warned ? 1u : 0u);
        if (!c.warned) continue;
        const Box& box = m_window.boxes.front();
        EXPECT_EQ(box.caption, "Warning...");
        // Win32 keeps the icon type in the 0xF0 bits of the style, so other flags do not affect
        // this check.
        EXPECT_EQ(box.style & 0xF0u, MB_ICONWARNING);
        EXPECT_EQ(box.text.find("Velmora has detected that you have the following ISDN card:\n\nCardmaker ISDN 2000\n\n"
                                "This is not one of the cards"),
                  0u)
            << box.text;
        EXPECT_NE(box.text.find("add it to our list!\n\nFor the most current list of ISDN cards"), std::string::npos);
        // Reported without waiting for the operator: the engine starts behind it.
        EXPECT_EQ(std::count(m_window.steps.begin(), m_window.steps.end(), "box"), 0);
        const auto shown = std::find(m_window.steps.begin(), m_window.steps.end(), "notice");
        const auto engine = std::find_if(m_window.steps.begin(), m_window.steps.end(),
                                         [](const std::string& step) { return step.rfind("engine ", 0) == 0; });
        // The warning is shown before the engine starts, and the start-up still runs to the levels
        // step.
        EXPECT_TRUE(shown < engine);
        EXPECT_EQ(m_window.steps.back(), "levels");
    }
}
