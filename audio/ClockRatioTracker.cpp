#include "audio/ClockRatioTracker.h"

#include <algorithm>
#include <cmath>

namespace {
// Per frame of level off the target: 2 ppm at once, and 0.05 ppm more for
// each second it stays there. A level moves 0.048 frames a second per ppm:
// the loop is damped (close to critically) and settles within a minute.
constexpr double kProportional = 2.0;
constexpr double kIntegral = 0.05;
}  // namespace

void CClockRatioTracker::Reset() {
    m_seen = m_windowFrames = 0;
    m_windowSum = 0;
    m_targetKnown = m_apart = false;
    m_firstMeans = m_lastSide = 0;
    m_target = m_integral = m_correction = m_lastMean = 0;
    m_afterJump = false;
    m_moveBefore = 0;
    m_band = m_bandBefore = m_minBand;
    m_ratio = 1.0;
}

void CClockRatioTracker::Note(int frames, int queuedFrames) {
    if (frames <= 0) return;
    m_seen += frames;
    if (m_seen <= kSettleFrames) return;
    if (m_windowFrames == 0) m_windowLow = m_windowHigh = queuedFrames;
    m_windowLow = std::min(m_windowLow, queuedFrames);
    m_windowHigh = std::max(m_windowHigh, queuedFrames);
    m_windowSum += static_cast<double>(queuedFrames) * frames;
    m_windowFrames += frames;
    if (m_windowFrames < kWindowFrames) return;
    const double mean = m_windowSum / static_cast<double>(m_windowFrames);
    const double seconds = static_cast<double>(m_windowFrames) / kRate;
    const double lastMean = m_lastMean;
    m_lastMean = mean;
    m_windowSum = 0;
    m_windowFrames = 0;
    // A step the window's end cut in two shows in both windows, one part
    // perhaps below a jump: the windows each side of a jump are taken as part
    // of it.
    const double move = mean - lastMean;
    const bool jump = m_firstMeans > 0 && std::fabs(move) > kJumpFrames;
    const bool afterJump = m_afterJump;
    m_afterJump = jump;
    if (m_firstMeans < kTargetWindows) {
        // The target: the mean of the first windows, while the server's own
        // buffering settles. A new delay among them starts it afresh, from
        // the first window that saw none of the step.
        if (jump || afterJump) m_firstMeans = 0;
        m_target += (mean - m_target) / ++m_firstMeans;
        m_targetKnown = m_firstMeans == kTargetWindows;
        return;
    }
    const double moveBefore = m_moveBefore;
    m_moveBefore = 0;
    if (jump || afterJump) {
        m_target += move;
        if (jump) {
            // What the window before saw of the step is no drift, no swing
            // of the level and no side of the old target.
            if (moveBefore * move > 0) m_target += moveBefore;
            m_band = m_bandBefore;
        }
        m_lastSide = 0;
        return;
    }
    m_moveBefore = move;
    // Half the swing: how far a window's mean can stray by where the bursts
    // and periods happened to fall, and by how the server's own buffering
    // settles.
    m_bandBefore = m_band;
    m_band = std::max(m_band, (m_windowHigh - m_windowLow) / 2.0);
    const double away = mean - m_target;
    // Until the level leaves the band two windows running, on one side, the
    // clocks are taken to agree; from then on the whole distance from the
    // target is corrected, so the ratio settles at the clocks' difference
    // instead of swinging about it.
    const int side = away > m_band ? 1 : away < -m_band ? -1 : 0;
    if (!m_apart) {
        m_apart = side != 0 && side == m_lastSide;
        m_lastSide = side;
        if (!m_apart) return;
    }
    m_integral = std::clamp(m_integral + kIntegral * away * seconds, -kMaxPpm, kMaxPpm);
    m_correction = std::clamp(m_integral + kProportional * away, -kMaxPpm, kMaxPpm);
    // A level above its target plays slower than it is fed: shorten.
    m_ratio = 1.0 - m_correction * 1e-6;
}
