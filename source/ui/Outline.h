#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vmui
{

// Strokes the rectangle's outline centred on its edges, as every outline of
// the editor is drawn: half the line falls outside the rectangle.
void strokeOutline(juce::Graphics& g, juce::Rectangle<float> r, float thickness);

// A line of the given thickness from (x, y) across (horizontal) or down
// (vertical) the given length, lying below or right of its coordinate, as
// the framework's pixel lines do: at whole coordinates a 1-px line fills one
// row or column of pixels exactly, with no antialiased blur.
void fillHorizontalLine(juce::Graphics& g, float x, float y, float length, float thickness = 1.0f);
void fillVerticalLine(juce::Graphics& g, float x, float y, float length, float thickness = 1.0f);

} // namespace vmui
