// The call engine's mailbox, its refusals, its identity and what it does with
// a peer whose format it cannot carry.
#include "call/CallEngine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "CallHarness.h"
#include "common/RegistryKey.h"
#include "net/TcpTransport.h"
#include "platform/Clock.h"
#include "support/PollUntil.h"

namespace {

// Waits (generously) for the worker's state report to reach the window.
bool WorkerReported(CMessageSink& sink) {
    // Each wait allows up to 10 s and other messages are skipped; false comes only when a wait
    // times out with no state report.
    MSG m;
    while (sink.Wait(m, 10000)) {
        if (m.message == WM_ENGINE_STATE) return true;
    }
    return false;
}

// m_dir is declared before m_settings, so it is built first; m_settings' initializer needs
// m_dir.File. The registry variable and both TCP values are in place before any engine is made.
struct CallEngineTest : ::testing::Test {
    CallEngineTest() : m_settings(m_dir.File("station.ini")) {
        setenv("VELMORA_REGISTRY_FILE", m_dir.File("registry").c_str(), 1);
        m_settings.WriteInt("TCP", "AnswerAcceptCalls", 0);
        m_settings.WriteInt("TCP", "PortNumber", TestPort(0));
    }
    std::unique_ptr<CCallEngine> MakeEngine() {
        // Every engine shares m_tone, so a test can steer the audio side (failInit,
        // clipFinishAfter) and read it back (decoderOpens, clipLoaded).
        return std::make_unique<CCallEngine>(CToneAudio::Factory(m_tone), m_settings);
    }
    CTempDir m_dir;
    CSettings m_settings;
    std::shared_ptr<CToneStation> m_tone = std::make_shared<CToneStation>();
};

// With no Start there is no worker: the first post fills the slot, and Disconnect waits on the
// full slot until it gives up after 2 s of simulated time, so the clock goes from 1000 to at least
// 3000 but stays under 3100.
TEST_F(CallEngineTest, BusySlotFailsAfterTwoSeconds) {
    CSimClock clock(1000);
    auto engine = MakeEngine();  // no worker takes anything
    EXPECT_EQ(engine->PostCommand(ENGINE_CMD_REPORT_STATE), 1);
    EXPECT_EQ(clock.NowMs(), 1000u);
    EXPECT_EQ(engine->Disconnect(), 0);
    EXPECT_GE(clock.NowMs(), 3000u);
    EXPECT_LT(clock.NowMs(), 3100u);
}

// After StopWorker the first post still lands in the empty slot; the second finds it full with no
// worker left, so it returns 0 without waiting and the clock does not move.
TEST_F(CallEngineTest, StoppedWorkerRefusesAtOnce) {
    CSimClock clock(5000);
    auto engine = MakeEngine();
    ASSERT_EQ(engine->Start("Velmora", 1), 1);
    EXPECT_EQ(engine->StopWorker(), 1);
    EXPECT_EQ(engine->PostCommand(ENGINE_CMD_REPORT_STATE), 1);  // an empty slot still takes it
    const uint32_t before = clock.NowMs();
    EXPECT_EQ(engine->PostCommand(ENGINE_CMD_REPORT_STATE), 0);
    EXPECT_EQ(clock.NowMs(), before);
}

// Three ways Start fails: no audio factory, an audio Init that fails, and an empty name; Connect
// on an engine never started is refused too.
TEST_F(CallEngineTest, StartNeedsAnAudioEngineAndAName) {
    CCallEngine noAudio(CallAudioFactory{}, m_settings);
    EXPECT_EQ(noAudio.Start("Velmora", 1), 0);
    m_tone->failInit.store(1);
    EXPECT_EQ(MakeEngine()->Start("Velmora", 1), 0);
    m_tone->failInit.store(0);
    auto engine = MakeEngine();
    EXPECT_EQ(engine->Start("", 1), 0);
    EXPECT_EQ(engine->Connect(TcpEntry(TestPort(1), CODING_PCM, 48000, 10)), 0);  // not started
}

TEST_F(CallEngineTest, CommandsOutsideTheirStateOnlyEmptyTheSlot) {
    CSimClock clock(100);
    auto engine = MakeEngine();
    // Prepare sets the engine up without a worker, so each Pass runs one worker step on this
    // thread.
    ASSERT_EQ(engine->Prepare("Velmora", 1), 1);
    engine->Pass();
    EXPECT_EQ(engine->GetCallState(), CALL_IDLE);
    // Each code is taken by the next Pass and leaves the state idle, including 999, which the
    // engine does not know.
    for (int code : {+ENGINE_CMD_CONTINUE, +ENGINE_CMD_TEST_AGAIN, +ENGINE_CMD_CLIP_PAUSE, +ENGINE_CMD_CLIP_STOP, 999}) {
        ASSERT_EQ(engine->PostCommand(code), 1);
        engine->Pass();
        EXPECT_EQ(engine->GetCallState(), CALL_IDLE) << code;
    }
    const uint32_t before = clock.NowMs();
    EXPECT_EQ(engine->PostCommand(ENGINE_CMD_REPORT_STATE), 1);
    EXPECT_EQ(clock.NowMs(), before);  // the slot was empty
    EXPECT_EQ(engine->IsConnectionActive(), 0);
}

// Prepare's second argument is 0 here. The refusals are an ISDN entry, a sample rate of 0, a frame
// of 8000 bytes, the ports 0, 65536 and -1, and an address zeroed throughout.
TEST_F(CallEngineTest, ConnectRefusesWhatCannotBeCalled) {
    CSimClock clock(100);
    auto engine = MakeEngine();
    ASSERT_EQ(engine->Prepare("Velmora", 0), 1);
    PhonebookEntry isdn = TcpEntry(TestPort(1), CODING_G711_ALAW, 8000, 10);
    isdn.connection.kind = TRANSPORT_ISDN;
    EXPECT_EQ(engine->Connect(isdn), 0);
    EXPECT_EQ(engine->Connect(TcpEntry(TestPort(1), CODING_PCM, 0, 10)), 0);  // no sample rate
    PhonebookEntry huge = TcpEntry(TestPort(1), CODING_PCM, 48000, 20);
    huge.format.frameBytes = 8000;  // more than a pass can carry
    EXPECT_EQ(engine->Connect(huge), 0);
    for (int port : {0, 65536, -1}) EXPECT_EQ(engine->Connect(TcpEntry(port, CODING_PCM, 48000, 20)), 0) << port;
    PhonebookEntry nowhere = TcpEntry(TestPort(1), CODING_PCM, 48000, 20);
    std::memset(nowhere.connection.address, 0, sizeof nowhere.connection.address);
    EXPECT_EQ(engine->Connect(nowhere), 0);
    // Nothing was posted: the slot takes the next code at once.
    const uint32_t before = clock.NowMs();
    EXPECT_EQ(engine->PostCommand(ENGINE_CMD_REPORT_STATE), 1);
    EXPECT_EQ(clock.NowMs(), before);
}

TEST_F(CallEngineTest, IdentityFromRegistryWhenNoIdStringIsSet) {
    {
        // The key sits in its own scope so it is closed before the engine opens the same path.
        CRegistryKey key;
        ASSERT_EQ(key.Create(CCallEngine::kRegistryPath), 1);
        // 12 is the 11 characters of "Studio Nord" plus the terminator; "Registry Name" below is
        // likewise 13 plus 1, giving 14.
        key.SetString("Name", "Studio Nord", 12);
        key.SetDword("Version", 66000);
    }
    auto engine = MakeEngine();
    ASSERT_EQ(engine->Prepare("Velmora", 1), 1);
    const StationIdentity& id = engine->GetLocalIdentity();
    EXPECT_STREQ(id.stationName, "Studio Nord");
    EXPECT_STREQ(id.productName, "Velmora");
    EXPECT_STREQ(id.editionName, "Transvoria");
    EXPECT_STREQ(id.versionText, "V1.5b  ");
    EXPECT_STREQ(id.buildDate, "20-Jan-2010");
    EXPECT_EQ(id.size, 124u);
    EXPECT_EQ(id.versionNumber, 66818u);
    // With no IDString set, the engine takes the registry name and writes it into the settings,
    // then stores its own version number, 66818, over the 66000 put in above.
    EXPECT_EQ(m_settings.GetMainIDString(), "Studio Nord");
    CRegistryKey key;
    ASSERT_EQ(key.Open(CCallEngine::kRegistryPath, true), 1);
    EXPECT_EQ(key.QueryDword("Version"), 66818u);
}

TEST_F(CallEngineTest, IdStringWinsOverTheRegistryName) {
    {
        CRegistryKey key;
        ASSERT_EQ(key.Create(CCallEngine::kRegistryPath), 1);
        key.SetString("Name", "Registry Name", 14);
    }
    m_settings.WriteString("Main", "IDString", "Studio Sued");
    auto engine = MakeEngine();
    ASSERT_EQ(engine->Prepare("Velmora", 1), 1);
    EXPECT_STREQ(engine->GetLocalIdentity().stationName, "Studio Sued");
}

// A peer announcing a frame larger than a pass can carry is refused with a
// reason, and no decoder is opened for it.
TEST_F(CallEngineTest, PeerFormatWhoseFrameDoesNotFitIsRefused) {
    // Calls must be answered here, so the peer's connection reaches the format check.
    m_settings.WriteInt("TCP", "AnswerAcceptCalls", 1);
    CMessageSink sink;
    auto engine = MakeEngine();
    ASSERT_EQ(engine->Start("Velmora", 1), 1);
    ASSERT_EQ(engine->SetMainWindow(sink.Handle()), 1);
    ASSERT_TRUE(WorkerReported(sink));

    CTcpTransport peer;
    ASSERT_EQ(peer.Init(10240, 4, "", 1080), 1);
    ASSERT_EQ(peer.Open(), 1);
    ASSERT_EQ(peer.Connect("127.0.0.1", TestPort(0), 0), 1);
    // Polls every 5 ms for up to 3 s until the state's high nibble is 48, the value TryCall below
    // also gets when the engine takes the call.
    PollUntil(
        [&] {
            peer.Poll();
            return (peer.GetState() & 0xF0) == 48;
        },
        std::chrono::seconds(3), std::chrono::milliseconds(5));
    ASSERT_EQ(peer.GetState() & 0xF0, 48);
    AudioFormat f;
    f.codingType = CODING_PCM;
    f.sampleRate = 48000;
    f.deviceMode = DEVICEMODE_STEREO;
    f.bitRate = 1536000;
    // The same 8000-byte frame that Connect refused above, now arriving from the far side.
    f.frameBytes = 8000;
    peer.SetSendFormat(&f);
    // Static, so the 8000 bytes start zeroed; the peer sends them on every poll until the engine
    // reacts.
    static uint8_t audio[8000];
    bool sawChecking = false, backToIdle = false;
    PollUntil(
        [&] {
            peer.WriteAudio(audio, sizeof audio);
            peer.Poll();
            MSG m;
            while (sink.Take(m)) {
                if (m.message == WM_ENGINE_STATE && m.wParam == CALL_CHECKING) sawChecking = true;
                // Idle only counts once checking has been seen, so the idle state from before the
                // call cannot end the wait.
                if (m.message == WM_ENGINE_STATE && m.wParam == CALL_IDLE && sawChecking) backToIdle = true;
            }
            return backToIdle;
        },
        std::chrono::seconds(5), std::chrono::milliseconds(10));
    EXPECT_TRUE(sawChecking);
    EXPECT_TRUE(backToIdle);
    char text[200];
    ASSERT_EQ(engine->TakeErrorText(text, sizeof text), 1);
    // The refusal text names the frame size that did not fit.
    EXPECT_NE(std::strstr(text, "8000 bytes"), nullptr) << text;
    EXPECT_EQ(m_tone->decoderOpens.load(), 0);
}

}  // namespace

