/*
 * Passes every block through the resampler and, while following, retunes its ratio from each queue
 * level it is given.
 */
#include "audio/PlaybackClockFollower.h"

void CPlaybackClockFollower::Restart(bool following) {
    m_tracker.Reset();
    m_following = following;
    // When not following, NoteLevel returns early, so the ratio stays at 1.
    m_resampler.SetRatio(1.0);
}

int CPlaybackClockFollower::Process(const int16_t* in, int inFrames, int16_t* out, int outFrames) {
    return m_resampler.Process(in, inFrames, out, outFrames);
}

void CPlaybackClockFollower::NoteLevel(int frames, int queuedFrames) {
    if (!m_following) return;
    m_tracker.Note(frames, queuedFrames);
    m_resampler.SetRatio(m_tracker.Ratio());
}
