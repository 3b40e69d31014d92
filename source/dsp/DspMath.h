#pragma once

#include <algorithm>
#include <cmath>

// The smoothing and level rules every stage shares.
namespace vmkd
{

inline constexpr double pi = 3.14159265358979323846;
inline constexpr int maxChannels = 12;
inline constexpr float levelFloor = 1e-12f;

// One-pole coefficient a(tau) = 1 - exp(-1 / (tau * fs)); follower y += (x - y) * a.
inline float onePoleCoefficient(double tauSeconds, double sampleRate) noexcept
{
    return static_cast<float>(1.0 - std::exp(-1.0 / (tauSeconds * sampleRate)));
}

// Per-sample decay r = exp(-1 / (tau * fs)) of a peak follower.
inline float peakDecay(double tauSeconds, double sampleRate) noexcept
{
    return static_cast<float>(std::exp(-1.0 / (tauSeconds * sampleRate)));
}

// A rate of k dB per time T, as dB per sample.
inline float dbPerSample(double dB, double seconds, double sampleRate) noexcept
{
    return static_cast<float>(dB / (seconds * sampleRate));
}

// The level conversions run per sample in the detectors. They go through
// log2/exp2, which cost about half of log10/pow, and differ from the decimal
// forms only by float rounding.
inline constexpr float dbPerLog2Amplitude = 6.02059991f; // 20 log10(2)
inline constexpr float dbPerLog2Power = 3.01029996f;     // 10 log10(2)
inline constexpr float log2GainPerDb = 0.166096405f;     // log2(10) / 20

// 20 log10(max(v, 1e-12)): the floor is -240 dB.
inline float amplitudeToDb(float v) noexcept
{
    return dbPerLog2Amplitude * std::log2(std::max(v, levelFloor));
}

// A mean square as an amplitude level in dB: 20 log10(max(sqrt(ms), 1e-12)),
// without the square root.
inline float meanSquareToDb(float meanSquare) noexcept
{
    return dbPerLog2Power * std::log2(std::max(meanSquare, levelFloor * levelFloor));
}

// Mean power to loudness: 10 log10(max(mean, 1e-12)) - 0.691.
inline double powerToLoudness(double meanPower) noexcept
{
    return 10.0 * std::log10(std::max(meanPower, 1e-12)) - 0.691;
}

// 10^(dB / 20) in single precision.
inline float dbToGain(float dB) noexcept
{
    return std::exp2(dB * log2GainPerDb);
}

template <typename T>
constexpr T clampValue(T v, T lo, T hi) noexcept
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// Moves g toward target by at most rate (dB slew limiting).
inline float slewToward(float g, float target, float rate) noexcept
{
    return target > g ? std::min(g + rate, target) : std::max(g - rate, target);
}

// A non-finite sample reads as silence, so that one bad value can never
// poison a filter state, a detector or a meter for the rest of the session.
inline float finiteOrZero(float x) noexcept
{
    return std::isfinite(x) ? x : 0.0f;
}

// (position + n) mod length for a position inside a ring, without an integer
// division when the step is shorter than the ring (one frame at a time, above
// all).
inline int advancedInRing(int position, int n, int length) noexcept
{
    const int moved = position + n;
    if (n < length)
        return moved >= length ? moved - length : moved;
    return moved % length;
}

} // namespace vmkd
