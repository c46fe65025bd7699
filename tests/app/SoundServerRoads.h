#pragma once
// What the tests of calls through real sound servers share: the steady
// 700 Hz source on a PulseAudio server, the endpoints' numbers, the null
// sink's monitor recorded, a call from the far end written from the wire
// format, and the broadcast engineer's judgement of a tone.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "PlayedTone.h"
#include "StationProcess.h"
#include "support/MachinePauseWatch.h"
#include "support/PeerProcess.h"
#include "support/PollUntil.h"
#include "support/PulseServer.h"
#include "support/WallClock.h"

constexpr double kHalfScale = 0.5 * 32767;

// A steady source: a second null sink into which pacat plays sox's 700 Hz
// at half scale, whose monitor becomes the server's default source.
constexpr const char* kSteadySource = "velmora_tone.monitor";
inline bool PlaySteadySource(CPeerProcess& player, const std::string& log) {
    int code = -1;
    RunCommand(std::string("pactl load-module module-null-sink sink_name=velmora_tone rate=48000 channels=2 > /dev/null && "
                           "pactl set-default-source ") + kSteadySource,
               &code);
    return code == 0 &&
           player.Start({"/bin/sh", "-c",
                         "sox -n -r 48000 -c 2 -b 16 -e signed -t raw - synth 120 sine 700 vol 0.5 | "
                         "pacat --raw --device=velmora_tone --rate=48000 --channels=2 --format=s16le"},
                        log);
}

// The line of `pactl list short KIND` that names `name`, from 0.
inline int PulseIndex(const char* kind, const std::string& name) {
    std::istringstream lines(RunCommand(std::string("pactl list short ") + kind));
    std::string line;
    for (int i = 0; std::getline(lines, line); ++i)
        if (line.find("\t" + name + "\t") != std::string::npos) return i;
    return -1;
}

// When a recording's first and last samples were taken, on the wall clock
// (seconds; 0: not known). Most are known by the last alone.
struct RecordingTimes {
    RecordingTimes(double last = 0) : lastSampleAt(last) {}  // NOLINT(google-explicit-constructor)
    RecordingTimes(double first, double last) : firstSampleAt(first), lastSampleAt(last) {}
    double firstSampleAt = 0, lastSampleAt = 0;
};

// Records the null sink's monitor (or another source) while it lives;
// Seconds() judges the caller's tone in what was recorded.
class CMonitorRecording {
public:
    // Starts recording in pieces of 20 ms and returns once the recording
    // flows (false when it did not start). The wall clock's time of its first
    // sample is then known to 20 ms or so: a recorder that takes a busy
    // machine seconds to start would otherwise move every time read from it.
    bool Start(const std::filesystem::path& file, const char* source = CPulseServer::kMonitor) {
        m_file = file;
        m_startedAt = m_stoppedAt = 0;
        if (!m_parec.Start({"parec", "-d", source, "--rate=48000", "--channels=2", "--format=s16le",
                            "--latency-msec=20", "--raw", file.string()},
                           file.string() + ".log"))
            return false;
        std::error_code e;
        if (!PollUntil([&] { return std::filesystem::file_size(file, e) > 0 && !e; }, std::chrono::seconds(10)))
            return false;
        // Sampled once more after a while, when the file grows in steady pieces.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        m_startedAt = WallClockSeconds() - static_cast<double>(std::filesystem::file_size(file, e)) / (48000 * 4);
        return true;
    }
    // The wall clock's time (seconds) of the first sample, once started.
    double FirstSampleAt() const { return m_startedAt; }
    double SecondsOf(double hz) { return SecondsWithTone(Recorded(), 2, hz, kHalfScale); }
    // Stops the recording; what it holds (stereo).
    std::vector<int16_t> Recorded() {
        Stop();
        return std::filesystem::exists(m_file) ? ReadStereoRaw(m_file) : std::vector<int16_t>();
    }
    void Stop() {
        if (m_parec.Running() && m_stoppedAt == 0) m_stoppedAt = WallClockSeconds();
        m_parec.Stop();
    }
    // When its first and last samples were taken (the last: when it was
    // stopped, to the piece or so the server had not yet handed over; not
    // known when the recorder had ended by itself).
    RecordingTimes Times() const { return {m_startedAt, m_stoppedAt}; }

private:
    std::filesystem::path m_file;
    CPeerProcess m_parec;
    double m_startedAt = 0.0, m_stoppedAt = 0.0;
};

