#include "dsp/LevelMath.h"

#include "dsp/VectorPaths.h"

// Out-of-line so that the loops are compiled (and vectorised) once, at the
// library's optimisation level, whoever calls them; with an AVX2 copy, eight
// values to an instruction where the processor has it.
namespace vmkd
{

VMKD_AVX2_CLONE void amplitudeToDbBlock(const float* in, float* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = amplitudeToDbFast(in[i]);
}

VMKD_AVX2_CLONE void meanSquareToDbBlock(const float* in, float* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = meanSquareToDbFast(in[i]);
}

VMKD_AVX2_CLONE void dbToGainBlock(const float* in, float* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = dbToGainFast(in[i]);
}

namespace
{
// The block form, or the libm form one value at a time.
template <typename Exact>
void convert(bool exact, void (*block)(const float*, float*, int) noexcept, Exact&& one, const float* in, float* out,
             int n) noexcept
{
    if (! exact)
        block(in, out, n);
    else
        for (int i = 0; i < n; ++i)
            out[i] = one(in[i]);
}
} // namespace

void LevelConversions::amplitudeToDb(const float* in, float* out, int n) const noexcept
{
    convert(exact, amplitudeToDbBlock, [](float v) { return vmkd::amplitudeToDb(v); }, in, out, n);
}

void LevelConversions::meanSquareToDb(const float* in, float* out, int n) const noexcept
{
    convert(exact, meanSquareToDbBlock, [](float v) { return vmkd::meanSquareToDb(v); }, in, out, n);
}

void LevelConversions::dbToGain(const float* in, float* out, int n) const noexcept
{
    convert(exact, dbToGainBlock, [](float v) { return vmkd::dbToGain(v); }, in, out, n);
}

} // namespace vmkd
