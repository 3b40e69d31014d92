#pragma once

#include <vector>

namespace vmkd
{

// Second-order section in transposed direct form II, normalised so that a0 = 1.
// A default one passes its input through unchanged.
struct Biquad
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float s1 = 0.0f, s2 = 0.0f;

    float process(float x) noexcept
    {
        const float y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    void clear() noexcept { s1 = s2 = 0.0f; }
};

// Five coefficients, designed in double precision and stored as floats.
struct BiquadCoefficients
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
};

// Designs take a frequency the caller has already limited to 0.45 fs.
BiquadCoefficients designBandPass(double frequency, double sampleRate, double q) noexcept; // 0 dB peak
BiquadCoefficients designLowPass(double frequency, double sampleRate) noexcept;  // Q = 1/sqrt(2)
BiquadCoefficients designHighPass(double frequency, double sampleRate) noexcept; // Q = 1/sqrt(2)

// Writes new coefficients without touching the state, so a redesign takes
// effect on the next sample without a click-inducing reset.
inline void setCoefficients(Biquad& filter, const BiquadCoefficients& c) noexcept
{
    filter.b0 = c.b0;
    filter.b1 = c.b1;
    filter.b2 = c.b2;
    filter.a1 = c.a1;
    filter.a2 = c.a2;
}

inline void setCoefficients(std::vector<Biquad>& filters, const BiquadCoefficients& c) noexcept
{
    for (auto& f : filters)
        setCoefficients(f, c);
}

inline void clearAll(std::vector<Biquad>& filters) noexcept
{
    for (auto& f : filters)
        f.clear();
}

} // namespace vmkd
