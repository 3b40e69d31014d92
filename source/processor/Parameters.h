#pragma once

#include "dsp/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace keldra
{

// Typed "OFF" on the FILL control means its off position, not 0 (the top of its range).
float fillValueFromText(const juce::String& text);

// The host parameters of the parameter table, in its order.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// The "preset" parameter's items: the factory presets' names, then "Custom".
juce::StringArray presetChoices();

} // namespace keldra
