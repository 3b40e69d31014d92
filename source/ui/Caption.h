#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vmui
{

// Every text keeps this many clear pixels from its neighbours and from the
// edges of the cell that holds it.
inline constexpr int textClearance = 3;

// An upper-case, tracked caption on one line; a text wider than the area is
// cut at its edge, with no ellipsis.
void drawCaption(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                 juce::Justification justification, juce::Colour colour, float height);

} // namespace vmui
