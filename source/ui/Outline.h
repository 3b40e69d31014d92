#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vmui
{

// Strokes the rectangle's outline centred on its edges, as every outline of
// the editor is drawn: half the line falls outside the rectangle.
void strokeOutline(juce::Graphics& g, juce::Rectangle<float> r, float thickness);

// A hairline of the given thickness, centred on the line from (x, y) across
// (horizontal) or down (vertical) the given length.
void fillHorizontalLine(juce::Graphics& g, float x, float y, float length, float thickness = 1.0f);
void fillVerticalLine(juce::Graphics& g, float x, float y, float length, float thickness = 1.0f);

} // namespace vmui
