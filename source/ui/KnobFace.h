#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vmui::knobs
{

// The knurled metal knob with its sage cap, value arc and pointer, designed
// for a 55-pixel square and scaled down to 0.4 of that at most. sliderPos is
// the value as a proportion 0..1 of the rotary range from startAngle to
// endAngle (radians, clockwise from 12 o'clock). Every colour of the face is
// fixed; colour is accepted for the look-and-feel's signature and not used.
void knurledSage(juce::Graphics& g, juce::Rectangle<float> bounds, float sliderPos, float startAngle,
                 float endAngle, juce::Colour colour, bool enabled);

// Strokes one arc with rounded ends; an arc of 0.001 rad or less draws
// nothing, so a knob at its minimum shows no dot. The flag is not used.
void strokeArc(juce::Graphics& g, juce::Point<float> centre, float radius, float thickness, float fromAngle,
               float toAngle, juce::Colour colour, bool flag = false);

} // namespace vmui::knobs
