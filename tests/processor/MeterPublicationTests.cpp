#include "ProcessorHarness.h"

#include "support/RealMixes.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace keldra::test
{

namespace
{
// Every call starts again at phase zero and writes the same samples to each channel. Two buffers
// played one after the other therefore need not join smoothly, though their level matches.
juce::AudioBuffer<float> sine(int channels, int samples, float amplitude, float hz = 997.0f, double rate = 48000.0)
{
    juce::AudioBuffer<float> buffer(channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample(c, i, amplitude * std::sin(2.0f * 3.14159265f * hz * static_cast<float>(i / rate)));
    return buffer;
}

juce::AudioBuffer<float> silence(int channels, int samples)
{
    juce::AudioBuffer<float> buffer(channels, samples);
    buffer.clear();
    return buffer;
}
} // namespace

TEST(MeterPublication, StartsFromTheInitialValuesThenThePreparedOnes)
{
    VelmoraKeldraProcessor fresh;
    const auto& before = fresh.getPublishedMeters();
    EXPECT_EQ(before.deqFrequency.load(), 2500.0f);
    EXPECT_EQ(before.sampleRate.load(), 48000.0f);
    EXPECT_EQ(before.handoffShare[0].load(), 0.2f);
    EXPECT_EQ(before.handoffShare[1].load(), 0.55f);
    EXPECT_EQ(before.handoffShare[2].load(), 0.25f);
    EXPECT_EQ(before.channelCount.load(), 0);
    EXPECT_EQ(before.maxInChannel.load(), -1);
    EXPECT_EQ(before.momentaryIn.load(), -120.0f);
    EXPECT_FALSE(before.measured.load());

    auto processor = makeProcessor(juce::AudioChannelSet::stereo(), 44100.0);
    const auto& meters = processor->getPublishedMeters();
    EXPECT_EQ(meters.deqFrequency.load(), 1000.0f);
    EXPECT_EQ(meters.sampleRate.load(), 44100.0f);
    EXPECT_EQ(meters.channelCount.load(), 2);
    EXPECT_EQ(meters.peakInDb[0].load(), -140.0f);
    EXPECT_FALSE(meters.measured.load()) << "the values are the starting ones";

    auto block = silence(2, 512);
    processInBlocks(*processor, block, 512);
    EXPECT_EQ(meters.deqFrequency.load(), 2500.0f); // 250 Hz x10
    EXPECT_EQ(meters.sampleRate.load(), 44100.0f);
    EXPECT_TRUE(meters.measured.load());

    // Every path measures: the host's bypass, and a mono instance.
    for (const bool mono : { false, true })
    {
        auto other = makeProcessor(mono ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
        auto audio = silence(mono ? 1 : 2, 512);
        processInBlocks(*other, audio, 512, ! mono);
        EXPECT_TRUE(other->getPublishedMeters().measured.load()) << mono;
        other->prepareToPlay(48000.0, 512);
        EXPECT_FALSE(other->getPublishedMeters().measured.load()) << "a prepare starts over";
    }
}

TEST(MeterPublication, MonoMetersSlotZeroOnly)
{
    auto processor = makeProcessor(juce::AudioChannelSet::mono());
    // An amplitude of 0.999 is about -0.01 dB, inside the 0.1 dB tolerance around zero, and it
    // also lies above the 0.995 that lights the clip lamp. One signal thus serves both checks.
    auto audio = sine(1, 4800, 0.999f);
    processInBlocks(*processor, audio, 480);
    const auto& meters = processor->getPublishedMeters();
    EXPECT_EQ(meters.channelCount.load(), 1);
    EXPECT_NEAR(meters.peakInDb[0].load(), 0.0f, 0.1f);
    EXPECT_TRUE(meters.clipIn[0].load());
    for (size_t c = 1; c < 12; ++c)
    {
        EXPECT_EQ(meters.peakInDb[c].load(), -140.0f) << c;
        EXPECT_EQ(meters.peakOutDb[c].load(), -140.0f) << c;
        EXPECT_FALSE(meters.clipIn[c].load()) << c;
        EXPECT_FALSE(meters.clipOut[c].load()) << c;
    }
}

// A mono bus (a podcast, a dialogue stem) is metered as BS.1770 weighs a mono
// programme, its one channel counted once: what the record shows of a real
// mix's left channel, in and out, is what libebur128 reads of the same
// one-channel streams. The crest and the peak columns read it too; the
// audio itself is only delayed.
TEST(MeterPublication, MonoIsMeteredAsAOneChannelProgramme)
{
    KELDRA_REQUIRE_REAL_MIXES();
    const auto mix = keldra::test::loadRealMix(keldra::test::realMixPaths().front(), 40.0, 12.0, 48000.0);
    ASSERT_FALSE(mix.channels.empty());
    const int frames = static_cast<int>(mix.frames());
    juce::AudioBuffer<float> input(1, frames);
    for (int i = 0; i < frames; ++i)
        input.setSample(0, i, mix.channels[0][static_cast<size_t>(i)]);

    auto processor = makeProcessor(juce::AudioChannelSet::mono());
    auto output = input;
    processInBlocks(*processor, output, 512);
    const int delay = processor->getLatencySamples();
    for (int i = delay; i < frames; ++i)
        ASSERT_EQ(output.getSample(0, i), input.getSample(0, i - delay)) << i;

    struct Reference
    {
        ebur128_state* state = ebur128_init(1, 48000, EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I);
        ~Reference() { ebur128_destroy(&state); }
        double read(int (*readout)(ebur128_state*, double*))
        {
            double value = 0.0;
            EXPECT_EQ(readout(state, &value), EBUR128_SUCCESS);
            return value;
        }
    } in, out;
    ebur128_add_frames_float(in.state, input.getReadPointer(0), static_cast<size_t>(frames));
    ebur128_add_frames_float(out.state, output.getReadPointer(0), static_cast<size_t>(frames));

    // Within 0.1 LU: the K-weighting's divided high-pass numerator reads 0.04
    // dB low. Short-term is the mean of the last 30 overlapping 400 ms blocks,
    // not a 3 s rectangle: on music the two shapes part by a tenth or two.
    // Counting the channel twice would read 3 dB high.
    const auto& meters = processor->getPublishedMeters();
    EXPECT_NEAR(meters.momentaryIn.load(), in.read(ebur128_loudness_momentary), 0.1);
    EXPECT_NEAR(meters.shortTermIn.load(), in.read(ebur128_loudness_shortterm), 0.3);
    EXPECT_NEAR(meters.integratedIn.load(), in.read(ebur128_loudness_global), 0.1);
    EXPECT_NEAR(meters.momentaryOut.load(), out.read(ebur128_loudness_momentary), 0.1);
    EXPECT_NEAR(meters.shortTermOut.load(), out.read(ebur128_loudness_shortterm), 0.3);
    EXPECT_NEAR(meters.integratedOut.load(), out.read(ebur128_loudness_global), 0.1);

    EXPECT_TRUE(meters.crestValid.load());
    EXPECT_GT(meters.crestDb.load(), 3.0f); // music, peakier than a sine
    EXPECT_GT(meters.peakInDb[0].load(), -30.0f);
    EXPECT_EQ(meters.maxInChannel.load(), 0);
    EXPECT_EQ(meters.peakInDb[1].load(), -140.0f);
}

// The editor's integrated reset reaches a mono instance's meters too.
TEST(MeterPublication, MonoIntegratedResetStartsANewMeasurement)
{
    auto processor = makeProcessor(juce::AudioChannelSet::mono());
    // The sine starts on a digital zero, which a chain at rest passes over:
    // one sample more keeps the run ending on a 100 ms hop.
    auto audio = sine(1, 48001, 0.1f);
    processInBlocks(*processor, audio, 512);
    const auto& meters = processor->getPublishedMeters();
    EXPECT_NEAR(meters.integratedIn.load(), -23.05f, 0.05f);
    processor->requestIntegratedReset();
    auto block = sine(1, 512, 0.1f);
    processInBlocks(*processor, block, 512);
    EXPECT_EQ(meters.integratedIn.load(), -120.0f);
    EXPECT_EQ(meters.integratedOut.load(), -120.0f);
    EXPECT_GT(meters.momentaryIn.load(), -30.0f);
}

TEST(MeterPublication, ClipLatchLightsJustUnderFullScaleAndStaysUntilCleared)
{
    // The pair 0.995 and 0.994 brackets the lamp's threshold from both sides, and the negative
    // sample shows that the magnitude counts, not the sign.
    const struct
    {
        float sample;
        bool lit;
    } cases[] = { { 0.995f, true }, { 0.994f, false }, { -0.996f, true } };
    for (const auto& c : cases)
    {
        auto processor = makeProcessor(juce::AudioChannelSet::stereo());
        auto audio = silence(2, 1024);
        // A single sample in the first of two blocks: the second block carries no clip, so the
        // lamp read afterwards must already have been held across a block. Channel 1 stays silent
        // to show that lamps are kept per channel.
        audio.setSample(0, 100, c.sample);
        processInBlocks(*processor, audio, 512);
        const auto& meters = processor->getPublishedMeters();
        EXPECT_EQ(meters.clipIn[0].load(), c.lit) << c.sample;
        EXPECT_FALSE(meters.clipIn[1].load());

        // Latched: silence keeps the lamp; the editor's reset clears it.
        auto quiet = silence(2, 48000);
        processInBlocks(*processor, quiet, 512);
        EXPECT_EQ(meters.clipIn[0].load(), c.lit) << c.sample;
        processor->clearClipLamps();
        // Read before any further block, so the clear has to act on the published lamp at once.
        // The run that follows shows that nothing kept inside the processor lights it again.
        EXPECT_FALSE(meters.clipIn[0].load());
        processInBlocks(*processor, quiet, 512);
        EXPECT_FALSE(meters.clipIn[0].load());
    }
}

TEST(MeterPublication, SilenceHasNoLoudestChannel)
{
    auto processor = makeProcessor(juce::AudioChannelSet::create5point1());
    auto audio = silence(6, 4800);
    processInBlocks(*processor, audio, 512);
    const auto& meters = processor->getPublishedMeters();
    // With no loudest channel the maximum is not the largest of the channel peaks: it reads -140
    // while the peaks lie below -200. The channel index of -1 is what tells the two cases apart.
    EXPECT_EQ(meters.maxInDb.load(), -140.0f);
    EXPECT_EQ(meters.maxInChannel.load(), -1);
    EXPECT_EQ(meters.maxOutChannel.load(), -1);
    EXPECT_LT(meters.peakInDb[0].load(), -200.0f); // the follower floor, not the unmetered -140
}

TEST(MeterPublication, IntegratedResetReadsFloorWhileShortTermRunsOn)
{
    auto processor = makeProcessor(juce::AudioChannelSet::stereo());
    // The sine's first sample is a digital zero, which the chain does not
    // count; one more, so that the programme ends on a 100 ms hop and the
    // block after the reset forms none.
    auto programme = sine(2, 48000 * 4 + 1, 0.1f);
    processInBlocks(*processor, programme, 512);
    const auto& meters = processor->getPublishedMeters();
    ASSERT_GT(meters.integratedIn.load(), -30.0f);
    const float shortTerm = meters.shortTermIn.load();
    ASSERT_GT(shortTerm, -30.0f);

    processor->requestIntegratedReset();
    auto next = sine(2, 512, 0.1f);
    processInBlocks(*processor, next, 512);
    EXPECT_EQ(meters.integratedIn.load(), -120.0f);
    EXPECT_EQ(meters.integratedOut.load(), -120.0f);
    EXPECT_NEAR(meters.shortTermIn.load(), shortTerm, 0.1f);
    EXPECT_GT(meters.momentaryIn.load(), -30.0f);

    // The next gated block brings integrated back.
    auto more = sine(2, 9600, 0.1f);
    processInBlocks(*processor, more, 512);
    EXPECT_GT(meters.integratedIn.load(), -30.0f);
}

TEST(MeterPublication, LevelMatchFollowsTheLoudnessDifferenceExceptInDelta)
{
    auto processor = makeProcessor(juce::AudioChannelSet::stereo());
    // A sine of amplitude 0.5 peaks near -6 dB, 18 dB over this threshold. On a plain 4:1 curve
    // 4.5 dB of that remain, roughly 13.5 dB of reduction, and with autogain off no automatic
    // make-up hides it. The check needs only 1 dB.
    setParameter(*processor, "compThreshold", -24.0f);
    setParameter(*processor, "compRatio", 4.0f);
    setParameter(*processor, "compAutogain", 0.0f);
    auto programme = sine(2, 48000 * 2, 0.5f);
    processInBlocks(*processor, programme, 512);
    const float offset = processor->getChain().meters.levelMatchOffset;
    EXPECT_LT(offset, -1.0f); // the processed signal is quieter than the input

    setParameter(*processor, "deltaListen", 1.0f);
    // Peaks at about -26 dB, below the compressor's threshold, so an offset that still followed
    // the signal would drift towards zero. Exact equality afterwards shows that it was held.
    auto more = sine(2, 48000, 0.05f);
    processInBlocks(*processor, more, 512);
    EXPECT_EQ(processor->getChain().meters.levelMatchOffset, offset);
}

TEST(MeterPublication, LevelMatchedBypassPlaysTheDryAtTheProcessedLoudness)
{
    auto processor = makeProcessor(juce::AudioChannelSet::stereo());
    setParameter(*processor, "compThreshold", -24.0f);
    setParameter(*processor, "compRatio", 4.0f);
    setParameter(*processor, "compAutogain", 0.0f);
    auto programme = sine(2, 48000 * 3, 0.5f);
    processInBlocks(*processor, programme, 512);

    setParameter(*processor, "bypass", 1.0f);
    setParameter(*processor, "levelMatch", 1.0f);
    const float offset = processor->getChain().meters.levelMatchOffset;
    auto dry = sine(2, 512, 0.5f);
    // Kept as a copy because processing replaces the contents of dry with the output.
    const auto input = dry;
    processInBlocks(*processor, dry, 512);

    // One block past the latency: the dry signal scaled by the offset.
    const int delay = processor->getLatencySamples();
    // Uses the offset as it stands after the block, since that block may still have moved it by up
    // to the 0.5 dB allowed below. An offset of -12 dB, for example, gives a gain of about 0.25.
    const float gain = std::pow(10.0f, processor->getChain().meters.levelMatchOffset / 20.0f);
    EXPECT_NEAR(processor->getChain().meters.levelMatchOffset, offset, 0.5f);
    // Output sample i is input sample i - delay. The first delay samples still belong to the
    // programme played before, so they are left out.
    for (int i = delay; i < 512; ++i)
        ASSERT_NEAR(dry.getSample(0, i), input.getSample(0, i - delay) * gain, 0.02f) << i;
}

TEST(MeterPublication, HostBypassHoldsTheCrestReadingAndTheLevelMatch)
{
    // Host bypass feeds neither the loudness meters nor the crest measurement,
    // so there is nothing new for their smoothing to follow.
    auto processor = makeProcessor(juce::AudioChannelSet::stereo());
    setParameter(*processor, "compThreshold", -24.0f);
    setParameter(*processor, "compRatio", 4.0f);
    setParameter(*processor, "compAutogain", 0.0f);
    auto programme = sine(2, 48000, 0.5f);
    processInBlocks(*processor, programme, 300);
    const auto& meters = processor->getChain().meters;
    const float offset = meters.levelMatchOffset, crest = meters.smoothedCrest;
    ASSERT_LT(offset, -1.0f);
    ASSERT_GT(crest, 1.0f);

    // Twenty dB quieter than the programme, so either reading would shift if its smoothing went on
    // during bypass. The comparisons below are exact for that reason.
    auto bypassed = sine(2, 24000, 0.05f);
    processInBlocks(*processor, bypassed, 300, true);
    EXPECT_EQ(meters.levelMatchOffset, offset);
    EXPECT_EQ(meters.smoothedCrest, crest);
}

// The auto-handoff's offsets travel with the other meters, so that a reader
// never needs the chain's own (audio-thread) copy.
TEST(MeterPublication, HandoffOffsetsArePublishedWithTheOtherMeters)
{
    auto processor = makeProcessor(juce::AudioChannelSet::stereo());
    setParameter(*processor, "autoHandoff", 1.0f);
    auto audio = sine(2, 48000 * 3, 0.99f);
    processInBlocks(*processor, audio, 512);

    const auto& meters = processor->getPublishedMeters();
    const auto& offsets = processor->getChain().handoffOffsets;
    // Without this guard the loop could pass with zeros on both sides and prove nothing about
    // publication.
    ASSERT_NE(offsets, (std::array<float, 3> {})) << "the programme should have moved the offsets";
    for (size_t stage = 0; stage < offsets.size(); ++stage)
        EXPECT_EQ(meters.handoffOffsetsDb[stage].load(), offsets[stage]) << stage;
}

} // namespace keldra::test
