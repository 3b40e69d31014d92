// The measurement behind every report and check: figures that do not depend
// on how the stream was cut into blocks, clipped runs counted as a receiver
// counts them, and an album measured as one programme.

#include "render/LoudnessMeasurement.h"
#include "dsp/DspMath.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace keldra::test
{

namespace
{
using keldra::render::LoudnessMeasurement;

constexpr double rate = 48000.0;

std::vector<float> stereoSine(double peakDbfs, double seconds, double hz = 997.0)
{
    const auto frames = static_cast<size_t>(seconds * rate);
    std::vector<float> samples(2 * frames);
    const double amplitude = std::pow(10.0, peakDbfs / 20.0);
    for (size_t i = 0; i < frames; ++i)
        samples[2 * i] = samples[2 * i + 1] = static_cast<float>(amplitude * std::sin(2.0 * vmkd::pi * hz * static_cast<double>(i) / rate));
    return samples;
}

// A sine at `quietDbfs` with a louder one of `hz` from `fromSeconds` to `toSeconds`.
std::vector<float> sineWithBurst(double quietDbfs, double loudDbfs, double hz, double seconds, double fromSeconds,
                                 double toSeconds)
{
    auto samples = stereoSine(quietDbfs, seconds);
    const auto loud = stereoSine(loudDbfs, seconds, hz);
    for (auto i = static_cast<size_t>(2 * fromSeconds * rate); i < static_cast<size_t>(2 * toSeconds * rate); ++i)
        samples[i] = loud[i];
    return samples;
}

void addInBlocks(LoudnessMeasurement& m, const std::vector<float>& samples, size_t block)
{
    for (size_t start = 0; start < samples.size() / 2; start += block)
        m.add(samples.data() + 2 * start, std::min(block, samples.size() / 2 - start));
}

TEST(LoudnessMeasurement, FiguresDoNotDependOnTheBlocksHandedIn)
{
    const auto samples = sineWithBurst(-30.0, -18.0, 2500.0, 6.0, 2.0, 3.0);
    LoudnessMeasurement whole(juce::AudioChannelSet::stereo(), rate);
    whole.add(samples.data(), samples.size() / 2);
    for (const size_t block : { size_t { 1 }, size_t { 37 }, size_t { 4800 }, size_t { 65536 } })
    {
        SCOPED_TRACE(block);
        LoudnessMeasurement cut(juce::AudioChannelSet::stereo(), rate);
        addInBlocks(cut, samples, block);
        EXPECT_EQ(cut.maximumMomentaryLufs(), whole.maximumMomentaryLufs());
        EXPECT_EQ(cut.maximumShortTermLufs(), whole.maximumShortTermLufs());
        EXPECT_EQ(cut.integratedLufs(), whole.integratedLufs());
        EXPECT_EQ(cut.truePeakDbtp(), whole.truePeakDbtp());
    }
}

// The momentary and short-term maxima, read from the 100 ms hops, against
// libebur128's own windows read at the same instants.
TEST(LoudnessMeasurement, MaximaAgreeWithTheLibrarysOwnWindows)
{
    const auto samples = sineWithBurst(-26.0, -14.0, 150.0, 7.0, 3.0, 3.3);
    LoudnessMeasurement measured(juce::AudioChannelSet::stereo(), rate);
    measured.add(samples.data(), samples.size() / 2);

    auto* reference = ebur128_init(2, 48000, EBUR128_MODE_S);
    double momentary = -HUGE_VAL, shortTerm = -HUGE_VAL;
    for (size_t start = 0; start < samples.size() / 2; start += 4800)
    {
        ebur128_add_frames_float(reference, samples.data() + 2 * start, 4800);
        double m = 0.0, s = 0.0;
        ebur128_loudness_momentary(reference, &m);
        ebur128_loudness_shortterm(reference, &s);
        momentary = std::max(momentary, m);
        shortTerm = std::max(shortTerm, s);
    }
    ebur128_destroy(&reference);
    EXPECT_NEAR(measured.maximumMomentaryLufs(), momentary, 1e-6);
    EXPECT_NEAR(measured.maximumShortTermLufs(), shortTerm, 1e-6);
}

TEST(LoudnessMeasurement, ClippedRunsAreThreeOrMoreSamplesAtFullScale)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<size_t, size_t>> runs; // frame, length, in the right channel
        float level;
        std::int64_t count, longest;
    };
    const Case cases[] = {
        { "single samples and pairs are peaks", { { 100, 1 }, { 300, 2 }, { 700, 1 } }, 1.0f, 0, 0 },
        { "three in a row are a clip", { { 100, 3 } }, 1.0f, 1, 3 },
        { "each run once, the longest kept", { { 100, 3 }, { 400, 9 }, { 900, 4 } }, 1.0f, 3, 9 },
        { "negative full scale", { { 100, 5 } }, -1.0f, 1, 5 },
        { "beyond full scale in float", { { 100, 4 } }, 1.7f, 1, 4 },
        { "the largest 16-bit code", { { 100, 4 } }, 32767.0f / 32768.0f, 1, 4 },
        { "just under it", { { 100, 4 } }, 32766.0f / 32768.0f, 0, 0 },
        { "across the block edges", { { 1020, 10 } }, 1.0f, 1, 10 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<float> samples(2 * 4096, 0.1f);
        for (const auto& [frame, length] : c.runs)
            for (size_t i = frame; i < frame + length; ++i)
                samples[2 * i + 1] = c.level;
        LoudnessMeasurement m(juce::AudioChannelSet::stereo(), rate);
        addInBlocks(m, samples, 512);
        EXPECT_EQ(m.clippedRuns(), c.count);
        EXPECT_EQ(m.longestClippedRun(), c.longest);
    }
}

// Two halves measured apart and taken as one programme read what the whole
// reads (within the gating blocks that straddle the join).
TEST(LoudnessMeasurement, AlbumIsMeasuredAsOneProgramme)
{
    const auto loud = stereoSine(-12.0, 5.0), quiet = stereoSine(-18.0, 5.0);
    LoudnessMeasurement first(juce::AudioChannelSet::stereo(), rate), second(juce::AudioChannelSet::stereo(), rate),
        whole(juce::AudioChannelSet::stereo(), rate);
    first.add(loud.data(), loud.size() / 2);
    second.add(quiet.data(), quiet.size() / 2);
    whole.add(loud.data(), loud.size() / 2);
    whole.add(quiet.data(), quiet.size() / 2);
    const double album = LoudnessMeasurement::integratedLufs({ &first, &second });
    EXPECT_NEAR(album, whole.integratedLufs(), 0.1);
    // Equal lengths: the mean of the halves' powers, 10 log10((10^-1.2 + 10^-1.8) / 2) = -14.03,
    // not the mean of their loudness, -15.
    EXPECT_NEAR(album, 10.0 * std::log10((std::pow(10.0, -1.2) + std::pow(10.0, -1.8)) / 2.0), 0.05);
    EXPECT_NEAR(LoudnessMeasurement::loudnessRangeLu({ &first, &second }), whole.loudnessRangeLu(), 0.5);
}

} // namespace

} // namespace keldra::test
