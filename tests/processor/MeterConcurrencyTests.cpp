/*
 * Runs the processor on one thread while a second polls its published meters and a third keeps
 * sending reset and lamp requests. The audio thread sets the length of the run: it clears a shared
 * flag after its last block, and the other two loop until they see that. Once all three have
 * joined, the test's own thread checks that a reset request still takes effect.
 */
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>

namespace keldra::test
{

namespace
{
// Reads every published field once; returns a sum so nothing is optimised away.
double pollEveryField(const PublishedMeters& m)
{
    double sum = m.channelCount.load() + m.maxInChannel.load() + m.maxOutChannel.load();
    for (size_t c = 0; c < 12; ++c)
        sum += m.peakInDb[c].load() + m.peakOutDb[c].load() + m.clipIn[c].load() + m.clipOut[c].load();
    sum += m.maxInDb.load() + m.maxOutDb.load() + m.momentaryIn.load() + m.momentaryOut.load()
           + m.shortTermIn.load() + m.shortTermOut.load() + m.integratedIn.load() + m.integratedOut.load()
           + m.deqGainDb.load() + m.deqDetectorDb.load() + m.deqFrequency.load() + m.autoLevelGainDb.load()
           + m.autoLevelHolding.load() + m.compGainReductionDb.load() + m.limGainReductionDb.load()
           + m.safeClipDb.load() + m.crestDb.load() + m.crestValid.load() + m.handoffActive.load()
           + m.deClipActive.load() + m.sampleRate.load();
    for (size_t s = 0; s < 3; ++s)
        sum += m.handoffShare[s].load();
    return sum;
}
} // namespace

// The audio thread publishes while the editor polls and sends its two
// requests; under ThreadSanitizer this must report nothing.
TEST(MeterConcurrency, AudioReaderAndRequestThreadsShareOnlyAtomics)
{
    auto processor = makeProcessor(juce::AudioChannelSet::stereo());
    std::atomic<bool> running { true };

    std::thread audio([&] {
        std::mt19937 rng(3);
        // Samples reach past full scale on purpose, so that the clip lamps are being lit while the
        // request thread clears them.
        std::uniform_real_distribution<float> dist(-1.2f, 1.2f);
        juce::AudioBuffer<float> buffer(2, 256);
        juce::MidiBuffer midi;
        for (int block = 0; block < 400; ++block)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample(c, i, dist(rng));
            // Blocks 3, 10, 17 and so on take the host's bypass, so both processing paths publish
            // under the same polling.
            if (block % 7 == 3)
                processor->processBlockBypassed(buffer, midi);
            else
                processor->processBlock(buffer, midi);
        }
        running.store(false);
    });

    std::thread reader([&] {
        double sum = 0.0;
        while (running.load())
            sum += pollEveryField(processor->getPublishedMeters());
        volatile double sink = sum; // keeps the reads alive
        (void) sink;
    });

    std::thread requests([&] {
        while (running.load())
        {
            processor->requestIntegratedReset();
            processor->clearClipLamps();
            std::this_thread::yield();
        }
    });

    audio.join();
    reader.join();
    requests.join();

    // The last reset request is consumed by the next block.
    processor->requestIntegratedReset();
    juce::AudioBuffer<float> buffer(2, 256);
    buffer.clear();
    juce::MidiBuffer midi;
    // After the joins no other thread touches the processor. The block is silent, so no new
    // loudness can lift the integrated reading off its -120 floor before the check.
    processor->processBlock(buffer, midi);
    EXPECT_EQ(processor->getPublishedMeters().integratedIn.load(), -120.0f);
}

} // namespace keldra::test
