#pragma once

#include "processor/ChannelLayouts.h"
#include "processor/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace keldra::test
{

using keldra::layoutForChannels;

// A processor on the given layout, prepared at the rate and block size.
std::unique_ptr<VelmoraKeldraProcessor> makeProcessor(const juce::AudioChannelSet& layout,
                                                      double sampleRate = 48000.0, int blockSize = 512);

// Sets a parameter to a value in its own units (not normalised), notifying the host.
void setParameter(VelmoraKeldraProcessor& processor, const char* id, float plainValue);

// Turns every stage off (de-clipper, dynamic EQ, auto level, compressor, limiter).
void switchAllStagesOff(VelmoraKeldraProcessor& processor);

// Runs a whole buffer through processBlock in blocks of blockSize.
void processInBlocks(VelmoraKeldraProcessor& processor, juce::AudioBuffer<float>& buffer, int blockSize,
                     bool hostBypassed = false);

} // namespace keldra::test
