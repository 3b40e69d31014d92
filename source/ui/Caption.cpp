#include "ui/Caption.h"

#include "ui/Fonts.h"

namespace vmui
{

void drawCaption(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                 juce::Justification justification, juce::Colour colour, float height)
{
    g.setColour(colour);
    g.setFont(Fonts::get().sans(height, false, 0.12f));
    g.drawText(text.toUpperCase(), area, justification, false);
}

} // namespace vmui
