#pragma once

#include <cstddef>

namespace keldra::test
{

// THD+N of a coherent sine: a whole number of cycles fills the window, so the
// fundamental is fitted exactly (least squares on its sine and cosine) and
// everything else (harmonics, noise, DC, modulation) is the residual. The
// result is 10 log10(residual power / fundamental power), in dB.
double thdPlusNoiseDb(const float* samples, size_t count, int cyclesInWindow);

// The fundamental's peak amplitude in the same fit.
double fundamentalAmplitude(const float* samples, size_t count, int cyclesInWindow);

} // namespace keldra::test
