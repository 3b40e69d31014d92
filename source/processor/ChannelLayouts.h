#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace keldra
{

// The layout a host offers for this many channels: the named bed where the
// framework has one (so that the LFE sits where a host would put it),
// discrete channels otherwise.
juce::AudioChannelSet layoutForChannels(int channels);

} // namespace keldra
