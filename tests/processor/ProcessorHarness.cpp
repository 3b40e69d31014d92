/*
 * Builds prepared processors and feeds them for the tests. makeProcessor returns an instance ready
 * to process; setParameter and switchAllStagesOff then change it, and processInBlocks pushes a
 * buffer through it in place.
 */
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

namespace keldra::test
{

std::unique_ptr<VelmoraKeldraProcessor> makeProcessor(const juce::AudioChannelSet& layout, double sampleRate,
                                                      int blockSize)
{
    auto processor = std::make_unique<VelmoraKeldraProcessor>();
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add(layout);
    buses.outputBuses.add(layout);
    // An ASSERT cannot be used in a function that returns a value, so a refused layout is recorded
    // and the setup goes on.
    EXPECT_TRUE(processor->setBusesLayout(buses)) << layout.getDescription();
    // The rate and block size are stored first, so that prepareToPlay finds matching values if it
    // asks the base class.
    processor->setRateAndBufferSizeDetails(sampleRate, blockSize);
    processor->prepareToPlay(sampleRate, blockSize);
    return processor;
}

void setParameter(VelmoraKeldraProcessor& processor, const char* id, float plainValue)
{
    auto* parameter = processor.getValueTreeState().getParameter(id);
    ASSERT_NE(parameter, nullptr) << id;
    parameter->setValueNotifyingHost(parameter->convertTo0to1(plainValue));
}

void switchAllStagesOff(VelmoraKeldraProcessor& processor)
{
    for (const char* id : { "deClip", "deqOn", "alOn", "compOn", "limOn" })
        setParameter(processor, id, 0.0f);
}

void processInBlocks(VelmoraKeldraProcessor& processor, juce::AudioBuffer<float>& buffer, int blockSize,
                     bool hostBypassed)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const int length = std::min(blockSize, buffer.getNumSamples() - start);
        // The block points into the caller's buffer, and the last one may be shorter than
        // blockSize.
        juce::AudioBuffer<float> block(buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
        if (hostBypassed)
            processor.processBlockBypassed(block, midi);
        else
            processor.processBlock(block, midi);
    }
}

} // namespace keldra::test
