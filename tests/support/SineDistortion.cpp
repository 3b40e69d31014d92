#include "support/SineDistortion.h"

#include <algorithm>
#include <cmath>

namespace keldra::test
{
namespace
{
struct Fit
{
    double cosine = 0.0, sine = 0.0, residualPower = 0.0;
};

Fit fitFundamental(const float* x, size_t count, int cycles)
{
    Fit fit;
    if (count == 0)
        return fit;
    const double pi = 3.14159265358979323846;
    const double n = static_cast<double>(count);
    const double w = 2.0 * pi * cycles / n;
    // Over whole cycles the sine, the cosine and the constant are orthogonal,
    // so each coefficient is one projection.
    for (size_t i = 0; i < count; ++i)
    {
        fit.cosine += x[i] * std::cos(w * static_cast<double>(i));
        fit.sine += x[i] * std::sin(w * static_cast<double>(i));
    }
    fit.cosine *= 2.0 / n;
    fit.sine *= 2.0 / n;
    double mean = 0.0;
    for (size_t i = 0; i < count; ++i)
        mean += x[i];
    mean /= n;
    // The residual summed directly: differencing the powers would lose
    // everything below the fundamental's rounding.
    for (size_t i = 0; i < count; ++i)
    {
        const double t = w * static_cast<double>(i);
        const double r = x[i] - mean - fit.cosine * std::cos(t) - fit.sine * std::sin(t);
        fit.residualPower += r * r;
    }
    fit.residualPower /= n;
    return fit;
}
} // namespace

double thdPlusNoiseDb(const float* samples, size_t count, int cyclesInWindow)
{
    const Fit fit = fitFundamental(samples, count, cyclesInWindow);
    const double fundamentalPower = 0.5 * (fit.cosine * fit.cosine + fit.sine * fit.sine);
    return 10.0 * std::log10(std::max(fit.residualPower, 1e-30) / std::max(fundamentalPower, 1e-30));
}

double fundamentalAmplitude(const float* samples, size_t count, int cyclesInWindow)
{
    const Fit fit = fitFundamental(samples, count, cyclesInWindow);
    return std::hypot(fit.cosine, fit.sine);
}

} // namespace keldra::test
