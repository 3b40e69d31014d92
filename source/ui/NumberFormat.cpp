#include "ui/NumberFormat.h"

#include <cmath>

namespace vmui
{

juce::String fixed(double value, int decimals)
{
    if (! std::isfinite(value))
        return "-";
    // Halves round away from zero (3.25 reads 3.3; the C library would give
    // the even 3.2), and a reading a hair below zero rounds to a plain 0.0.
    const double scale = std::pow(10.0, decimals);
    double rounded = std::round(value * scale) / scale;
    if (rounded == 0.0)
        rounded = 0.0;
    return juce::String(rounded, decimals);
}

} // namespace vmui
