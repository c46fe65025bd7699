#include "audio/ClockRatioTracker.h"

#include <algorithm>
#include <cmath>

namespace {
// Per frame of level beyond the band: 2 ppm at once, and 0.05 ppm more for
// each second it stays there. A queue level moves 0.048 frames a second per
// ppm, so the loop settles within a minute or two; past the band the level
// then swings slowly, the ratio some tens of ppm about the difference.
constexpr double kProportional = 2.0;
constexpr double kIntegral = 0.05;
}  // namespace

void CClockRatioTracker::Reset(int highestTarget) {
    m_highestTarget = highestTarget;
    m_seen = m_windowFrames = 0;
    m_windowFull = false;
    m_windowSum = 0;
    m_targetKnown = false;
    m_target = m_integral = m_correction = 0;
    m_band = m_minBand;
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
    // A quarter of the swing: how far a window's mean can stray by where the
    // bursts and periods happened to fall.
    m_band = std::max(m_band, (m_windowHigh - m_windowLow) / 4.0);
    m_windowSum = 0;
    m_windowFrames = 0;
    const bool full = m_windowFull;
    m_windowFull = false;
    if (full) return;
    if (!m_targetKnown) {
        m_target = std::min(mean, static_cast<double>(m_highestTarget));
        m_targetKnown = true;
        return;
    }
    const double away = mean - m_target;
    const double beyond = std::copysign(std::max(0.0, std::fabs(away) - m_band), away);
    m_integral = std::clamp(m_integral + kIntegral * beyond * seconds, -kMaxPpm, kMaxPpm);
    m_correction = std::clamp(m_integral + kProportional * beyond, -kMaxPpm, kMaxPpm);
    // A queue above its target plays slower than it is fed: shorten.
    m_ratio = 1.0 - m_correction * 1e-6;
}
