#include "dsp/FactoryPresets.h"
#include "dsp/MasteringChain.h"
#include "support/SectionedProgramme.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace keldra::test
{

using vmkd::MasteringChain;

namespace
{
// 94 periods of 512 samples at 48 kHz: one second, rounded up to whole
// periods so that a 512-sample host block ends where a period ends.
constexpr int oneSecond = 94 * 512;

struct ControlRun
{
    std::vector<float> left, right;
    float levelMatchOffset = 0.0f;
    float smoothedCrest = 0.0f;
    std::array<float, 3> handoffOffsets {};
};

// The default settings with auto-handoff on, one second of the sectioned
// programme at 48 kHz through the chain in host blocks of blockSize, the way
// the processor drives it.
ControlRun runInBlocks(int blockSize, vmkd::OutputMode mode)
{
    MasteringChain chain;
    chain.prepare(48000.0, 2);
    auto settings = vmkd::factoryPreset(0).settings;
    settings.autoHandoff = true;
    settings.bypass = mode == vmkd::OutputMode::dry;
    settings.levelMatch = true;

    vmkd::BlockLayout layout;
    layout.mode = mode;
    layout.levelMatched = settings.bypass && settings.levelMatch;

    static const auto programme = keldra::test::makeSectionedProgramme(48000.0);
    ControlRun run;
    run.left.assign(programme.left.begin(), programme.left.begin() + oneSecond);
    run.right.assign(programme.right.begin(), programme.right.begin() + oneSecond);
    for (int start = 0; start < oneSecond; start += blockSize)
    {
        float* channels[2] = { run.left.data() + start, run.right.data() + start };
        chain.applySettings(settings);
        chain.process(channels, std::min(blockSize, oneSecond - start), layout);
        chain.updateMeters();
    }
    run.levelMatchOffset = chain.meters.levelMatchOffset;
    run.smoothedCrest = chain.meters.smoothedCrest;
    run.handoffOffsets = chain.handoffOffsets;
    return run;
}
} // namespace

TEST(ControlPeriod, Is512SamplesAt48kHzAndTheSameTimeAtOtherRates)
{
    const struct
    {
        double rate;
        int samples;
    } cases[] = { { 44100.0, 470 }, { 48000.0, 512 }, { 88200.0, 941 }, { 96000.0, 1024 }, { 192000.0, 2048 } };
    for (const auto& c : cases)
    {
        MasteringChain chain;
        chain.prepare(c.rate, 2);
        EXPECT_EQ(chain.controlPeriod, c.samples) << c.rate;
    }
}

TEST(ControlPeriod, HostBlockSizeChangesNeitherOutputNorControlState)
{
    const struct
    {
        const char* name;
        vmkd::OutputMode mode;
    } modes[] = { { "processed", vmkd::OutputMode::processed }, { "level-matched bypass", vmkd::OutputMode::dry } };
    for (const auto& m : modes)
    {
        SCOPED_TRACE(m.name);
        const auto reference = runInBlocks(512, m.mode);

        // The figures at 512-sample host blocks, where every host block ends a
        // period, so that any change in what the control work does shows
        // here. Under the per-block rule the control work once followed, 64-
        // and 2048-sample blocks moved the level match by +0.89 and +0.70 dB
        // and the crest by +0.04 and -0.17 dB from these.
        EXPECT_NEAR(reference.levelMatchOffset, -3.08079f, 1e-4f);
        EXPECT_NEAR(reference.smoothedCrest, 12.21987f, 1e-4f);
        EXPECT_NEAR(reference.handoffOffsets[MasteringChain::dynamicEqStage], -0.0864056f, 1e-5f);
        EXPECT_NEAR(reference.handoffOffsets[MasteringChain::compressorStage], -0.0258857f, 1e-5f);
        EXPECT_NEAR(reference.handoffOffsets[MasteringChain::limiterStage], 0.5312480f, 1e-5f);

        for (int blockSize : { 1, 37, 64, 2048, 4096 })
        {
            SCOPED_TRACE(blockSize);
            const auto run = runInBlocks(blockSize, m.mode);
            EXPECT_EQ(run.levelMatchOffset, reference.levelMatchOffset);
            EXPECT_EQ(run.smoothedCrest, reference.smoothedCrest);
            EXPECT_EQ(run.handoffOffsets, reference.handoffOffsets);
            const auto firstDifference = [](const std::vector<float>& a, const std::vector<float>& b) {
                return std::mismatch(a.begin(), a.end(), b.begin()).first - a.begin();
            };
            EXPECT_EQ(firstDifference(run.left, reference.left), oneSecond);
            EXPECT_EQ(firstDifference(run.right, reference.right), oneSecond);
        }
    }
}

} // namespace keldra::test
