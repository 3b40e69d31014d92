/*
 * Turns measured numbers into display text through one printf-based formatter, each function
 * choosing its own wording for values that are not finite.
 */
#include "FigureText.h"

#include <cmath>
#include <cstdio>

namespace keldra::render
{

std::string formattedNumber(double value, const char* format, const char* missing)
{
    if (! std::isfinite(value))
        return missing;
    char text[64];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

std::string figureText(double value, const char* unit)
{
    if (! std::isfinite(value))
        return std::string("-inf ") + unit;
    return formattedNumber(value, "%.1f") + " " + unit;
}

std::string measuredText(double value, const char* unit)
{
    // Tested here first, because figureText would answer "-inf".
    return std::isfinite(value) ? figureText(value, unit) : std::string("n/a");
}

} // namespace keldra::render
