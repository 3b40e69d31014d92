/*
 * Designs second-order filters in double precision: each design takes the cosine and sine of the
 * frequency's angle per sample, forms six terms, and has normalised() divide by a0 before rounding
 * to float.
 */
#include "dsp/Biquad.h"
#include "dsp/DspMath.h"

#include <cmath>

namespace vmkd
{
namespace
{
constexpr double sqrtHalf = 0.70710678118654752440;

struct Angle
{
    double cs, sn;
};

Angle angleOf(double frequency, double sampleRate) noexcept
{
    const double w0 = 2.0 * pi * frequency / sampleRate;
    return { std::cos(w0), std::sin(w0) };
}

BiquadCoefficients normalised(double b0, double b1, double b2, double a0, double a1, double a2) noexcept
{
    return { static_cast<float>(b0 / a0), static_cast<float>(b1 / a0), static_cast<float>(b2 / a0),
             static_cast<float>(a1 / a0), static_cast<float>(a2 / a0) };
}
} // namespace

BiquadCoefficients designBandPass(double frequency, double sampleRate, double q) noexcept
{
    const auto [cs, sn] = angleOf(frequency, sampleRate);
    const double alpha = sn / (2.0 * q);
    // Opposite b0 and b2 with b1 = 0 block DC and Nyquist; q must not be 0.
    return normalised(alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * cs, 1.0 - alpha);
}

BiquadCoefficients designLowPass(double frequency, double sampleRate) noexcept
{
    const auto [cs, sn] = angleOf(frequency, sampleRate);
    // This is sn / (2Q) with Q = 1/sqrt(2), since 1 / (2 * 0.7071) = 0.7071.
    const double alpha = sn * sqrtHalf;
    return normalised((1.0 - cs) / 2.0, 1.0 - cs, (1.0 - cs) / 2.0, 1.0 + alpha, -2.0 * cs, 1.0 - alpha);
}

BiquadCoefficients designHighPass(double frequency, double sampleRate) noexcept
{
    const auto [cs, sn] = angleOf(frequency, sampleRate);
    const double alpha = sn * sqrtHalf;
    // The numerator sums to 0, so DC is blocked, while the gain at Nyquist is 1.
    return normalised((1.0 + cs) / 2.0, -(1.0 + cs), (1.0 + cs) / 2.0, 1.0 + alpha, -2.0 * cs, 1.0 - alpha);
}

} // namespace vmkd
