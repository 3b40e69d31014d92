// The renderer's true peak against libebur128's on the signals that stress an
// oversampling meter most and on real mixes: every channel, every rate class
// (4x, 2x, none), however the stream is cut into blocks.

#include "render/TruePeakMeter.h"
#include "dsp/DspMath.h"

#include "support/RealMixes.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace keldra::test
{
namespace
{
using keldra::render::TruePeakMeter;

// The agreement the renderer's reports promise with libebur128's figure.
constexpr double toleranceDb = 0.01;

double decibels(double peak) { return 20.0 * std::log10(peak); }

struct Stream
{
    unsigned channels;
    unsigned long rate;
    std::vector<float> interleaved;
};

// Per channel: libebur128's true peak, and the meter's figure as the renderer
// reads it (never below the sample peak, which the library folds in too).
void expectAgreement(const Stream& stream, size_t block)
{
    auto* reference = ebur128_init(stream.channels, stream.rate, EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_SAMPLE_PEAK);
    ASSERT_NE(reference, nullptr);
    TruePeakMeter meter(stream.channels, stream.rate);
    const size_t frames = stream.interleaved.size() / stream.channels;
    for (size_t start = 0; start < frames; start += block)
    {
        const size_t count = std::min(block, frames - start);
        const float* at = stream.interleaved.data() + start * stream.channels;
        ebur128_add_frames_float(reference, at, count);
        meter.add(at, count);
    }
    for (unsigned c = 0; c < stream.channels; ++c)
    {
        double expected = 0.0, samplePeak = 0.0;
        ebur128_true_peak(reference, c, &expected);
        ebur128_sample_peak(reference, c, &samplePeak);
        const double measured = std::max(meter.interpolatedPeak(c), samplePeak);
        SCOPED_TRACE("channel " + std::to_string(c));
        ASSERT_GT(expected, 0.0);
        EXPECT_NEAR(decibels(measured), decibels(expected), toleranceDb);
    }
    ebur128_destroy(&reference);
}

// One generator per channel: sample index to value.
Stream generated(unsigned long rate, double seconds, const std::vector<std::function<double(size_t)>>& channels)
{
    Stream stream { static_cast<unsigned>(channels.size()), rate, {} };
    const auto frames = static_cast<size_t>(seconds * static_cast<double>(rate));
    stream.interleaved.resize(frames * channels.size());
    for (size_t i = 0; i < frames; ++i)
        for (size_t c = 0; c < channels.size(); ++c)
            stream.interleaved[i * channels.size() + c] = static_cast<float>(channels[c](i));
    return stream;
}

std::function<double(size_t)> sine(double cyclesPerSample, double phase, double amplitude = 1.0)
{
    return [=](size_t i) { return amplitude * std::sin(2.0 * vmkd::pi * cyclesPerSample * static_cast<double>(i) + phase); };
}

// The inter-sample worst cases: a quarter of the rate sampled 45 degrees off
// its crests (+3 dB between samples), tones near Nyquist, a lone impulse (the
// filter's own taps), full-scale alternation, a clipped square, white noise.
std::vector<std::function<double(size_t)>> worstCases()
{
    auto noise = std::make_shared<std::vector<double>>();
    std::mt19937 random(28);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    for (int i = 0; i < 1 << 16; ++i)
        noise->push_back(uniform(random));
    return {
        sine(0.25, vmkd::pi / 4.0),
        sine(0.49, 0.3),
        sine(0.4, 1.1, 0.5),
        [](size_t i) { return i == 1000 ? 1.0 : 0.0; },
        [](size_t i) { return i % 2 == 0 ? 0.9 : -0.9; },
        [](size_t i) { return std::clamp(3.0 * std::sin(2.0 * vmkd::pi * 1000.0 / 48000.0 * static_cast<double>(i)), -1.0, 1.0); },
        [noise](size_t i) { return (*noise)[i % noise->size()]; },
        sine(0.123, 0.0, 1e-4), // a quiet one, far below the others
    };
}

TEST(TruePeakMeter, AgreesWithLibebur128OnWorstCasesAtEveryRate)
{
    for (const unsigned long rate : { 44100ul, 48000ul, 96000ul, 192000ul })
        for (const size_t block : { size_t { 1 }, size_t { 37 }, size_t { 512 }, size_t { 8192 } })
        {
            SCOPED_TRACE(std::to_string(rate) + " Hz, blocks of " + std::to_string(block));
            expectAgreement(generated(rate, 0.5, worstCases()), block);
        }
}

TEST(TruePeakMeter, AgreesWithLibebur128OnRealMixes)
{
    KELDRA_REQUIRE_REAL_MIXES();
    const auto paths = realMixPaths();
    for (size_t m = 0; m < std::min<size_t>(paths.size(), 4); ++m)
    {
        const auto mix = loadRealMix(paths[m], 40.0, 20.0, 48000.0);
        ASSERT_EQ(mix.channels.size(), 2u) << paths[m];
        Stream stream { 2, 48000, std::vector<float>(2 * mix.frames()) };
        for (size_t i = 0; i < mix.frames(); ++i)
            for (size_t c = 0; c < 2; ++c)
                // 6 dB hotter, so that the mix's peaks reach past full scale
                // between the samples as a loud master's do.
                stream.interleaved[2 * i + c] = 2.0f * mix.channels[c][i];
        SCOPED_TRACE(mix.name);
        expectAgreement(stream, 512);
    }
}

// A hostile file's NaN spoils the sums that reach it; the peak passes over
// them as the library's does.
TEST(TruePeakMeter, PassesOverNotANumberAsTheLibraryDoes)
{
    EXPECT_EQ(TruePeakMeter(2, 48000).interpolatedPeak(0), 0.0);
    auto stream = generated(48000, 0.1, { sine(0.1, 0.2, 0.5), sine(0.3, 0.0, 0.7) });
    stream.interleaved[2 * 1000] = std::nanf("");
    stream.interleaved[2 * 2000 + 1] = std::nanf("");
    expectAgreement(stream, 512);
}

} // namespace
} // namespace keldra::test
