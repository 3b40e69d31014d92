#include "dsp/Biquad.h"
#include "dsp/DspMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

namespace keldra::test
{

namespace
{
using vmkd::Biquad;
using vmkd::BiquadCoefficients;

using vmkd::pi;

// |H(e^jw)| of the stored (single precision) coefficients, evaluated in double.
double magnitudeAt(const BiquadCoefficients& c, double frequency, double sampleRate)
{
    const std::complex<double> z1 = std::polar(1.0, -2.0 * pi * frequency / sampleRate);
    const std::complex<double> z2 = z1 * z1;
    const auto num = double(c.b0) + double(c.b1) * z1 + double(c.b2) * z2;
    const auto den = 1.0 + double(c.a1) * z1 + double(c.a2) * z2;
    return std::abs(num / den);
}

double magnitudeDb(const BiquadCoefficients& c, double frequency, double sampleRate)
{
    return 20.0 * std::log10(magnitudeAt(c, frequency, sampleRate));
}

// Exact numerator sums: b0 + b1 + b2 is the response at DC, b0 - b1 + b2 at fs/2.
double numeratorAtDc(const BiquadCoefficients& c) { return double(c.b0) + double(c.b1) + double(c.b2); }
double numeratorAtNyquist(const BiquadCoefficients& c) { return double(c.b0) - double(c.b1) + double(c.b2); }

Biquad withCoefficients(const BiquadCoefficients& c)
{
    Biquad f;
    vmkd::setCoefficients(f, c);
    return f;
}

const double halfPowerDb = 20.0 * std::log10(std::sqrt(0.5)); // -3.0103 dB

TEST(Biquad, DefaultPassesInputBitExact)
{
    Biquad f;
    const float inputs[] = { 0.0f, 1.0f, -1.0f, 0.3333333f, -1.0e-30f, 1.0e-42f /* denormal */,
                             12345.678f, -std::numeric_limits<float>::max(), 0.7f };
    for (float x : inputs)
        EXPECT_EQ(f.process(x), x) << "input " << x;
}

// The process formula against the direct-form difference equation evaluated in
// double: a sign or order slip in the transposed form shows up at once.
TEST(Biquad, ProcessMatchesDifferenceEquation)
{
    const BiquadCoefficients designs[] = { vmkd::designBandPass(1000.0, 48000.0, 2.0),
                                           vmkd::designLowPass(100.0, 48000.0),
                                           vmkd::designHighPass(60.0, 48000.0) };
    for (const auto& c : designs)
    {
        Biquad f = withCoefficients(c);
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        double maxError = 0.0;
        for (int n = 0; n < 4000; ++n)
        {
            const float x = (n == 0) ? 1.0f : static_cast<float>(0.5 * std::sin(0.013 * n * n));
            const double y = c.b0 * double(x) + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
            maxError = std::max(maxError, std::abs(double(f.process(x)) - y));
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
        }
        EXPECT_LT(maxError, 1e-3) << "b0 " << c.b0 << " a1 " << c.a1; // float rounding stays near 4e-5
    }
}

// A redesign (automation of a band's frequency) must not reset the state:
// the next output is the new b0 times the input plus the old s1.
TEST(Biquad, RedesignDuringSignalKeepsState)
{
    std::vector<Biquad> channels(3);
    vmkd::setCoefficients(channels, vmkd::designLowPass(200.0, 48000.0));
    for (int n = 0; n < 500; ++n)
        for (size_t ch = 0; ch < channels.size(); ++ch)
            channels[ch].process(static_cast<float>(std::sin(0.05 * n + double(ch))));

    std::vector<Biquad> before = channels;
    const BiquadCoefficients redesign = vmkd::designHighPass(2000.0, 48000.0);
    vmkd::setCoefficients(channels, redesign);

    for (size_t ch = 0; ch < channels.size(); ++ch)
    {
        ASSERT_NE(before[ch].s1, 0.0f);
        EXPECT_EQ(channels[ch].s1, before[ch].s1);
        EXPECT_EQ(channels[ch].s2, before[ch].s2);
        EXPECT_EQ(channels[ch].b0, redesign.b0);
        EXPECT_EQ(channels[ch].a2, redesign.a2);
        const float x = 0.25f;
        EXPECT_EQ(channels[ch].process(x), redesign.b0 * x + before[ch].s1);
    }

    vmkd::clearAll(channels);
    for (const auto& f : channels)
    {
        EXPECT_EQ(f.s1, 0.0f);
        EXPECT_EQ(f.s2, 0.0f);
        EXPECT_EQ(f.b1, redesign.b1); // clearing keeps the coefficients
    }
}

struct BandPassCase
{
    double frequency, sampleRate, q;
};

// 0 dB at the centre whatever Q, true zeros at DC and fs/2, and half power
// where the prewarped prototype puts it, which pins Q itself. The tolerances
// allow for coefficients stored in float, whose poles sit close to the unit
// circle at low frequencies.
TEST(Biquad, BandPassPeaksAtZeroDbWithZerosAtDcAndNyquist)
{
    const BandPassCase cases[] = { { 1000.0, 48000.0, 0.7 },  { 80.0, 44100.0, 4.0 },
                                   { 8000.0, 96000.0, 10.0 }, { 20.0, 48000.0, 1.0 },
                                   { 19845.0, 44100.0, 0.5 }, { 21600.0, 48000.0, 2.0 } };
    for (const auto& bp : cases)
    {
        SCOPED_TRACE(testing::Message() << bp.frequency << " Hz at " << bp.sampleRate << ", Q " << bp.q);
        const auto c = vmkd::designBandPass(bp.frequency, bp.sampleRate, bp.q);

        EXPECT_NEAR(magnitudeDb(c, bp.frequency, bp.sampleRate), 0.0, 1e-4);
        EXPECT_EQ(numeratorAtDc(c), 0.0);
        EXPECT_EQ(numeratorAtNyquist(c), 0.0);

        // Prototype half-power points: |W - 1/W| = 1/Q, mapped by W = tan(w/2) / tan(w0/2).
        const double halfTan = std::tan(pi * bp.frequency / bp.sampleRate);
        const double upper = 0.5 / bp.q + std::sqrt(0.25 / (bp.q * bp.q) + 1.0);
        for (double prototype : { upper, 1.0 / upper })
        {
            const double f = std::atan(prototype * halfTan) * bp.sampleRate / pi;
            EXPECT_NEAR(magnitudeDb(c, f, bp.sampleRate), halfPowerDb, 0.02) << "at " << f << " Hz";
        }
    }
}

TEST(Biquad, LowAndHighPassAreHalfPowerAtCutoff)
{
    constexpr double fs = 48000.0;
    const auto lowPass = vmkd::designLowPass(100.0, fs);
    const auto highPass = vmkd::designHighPass(60.0, fs);

    EXPECT_NEAR(magnitudeDb(lowPass, 100.0, fs), halfPowerDb, 0.01);
    EXPECT_NEAR(magnitudeDb(lowPass, 0.0, fs), 0.0, 0.01);
    EXPECT_EQ(numeratorAtNyquist(lowPass), 0.0);
    EXPECT_LT(magnitudeDb(lowPass, 1000.0, fs), -39.0); // second order: 12 dB per octave

    EXPECT_NEAR(magnitudeDb(highPass, 60.0, fs), halfPowerDb, 0.01);
    EXPECT_NEAR(magnitudeDb(highPass, fs / 2, fs), 0.0, 0.01);
    EXPECT_EQ(numeratorAtDc(highPass), 0.0);
    EXPECT_LT(magnitudeDb(highPass, 6.0, fs), -39.0);
}

// The time constant means what it says: after tau the follower has covered
// 1 - 1/e of a step and the peak follower has decayed to 1/e.
TEST(SmoothingRules, TimeConstantsReachOneOverE)
{
    constexpr double fs = 48000.0;
    constexpr double tauSeconds = 0.05;
    const int tauSamples = static_cast<int>(tauSeconds * fs);

    const float a = vmkd::onePoleCoefficient(tauSeconds, fs);
    const float r = vmkd::peakDecay(tauSeconds, fs);
    double follower = 0.0, peak = 1.0;
    for (int n = 0; n < tauSamples; ++n)
    {
        follower += (1.0 - follower) * a;
        peak *= r;
    }
    EXPECT_NEAR(follower, 1.0 - std::exp(-1.0), 1e-4);
    EXPECT_NEAR(peak, std::exp(-1.0), 1e-4);
    EXPECT_FLOAT_EQ(vmkd::dbPerSample(10.0, 0.1, fs), 10.0f / 4800.0f);
}

// The floors are where a -inf or NaN would hide.
TEST(SmoothingRules, LevelConversionsStopAtTheirFloors)
{
    EXPECT_FLOAT_EQ(vmkd::amplitudeToDb(0.0f), -240.0f);
    EXPECT_FLOAT_EQ(vmkd::amplitudeToDb(-0.5f), -240.0f);
    EXPECT_FLOAT_EQ(vmkd::amplitudeToDb(0.5f), -6.0206f);
    EXPECT_FLOAT_EQ(vmkd::meanSquareToDb(-1.0e-9f), -240.0f); // rounding residue of a power sum
    EXPECT_FLOAT_EQ(vmkd::meanSquareToDb(0.25f), -6.0206f);
    EXPECT_DOUBLE_EQ(vmkd::powerToLoudness(0.0), -120.691);
    EXPECT_DOUBLE_EQ(vmkd::powerToLoudness(-1.0), -120.691);
    EXPECT_NEAR(vmkd::powerToLoudness(1.0), -0.691, 1e-12);
    EXPECT_NEAR(vmkd::dbToGain(-6.0206f), 0.5f, 1e-6f);
    EXPECT_EQ(vmkd::dbToGain(0.0f), 1.0f);
}

TEST(SmoothingRules, SlewNeverOvershootsTarget)
{
    EXPECT_EQ(vmkd::slewToward(0.0f, 0.05f, 0.1f), 0.05f);
    EXPECT_EQ(vmkd::slewToward(0.0f, 1.0f, 0.1f), 0.1f);
    EXPECT_EQ(vmkd::slewToward(0.0f, -0.05f, 0.1f), -0.05f);
    EXPECT_EQ(vmkd::slewToward(0.0f, -1.0f, 0.1f), -0.1f);
    EXPECT_EQ(vmkd::slewToward(-3.0f, -3.0f, 0.1f), -3.0f);
}

} // namespace

} // namespace keldra::test
