#include "ui/Outline.h"

namespace vmui
{

void strokeOutline(juce::Graphics& g, juce::Rectangle<float> r, float thickness)
{
    // The framework's rectangle outline lies inside its rectangle; grown by
    // half the thickness it covers what a centred stroke covers, as four
    // filled edges, far cheaper than stroking a path.
    g.drawRect(r.expanded(thickness / 2.0f), thickness);
}

void fillHorizontalLine(juce::Graphics& g, float x, float y, float length, float thickness)
{
    g.fillRect(x, y, length, thickness);
}

void fillVerticalLine(juce::Graphics& g, float x, float y, float length, float thickness)
{
    g.fillRect(x, y, thickness, length);
}

} // namespace vmui