// The wall clock's time the far end's report gives after `what` (0: not said).
inline double PeerReportTime(const std::string& report, const std::string& what) {
    const size_t at = report.find(what);
    return at == std::string::npos ? 0.0 : std::atof(report.c_str() + at + what.size());
}
inline double AudioFrom(const std::string& report) { return PeerReportTime(report, ": audio from "); }
inline double HungUpAt(const std::string& report) { return PeerReportTime(report, ": hung up at "); }

// A far end written from the wire format calls for kToneCallSeconds with a
// clean 1000 Hz tone (PCM stereo); the station plays it through the server
// and sends back the server's 700 Hz. Both are judged over the last 20 s of
// the call: THD+N, exact frequency and every 10 ms block's level.
constexpr int kToneCallSeconds = 30;
constexpr int kJudgedSeconds = 20;

struct ToneCall {
    const char* name;
    int rate;
    int connectionType;
};

// GoogleTest lists a case's parameter by this, not by its bytes (which
// hold a pointer and so change with every build).
inline void PrintTo(const ToneCall& c, std::ostream* os) { *os << c.name; }

// The distance to a loss where there is none.
constexpr double kNowhere = 1e9;

// The 10 ms blocks a recorder of the server's own heard off level (more
// than 1 dB from the steady source's half scale): what the server itself
// lost for every client, each as when its start was taken (see TakenAt).
struct ServerLosses {
    struct Span {
        double from, to;
    };
    std::vector<Span> at;
    // The blocks it heard at level with the tone's phase stepped (samples
    // lost or repeated), timed as `at`.
    std::vector<Span> breaks;
    // When the whole machine stood still (see CMachinePauseWatch), from
    // its start to its end: it excuses what came near it as a step of the
    // server's does. A device runs dry only once a pause has outlasted what
    // it held, so nearness counts to the pause's end as well.
    std::vector<Span> pauses;
    void NotePauses(const CMachinePauseWatch& watch) {
        for (const auto& p : watch.Pauses()) pauses.push_back({p.at, p.at + p.seconds});
    }
    // When one processor stood still for kHeldSeconds or more (see
    // CProcessorPauseWatch), from its start to its end. The thread it was to
    // run next (the station's, the server's or a recorder's: which cannot be
    // told from outside) was held for a whole cycle of the servers here
    // (10 to 21 ms) or most of one, so what came near it is excused as near
    // a pause of the whole machine. Shorter holds excuse only a cycle the
    // server saw missed.
    static constexpr double kHeldSeconds = 0.015;
    std::vector<Span> held;
    void NoteHeldProcessors(const std::vector<CMachinePauseWatch::Pause>& all) {
        for (const auto& p : all)
            if (p.seconds >= kHeldSeconds) held.push_back({p.at, p.at + p.seconds});
    }
    // The times the server's graph found a node late for its cycle (see
    // CPipeWireServer::MissedCycles, CJackTonePlayer::Xruns) while one of
    // the machine's processors stood still (`held`, see
    // CProcessorPauseWatch): the machine held the server or its client there.
    std::vector<double> missed;
    void NoteMissedCycles(const std::vector<double>& at, const std::vector<CMachinePauseWatch::Pause>& held) {
        cyclesRead = true;
        for (const double t : at)
            if (std::any_of(held.begin(), held.end(),
                            [t](const auto& p) { return p.at <= t && p.at + p.seconds >= t - kNearSeconds; }))
                missed.push_back(t);
    }
    // A station's block off level this near a server's loss is that loss
    // (the recordings are timed to a piece or two each; a client's buffer
    // may run dry a little after the server went on)...
    static constexpr double kNearSeconds = 0.1;
    // ...and what the station sends reaches the far end later by its
    // capture, its frames and the link.
    static constexpr double kSendingSeconds = 0.15;
    // How far (seconds) the server's nearest loss lies from a time within
    // t, which may come `late` seconds more after it.
    // With `breaksOnly`, the nearest step, pause or missed cycle alone.
    double Distance(Span t, double late = 0, bool breaksOnly = false) const {
        double nearest = kNowhere;
        const auto from = [&](const Span& l) { return std::max(l.from - t.to, t.from - l.to - late); };
        for (const auto* spans : {&at, &breaks, &pauses, &held}) {
            if (breaksOnly && spans == &at) continue;
            for (const Span& l : *spans) nearest = std::min(nearest, from(l));
        }
        for (const double l : missed) nearest = std::min(nearest, from({l, l}));
        return std::max(nearest, 0.0);
    }
    bool Near(Span t, double late = 0, bool breaksOnly = false) const {
        return Distance(t, late, breaksOnly) <= kNearSeconds;
    }
    bool Near(double t, double late = 0) const { return Near({t, t}, late); }
    bool Empty() const { return at.empty() && breaks.empty() && pauses.empty() && held.empty() && missed.empty(); }
    // Whether a recorder of the server's own was heard (at, breaks) and its
    // missed cycles read (missed): else there is nothing to tell of them.
    bool heard = false, cyclesRead = false;
};

