#pragma once

#include "dsp/DspMath.h"

namespace vmkd
{

// What either detector hears of a sample at most. +120 dBFS: far above any
// real signal, low enough that squares of twelve channels stay finite, so a
// hostile but finite input cannot poison the envelopes.
inline constexpr float detectorCeiling = 1e6f;

// The smoothing both dynamics detectors share: a peak envelope with a
// near-instant attack and a 20 ms release beside a mean square over the crest
// position's RMS time, blended by the crest position, and the rates at which
// the gain may travel. Derived from the settings in each stage's configure().
struct DetectorTimes
{
    static constexpr double peakAttackSeconds = 2e-5;
    static constexpr double peakReleaseSeconds = 0.02;

    float crestBlend = 0.0f; // weight of the RMS envelope
    float rmsSmoothing = 0.0f;
    float peakAttack = 0.0f;
    float peakRelease = 0.0f;
    float attackRate = 0.0f;  // dB per sample
    float releaseRate = 0.0f; // dB per sample

    void setPeakTimes(double sampleRate) noexcept
    {
        peakAttack = onePoleCoefficient(peakAttackSeconds, sampleRate);
        peakRelease = onePoleCoefficient(peakReleaseSeconds, sampleRate);
    }
};

} // namespace vmkd
