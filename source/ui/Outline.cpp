#include "ui/Outline.h"

namespace vmui
{

void strokeOutline(juce::Graphics& g, juce::Rectangle<float> r, float thickness)
{
    juce::Path outline;
    outline.addRectangle(r);
    g.strokePath(outline, juce::PathStrokeType(thickness));
}

void fillHorizontalLine(juce::Graphics& g, float x, float y, float length, float thickness)
{
    g.fillRect(x, y - thickness / 2.0f, length, thickness);
}

void fillVerticalLine(juce::Graphics& g, float x, float y, float length, float thickness)
{
    g.fillRect(x - thickness / 2.0f, y, thickness, length);
}

} // namespace vmui
