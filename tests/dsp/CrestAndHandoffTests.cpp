#include "dsp/MasteringChain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace keldra::test
{

namespace
{
constexpr double rate = 48000.0;

vmkd::CrestMeasurement preparedCrest()
{
    vmkd::CrestMeasurement crest;
    crest.prepare(rate);
    return crest;
}

// A chain with auto-handoff on and a reading of what the stages are doing
// given, so that one handoff update can be checked on its own.
struct AutoHandoff : ::testing::Test
{
    vmkd::MasteringChain chain;
    vmkd::ChainSettings settings;
    vmkd::MasteringChain::HandoffReading reading;

    void SetUp() override
    {
        chain.prepare(rate, 2);
        settings.autoHandoff = true;
        settings.deqThreshold = -18.0f;
        settings.compThreshold = -20.0f;
        settings.limThreshold = 0.0f;
        chain.applySettings(settings);
    }

    // The input stays under the ceiling unless a test raises it.
    void stagesDo(float deqGainDb, float compReductionDb, float limReductionDb, float crestDb)
    {
        reading.appliedDb = { std::abs(deqGainDb), compReductionDb, limReductionDb };
        reading.smoothedCrestDb = crestDb;
    }
};
} // namespace

TEST(CrestMeasurement, ReadsPeakOverRmsOfTheLastSecond)
{
    const struct
    {
        const char* name;
        float (*signal)(int);
        float crestDb;
    } cases[] = {
        { "DC 0.5", [](int) { return 0.5f; }, 0.0f },
        { "full-scale sine", [](int i) { return std::sin(2.0f * 3.14159265f * 997.0f * static_cast<float>(i) / 48000.0f); }, 3.0103f },
        { "square", [](int i) { return (i / 24) % 2 ? 0.7f : -0.7f; }, 0.0f },
    };
    for (const auto& c : cases)
    {
        auto crest = preparedCrest();
        for (int i = 0; i < 72000; ++i)
            crest.process(c.signal(i), c.signal(i));
        EXPECT_TRUE(crest.signalPresent()) << c.name;
        EXPECT_NEAR(crest.windowCrestDb(), c.crestDb, 0.02f) << c.name;
    }
}

// A block runs in stretches that stop where the power ring wraps and where
// a 10 ms block ends; whatever the host's block lengths, the readings are
// those of the frames taken one at a time, bit for bit. Loud bursts over
// quiet noise, so that the peaks and the running sum both move, at a rate
// where neither the second nor the 10 ms fits a power of two.
TEST(CrestMeasurement, BlocksOfAnyLengthReadAsFrameByFrame)
{
    for (const double fs : { 48000.0, 44100.0 })
    {
        vmkd::CrestMeasurement blocks, frames;
        blocks.prepare(fs);
        frames.prepare(fs);
        std::mt19937 random(7);
        std::normal_distribution<float> noise(0.0f, 0.05f);
        const int length = static_cast<int>(2.5 * fs);
        std::vector<float> left(static_cast<size_t>(length)), right(static_cast<size_t>(length));
        for (int i = 0; i < length; ++i)
        {
            const float burst = (i / 3000) % 5 == 0 ? 12.0f : 1.0f;
            left[static_cast<size_t>(i)] = burst * noise(random);
            right[static_cast<size_t>(i)] = burst * noise(random);
        }

        std::uniform_int_distribution<int> blockLength(1, 1500);
        for (int start = 0; start < length;)
        {
            const int n = std::min(blockLength(random), length - start);
            blocks.processBlock(left.data() + start, right.data() + start, n);
            for (int i = start; i < start + n; ++i)
                frames.process(left[static_cast<size_t>(i)], right[static_cast<size_t>(i)]);
            start += n;
            ASSERT_EQ(blocks.windowCrestDb(), frames.windowCrestDb()) << fs << " Hz, frame " << start;
            ASSERT_EQ(blocks.signalPresent(), frames.signalPresent()) << fs << " Hz, frame " << start;
        }
        EXPECT_GT(blocks.windowCrestDb(), 6.0f) << fs << " Hz";
    }
}

TEST(CrestMeasurement, SilenceIsNoReading)
{
    auto crest = preparedCrest();
    for (int i = 0; i < 96000; ++i)
        crest.process(0.0f, 0.0f);
    EXPECT_FALSE(crest.signalPresent());
    EXPECT_EQ(crest.windowCrestDb(), 0.0f);

    // -70 dBFS is below the -60 dB presence threshold.
    for (int i = 0; i < 96000; ++i)
        crest.process(3e-4f, -3e-4f);
    EXPECT_FALSE(crest.signalPresent());
}

TEST_F(AutoHandoff, SharesFollowTheSmoothedCrest)
{
    const struct
    {
        float crestDb;
        float deq, comp, lim;
    } cases[] = {
        { 4.0f, 0.2f, 0.55f, 0.25f },  { 11.0f, 0.175f, 0.425f, 0.4f }, { 25.0f, 0.15f, 0.30f, 0.55f },
        { -3.0f, 0.2f, 0.55f, 0.25f }, { 40.0f, 0.15f, 0.30f, 0.55f },
    };
    for (const auto& c : cases)
    {
        stagesDo(0.0f, 0.0f, 0.0f, c.crestDb);
        chain.updateHandoff(0.01, reading);
        EXPECT_NEAR(chain.handoffShares[0], c.deq, 1e-6f) << c.crestDb;
        EXPECT_NEAR(chain.handoffShares[1], c.comp, 1e-6f) << c.crestDb;
        EXPECT_NEAR(chain.handoffShares[2], c.lim, 1e-6f) << c.crestDb;
    }
}

TEST_F(AutoHandoff, CompressorAloneMovesEachOffsetTowardItsShare)
{
    // The compressor reduces 6 dB, the others idle, peaks under the ceiling,
    // 10 ms blocks at a crest of 4 dB: 6 dB are needed, shared 1.2 / 3.3 / 1.5.
    stagesDo(0.0f, 6.0f, 0.0f, 4.0f);
    chain.updateHandoff(0.01, reading);
    EXPECT_NEAR(chain.requiredReduction, 6.0f, 1e-6f);
    EXPECT_NEAR(chain.handoffOffsets[vmkd::MasteringChain::dynamicEqStage], -0.006f, 1e-6f);
    EXPECT_NEAR(chain.handoffOffsets[vmkd::MasteringChain::compressorStage], 0.0135f, 1e-6f);
    EXPECT_NEAR(chain.handoffOffsets[vmkd::MasteringChain::limiterStage], -0.0075f, 1e-6f);

    // The moved offsets reach the stages within the same block.
    EXPECT_NEAR(chain.compressor.settings.threshold, -20.0f + 0.0135f, 1e-5f);
    EXPECT_NEAR(chain.dynamicEq.settings.threshold, -18.0f - 0.006f, 1e-5f);
    EXPECT_NEAR(chain.limiter.settings.threshold, -0.0075f, 1e-5f);
}

TEST_F(AutoHandoff, SmallStepsAndSmallNeedsLeaveTheOffsetsAlone)
{
    // Under 0.5 dB of need: nothing moves.
    stagesDo(0.0f, 0.4f, 0.0f, 4.0f);
    chain.updateHandoff(0.01, reading);
    EXPECT_EQ(chain.handoffOffsets, (std::array<float, 3> { 0.0f, 0.0f, 0.0f }));

    // A step of 0.002 dB or less is not taken: with a 1 ms block the limiter's
    // step is 1.5 * 0.0005 = 0.00075 dB.
    stagesDo(0.0f, 6.0f, 0.0f, 4.0f);
    chain.updateHandoff(0.001, reading);
    EXPECT_EQ(chain.handoffOffsets[vmkd::MasteringChain::limiterStage], 0.0f);
}

TEST_F(AutoHandoff, SwitchingOffReturnsThePlainThresholdsAtTheNextBlock)
{
    stagesDo(0.0f, 6.0f, 0.0f, 4.0f);
    for (int block = 0; block < 50; ++block)
        chain.updateHandoff(0.01, reading);
    EXPECT_NE(chain.compressor.settings.threshold, -20.0f);

    settings.autoHandoff = false;
    chain.applySettings(settings);
    EXPECT_EQ(chain.compressor.settings.threshold, -20.0f);
    EXPECT_EQ(chain.dynamicEq.settings.threshold, -18.0f);
    EXPECT_EQ(chain.limiter.settings.threshold, 0.0f);

    // Back on: it starts from the plain thresholds again.
    settings.autoHandoff = true;
    chain.applySettings(settings);
    EXPECT_EQ(chain.compressor.settings.threshold, -20.0f);
}

// Hosts hand over the same settings block after block, and the chain keeps
// what the stages derived from them; a reset clears the offsets, so the
// stages must drop them though the settings that follow are the same.
TEST_F(AutoHandoff, AResetReturnsThePlainThresholdsUnderUnchangedSettings)
{
    stagesDo(0.0f, 6.0f, 0.0f, 4.0f);
    for (int block = 0; block < 50; ++block)
        chain.updateHandoff(0.01, reading);
    chain.applySettings(settings);
    ASSERT_NE(chain.compressor.settings.threshold, -20.0f);

    chain.reset();
    chain.applySettings(settings);
    EXPECT_EQ(chain.compressor.settings.threshold, -20.0f);
    EXPECT_EQ(chain.dynamicEq.settings.threshold, -18.0f);
    EXPECT_EQ(chain.limiter.settings.threshold, 0.0f);
}

TEST_F(AutoHandoff, OffsetsStayWithinTwentyFourDecibels)
{
    // A need the stages never meet (nothing reduces, input far over the
    // ceiling) drives every offset to its bound and no further.
    for (int block = 0; block < 20000; ++block)
    {
        stagesDo(0.0f, 0.0f, 0.0f, 12.0f);
        reading.inputPeakDb = 20.0f;
        chain.updateHandoff(0.05, reading);
    }
    for (float offset : chain.handoffOffsets)
        EXPECT_EQ(offset, -24.0f);

    // Stages doing far more than their share push the other way.
    for (int block = 0; block < 20000; ++block)
    {
        stagesDo(12.0f, 40.0f, 40.0f, 12.0f);
        chain.updateHandoff(0.05, reading);
    }
    for (float offset : chain.handoffOffsets)
        EXPECT_EQ(offset, 24.0f);
}

TEST_F(AutoHandoff, OffsetsStayBoundedOnRealProgramme)
{
    std::mt19937 rng(9);
    std::normal_distribution<float> dist(0.0f, 1.0f);
    std::vector<float> left(480), right(480);
    float* channels[2] = { left.data(), right.data() };
    vmkd::BlockLayout layout;
    for (int block = 0; block < 3000; ++block) // 30 s in 10 ms blocks, loud and quiet passages
    {
        const float level = (block / 300) % 2 ? 4.0f : 0.05f;
        for (int i = 0; i < 480; ++i)
        {
            left[static_cast<size_t>(i)] = level * dist(rng);
            right[static_cast<size_t>(i)] = level * dist(rng);
        }
        chain.applySettings(settings);
        chain.process(channels, 480, layout);
        chain.updateMeters();
        for (float offset : chain.handoffOffsets)
            ASSERT_LE(std::abs(offset), 24.0f);
        ASSERT_TRUE(std::isfinite(left[0]));
    }
    EXPECT_TRUE(chain.meters.crestValid);
}

} // namespace keldra::test
