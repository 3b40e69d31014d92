/*
 * Maps a channel count to a speaker layout; a count without a case, such as 4, gets that many
 * discrete channels, none of which is marked as an LFE.
 */
#include "processor/ChannelLayouts.h"

namespace keldra
{

juce::AudioChannelSet layoutForChannels(int channels)
{
    switch (channels)
    {
        case 1: return juce::AudioChannelSet::mono();
        case 2: return juce::AudioChannelSet::stereo();
        case 6: return juce::AudioChannelSet::create5point1();
        case 8: return juce::AudioChannelSet::create7point1();
        case 10: return juce::AudioChannelSet::create7point1point2();
        case 12: return juce::AudioChannelSet::create7point1point4();
        default: return juce::AudioChannelSet::discreteChannels(channels);
    }
}

} // namespace keldra
