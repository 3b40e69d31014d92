// Hosts run a plug-in on digital silence for a varying time before an export
// (pre-roll, a stopped transport, an engine started early), and engineers
// null-test their bounces: what a fresh instance makes of a mix must not
// depend on how much silence came first, in its output or on its meters.

#include "dsp/FactoryPresets.h"
#include "processor/ProcessorHarness.h"
#include "support/MeterDifferences.h"
#include "support/RealMixes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace keldra::test
{

namespace
{

constexpr double leadSeconds[] = { 0.0, 0.1, 1.0, 5.0 };

struct Variant
{
    const char* name;
    int channels;
    int preset;
    std::vector<std::pair<const char*, float>> sets; // plain values, after the preset
    bool hostBypassed = false;
};

void PrintTo(const Variant& variant, std::ostream* out) { *out << variant.name; }

std::vector<Variant> everyVariant()
{
    std::vector<Variant> variants;
    // The factory presets, "Default" first.
    const char* const presetNames[] = { "Default",   "MasteringGlue", "TransparentPeak", "LoudMaster",
                                        "BassSafe",  "DenseBus",      "MasteringSilk",   "Acoustic",
                                        "Classical", "Vocal",         "BrickwallClear",  "ImmersiveBus" };
    for (int preset = 0; preset < vmkd::factoryPresetCount; ++preset)
        variants.push_back({ presetNames[preset], 2, preset, {} });
    // What no preset switches on: the ride, which measures 100 ms blocks,
    // and the auto-handoff, which reads the crest of the last second.
    variants.push_back({ "AutoLevelAndHandoff", 2, 1, { { "alOn", 1.0f }, { "autoHandoff", 1.0f } } });
    // A static bell, whose band gain would head for its setting on silence.
    variants.push_back({ "ManualBell", 2, 0, { { "deqMode", 3.0f }, { "autoHandoff", 1.0f } } });
    variants.push_back({ "TruePeakOff", 2, 3, { { "limTruePeak", 0.0f } } });
    variants.push_back({ "TruePeak4x", 2, 3, { { "limTruePeak", 2.0f } } });
    variants.push_back({ "LevelMatchedBypass", 2, 1, { { "bypass", 1.0f }, { "levelMatch", 1.0f } } });
    variants.push_back({ "Delta", 2, 3, { { "deltaListen", 1.0f } } });
    variants.push_back({ "HostBypass", 2, 1, {}, true });
    variants.push_back({ "Mono", 1, 1, {} });
    variants.push_back({ "FivePointOne", 6, 11, { { "alOn", 1.0f }, { "autoHandoff", 1.0f } } });
    variants.push_back({ "SevenPointOnePointFour", 12, 11, { { "limTruePeak", 2.0f } } });
    return variants;
}

// Three seconds of a real mix: long enough for the ride to start (half its
// 2.5 s window) and for the crest window to fill. Beds get the two channels
// spread over their speakers at falling levels, the LFE included.
const keldra::test::RealMix& excerpt()
{
    static const auto mix = keldra::test::loadRealMix(keldra::test::realMixPaths().front(), 40.0, 3.0);
    return mix;
}

std::vector<std::vector<float>> programme(int channels)
{
    const auto& mix = excerpt();
    std::vector<std::vector<float>> out;
    for (int c = 0; c < channels; ++c)
    {
        const auto& source = mix.channels[static_cast<size_t>(c % 2)];
        const float gain = 1.0f - 0.06f * static_cast<float>(c);
        out.emplace_back(source.size());
        std::transform(source.begin(), source.end(), out.back().begin(), [gain](float s) { return s * gain; });
    }
    return out;
}

struct Bounce
{
    std::vector<std::vector<float>> channels; // from the first frame of the programme on
    // The chain's meters after each block, keyed by the frames of the
    // programme and flush processed by the block's end.
    std::map<long, vmkd::MeterSnapshot> meters;
};

// The programme after leadFrames of silence, with the latency's worth of
// silence after it to flush the look-ahead, in host blocks of blockSize
// through a fresh instance set up as the variant says.
Bounce bounce(const Variant& variant, long leadFrames, int blockSize)
{
    const double rate = excerpt().sampleRate;
    auto processor = keldra::test::makeProcessor(layoutForChannels(variant.channels), rate, blockSize);
    processor->applyFactoryPreset(variant.preset);
    for (const auto& [id, value] : variant.sets)
        keldra::test::setParameter(*processor, id, value);

    const auto music = programme(variant.channels);
    const long frames = leadFrames + static_cast<long>(music[0].size()) + processor->getLatencySamples();
    juce::AudioBuffer<float> stream(variant.channels, static_cast<int>(frames));
    stream.clear();
    for (int c = 0; c < variant.channels; ++c)
        std::copy(music[static_cast<size_t>(c)].begin(), music[static_cast<size_t>(c)].end(),
                  stream.getWritePointer(c) + leadFrames);

    Bounce result;
    juce::MidiBuffer midi;
    for (long start = 0; start < frames; start += blockSize)
    {
        const int length = static_cast<int>(std::min<long>(blockSize, frames - start));
        juce::AudioBuffer<float> block(stream.getArrayOfWritePointers(), variant.channels, static_cast<int>(start),
                                       length);
        if (variant.hostBypassed)
            processor->processBlockBypassed(block, midi);
        else
            processor->processBlock(block, midi);
        const long processed = start + length - leadFrames;
        if (processed >= 0)
            result.meters[processed] = processor->getChain().meters;
    }

    for (int c = 0; c < variant.channels; ++c)
        result.channels.emplace_back(stream.getReadPointer(c) + leadFrames, stream.getReadPointer(c) + frames);
    return result;
}

void expectSameBounce(const Bounce& run, const Bounce& reference, size_t expectedMeterMatches)
{
    ASSERT_EQ(run.channels.size(), reference.channels.size());
    for (size_t c = 0; c < run.channels.size(); ++c)
    {
        const auto& out = run.channels[c];
        const auto& want = reference.channels[c];
        ASSERT_EQ(out.size(), want.size());
        if (std::memcmp(out.data(), want.data(), out.size() * sizeof(float)) == 0)
            continue;
        size_t first = 0;
        while (std::memcmp(&out[first], &want[first], sizeof(float)) == 0)
            ++first;
        float largest = 0.0f;
        for (size_t i = 0; i < out.size(); ++i)
            largest = std::max(largest, std::abs(out[i] - want[i]));
        ADD_FAILURE() << "channel " << c << " differs from frame " << first << " on, by up to " << largest;
    }

    size_t compared = 0;
    for (const auto& [processed, meters] : run.meters)
    {
        const auto same = reference.meters.find(processed);
        if (same == reference.meters.end())
            continue;
        ++compared;
        const auto differences = keldra::test::meterDifferences(meters, same->second);
        if (! differences.empty())
        {
            ADD_FAILURE() << "after " << processed << " frames of the programme:" << differences;
            return;
        }
    }
    EXPECT_GE(compared, expectedMeterMatches);
}

class LeadingSilence : public ::testing::TestWithParam<Variant>
{
};
} // namespace

// In blocks of 441 samples every lead is a whole number of blocks, so the
// meters of every block compare; in blocks of 512 the programme starts
// inside a block, and the meters compare where the stream ends.
TEST_P(LeadingSilence, LeavesOutputAndMetersBitIdentical)
{
    KELDRA_REQUIRE_REAL_MIXES();
    const auto& variant = GetParam();
    const double rate = excerpt().sampleRate;
    ASSERT_EQ(rate, 44100.0);
    for (int blockSize : { 441, 512 })
    {
        SCOPED_TRACE(blockSize);
        const auto reference = bounce(variant, 0, blockSize);
        const size_t everyBlock = blockSize == 441 ? reference.meters.size() : 1;
        for (double seconds : leadSeconds)
        {
            if (seconds == 0.0)
                continue;
            SCOPED_TRACE(seconds);
            expectSameBounce(bounce(variant, std::lround(seconds * rate), blockSize), reference, everyBlock);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, LeadingSilence, ::testing::ValuesIn(everyVariant()),
                         [](const auto& test) { return std::string(test.param.name); });

} // namespace keldra::test
