/*
 * Measures the peak of a signal between its samples as well as on them, by windowed-sinc
 * interpolation at fixed fractions of a sample. The weights are computed once into a table with a
 * row per fraction; each channel is then convolved with those rows, and the largest magnitude over
 * all channels becomes a single dB figure.
 */
#include "support/OversampledPeak.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace keldra::test
{
namespace
{
constexpr int factor = 8;
constexpr int halfTaps = 32;
constexpr double beta = 8.0;
constexpr double pi = 3.14159265358979323846;

double besselI0(double x)
{
    // Power series in which each term is the previous one times (x / 2k) squared. At x = 8 that
    // ratio is (4 / k) squared, so terms shrink once k passes 4 and are negligible long before k =
    // 39.
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 40; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

// kernel[p][j]: the weight of the sample j - halfTaps + 1 places after the
// one before the point p / factor of the way to the next.
std::vector<std::vector<double>> kernels()
{
    // Row 0 stays zero and unused, as that point is the sample itself. For the other rows x is
    // never a whole number, so the sinc below never divides by zero.
    std::vector<std::vector<double>> k(factor, std::vector<double>(2 * halfTaps));
    for (int p = 1; p < factor; ++p)
        for (int j = 0; j < 2 * halfTaps; ++j)
        {
            // For p = 4, j = 31 and j = 32 give x = -0.5 and 0.5, so the two neighbours of the
            // midpoint weigh the same.
            const double x = static_cast<double>(j - halfTaps + 1) - static_cast<double>(p) / factor;
            const double u = x / (halfTaps + 1.0);
            const double window = besselI0(beta * std::sqrt(std::max(0.0, 1.0 - u * u))) / besselI0(beta);
            k[static_cast<size_t>(p)][static_cast<size_t>(j)] = std::sin(pi * x) / (pi * x) * window;
        }
    return k;
}
} // namespace

double oversampledPeakDb(const std::vector<float>& interleaved, int channels)
{
    static const auto weights = kernels();
    const auto frames = static_cast<long>(interleaved.size()) / channels;
    double peak = 0.0;
    const auto sample = [&](long frame, int channel) {
        return frame < 0 || frame >= frames ? 0.0 : static_cast<double>(interleaved[static_cast<size_t>(frame * channels + channel)]);
    };
    // Starting at n = -1 also covers the points between the silence before the signal and its
    // first sample.
    for (int c = 0; c < channels; ++c)
        for (long n = -1; n < frames; ++n)
        {
            peak = std::max(peak, std::abs(sample(n, c)));
            for (int p = 1; p < factor; ++p)
            {
                double value = 0.0;
                for (int j = 0; j < 2 * halfTaps; ++j)
                    value += weights[static_cast<size_t>(p)][static_cast<size_t>(j)] * sample(n + j - halfTaps + 1, c);
                peak = std::max(peak, std::abs(value));
            }
        }
    // Silence and empty input give minus infinity; a peak of 1.0 gives 0 dB.
    return peak > 0.0 ? 20.0 * std::log10(peak) : -std::numeric_limits<double>::infinity();
}

} // namespace keldra::test
