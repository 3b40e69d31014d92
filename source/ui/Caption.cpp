#include "ui/Caption.h"

#include "ui/Fonts.h"

namespace vmui
{

void drawCaption(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                 juce::Justification justification, juce::Colour colour, float height)
{
    // The page repaints only the parts a tick changed; a caption outside
    // them costs nothing.
    if (! g.clipRegionIntersects(area.getSmallestIntegerContainer()))
        return;
    g.setColour(colour);
    g.setFont(Fonts::get().sans(height, false, 0.12f));
    g.drawText(text.toUpperCase(), area, justification, false);
}

} // namespace vmui
