#pragma once
// Plays interleaved stereo 16-bit frames at a ratio a few hundred parts per
// million either side of 1: a 32-tap Kaiser-windowed sinc interpolator read
// at a fractional position that advances by 1 / ratio per output frame. At a
// ratio of exactly 1 every frame comes out unchanged (the last half of the
// taps' frames held back until more arrive), so matching clocks cut or repeat nothing; a ratio away from 1 moves
// the position smoothly, never by a whole frame at once.
//
// One owner thread; no allocation after construction.
#include <array>
#include <cstdint>

class CDriftResampler {
public:
    static constexpr int kTaps = 32;
    static constexpr int kPhases = 512;
    static constexpr int kMaxInputFrames = 2049;

    CDriftResampler();

    void Reset();
    // Output frames per input frame: above 1 lengthens, below shortens.
    void SetRatio(double ratio) { m_step = 1.0 / ratio; }
    double GetRatio() const { return 1.0 / m_step; }
    // Frames written to out (room for outFrames); every input frame is taken.
    // Room for inFrames x 1.01 + 2 output frames is always enough.
    int Process(const int16_t* in, int inFrames, int16_t* out, int outFrames);

private:
    std::array<float, (kPhases + 1) * kTaps> m_table{};
    std::array<float, 2 * (kTaps + kMaxInputFrames)> m_history{};
    int m_held = 0;       // frames in m_history
    double m_position = 0;  // of the next output frame, in frames from m_history's start
    double m_step = 1.0;
};