// When the frame `frame` of `frames` recorded at `rate` was taken: counted
// on from the first sample and back from the last. A recorder that lost
// audio on the way (a cycle its server lost) puts the two apart, and the
// truth lies between them; with one not known, the other alone.
inline ServerLosses::Span TakenAt(const RecordingTimes& times, size_t frame, size_t frames, int rate) {
    const double fromEnd = times.lastSampleAt - static_cast<double>(frames - frame) / rate;
    const double fromStart = times.firstSampleAt + static_cast<double>(frame) / rate;
    if (times.firstSampleAt <= 0) return {fromEnd, fromEnd};
    if (times.lastSampleAt <= 0) return {fromStart, fromStart};
    return {std::min(fromStart, fromEnd), std::max(fromStart, fromEnd)};
}

// Which 10 ms blocks of `frames` recorded at 48 kHz at `times` came near a
// loss in `losses` (see ServerLosses::Near).
inline std::vector<bool> BlocksNear(const ServerLosses& losses, size_t frames, const RecordingTimes& times,
                                    double late = 0) {
    std::vector<bool> near(frames / 480);
    for (size_t b = 0; b < near.size(); ++b) near[b] = losses.Near(TakenAt(times, b * 480, frames, 48000), late);
    return near;
}

// A lost or repeated sample steps a steady tone's phase by 2 pi f / rate
// (0.09 rad at 700 Hz and 48 kHz); a clean recording's blocks agree to
// thousandths of that.
constexpr double kPhaseStepRadians = 0.02;

// The whole 10 ms blocks of frames [first, first + count) (first channel)
// whose tone's phase steps against a neighbour's, the tone's own slow
// drift taken out.
inline std::vector<bool> PhaseBrokenBlocks(const int16_t* pcm, size_t first, size_t count, int channels, double hz,
                                           int rate) {
    const size_t block = static_cast<size_t>(rate / 100), blocks = count / block;
    std::vector<bool> broken(blocks, false);
    if (blocks < 2) return broken;
    const double advance = 2.0 * M_PI * hz * static_cast<double>(block) / rate;
    const auto wrap = [](double d) { return d - 2.0 * M_PI * std::round(d / (2.0 * M_PI)); };
    std::vector<double> steps;
    double last = FitTone(pcm, first, block, channels, 0, hz, rate).phase;
    for (size_t b = 1; b < blocks; ++b) {
        const double p = FitTone(pcm, first + b * block, block, channels, 0, hz, rate).phase;
        steps.push_back(wrap(p - last - advance));
        last = p;
    }
    const double drift = MedianOf(steps);
    for (size_t b = 0; b + 1 < blocks; ++b)
        if (std::fabs(wrap(steps[b] - drift)) > kPhaseStepRadians) broken[b] = broken[b + 1] = true;
    return broken;
}