namespace {

// Connects a bare transport to the port; its state code & 0xF0 after trying.
int TryCall(int port) {
    // Returns -1 if the transport cannot be set up; otherwise it polls while the nibble is 32, for
    // up to 3 s, and returns where it settled, e.g. 16 when refused or 48 when taken.
    CTcpTransport peer;
    if (!peer.Init(10240, 4, "", 1080) || !peer.Open() || !peer.Connect("127.0.0.1", port, 0)) return -1;
    PollUntil(
        [&] {
            peer.Poll();
            return (peer.GetState() & 0xF0) != 32;
        },
        std::chrono::seconds(3), std::chrono::milliseconds(5));
    return peer.GetState() & 0xF0;
}

TEST_F(CallEngineTest, SuspendedLinkTakesNoCallsUntilResumed) {
    m_settings.WriteInt("TCP", "AnswerAcceptCalls", 1);
    CMessageSink sink;
    auto engine = MakeEngine();
    ASSERT_EQ(engine->Start("Velmora", 1), 1);
    ASSERT_EQ(engine->SetMainWindow(sink.Handle()), 1);
    ASSERT_TRUE(WorkerReported(sink));
    // The worker takes commands in order: once it reports after the idle
    // command, that command is done.
    ASSERT_EQ(engine->SetIdle(1), 1);
    ASSERT_EQ(engine->PostCommand(ENGINE_CMD_REPORT_STATE), 1);
    ASSERT_TRUE(WorkerReported(sink));
    // While idle the engine does not listen on its port, so a call to it is refused.
    EXPECT_EQ(TryCall(TestPort(0)), 16);  // refused: nobody listens
    ASSERT_EQ(engine->SetIdle(0), 1);
    ASSERT_EQ(engine->PostCommand(ENGINE_CMD_REPORT_STATE), 1);
    ASSERT_TRUE(WorkerReported(sink));
    // Once resumed, the same port takes the call and the nibble reaches 48.
    EXPECT_EQ(TryCall(TestPort(0)), 48);
}

}  // namespace

