// The judge of calls through a sound server that itself now and then loses
// a cycle for every client: the station is excused the 10 ms blocks off
// level that came near (on the wall clock) a block a recorder of the
// server's own lost, none other; the tone is then judged without them, at
// the full bar.
#include <gtest/gtest.h>
#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "SoundServerRoads.h"
#include "support/JackServer.h"
#include "support/JackTonePlayer.h"
#include "support/TempDir.h"

namespace {

constexpr int kRate = 48000, kSeconds = 25;
// The recordings end on the wall clock at this time (seconds).
constexpr double kEnd = 1000.0;

std::vector<int16_t> Tone(double hz) { return MakeTone(static_cast<size_t>(kRate) * kSeconds, 2, hz, kRate, kHalfScale); }

// Silences the 10 ms blocks [block, block + count) of a stereo recording.
void Silence(std::vector<int16_t>& pcm, size_t block, size_t count) {
    std::fill(pcm.begin() + static_cast<std::ptrdiff_t>(block * 480 * 2),
              pcm.begin() + static_cast<std::ptrdiff_t>((block + count) * 480 * 2), int16_t{0});
}

// Takes `frames` out from the 10 ms block `block` on: the tone goes on with
// its phase stepped.
void Cut(std::vector<int16_t>& pcm, size_t block, size_t frames) {
    pcm.erase(pcm.begin() + static_cast<std::ptrdiff_t>(block * 480 * 2),
              pcm.begin() + static_cast<std::ptrdiff_t>((block * 480 + frames) * 2));
}

// What the server lost: the source silenced at these blocks (3 each).
ServerLosses LostAt(std::initializer_list<size_t> blocks) {
    std::vector<int16_t> source = Tone(700.0);
    for (const size_t b : blocks) Silence(source, b, 3);
    return ServerLostBlocks(source, kEnd);
}

TEST(ServerLossJudgeTest, TheServersRecorderTimesTheBlocksItLost) {
    EXPECT_TRUE(LostAt({}).at.empty());
    const ServerLosses lost = LostAt({1000, 2001});
    ASSERT_EQ(lost.at.size(), 6u);
    EXPECT_NEAR(lost.at[0].from, kEnd - 15.0, 1e-9);
    EXPECT_NEAR(lost.at[3].from, kEnd - 4.99, 1e-9);
    EXPECT_TRUE(lost.Near(kEnd - 4.9));
    EXPECT_FALSE(lost.Near(kEnd - 4.7));
    // What is sent may hear a loss later, never earlier.
    EXPECT_TRUE(lost.Near(kEnd - 4.73, ServerLosses::kSendingSeconds));
    EXPECT_FALSE(lost.Near(kEnd - 4.6, ServerLosses::kSendingSeconds));
    EXPECT_FALSE(lost.Near(kEnd - 5.14, ServerLosses::kSendingSeconds));
}

TEST(ServerLossJudgeTest, AStationGapNearTheServersIsLeftOut) {
    const ServerLosses lost = LostAt({1200});
    std::vector<int16_t> played = Tone(1000.0);
    // A client's buffer runs dry a little later and longer than the server's gap.
    Silence(played, 1202, 5);
    ExpectBroadcastTone(JudgeLastSeconds(played, 1000.0, kRate, "played", 20, 2, &lost, kEnd), 1000.0, 80.0,
                        "a gap the server showed");
}

TEST(ServerLossJudgeTest, ACycleTheServerSkippedLeavesTheFrequencyExact) {
    const ServerLosses lost = LostAt({1200});
    // The cycle lost comes out as silence, and the tone after it with its
    // phase stepped by the time the server skipped.
    std::vector<int16_t> played = Tone(1000.25);
    Cut(played, 1200, 333);
    Silence(played, 1200, 2);
    const ToneQuality q = JudgeLastSeconds(played, 1000.0, kRate, "played", 20, 2, &lost, kEnd - 333.0 / kRate);
    EXPECT_GE(q.thdnDb, 80.0);
    EXPECT_NEAR(q.hz, 1000.25, 0.005);
    EXPECT_LE(q.worstBlockDb, 1.0);
}

// A gap the server did not show, beside one it did or alone, is judged in
// full and fails; so is any gap where the server keeps a strict judge.
TEST(ServerLossJudgeTest, AStationGapTheServerDidNotShowStillFails) {
    std::vector<int16_t> played = Tone(1000.0);
    Silence(played, 1200, 3);
    Silence(played, 1800, 1);
    for (const ServerLosses& lost : {LostAt({}), LostAt({1200}), LostAt({1230})})
        EXPECT_GT(JudgeLastSeconds(played, 1000.0, kRate, "played", 20, 2, &lost, kEnd).worstBlockDb, 1.0);
    EXPECT_GT(JudgeLastSeconds(played, 1000.0, kRate, "played").worstBlockDb, 1.0);
}

// Samples the station cut with no gap around them are no excused loss.
TEST(ServerLossJudgeTest, SamplesCutAtLevelStillFail) {
    const ServerLosses lost = LostAt({1200});
    std::vector<int16_t> played = Tone(1000.0);
    Cut(played, 1201, 7);
    EXPECT_LT(JudgeLastSeconds(played, 1000.0, kRate, "played", 20, 2, &lost, kEnd).thdnDb, 80.0);
}

// A server that skipped samples at level (its own recorder hears the
// tone's phase step, not a gap): the station's step near it is the
// server's, one far from it the station's own.
TEST(ServerLossJudgeTest, AStepAtLevelIsExcusedOnlyNearAStepOfTheServers) {
    std::vector<int16_t> source = Tone(700.0);
    Cut(source, 1200, 57);
    const ServerLosses lost = ServerLostBlocks(source, kEnd - 57.0 / kRate);
    EXPECT_TRUE(lost.at.empty());
    ASSERT_FALSE(lost.breaks.empty());
    EXPECT_NEAR(lost.breaks.front().from, kEnd - 13.01, 0.015);
    EXPECT_TRUE(ServerLostBlocks(Tone(700.0), kEnd).Empty());

    std::vector<int16_t> near = Tone(1000.0);
    Cut(near, 1202, 57);
    EXPECT_GE(JudgeLastSeconds(near, 1000.0, kRate, "played", 20, 2, &lost, kEnd - 57.0 / kRate).thdnDb, 80.0);
    std::vector<int16_t> far = Tone(1000.0);
    Cut(far, 1700, 57);
    EXPECT_LT(JudgeLastSeconds(far, 1000.0, kRate, "played", 20, 2, &lost, kEnd - 57.0 / kRate).thdnDb, 80.0);
}

// Where the whole machine stood still, a gap or a step of the station's is
// excused as one of the server's would be; elsewhere it is not.
TEST(ServerLossJudgeTest, AGapOrStepNearAPauseOfTheMachineIsLeftOut) {
    ServerLosses paused;
    paused.pauses.push_back({kEnd - 8.0, kEnd - 7.99});
    std::vector<int16_t> gap = Tone(1000.0), step = Tone(1000.0);
    Silence(gap, 1700, 4);
    Cut(step, 1700, 57);
    ExpectBroadcastTone(JudgeLastSeconds(gap, 1000.0, kRate, "played", 20, 2, &paused, kEnd), 1000.0, 80.0,
                        "a gap as the machine stood still");
    EXPECT_GE(JudgeLastSeconds(step, 1000.0, kRate, "played", 20, 2, &paused, kEnd - 57.0 / kRate).thdnDb, 80.0);
    // A long pause excuses what the device lost as it ended, not what came
    // long after.
    ServerLosses lengthy;
    lengthy.pauses.push_back({kEnd - 8.4, kEnd - 8.0});
    ExpectBroadcastTone(JudgeLastSeconds(gap, 1000.0, kRate, "played", 20, 2, &lengthy, kEnd), 1000.0, 80.0,
                        "a gap as a long pause ended");
    ServerLosses elsewhere;
    elsewhere.pauses.push_back({kEnd - 12.0, kEnd - 8.5});
    EXPECT_GT(JudgeLastSeconds(gap, 1000.0, kRate, "played", 20, 2, &elsewhere, kEnd).worstBlockDb, 1.0);
}

// A cycle the server saw a node miss excuses what came near it only when a
// processor stood still just before: the machine held the server or the
// station there. A miss alone may be the station's own.
TEST(ServerLossJudgeTest, ACycleMissedWhileAProcessorStoodStillIsLeftOut) {
    ServerLosses held;
    held.NoteMissedCycles({kEnd - 7.98, kEnd - 4.0, kEnd - 12.0},
                          {{kEnd - 8.02, 0.005}, {kEnd - 12.3, 0.01}, {kEnd - 3.9, 0.01}});
    ASSERT_EQ(held.missed, std::vector<double>{kEnd - 7.98});
    std::vector<int16_t> nearMiss = Tone(1000.0), alone = Tone(1000.0);
    Silence(nearMiss, 1700, 2);
    Silence(alone, 2100, 2);
    ExpectBroadcastTone(JudgeLastSeconds(nearMiss, 1000.0, kRate, "played", 20, 2, &held, kEnd), 1000.0, 80.0,
                        "a gap as the machine held a processor");
    EXPECT_GT(JudgeLastSeconds(alone, 1000.0, kRate, "played", 20, 2, &held, kEnd).worstBlockDb, 1.0);
}

// One processor held longer than a server's cycle excuses what came near it,
// whichever thread it held; a shorter hold, or one far off, excuses nothing.
TEST(ServerLossJudgeTest, AGapNearAProcessorHeldLongerThanACycleIsLeftOut) {
    ServerLosses held, brief, far;
    held.NoteHeldProcessors({{kEnd - 8.02, 0.03}, {kEnd - 12.0, 0.005}});
    brief.NoteHeldProcessors({{kEnd - 8.02, 0.01}});
    far.NoteHeldProcessors({{kEnd - 8.5, 0.03}});
    ASSERT_EQ(held.held.size(), 1u);
    EXPECT_TRUE(brief.held.empty());
    std::vector<int16_t> gap = Tone(1000.0);
    Silence(gap, 1700, 3);
    ExpectBroadcastTone(JudgeLastSeconds(gap, 1000.0, kRate, "played", 20, 2, &held, kEnd), 1000.0, 80.0,
                        "a gap as a processor was held");
    EXPECT_GT(JudgeLastSeconds(gap, 1000.0, kRate, "played", 20, 2, &brief, kEnd).worstBlockDb, 1.0);
    EXPECT_GT(JudgeLastSeconds(gap, 1000.0, kRate, "played", 20, 2, &far, kEnd).worstBlockDb, 1.0);
}

// A recorder that lost 0.2 s of audio on the way: a block's time counted on
// from its first sample and back from its last lie that far apart, and a
// loss near either excuses it; known by its last sample alone, only one near
// that time does.
TEST(ServerLossJudgeTest, ABlockOfARecordingThatLostAudioIsTimedBetweenItsFirstAndLastSample) {
    std::vector<int16_t> gap = Tone(1000.0);
    Silence(gap, 1700, 2);
    ServerLosses held;
    held.NoteHeldProcessors({{kEnd - 8.25, 0.02}});
    const RecordingTimes lostOnTheWay{kEnd - kSeconds - 0.2, kEnd};
    ExpectBroadcastTone(JudgeLastSeconds(gap, 1000.0, kRate, "played", 20, 2, &held, lostOnTheWay), 1000.0, 80.0,
                        "a gap timed from the first sample near a held processor");
    EXPECT_GT(JudgeLastSeconds(gap, 1000.0, kRate, "played", 20, 2, &held, kEnd).worstBlockDb, 1.0);
    const ServerLosses::Span taken = TakenAt(lostOnTheWay, 1700 * 480, gap.size() / 2, kRate);
    EXPECT_NEAR(taken.from, kEnd - 8.2, 1e-9);
    EXPECT_NEAR(taken.to, kEnd - 8.0, 1e-9);
    // A recorder that ended by itself is timed from its first sample alone.
    const ServerLosses::Span fromStart = TakenAt({kEnd - kSeconds, 0}, 1700 * 480, gap.size() / 2, kRate);
    EXPECT_NEAR(fromStart.from, kEnd - 8.0, 1e-9);
    EXPECT_NEAR(fromStart.to, kEnd - 8.0, 1e-9);
}

// Judged per block around a stop of the server: a block lost far from the
// stop where a processor was held leaves the span to the stop's own.
TEST(ServerLossJudgeTest, ABlockLostWhereAProcessorWasHeldLeavesTheSpanToTheStop) {
    std::vector<int16_t> played = Tone(1000.0);
    Silence(played, 300, 100);  // the stop
    Silence(played, 2000, 1);
    const size_t frames = played.size() / 2;
    ServerLosses held;
    held.NoteHeldProcessors({{kEnd - static_cast<double>(frames - 2000 * 480) / kRate - 0.01, 0.02}});
    const ToneGaps all = GapsPerBlock(played, 2, 1000.0, kHalfScale);
    const ToneGaps excused = GapsPerBlock(played, 2, 1000.0, kHalfScale, kRate, BlocksNear(held, frames, kEnd));
    EXPECT_EQ(all.spanMs, 17010);
    EXPECT_EQ(excused.spanMs, 1000);
    EXPECT_EQ(excused.offBlocks, 100);
    EXPECT_EQ(excused.excusedBlocks, 1);
    EXPECT_EQ(GapsPerBlock(played, 2, 1000.0, kHalfScale, kRate, BlocksNear(ServerLosses{}, frames, kEnd)).spanMs,
              17010);
}

// A JACK client that, once asked, holds one cycle for twice the server's
// period, as a station blocking in its callback would.
class CSlowJackClient {
public:
    bool Open() {
        m_client = jack_client_open("slow-client", JackNoStartServer, nullptr);
        if (!m_client) return false;
        m_input = jack_port_register(m_client, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(m_client, &CSlowJackClient::Process, this);
        const long long period = jack_get_buffer_size(m_client);
        m_hold = std::chrono::microseconds(2'000'000LL * period / jack_get_sample_rate(m_client));
        return m_input && jack_activate(m_client) == 0;
    }
    ~CSlowJackClient() {
        if (m_client) jack_client_close(m_client);
    }
    void HoldACycle() { m_asked.store(true, std::memory_order_release); }

private:
    static int Process(jack_nframes_t, void* arg) {
        auto* self = static_cast<CSlowJackClient*>(arg);
        if (!self->m_asked.exchange(false, std::memory_order_acq_rel)) return 0;
        // Busy, not asleep: a processor that runs it has not stood still.
        const auto end = std::chrono::steady_clock::now() + self->m_hold;
        while (std::chrono::steady_clock::now() < end) {
        }
        return 0;
    }

    jack_client_t* m_client = nullptr;
    jack_port_t* m_input = nullptr;
    std::chrono::microseconds m_hold{0};
    std::atomic<bool> m_asked{false};
};

// The server tells the test's tone player of the cycle a slow client missed.
// (The client is busy, not held: the processors' watches, above it in
// priority, see no pause from it, so such a cycle alone excuses nothing.)
TEST(ServerLossJudgeTest, AJackServerTellsOfTheCycleASlowClientMissed) {
    if (!HaveTool("jackd jack_wait")) GTEST_SKIP() << "jackd or jack_wait missing (setup-debian.sh installs them)";
    CTempDir dir;
    CJackServer jack;
    ASSERT_TRUE(jack.Start(dir.File("jackd.log"))) << jack.Log();
    CSlowJackClient slow;
    ASSERT_TRUE(slow.Open()) << jack.Log();
    CJackTonePlayer player;
    ASSERT_TRUE(player.Start({"slow-client:in_1"}, 700.0, 0.5)) << player.Error();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // past the xruns of joining
    const size_t before = player.Xruns().size();
    const double heldAt = WallClockSeconds();
    slow.HoldACycle();
    ASSERT_TRUE(PollUntil([&] { return player.Xruns().size() > before; }, std::chrono::seconds(5))) << jack.Log();
    const double told = player.Xruns()[before];
    std::printf("a cycle held at %.3f was told missed %.3f s later\n", heldAt, told - heldAt);
    EXPECT_GE(told, heldAt);
}

}  // namespace
