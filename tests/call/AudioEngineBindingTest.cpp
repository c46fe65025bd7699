// The binding forwards every seam call to a class shaped like the audio
// engine (const accessors, void setters), and the call engine starts on it.
#include "call/AudioEngineBinding.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "CallHarness.h"

namespace {

// Each method has the shape the binding calls; the void ones bump calls on the instance, so the
// test can tell the binding reached the object it holds. s_inits is static because the call engine
// builds its own instance through the factory, where the test cannot reach calls.
struct CShapedEngine {
    static inline int s_inits = 0;
    int calls = 0;
    // The comma operator counts first and then returns 1 only for startFlag 1, so Init(0) still
    // counts but reports failure.
    int Init(int startFlag) { return ++s_inits, startFlag == 1 ? 1 : 0; }
    int GetLastError(std::string& out) const { return out = "shaped", 1; }
    int TakeDeviceLoss() { return 0; }
    void ReloadDeviceSettings() { ++calls; }
    int StartAsio() { return 1; }
    void SetSendFormat(const AudioFormat*) { ++calls; }
    int OpenEncoder() { return 1; }
    void CloseEncoder() { ++calls; }
    int ChangeSendFormat(const AudioFormat*) { return 1; }
    // Writes 1 through changed and returns 1, so the test checks both the result and the
    // out-parameter come back through the binding.
    int SetReceiveFormat(const AudioFormat*, int* changed) { return *changed = 1, 1; }
    void CloseDecoder() { ++calls; }
    void EncodeCapture() { ++calls; }
    void ProcessPlayback() { ++calls; }
    int GetSendFill() const { return 7; }
    int GetSendData(uint8_t*, int n) { return n; }
    int GetReceiveSpace() const { return 9; }
    int GetPlaybackQueuedMs() const { return 12; }
    int QueuePlaybackSilence(int ms) { return ms / 2; }
    int PutReceiveData(const uint8_t*, int) { return 1; }
    void FlushCapture() { ++calls; }
    int StretchCapture() { return 0; }
    void SetDeviceBuffering(int, int, int) { ++calls; }
    void SetOutputMute(int) { ++calls; }
    void PauseOutput(int) { ++calls; }
    // Side 1 gives 100 and side 0 gives 200, so l == 100 proves side 1 was passed on unchanged.
    void GetLevels(int side, int* l, int* r) { *l = *r = side ? 100 : 200; }
    void SetPlayLevel(int) { ++calls; }
    // Returns the magnitude: -12 gives 12, which only happens if the sign reached this method
    // intact.
    int SetClipGain(int level) { return level < 0 ? -level : level; }
    void SetMicOn(int) { ++calls; }
    int LoadClip(const char*) { return 1; }
    int StartClip() { return 1; }
    int PauseClip() { return 1; }
    int ResumeClip() { return 1; }
    int StopClip() { return 1; }
    int GetClipPosition(int* played, int* length) { return *played = 1, *length = 2, 0; }
};

TEST(AudioEngineBindingTest, ForwardsToTheEngine) {
    CAudioEngineBinding<CShapedEngine> b;
    EXPECT_EQ(b.Init(1), 1);
    std::string text;
    EXPECT_EQ(b.GetLastError(text), 1);
    EXPECT_EQ(text, "shaped");
    EXPECT_EQ(b.GetSendFill(), 7);
    EXPECT_EQ(b.GetReceiveSpace(), 9);
    EXPECT_EQ(b.GetPlaybackQueuedMs(), 12);
    EXPECT_EQ(b.QueuePlaybackSilence(40), 20);
    int changed = 0, l = 0, r = 0, played = 0, length = 0;
    EXPECT_EQ(b.SetReceiveFormat(nullptr, &changed), 1);
    EXPECT_EQ(changed, 1);
    b.GetLevels(1, &l, &r);
    EXPECT_EQ(l, 100);
    EXPECT_EQ(b.SetClipGain(-12), 12);
    EXPECT_EQ(b.GetClipPosition(&played, &length), 0);
    EXPECT_EQ(length, 2);
    b.EncodeCapture();
    b.SetMicOn(1);
    // EncodeCapture and SetMicOn are the only counting methods called above, so 2 means each was
    // forwarded once to the instance Get returns.
    EXPECT_EQ(b.Get().calls, 2);
}

TEST(AudioEngineBindingTest, CallEngineStartsOnABoundEngine) {
    CTempDir dir;
    // The registry file points into the temporary directory, and is set before the engine is
    // built.
    setenv("VELMORA_REGISTRY_FILE", dir.File("registry").c_str(), 1);
    CSettings settings(dir.File("station.ini"));
    settings.WriteInt("TCP", "AnswerAcceptCalls", 0);
    // s_inits is shared by every test in the process, so it is reset here to count only this
    // engine's Start.
    CShapedEngine::s_inits = 0;
    CCallEngine engine(CAudioEngineBinding<CShapedEngine>::Factory(), settings);
    EXPECT_EQ(engine.Start("Velmora", 1), 1);
    // Start ran Init through the factory-made binding exactly once.
    EXPECT_EQ(CShapedEngine::s_inits, 1);
    EXPECT_EQ(engine.StopWorker(), 1);
}

}  // namespace
