#include "dsp/LevelMath.h"

// Out-of-line so that the loops are compiled (and vectorised) once, at the
// library's optimisation level, whoever calls them.
namespace vmkd
{

void amplitudeToDbBlock(const float* in, float* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = amplitudeToDbFast(in[i]);
}

void meanSquareToDbBlock(const float* in, float* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = meanSquareToDbFast(in[i]);
}

void dbToGainBlock(const float* in, float* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = dbToGainFast(in[i]);
}

void LevelConversions::amplitudeToDb(const float* in, float* out, int n) const noexcept
{
    if (! exact)
        amplitudeToDbBlock(in, out, n);
    else
        for (int i = 0; i < n; ++i)
            out[i] = vmkd::amplitudeToDb(in[i]);
}

void LevelConversions::meanSquareToDb(const float* in, float* out, int n) const noexcept
{
    if (! exact)
        meanSquareToDbBlock(in, out, n);
    else
        for (int i = 0; i < n; ++i)
            out[i] = vmkd::meanSquareToDb(in[i]);
}

void LevelConversions::dbToGain(const float* in, float* out, int n) const noexcept
{
    if (! exact)
        dbToGainBlock(in, out, n);
    else
        for (int i = 0; i < n; ++i)
            out[i] = vmkd::dbToGain(in[i]);
}

} // namespace vmkd
