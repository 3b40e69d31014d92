#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vmui
{

// A detail-view section title in bold tracked capitals, followed by a
// half-ink rule that runs from 12 pixels after the title to the area's right edge.
void drawSectionHeader(juce::Graphics& g, const juce::String& title, juce::Rectangle<float> area);

} // namespace vmui
