// The references the limiter's figures are judged by, judged themselves
// against what is known exactly: a sine's amplitude, a harmonic of known
// level, noise of known power.
#include "PlanarRuns.h"
#include "support/SineDistortion.h"
#include "support/TruePeakReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace keldra::test
{

namespace
{
using vmkd::pi;

double db(double amplitude) { return 20.0 * std::log10(amplitude); }

// Sines up to 0.45 of the rate at phases that put the crest anywhere between
// two samples read their amplitude; the stretch read is steady, the cut ends
// of the signal only its context.
TEST(MeasurementReference, TruePeak16xReadsASineAtAnyFrequencyAndPhase)
{
    for (double fs : { 44100.0, 48000.0 })
        for (double hz : { 997.0, 5000.0, 10000.0, 15000.0, 19000.0, 0.45 * fs })
            for (int phase = 0; phase < 8; ++phase)
            {
                SCOPED_TRACE(testing::Message() << hz << " Hz at " << fs << ", phase " << phase);
                const size_t frames = 4800;
                std::vector<float> x(frames);
                for (size_t i = 0; i < frames; ++i)
                    x[i] = static_cast<float>(0.5 * std::sin(2.0 * pi * hz * static_cast<double>(i) / fs + phase * pi / 8.0));
                EXPECT_NEAR(db(keldra::test::truePeak16x(x.data(), frames, 200, frames - 200)), db(0.5), 3e-4);
            }

    // The classic: every sample of a quarter-rate sine at 45 degrees is at
    // 0.7071, its crests between them at full scale.
    std::vector<float> quarter(2000);
    for (size_t i = 0; i < quarter.size(); ++i)
        quarter[i] = static_cast<float>(std::sin(0.5 * pi * static_cast<double>(i) + 0.25 * pi));
    EXPECT_NEAR(keldra::test::truePeak16x(quarter.data(), quarter.size(), 100, 1900), 1.0, 1e-4);
}

// libebur128, the other reference, has its limits: its 4x phases of 12 taps
// read tones near a third of the rate high, up to 0.105 dB for 15 kHz at
// 44.1 kHz and 0.110 dB for 16 kHz at 48 kHz, and lower in the band up to
// 0.015 dB (8 kHz at 48 kHz). A master held at the ceiling by the
// band-limited truth reads that much over it where its crests lie there,
// which is why the 4x detector reads libebur128's points as well.
TEST(MeasurementReference, Libebur128ReadsHighTonesAboveTheirTruePeak)
{
    constexpr double highOverreadDb = 0.12;
    constexpr double midBandOverreadDb = 0.02;
    struct Case
    {
        double fs, hz;
    };
    double largest = 0.0;
    for (const Case c : { Case { 44100.0, 15000.0 }, Case { 48000.0, 16000.0 }, Case { 48000.0, 8000.0 },
                          Case { 44100.0, 5000.0 } })
        for (int phase = 0; phase < 8; ++phase)
        {
            const auto frames = static_cast<size_t>(0.5 * c.fs);
            keldra::test::Planar tone(1, std::vector<float>(frames));
            for (size_t i = 0; i < frames; ++i)
                tone[0][i] = static_cast<float>(0.5 * std::sin(2.0 * pi * c.hz * static_cast<double>(i) / c.fs + phase * pi / 8.0));
            keldra::test::fadeEdges(tone, c.fs, 0.01);
            const double overread = keldra::test::libebur128TruePeakDb(tone, c.fs) - db(0.5);
            EXPECT_LE(overread, c.hz < 10000.0 ? midBandOverreadDb : highOverreadDb)
                << c.hz << " Hz at " << c.fs;
            largest = std::max(largest, overread);
        }
    EXPECT_GT(largest, 0.09); // the ripple is real, not a slip of this test
}

TEST(MeasurementReference, ThdPlusNoiseReadsAKnownHarmonicAndNoise)
{
    constexpr int frames = 48000;
    constexpr int cycles = 1000; // 1 kHz at 48 kHz
    std::vector<float> pure(frames), harmonic(frames), noisy(frames);
    std::mt19937 rng(3);
    std::normal_distribution<double> white(0.0, 1.0);
    for (int i = 0; i < frames; ++i)
    {
        const double t = 2.0 * pi * cycles * i / frames;
        pure[static_cast<size_t>(i)] = static_cast<float>(0.5 * std::sin(t));
        // The third harmonic 40 dB under the fundamental.
        harmonic[static_cast<size_t>(i)] = static_cast<float>(0.5 * std::sin(t) + 0.005 * std::sin(3.0 * t + 0.4));
        // Noise of power 1e-6, against the fundamental's 0.125: -50.97 dB.
        noisy[static_cast<size_t>(i)] = static_cast<float>(0.5 * std::sin(t) + 1e-3 * white(rng));
    }
    EXPECT_LT(keldra::test::thdPlusNoiseDb(pure.data(), frames, cycles), -135.0); // float rounding alone
    EXPECT_NEAR(keldra::test::thdPlusNoiseDb(harmonic.data(), frames, cycles), -40.0, 0.01);
    EXPECT_NEAR(keldra::test::thdPlusNoiseDb(noisy.data(), frames, cycles), 10.0 * std::log10(1e-6 / 0.125), 0.1);
    EXPECT_NEAR(keldra::test::fundamentalAmplitude(harmonic.data(), frames, cycles), 0.5, 1e-6);
}

} // namespace

} // namespace keldra::test
