#include "dsp/DspMath.h"
#include "dsp/LevelMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace keldra::test
{

namespace
{
using vmkd::exp2Bounded;
using vmkd::log2Normal;

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float floatMax = std::numeric_limits<float>::max();

float fromBits(std::uint32_t b)
{
    float x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

std::uint32_t toBits(float x)
{
    std::uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// The spacing of floats at |y|: what rounding a result of that size costs.
double ulpAt(float y)
{
    const float a = std::fabs(y);
    return double(std::nextafter(a, inf)) - double(a);
}

// Every float from `from` towards `to` (same sign, |from| < |to|, `to` left
// out) with a bit-pattern step of stride (1 = all of them); bit patterns grow
// with magnitude on either side of zero.
std::vector<float> floatsFrom(float from, float to, std::uint32_t stride = 1)
{
    std::vector<float> xs;
    for (std::uint32_t b = toBits(from); b < toBits(to); b += stride)
        xs.push_back(fromBits(b));
    return xs;
}

// The block function over a whole vector, in the lengths a detector pass uses.
std::vector<float> overBlocks(void (*block)(const float*, float*, int), const std::vector<float>& in)
{
    std::vector<float> out(in.size());
    for (std::size_t i = 0; i < in.size(); i += 512)
        block(in.data() + i, out.data() + i, static_cast<int>(std::min<std::size_t>(512, in.size() - i)));
    return out;
}

// log2 over xs (ascending) against double precision: the largest error
// beyond the half ulp that rounding the result to float costs anyway, and
// whether the results ever step backwards.
struct Log2Sweep
{
    double worstError = 0.0;
    float worstAt = 0.0f;
    bool monotonic = true;
};

Log2Sweep sweepLog2(const std::vector<float>& xs)
{
    std::vector<float> ys(xs.size());
    for (std::size_t i = 0; i < xs.size(); ++i)
        ys[i] = log2Normal(xs[i]);
    Log2Sweep s;
    for (std::size_t i = 0; i < xs.size(); ++i)
    {
        const double exact = std::log2(double(xs[i]));
        const double error = std::fabs(double(ys[i]) - exact) - 0.5 * ulpAt(ys[i]);
        if (error > s.worstError)
        {
            s.worstError = error;
            s.worstAt = xs[i];
        }
        if (i > 0 && ys[i] < ys[i - 1])
            s.monotonic = false;
    }
    return s;
}

// Every mantissa, on both sides of the split at sqrt(2) where the reduction
// changes binade: the polynomial's own error is what is left after the half
// ulp of the final rounding.
TEST(LevelMath, Log2WithinBoundForEveryMantissa)
{
    const Log2Sweep s = sweepLog2(floatsFrom(0.5f, 2.0f));
    EXPECT_LE(s.worstError, 6e-8) << "at " << s.worstAt;
    EXPECT_TRUE(s.monotonic);
}

// Across every level the floors let through (1e-24 for a mean square) up to
// the largest float, densely: the exponent handling in every binade.
TEST(LevelMath, Log2WithinBoundAcrossAllLevels)
{
    const Log2Sweep s = sweepLog2(floatsFrom(1e-24f, floatMax, 4099));
    EXPECT_LE(s.worstError, 6e-8) << "at " << s.worstAt;
    EXPECT_TRUE(s.monotonic);
}

// 2^t over ts (ascending) against double precision, in ulps of the correctly
// rounded float; whether the results ever step backwards.
struct Exp2Sweep
{
    double worstUlps = 0.0;
    float worstAt = 0.0f;
    bool monotonic = true;
};

Exp2Sweep sweepExp2(const std::vector<float>& ts)
{
    std::vector<float> ys(ts.size());
    for (std::size_t i = 0; i < ts.size(); ++i)
        ys[i] = exp2Bounded(ts[i]);
    Exp2Sweep s;
    for (std::size_t i = 0; i < ts.size(); ++i)
    {
        const double exact = std::exp2(double(ts[i]));
        const double ulps = std::fabs(double(ys[i]) - exact) / ulpAt(static_cast<float>(exact));
        if (ulps > s.worstUlps)
        {
            s.worstUlps = ulps;
            s.worstAt = ts[i];
        }
        if (i > 0 && ys[i] < ys[i - 1])
            s.monotonic = false;
    }
    return s;
}

// The floats of magnitude from `from` towards `to` on both sides of zero, in
// increasing order.
std::vector<float> bothSigns(float from, float to, std::uint32_t stride = 1)
{
    std::vector<float> xs = floatsFrom(-from, -to, stride);
    std::reverse(xs.begin(), xs.end());
    const std::vector<float> positive = floatsFrom(from, to, stride);
    xs.insert(xs.end(), positive.begin(), positive.end());
    return xs;
}

// Every fraction the reduction can produce: t in [1, 2) steps through all of
// [0, 1) on the finest grid a t of size 1 has, and (-2, -1] through it again
// from the other side. Then densely towards zero, where for negative t the
// fraction t + 1 is rounded.
TEST(LevelMath, Exp2WithinTwoUlpForEveryFraction)
{
    const Exp2Sweep whole = sweepExp2(bothSigns(1.0f, 2.0f));
    EXPECT_LE(whole.worstUlps, 2.0) << "at " << whole.worstAt;
    EXPECT_TRUE(whole.monotonic);

    const Exp2Sweep nearZero = sweepExp2(bothSigns(1e-9f, 1.0f, 97));
    EXPECT_LE(nearZero.worstUlps, 2.0) << "at " << nearZero.worstAt;
    EXPECT_TRUE(nearZero.monotonic);
}

// The range the detectors use, -40 to +8 in log2 units (-240 dB to +48 dB of
// gain), densely, and out to where the result leaves the normal floats.
TEST(LevelMath, Exp2WithinTwoUlpAcrossTheNormalRange)
{
    for (const std::vector<float>& ts : { bothSigns(0.5f, 126.0f, 61), floatsFrom(126.0f, 128.0f, 61) })
    {
        const Exp2Sweep s = sweepExp2(ts);
        EXPECT_LE(s.worstUlps, 2.0) << "at " << s.worstAt;
        EXPECT_TRUE(s.monotonic);
    }
}

// Integers are exact powers of two; below the normal range the result is
// zero rather than a subnormal, at 2^128 and above it is +inf.
TEST(LevelMath, Exp2AtIntegersAndOutsideTheNormalRange)
{
    for (int k = -126; k <= 127; ++k)
        EXPECT_EQ(exp2Bounded(static_cast<float>(k)), std::ldexp(1.0f, k)) << "k = " << k;

    for (float t : { std::nextafter(-126.0f, -inf), -126.5f, -127.0f, -149.0f, -150.5f, -1000.0f, -1e30f, -inf })
        EXPECT_EQ(exp2Bounded(t), 0.0f) << "t = " << t;

    EXPECT_LT(exp2Bounded(std::nextafter(128.0f, 0.0f)), inf);
    EXPECT_EQ(exp2Bounded(128.0f), inf);
    EXPECT_EQ(exp2Bounded(1e30f), inf);
}

// The fast forms keep the floors and the non-finite behaviour of
// amplitudeToDb, meanSquareToDb and dbToGain: NaN stays NaN (as std::max and
// log2f/exp2f pass it), +inf stays +inf, anything at or below the floor reads
// as the floor, 0 dB is a gain of exactly 1.
struct Conversion
{
    const char* name;
    float (*today)(float);
    float (*fast)(float);
    void (*block)(const float*, float*, int);
    float floor;
};

const Conversion conversions[] = {
    { "amplitudeToDb", vmkd::amplitudeToDb, vmkd::amplitudeToDbFast, vmkd::amplitudeToDbBlock, vmkd::levelFloor },
    { "meanSquareToDb", vmkd::meanSquareToDb, vmkd::meanSquareToDbFast, vmkd::meanSquareToDbBlock,
      vmkd::levelFloor * vmkd::levelFloor },
    { "dbToGain", vmkd::dbToGain, vmkd::dbToGainFast, vmkd::dbToGainBlock, -inf },
};

// Values where a wrong floor, sign or non-finite path shows at once.
const float specialInputs[] = { nan, -nan, inf, -inf, 0.0f, -0.0f, -1.0f, 1e-45f, 1e-38f, 1e-30f, 1e-13f,
                                1e-12f, 1e-24f, 1e-25f, 1.0f, 0.5f, 2.0f, 1.4142135f, floatMax, -floatMax,
                                -240.0f, -120.0f, 48.0f, 6.0205999f, 770.0f, 771.0f, -900.0f, 1e30f };

TEST(LevelMath, SpecialValuesReadAsTodays)
{
    for (const Conversion& c : conversions)
        for (float x : specialInputs)
        {
            const float expected = c.today(x);
            const float got = c.fast(x);
            if (std::isnan(expected))
            {
                EXPECT_TRUE(std::isnan(got)) << c.name << "(" << x << ") = " << got;
            }
            else if (std::isinf(expected) || expected == 0.0f || expected == 1.0f)
            {
                EXPECT_EQ(got, expected) << c.name << "(" << x << ")";
            }
            else
            {
                EXPECT_NEAR(got, expected, 2e-6 * std::max(1.0f, std::fabs(expected)) + 2 * ulpAt(expected))
                    << c.name << "(" << x << ")";
            }
            if (x <= c.floor)
            {
                EXPECT_EQ(got, c.fast(c.floor)) << c.name << "(" << x << ") below the floor";
            }
        }

    EXPECT_EQ(vmkd::dbToGainFast(0.0f), 1.0f);
    EXPECT_EQ(vmkd::dbToGainFast(-0.0f), 1.0f);
}

// Against today's functions over the levels a detector sees, densely: the dB
// scaling is the same constant, so the difference is the log2's bound scaled
// to dB plus a rounding of each result.
TEST(LevelMath, DecibelsMatchTodaysWithinTheLog2Bound)
{
    const std::vector<float> amplitudes = floatsFrom(1e-13f, 1e4f, 1009);
    for (const Conversion* c : { &conversions[0], &conversions[1] })
    {
        const std::vector<float> got = overBlocks(c->block, amplitudes);
        const double perLog2 = c == &conversions[0] ? vmkd::dbPerLog2Amplitude : vmkd::dbPerLog2Power;
        for (std::size_t i = 0; i < amplitudes.size(); ++i)
        {
            const float expected = c->today(amplitudes[i]);
            const double log2Step = ulpAt(static_cast<float>(expected / perLog2));
            ASSERT_NEAR(got[i], expected, perLog2 * (6e-8 + 1.5 * log2Step) + ulpAt(expected))
                << c->name << "(" << amplitudes[i] << ")";
        }
    }

    const std::vector<float> gainsDb = bothSigns(0.001f, 250.0f, 257);
    const std::vector<float> got = overBlocks(vmkd::dbToGainBlock, gainsDb);
    for (std::size_t i = 0; i < gainsDb.size(); ++i)
    {
        const float expected = vmkd::dbToGain(gainsDb[i]);
        ASSERT_NEAR(got[i], expected, 2.5 * ulpAt(expected)) << "dbToGain(" << gainsDb[i] << ")";
    }
}

// The vectorised loops, their scalar remainders and the single-value forms
// must agree bit for bit, or a stage fed one frame at a time would differ
// from the same stage fed a block: every length up to a few vectors, at
// every alignment, out of place and in place.
TEST(LevelMath, BlocksGiveWhatSingleValuesGive)
{
    std::mt19937 rng(18);
    std::uniform_real_distribution<float> levelDb(-300.0f, 60.0f);
    std::vector<float> values(std::begin(specialInputs), std::end(specialInputs));
    while (values.size() < 256)
        values.push_back(std::pow(10.0f, levelDb(rng) / 20.0f) * (rng() % 8 == 0 ? -1.0f : 1.0f));
    for (int i = 0; i < 64; ++i)
        values.push_back(levelDb(rng));

    auto sameBits = [](float a, float b) { return toBits(a) == toBits(b) || (std::isnan(a) && std::isnan(b)); };
    for (const Conversion& c : conversions)
        for (std::size_t offset = 0; offset < 4; ++offset)
            for (std::size_t n = 0; n <= 40; ++n)
                for (std::size_t start = 0; start + offset + n <= values.size(); start += 61)
                {
                    const float* in = values.data() + start + offset;
                    std::vector<float> out(n + 1, 1234.5f);
                    c.block(in, out.data(), static_cast<int>(n));
                    std::vector<float> inPlace(in, in + n);
                    c.block(inPlace.data(), inPlace.data(), static_cast<int>(n));
                    for (std::size_t i = 0; i < n; ++i)
                    {
                        ASSERT_TRUE(sameBits(out[i], c.fast(in[i]))) << c.name << "(" << in[i] << ") n = " << n;
                        ASSERT_TRUE(sameBits(inPlace[i], out[i])) << c.name << " in place, n = " << n;
                    }
                    ASSERT_EQ(out[n], 1234.5f) << c.name << " wrote past the block, n = " << n;
                }
}

} // namespace

} // namespace keldra::test