// `source` (stereo, 48 kHz) as recorded at `times`.
inline ServerLosses ServerLostBlocks(const std::vector<int16_t>& source, const RecordingTimes& times) {
    ServerLosses losses;
    losses.heard = true;
    const size_t frames = source.size() / 2, block = 480;
    const std::vector<bool> broken = PhaseBrokenBlocks(source.data(), 0, frames, 2, 700.0, 48000);
    bool heard = false;  // from the first block at level on
    for (size_t w = 0, b = 0; w + block <= frames; w += block, ++b) {
        const bool on =
            std::fabs(Db(FitTone(source.data(), w, block, 2, 0, 700.0, 48000).amplitude / kHalfScale)) <= 1.0;
        heard = heard || on;
        const ServerLosses::Span at = TakenAt(times, w, frames, 48000);
        if (heard && !on) losses.at.push_back(at);
        if (heard && on && broken[b]) losses.breaks.push_back(at);
    }
    return losses;
}

// Enough blocks named to tell what went wrong.
constexpr size_t kBlocksShown = 20;

// The last `seconds` of a stretch of tone (interleaved, first channel),
// ending 1 s before the last 10 ms block that still carries it.
// With `losses` (what the server lost, as its own recorder heard it), when
// the recording's samples were taken and how much later than the server it
// may hear a loss, the blocks off level or stepped in phase there are
// left out of the judgement with a block each side when every one of them
// came near a loss of the server's (a step at level near a step of the
// server's); a block the server did not show leaves all in. At most
// kBlocksShown such blocks are named.
inline ToneQuality JudgeLastSeconds(const std::vector<int16_t>& pcm, double hz, int rate, const char* what,
                                    int seconds = kJudgedSeconds, int channels = 2,
                                    const ServerLosses* losses = nullptr, const RecordingTimes& times = {},
                                    double late = 0.0) {
    const size_t frames = pcm.size() / static_cast<size_t>(channels), block = static_cast<size_t>(rate / 100);
    size_t end = frames - frames % block;
    while (end >= block && FitTone(pcm.data(), end - block, block, channels, 0, hz, rate).amplitude < 0.25 * 32767)
        end -= block;
    const size_t span = static_cast<size_t>(seconds) * static_cast<size_t>(rate), tail = static_cast<size_t>(rate);
    if (end < span + tail) {
        ADD_FAILURE() << what << ": only " << end / static_cast<double>(rate) << " s of tone";
        return {};
    }
    const size_t first = end - tail - span;
    std::vector<bool> excused;
    const std::vector<double> levels = BlockLevelsDb(pcm.data(), first, span, channels, 0, hz, rate);
    const std::vector<bool> stepped = PhaseBrokenBlocks(pcm.data(), first, span, channels, hz, rate);
    const double median = MedianOf(levels);
    const auto offLevel = [&](size_t b) { return b < levels.size() && std::fabs(levels[b] - median) > 1.0; };
    std::vector<size_t> off;
    bool allNear = true;
    if (losses) {
        double longest = 0;
        for (const auto& p : losses->pauses) longest = std::max(longest, p.to - p.from);
        std::printf("%s: ", what);
        if (losses->heard)
            std::printf("the server lost %zu blocks of 10 ms and stepped the phase in %zu for a recorder of its own; ",
                        losses->at.size(), losses->breaks.size());
        std::printf("the machine stood still %zu times (the longest %.0f ms)", losses->pauses.size(), 1000 * longest);
        if (!losses->held.empty())
            std::printf("; a processor stood still %zu times for %.0f ms or more", losses->held.size(),
                        1000 * ServerLosses::kHeldSeconds);
        if (losses->cyclesRead)
            std::printf("; the server's graph missed %zu cycles while a processor stood still", losses->missed.size());
        std::printf("\n");
    }
    for (size_t b = 0; b < levels.size(); ++b) {
        if (!offLevel(b) && !stepped[b]) continue;
        if (off.empty()) std::printf("%s: off level or stepped here:", what);
        off.push_back(b);
        const ServerLosses::Span at = TakenAt(times, first + b * block, frames, rate);
        // A step at level is what a drift correction leaves: only a step of
        // the server's own excuses it, unless it borders a gap.
        const bool breaksOnly = !offLevel(b) && !(b > 0 && offLevel(b - 1)) && !offLevel(b + 1);
        const char* kind = offLevel(b) ? "" : " (stepped)";
        const double s = static_cast<double>(b) / 100.0;
        const bool near = losses && losses->Near(at, late, breaksOnly);
        allNear = allNear && near;
        if (off.size() > kBlocksShown) continue;
        if (off.size() == kBlocksShown) {
            std::printf(" ...");
        } else if (!losses || near) {
            std::printf(" %.2f s%s", s, kind);
        } else if (losses->Empty()) {
            std::printf(" %.2f s%s (the server lost nothing)", s, kind);
        } else if (losses->Distance(at, late, breaksOnly) >= kNowhere) {
            std::printf(" %.2f s%s (neither the server nor the machine stepped)", s, kind);
        } else {
            std::printf(" %.2f s%s (the server's nearest loss %.2f s away)", s, kind,
                        losses->Distance(at, late, breaksOnly));
        }
    }
    if (off.size() >= kBlocksShown) std::printf(" (%zu blocks)", off.size());
    if (losses && !off.empty() && allNear) {
        excused.assign(levels.size(), false);
        for (const size_t b : off)
            for (size_t g = b > 0 ? b - 1 : 0; g <= b + 1 && g < levels.size(); ++g) excused[g] = true;
        std::printf("; excused, with a block each side");
    }
    if (!off.empty()) std::printf("\n");
    const ToneQuality q = JudgeTone(pcm.data(), first, span, channels, 0, hz, rate, excused);
    std::printf("%s: %.4f Hz, THD+N %.1f dB, level %.2f dBFS, worst 10 ms block %.2f dB off\n", what, q.hz, q.thdnDb,
                q.levelDb, q.worstBlockDb);
    return q;
}