namespace {

// A library clip without a connection: play, pause, resume, stop, and the
// end of the clip, each a state of its own.
TEST_F(CallEngineTest, LocalClipStatesFollowTheCommands) {
    CSimClock clock(100);
    auto engine = MakeEngine();
    ASSERT_EQ(engine->Prepare("Velmora", 1), 1);
    engine->Pass();
    ASSERT_EQ(engine->GetCallState(), CALL_IDLE);
    // Posts one clip command and lets a single Pass carry it out, so each check below sees that
    // command's effect.
    auto run = [&](int (CCallEngine::*op)()) {
        ASSERT_EQ(((*engine).*op)(), 1);
        engine->Pass();
    };
    run(&CCallEngine::PlayClip);
    // Play with no clip loaded leaves the engine idle.
    EXPECT_EQ(engine->GetCallState(), CALL_IDLE);  // nothing loaded yet
    ASSERT_EQ(engine->LoadClip("/clips/0001 Jingle.mpcm"), 1);
    engine->Pass();
    EXPECT_EQ(m_tone->clipLoaded, "/clips/0001 Jingle.mpcm");
    run(&CCallEngine::PlayClip);
    EXPECT_EQ(engine->GetCallState(), CALL_CLIP_PLAYING);
    run(&CCallEngine::PauseClip);
    EXPECT_EQ(engine->GetCallState(), CALL_CLIP_PAUSED);
    run(&CCallEngine::PlayClip);  // play on a paused clip resumes it
    EXPECT_EQ(engine->GetCallState(), CALL_CLIP_PLAYING);
    int played = 0, length = 0;
    engine->GetClipPosition(&played, &length);
    EXPECT_GT(played, 0);
    // The clip's length comes from the shared tone station, which reports 1000.
    EXPECT_EQ(length, 1000);
    run(&CCallEngine::StopClip);
    EXPECT_EQ(engine->GetCallState(), CALL_IDLE);
    // A clip that ends by itself returns the engine to idle.
    m_tone->clipFinishAfter.store(3);
    run(&CCallEngine::PlayClip);
    EXPECT_EQ(engine->GetCallState(), CALL_CLIP_PLAYING);
    for (int i = 0; i < 3; ++i) engine->Pass();
    EXPECT_EQ(engine->GetCallState(), CALL_IDLE);
}

}  // namespace
