#pragma once

#include "dsp/DspMath.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

// Level conversions for a detector's separate pass over a block: the same
// floors, scalings and non-finite behaviour as amplitudeToDb, meanSquareToDb
// and dbToGain, with log2 and exp2 as short polynomials instead of calls into
// libm. Everything is plain float arithmetic on every lane with no branches,
// so GCC and clang vectorise the block loops at the SSE2 baseline (NEON on
// arm64), and a single value through the inline cores gives exactly what the
// same value gives inside a block.
//
// Accuracy, checked against double precision over every mantissa:
// - log2Normal: within 6e-8 of log2(x) beyond the half ulp of rounding the
//   result to float (8e-8 in all near 1; at the floor's -39.86 the float
//   step is 3.8e-6, which libm's log2f pays as well), and non-decreasing
//   in x.
// - exp2Bounded: within 2 ulp (1.6 seen) of exp2(t) for every t whose result
//   is a normal float, non-decreasing in t, exactly 1 at t = 0 and exactly
//   2^k at every integer k; results below the normal range are flushed to
//   zero, those above it are +inf.
// The bounds hold for separately rounded products and sums, which is what the
// x86-64 baseline does; clang would fuse them into FMAs where the target has
// them (arm64), so there it is told not to, and every platform gives the
// same values.
#if defined(__clang__)
#define VMKD_LEVELMATH_NO_CONTRACTION _Pragma("clang fp contract(off)")
#else
#define VMKD_LEVELMATH_NO_CONTRACTION
#endif

namespace vmkd
{

// The bit-level helpers the conversions are built from.
inline std::uint32_t bitsOf(float x) noexcept
{
    std::uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

inline float floatOf(std::uint32_t b) noexcept
{
    float x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

// c ? a : b as a bit mask. Written as a conditional, GCC sinks the arithmetic
// that only one side uses under the condition and then, since that arithmetic
// could raise a floating-point exception, will not vectorise the loop.
inline float selectBits(bool c, float a, float b) noexcept
{
    const std::uint32_t mask = 0u - static_cast<std::uint32_t>(c);
    return floatOf((bitsOf(a) & mask) | (bitsOf(b) & ~mask));
}

// std::max(v, lo) as a select, NaN passing through as there; the quiet
// comparison keeps GCC from treating it as a possible trap.
inline float atLeast(float v, float lo) noexcept
{
    return selectBits(std::isless(v, lo), lo, v);
}

// log2(x) for a positive normal x (every level the floors let through);
// +inf and NaN come back as they are, as from std::log2.
inline float log2Normal(float x) noexcept
{
    VMKD_LEVELMATH_NO_CONTRACTION
    // Split x = 2^e * m with m in [sqrt(1/2), sqrt(2)) by subtracting the bit
    // pattern of sqrt(1/2): the exponent field of the difference is e, and
    // r = m - 1 stays within [-0.293, 0.414], where a degree-9 polynomial
    // reaches 7e-9. m - 1 is exact (Sterbenz), so the only rounding is the
    // polynomial's own and the final sum.
    const std::uint32_t bits = bitsOf(x);
    const std::uint32_t offset = bits - 0x3f3504f3u;
    const std::uint32_t exponentField = offset & 0xff800000u;
    const float e = static_cast<float>(static_cast<std::int32_t>(exponentField) >> 23);
    const float r = floatOf(bits - exponentField) - 1.0f;

    // log2(1 + r) = r * P(r), minimax on the interval, coefficients fitted one
    // at a time in float so that each rounding is compensated by the rest.
    float p = 1.254962683e-01f;
    p = p * r - 2.099540830e-01f;
    p = p * r + 2.171579599e-01f;
    p = p * r - 2.385705262e-01f;
    p = p * r + 2.876948118e-01f;
    p = p * r - 3.607190549e-01f;
    p = p * r + 4.809204340e-01f;
    p = p * r - 7.213471532e-01f;
    p = p * r + 1.442694902e+00f;
    const float log2x = e + r * p;
    return selectBits(std::islessequal(x, std::numeric_limits<float>::max()), log2x, x);
}

// 2^t for any t: NaN stays NaN, -inf gives 0, +inf gives +inf.
inline float exp2Bounded(float t) noexcept
{
    VMKD_LEVELMATH_NO_CONTRACTION
    // Clamped to [-127, 128], the integer part stays representable and 2^n
    // fits the exponent field below; +inf and NaN land on 128 (NaN is put
    // back at the end).
    const float clamped = atLeast(selectBits(std::isless(t, 128.0f), t, 128.0f), -127.0f);

    // t = n + f with n = floor(t) and f in [0, 1]. Rounding down rather than to
    // nearest keeps f >= 0, where every Horner step below multiplies and adds
    // non-negative values, so the result cannot step backwards as t grows;
    // and p(1) <= 2 carries that across each integer. f = t - n is exact
    // except for -1 < t < 0, where it rounds within 3e-8.
    std::int32_t n = static_cast<std::int32_t>(clamped);
    n -= std::isless(clamped, static_cast<float>(n)) ? 1 : 0;
    const float f = clamped - static_cast<float>(n);

    // 2^f = 1 + f * Q(f), minimax in relative error on [0, 1] (2e-9), with a
    // constant term of exactly 1 so that 0 dB is a gain of exactly 1.
    float q = 2.156597184e-04f;
    q = q * f + 1.248228946e-03f;
    q = q * f + 9.673775174e-03f;
    q = q * f + 5.548618361e-02f;
    q = q * f + 2.402290851e-01f;
    q = q * f + 6.931470633e-01f;
    const float p = q * f + 1.0f;

    // Times 2^n by adding n to p's exponent field (p is in [1, 2]): exact
    // while the result is a normal float; at n = 128 the sum is the bit
    // pattern of +inf. Below 2^-126 (a gain under -758 dB) the result is
    // flushed to zero, where exp2f would return subnormals that a gain only
    // spreads into slow denormal arithmetic.
    const float scaled = floatOf(bitsOf(p) + (static_cast<std::uint32_t>(n) << 23));
    const float result = selectBits(std::isless(t, -126.0f), 0.0f, scaled);
    return selectBits(t == t, result, t);
}

// amplitudeToDb, meanSquareToDb and dbToGain over n values; out may be in.
void amplitudeToDbBlock(const float* in, float* out, int n) noexcept;
void meanSquareToDbBlock(const float* in, float* out, int n) noexcept;
void dbToGainBlock(const float* in, float* out, int n) noexcept;

// The single-value forms of the block functions (the same operations).
inline float amplitudeToDbFast(float v) noexcept
{
    return dbPerLog2Amplitude * log2Normal(atLeast(v, levelFloor));
}

inline float meanSquareToDbFast(float meanSquare) noexcept
{
    return dbPerLog2Power * log2Normal(atLeast(meanSquare, levelFloor * levelFloor));
}

inline float dbToGainFast(float dB) noexcept
{
    return exp2Bounded(dB * log2GainPerDb);
}

// The conversions a stage's detector passes run through, chosen once per
// pass: by default the block forms above; `exact` keeps the libm forms one
// value at a time, so that a test or a measurement can hold the fast path
// against them.
struct LevelConversions
{
    bool exact = false;

    // out may be in.
    void amplitudeToDb(const float* in, float* out, int n) const noexcept;
    void meanSquareToDb(const float* in, float* out, int n) const noexcept;
    void dbToGain(const float* in, float* out, int n) const noexcept;

    // One value, for a gain kept between passes.
    float dbToGain(float dB) const noexcept { return exact ? vmkd::dbToGain(dB) : dbToGainFast(dB); }
};

} // namespace vmkd
