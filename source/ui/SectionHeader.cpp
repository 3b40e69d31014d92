/*
 * Draws a section title in capitals and a thin rule at mid-height in the width left over. Nothing
 * is measured or drawn when the area lies outside the region being repainted.
 */
#include "ui/SectionHeader.h"

#include "ui/Colours.h"
#include "ui/Fonts.h"

#include <algorithm>

namespace vmui
{

void drawSectionHeader(juce::Graphics& g, const juce::String& title, juce::Rectangle<float> area)
{
    if (! g.clipRegionIntersects(area.getSmallestIntegerContainer()))
        return;
    constexpr float ruleGap = 12.0f;
    const auto font = Fonts::get().sans(13.0f, true, 0.18f);
    const auto text = title.toUpperCase();
    const float width = font.getStringWidthFloat(text);

    g.setFont(font);
    g.setColour(Colours::ink);
    g.drawText(text, juce::Rectangle<float>(area.getX(), area.getY(), std::max(0.0f, width + 2.0f), area.getHeight()),
               juce::Justification::centredLeft, false);

    // In an area 600 wide from x = 0, a title 100 wide starts the rule at 112.
    const float ruleLeft = area.getX() + width + ruleGap;
    if (area.getRight() > ruleLeft)
    {
        g.setColour(Colours::ink.withAlpha(static_cast<juce::uint8>(0x80)));
        g.fillRect(ruleLeft, area.getCentreY(), area.getRight() - ruleLeft, 1.0f);
    }
}

} // namespace vmui
