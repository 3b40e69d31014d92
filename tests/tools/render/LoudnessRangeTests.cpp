// Loudness range (EBU Tech 3342) and the peak-to-loudness ratio: the test
// signals of the standard, generated here, through the renderer's measurement;
// and the report's figures against libebur128 run here on the files written.

#include "tools/render/RenderToolFixture.h"

#include "render/LoudnessReport.h"

#include <ebur128.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <vector>

namespace keldra::test
{

namespace
{

constexpr double sampleRate = 48000.0;
constexpr double twoPi = 6.283185307179586;

// Stereo 1 kHz sines, each segment `seconds` long at its level in dBFS (peak).
std::vector<float> sineSegments(const std::vector<double>& levelsDbfs, double seconds)
{
    std::vector<float> interleaved;
    const auto frames = static_cast<size_t>(seconds * sampleRate);
    // Counts on across the segments, so the sine's phase runs through a change of level and only
    // the amplitude steps there.
    size_t n = 0;
    for (const double level : levelsDbfs)
    {
        // The level is the sine's peak, not its RMS: -20 dBFS gives 0.1. At 48 samples a period,
        // sample 12 falls on the crest, so the samples do reach it.
        const double amplitude = std::pow(10.0, level / 20.0);
        for (size_t i = 0; i < frames; ++i, ++n)
        {
            const auto s = static_cast<float>(amplitude * std::sin(twoPi * 1000.0 * static_cast<double>(n) / sampleRate));
            interleaved.push_back(s);
            interleaved.push_back(s);
        }
    }
    return interleaved;
}

TEST(LoudnessRange, TestSignalsOfTheStandardReadTheirExpectedRange)
{
    struct Case
    {
        const char* name;
        std::vector<double> levelsDbfs; // 20 s each
        double expectedLu;
    };
    // Range is the spread between a low and a high percentile of the gated short-term loudness, so
    // a constant offset cancels out. The last case shows the relative gate, 20 LU below the mean
    // power: that mean is about -26.7, the gate about -46.7, so the -50 segments drop out and -35
    // to -20 leaves 15, not 30. In the third the mean is about -23 and the gate about -43, so -40
    // still counts.
    const Case cases[] = {
        { "3342-1: -20, -30 dBFS", { -20.0, -30.0 }, 10.0 },
        { "3342-2: -20, -15 dBFS", { -20.0, -15.0 }, 5.0 },
        { "3342-3: -40, -20 dBFS", { -40.0, -20.0 }, 20.0 },
        { "3342-4: -50, -35, -20, -35, -50 dBFS", { -50.0, -35.0, -20.0, -35.0, -50.0 }, 15.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto samples = sineSegments(c.levelsDbfs, 20.0);
        keldra::render::LoudnessMeasurement measurement(juce::AudioChannelSet::stereo(), sampleRate);
        measurement.add(samples.data(), samples.size() / 2);
        EXPECT_NEAR(measurement.loudnessRangeLu(), c.expectedLu, 0.1);
    }
}

TEST(LoudnessRange, SteadyToneHasNoRangeAndSilenceNone)
{
    const auto tone = sineSegments({ -20.0 }, 10.0);
    keldra::render::LoudnessMeasurement steady(juce::AudioChannelSet::stereo(), sampleRate);
    steady.add(tone.data(), tone.size() / 2);
    EXPECT_NEAR(steady.loudnessRangeLu(), 0.0, 0.1);

    const std::vector<float> silence(static_cast<size_t>(2 * 10 * sampleRate), 0.0f);
    keldra::render::LoudnessMeasurement nothing(juce::AudioChannelSet::stereo(), sampleRate);
    nothing.add(silence.data(), silence.size() / 2);
    // Silence never passes the absolute gate, so there is nothing to take a range of. The result
    // must stay distinct from the steady tone's 0; isfinite accepts either an infinity or NaN as
    // that mark.
    EXPECT_FALSE(std::isfinite(nothing.loudnessRangeLu()));
    keldra::render::SignalFigures figures { "", nothing.integratedLufs(), nothing.truePeakDbtp(), 0.0 };
    EXPECT_FALSE(std::isfinite(keldra::render::peakToLoudnessRatioDb(figures)));
}

// GoogleTest does not allow TEST and TEST_F in one suite, so the tests that need the fixture have
// a suite name of their own.
class LoudnessRangeReportTest : public RenderToolTest
{
};

// Range, true peak and integrated loudness of a stereo file by libebur128 here.
struct Reference
{
    double rangeLu, truePeakDbtp, integratedLufs;
};

// The file must be stereo: the state is set up for two channels and reads two interleaved floats
// per frame.
Reference measureReference(const Audio& audio)
{
    // Each mode flag enables one of the queries below, which would fail without it.
    ebur128_state* state = ebur128_init(2, static_cast<unsigned long>(audio.sampleRate),
                                        EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
    ebur128_add_frames_float(state, audio.samples.data(), static_cast<size_t>(audio.frames()));
    Reference r {};
    ebur128_loudness_range(state, &r.rangeLu);
    ebur128_loudness_global(state, &r.integratedLufs);
    double peak = 0.0;
    for (unsigned c = 0; c < 2; ++c)
    {
        double channelPeak = 0.0;
        ebur128_true_peak(state, c, &channelPeak);
        peak = std::max(peak, channelPeak);
    }
    // The library gives peaks as linear amplitude, so the louder channel is picked first and then
    // converted: 1.0 is 0 dBTP, 0.5 about -6.02.
    r.truePeakDbtp = 20.0 * std::log10(peak);
    ebur128_destroy(&state);
    return r;
}

TEST_F(LoudnessRangeReportTest, ReportsGiveRangeAndPeakToLoudnessRatioOfBothSides)
{
    Audio input;
    input.channels = 2;
    input.sampleRate = static_cast<int>(sampleRate);
    input.samples = sineSegments({ -30.0, -12.0, -24.0 }, 3.0);
    writeAudio(at("in.wav"), input);
    const auto run = render({ "in.wav", "-o", "out.wav", "--json" });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    nlohmann::json report;
    ASSERT_NO_THROW(report = nlohmann::json::parse(run.out)) << run.out;

    // Both sides are measured from the files as read back, so the output's reference includes
    // whatever writing it did to the samples.
    const std::pair<const char*, Reference> sides[] = { { "input", measureReference(readAudio(at("in.wav"))) },
                                                        { "output", measureReference(readAudio(at("out.wav"))) } };
    for (const auto& [side, reference] : sides)
    {
        SCOPED_TRACE(side);
        const auto& figures = report[side];
        EXPECT_NEAR(figures["loudnessRangeLu"].get<double>(), reference.rangeLu, 1e-6);
        EXPECT_NEAR(figures["peakToLoudnessRatioDb"].get<double>(), reference.truePeakDbtp - reference.integratedLufs,
                    1e-6);
        // Guards the comparison above, which two ranges near zero would pass without proving
        // anything.
        EXPECT_GT(reference.rangeLu, 1.0); // the levels differ enough to give a range at all
    }
    // The compressor and limiter narrow the range and the peaks' headroom.
    EXPECT_LT(report["output"]["loudnessRangeLu"].get<double>(), report["input"]["loudnessRangeLu"].get<double>());

    const auto text = render({ "in.wav", "-o", "out.wav" });
    ASSERT_EQ(text.exitCode, 0) << text.err;
    char expected[64];
    // The expected text comes from the JSON run, so this also needs both runs to agree on the
    // output's range to one decimal.
    std::snprintf(expected, sizeof(expected), "%.1f LU", report["output"]["loudnessRangeLu"].get<double>());
    EXPECT_NE(text.out.find(expected), std::string::npos) << expected << " missing in:\n" << text.out;
    EXPECT_NE(text.out.find("PLR"), std::string::npos) << text.out;
}

} // namespace

} // namespace keldra::test
