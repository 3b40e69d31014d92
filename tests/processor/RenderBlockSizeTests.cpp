// The renderer in process: a bounce must come out the same whatever block size
// the host (here the renderer's --block) cuts the stream into.

#include "processor/ProcessorHarness.h"
#include "render/AudioFiles.h"
#include "render/LoudnessReport.h"
#include "render/ProgressBar.h"
#include "render/Renderer.h"
#include "support/SectionedProgramme.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace keldra::test
{

namespace
{
using namespace keldra::render;

// What the renderer writes, kept in memory.
class MemorySink final : public AudioSink
{
public:
    std::vector<float> samples;
    void write(const float* interleaved, std::int64_t frames) override
    {
        // Two floats per frame: the sink is used with the stereo layout set up in render().
        samples.insert(samples.end(), interleaved, interleaved + frames * 2);
    }
};

struct Settings
{
    const char* name;
    std::vector<std::string> sets; // as the tool's --set takes them
};

void PrintTo(const Settings& settings, std::ostream* out) { *out << settings.name; }

const Settings everySetting[] = {
    { "Defaults", {} },
    { "AutoHandoff", { "autoHandoff=on" } },
    { "LevelMatchedBypass", { "levelMatch=on", "bypass=on" } },
};

struct Render
{
    std::vector<float> samples; // interleaved stereo, aligned with the input
    std::array<float, 3> handoffOffsets {};
    float levelMatchOffset = 0.0f;
};

// The sectioned programme, interleaved; made once per rate.
const std::vector<float>& programmeAt(double rate)
{
    // Map nodes do not move when another rate is added, so a reference returned earlier stays
    // valid for the rest of the run.
    static std::map<double, std::vector<float>> made;
    auto& interleaved = made[rate];
    if (interleaved.empty())
    {
        const auto programme = keldra::test::makeSectionedProgramme(rate);
        interleaved.resize(programme.left.size() * 2);
        for (size_t i = 0; i < programme.left.size(); ++i)
        {
            interleaved[2 * i] = programme.left[i];
            interleaved[2 * i + 1] = programme.right[i];
        }
    }
    return interleaved;
}

// Sends the programme through the renderer with a new processor, so no state carries over between
// block sizes. The offsets are copied out of the chain before the processor is destroyed on
// return.
Render render(double rate, int blockSize, const Settings& settings)
{
    std::vector<std::string> warnings;
    std::vector<ParameterSetting> parsed;
    for (const auto& set : settings.sets)
        parsed.push_back(parseParameterSetting(set, warnings));
    const auto stereo = juce::AudioChannelSet::stereo();
    auto processor = createProcessor(stereo, rate, blockSize, nullptr, std::nullopt, parsed);

    BufferSource source(programmeAt(rate), 2, rate);
    MemorySink sink;
    LoudnessMeasurement input(stereo, rate), output(stereo, rate);
    ProgressBar progress(source.frames(), rate, false);
    renderStream(*processor, source, sink, blockSize, &input, output, progress);

    const auto& chain = processor->getChain();
    return { std::move(sink.samples), chain.handoffOffsets, chain.meters.levelMatchOffset };
}

class RenderedProgramme : public ::testing::TestWithParam<std::tuple<double, Settings>>
{
};
} // namespace

TEST_P(RenderedProgramme, IsBitIdenticalForEveryHostBlockSize)
{
    const auto& [rate, settings] = GetParam();
    const auto reference = render(rate, 512, settings);
    // The renderer has to cut the latency lead-in and flush the tail, or the count would differ
    // from the input's.
    ASSERT_EQ(reference.samples.size(), programmeAt(rate).size());

    // The programme must have moved what is under test, or the comparison proves nothing.
    const std::string name = settings.name;
    if (name == "AutoHandoff")
    {
        // Offsets may be negative, so the largest is picked by magnitude: -0.4 beats 0.2.
        const auto largest = std::max_element(reference.handoffOffsets.begin(), reference.handoffOffsets.end(),
                                              [](float a, float b) { return std::abs(a) < std::abs(b); });
        EXPECT_GT(std::abs(*largest), 0.1f);
    }
    if (name == "LevelMatchedBypass")
    {
        EXPECT_LT(reference.levelMatchOffset, -0.5f);
    }

    // 512 is the reference, so the list goes around it: single samples, an odd size, a smaller
    // power of two and two larger ones.
    for (int blockSize : { 1, 37, 64, 2048, 4096 })
    {
        SCOPED_TRACE(blockSize);
        const auto run = render(rate, blockSize, settings);
        // mismatch() below is given no end for the reference, so equal sizes must be settled
        // first.
        ASSERT_EQ(run.samples.size(), reference.samples.size());
        const auto differs = std::mismatch(run.samples.begin(), run.samples.end(), reference.samples.begin()).first;
        // Halving the sample index gives the frame: a first difference at sample 2001 is frame
        // 1000. Without a difference mismatch() returns the end, and the index becomes the frame
        // count expected here.
        EXPECT_EQ((differs - run.samples.begin()) / 2, static_cast<std::ptrdiff_t>(run.samples.size() / 2))
            << "the first differing frame, else the frame count";
        // The offsets the chain ends on must not depend on how the stream was cut either, hence
        // equality without a tolerance.
        EXPECT_EQ(run.handoffOffsets, reference.handoffOffsets);
        EXPECT_EQ(run.levelMatchOffset, reference.levelMatchOffset);
    }
}

INSTANTIATE_TEST_SUITE_P(RatesAndSettings, RenderedProgramme,
                         ::testing::Combine(::testing::Values(44100.0, 48000.0, 96000.0),
                                            ::testing::ValuesIn(everySetting)),
                         [](const auto& test) {
                             // GoogleTest takes letters, digits and underscores in these names, so
                             // the rate is cut to an integer, as in AutoHandoffAt48000Hz.
                             return std::string(std::get<1>(test.param).name) + "At"
                                    + std::to_string(static_cast<int>(std::get<0>(test.param))) + "Hz";
                         });

} // namespace keldra::test