inline void ExpectBroadcastTone(const ToneQuality& q, double hz, double thdnDb, const char* what) {
    EXPECT_GE(q.thdnDb, thdnDb) << what;
    EXPECT_NEAR(q.hz, hz, 0.05) << what;
    EXPECT_LE(q.worstBlockDb, 1.0) << what;
}

// The far end calls `port` (remote control `rip`, of `stations`) for
// `seconds` with a clean 1000 Hz tone in the call's format; what the
// station sent is in *sent, the peer's report in *report. True when the call
// ran its course.
// With `audio` (stereo, at least `seconds` long) the far end sends that instead.
inline bool WirePeerCall(const std::filesystem::path& work, int port, int rip, const ToneCall& c, int seconds,
                         std::initializer_list<pid_t> stations, std::string* report, std::filesystem::path* sent,
                         const std::vector<int16_t>* audio = nullptr) {
    std::filesystem::create_directories(work);
    const std::vector<int16_t> tone =
        audio ? *audio : MakeTone(static_cast<size_t>(c.rate) * (seconds + 2), 2, 1000.0, c.rate, kHalfScale);
    std::ofstream(work / (std::string(c.name) + ".send"), std::ios::binary)
        .write(reinterpret_cast<const char*>(tone.data()), static_cast<std::streamsize>(tone.size() * 2));
    const std::string cmd = "python3 '" VELMORA_SOURCE_DIR "/tests/app/wire_peer.py' " + std::to_string(port) + " " +
                            std::to_string(rip) + " - '" + work.string() + "' " + std::to_string(seconds) + " " +
                            c.name + ",1," + std::to_string(c.rate * 32) + "," + std::to_string(c.rate) + ",20,0," +
                            std::to_string(c.connectionType) + " > '" + (work / "peer.log").string() + "' 2>&1";
    const int status = RunControlScript(cmd, stations);
    std::ifstream log(work / "peer.log");
    report->assign(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
    std::printf("%s", report->c_str());
    *sent = work / (std::string(c.name) + ".recv");
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && std::filesystem::exists(*sent);
}
